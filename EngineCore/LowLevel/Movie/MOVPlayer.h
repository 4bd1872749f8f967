#pragma once

#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

namespace Quarrion::EngineCore
{

class MOVMovie;
class String;

// The kernel's movie service: opens movies by name, from the packs or from files
// outside them, and owns the movie thread that decodes every registered movie. It
// installs the movie class on the kernel's resource factory when it is made. Its
// destructor waits for the movie thread to end.
class MOVPlayer
{
public:
    struct Caps
    {
    };

    MOVPlayer();
    ~MOVPlayer() = default;
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;

    bool Init()
    {
        bInitialized = true;
        return true;
    }
    bool IsInitialized() const { return bInitialized; }
    bool Shutdown() { return true; }
    // Has nothing to reset: false.
    bool Reset() { return false; }
    // Called every game frame; decoding runs on the movie thread.
    void Update() {}
    const Caps& GetCaps() const { return oCaps; }

    // The movie resource named by the kernel's current pack name followed by name,
    // loaded on demand, with a new reference for the caller; null when it cannot be
    // had.
    MOVMovie* OpenMovie(const String& name);
    // A temporary movie resource for a file outside the packs (see
    // MOVMovie::LoadExternal), with the caller's reference; null on failure, leaving
    // no temporary movie behind.
    MOVMovie* OpenExternalMovie(const String& name);

    // Lists the movie with the thread and starts the thread when it is not running.
    void RegisterMovie(MOVMovie* movie) { oThread.RegisterMovie(movie); }
    void UnregisterMovie(MOVMovie* movie) { oThread.UnregisterMovie(movie); }
    uint32_t GetRegisteredMovieCount() { return oThread.GetMovieCount(); }
    bool IsThreadRunning() const { return oThread.IsRunning(); }

private:
    MOVPlayerThread oThread;
    bool bInitialized = true;
    Caps oCaps;
};

} // namespace Quarrion::EngineCore
