#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A sound (resource type 12, "Sounds/<name>.snd"): a short sample decoded once from its
// raw file (Ogg Vorbis, VAG or a file freealut reads, such as WAV) and handed to the
// sound device as one buffer. The file image is not kept. The sound owns its device
// sample from a successful load until Reload or destruction.
class SNDSound : public Resource
{
public:
    // Files above this many bytes are loaded with a warning.
    static constexpr uint32_t kBigFileSize = 102400;

    SNDSound()
        : Resource(kTypeSound)
    {
    }

    // An empty sound with one reference for the caller; false, logged, when memory runs
    // out.
    static bool Create(SNDSound** sound);
    // The resource factory's create function of type 12.
    static bool Create(Resource*& resource);

    // The device's sample handle; 0 when nothing is loaded.
    uint32_t GetSampleHandle() const { return iSampleHandle; }
    float GetLength() const { return fLength; }

    // Fails when the sound device is not initialised, the file cannot be read or the
    // device refuses the sample.
    bool Load() override;
    bool Reload() override;
    // Sound files are never written: clears the modified flag. True.
    bool Save() override;
    // Loading is synchronous. True.
    bool FinishLoading() override { return true; }
    uint32_t ComputeSystemMemoryUsed() const override { return Resource::ComputeSystemMemoryUsed(); }

protected:
    ~SNDSound() override;

private:
    // Decodes an Ogg Vorbis image into PCM and hands it to the device.
    bool LoadOGG(const uint8_t* data, uint32_t size, uint32_t channels, uint32_t frequency, uint32_t bytes);

    uint32_t iSampleHandle = 0;
    float fLength = 0.0f;
};

} // namespace Quarrion::EngineCore
