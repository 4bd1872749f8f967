/*
 * Computes frustum corners, tests points against a frustum and gives object and world axes. The
 * Frustum overload of ComputeFrustumCorners copies the six planes into an array and passes it to
 * the array overload, which solves each corner through ComputeThreePlanesCorner. The functions
 * keep no state, so they can be called in any order. A frustum corner that cannot be solved or an
 * unknown axis number gives a zero vector.
 */
#include "EngineCore/EditionLevel/EditionGeometry.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Plane.h"

#include <cmath>

namespace Quarrion::EngineCore
{

bool ComputeThreePlanesCorner(const Plane& a, const Plane& b, const Plane& c, Vector3& corner)
{
    const Vector3 na = a.GetNormal(), nb = b.GetNormal(), nc = c.GetNormal();
    const Vector3 bc = nb.Cross(nc);
    const float determinant = na.Dot(bc);
    // The negated comparison also refuses a NaN determinant.
    if (!(std::fabs(determinant) >= Math_k_fEps))
        return false;
    // With normals X, Y and Z and distance terms -2, -3 and -4, the determinant is 1, the sum is
    // (-2, -3, -4) and the corner is (2, 3, 4).
    const Vector3 sum = bc * a.d + nc.Cross(na) * b.d + na.Cross(nb) * c.d;
    corner = sum * (-1.0f / determinant);
    return true;
}

void ComputeFrustumCorners(const Plane planes[6], Vector3 corners[8], bool defined[8])
{
    // Planes by index: 0 right, 1 left, 2 bottom, 3 top, 4 far, 5 near.
    static constexpr uint8_t kCornerPlanes[8][3] = {
        {1, 2, 5}, {0, 2, 5}, {0, 3, 5}, {1, 3, 5}, {1, 2, 4}, {0, 2, 4}, {0, 3, 4}, {1, 3, 4},
    };
    for (uint32_t k = 0; k < 8; ++k)
    {
        // ComputeThreePlanesCorner leaves its output alone on failure, so without this reset a
        // failed corner would keep the caller's old value.
        corners[k] = Vector3();
        defined[k] = ComputeThreePlanesCorner(planes[kCornerPlanes[k][0]], planes[kCornerPlanes[k][1]],
                                              planes[kCornerPlanes[k][2]], corners[k]);
    }
}

void ComputeFrustumCorners(const Frustum& frustum, Vector3 corners[8], bool defined[8])
{
    Plane planes[6];
    for (uint32_t i = 0; i < 6; ++i)
        planes[i] = frustum.GetPlane(i);
    ComputeFrustumCorners(planes, corners, defined);
}

bool IsPointInsideFrustum(const Frustum& frustum, const Vector3& point)
{
    for (uint32_t i = 0; i < 6; ++i)
        if (frustum.GetPlane(i).GetSignedDistance(point) < 0.0f)
            return false;
    return true;
}

Quaternion ComputeObjectWorldRotation(const Object& object)
{
    const Transform& transform = object.GetTransform();
    // Without a parent, parent space is the world, so the local rotation needs no global
    // computation.
    return transform.GetParent() ? transform.ComputeGlobalRotation() : transform.GetRotation(Transform::kParentSpace);
}

Vector3 ComputeObjectWorldAxis(const Object& object, uint32_t axis)
{
    const Transform& transform = object.GetTransform();
    const bool parented = transform.GetParent() != nullptr;
    switch (axis)
    {
    case 1: return parented ? transform.ComputeGlobalXAxis() : transform.GetXAxis(Transform::kParentSpace);
    case 2: return parented ? transform.ComputeGlobalYAxis() : transform.GetYAxis(Transform::kParentSpace);
    case 3: return parented ? transform.ComputeGlobalZAxis() : transform.GetZAxis(Transform::kParentSpace);
    default: return Vector3();
    }
}

Vector3 GetWorldAxis(uint32_t axis)
{
    switch (axis)
    {
    case 1: return {1.0f, 0.0f, 0.0f};
    case 2: return {0.0f, 1.0f, 0.0f};
    case 3: return {0.0f, 0.0f, 1.0f};
    default: return Vector3();
    }
}

} // namespace Quarrion::EngineCore
