/*
 * Drives the translation, rotation, scale and gravity tools: picks the handle under the mouse ray
 * and turns ray motion into a transform change. ComputeToolScale sizes the handles,
 * ComputeToolSelectedAxis stores the picked one in iToolSelectedAxis, and the vector and
 * quaternion methods read that axis to convert two successive rays. The axis is 0 for none, 1 to 3
 * for X, Y and Z, and 4 for all axes together. The conversion methods are const and only return
 * the change, so applying it is left to the caller.
 */
#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// Sizes of the tool handles, in tool scales.
constexpr float kToolScalePerDistance = 0.125f;
constexpr float kToolScaleCenterRadius = 0.175f;
// At a tool scale of 2, a handle is 2 units long with a radius of 0.2.
constexpr float kToolHandleRadius = 0.1f;
// Radians or scale change per world unit of the ray's far end motion.
constexpr float kToolMotionFactor = 0.0001f;
// Added to 1, this gives the smallest uniform factor, 0.1, so one step can neither flatten nor
// mirror an object.
constexpr float kToolSmallestUniformStep = -0.9f;
// The drop column outside every sector.
constexpr float kGravityDefaultTop = 250.0f;
// Measured downwards from the top: the default column runs from 250 to -50.
constexpr float kGravityDefaultHeight = 300.0f;
} // namespace

void SceneEditionManager::SetToolMode(ToolMode mode)
{
    eToolMode = mode;
    // The constraints come before the axis, because the axis choice ends with a check against
    // aToolConstraints.
    ComputeToolConstraints();
    ComputeToolSelectedAxis();
}

void SceneEditionManager::SetToolOption(ToolOption option)
{
    eToolOption = option;
    ComputeToolConstraints();
    ComputeToolSelectedAxis();
}

void SceneEditionManager::ComputeToolAxisOnMouseRay()
{
    // The scale has to be current first, as the handle tests take their lengths and radii from it.
    ComputeToolScale();
    ComputeToolSelectedAxis();
}

// The last selected object takes precedence over road points. When neither gives a centre, the
// result is false and the output is left untouched.
bool SceneEditionManager::ComputeToolCenter(Vector3& center) const
{
    if (const Object* last = GetLastSelectedObject(Object::kTypeAny, false))
    {
        center = last->ComputeGlobalTranslation();
        return true;
    }
    if (aSelectedRoadPoints.GetCount() && GetLastSelectedTerrainRoadPoint() != kNone)
    {
        center = GetLastSelectedTerrainRoadPointPosition();
        return true;
    }
    return false;
}

void SceneEditionManager::ComputeToolScale()
{
    fToolScale = 1.0f;
    Vector3 center;
    if (eToolMode == kToolModeNone || !ComputeToolCenter(center))
        return;
    // Growing with the distance keeps the handles at about the same size on screen. From 40 units
    // away the scale is 5, so handles are 5 units long.
    fToolScale = kToolScalePerDistance * (oMouseRay.origin - center).GetLength();
}

