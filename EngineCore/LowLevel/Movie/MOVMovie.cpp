/*
 * Takes a movie from opening to drawing. An open makes a texture and a matching frame buffer, then
 * registers the movie with the player and the sound device. After that a frame passes through two
 * flags: BufferFrame raises iFrameBuffered, DecodeFrame turns it into iFrameConverted, and
 * GetTexture uploads the picture and clears the flag. Stops and late opens are carried out inside
 * GetTexture, so a movie that nobody draws neither rewinds nor retries its open.
 */
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVOggStreamState.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Platform/PathSafety.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace Quarrion::EngineCore
{

namespace
{
// The frame buffer's byte count is held in 32 bits.
constexpr uint64_t kMaxFrameBufferSize = UINT32_MAX;
// The texture is RGBA, four bytes a texel.
constexpr uint64_t kFrameBufferTexelSize = 4;

// Smallest power of two not below the value: 640 gives 1024, 512 stays 512 and 0 gives 1. Values
// above 32768 are held at 32768, because 65536 would become 0 in 16 bits.
uint16_t MovieNextPowerOfTwo(uint16_t value)
{
    uint32_t power = 1;
    while (power < value)
        power <<= 1;
    return static_cast<uint16_t>(power > 0x8000 ? 0x8000 : power);
}
} // namespace

// The decoder state is allocated without throwing, so a failure leaves pOgg null for Create to
// detect.
MOVMovie::MOVMovie()
    : Resource(kTypeMovie)
    , pOgg(new (std::nothrow) MOVOggStreamState())
{
}

MOVMovie::~MOVMovie()
{
    // The player and the sound device let go of the movie before the stream and buffers they use
    // are freed.
    UnregisterEverywhere();
    if (pOgg)
    {
        // Closing works on the decoder state, so it comes before the delete.
        if (iStreamKind == kStreamKindOggTheora)
            OGGStreamClose();
        delete pOgg;
    }
    ReleaseTextureAndFrameBuffer();
}

bool MOVMovie::Create(MOVMovie** movie)
{
    *movie = new (kMemoryCategoryDefault, __FILE__, __LINE__) MOVMovie();
    if (*movie && !(*movie)->pOgg)
    {
        (*movie)->Release();
        *movie = nullptr;
    }
    // A failed movie object and a failed decoder state both end here with a null result.
    if (!*movie)
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate movie");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Opening

bool MOVMovie::Load()
{
    // The kind is put back when the open fails, so the destructor and Reload close only a stream
    // that was opened.
    iStreamKind = kStreamKindOggTheora;
    if (!OGGStreamOpen(nullptr))
    {
        iStreamKind = kStreamKindNone;
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s'", GetName().GetBuffer());
        return false;
    }
    // The kind stays set on this failure, so the stream opened above is still closed by Reload or
    // the destructor.
    if (!OnOpenStream())
        return false;
    RemoveFlags(kFlagModified);
    return true;
}

bool MOVMovie::LoadExternal(const String& name)
{
    const char* text = name.GetBuffer();
    // Three letters and the terminating zero.
    char extension[4];
    if (!FileUtils::GetLowerCaseExtension(name, 4, extension))
        return false;
    if (std::strcmp(extension, "ogg") != 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : unsupported file extension.", text);
        return false;
    }
    // The name comes from a script: it must stay inside the work folder.
    if (!Platform::IsSafeRelativePath(text))
    {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : the name leaves the work folder.", text);
        return false;
    }
    String path = Kernel::GetInstance()->GetWorkPath();
    path += name;
    iStreamKind = kStreamKindOggTheora;
    // The full path is kept because OpenStreamAgain needs it for rewinds and retries. A failed
    // open empties it, which points later opens back at the resource's own file.
    sExternalFilePath = path;
    if (!FileUtils::FileExists(path) || !OGGStreamOpen(path.GetBuffer()))
    {
        iStreamKind = kStreamKindNone;
        sExternalFilePath.Empty();
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s'", text);
        return false;
    }
    return OnOpenStream();
}

bool MOVMovie::IsFrameBufferSizeHeld(uint32_t videoWidth, uint32_t videoHeight) const
{
    // The clamp comes before the cast, as a side of 65536 would otherwise wrap to 0. A 1920 x 1080
    // picture needs 2048 x 2048 texels, 16777216 bytes, and passes; 32768 x 32768 needs
    // 4294967296, one more than the limit, and is refused.
    const uint16_t width = MovieNextPowerOfTwo(static_cast<uint16_t>(std::min<uint32_t>(videoWidth, 0xFFFF)));
    const uint16_t height = MovieNextPowerOfTwo(static_cast<uint16_t>(std::min<uint32_t>(videoHeight, 0xFFFF)));
    // Sizes up to 32768 x 32768 texels of 4 bytes reach 2^32: counted in 64 bits.
    if (uint64_t(width) * height * kFrameBufferTexelSize <= kMaxFrameBufferSize)
        return true;
    Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : no frame buffer holds a %u x %u picture",
                  GetName().GetBuffer(), videoWidth, videoHeight);
    return false;
}

bool MOVMovie::OnOpenStream()
{
    // Without a picture size there is nothing to make. This still counts as success, and
    // GetTexture calls here again after a later open.
    if (iVideoWidth == 0 || iVideoHeight == 0)
        return true;
    if (!IsFrameBufferSizeHeld(iVideoWidth, iVideoHeight))
        return false;
    iTextureWidth = MovieNextPowerOfTwo(iVideoWidth);
    iTextureHeight = MovieNextPowerOfTwo(iVideoHeight);
    // Whatever an earlier open left is released first, since both pointers are overwritten below.
    ReleaseTextureAndFrameBuffer();
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    pTexture = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture)) : nullptr;
    if (!pTexture)
        return false;
    if (!pTexture->CreateColor32(iTextureWidth, iTextureHeight, GFXTexture::kUsageStreamed, 0, nullptr,
                                 GFXTexture::kFormatRGBA, false))
    {
        ReleaseTextureAndFrameBuffer();
        return false;
    }
    // The texture's own texel size, in case it is not the one asked for.
    const uint64_t frameBufferSize = uint64_t(iTextureWidth) * iTextureHeight * pTexture->GetTexelSize();
    // The first check assumed four bytes a texel. The real size is tested again before it is cut
    // to 32 bits.
    if (frameBufferSize == 0 || frameBufferSize > kMaxFrameBufferSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : no frame buffer holds a %u x %u picture",
                      GetName().GetBuffer(), unsigned(iVideoWidth), unsigned(iVideoHeight));
        ReleaseTextureAndFrameBuffer();
        return false;
    }
    iFrameBufferSize = uint32_t(frameBufferSize);
    if (!Memory::AllocArray(pFrameBuffer, iFrameBufferSize, false, __FILE__, __LINE__, kMemoryCategoryDefault))
    {
        ReleaseTextureAndFrameBuffer();
        return false;
    }
    Clear();
    // Registration comes last: from here on the player and the sound device can reach the movie,
    // so its texture and buffer must be complete.
    RegisterEverywhere();
    return true;
}

