#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// A periodic modifier: base + amplitude * shape(fraction of x * frequency + phase).
// A plain 20-byte value; files carry it as the shape byte, the two extra fields
// (which evaluation does not read) and the four floats, in this order.
struct Wave
{
    enum ShapeType : uint8_t
    {
        kWaveTypeConstant = 0,
        kWaveTypeSinus = 1,
        kWaveTypeTriangle = 2,
        kWaveTypeSquare = 3,
        kWaveTypeSawtooth = 4,
        kWaveTypeSawtoothInv = 5,
        kWaveTypeSinusNoise = 6,
    };

    ShapeType shape = kWaveTypeConstant;
    uint8_t extraByte = 0;
    uint16_t extraWord = 0;
    float base = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;
    float frequency = 0.0f;

    // The fraction keeps the sign of x * frequency + phase, so negative arguments work
    // on a fraction in (-1, 0]. An unknown shape contributes 0: the result is base.
    float Evaluate(float x) const;
};

} // namespace Quarrion::EngineCore
