#pragma once

namespace Quarrion::EngineCore
{

class MOVMovie;
class String;

// The movie player. Movies do not reach the engine yet: the player opens movie
// resources from the packs and movie files outside them, and decodes nothing. It
// installs the movie class on the kernel's resource factory when it is made.
class MOVPlayer
{
public:
    MOVPlayer();
    ~MOVPlayer();
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;

    // Has nothing to reset in this system.
    void Reset();
    // Called every game frame; decoding would run on the player's own thread.
    void Update();

    // The movie resource named by the kernel's current pack name followed by name,
    // loaded on demand, with a new reference for the caller; null when it cannot be
    // had.
    MOVMovie* OpenMovie(const String& name);
    // A temporary movie resource for a file outside the packs (see
    // MOVMovie::LoadExternal), with the caller's reference; null on failure, leaving
    // no temporary movie behind.
    MOVMovie* OpenExternalMovie(const String& name);
};

} // namespace Quarrion::EngineCore