void MOVMovie::RegisterEverywhere()
{
    Kernel* kernel = Kernel::GetInstance();
    if (MOVPlayer* player = kernel->GetMOVPlayer())
        player->RegisterMovie(this);
    if (SNDDevice* device = kernel->GetSNDDevice())
        device->RegisterMovie(this);
}

void MOVMovie::UnregisterEverywhere()
{
    Kernel* kernel = Kernel::GetInstance();
    // The reverse order of RegisterEverywhere; either device may be absent.
    if (SNDDevice* device = kernel->GetSNDDevice())
        device->UnregisterMovie(this);
    if (MOVPlayer* player = kernel->GetMOVPlayer())
        player->UnregisterMovie(this);
}

// Copes with a half-made pair and leaves null pointers and a zero size, so each failed step of
// OnOpenStream can use it and a second call does nothing.
void MOVMovie::ReleaseTextureAndFrameBuffer()
{
    if (pFrameBuffer)
        Memory::FreeArray(pFrameBuffer, false);
    pFrameBuffer = nullptr;
    iFrameBufferSize = 0;
    if (pTexture)
        pTexture->Release();
    pTexture = nullptr;
}

bool MOVMovie::OpenStreamAgain()
{
    return OGGStreamOpen(sExternalFilePath.IsEmpty() ? nullptr : sExternalFilePath.GetBuffer());
}

