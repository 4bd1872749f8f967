#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

// A capped cylinder: start and end are the centres of its two caps, so its height is
// |end - start| and its centre (start + end) / 2. A plain value.
struct Cylinder
{
    Vector3 start;
    Vector3 end;
    float radius = 0.0f;

    constexpr Cylinder() = default;
    constexpr Cylinder(const Vector3& startValue, const Vector3& endValue, float radiusValue)
        : start(startValue), end(endValue), radius(radiusValue)
    {
    }
};

} // namespace Quarrion::EngineCore
