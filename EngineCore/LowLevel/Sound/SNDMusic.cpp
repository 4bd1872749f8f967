/*
 * Keeps a music's whole file in memory and opens a sound device stream on it. Load copies the file
 * image into oFileBytes and opens the stream on that copy, so the bytes must stay unchanged until
 * the stream is closed; Reload and the destructor therefore close it first. The device is looked
 * up through the kernel at each use and may be absent.
 */
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Quarrion::EngineCore
{

namespace
{
SNDDevice* MusicSoundDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}
} // namespace

SNDMusic::~SNDMusic()
{
    // The stream reads the bytes: it closes first.
    if (iStreamHandle != 0)
        if (SNDDevice* device = MusicSoundDevice())
            device->StreamClose(iStreamHandle);
}

bool SNDMusic::Create(SNDMusic** music)
{
    *music = new (kMemoryCategorySounds, __FILE__, __LINE__) SNDMusic();
    if (*music)
        return true;
    Log::Error(0, "Not enougth memory to allocate music");
    return false;
}

bool SNDMusic::Create(Resource*& resource)
{
    SNDMusic* music = nullptr;
    const bool created = Create(&music);
    resource = music;
    return created;
}

float SNDMusic::GetCursor() const
{
    SNDDevice* device = MusicSoundDevice();
    return iStreamHandle != 0 && device ? device->StreamGetCursor(iStreamHandle) : 0.0f;
}

bool SNDMusic::Load()
{
    SNDDevice* device = MusicSoundDevice();
    if (!device || !device->IsInitialized())
        return false;
    File file;
    if (!OpenForLoad(file, true, nullptr))
        return false;
    oFileBytes.SetDataSize(0);
    const Buffer& image = file.GetStream();
    const bool copied = oFileBytes.AddData(image.GetDataSize(), image.GetData());
    file.Close();
    const bool opened = copied && device->StreamOpen(iStreamHandle, oFileBytes.GetData(), oFileBytes.GetDataSize());
    if (opened)
        fLength = device->StreamGetLength(iStreamHandle);
    // Cleared even when the stream did not open; the early returns above leave the flag as it was.
    RemoveFlags(kFlagModified);
    return opened;
}

bool SNDMusic::Reload()
{
    if (iStreamHandle != 0)
    {
        if (SNDDevice* device = MusicSoundDevice())
            device->StreamClose(iStreamHandle);
        // Zeroed so that a failed Load leaves no closed handle behind for GetCursor or the
        // destructor to use.
        iStreamHandle = 0;
    }
    return Load();
}

bool SNDMusic::Save()
{
    RemoveFlags(kFlagModified);
    return true;
}

} // namespace Quarrion::EngineCore
