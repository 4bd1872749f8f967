#pragma once

namespace Quarrion::EngineCore
{

// The movie player. Movies do not reach the engine yet: the player exists from the
// kernel's start-up to its take-down and plays nothing.
class MOVPlayer
{
public:
    MOVPlayer();
    ~MOVPlayer();
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;

    // Has nothing to reset in this system.
    void Reset();
};

} // namespace Quarrion::EngineCore
