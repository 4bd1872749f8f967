/*
 * Decides whether the sensors of two objects touch, going from cheap tests to exact ones.
 * ArePairCandidates rules out pairs by flags, sectors and bounding boxes, TakesPart filters single
 * sensors, and AreSensorsTouching picks the exact test for the two shapes. Spheres are compared
 * with boxes in the space of the box's owner, while two boxes are compared as oriented boxes in
 * global space. Nothing is stored between calls, and the exact test does not repeat the earlier
 * filters.
 */
#include "EngineCore/HighLevel/Scene/SceneSensorTests.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// The rotation that takes the owner's axes to global space.
Quaternion ComputeGlobalRotation(const Object& owner)
{
    // Without a parent the rotation in parent space is already the global one.
    const Transform& transform = owner.GetTransform();
    return transform.GetParent() ? transform.ComputeGlobalRotation() : transform.GetRotation(Transform::kParentSpace);
}

// Centre, half extents and global axes of box sensor u, as the OBB test takes them.
struct OrientedBox
{
    float aCenter[3];
    float aExtents[3];
    float aAxes[9];
};

// The centre is taken to global space and the axes are the owner's global ones, while the half
// extents come from a box that is already scaled. Axis i fills aAxes from 3 * i to 3 * i + 2.
OrientedBox ComputeOrientedBox(const Object& owner, uint32_t u)
{
    const Box box = owner.GetSensorAttributes()->GetSensorLocalBoxScaledAt(u);
    const Transform& transform = owner.GetTransform();
    Vector3 center = box.GetCenter();
    transform.LocalToGlobal(center, true, true, false, true);
    const Vector3 half = box.GetHalfSize();
    const bool parented = transform.GetParent() != nullptr;
    const Vector3 axes[3] = {
        parented ? transform.ComputeGlobalXAxis() : transform.GetXAxis(Transform::kParentSpace),
        parented ? transform.ComputeGlobalYAxis() : transform.GetYAxis(Transform::kParentSpace),
        parented ? transform.ComputeGlobalZAxis() : transform.GetZAxis(Transform::kParentSpace),
    };
    OrientedBox result = {{center.x, center.y, center.z}, {half.x, half.y, half.z}, {}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        result.aAxes[3 * i] = axes[i].x;
        result.aAxes[3 * i + 1] = axes[i].y;
        result.aAxes[3 * i + 2] = axes[i].z;
    }
    return result;
}

// Gives 0 between the limits, so that adding the results for three axes yields the squared
// distance from a point to a box.
float SquaredDistanceOutside(float value, float lowest, float highest)
{
    if (value < lowest)
        return (value - lowest) * (value - lowest);
    if (value > highest)
        return (value - highest) * (value - highest);
    return 0.0f;
}
} // namespace

// Measured from the origin of the space the sphere is in: a centre at (3, 0, 4) with radius 2
// gives 3 here and 7 in ComputeFarDistance. The result is negative when the origin lies inside the
// sphere.
float SceneSensorTests::ComputeNearDistance(const Object& object)
{
    const Sphere& sphere = object.GetBoundingSphere();
    return sphere.center.GetLength() - sphere.radius;
}

float SceneSensorTests::ComputeFarDistance(const Object& object)
{
    const Sphere& sphere = object.GetBoundingSphere();
    return sphere.center.GetLength() + sphere.radius;
}

// Boxes are apart when their centres differ on some axis by more than half the sum of their sizes.
// Spans of 0 to 2 and 2 to 5 have centres 2.5 apart and a half sum of 2.5, so boxes that just
// touch are not apart.
bool SceneSensorTests::AreBoxesApart(const Box& a, const Box& b)
{
    const Vector3 ca = a.GetCenter();
    const Vector3 cb = b.GetCenter();
    const Vector3 sa = a.max - a.min;
    const Vector3 sb = b.max - b.min;
    return std::fabs(ca.x - cb.x) > (sa.x + sb.x) * 0.5f || std::fabs(ca.y - cb.y) > (sa.y + sb.y) * 0.5f ||
           std::fabs(ca.z - cb.z) > (sa.z + sb.z) * 0.5f;
}

