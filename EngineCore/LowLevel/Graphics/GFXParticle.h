#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// One particle of a particle system instance, a fixed 44-byte record: the device draws
// a camera-facing (or flat) square of half-size fHalfSize around its position, in one
// colour, turned by iRotation (65535 = one full turn). The other fields belong to the
// simulation: the age in age units (8 per second at life time factor 1), the velocity
// in units per second in the position's space, the age at which it dies, its own
// gravity, its random size factor (127..254 for 0.5..1) and its signed rotation speed
// factor (-127..127). Records are moved by copying their bytes.
struct GFXParticle
{
    float fAge = 0.0f;
    Vector3 vPosition;
    float fHalfSize = 0.0f;
    GFXColor oColor{0xFFFFFFFF};
    Vector3 vVelocity;
    uint8_t iLife = 0;
    int8_t iGravity = 0;
    uint8_t iSizeFactor = 0;
    uint8_t iReserved = 0;
    uint16_t iRotation = 0;
    int8_t iRotationFactor = 0;
    uint8_t iReserved2 = 0;
};

static_assert(sizeof(GFXParticle) == 44, "particles are 44-byte records");

} // namespace Quarrion::EngineCore
