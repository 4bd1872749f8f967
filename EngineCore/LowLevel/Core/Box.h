#pragma once

#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

// An axis-aligned box given by two corners. Its centre is (min + max) / 2 and its
// half sizes |max - min| / 2 per axis, so the overlap tests also accept a box whose
// corners are swapped. A plain value; nothing here allocates.
struct Box
{
    Vector3 min;
    Vector3 max;

    constexpr Box() = default;
    constexpr Box(const Vector3& minValue, const Vector3& maxValue) : min(minValue), max(maxValue) {}

    constexpr Vector3 GetCenter() const { return (min + max) * 0.5f; }
    Vector3 GetHalfSize() const
    {
        return {std::fabs(max.x - min.x) * 0.5f, std::fabs(max.y - min.y) * 0.5f, std::fabs(max.z - min.z) * 0.5f};
    }

    // True when the triangle overlaps the box (separating-axis test); touching counts.
    bool Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2) const;
    // Face plane 0 to 5 (+X, +Y, +Z, -X, -Y, -Z faces), normalised. With outward set the
    // outside of the box is in front, otherwise the inside. Index 6 and above give
    // (0, 1, 0, 0).
    Plane GetPlane(unsigned char index, bool outward) const;
};

// True when the plane normal . p + d = 0 cuts or touches the box of the given half
// sizes centred at the coordinate origin.
bool planeBoxOverlap(const float normal[3], float d, const float halfSize[3]);

} // namespace Quarrion::EngineCore
