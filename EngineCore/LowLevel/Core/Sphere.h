#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

// A sphere: centre and radius, a plain value.
struct Sphere
{
    Vector3 center;
    float radius = 0.0f;

    constexpr Sphere() = default;
    constexpr Sphere(const Vector3& centerValue, float radiusValue) : center(centerValue), radius(radiusValue) {}
};

} // namespace Quarrion::EngineCore
