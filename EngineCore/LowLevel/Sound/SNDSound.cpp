/*
 * Loads a sound file and hands its samples to the sound device, keeping only the sample handle and
 * the length. Load first tries the image as Ogg Vorbis, which LoadOGG decodes to PCM; other images
 * go to the device as they are. Reload frees the old sample before it loads again, and the
 * destructor frees the last one.
 */
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Quarrion::EngineCore
{

namespace
{
// Room behind the decoded length the header claims.
constexpr uint32_t kDecodingSlack = 128;

SNDDevice* InitializedSoundDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    SNDDevice* device = kernel ? kernel->GetSNDDevice() : nullptr;
    return device && device->IsInitialized() ? device : nullptr;
}
} // namespace

SNDSound::~SNDSound()
{
    if (iSampleHandle != 0)
        if (SNDDevice* device = Kernel::GetInstance() ? Kernel::GetInstance()->GetSNDDevice() : nullptr)
            device->SampleFree(iSampleHandle);
}

bool SNDSound::Create(SNDSound** sound)
{
    *sound = new (kMemoryCategorySounds, __FILE__, __LINE__) SNDSound();
    if (*sound)
        return true;
    Log::Error(0, "Not enougth memory to allocate sound");
    return false;
}

bool SNDSound::Create(Resource*& resource)
{
    SNDSound* sound = nullptr;
    const bool created = Create(&sound);
    resource = sound;
    return created;
}

bool SNDSound::Load()
{
    SNDDevice* device = InitializedSoundDevice();
    if (!device)
        return false;
    File file;
    if (!OpenForLoad(file, true, nullptr))
        return false;
    const Buffer& image = file.GetStream();
    const uint8_t* data = image.GetData();
    const uint32_t size = image.GetDataSize();
    if (size > kBigFileSize)
        Log::WarningF(kLogCategoryLoadSave, "Loading a big sound file : '%s' (%d bytes)", GetName().GetBuffer(),
                      static_cast<int>(size));
    uint32_t channels = 0;
    uint32_t frequency = 0;
    uint32_t bytes = 0;
    bool loaded = false;
    // A readable Ogg header settles the path: if LoadOGG then fails, the raw image is not offered
    // to the device. On this path fLength comes from the header, before anything is decoded.
    if (SNDDevice::ReadHeaderInfosOGG(data, size, channels, frequency, fLength, bytes))
        loaded = LoadOGG(data, size, channels, frequency, bytes);
    else if (device->SampleLoad(iSampleHandle, data, size, false, 0, 0))
    {
        fLength = device->SampleGetLength(iSampleHandle);
        loaded = true;
    }
    // The data pointer refers to the file's stream buffer, so the file closes only after the
    // decoding or the device's load is done.
    file.Close();
    RemoveFlags(kFlagModified);
    return loaded;
}

bool SNDSound::LoadOGG(const uint8_t* data, uint32_t size, uint32_t channels, uint32_t frequency, uint32_t bytes)
{
    if (bytes == 0)
        return false;
    // The length comes from the file: one that cannot be reserved is not decoded.
    Buffer pcm;
    // The first test keeps the sum from wrapping: 4294967200 + 128 would become 32 and reserve far
    // too little.
    if (bytes > UINT32_MAX - kDecodingSlack || !pcm.Reserve(bytes + kDecodingSlack))
    {
        Log::WarningF(kLogCategorySound, "Sound '%s' : cannot reserve %u bytes for its decoded samples",
                      GetName().GetBuffer(), bytes);
        return false;
    }
    uint32_t written = 0;
    bool truncated = false;
    const bool decoded =
        SNDDevice::DecompressOGG(data, size, bytes + kDecodingSlack, pcm.GetData(), written, truncated);
    // The decoder wrote straight into the reserved memory, so the size is set afterwards, to what
    // was decoded and not to what the header claimed.
    pcm.SetDataSize(written);
    SNDDevice* device = Kernel::GetInstance()->GetSNDDevice();
    return decoded && device->SampleLoad(iSampleHandle, pcm.GetData(), pcm.GetDataSize(), true, channels, frequency);
}

bool SNDSound::Reload()
{
    FinishLoading();
    if (iSampleHandle != 0)
    {
        if (SNDDevice* device = Kernel::GetInstance()->GetSNDDevice())
            device->SampleFree(iSampleHandle);
        // A failed Load then leaves 0, not a freed handle that the destructor would free again.
        iSampleHandle = 0;
    }
    return Load();
}

bool SNDSound::Save()
{
    RemoveFlags(kFlagModified);
    return true;
}

} // namespace Quarrion::EngineCore