bool MOVMovie::Reload()
{
    // The destructor's order, except that the decoder state is kept for the new open.
    UnregisterEverywhere();
    if (iStreamKind == kStreamKindOggTheora)
        OGGStreamClose();
    ReleaseTextureAndFrameBuffer();
    return Load();
}

bool MOVMovie::Save()
{
    RemoveFlags(kFlagModified);
    return true;
}

// ---------------------------------------------------------------------------------
// Playing and drawing

bool MOVMovie::Play()
{
    SetFlag(kFlagPaused, false);
    return true;
}

void MOVMovie::Clear()
{
    if (!pFrameBuffer || !pTexture)
        return;
    std::memset(pFrameBuffer, 0, iFrameBufferSize);
    // Zeroed texels are black but transparent, so the fourth byte of each, the alpha, is raised to
    // 255. Textures with another texel size stay all zero.
    if (pTexture->GetTexelSize() == 4)
        for (uint32_t i = 3; i < iFrameBufferSize; i += 4)
            pFrameBuffer[i] = 255;
    pTexture->UpdateData(pFrameBuffer, 0, 0, iTextureWidth, iTextureHeight);
}

void MOVMovie::UploadFrame()
{
    if (pTexture && pFrameBuffer)
        pTexture->UpdateData(pFrameBuffer, 0, 0, iTextureWidth, iTextureHeight);
}

void MOVMovie::ReallyStop()
{
    // There is no open stream to rewind, so only the request is dropped.
    if (HasFlag(kFlagStreamNotOpen))
    {
        SetFlag(kFlagStopPending, false);
        return;
    }
    // Waits until the movie thread has left this movie, since that thread works on the clock, the
    // stream and the hand-over flags reset below.
    Lock();
    fClock.store(0.0f);
    fClockAtLastUpload = 0.0f;
    fAudioDecodeWindow = 0.0f;
    // A rate of 0 makes IsStreamOpen false, so GetTexture returns null unless the new open sets a
    // rate.
    fFrameRate.store(0.0f);
    fFrameDuration = 0.0f;
    iSkippedFramesMark = 0;
    iFrameBuffered.store(0);
    iFrameConverted.store(0);
    if (iStreamKind == kStreamKindOggTheora)
    {
        // The sound device lets go before the audio it plays is closed.
        if (SNDDevice* device = Kernel::GetInstance()->GetSNDDevice())
            device->UnregisterMovie(this);
        OGGStreamClose();
        // Closing and opening again is the rewind. The texture and frame buffer are kept, as
        // OnOpenStream is not called.
        if (OpenStreamAgain())
        {
            // If Play was called after Stop, the old picture stays until a new frame is uploaded,
            // with no black in between.
            if (IsPaused())
                Clear();
            RegisterEverywhere();
        }
    }
    Unlock();
    SetFlag(kFlagStopPending, false);
}

GFXTexture* MOVMovie::GetTexture()
{
    if (IsStopPending())
        ReallyStop();
    else if (!IsPaused() && HasFlag(kFlagStreamNotOpen) && iStreamKind == kStreamKindOggTheora)
    {
        // A successful call may still leave the flag set, so it is tested again before anything is
        // made for the stream.
        if (OpenStreamAgain() && !HasFlag(kFlagStreamNotOpen))
            OnOpenStream();
    }
    if (iFrameConverted.load())
    {
        const float clock = fClock.load();
        const bool still = IsPaused() || IsPrebuffering();
        // With a frame duration of 0.04 and the last upload at 2.00, a clock of 2.03 waits and
        // 2.05 uploads. While paused or prebuffering the wait is skipped, as the clock may stand
        // still.
        if (still || fFrameDuration <= clock - fClockAtLastUpload)
        {
            UploadFrame();
            // Cleared only after the upload, because DecodeFrame may overwrite the frame buffer
            // once it reads 0.
            iFrameConverted.store(0);
            fClockAtLastUpload = clock;
        }
    }
    return IsStreamOpen() ? pTexture : nullptr;
}

