#pragma once

#include "EngineCore/LowLevel/Core/Plane.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Matrix44;
struct Box;
struct Cylinder;
struct Sphere;

// A viewing volume: six normalised planes (0 right, 1 left, 2 bottom, 3 top, 4 far,
// 5 near) taken from a view and a projection matrix, every normal pointing inwards (a
// point is inside a plane when its value is > 0). The quick tests answer whether a
// shape may be visible; the exact ones also tell a shape wholly inside. All tests
// stop at the first plane that decides and allocate nothing.
class Frustum
{
public:
    enum Result : uint32_t
    {
        kOutside = 0,
        kIntersecting = 1, // partly inside, or not proven either way
        kInside = 2,
    };

    // Sets the planes from the clip-space rows of projection * view.
    void Setup(const Matrix44& view, const Matrix44& projection);
    const Plane& GetPlane(uint32_t index) const { return aPlanes[index]; }
    // The same volume seen from the space that matrix carries into this frustum's own
    // (an object's space, given its global matrix): each plane p becomes the normalised
    // transpose(matrix) * p, so a point q of that space is tested as matrix * q would be.
    Frustum InSpaceOf(const Matrix44& matrix) const;

    // False when the sphere lies wholly outside one plane (touching from outside counts
    // as outside).
    bool IntersectFast(const Sphere& sphere) const;
    // False when all eight corners lie outside or on one plane.
    bool IntersectFast(const Box& box) const;
    // False when the capped cylinder lies wholly outside one plane: its furthest reach
    // along the plane's normal, end points plus the cap discs, is not in front.
    bool IntersectFast(const Cylinder& cylinder) const;
    Result Intersect(const Sphere& sphere) const;
    // kIntersecting may also answer for a box outside near a corner of the volume.
    Result Intersect(const Box& box) const;
    // The same test as IntersectFast.
    bool Intersect(const Cylinder& cylinder) const;

private:
    Plane aPlanes[6];
};

} // namespace Quarrion::EngineCore