bool SceneSensorTests::ArePairCandidates(const Object& a, const Object& b, const SceneSectorManager* sectors)
{
    // One object with an AI controller is enough for the pair to count.
    if (!((a.GetFlags() | b.GetFlags()) & Object::kFlagHasAIController))
        return false;
    // Two sectors on different branches of the tree rule the pair out before any box is compared;
    // a null sectors skips this step.
    if (sectors && !sectors->AreSectorsOverlapping(a.GetSector(), b.GetSector()))
        return false;
    return !AreBoxesApart(a.GetBoundingBox(), b.GetBoundingBox());
}

bool SceneSensorTests::TakesPart(const ObjectSensorAttributes::Sensor& sensor)
{
    return (sensor.iFlags & ObjectSensorAttributes::kSensorFlagActive) &&
           sensor.iType == ObjectSensorAttributes::kSensorTypeCollision;
}

Vector3 SceneSensorTests::ToObjectSpace(const Object& owner, const Vector3& point)
{
    // TransformVector turns the opposite way to the transform matrices: global to
    // object space.
    return ComputeGlobalRotation(owner).TransformVector(point - owner.ComputeGlobalTranslation());
}

// Turning the centre into the owner's space lets the box be treated as axis-aligned. For a box
// from -1 to 1 on each axis and a centre at (4, 5, 0), the squared distance is 9 + 16 = 25, so a
// radius of 5 just touches and counts.
bool SceneSensorTests::IsSphereTouchingBox(const Sphere& sphere, const Object& owner, uint32_t u)
{
    const Box box = owner.GetSensorAttributes()->GetSensorLocalBoxScaledAt(u);
    const Vector3 p = ToObjectSpace(owner, sphere.center);
    const float squared = SquaredDistanceOutside(p.x, box.min.x, box.max.x) +
                          SquaredDistanceOutside(p.y, box.min.y, box.max.y) +
                          SquaredDistanceOutside(p.z, box.min.z, box.max.z);
    return squared <= sphere.radius * sphere.radius;
}

bool SceneSensorTests::AreSensorsTouching(const Object& a, uint32_t s, const Object& b, uint32_t u)
{
    const ObjectSensorAttributes* sa = a.GetSensorAttributes();
    const ObjectSensorAttributes* sb = b.GetSensorAttributes();
    const uint8_t shapeA = sa->GetSensorAt(s).iShapeType;
    const uint8_t shapeB = sb->GetSensorAt(u).iShapeType;
    const bool sphereA = shapeA == ObjectSensorAttributes::kShapeTypeSphere;
    const bool sphereB = shapeB == ObjectSensorAttributes::kShapeTypeSphere;
    const bool boxA = shapeA == ObjectSensorAttributes::kShapeTypeBox;
    const bool boxB = shapeB == ObjectSensorAttributes::kShapeTypeBox;
    if (sphereA && sphereB)
    {
        const Sphere first = sa->GetSensorSphereAt(s);
        const Sphere second = sb->GetSensorSphereAt(u);
        const Vector3 d = first.center - second.center;
        const float reach = first.radius + second.radius;
        // Squares are compared to avoid a root. The test is strict, so radii 1 and 2 with centres
        // exactly 3 apart do not touch, unlike the sphere and box test.
        return d.x * d.x + d.y * d.y + d.z * d.z < reach * reach;
    }
    if (sphereA && boxB)
        return IsSphereTouchingBox(sa->GetSensorSphereAt(s), b, u);
    if (boxA && sphereB)
        return IsSphereTouchingBox(sb->GetSensorSphereAt(u), a, s);
    if (boxA && boxB)
    {
        const OrientedBox first = ComputeOrientedBox(a, s);
        const OrientedBox second = ComputeOrientedBox(b, u);
        return Math::TestOBBIntersection(first.aExtents, first.aCenter, first.aAxes, second.aExtents, second.aCenter,
                                         second.aAxes);
    }
    // A pair with a shape that is neither sphere nor box never touches.
    return false;
}

} // namespace Quarrion::EngineCore
