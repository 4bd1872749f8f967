/*
 * Tests a segment against planes, boxes, spheres, cylinders and other segments, and measures a
 * point's distance to its half-line. The plane and box tests keep the direction at full length, so
 * parameter 1 is the end point; the cylinder, segment and distance code normalises it, so
 * parameters there are lengths. Limits from one group must not be applied to the other. The sphere
 * test runs through the query class in the header.
 */
#include "EngineCore/LowLevel/Core/Ray3.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
// A crossing at t counts between a hair before the origin and the end point.
bool IsWithinSegment(float t)
{
    return t > -Math_k_fEps && t <= 1.0f;
}

// Counts a cylinder-side root when it lies between the two caps' parameters.
void CountIfBetween(float t, float tBottom, float tTop, int& count)
{
    // A line meets a convex solid's surface at two points at most, hence the cap on count. The
    // bounds are sorted because the top cap comes first when the line runs against the axis.
    if (count < 2 && t >= std::min(tBottom, tTop) && t <= std::max(tBottom, tTop))
        ++count;
}
} // namespace

bool Ray3::Intersect(const Plane& plane, float& sqrDist, bool cull) const
{
    const Vector3 normal = plane.GetNormal();
    const Vector3 direction = GetDirection();
    const float denom = normal.Dot(direction);
    // A positive denominator means the segment travels along the normal and so reaches the plane
    // from behind.
    if (cull && denom > Math_k_fEps)
        return false;
    // Rejects segments parallel to the plane before the division. The denominator grows with the
    // segment's length, so a very short segment is rejected as well.
    if (std::fabs(denom) < Math_k_fEps)
        return false;
    // With normal (0, 1, 0), d = 0 and a segment from y = 2 to y = -2, denom is -4, t is 0.5 and
    // sqrDist is 4.
    const float t = -(normal.Dot(origin) + plane.d) / denom;
    if (!IsWithinSegment(t))
        return false;
    sqrDist = (direction * t).GetSquaredLength();
    return true;
}

bool Ray3::Intersect(const Box& box, float& sqrDist) const
{
    const Vector3 p = origin - box.GetCenter();
    const Vector3 e = box.GetHalfSize();
    Vector3 direction = GetDirection();
    if (direction.GetSquaredLength() <= Math_k_fSqrEps)
        direction = Vector3();

    float t0 = 0.0f;
    float t1 = Math_k_fMaxFloat;
    // Clips [t0, t1] by one face: den t >= num must hold on the kept side.
    auto clip = [&t0, &t1](float den, float num) {
        // A positive den is an entering face and can only raise t0; a negative one is a leaving
        // face and can only lower t1. Comparing num with den * t avoids dividing unless a bound
        // really moves.
        if (den > 0.0f)
        {
            if (num > den * t1)
                return false;
            if (num > den * t0)
                t0 = num / den;
        }
        else if (den < 0.0f)
        {
            if (num > den * t0)
                return false;
            if (num > den * t1)
                t1 = num / den;
        }
        else if (num > 0.0f)
        {
            return false;
        }
        return true;
    };
    // Two opposite faces per axis. With p.x = -3, half size 1 and direction.x = 4, the first gives
    // t0 = 2 / 4 = 0.5 and the second t1 = -4 / -4 = 1.
    if (!clip(direction.x, -p.x - e.x) || !clip(-direction.x, p.x - e.x) || !clip(direction.y, -p.y - e.y) ||
        !clip(-direction.y, p.y - e.y) || !clip(direction.z, -p.z - e.z) || !clip(-direction.z, p.z - e.z))
        return false;
    // No face moved a bound, as happens when a zeroed direction starts inside the box, so a
    // segment without length never hits.
    if (t0 == 0.0f && t1 == Math_k_fMaxFloat)
        return false;
    const float length2 = direction.GetSquaredLength();
    sqrDist = t0 > 0.0f ? t0 * t0 * length2 : 0.0f;
    // Equivalent to t0 <= 1: a box entered only beyond the end point is a miss.
    return sqrDist <= length2;
}

bool Ray3::Intersect(const Ray3& other, float& value) const
{
    const Vector3 a = GetDirection().Normalize();
    const Vector3 b = other.GetDirection().Normalize();
    const float length2 = a.GetSquaredLength();
    if (length2 < Math_k_fEps)
        return false;
    const Vector3 w = other.origin - origin;
    // The cross product has the sine of the angle between the directions as its length, so the
    // value is a signed gap scaled by that sine, and 0 for parallel directions. Directions +X and
    // +Y with w = (0, 0, 3) give -3.
    value = b.Cross(a).Dot(w) / length2;
    return true;
}

