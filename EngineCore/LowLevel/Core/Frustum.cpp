#include "EngineCore/LowLevel/Core/Frustum.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// The largest and the smallest of a plane's values at the eight corners of a box: per
// axis the term of the larger (or smaller) coordinate. Rounded addition is monotonic,
// so these are exactly the largest and smallest of the eight corner values computed
// one by one.
float HighestCornerValue(const Plane& plane, const Box& box)
{
    return std::max(plane.a * box.min.x, plane.a * box.max.x) + std::max(plane.b * box.min.y, plane.b * box.max.y) +
           std::max(plane.c * box.min.z, plane.c * box.max.z) + plane.d;
}

float LowestCornerValue(const Plane& plane, const Box& box)
{
    return std::min(plane.a * box.min.x, plane.a * box.max.x) + std::min(plane.b * box.min.y, plane.b * box.max.y) +
           std::min(plane.c * box.min.z, plane.c * box.max.z) + plane.d;
}
} // namespace

void Frustum::Setup(const Matrix44& view, const Matrix44& projection)
{
    const Matrix44 m = projection * view;
    // Row r of the clip-space matrix: (m[r], m[4 + r], m[8 + r], m[12 + r]).
    auto row = [&m](int r) { return Plane(m.m[r], m.m[4 + r], m.m[8 + r], m.m[12 + r]); };
    auto sum = [](const Plane& p, const Plane& q, float sign) {
        return Plane(p.a + sign * q.a, p.b + sign * q.b, p.c + sign * q.c, p.d + sign * q.d);
    };
    const Plane w = row(3);
    aPlanes[0] = sum(w, row(0), -1.0f).Normalize(); // right: x <= w
    aPlanes[1] = sum(w, row(0), 1.0f).Normalize();  // left: x >= -w
    aPlanes[2] = sum(w, row(1), 1.0f).Normalize();  // bottom: y >= -w
    aPlanes[3] = sum(w, row(1), -1.0f).Normalize(); // top: y <= w
    aPlanes[4] = sum(w, row(2), -1.0f).Normalize(); // far: z <= w
    aPlanes[5] = sum(w, row(2), 1.0f).Normalize();  // near: z >= -w
}

Frustum Frustum::InSpaceOf(const Matrix44& matrix) const
{
    // Component c of the new plane is the plane's dot product with column c.
    const float* m = matrix.m;
    Frustum moved;
    for (int i = 0; i < 6; ++i)
    {
        const Plane& p = aPlanes[i];
        auto column = [&p, m](int c) {
            return p.a * m[4 * c] + p.b * m[4 * c + 1] + p.c * m[4 * c + 2] + p.d * m[4 * c + 3];
        };
        moved.aPlanes[i] = Plane(column(0), column(1), column(2), column(3)).Normalize();
    }
    return moved;
}

bool Frustum::IntersectFast(const Sphere& sphere) const
{
    for (const Plane& plane : aPlanes)
        if (plane.GetSignedDistance(sphere.center) <= -sphere.radius)
            return false;
    return true;
}

Frustum::Result Frustum::Intersect(const Sphere& sphere) const
{
    int inside = 0;
    for (const Plane& plane : aPlanes)
    {
        const float value = plane.GetSignedDistance(sphere.center);
        if (value <= -sphere.radius)
            return kOutside;
        if (value > sphere.radius)
            ++inside;
    }
    return inside == 6 ? kInside : kIntersecting;
}

bool Frustum::IntersectFast(const Box& box) const
{
    for (const Plane& plane : aPlanes)
        if (!(HighestCornerValue(plane, box) > 0.0f))
            return false;
    return true;
}

Frustum::Result Frustum::Intersect(const Box& box) const
{
    int inside = 0;
    for (const Plane& plane : aPlanes)
    {
        // The corner at min decides which question the plane answers.
        const float first = plane.a * box.min.x + plane.b * box.min.y + plane.c * box.min.z + plane.d;
        if (first > 0.0f)
        {
            if (LowestCornerValue(plane, box) > 0.0f)
                ++inside;
        }
        else if (!(HighestCornerValue(plane, box) > 0.0f))
        {
            return kOutside;
        }
    }
    return inside == 6 ? kInside : kIntersecting;
}

bool Frustum::IntersectFast(const Cylinder& cylinder) const
{
    Vector3 axis = (cylinder.end - cylinder.start).Normalize();
    const bool hasAxis = axis.GetSquaredLength() > 0.0f;
    for (const Plane& plane : aPlanes)
    {
        const Vector3 normal = plane.GetNormal();
        // A cap disc reaches radius * sin(angle between axis and normal) along the
        // normal; without an axis the disc may face any way.
        float reach = cylinder.radius * normal.GetLength();
        if (hasAxis)
        {
            const float along = normal.Dot(axis);
            reach = cylinder.radius * std::sqrt(std::max(0.0f, normal.GetSquaredLength() - along * along));
        }
        const float furthest = std::max(plane.GetSignedDistance(cylinder.start), plane.GetSignedDistance(cylinder.end)) + reach;
        if (furthest <= 0.0f)
            return false;
    }
    return true;
}

bool Frustum::Intersect(const Cylinder& cylinder) const
{
    return IntersectFast(cylinder);
}

} // namespace Quarrion::EngineCore
