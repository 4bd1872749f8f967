#include "EngineCore/LowLevel/Core/Timer.h"

#include <time.h>

namespace Quarrion::EngineCore
{

namespace
{
// Ticks are nanoseconds of CLOCK_MONOTONIC: the scale is fixed, so unlike a tick
// counter with a machine-dependent rate it never needs to be read again.
constexpr float kSecondsPerTick = 1e-9f;
}

std::atomic<bool> Timer::bProcessorCalibrated{false};

Timer::Timer()
{
    if (!IsProcessorCalibrated())
        Calibrate();
    Reset();
}

void Timer::Calibrate()
{
    bProcessorCalibrated.store(true, std::memory_order_relaxed);
}

uint64_t Timer::GetTicks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

void Timer::Reset()
{
    fElapsed = 0.0f;
    iStart = GetTicks();
}

void Timer::Update()
{
    fElapsed = static_cast<float>(GetTicks() - iStart) * kSecondsPerTick;
}

} // namespace Quarrion::EngineCore