void SceneEditionManager::ComputeToolSelectedAxis()
{
    // Starts from no handle, so each early exit or missed test below leaves nothing picked.
    iToolSelectedAxis = 0;
    const float scale = fToolScale;
    const bool toolShown = eToolMode == kToolModeTranslation || eToolMode == kToolModeRotation || eToolMode == kToolModeScale;
    const Object* last = GetLastSelectedObject(Object::kTypeAny, false);
    Vector3 center;
    if (last)
    {
        center = last->ComputeGlobalTranslation();
        // The sphere has the length of a handle as its radius, so a ray missing it is rejected
        // without testing the handles.
        if (oMouseRay.Intersect(Sphere(center, scale)))
        {
            if (!toolShown)
                return;
            // Gravity forces the world axes, whatever the translation axis mode. Otherwise
            // rotation and scale use the object's own axes.
            const bool worldAxes = eToolOption == kToolOptionGravity ||
                                   (eToolMode == kToolModeTranslation && eTranslationToolAxisMode == kTranslationToolAxisModeWorld);
            // The centre is tested before the handles because all three start there and would
            // otherwise take the pick.
            if (eToolMode == kToolModeScale && oMouseRay.Intersect(Sphere(center, kToolScaleCenterRadius * scale)))
                iToolSelectedAxis = 4;
            else
            {
                // The first handle crossed wins, whatever the distances.
                for (uint8_t axis = 1; axis <= 3 && !iToolSelectedAxis; ++axis)
                {
                    const Vector3 direction = worldAxes ? GetWorldAxis(axis) : ComputeObjectWorldAxis(*last, axis);
                    if (oMouseRay.Intersect(Cylinder(center, center + direction * scale, kToolHandleRadius * scale)))
                        iToolSelectedAxis = axis;
                }
            }
        }
    }
    else if (ComputeToolCenter(center))
    {
        // A road point only moves, along the world axes.
        if (eToolMode == kToolModeTranslation && oMouseRay.Intersect(Sphere(center, scale)))
        {
            for (uint8_t axis = 1; axis <= 3 && !iToolSelectedAxis; ++axis)
                if (oMouseRay.Intersect(Cylinder(center, center + GetWorldAxis(axis) * scale, kToolHandleRadius * scale)))
                    iToolSelectedAxis = axis;
        }
    }
    // Any handle picked on an object limited to uniform scale becomes axis 4. This must precede
    // the constraint check, which asks more of axis 4 than of a single axis.
    if (eToolMode == kToolModeScale && iToolSelectedAxis != 0 && last && last->GetEditionData() &&
        (last->GetEditionData()->GetFlags() & ObjectEditionData::kFlagUniformScaleOnly))
        iToolSelectedAxis = 4;
    if (!IsSelectedAxisAllowed(iToolSelectedAxis))
        iToolSelectedAxis = 0;
}

// Axis 0 is accepted in each mode, as it means no handle. Without a tool mode it is the only one
// accepted.
bool SceneEditionManager::IsSelectedAxisAllowed(uint8_t axis) const
{
    // Index of the mode's X constraint. The Y and Z constraints must directly follow it in the
    // enumeration, since they are reached by adding 1 and 2.
    uint32_t first;
    switch (eToolMode)
    {
    case kToolModeTranslation: first = kConstraintTranslateX; break;
    case kToolModeRotation: first = kConstraintRotateX; break;
    case kToolModeScale: first = kConstraintScaleX; break;
    default: return axis == 0;
    }
    // Moving all axes at once needs all three constraints to permit it.
    if (axis == 4)
        return aToolConstraints[first] && aToolConstraints[first + 1] && aToolConstraints[first + 2];
    if (axis < 1 || axis > 3)
        return axis == 0;
    // Under gravity the height comes from the ground found by ComputeGravityVector, so the
    // vertical handle is not offered.
    if (eToolMode == kToolModeTranslation && axis == 2 && eToolOption == kToolOptionGravity)
        return false;
    return aToolConstraints[first + axis - 1];
}

Vector3 SceneEditionManager::ComputeTranslationVector(const Ray3& from, const Ray3& to) const
{
    const uint8_t axis = iToolSelectedAxis;
    // Only single axes translate here; anything else gives no motion.
    if (axis < 1 || axis > 3)
        return Vector3();
    Vector3 center;
    Vector3 direction;
    if (const Object* last = GetLastSelectedObject(Object::kTypeAny, false))
    {
        center = last->ComputeGlobalTranslation();
        direction = eTranslationToolAxisMode == kTranslationToolAxisModeObject ? ComputeObjectWorldAxis(*last, axis)
                                                                              : GetWorldAxis(axis);
    }
    else if (ComputeToolCenter(center))
        direction = GetWorldAxis(axis);
    else
        return Vector3();
    const float firstLength = (from.end - from.origin).GetLength();
    // A first ray without length has no depth to bring the motion to.
    if (!(firstLength > 0.0f))
        return Vector3();
    // With a first ray 1000 long, a far end moved by 50 and a centre 20 away from the origin, the
    // amount is 50 / 1000 * 20 = 1.
    const Vector3 motion = to.end - from.end;
    // The far end's motion brought to the depth of the tool centre; the whole length
    // goes along the axis, only its sign comes from the motion's direction.
    float amount = motion.GetLength() / firstLength * (from.origin - center).GetLength();
    if (direction.Dot(motion) < 0.0f)
        amount = -amount;
    return direction * amount;
}

