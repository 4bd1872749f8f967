/*
 * Turns object data into editor outlines: lines, spheres and names go through the QueryDraw calls,
 * while sensor fills, circles and cylinders are drawn with a shared purple material whose opacity
 * changes along the way. The four scene loops first ask BeginObjectGizmos about their display
 * filter, then hand each object that IsObjectGizmoShown accepts to the matching per-object method
 * and ignore its result. World placement comes from the full global matrix where the object's
 * scale must count, and from LocalToGlobal with scale left out where it must not. The rigid-body
 * and skeleton methods take a single object, and the skeleton one also depends on pCurrentScene.
 */
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

// The gizmos of projectors, reflectors, occluders and sensors, with the loops that
// pick the objects shown, and the rigid-body and skeleton gizmos of selected objects.
namespace Quarrion::EngineCore
{

namespace
{

constexpr uint32_t kVolumeSensorBoxColor = 0xFF00FFFF;
constexpr uint32_t kVolumeSensorBoxColorUnselected = 0xFF00FF80;
constexpr uint8_t kVolumeSensorFillOpacity = 63;
// Colour of the rigid-body joints, the physical links between objects; the three constants after
// it serve the skeleton joints instead.
constexpr uint32_t kVolumeJointColor = 0x40FF40FF;
// Scale of the frame built at a skeleton joint. It does not set the length of the drawn axes,
// because their directions are normalised and then multiplied by a length derived from
// kVolumeJointAxisScreenSize.
constexpr float kVolumeJointSize = 0.05f;
constexpr float kVolumeJointAxisScreenSize = 0.1f;
constexpr float kVolumeJointNameSize = 0.03f;

// The object must not be null. One without edition data counts as unselected.
bool VolumeIsSelected(const Object* object)
{
    const ObjectEditionData* data = object->GetEditionData();
    return data && (data->GetFlags() & ObjectEditionData::kFlagSelected);
}

// An object-space point in the world with the object's rotation, shear and
// translation, not its scale.
Vector3 VolumeMapUnscaledPoint(const Transform& transform, Vector3 point)
{
    // Works in place on the by-value parameter, so the caller's point is untouched. The first flag
    // is what separates this from the direction version below: it adds the translation.
    transform.LocalToGlobal(point, true, true, false, true);
    return point;
}

// An object-space direction turned and sheared into the world, not scaled.
Vector3 VolumeMapUnscaledDirection(const Transform& transform, Vector3 direction)
{
    transform.LocalToGlobal(direction, false, true, false, true);
    return direction;
}

} // namespace

// ---------------------------------------------------------------------------------
// The loops

bool RendererEditionManager::DrawSensorObjects(Scene* scene)
{
    // A refusal here still returns true, so a hidden category is not reported as a failure. The
    // three loops below follow the same pattern.
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterSensors))
        return true;
    SceneObjectIterator objects(scene);
    // DrawSensorObject returns false on a shape it does not know; the result is dropped here, so
    // one such object does not stop the objects after it.
    for (Object* object = objects.GetFirstObject(Object::kTypeSensor); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawSensorObject(object);
    return true;
}

bool RendererEditionManager::DrawOccluderObjects(Scene* scene)
{
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterOccluders))
        return true;
    SceneObjectIterator objects(scene);
    for (Object* object = objects.GetFirstObject(Object::kTypeOccluder); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawOccluderObject(object);
    return true;
}

bool RendererEditionManager::DrawReflectorObjects(Object* camera, Scene* scene)
{
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterReflectors))
        return true;
    SetupDefaultLight();
    // Written after SetupDefaultLight, so this ambient value stands whatever that call leaves in
    // the draw inputs.
    GetDevice()->GetDrawInputs().oSceneAmbient = GFXColor(0x202030FF);
    SceneObjectIterator objects(scene);
    for (Object* object = objects.GetFirstObject(Object::kTypeReflector); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawReflectorObject(camera, object);
    return true;
}

bool RendererEditionManager::DrawProjectorObjects(Scene* scene)
{
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterProjectors))
        return true;
    SceneObjectIterator objects(scene);
    for (Object* object = objects.GetFirstObject(Object::kTypeProjector); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawProjectorObject(object);
    return true;
}

// ---------------------------------------------------------------------------------
// Projectors, reflectors, occluders

