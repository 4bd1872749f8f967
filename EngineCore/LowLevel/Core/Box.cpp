/*
 * Tests a triangle against an axis-aligned box by looking for an axis on which their projections
 * do not meet, and builds the planes of the box's faces. The triangle is first moved so that the
 * box is centred at zero, which lets a single radius describe the box on each axis. Nine edge
 * axes, three box axes and finally the triangle's own plane are tried, and one gap is enough to
 * reject.
 */
#include "EngineCore/LowLevel/Core/Box.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
// One of the nine edge axes: the projections of the triangle's corners on the axis
// against the box's projected radius.
bool SeparatedOnAxis(const Vector3& axis, const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& h)
{
    // The axis need not have unit length, since corners and radius scale alike. A zero axis gives
    // 0 against 0 and never separates.
    const float q0 = axis.Dot(v0), q1 = axis.Dot(v1), q2 = axis.Dot(v2);
    const float radius = std::fabs(axis.x) * h.x + std::fabs(axis.y) * h.y + std::fabs(axis.z) * h.z;
    return std::min({q0, q1, q2}) > radius || std::max({q0, q1, q2}) < -radius;
}
} // namespace

bool planeBoxOverlap(const float normal[3], float d, const float halfSize[3])
{
    float vmin[3], vmax[3];
    for (int i = 0; i < 3; ++i)
    {
        // Picks the corner farthest along the normal; vmin is its opposite. With normal (0, 1, 0),
        // half size 2 and d = -2 the sums are -4 and 0, so the plane touches and counts as
        // overlapping.
        vmax[i] = normal[i] > 0.0f ? halfSize[i] : -halfSize[i];
        vmin[i] = -vmax[i];
    }
    if (normal[0] * vmin[0] + normal[1] * vmin[1] + normal[2] * vmin[2] + d > 0.0f)
        return false;
    return normal[0] * vmax[0] + normal[1] * vmax[1] + normal[2] * vmax[2] + d >= 0.0f;
}

bool Box::Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2) const
{
    const Vector3 center = GetCenter();
    const Vector3 h = GetHalfSize();
    const Vector3 v0 = p0 - center, v1 = p1 - center, v2 = p2 - center;
    const Vector3 edges[3] = {v1 - v0, v2 - v1, v0 - v2};

    // The coordinate axes crossed with each edge: x cross e = (0, -e.z, e.y) and so on,
    // whose projected box radius is |e.z| h.y + |e.y| h.z for x.
    for (const Vector3& e : edges)
    {
        if (SeparatedOnAxis(Vector3(0.0f, -e.z, e.y), v0, v1, v2, h) ||
            SeparatedOnAxis(Vector3(e.z, 0.0f, -e.x), v0, v1, v2, h) ||
            SeparatedOnAxis(Vector3(-e.y, e.x, 0.0f), v0, v1, v2, h))
            return false;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        const float c0 = (&v0.x)[axis], c1 = (&v1.x)[axis], c2 = (&v2.x)[axis];
        const float half = (&h.x)[axis];
        if (std::min({c0, c1, c2}) > half || std::max({c0, c1, c2}) < -half)
            return false;
    }
    // A triangle without area has a zero normal, which passes this last test, so the earlier axes
    // decide.
    const Vector3 normal = edges[0].Cross(edges[1]);
    const float n[3] = {normal.x, normal.y, normal.z};
    const float halfSize[3] = {h.x, h.y, h.z};
    return planeBoxOverlap(n, -normal.Dot(v0), halfSize);
}

Plane Box::GetPlane(unsigned char index, bool outward) const
{
    Plane plane;
    switch (index)
    {
    case 0: plane = Plane(1.0f, 0.0f, 0.0f, -max.x); break;
    case 1: plane = Plane(0.0f, 1.0f, 0.0f, -max.y); break;
    case 2: plane = Plane(0.0f, 0.0f, 1.0f, -max.z); break;
    case 3: plane = Plane(-1.0f, 0.0f, 0.0f, min.x); break;
    case 4: plane = Plane(0.0f, -1.0f, 0.0f, min.y); break;
    case 5: plane = Plane(0.0f, 0.0f, -1.0f, min.z); break;
    // Returns before the flip below, so outward has no effect on an invalid index.
    default: return Plane(0.0f, 1.0f, 0.0f, 0.0f);
    }
    if (!outward)
        plane = Plane(-plane.a, -plane.b, -plane.c, -plane.d);
    return plane.Normalize();
}

} // namespace Quarrion::EngineCore