// The angle is proportional to the length of the far end's motion: 1000 units turn by 0.1 radian.
// Without an object or a single axis, the default quaternion is returned.
Quaternion SceneEditionManager::ComputeRotationQuaternion(const Ray3& from, const Ray3& to, const Vector3& unused) const
{
    (void)unused;
    const uint8_t axis = iToolSelectedAxis;
    const Object* last = GetLastSelectedObject(Object::kTypeAny, false);
    if (!last || axis < 1 || axis > 3)
        return Quaternion();
    const Vector3 motion = to.end - from.end;
    const Vector3 objectAxis = ComputeObjectWorldAxis(*last, axis);
    float angle = motion.GetLength() * kToolMotionFactor;
    const Vector3 look = (from.end - from.origin).GetNormalized();
    // The cross product is perpendicular to both the view and the axis, so it tells on which side
    // of the axis the motion goes. The object's axis serves only this sign.
    if (look.Cross(objectAxis).Dot(motion) > 0.0f)
        angle = -angle;
    Quaternion rotation;
    rotation.SetAxisAngle(GetWorldAxis(axis), angle);
    return rotation;
}

// Returns factors to multiply by, not sizes, so (1, 1, 1) stands for no change.
Vector3 SceneEditionManager::ComputeScaleVector(const Ray3& from, const Ray3& to, const Vector3& uniformAxis) const
{
    const Vector3 unit(1.0f, 1.0f, 1.0f);
    const uint8_t axis = iToolSelectedAxis;
    const Object* last = GetLastSelectedObject(Object::kTypeAny, false);
    if (!last || axis < 1 || axis > 4)
        return unit;
    // No single axis gives a direction for uniform scaling, so the caller's uniformAxis decides
    // which way of moving enlarges.
    const Vector3 direction = axis == 4 ? uniformAxis : ComputeObjectWorldAxis(*last, axis);
    const Vector3 motion = to.end - from.end;
    float step = motion.GetLength() * kToolMotionFactor;
    if (direction.Dot(motion) < 0.0f)
        step = -step;
    // A far end motion of 5000 gives a step of 0.5 and a factor of 1.5; a step of -2 is held at
    // -0.9 and gives 0.1.
    if (axis == 4)
    {
        // A uniform factor never falls below 0.1; a single axis may reach zero or flip.
        const float factor = 1.0f + std::max(step, kToolSmallestUniformStep);
        return {factor, factor, factor};
    }
    Vector3 factors = unit;
    (axis == 1 ? factors.x : axis == 2 ? factors.y : factors.z) = 1.0f + step;
    return factors;
}

