#pragma once

// A frame clock whose time is the test's own: it stands still until the test advances
// it or the game sleeps, and a sleep advances it by exactly the time asked, so a
// frame's measured time is exact whatever the machine does meanwhile. Installed for
// every game for the life of the object; it follows the frame timer of one game.
//
// It measures a frame as the engine's clock does: from the frame timer's last reset. The
// clock sees a reset through the timer itself: each look leaves the timer's elapsed time
// above 0 (read on the machine's clock, which the measurement ignores), and only a reset
// makes it 0 again. The clock looks whenever the game reads or sleeps and before each
// advance, so the test's time has not moved between a reset and the look that finds
// it. Until the clock first reads the timer, the timer counts as reset at the clock's
// installation.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <cstdint>
#include <vector>

namespace Quarrion::Tests
{

class FakeFrameClock
{
public:
    FakeFrameClock()
    {
        const EngineCore::Game::FrameClock clock{&Elapsed, &Sleep, this};
        EngineCore::Game::SetFrameClock(&clock);
    }
    ~FakeFrameClock() { EngineCore::Game::SetFrameClock(nullptr); }
    FakeFrameClock(const FakeFrameClock&) = delete;
    FakeFrameClock& operator=(const FakeFrameClock&) = delete;

    // The test's time: microseconds since the installation.
    uint64_t Now() const { return iNow; }
    // Work of a frame that takes that long.
    void Advance(uint64_t microseconds)
    {
        Look();
        iNow += microseconds;
    }
    // The sleeps the games asked for, in microseconds, in order.
    const std::vector<uint32_t>& Sleeps() const { return aSleeps; }

private:
    static float Elapsed(EngineCore::Timer& timer, void* self)
    {
        auto* clock = static_cast<FakeFrameClock*>(self);
        if (clock->pTimer != &timer)
        {
            clock->pTimer = &timer;
            clock->LeaveAMark();
        }
        else
            clock->Look();
        return static_cast<float>(static_cast<double>(clock->iNow - clock->iMeasuredFrom) / 1e6);
    }
    static void Sleep(uint32_t microseconds, void* self)
    {
        auto* clock = static_cast<FakeFrameClock*>(self);
        clock->Look();
        clock->aSleeps.push_back(microseconds);
        clock->iNow += microseconds;
    }
    // A reset since the last look starts the measurement now.
    void Look()
    {
        if (!pTimer)
            return;
        if (pTimer->GetElapsed() == 0.0f)
            iMeasuredFrom = iNow;
        LeaveAMark();
    }
    // The timer's elapsed time above 0: read again until the machine's clock has moved
    // on from the reset.
    void LeaveAMark()
    {
        do
            pTimer->Update();
        while (pTimer->GetElapsed() == 0.0f);
    }

    EngineCore::Timer* pTimer = nullptr;
    uint64_t iNow = 0;
    uint64_t iMeasuredFrom = 0;
    std::vector<uint32_t> aSleeps;
};

} // namespace Quarrion::Tests
