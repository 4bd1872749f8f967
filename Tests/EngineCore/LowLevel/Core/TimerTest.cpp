#include "EngineCore/LowLevel/Core/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Quarrion::EngineCore;

TEST(Timer, ElapsedStaysZeroUntilTheFirstUpdate)
{
    Timer timer;
    EXPECT_TRUE(Timer::IsProcessorCalibrated());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
}

TEST(Timer, UpdateMeasuresSecondsOnTheMonotonicClock)
{
    auto outerStart = std::chrono::steady_clock::now();
    Timer timer;
    auto innerStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto innerEnd = std::chrono::steady_clock::now();
    timer.Update();
    auto outerEnd = std::chrono::steady_clock::now();

    std::chrono::duration<float> inner = innerEnd - innerStart;
    std::chrono::duration<float> outer = outerEnd - outerStart;
    EXPECT_GE(timer.GetElapsed(), inner.count() * 0.999f);
    EXPECT_LE(timer.GetElapsed(), outer.count() * 1.001f);
}

TEST(Timer, ResetRestartsTheMeasurement)
{
    Timer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    timer.Update();
    EXPECT_GE(timer.GetElapsed(), 0.04f);
    // After the reset the timer counts from the reset, not from its construction: what
    // it measures fits between two readings taken around the reset and the update, which
    // leave the first 40 ms out however long a busy machine takes between them.
    const auto before = std::chrono::steady_clock::now();
    timer.Reset();
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
    timer.Update();
    const std::chrono::duration<float> around = std::chrono::steady_clock::now() - before;
    EXPECT_LE(timer.GetElapsed(), around.count() * 1.001f);
}