// The movie thread reads the key and writes the frame buffer under the movie mutex.
void MOVMovie::EnableTransparentColorKey(const GFXColor& key)
{
    oMovieMutex.Lock();
    oColorKey = key;
    SetFlag(kFlagColorKey, true);
    oMovieMutex.Unlock();
}

void MOVMovie::DisableTransparentColorKey()
{
    oMovieMutex.Lock();
    SetFlag(kFlagColorKey, false);
    if (pFrameBuffer && pTexture && pTexture->GetTexelSize() == 4)
        for (uint32_t i = 3; i < iFrameBufferSize; i += 4)
            pFrameBuffer[i] = 255;
    oMovieMutex.Unlock();
}

// ---------------------------------------------------------------------------------
// The movie thread's steps, dispatched to the stream of the movie's kind

bool MOVMovie::BufferFrame()
{
    if (iStreamKind != kStreamKindOggTheora)
        return false;
    const bool ready = OGGStreamBufferFrame();
    // A false result leaves an earlier buffered frame waiting for DecodeFrame.
    if (ready)
        iFrameBuffered.store(1);
    return ready;
}

bool MOVMovie::DecodeFrame()
{
    if (iStreamKind != kStreamKindOggTheora || !iFrameBuffered.load())
        return false;
    // A frame arriving before the last one was uploaded is dropped.
    bool converted = false;
    // While the flag is 1 the main thread may be reading the frame buffer without the mutex, so
    // nothing is written to it.
    if (!iFrameConverted.load())
    {
        converted = OGGStreamDecodeFrame();
        if (converted)
            iFrameConverted.store(1);
    }
    // The buffered frame is used up whether it was converted, dropped or failed to convert.
    iFrameBuffered.store(0);
    return converted;
}

bool MOVMovie::BufferAndDecodeAudio()
{
    return iStreamKind == kStreamKindOggTheora && OGGStreamBufferAndDecodeAudio();
}

bool MOVMovie::TryEndPrebuffering()
{
    // With the clock at 3.0, a video time of 2.8 keeps prebuffering; a video time of 3.1 ends it
    // if the progress is 0.6, but not at exactly 0.5.
    if (iStreamKind != kStreamKindOggTheora || double(fClock.load()) > pOgg->dVideoTime ||
        GetBufferringProgress() <= 0.5f)
        return false;
    pOgg->dAudioTime = pOgg->dVideoTime;
    SetFlag(kFlagPrebuffering, false);
    return true;
}

float MOVMovie::GetPlaybackCursorInSeconds() const
{
    return iStreamKind == kStreamKindOggTheora ? OGGStreamGetPlaybackCursorInSeconds() : 0.0f;
}

float MOVMovie::GetPlaybackProgress() const
{
    return iStreamKind == kStreamKindOggTheora ? OGGStreamGetPlaybackProgress() : 0.0f;
}

float MOVMovie::GetBufferringProgress() const
{
    return iStreamKind == kStreamKindOggTheora ? OGGStreamGetBufferProgress() : 0.0f;
}

bool MOVMovie::IsDecodedAudioBufferReady() const
{
    return iStreamKind == kStreamKindOggTheora && OGGIsDecodedAudioBufferReady();
}

void MOVMovie::ClearDecodedAudioBuffer()
{
    if (iStreamKind != kStreamKindOggTheora)
        return;
    // No lock is taken here: the caller holds the decoded audio mutex, so samples and ready mark
    // change together for the other thread.
    aDecodedAudio.RemoveAll(false);
    pOgg->iAudioReady = 0;
}

} // namespace Quarrion::EngineCore
