#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

// The plane a x + b y + c z + d = 0, with normal (a, b, c). A point whose value is
// positive lies in front of it (frustum and clipping planes keep the front side).
struct Plane
{
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(float aValue, float bValue, float cValue, float dValue) : a(aValue), b(bValue), c(cValue), d(dValue) {}

    constexpr Vector3 GetNormal() const { return {a, b, c}; }
    // a x + b y + c z + d: the signed distance of p when the normal has unit length.
    constexpr float GetSignedDistance(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
    constexpr bool operator==(const Plane& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }

    // Gives the normal unit length unless it is within 1e-6 of it already (squared);
    // a normal whose squared length is at most Math_k_fSqrEps makes the plane all zero.
    Plane& Normalize()
    {
        const float squaredLength = a * a + b * b + c * c;
        if (std::fabs(squaredLength - 1.0f) >= Math_k_fEps)
        {
            const float factor = squaredLength <= Math_k_fSqrEps ? 0.0f : 1.0f / std::sqrt(squaredLength);
            a *= factor;
            b *= factor;
            c *= factor;
            d *= factor;
        }
        return *this;
    }
};

} // namespace Quarrion::EngineCore
