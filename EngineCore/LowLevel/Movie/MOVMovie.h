#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;
struct MOVOggStreamState;

// A movie resource (type 16, "Movies/<name>.ogg"): an Ogg file with one Theora video
// stream and optionally one Vorbis audio stream, played into a texture.
//
// Two threads share a movie. The movie thread (MOVPlayerThread) advances the playback
// clock, feeds the file's bytes to the decoders, decodes the frames due into a 32-bit
// frame buffer in memory and the audio into a PCM buffer; it only ever tries the movie
// mutex and skips a movie it cannot lock. The main thread, in GetTexture, uploads the
// latest converted frame into the texture at the frame rate and carries out stops and
// re-opens (under the movie mutex). The flags word and the two frame hand-over flags
// are atomics: the thread sets "frame converted", the main thread clears it after the
// upload. The decoded audio has a mutex of its own, shared with the sound device,
// which plays the movie's audio on a stream slot.
//
// Guarantees:
// - The texture is the video size rounded up to powers of two; the picture fills its
//   first video width x video height texels bottom-up (the picture's bottom row in
//   texture row 0) and the rest stays opaque black.
// - A movie that has no stream open (flag 0x10: nothing of the file has arrived yet)
//   has no texture; GetTexture retries the open while the movie is not paused.
// - At the end of a fully loaded file the movie pauses itself and its playback
//   progress reads 1; a stop rewinds it to its first frame and leaves it paused.
// - The movie's file is read only under File::LockStream, since the file manager's
//   thread appends to a streamed file.
class MOVMovie : public Resource
{
public:
    enum Flag : uint32_t
    {
        kFlagPaused = 0x1,
        kFlagStopPending = 0x2,
        kFlagPrebuffering = 0x4,  // the thread buffers without advancing the clock
        kFlagStreamNotOpen = 0x10, // the file had no data yet: the open is retried
        kFlagColorKey = 0x20,
    };
    enum StreamKind : uint32_t
    {
        kStreamKindNone = 0,
        kStreamKindOggTheora = 1,
    };

    MOVMovie();

    // The resource factory's maker: an empty movie, or false with the error "Not
    // enougth memory to allocate movie" when memory runs out.
    static bool Create(MOVMovie** movie);

    // Clears the paused flag. True.
    bool Play();
    void Pause() { iFlags.fetch_or(kFlagPaused); }
    // Pauses the movie and asks GetTexture to rewind it to its start.
    void Stop() { iFlags.fetch_or(kFlagPaused | kFlagStopPending); }
    bool IsPaused() const { return HasFlag(kFlagPaused); }
    bool IsStopPending() const { return HasFlag(kFlagStopPending); }
    bool IsPrebuffering() const { return HasFlag(kFlagPrebuffering); }
    bool IsStreamOpen() const { return !HasFlag(kFlagStreamNotOpen) && fFrameRate.load() > 0.0f; }
    uint32_t GetFlags() const { return iFlags.load(); }

    // The texture to draw, after carrying out a pending stop, retrying an open and
    // uploading a converted frame when one is due; null while no stream is open.
    // Main thread only.
    GFXTexture* GetTexture();

    // The video time of the last buffered frame, and how far the file and its loading
    // have come (0 to 1); 0 without a stream.
    float GetPlaybackCursorInSeconds() const;
    float GetPlaybackProgress() const;
    float GetBufferringProgress() const;

    // Texels within the key's alpha byte (the tolerance) of its red, green and blue
    // become transparent from the next converted frame on. Takes the movie mutex.
    void EnableTransparentColorKey(const GFXColor& key);
    // Makes every texel of the frame buffer opaque again (seen at the next upload).
    // Takes the movie mutex.
    void DisableTransparentColorKey();
    const GFXColor& GetTransparentColorKey() const { return oColorKey; }

    // Opens a movie file outside the packs: the name, relative to the kernel's work
    // path, ends in a dot and a three-letter extension, "ogg" in any case. False, with
    // a warning in log category 3 except for a malformed name, when it cannot be
    // opened; a name that would leave the work folder is refused.
    bool LoadExternal(const String& name);
    const String& GetExternalFilePath() const { return sExternalFilePath; }

    bool Load() override;
    // Unregisters the movie, closes its stream, drops the texture and loads again.
    bool Reload() override;
    // Writes nothing. True.
    bool Save() override;

    // The movie thread's side. Lock waits; TryLock does not.
    void Lock() { oMovieMutex.Lock(); }
    bool TryLock() { return oMovieMutex.TryLock(); }
    void Unlock() { oMovieMutex.Unlock(); }
    // True when a new frame was decoded for display.
    bool BufferFrame();
    // True when the buffered frame was converted into the frame buffer (only once the
    // previous converted frame has been uploaded; otherwise the frame is dropped).
    bool DecodeFrame();
    bool BufferAndDecodeAudio();
    float GetPlaybackClock() const { return fClock.load(); }
    void SetPlaybackClock(float seconds) { fClock.store(seconds); }
    void AdvancePlaybackClock(float seconds) { fClock.store(fClock.load() + seconds); }
    // Leaves prebuffering when a frame ahead of the clock is buffered and more than half
    // of the stream buffer is loaded; audio goes on from the video time. True when it
    // left.
    bool TryEndPrebuffering();
    float GetFrameRate() const { return fFrameRate.load(); }
    float GetFrameDuration() const { return fFrameDuration; }
    uint16_t GetVideoWidth() const { return iVideoWidth; }
    uint16_t GetVideoHeight() const { return iVideoHeight; }
    // The converted picture (texture width x height texels of the texture's size); null
    // before the stream opens.
    const uint8_t* GetFrameBuffer() const { return pFrameBuffer; }
    bool IsFrameConverted() const { return iFrameConverted.load() != 0; }

