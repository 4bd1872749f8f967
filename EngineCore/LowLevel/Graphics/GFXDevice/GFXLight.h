#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A light handed to the graphics device for the next draws. The renderer owns the
// record and keeps it alive while the device holds a pointer to it.
struct GFXLight
{
    enum LightType : uint32_t
    {
        kLightTypePoint = 1,
        kLightTypeDirectional = 2,
    };

    uint32_t eType = kLightTypePoint;
    uint32_t iUnused = 0;
    // World space: a point light's position, a directional light's direction of travel.
    Vector3 vPositionOrDirection{0.0f, 0.0f, 0.0f};
    // Point lights: the attenuation factor k (1 / range, 0 for no range) that fades the
    // light to nothing at distance 1 / k.
    float fRange = 0.0f;
    GFXColor oColor{0xFFFFFFFF};
};

} // namespace Quarrion::EngineCore