bool RendererEditionManager::DrawProjectorObject(Object* object)
{
    // One test covers both a null object and an object that has no projector attributes.
    const ObjectProjectorAttributes* projector = object ? object->GetProjectorAttributes() : nullptr;
    if (!projector)
        return true;
    const Frustum& frustum = projector->GetFrustum();
    Plane planes[6];
    for (uint32_t i = 0; i < 6; ++i)
        planes[i] = frustum.GetPlane(i);
    // The frustum's lines start from the object's own world position. Selection changes only the
    // lowest byte of the colour, FF against 80.
    QueueProjectorFrustum(object->ComputeGlobalTranslation(), planes,
                          GFXColor(VolumeIsSelected(object) ? 0x20FF20FF : 0x20FF2080));
    return true;
}

// Draws four lines from the apex toward the first four corners, each stopping halfway, then the
// frustum's edges. With the apex at (0, 0, 0) and a corner at (2, 2, 10), the line ends at (1, 1,
// 5).
void RendererEditionManager::QueueProjectorFrustum(const Vector3& apex, const Plane (&planes)[6], GFXColor color)
{
    Vector3 corners[8];
    bool defined[8];
    // Fills both arrays; a corner may be read only where its defined flag is set, which is why an
    // edge below tests both of its ends.
    ComputeFrustumCorners(planes, corners, defined);
    // Planes nearly parallel leave a corner undefined: its lines are left out, as the
    // editor's picking leaves out the same edges.
    for (uint32_t k = 0; k < 4; ++k)
        if (defined[k])
            QueryDraw3DLine(apex, (apex + corners[k]) * 0.5f, color);
    for (const auto& edge : kFrustumEdgeCorners)
        if (defined[edge[0]] && defined[edge[1]])
            QueryDraw3DLine(corners[edge[0]], corners[edge[1]], color);
}

// Queues the outline of a rectangle in the object's local XY plane. The camera parameter is not
// used.
bool RendererEditionManager::DrawReflectorObject(Object* /*camera*/, Object* object)
{
    if (!object)
        return true;
    const Transform& transform = object->GetTransform();
    const float sx = transform.GetScale().x, sy = transform.GetScale().y;
    // The corners stand at the scale and the global matrix scales again, as the
    // reflector's bounding box does: the gizmo shows that box.
    const Matrix44& global = transform.GetGlobalMatrix();
    // Listed in order around the rectangle, so neighbours in the array share a side and the loop
    // below never draws a diagonal. With an x scale of 2 the local corner is at 2 and the matrix
    // takes it to 4 from the centre.
    const Vector3 corners[4] = {global.TransformVector34(Vector3(-sx, -sy, 0.0f)),
                                global.TransformVector34(Vector3(-sx, sy, 0.0f)),
                                global.TransformVector34(Vector3(sx, sy, 0.0f)),
                                global.TransformVector34(Vector3(sx, -sy, 0.0f))};
    const GFXColor color(VolumeIsSelected(object) ? 0x2020FFFF : 0x2020FF80);
    // The modulo closes the outline: for i = 3 the line runs from corner 3 back to corner 0.
    for (uint32_t i = 0; i < 4; ++i)
        QueryDraw3DLine(corners[i], corners[(i + 1) % 4], color);
    return true;
}

