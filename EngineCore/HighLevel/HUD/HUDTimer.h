#pragma once

#include "EngineCore/HighLevel/HUD/HUDTag.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class HUDAction;

// A timer of a HUD tree: while running it accumulates the frame times and ticks once
// its tick time is reached, at most once a frame (what exceeds the tick time is
// dropped). Only the tree makes and frees timers; the action commands start, pause
// and stop them by writing the flags.
class HUDTimer
{
public:
    enum Flag : uint32_t
    {
        kFlagRunning = 0x01,
        kFlagPaused = 0x02,
    };

    HUDTimer() = default;
    HUDTimer(const HUDTimer&) = delete;
    HUDTimer& operator=(const HUDTimer&) = delete;

    // Advances a running timer by the frame time; true when it ticks in this frame.
    bool RunOneFrame(float elapsedSeconds);

    float fElapsedTime = 0.0f;
    uint32_t iFlags = 0;
    float fTickTime = 1.0f;
    // Called on each tick through the tree, which ignores an action no longer
    // registered; not owned.
    HUDAction* pOnTickAction = nullptr;
    // Its tag in the tree's table of timer tags; written by the tree only.
    HUDTag oTag;
};

} // namespace Quarrion::EngineCore
