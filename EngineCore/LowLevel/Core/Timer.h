#pragma once

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

// Measures elapsed time in seconds on the machine's monotonic clock. A Timer starts
// at construction; Update sets the elapsed seconds since the last Reset (or the
// construction), which callers then read with GetElapsed. The elapsed time stays 0
// until the first Update. Each Timer belongs to one thread; any number of threads may
// run their own timers at once.
class Timer
{
public:
    Timer();

    // Marks the process as calibrated; the monotonic clock needs nothing more.
    static void Calibrate();
    static bool IsProcessorCalibrated() { return bProcessorCalibrated.load(std::memory_order_relaxed); }

    // Elapsed becomes 0 and the current tick the start.
    void Reset();
    // Elapsed becomes the seconds from the start to now.
    void Update();
    float GetElapsed() const { return fElapsed; }

private:
    static uint64_t GetTicks();

    float fElapsed = 0.0f;
    uint64_t iStart = 0;

    static std::atomic<bool> bProcessorCalibrated;
};

} // namespace Quarrion::EngineCore