// Moves the object horizontally with the mouse, then sets its height so that it rests on whatever
// lies below the new place. The vertical part is a correction from the present height, not an
// absolute one.
Vector3 SceneEditionManager::ComputeGravityVector(const Ray3& from, const Ray3& to) const
{
    const uint8_t axis = iToolSelectedAxis;
    const Object* last = GetLastSelectedObject(Object::kTypeAny, false);
    if (!last || axis == 0)
        return Vector3();
    const Vector3 center = last->ComputeGlobalTranslation();
    const float firstLength = (from.origin - from.end).GetLength();
    if (!(firstLength > 0.0f))
        return Vector3();
    // Scales the far end's motion down to the object's depth, as a far end moves much more than a
    // nearer point on the same ray.
    const float depthFactor = (from.origin - center).GetLength() / firstLength;
    const Vector3 motion = to.end - from.end;
    Vector3 move;
    // Axis 4 moves along X and Z together, and mouse motion along Y is never used.
    if (axis == 1 || axis == 4)
        move.x = motion.x * depthFactor;
    if (axis == 3 || axis == 4)
        move.z = motion.z * depthFactor;

    float top = kGravityDefaultTop;
    float height = kGravityDefaultHeight;
    const SceneSectorManager* sectors = pScene ? pScene->GetSectorManager() : nullptr;
    // The sector is looked up at the object's present centre, before the move is added.
    const int32_t sector = sectors ? sectors->FindSector(center) : SceneSectorManager::kNoSector;
    if (sector != SceneSectorManager::kNoSector)
    {
        const Box& box = sectors->GetSectorAt(static_cast<uint32_t>(sector)).oBox;
        top = box.max.y;
        height = std::fabs(box.max.y - box.min.y);
    }
    // The probe drops vertically at the destination, through the full height of the sector or of
    // the default column.
    const Ray3 probe({center.x + move.x, top, center.z + move.z}, {center.x + move.x, top - height, center.z + move.z});
    const float ground = SearchGravityGround(*last, probe);
    // The largest float means that nothing was hit: the object keeps its height and only the
    // horizontal move remains.
    if (!(ground < Math_k_fMaxFloat))
        return move;

    // The object's lowest point lands on the ground: its half height from the mesh box
    // in the world when it has one, else from its bounding box.
    Vector3 low = last->GetBoundingBox().min;
    Vector3 high = last->GetBoundingBox().max;
    // Shape attributes, instance and mesh may each be missing, in which case the bounding box
    // values above stay in use.
    const ObjectShapeAttributes* shape = last->GetShapeAttributes();
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr)
    {
        low = mesh->GetBoundingBox().min;
        high = mesh->GetBoundingBox().max;
        last->GetTransform().LocalToGlobal(low, true, true, true, true);
        last->GetTransform().LocalToGlobal(high, true, true, true, true);
    }
    const float halfHeight = 0.5f * std::fabs(high.y - low.y);
    // The middle is taken from the object's bounding box even when the half height came from the
    // mesh.
    const float middle = 0.5f * (last->GetBoundingBox().min.y + last->GetBoundingBox().max.y);
    // The ground value is a depth below the top. With top 250, depth 240, half height 1 and middle
    // 15, the move is 10 + 1 - 15 = -4, which brings the middle to 11 and the base to 10.
    move.y = (top - ground) + halfHeight - middle;
    return move;
}

// Returns the distance from the probe's start to the nearest hit among shapes and terrain, or the
// largest float when there is none.
float SceneEditionManager::SearchGravityGround(const Object& moved, const Ray3& probe) const
{
    float ground = Math_k_fMaxFloat;
    if (!pScene)
        return ground;
    Array<Object*> shapes;
    pScene->SearchAllObjects(Object::kTypeShape, shapes);
    for (uint32_t i = 0; i < shapes.GetCount(); ++i)
    {
        const Object* object = shapes[i];
        // The selection moves with the object: it is never the ground.
        if (!object || object == &moved || IsObjectSelected(object) || moved.IsAncestorOf(object))
            continue;
        // Objects without shape attributes are passed over, and the subset index is required by
        // the call but not used.
        const ObjectShapeAttributes* shape = object->GetShapeAttributes();
        uint32_t subset = 0;
        float squaredDistance = 0.0f;
        if (shape && shape->SearchNearestIntersectingMeshSubset(probe, subset, &squaredDistance, nullptr))
            ground = std::min(ground, std::sqrt(squaredDistance));
    }
    shapes.RemoveAll(true);
    // Terrain competes with the shapes on equal terms, so an object over a bridge lands on the
    // bridge and not on the land beneath. The queries give squared distances, hence the root
    // before comparing.
    float squaredDistance = 0.0f;
    if (const Terrain* terrain = pScene->GetTerrain())
        if (terrain->SearchNearestActiveNodeIntersection(probe, &squaredDistance))
            ground = std::min(ground, std::sqrt(squaredDistance));
    return ground;
}

} // namespace Quarrion::EngineCore
