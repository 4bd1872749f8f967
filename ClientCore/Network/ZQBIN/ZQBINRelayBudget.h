#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Quarrion::ClientCore
{

// What a host relays from one client to the others, per sender: tokens for frames and
// for bytes, refilled at kFramesPerSecond and kBytesPerSecond and held up to one
// second's worth, so that a second's burst is taken at once. A frame that finds either
// spent is dropped. A sender that drops more than a second's budget (frames or bytes)
// within one second is sending twice the budget: the budget reads as flooded from then
// on, and the host fails that client.
//
// The budget does no timing of its own: every take is given the time it happens at, so
// the arithmetic is exact whatever the machine does. The host's connections read that
// time through Now(), the monotonic clock unless a test put its own in its place.
class ZQBINRelayBudget
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr uint32_t kFramesPerSecond = 4096;
    static constexpr uint32_t kBytesPerSecond = 2u << 20;

    // Full: a second's worth of each, the first second counted from start.
    explicit ZQBINRelayBudget(TimePoint start);

    // Takes a frame of size bytes at now (no earlier than the last take's time): true
    // when it may be relayed, false when it is dropped (and counted towards the flood).
    bool Take(uint32_t size, TimePoint now);
    bool IsFlooded() const { return bFlooded; }

    // Where the hosts' budgets take the time from: a function returning the current
    // time, or null for the monotonic clock. Any thread; a function installed must stay
    // callable while a host may still run.
    using NowFunction = TimePoint (*)();
    static void SetClock(NowFunction now);
    static TimePoint Now();

private:
    double fFrames = kFramesPerSecond;
    double fBytes = kBytesPerSecond;
    TimePoint oRefilledAt;
    // The second the drops are counted in, and what was dropped in it.
    TimePoint oWindowStart;
    uint64_t iWindowFrames = 0;
    uint64_t iWindowBytes = 0;
    bool bFlooded = false;

    static std::atomic<NowFunction> pNow;
};

} // namespace Quarrion::ClientCore