    // The sound device's side: the decoded audio, interleaved s16 samples. Lock the
    // buffer while reading or clearing it.
    bool HasAudioStream() const;
    bool IsDecodedAudioBufferReady() const;
    void LockDecodedAudioBuffer() { oDecodedAudioMutex.Lock(); }
    void UnlockDecodedAudioBuffer() { oDecodedAudioMutex.Unlock(); }
    const int16_t* GetDecodedAudioSamples() const { return aDecodedAudio.GetItems(); }
    uint32_t GetDecodedAudioSampleCount() const { return aDecodedAudio.GetCount(); }
    void ClearDecodedAudioBuffer();
    uint32_t GetAudioChannelCount() const;
    uint32_t GetAudioFrequency() const;
    uint32_t GetAudioMinimalBitRate() const;
    uint32_t GetAudioNominalBitRate() const;
    uint32_t GetAudioMaximalBitRate() const;

protected:
    ~MOVMovie() override;

private:
    bool HasFlag(uint32_t flag) const { return (iFlags.load() & flag) != 0; }
    void SetFlag(uint32_t flag, bool on)
    {
        if (on)
            iFlags.fetch_or(flag);
        else
            iFlags.fetch_and(~flag);
    }
    // Makes the texture and the frame buffer for the opened stream and registers the
    // movie with the movie player and the sound device.
    bool OnOpenStream();
    // False, with the warning, when no frame buffer (RGBA texels of the texture, whose
    // sides are the picture's rounded up to powers of two) can hold a picture of these
    // sides: checked before the decoder, the texture or the buffer are made.
    bool IsFrameBufferSizeHeld(uint32_t videoWidth, uint32_t videoHeight) const;
    // Opaque black into the frame buffer and the texture.
    void Clear();
    void UploadFrame();
    // Rewinds the movie to its start, paused (main thread, under the movie mutex).
    void ReallyStop();
    void RegisterEverywhere();
    void UnregisterEverywhere();
    void ReleaseTextureAndFrameBuffer();
    bool OpenStreamAgain();

    // The Ogg Theora stream (MOVMovie_OggStream.cpp). The path is null for the
    // resource's own file.
    bool OGGStreamOpen(const char* path);
    void OGGStreamClose();
    bool OGGStreamBufferFrame();
    bool OGGStreamDecodeFrame();
    bool OGGStreamBufferAndDecodeAudio();
    float OGGStreamGetPlaybackCursorInSeconds() const;
    float OGGStreamGetPlaybackProgress() const;
    float OGGStreamGetBufferProgress() const;
    bool OGGIsDecodedAudioBufferReady() const;
    // Steps of the open and of the buffering.
    uint32_t OGGFeedChunk();
    void OGGDistributePages();
    void OGGResetStreamBuffer();
    void OGGCompactStreamBuffer();
    bool OGGAllLoadedDataFed();
    bool OGGReadFirstHeaders();
    bool OGGReadRemainingHeaders();
    bool OGGStartDecoders();
    void OGGReachedEnd();
    // Gives the current packet to the video decoder; false when it refuses it.
    bool OGGDecodeVideoPacket();
    void OGGConvertRows(const void* yuv, uint8_t* target, uint32_t pairs, uint32_t rows, bool blueFirst) const;
    void OGGApplyColorKey(uint8_t* target, uint32_t pairs, uint32_t rows) const;

    std::atomic<uint32_t> iFlags{0};
    std::atomic<float> fClock{0.0f};
    std::atomic<float> fFrameRate{0.0f};
    float fFrameDuration = 0.0f;
    float fClockAtLastUpload = 0.0f;
    float fAudioDecodeWindow = 0.0f;
    uint32_t iSkippedFramesMark = 0;
    uint16_t iVideoWidth = 0;
    uint16_t iVideoHeight = 0;
    uint16_t iTextureWidth = 0;
    uint16_t iTextureHeight = 0;
    GFXTexture* pTexture = nullptr;
    uint8_t* pFrameBuffer = nullptr;
    uint32_t iFrameBufferSize = 0;
    std::atomic<uint8_t> iFrameBuffered{0};
    std::atomic<uint8_t> iFrameConverted{0};
    GFXColor oColorKey;
    uint32_t iStreamKind = kStreamKindNone;
    Array<int16_t> aDecodedAudio;
    Thread::Mutex oDecodedAudioMutex;
    Thread::Mutex oMovieMutex;
    MOVOggStreamState* pOgg = nullptr;
    String sExternalFilePath;
    File oFile;
};

} // namespace Quarrion::EngineCore
