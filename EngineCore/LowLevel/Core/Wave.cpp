/*
 * Reduces the scaled and shifted x to its fraction of one period, lets the chosen shape map that
 * fraction to a factor, and returns the factor multiplied by the amplitude and added to the base.
 */
#include "EngineCore/LowLevel/Core/Wave.h"

#include <cmath>

namespace Quarrion::EngineCore
{

float Wave::Evaluate(float x) const
{
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kFourPi = 12.566371f;
    constexpr float kTwentyPi = 62.831856f;
    const float argument = x * frequency + phase;
    const float a = static_cast<float>(std::fmod(static_cast<double>(argument), 1.0));
    float f;
    switch (shape)
    {
    case kWaveTypeConstant: f = 1.0f; break;
    case kWaveTypeSinus: f = std::sin(kTwoPi * a); break;
    // Climbs from -1 at a = 0 to 1 at a = 0.5, then descends: 0.75 gives 3 - 3 = 0.
    case kWaveTypeTriangle: f = a < 0.5f ? 4.0f * a - 1.0f : 3.0f - 4.0f * a; break;
    case kWaveTypeSquare: f = a < 0.5f ? 1.0f : -1.0f; break;
    case kWaveTypeSawtooth: f = a; break;
    case kWaveTypeSawtoothInv: f = 1.0f - a; break;
    case kWaveTypeSinusNoise: f = std::sin(kTwoPi * a) * std::sin(kFourPi * a) * std::sin(kTwentyPi * a); break;
    default: f = 0.0f; break;
    }
    return base + amplitude * f;
}

} // namespace Quarrion::EngineCore
