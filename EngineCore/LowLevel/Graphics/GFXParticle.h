#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// One simulated particle as the device draws it: a camera-facing (or flat) square of
// half-size fHalfSize around its position, in one colour, turned by iRotation
// (65535 = one full turn). The other fields belong to the simulation.
struct GFXParticle
{
    float fAge = 0.0f;
    Vector3 vPosition;
    float fHalfSize = 0.0f;
    GFXColor oColor{0xFFFFFFFF};
    Vector3 vVelocity;
    uint16_t iRotation = 0;
    uint16_t iRotationSpeed = 0;
};

} // namespace Quarrion::EngineCore
