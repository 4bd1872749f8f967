#pragma once

// An OpenAL output that plays into memory: a loopback device (stereo, 16-bit) whose
// mix the test renders by hand, installed as the sound device's output for the life of
// the object. freealut is readied without a context of its own, so that file images
// still load.
#define AL_ALEXT_PROTOTYPES
#include "EngineCore/LowLevel/Sound/SNDOutput.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>

#include <cstdint>
#include <vector>

namespace Quarrion::Tests
{

class LoopbackSoundOutput : public EngineCore::SNDOutput
{
public:
    static constexpr int kFrequency = 44100;

    LoopbackSoundOutput() { SNDOutput::SetMain(this); }
    ~LoopbackSoundOutput() override
    {
        Close();
        SNDOutput::SetMain(nullptr);
    }
    LoopbackSoundOutput(const LoopbackSoundOutput&) = delete;
    LoopbackSoundOutput& operator=(const LoopbackSoundOutput&) = delete;

    bool Open() override
    {
        pDevice = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!pDevice)
            return false;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                     ALC_FREQUENCY, kFrequency, 0};
        pContext = alcCreateContext(pDevice, attributes);
        if (!pContext || !alcMakeContextCurrent(pContext) || !alutInitWithoutContext(nullptr, nullptr))
        {
            Close();
            return false;
        }
        bALUT = true;
        return true;
    }

    void Close() override
    {
        if (bALUT)
            alutExit();
        bALUT = false;
        alcMakeContextCurrent(nullptr);
        if (pContext)
            alcDestroyContext(pContext);
        if (pDevice)
            alcCloseDevice(pDevice);
        pContext = nullptr;
        pDevice = nullptr;
    }

    // Renders frames of the mix: interleaved left, right samples.
    std::vector<int16_t> Render(int frames)
    {
        std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
        if (pDevice)
            alcRenderSamplesSOFT(pDevice, samples.data(), frames);
        return samples;
    }

    bool IsOpen() const { return pDevice != nullptr; }

private:
    ALCdevice* pDevice = nullptr;
    ALCcontext* pContext = nullptr;
    bool bALUT = false;
};

} // namespace Quarrion::Tests
