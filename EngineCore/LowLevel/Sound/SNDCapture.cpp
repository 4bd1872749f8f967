/*
 * Reads 16-bit mono microphone samples through OpenAL's capture extension and keeps the
 * process-wide choice of capture source. One static OpenAL source serves as the default, and an
 * atomic pointer, null at first, takes its place once SetMain stores another. Calls made while no
 * device is open do nothing or answer 0, so a caller may poll without checking first.
 */
#include "EngineCore/LowLevel/Sound/SNDCapture.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>

namespace Quarrion::EngineCore
{

namespace
{
// OpenAL's capture extension on the system's default capture device.
class SNDOpenALCapture final : public SNDCapture
{
public:
    bool Open(uint32_t frequency, uint32_t bufferSamples) override
    {
        if (pDevice)
            alcCaptureCloseDevice(pDevice);
        const ALCchar* specifier = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
        // A failed open leaves the pointer null, which IsOpen and the other methods take as
        // closed.
        pDevice = alcCaptureOpenDevice(specifier, frequency, AL_FORMAT_MONO16, static_cast<ALCsizei>(bufferSamples));
        return pDevice != nullptr;
    }
    void Close() override
    {
        if (pDevice)
            alcCaptureCloseDevice(pDevice);
        pDevice = nullptr;
    }
    bool IsOpen() const override { return pDevice != nullptr; }
    void Start() override
    {
        if (pDevice)
            alcCaptureStart(pDevice);
    }
    void Stop() override
    {
        if (pDevice)
            alcCaptureStop(pDevice);
    }
    int32_t GetAvailableSampleCount() override
    {
        ALCint count = 0;
        if (pDevice)
            alcGetIntegerv(pDevice, ALC_CAPTURE_SAMPLES, 1, &count);
        return count;
    }
    void ReadSamples(int16_t* samples, uint32_t count) override
    {
        if (pDevice && count > 0)
            alcCaptureSamples(pDevice, samples, static_cast<ALCsizei>(count));
    }

private:
    ALCdevice* pDevice = nullptr;
};

SNDOpenALCapture oSNDOpenALCapture;
std::atomic<SNDCapture*> pSNDInstalledCapture{nullptr};
} // namespace

SNDCapture& SNDCapture::GetMain()
{
    SNDCapture* installed = pSNDInstalledCapture.load();
    // The installed source is handed out by reference and not owned, so it must outlive its last
    // use.
    return installed ? *installed : oSNDOpenALCapture;
}

void SNDCapture::SetMain(SNDCapture* capture)
{
    pSNDInstalledCapture.store(capture);
}

} // namespace Quarrion::EngineCore
