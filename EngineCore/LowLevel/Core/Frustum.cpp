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
// The values of the eight corners of a box for one plane, in the order of the corner
// bits x, y, z (corner 0 is min).
void CornerValues(const Plane& plane, const Box& box, float values[8])
{
    const float xs[2] = {plane.a * box.min.x, plane.a * box.max.x};
    const float ys[2] = {plane.b * box.min.y, plane.b * box.max.y};
    const float zs[2] = {plane.c * box.min.z, plane.c * box.max.z};
    for (int corner = 0; corner < 8; ++corner)
        values[corner] = xs[corner & 1] + ys[(corner >> 1) & 1] + zs[(corner >> 2) & 1] + plane.d;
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
    {
        float values[8];
        CornerValues(plane, box, values);
        if (std::none_of(values, values + 8, [](float v) { return v > 0.0f; }))
            return false;
    }
    return true;
}

Frustum::Result Frustum::Intersect(const Box& box) const
{
    int inside = 0;
    for (const Plane& plane : aPlanes)
    {
        float values[8];
        CornerValues(plane, box, values);
        if (values[0] > 0.0f)
        {
            if (std::all_of(values, values + 8, [](float v) { return v > 0.0f; }))
                ++inside;
        }
        else if (std::none_of(values, values + 8, [](float v) { return v > 0.0f; }))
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