// Outlines the triangles one by one, taking their corners from object space to the world with the
// full matrix, scale included. An edge shared by two triangles is queued twice.
bool RendererEditionManager::DrawOccluderObject(Object* object)
{
    const ObjectOccluderAttributes* occluder = object ? object->GetOccluderAttributes() : nullptr;
    if (!occluder || occluder->GetTriangleCount() == 0)
        return true;
    const GFXColor color(VolumeIsSelected(object) ? 0xFF00FFFF : 0x640064FF);
    const Matrix44& global = object->GetTransform().GetGlobalMatrix();
    for (uint32_t i = 0; i < occluder->GetTriangleCount(); ++i)
    {
        const ObjectOccluderAttributes::Triangle& triangle = occluder->GetTriangleAt(i);
        const Vector3 v0 = global.TransformVector34(triangle.aCorners[0]);
        const Vector3 v1 = global.TransformVector34(triangle.aCorners[1]);
        const Vector3 v2 = global.TransformVector34(triangle.aCorners[2]);
        QueryDraw3DLine(v0, v1, color);
        QueryDraw3DLine(v1, v2, color);
        QueryDraw3DLine(v0, v2, color);
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Sensors

bool RendererEditionManager::DrawSensorObject(Object* object)
{
    // Draws the object's sensors in turn, by shape. Boxes and spheres get an outline in any case
    // and a translucent fill only when active; a cylinder is drawn the same way whether active or
    // not.
    const ObjectSensorAttributes* sensors = object ? object->GetSensorAttributes() : nullptr;
    GFXMaterial* purple = aMaterials[kMaterialFlatPurple];
    if (!sensors || !purple || !GetDevice())
        return true;
    const Transform& transform = object->GetTransform();
    const bool selected = VolumeIsSelected(object);
    // The count is read again after each sensor.
    for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i)
    {
        const ObjectSensorAttributes::Sensor& sensor = sensors->GetSensorAt(i);
        const bool active = (sensor.iFlags & ObjectSensorAttributes::kSensorFlagActive) != 0;
        ResetDeviceForGizmo(purple, true, false);
        // This opacity concerns what is drawn with the purple material, such as the cylinder. The
        // box edges are queued with their own colour, which carries the selection itself.
        purple->SetOpacity(selected ? 255 : 127);
        Matrix44 model;
        switch (sensor.iShapeType)
        {
        case ObjectSensorAttributes::kShapeTypeBox:
        {
            // The box is taken already scaled, so the LocalToGlobal calls below leave scale out;
            // otherwise it would count twice.
            const Box box = sensors->GetSensorLocalBoxScaledAt(i);
            // The absolute value keeps the size positive when min and max are swapped. With min.x
            // = 3 and max.x = 1 the size is 2, and the centre is 2 in either order.
            const Vector3 size(std::fabs(box.max.x - box.min.x), std::fabs(box.max.y - box.min.y),
                               std::fabs(box.max.z - box.min.z));
            const Vector3 half = size * 0.5f;
            Vector3 centre = (box.min + box.max) * 0.5f;
            // Only turns and shears the centre; the object's world position is added on the next
            // line, before the corners are built around it.
            transform.LocalToGlobal(centre, false, true, false, true);
            centre = centre + object->ComputeGlobalTranslation();
            Vector3 corners[8];
            for (uint32_t k = 0; k < 8; ++k)
            {
                // The bits of k pick the sign on each axis, so k = 0 is the corner at minus half
                // on all three. QueueBoxEdges receives the corners in this bit order, and changing
                // it would join the wrong ones.
                Vector3 offset(k & kBoxCornerPlusX ? half.x : -half.x, k & kBoxCornerPlusY ? half.y : -half.y,
                               k & kBoxCornerPlusZ ? half.z : -half.z);
                transform.LocalToGlobal(offset, false, true, false, true);
                corners[k] = centre + offset;
            }
            QueueBoxEdges(corners, GFXColor(selected ? kVolumeSensorBoxColor : kVolumeSensorBoxColorUnselected));
            if (active)
            {
                // The opacity belongs to the shared material, not to this draw: it is lowered to
                // 63 of 255 for the fill and raised again right after.
                purple->SetOpacity(kVolumeSensorFillOpacity);
                BindMeshSubset(aMeshes[kMeshUnitBox], 0);
                DrawBoundSubset(model.CreateTransfo(centre, transform.GetRotation(Transform::kGlobalSpace), size));
                purple->SetOpacity(255);
            }
            break;
        }
        case ObjectSensorAttributes::kShapeTypeSphere:
        {
            // The centre and radius are used as world values: the object's transform is not
            // applied to them here.
            const Sphere sphere = sensors->GetSensorSphereAt(i);
            const Vector3 scale(sphere.radius, sphere.radius, sphere.radius);
            DrawWorldCircles(sphere.center, scale);
            purple->SetOpacity(255);
            if (active)
            {
                purple->SetOpacity(kVolumeSensorFillOpacity);
                BindMeshSubset(aMeshes[kMeshUnitSphere], 0);
                DrawBoundSubset(model.CreateTransfo(sphere.center, Quaternion(), scale));
                purple->SetOpacity(255);
            }
            break;
        }
        case ObjectSensorAttributes::kShapeTypeCylinder:
        {
            // Along the object's Z axis, radius its X scale, length its Z scale, centred
            // on the object: the unit cylinder runs from its top end down.
            const Vector3& scale = transform.GetScale();
            // Normalised so that the offset to the top depends on scale.z alone. With scale.z = 4
            // the top is 2 units along the axis from the object's position, and the -4 in the
            // matrix brings the other end 2 units below it.
            const Vector3 axis = transform.GetZAxis(Transform::kGlobalSpace).GetNormalized();
            const Vector3 top = object->ComputeGlobalTranslation() + axis * (scale.z * 0.5f);
            BindMeshSubset(aMeshes[kMeshUnitCylinder], 0);
            DrawBoundSubset(model.CreateTransfo(top, transform.GetRotation(Transform::kGlobalSpace),
                                                Vector3(scale.x, scale.x, -scale.z)));
            purple->SetOpacity(255);
            break;
        }
        // An unknown shape ends the method at once: the sensors before it are already drawn, those
        // after it are not.
        default: return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Rigid bodies and skeletons

bool RendererEditionManager::DrawObjectRigidBody(Object* object)
{
    // The flag is tested before the controller is asked for, and an object without one is a normal
    // case that returns true.
    const DYNController* dynamics = object && (object->GetFlags() & Object::kFlagHasDYNController)
                                        ? object->GetDYNController()
                                        : nullptr;
    if (!dynamics)
        return true;
    // The body and the joints follow the object's placement but not its scale.
    const Transform& transform = object->GetTransform();
    const Vector3& size = dynamics->GetBodySize();
    const Vector3& offset = dynamics->GetBodyOffset();
    const bool idle = dynamics->IsIdle();
    // For a sphere size.x is the radius, while for a box the size is the full extent: a size of 2
    // gives a sphere of radius 2 but a box reaching 1 each way. Another body type draws no body,
    // and its joints are still shown.
    if (dynamics->GetBodyType() == DYNController::kBodyTypeSphere)
        QueryDraw3DSphere(VolumeMapUnscaledPoint(transform, offset), size.x, GFXColor(idle ? 0xFF404088 : 0x40FF4088));
    else if (dynamics->GetBodyType() == DYNController::kBodyTypeBox)
    {
        const Vector3 half = size * 0.5f;
        Vector3 corners[8];
        for (uint32_t k = 0; k < 8; ++k)
            corners[k] = VolumeMapUnscaledPoint(
                transform, offset + Vector3(k & kBoxCornerPlusX ? half.x : -half.x, k & kBoxCornerPlusY ? half.y : -half.y,
                                            k & kBoxCornerPlusZ ? half.z : -half.z));
        QueueBoxEdges(corners, GFXColor(idle ? 0xFF4040FF : 0x40FF40FF));
    }

    const GFXColor jointColor(kVolumeJointColor);
    for (uint32_t i = 0; i < dynamics->GetJointCount(); ++i)
    {
        const DYNController::Joint& joint = dynamics->GetJointAt(i);
        // The joint's anchor is held in object space, so it takes the same unscaled mapping as the
        // body and stays aligned with it.
        const Vector3 anchor = VolumeMapUnscaledPoint(transform, DYNController::GetJointAnchor(joint));
        if (joint.eType == DYNController::kJointTypeBall)
        {
            // A ball joint shows as a path from this object through the anchor to the other
            // object. When no other object is found, only the first half is drawn.
            QueryDraw3DLine(object->ComputeGlobalTranslation(), anchor, jointColor);
            if (const Object* other = dynamics->FindJointOtherObject(joint))
                QueryDraw3DLine(anchor, other->ComputeGlobalTranslation(), jointColor);
        }
        else if (joint.eType == DYNController::kJointTypeHinge2)
        {
            // The marks are sized from the bounding box diagonal, so they suit large and small
            // objects alike. A diagonal of 12 gives a reach of 2 per unit of axis length and a
            // sphere of radius 0.3.
            const Box& box = object->GetBoundingBox();
            const float length = (box.max - box.min).GetLength();
            const float reach = length * 0.5f / 3.0f;
            QueryDraw3DSphere(anchor, length * 0.025f, jointColor);
            // Axes as stored, not normalised: their length shows.
            const Vector3 axis1 = VolumeMapUnscaledDirection(transform, DYNController::GetJointAxis1(joint));
            const Vector3 axis2 = VolumeMapUnscaledDirection(transform, DYNController::GetJointAxis2(joint));
            QueryDraw3DLine(anchor, anchor + axis1 * reach, jointColor);
            QueryDraw3DLine(anchor, anchor + axis2 * reach, jointColor);
        }
    }
    return true;
}

// Returns false only for a shape without usable skinning data or skeleton. A null, non-shape or
// hidden object, or a failed lock, gives true with nothing drawn.
bool RendererEditionManager::DrawObjectSkeleton(Object* object)
{
    if (!object || !(object->GetType() & Object::kTypeShape))
        return true;
    SceneEditionManager* edition = pCurrentScene ? pCurrentScene->GetEditionManager() : nullptr;
    if (!edition || !edition->TestObjectVisibility(object))
        return true;
    const bool bones = edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterSkeletonBones);
    // This filter governs the joint axes as well as the names, while the bones have their own.
    const bool labels = edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterSkeletonJointNames);

    const ObjectShapeAttributes* shape = object->GetShapeAttributes();
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (!instance || !(instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasSkinningData))
        return false;
    GFXSkinningData* skinning = instance->GetSkinningData();
    const GFXSkeleton* skeleton = skinning ? skinning->GetSkeleton() : nullptr;
    if (!skeleton)
        return false;
    // The joints are read under this lock, and the single Unlock is after the loop. Inside the
    // loop use continue, not return, or the data would stay locked.
    if (!skinning->Lock(GFXSkinningData::kLockModeRead))
        return true;

    // Names and axes need the active camera's view; without one only the bones show.
    const Object* camera = pCurrentScene->GetActiveCamera();
    const ObjectCameraAttributes* view = camera ? camera->GetCameraAttributes() : nullptr;
    const Matrix44& global = object->GetTransform().GetGlobalMatrix();
    // At most 255 joints are handled: with 300, only joints 0 to 254 are shown.
    const uint32_t count = skinning->GetJointCount() < 255 ? skinning->GetJointCount() : 255;
    static const Vector3 kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    static const uint32_t kAxisColors[3] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    for (uint32_t j = 0; j < count; ++j)
    {
        const GFXSkinningData::Joint& joint = skinning->GetJointAt(j);
        Matrix44 frame;
        frame.CreateTransfo(joint.vAbsoluteTranslation, joint.qAbsoluteRotation, kVolumeJointSize);
        const Matrix44 placed = global * frame;
        const Vector3 position = global.TransformVector34(joint.vAbsoluteTranslation);
        // Draws a bone from the joint to its parent. A root has no parent to join, and a parent
        // beyond the joint limit is skipped too.
        if (bones && joint.iParentIndex != GFXSkinningData::kNoParent && joint.iParentIndex < count)
            QueryDraw3DLine(position, global.TransformVector34(skinning->GetJointAt(joint.iParentIndex).vAbsoluteTranslation),
                            GFXColor(0xFF00FFFF));
        // Bones come before this test, so they are drawn even for joints out of view. Names and
        // axes are limited to joints inside the frustum, which also keeps points behind the camera
        // out of the projection below.
        if (!labels || !view || !IsPointInsideFrustum(view->GetFrustum(), position))
            continue;
        // Joints come from the skinning data but names from the skeleton, and the two counts may
        // differ. A joint the skeleton does not cover gets an empty name and still shows its axes.
        const char* name = j < skeleton->GetJointCount() ? skeleton->GetJointAt(j).sName.GetBuffer() : "";
        const Vector3 projected = view->GetViewProjectionMatrix().TransformVector44(position);
        QueryDraw2DText(name, Vector2(projected.x, projected.y), kVolumeJointNameSize, GFXColor(0xFFFFFFFF));
        const Vector3 origin = placed.TransformVector34(Vector3());
        // The length is worked out from the camera and the joint's world position, so the axes
        // follow a screen size rather than the object's scale.
        const float length = ComputeGlobalSize(camera, placed.GetColumn3(3), kVolumeJointAxisScreenSize);
        // Subtracting the origin and normalising removes both the frame's 0.05 and the object's
        // scale. Under a uniform scale of 3 the transformed tip is 0.15 away, becomes a unit
        // direction, and is then stretched to the computed length.
        for (uint32_t a = 0; a < 3; ++a)
            QueryDraw3DLine(origin, origin + (placed.TransformVector34(kAxes[a]) - origin).GetNormalized() * length,
                            GFXColor(kAxisColors[a]));
    }
    skinning->Unlock();
    return true;
}

} // namespace Quarrion::EngineCore
