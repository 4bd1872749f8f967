#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

class GFXTexture;

// A movie resource whose current frame is a texture. Movie decoding does not exist in
// the engine yet: no movie ever gets a stream. A movie resource from a pack cannot be
// read, an external movie is checked and then fails to open, and playing fails, each
// with a warning, so that nothing is shown over the game in place of a movie. The
// playback progress stays 0.
class MOVMovie : public Resource
{
public:
    MOVMovie()
        : Resource(kTypeMovie)
    {
    }

    // Allocates and constructs an empty movie resource; false when memory runs out.
    static bool Create(MOVMovie** movie);

    // Opens a movie file outside the packs: the name, relative to the kernel's work
    // path, must end in a dot and a three-letter extension. "ogg" (any case) is the
    // only format; a name that would leave the work folder is refused. False, with a
    // warning in log category 3 except for a malformed name, when the file cannot be
    // opened.
    bool LoadExternal(const String& name);
    const String& GetExternalFilePath() const { return sExternalFilePath; }

    // Starts playing from the paused state. False, with a warning in log category 3,
    // when the movie has no stream to play.
    bool Play();
    // Asks the movie to stop.
    void Stop();
    bool IsPaused() const { return bPaused; }
    bool IsStopRequested() const { return bStopRequested; }
    // The texture holding the current frame; null while no frame was decoded (always,
    // until movie decoding exists).
    GFXTexture* GetTexture() const { return nullptr; }
    // The movie's decoded audio, which the sound device plays from a stream slot. There
    // is no decoder yet, so no movie has an audio stream and no audio is ever ready.
    bool HasAudioStream() const { return false; }
    bool IsDecodedAudioBufferReady() const { return false; }
    void LockDecodedAudioBuffer() { oDecodedAudioMutex.Lock(); }
    void UnlockDecodedAudioBuffer() { oDecodedAudioMutex.Unlock(); }
    // Interleaved 16-bit samples; hold the lock while reading or clearing them.
    const int16_t* GetDecodedAudioSamples() const { return nullptr; }
    uint32_t GetDecodedAudioSampleCount() const { return 0; }
    void ClearDecodedAudioBuffer() {}
    uint32_t GetAudioChannelCount() const { return 0; }
    uint32_t GetAudioFrequency() const { return 0; }
    // How far the stream has played, 0 to 1; 0 without a stream.
    float GetPlaybackProgress() const { return fPlaybackProgress; }

    // Nothing to read or write until movie decoding exists.
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }

protected:
    ~MOVMovie() override = default;

    // Opens the decoder's stream on the file at path; false, with a warning, when it
    // cannot. There is no decoder yet: always false.
    virtual bool OpenStream(const String& path);

    // The position of the stream, kept by the decoder.
    float fPlaybackProgress = 0.0f;
    // Set by whoever opened the stream.
    bool bHasStream = false;

private:
    String sExternalFilePath;
    Thread::Mutex oDecodedAudioMutex;
    bool bPaused = true;
    bool bStopRequested = false;
};

} // namespace Quarrion::EngineCore
