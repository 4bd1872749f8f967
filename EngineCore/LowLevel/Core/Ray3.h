#pragma once

#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

struct Box;
struct Cylinder;
struct Plane;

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
    // The first step of the triangle tests: the segment's box meets the triangle's box
    // on every axis (a NaN bound never rejects). False means every triangle test misses.
    bool MeetsTriangleBounds(const Vector3& p0, const Vector3& p1, const Vector3& p2) const;
    // Intersect(p0, p1, p2, sqrDist, cull) after its first step, for a caller that has
    // found the boxes to meet by that step's rule itself (a mesh search tests them for
    // several triangle corners at once).
    bool IntersectPastBounds(const Vector3& p0, const Vector3& p1, const Vector3& p2, float& sqrDist, bool cull) const;

private:
    // The triangle tests run in the inner loops of picking and mesh searches: they are
    // defined here so that the caller's loop takes them in whole.
    static bool IntervalsMeet(float a, float b, float c0, float c1, float c2);
    bool HitsTrianglePlane(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal, float& sqrDist, bool cull) const;
    bool HitsTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal, float& sqrDist, bool cull) const;
    static Vector3 ComputeTriangleNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2);
};

// The segment's interval on one axis meets the triangle's interval on it.
inline bool Ray3::IntervalsMeet(float a, float b, float c0, float c1, float c2)
{
    const float segmentLow = std::min(a, b), segmentHigh = std::max(a, b);
    const float triangleLow = std::min(std::min(c0, c1), c2), triangleHigh = std::max(std::max(c0, c1), c2);
    // Written as negated comparisons so that a NaN bound never rejects.
    return (int(!(segmentHigh < triangleLow)) & int(!(segmentLow > triangleHigh))) != 0;
}

inline bool Ray3::MeetsTriangleBounds(const Vector3& p0, const Vector3& p1, const Vector3& p2) const
{
    // Bounds rejection on x, y and z, evaluated without short cuts: the comparisons are
    // cheaper than the branches they would take.
    const int overlapX = IntervalsMeet(origin.x, end.x, p0.x, p1.x, p2.x);
    const int overlapY = IntervalsMeet(origin.y, end.y, p0.y, p1.y, p2.y);
    const int overlapZ = IntervalsMeet(origin.z, end.z, p0.z, p1.z, p2.z);
    return (overlapX & overlapY & overlapZ) != 0;
}

inline bool Ray3::HitsTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal, float& sqrDist,
                               bool cull) const
{
    return MeetsTriangleBounds(p0, p1, p2) && HitsTrianglePlane(p0, p1, p2, normal, sqrDist, cull);
}

// The steps after the bounds rejection: the plane crossing within the segment, then the
// three edges.
inline bool Ray3::HitsTrianglePlane(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal,
                                    float& sqrDist, bool cull) const
{
    const Vector3 direction = end - origin;
    const float denom = normal.Dot(direction);
    if (cull && denom > Math_k_fEps)
        return false;
    if (std::fabs(denom) < Math_k_fEps)
        return false;
    const float t = (normal.Dot(p0) - normal.Dot(origin)) / denom;
    // A crossing counts between a hair before the origin and the end point.
    if (!(t > -Math_k_fEps && t <= 1.0f))
        return false;
    const Vector3 hit = origin + direction * t;
    sqrDist = (hit - origin).GetSquaredLength();
    // The hit must lie on the inner side of all three edges (counter-clockwise about n).
    const bool inside0 = normal.Dot((p1 - p0).Cross(hit - p0)) >= -Math_k_fEps;
    const bool inside1 = normal.Dot((p2 - p1).Cross(hit - p1)) >= -Math_k_fEps;
    const bool inside2 = normal.Dot((p0 - p2).Cross(hit - p2)) >= -Math_k_fEps;
    return inside0 & inside1 & inside2;
}

inline Vector3 Ray3::ComputeTriangleNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    return (p1 - p0).Normalize().Cross((p2 - p1).Normalize()).Normalize();
}

inline bool Ray3::Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal, float& sqrDist, bool cull) const
{
    return HitsTriangle(p0, p1, p2, normal, sqrDist, cull);
}

inline bool Ray3::Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal, bool cull) const
{
    float sqrDist;
    return HitsTriangle(p0, p1, p2, normal, sqrDist, cull);
}

// The bounds go first: most triangles a segment is tested against fail them, and then
// the normal's three square roots are never taken.
inline bool Ray3::Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, float& sqrDist, bool cull) const
{
    return MeetsTriangleBounds(p0, p1, p2) && IntersectPastBounds(p0, p1, p2, sqrDist, cull);
}

inline bool Ray3::IntersectPastBounds(const Vector3& p0, const Vector3& p1, const Vector3& p2, float& sqrDist,
                                      bool cull) const
{
    // An edge p1 - p0 or p2 - p1 too short to normalise becomes (0, 0, 0), and the
    // normal made from it is (0, 0, 0) or, beside an infinite edge, NaN: the plane step
    // then always misses (a zero or NaN denominator). Such triangles (collapsed corners,
    // as at a generated sphere's poles) skip the normal's square roots and divisions.
    if ((p1 - p0).GetSquaredLength() <= Math_k_fSqrEps || (p2 - p1).GetSquaredLength() <= Math_k_fSqrEps)
        return false;
    return HitsTrianglePlane(p0, p1, p2, ComputeTriangleNormal(p0, p1, p2), sqrDist, cull);
}

inline bool Ray3::Intersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool cull) const
{
    float sqrDist;
    return Intersect(p0, p1, p2, sqrDist, cull);
}

// One segment tested against many spheres (a scene's bounding spheres): its unit
// direction and squared length are taken once instead of once per sphere. Each answer,
// sqrDist included, is the one Ray3::Intersect(sphere, sqrDist) gives, which runs
// through this same test.
class Ray3SphereQuery
{
public:
    explicit Ray3SphereQuery(const Ray3& ray)
        : oOrigin(ray.origin), oUnitDirection(ray.GetDirection().GetNormalized()),
          fSquaredLength(ray.GetDirection().GetSquaredLength())
    {
    }

    bool Intersect(const Sphere& sphere, float& sqrDist) const
    {
        const Vector3 w = sphere.center - oOrigin;
        const float radius2 = sphere.radius * sphere.radius;
        const float w2 = w.GetSquaredLength();
        if (w2 < radius2)
        {
            sqrDist = 0.0f;
            return true;
        }
        const float p = w.Dot(oUnitDirection);
        if (p >= 0.0f)
        {
            const float q = radius2 - w2 + p * p;
            if (q > 0.0f)
            {
                const float s = p - std::sqrt(q);
                sqrDist = s * s;
                return sqrDist <= fSquaredLength;
            }
        }
        sqrDist = Math_k_fMaxFloat;
        return false;
    }
    bool Intersect(const Sphere& sphere) const
    {
        float sqrDist;
        return Intersect(sphere, sqrDist);
    }

private:
    Vector3 oOrigin;
    Vector3 oUnitDirection;
    float fSquaredLength;
};

} // namespace Quarrion::EngineCore
