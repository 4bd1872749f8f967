#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A movie resource whose current frame is a texture. Movie decoding does not exist in
// the engine yet: a movie resource from a pack cannot be read, an external movie only
// checks and remembers its file, no movie ever has a stream, so its playback progress
// stays 0, and playing and stopping only change the movie's state.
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

    // Clears the paused state. True.
    bool Play();
    // Asks the movie to stop.
    void Stop();
    bool IsPaused() const { return bPaused; }
    bool IsStopRequested() const { return bStopRequested; }
    // How far the stream has played, 0 to 1; 0 without a stream.
    float GetPlaybackProgress() const { return fPlaybackProgress; }

    // Nothing to read or write until movie decoding exists.
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }

protected:
    ~MOVMovie() override = default;

    // The position of the stream, kept by the decoder.
    float fPlaybackProgress = 0.0f;

private:
    String sExternalFilePath;
    bool bPaused = true;
    bool bStopRequested = false;
};

} // namespace Quarrion::EngineCore
