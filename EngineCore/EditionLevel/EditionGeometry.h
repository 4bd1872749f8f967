#pragma once

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Frustum;
class Object;
struct Plane;

// Geometry shared by the editor's picking, tools and gizmos, so that what the editor
// draws is what it can pick.

// The point common to three planes a, b, c (normals na, nb, nc, distance terms da,
// db, dc): -(da (nb x nc) + db (nc x na) + dc (na x nb)) / (na . (nb x nc)). False,
// with corner untouched, when the determinant's magnitude is below 1e-6 (two planes
// parallel or the three sharing a line). The result does not depend on the order of
// the planes.
bool ComputeThreePlanesCorner(const Plane& a, const Plane& b, const Plane& c, Vector3& corner);

// The eight corners of a frustum whose planes stand in the order right, left, bottom,
// top, far, near: near left bottom, near right bottom, near right top, near left top,
// then the far corners in the same order. defined[k] is false where corner k cannot be
// computed (corners[k] is then (0, 0, 0)).
void ComputeFrustumCorners(const Plane planes[6], Vector3 corners[8], bool defined[8]);
void ComputeFrustumCorners(const Frustum& frustum, Vector3 corners[8], bool defined[8]);

// The twelve edges of the frustum as corner index pairs: the near rectangle, the far
// rectangle, then the four side edges.
inline constexpr uint8_t kFrustumEdgeCorners[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

// True when the point lies on the inner side of all six planes (n . p + d >= 0).
bool IsPointInsideFrustum(const Frustum& frustum, const Vector3& point);

// An object's world orientation: its transform's global one under a parent, else its
// own.
Quaternion ComputeObjectWorldRotation(const Object& object);
// An object's axis 1 (X), 2 (Y) or 3 (Z) in the world, not normalised: the transform's
// global axis under a parent, else its axis in the parent's space. (0, 0, 0) for any
// other axis number.
Vector3 ComputeObjectWorldAxis(const Object& object, uint32_t axis);
// The world unit axis 1 (X), 2 (Y) or 3 (Z); (0, 0, 0) for any other axis number.
Vector3 GetWorldAxis(uint32_t axis);

} // namespace Quarrion::EngineCore
