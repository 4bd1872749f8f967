#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

struct Box;
struct Cylinder;
struct Plane;
struct Sphere;

// A segment from origin to end: direction D = end - origin, points origin + t D with
// t = 0 at the origin and 1 at the end. Its tests are plain single-precision value
// computations that reject as early as they can; where a test fills a squared
// distance, the value is meaningful only when the test answers true, except for the
// sphere test, which always writes it.
struct Ray3
{
    Vector3 origin;
    Vector3 end;

    constexpr Ray3() = default;
    constexpr Ray3(const Vector3& originValue, const Vector3& endValue) : origin(originValue), end(endValue) {}

    constexpr Vector3 GetDirection() const { return end - origin; }

    // The segment crosses the triangle p0, p1, p2 of the given normal between origin
    // and end (t in (-1e-6, 1]); the corners must run counter-clockwise about the
    // normal. With cull set, a triangle met from behind is missed. sqrDist receives the
    // squared distance from origin to the hit.
    bool Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal, float& sqrDist, bool cull) const;
    bool Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal, bool cull) const;
    // The same with the normal computed from the corners (a degenerate triangle is
    // never hit).
    bool Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, float& sqrDist, bool cull) const;
    bool Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool cull) const;
    // The segment crosses the plane; with cull set only from its front side.
    bool Intersect(const Plane& plane, float& sqrDist, bool cull) const;
    // The segment enters the box or starts inside it (sqrDist 0 then).
    bool Intersect(const Box& box, float& sqrDist) const;
    // True when this segment has a direction; value = ((b x a) . w) / |a|^2 with a, b the
    // unit directions and w = other.origin - origin. Value is untouched on false.
    bool Intersect(const Ray3& other, float& value) const;
    // The segment enters the sphere or starts strictly inside it (sqrDist 0). On a miss
    // sqrDist is the squared distance to the entry point beyond end, or the largest
    // float when there is none ahead.
    bool Intersect(const Sphere& sphere, float& sqrDist) const;
    bool Intersect(const Sphere& sphere) const;
    // The whole line through origin and end meets the cylinder (in both directions,
    // whatever the segment's ends).
    bool Intersect(const Cylinder& cylinder) const;
    // The same test; sqrDist is the squared distance from origin to the cylinder's centre.
    bool Intersect(const Cylinder& cylinder, float& sqrDist) const;
    // Squared distance from p to the half-line from origin through end (not limited by end).
    float SqrDistTo(const Vector3& p) const;
};

} // namespace Quarrion::EngineCore
