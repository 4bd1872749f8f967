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
    Vector3 vPositionOrDirection{0.0f, 0.0f, 0.0f}; // world space
    float fRange = 0.0f; // point lights only
    GFXColor oColor{0xFFFFFFFF};
};

} // namespace Quarrion::EngineCore