bool Ray3::Intersect(const Sphere& sphere, float& sqrDist) const
{
    return Ray3SphereQuery(*this).Intersect(sphere, sqrDist);
}

bool Ray3::Intersect(const Sphere& sphere) const
{
    float sqrDist;
    return Intersect(sphere, sqrDist);
}

bool Ray3::Intersect(const Cylinder& cylinder) const
{
    const Vector3 axis = (cylinder.end - cylinder.start).Normalize();
    const float halfHeight = (cylinder.end - cylinder.start).GetLength() * 0.5f;
    const Vector3 center = (cylinder.start + cylinder.end) * 0.5f;
    const float radius2 = cylinder.radius * cylinder.radius;

    Vector3 u;
    // Keeps the larger of axis.x and axis.y in the root, so for a unit axis the sum under it is at
    // least 0.5 and the division is well conditioned.
    if (std::fabs(axis.x) >= std::fabs(axis.y))
        u = Vector3(-axis.z, 0.0f, axis.x) * (1.0f / std::sqrt(axis.x * axis.x + axis.z * axis.z));
    else
        u = Vector3(0.0f, axis.z, -axis.y) * (1.0f / std::sqrt(axis.y * axis.y + axis.z * axis.z));
    const Vector3 v = axis.Cross(u);

    const Vector3 direction = GetDirection().Normalize();
    const Vector3 p = origin - center;
    const float px = u.Dot(p), py = v.Dot(p), pz = axis.Dot(p);
    const float dx = u.Dot(direction), dy = v.Dot(direction), dz = axis.Dot(direction);

    // Nearly parallel to the axis, a2 approaches 0 and the side equation cannot be solved; the
    // distance from the axis alone decides.
    if (std::fabs(dz) >= 0.999999f)
        return px * px + py * py <= radius2;

    // Coefficients of a2 t^2 + 2 a1 t + a0 = 0, so the roots are (-a1 +- sqrt(disc)) / a2. With
    // radius 1, px = -3 and dx = 1, disc is 9 - 8 = 1 and the roots are 2 and 4.
    const float a0 = px * px + py * py - radius2;
    const float a1 = px * dx + py * dy;
    const float a2 = dx * dx + dy * dy;
    const float disc = a1 * a1 - a0 * a2;

    if (std::fabs(dz) > Math_k_fEps)
    {
        const float tTop = (halfHeight - pz) / dz;
        const float tBottom = (-halfHeight - pz) / dz;
        int count = 0;
        // Caps are tried first; when both are hit the side roots are not needed.
        for (float t : {tTop, tBottom})
        {
            const float x = px + t * dx, y = py + t * dy;
            if (radius2 >= x * x + y * y)
                ++count;
        }
        if (count < 2 && disc >= 0.0f)
        {
            if (disc > 0.0f)
            {
                const float root = std::sqrt(disc);
                CountIfBetween((-a1 - root) / a2, tBottom, tTop, count);
                CountIfBetween((-a1 + root) / a2, tBottom, tTop, count);
            }
            else
            {
                CountIfBetween(-a1 / a2, tBottom, tTop, count);
            }
        }
        return count > 0;
    }
    // The line is perpendicular to the axis, so its height stays at pz and the cap parameters
    // would divide by almost zero.
    return halfHeight >= std::fabs(pz) && disc >= 0.0f;
}

bool Ray3::Intersect(const Cylinder& cylinder, float& sqrDist) const
{
    if (!Intersect(cylinder))
        return false;
    sqrDist = (origin - (cylinder.start + cylinder.end) * 0.5f).GetSquaredLength();
    return true;
}

float Ray3::SqrDistTo(const Vector3& p) const
{
    const Vector3 u = GetDirection().Normalize();
    const float s = u.Dot(p - origin);
    // A point behind the origin is measured to the origin itself: along +X from zero, (-3, 4, 0)
    // gives 25 while (3, 4, 0) gives 16.
    const Vector3 closest = s > 0.0f ? origin + u * s : origin;
    return (p - closest).GetSquaredLength();
}

} // namespace Quarrion::EngineCore
