/*
 * Checks that a wave evaluates to base + amplitude * shape, where the shape is taken at the
 * fraction of x * frequency + phase. MakeWave fills in the fields, and the tests then vary one
 * thing at a time: the shape, the phase and frequency, and the sign of the argument.
 */
#include "EngineCore/LowLevel/Core/Wave.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Quarrion::EngineCore;

namespace
{
Wave MakeWave(Wave::ShapeType shape, float base, float amplitude, float phase, float frequency)
{
    Wave wave;
    wave.shape = shape;
    wave.base = base;
    wave.amplitude = amplitude;
    wave.phase = phase;
    wave.frequency = frequency;
    return wave;
}
} // namespace

TEST(Wave, NewWaveIsAZeroConstant)
{
    const Wave wave;
    EXPECT_EQ(wave.shape, Wave::kWaveTypeConstant);
    EXPECT_EQ(wave.Evaluate(3.0f), 0.0f);
    // Four floats take 16 of these bytes, which leaves four for the shape; an added field or
    // padding fails here.
    EXPECT_EQ(sizeof(Wave), 20u);
}

TEST(Wave, EachShapeAtItsKeyPhases)
{
    // base 10, amplitude 2, frequency 1: x is the phase itself.
    struct Case { Wave::ShapeType shape; float x; float expected; };
    // The sawtooth at 0.25 gives 10 + 2 * 0.25 = 10.5 and its inverse 10 + 2 * 0.75 = 11.5. The
    // square is already low at 0.5 itself. The noise row multiplies two sines, sin(pi / 4) *
    // sin(2.5 pi), for about 11.414. Shape 7 yields the base alone.
    const Case cases[] = {
        {Wave::kWaveTypeConstant, 0.3f, 12.0f},
        {Wave::kWaveTypeSinus, 0.0f, 10.0f},        {Wave::kWaveTypeSinus, 0.25f, 12.0f},
        {Wave::kWaveTypeSinus, 0.75f, 8.0f},        {Wave::kWaveTypeSinus, 1.25f, 12.0f},
        {Wave::kWaveTypeTriangle, 0.0f, 8.0f},      {Wave::kWaveTypeTriangle, 0.25f, 10.0f},
        {Wave::kWaveTypeTriangle, 0.5f, 12.0f},     {Wave::kWaveTypeTriangle, 0.75f, 10.0f},
        {Wave::kWaveTypeSquare, 0.2f, 12.0f},       {Wave::kWaveTypeSquare, 0.5f, 8.0f},
        {Wave::kWaveTypeSquare, 0.9f, 8.0f},        {Wave::kWaveTypeSawtooth, 0.25f, 10.5f},
        {Wave::kWaveTypeSawtooth, 0.75f, 11.5f},    {Wave::kWaveTypeSawtoothInv, 0.25f, 11.5f},
        {Wave::kWaveTypeSawtoothInv, 0.0f, 12.0f},  {Wave::kWaveTypeSinusNoise, 0.0f, 10.0f},
        {Wave::kWaveTypeSinusNoise, 0.125f, 10.0f + 2 * std::sin(0.785398f) * 1.0f * std::sin(2.5f * 3.14159265f)},
        {static_cast<Wave::ShapeType>(7), 0.3f, 10.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MakeWave(c.shape, 10, 2, 0, 1).Evaluate(c.x), c.expected, 1e-5f) << int(c.shape) << " at " << c.x;
}

TEST(Wave, PhaseAndFrequencyShiftTheFraction)
{
    // With base 0 and amplitude 1 the sawtooth returns the fraction itself: at x = 0.25 that is
    // 0.25 * 2 + 0.25 = 0.75.
    const Wave wave = MakeWave(Wave::kWaveTypeSawtooth, 0, 1, 0.25f, 2);
    EXPECT_NEAR(wave.Evaluate(0.0f), 0.25f, 1e-6f);
    EXPECT_NEAR(wave.Evaluate(0.25f), 0.75f, 1e-6f);
    EXPECT_NEAR(wave.Evaluate(0.5f), 0.25f, 1e-6f); // 1.25 wraps
}

// The triangle climbs 4 per unit from -1 at fraction 0, so a fraction of -0.25 carries it to -1 -
// 1 = -2, outside its usual range.
TEST(Wave, NegativeArgumentsWorkOnANegativeFraction)
{
    // x * frequency + phase = -0.25: the fraction is -0.25, not 0.75.
    EXPECT_NEAR(MakeWave(Wave::kWaveTypeTriangle, 0, 1, 0, 1).Evaluate(-0.25f), -2.0f, 1e-6f); // below -1
    EXPECT_EQ(MakeWave(Wave::kWaveTypeSquare, 0, 1, 0, 1).Evaluate(-0.75f), 1.0f);
    EXPECT_NEAR(MakeWave(Wave::kWaveTypeSawtooth, 0, 1, 0, 1).Evaluate(-0.25f), -0.25f, 1e-6f);
}
