/*
 * Draws editor marks for scene objects, queues navigation paths and computes sizes on screen. Each
 * per-scene loop asks BeginObjectGizmos whether its display filter is on and lets it prepare the
 * device, then walks the objects of one type, filters them through IsObjectGizmoShown and hands
 * the rest to a method that draws one object. Those methods borrow shared materials and meshes and
 * show selection through opacity or the choice of material. Paths go another way: they become
 * debug lines through QueryDraw3DLine and appear when that queue is processed.
 */
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Dynamics/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <algorithm>
#include <cmath>

// The gizmos of the objects that have no geometry of their own (cameras, helpers,
// lights, groups, effects), the shaded colliders, navigation paths, and the world size
// that keeps a gizmo at one size on screen. Each gizmo that changes a material's
// opacity gives it back at 255.
namespace Quarrion::EngineCore
{

namespace
{

constexpr uint8_t kEditorOpaque = 255;
constexpr uint8_t kEditorHalfOpaque = 127;
constexpr uint8_t kEditorQuarterOpaque = 63;
constexpr uint32_t kEditorColliderAmbient = 0x302020FF;
constexpr uint32_t kEditorNavPathColor = 0xFF00FFFF;
// Box scale per unit of distance to the camera: 40 units away gives 40 * 0.025 = 1.
constexpr float kEditorHelperSizePerDistance = 0.025f;
// Takes over below a distance of 0.04, as 0.04 * 0.025 = 0.001, and keeps the box from shrinking
// to nothing when the camera is at the helper.
constexpr float kEditorHelperMinSize = 0.001f;
constexpr float kEditorMarkRadius = 0.1f;
// The tangent grows without limit towards 90 degrees; this cap takes hold at a half angle of about
// 89.4 degrees.
constexpr float kEditorMaxConeRadius = 100.0f;

// 255 for an object whose edition data has the selected bit, else 127.
uint8_t EditorSelectionOpacity(const Object* object)
{
    // An object without edition data counts as not selected.
    const ObjectEditionData* data = object->GetEditionData();
    return data && (data->GetFlags() & ObjectEditionData::kFlagSelected) ? kEditorOpaque : kEditorHalfOpaque;
}

// Model matrix columns 0 to 2 multiplied by the factors.
void EditorScaleModelAxes(Matrix44& model, float x, float y, float z)
{
    model.SetColumn3(0, model.GetColumn3(0) * x);
    model.SetColumn3(1, model.GetColumn3(1) * y);
    model.SetColumn3(2, model.GetColumn3(2) * z);
}

// Moves the model's translation by the offset turned by its rotation and scale.
void EditorMoveAlongAxes(Matrix44& model, const Vector3& offset)
{
    // The offset goes through the current columns 0 to 2, so the order of calls matters: scaling
    // the axes before the move scales the offset too.
    model.SetColumn3(3, model.GetColumn3(3) + model.TransformVector33(offset));
}

Vector3 EditorObjectToWorld(const Object* object, Vector3 point)
{
    // LocalToGlobal changes its argument in place, hence the parameter taken by value.
    object->GetTransform().LocalToGlobal(point, true, true, true, true);
    return point;
}

} // namespace

// ---------------------------------------------------------------------------------
// The per-scene loops

bool RendererEditionManager::BeginObjectGizmos(Scene* scene, uint32_t displayFilterBit)
{
    // A null scene, a scene without an edition manager, a missing device or a filter that is off
    // gives false before any device state is touched.
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    GFXDevice* device = GetDevice();
    if (!edition || !device || !edition->TestDisplayFilter(displayFilterBit))
        return false;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    device->GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    return true;
}

// With the flag false the active camera is left out, as its gizmo would sit at the point of view;
// with the flag true that test is not made. Hidden objects and those outside the frustum are left
// out either way.
bool RendererEditionManager::IsObjectGizmoShown(const Scene* scene, const Object* object, bool skipActiveCamera) const
{
    if (!object->IsVisible())
        return false;
    if (!skipActiveCamera && object == scene->GetActiveCamera())
        return false;
    return pRenderer->IsInFrustum(object);
}

bool RendererEditionManager::DrawColliderObjects(Object* camera, Scene* scene)
{
    // The camera is tested first, so without one the device state stays as it was. The loops
    // answer true even when they draw nothing, so the result does not tell whether anything was
    // shown.
    if (!camera || !BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterColliders))
        return true;
    // Colliders are drawn shaded, so this loop needs a light and an ambient colour on top of what
    // BeginObjectGizmos sets.
    SetupDefaultLight();
    GetDevice()->GetDrawInputs().oSceneAmbient = GFXColor(kEditorColliderAmbient);
    SceneObjectIterator objects(scene);
    for (Object* object = objects.GetFirstObject(Object::kTypeCollider); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawColliderObject(camera, object);
    return true;
}

bool RendererEditionManager::DrawCameraObjects(Scene* scene)
{
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterCameras))
        return true;
    SceneObjectIterator objects(scene);
    for (Object* object = objects.GetFirstObject(Object::kTypeCamera); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawCameraObject(object);
    return true;
}

bool RendererEditionManager::DrawHelperObjects(Scene* scene)
{
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterDummies))
        return true;
    // Helpers have no type bit, hence no table of their own: the walk reads every
    // object and takes those without any attribute.
    SceneObjectIterator objects(scene);
    for (Object* object = objects.GetFirstObject(Object::kTypeDummy); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, true))
            DrawHelperObject(object);
    return true;
}

bool RendererEditionManager::DrawLightObjects(Scene* scene)
{
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterLights))
        return true;
    SceneObjectIterator objects(scene);
    // Lights of every type come through here; DrawLightObject itself drops the types it has no
    // gizmo for.
    for (Object* object = objects.GetFirstObject(Object::kTypeLight); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawLightObject(object);
    return true;
}

bool RendererEditionManager::DrawGroupObjects(Scene* scene)
{
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterGroups))
        return true;
    SceneObjectIterator objects(scene);
    for (Object* object = objects.GetFirstObject(Object::kTypeGroup); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawGroupObject(object);
    return true;
}

bool RendererEditionManager::DrawSfxObjects(Scene* scene)
{
    if (!BeginObjectGizmos(scene, SceneEditionManager::kDisplayFilterSfx))
        return true;
    SceneObjectIterator objects(scene);
    // The visibility and frustum tests cover the object as a whole, so its emitters and trails are
    // shown or left out together.
    for (Object* object = objects.GetFirstObject(Object::kTypeSfx); object; object = objects.GetNextObject())
        if (IsObjectGizmoShown(scene, object, false))
            DrawSfxObject(object);
    return true;
}

// ---------------------------------------------------------------------------------
// The gizmos

bool RendererEditionManager::DrawCameraObject(Object* object)
{
    GFXMaterial* black = aMaterials[kMaterialBlack];
    if (!object || !GetDevice())
        return true;
    // Selection is read back from the opacity value. An unselected camera is drawn in
    // half-transparent black, a selected one in dark grey.
    const bool selected = EditorSelectionOpacity(object) == kEditorOpaque;
    if (!selected)
        black->SetOpacity(kEditorHalfOpaque);
    ResetDeviceForGizmo(selected ? aMaterials[kMaterialFlatDarkGrey] : black, true, false);
    black->SetUseDepthWrite(false);
    Matrix44 model;
    model.CreateTransfo(object->ComputeGlobalTranslation(), object->GetTransform().GetRotation(Transform::kGlobalSpace),
                        0.5f);
    GFXMesh* mesh = aMeshes[kMeshCameraGizmo];
    // The helper box and the unit meshes are drawn through subset 0 alone; this mesh is drawn
    // whole, subset by subset, under one matrix.
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
    {
        BindMeshSubset(mesh, i);
        DrawBoundSubset(model);
    }
    black->SetUseDepthWrite(true);
    black->SetOpacity(kEditorOpaque);
    return true;
}

bool RendererEditionManager::DrawHelperObject(Object* object)
{
    // The box keeps one size on screen: it is sized by its distance to the camera the
    // editor looks through, so without one there is nothing to size it by.
    Object* camera = pCurrentScene ? pCurrentScene->GetActiveCamera() : nullptr;
    GFXMaterial* olive = aMaterials[kMaterialFlatOlive];
    if (!object || !camera || !GetDevice())
        return true;
    const Vector3 position = object->ComputeGlobalTranslation();
    const float size = std::max(kEditorHelperSizePerDistance * (camera->ComputeGlobalTranslation() - position).GetLength(),
                                kEditorHelperMinSize);
    ResetDeviceForGizmo(olive, true, false);
    // DrawLightObject uses the same olive material for dynamic lights, so the opacity has to go
    // back to 255 below.
    olive->SetOpacity(EditorSelectionOpacity(object));
    BindMeshSubset(aMeshes[kMeshHelperBox], 0);
    Matrix44 model;
    DrawBoundSubset(model.CreateTransfo(position, object->GetTransform().GetRotation(Transform::kGlobalSpace),
                                        Vector3(size, size, size)));
    olive->SetOpacity(kEditorOpaque);
    return true;
}

bool RendererEditionManager::DrawLightObject(Object* object)
{
    const ObjectLightAttributes* light = object ? object->GetLightAttributes() : nullptr;
    GFXDevice* device = GetDevice();
    if (!light || !device)
        return true;
    const ObjectLightAttributes::LightType type = light->GetType();
    // Other types leave before the material is touched, so there is nothing to restore for them.
    if (type != ObjectLightAttributes::kLightTypePoint && type != ObjectLightAttributes::kLightTypeDirectional)
        return true;
    GFXMaterial* material =
        aMaterials[(light->GetFlags() & ObjectLightAttributes::kFlagDynamic) ? kMaterialFlatOlive : kMaterialFlatBrown];
    const uint8_t opacity = EditorSelectionOpacity(object);
    const Vector3 position = object->ComputeGlobalTranslation();
    ResetDeviceForGizmo(material, true, false);
    material->SetOpacity(opacity);
    Matrix44 model;
    if (type == ObjectLightAttributes::kLightTypePoint)
    {
        // The light's reach, then a ball at the light.
        const float range = light->GetRange();
        // The circles take the range as their radius, while the ball keeps a scale of 0.2 whatever
        // the range is.
        DrawWorldCircles(position, Vector3(range, range, range));
        BindMeshSubset(aMeshes[kMeshUnitSphere], 0);
        DrawBoundSubset(model.CreateTransfo(position, Quaternion(), 0.2f));
    }
    else
    {
        // An arrow along the light's -Z, the way it shines: a shaft of 0.7, a head of 0.3.
        const Quaternion rotation = object->GetTransform().GetRotation(Transform::kGlobalSpace);
        BindMeshSubset(aMeshes[kMeshUnitCylinder], 0);
        model.CreateTransfo(position, rotation, 1.0f);
        // The negative Z factor makes the unit cylinder, which starts at its origin, run from 0 to
        // -0.7 along the light's Z axis.
        EditorScaleModelAxes(model, 0.1f, 0.1f, -0.7f);
        DrawBoundSubset(model);
        BindMeshSubset(aMeshes[kMeshUnitCone], 0);
        // Built afresh, because the matrix still holds the shaft's scaling.
        model.CreateTransfo(position, rotation, 1.0f);
        // The move comes before the scaling: the head then starts at -0.7 and, with the factor
        // -0.3, ends at -1.0. After the scaling the same offset would become -0.7 * -0.3 = 0.21
        // and put the head on the other side of the light.
        EditorMoveAlongAxes(model, Vector3(0.0f, 0.0f, -0.7f));
        EditorScaleModelAxes(model, 0.2f, 0.2f, -0.3f);
        DrawBoundSubset(model);
    }
    material->SetOpacity(kEditorOpaque);
    return true;
}

bool RendererEditionManager::DrawGroupObject(Object* object)
{
    GFXMaterial* green = aMaterials[kMaterialFlatGreen];
    if (!object || !GetDevice())
        return true;
    const Vector3 position = object->ComputeGlobalTranslation();
    ResetDeviceForGizmo(green, true, false);
    green->SetOpacity(EditorSelectionOpacity(object));
    DrawWorldCircles(position, Vector3(kEditorMarkRadius, kEditorMarkRadius, kEditorMarkRadius));
    // The circles show selection through their opacity, while the ball stays at a quarter for
    // selected and unselected groups alike.
    green->SetOpacity(kEditorQuarterOpaque);
    BindMeshSubset(aMeshes[kMeshUnitSphere], 0);
    Matrix44 model;
    DrawBoundSubset(
        model.CreateTransfo(position, Quaternion(), Vector3(kEditorMarkRadius, kEditorMarkRadius, kEditorMarkRadius)));
    green->SetOpacity(kEditorOpaque);
    return true;
}

bool RendererEditionManager::DrawSfxObject(Object* object)
{
    const ObjectSfxAttributes* sfx = object ? object->GetSfxAttributes() : nullptr;
    GFXMaterial* blue = aMaterials[kMaterialFlatBlue];
    if (!sfx || !GetDevice())
        return true;
    const Transform& transform = object->GetTransform();
    const Quaternion rotation = transform.GetRotation(Transform::kGlobalSpace);
    const Vector3& scale = transform.GetScale();
    const uint8_t opacity = EditorSelectionOpacity(object);
    const Vector3 mark(kEditorMarkRadius, kEditorMarkRadius, kEditorMarkRadius);
    Matrix44 model;
    // The material is set up and given back for each emitter, because the cone case lowers the
    // opacity and the next emitter must start from the selection value again.
    for (uint32_t i = 0; i < sfx->GetParticleEmitterCount(); ++i)
    {
        const GFXParticleSystemInstance* emitter = sfx->GetParticleEmitterAt(i);
        const GFXParticleSystem* system = emitter ? emitter->GetParticleSystem() : nullptr;
        if (!system)
            continue;
        const Vector3 position = EditorObjectToWorld(object, emitter->GetTranslation());
        ResetDeviceForGizmo(blue, true, false);
        blue->SetOpacity(opacity);
        // The mark has to come before the switch, since the disc and circle cases draw with the
        // mesh it leaves bound.
        DrawWorldCircles(position, mark);
        const Quaternion emitterRotation = rotation * emitter->GetRotation();
        // The second parameter serves as a radius in the disc, circle and sphere cases; the cone
        // uses the first one instead.
        const float k = system->GetEmitterParam(1);
        switch (system->GetEmitterType())
        {
        case GFXParticleSystem::kEmitterTypeCone:
        {
            // The emission cone: apex at the emitter, opening along -Z, half angle p1.
            blue->SetOpacity(uint8_t(float(opacity) * 0.25f));
            BindMeshSubset(aMeshes[kMeshUnitCone], 0);
            // One unit from the apex the cone's radius is the tangent of the half angle, in
            // radians: 0.785, or 45 degrees, gives about 1.
            const float radius = std::min(std::tan(system->GetEmitterParam(0)), kEditorMaxConeRadius);
            model.CreateTransfo(position, emitterRotation, Vector3(radius, radius, 1.0f));
            // The unit cone has its tip at Z = 1, so a move of one unit along -Z puts the tip on
            // the emitter. The Z factor is 1, so the offset keeps its length.
            EditorMoveAlongAxes(model, Vector3(0.0f, 0.0f, -1.0f));
            DrawBoundSubset(model);
            break;
        }
        case GFXParticleSystem::kEmitterTypeDisc:
        case GFXParticleSystem::kEmitterTypeCircle:
            // The unit circle is still bound from the mark.
            DrawBoundSubset(model.CreateTransfo(position, emitterRotation, Vector3(k * scale.x, k * scale.y, k * scale.z)));
            break;
        case GFXParticleSystem::kEmitterTypeSphere:
            // The call passes no rotation, so the emitter's turn does not show. The radius takes
            // the object's scale axis by axis: k = 2 and scale (1, 1, 3) give 2, 2 and 6.
            DrawWorldCircles(position, Vector3(k * scale.x, k * scale.y, k * scale.z));
            break;
        default: break;
        }
        blue->SetOpacity(kEditorOpaque);
    }
    for (uint32_t i = 0; i < sfx->GetPolygonTrailCount(); ++i)
    {
        const GFXPolygonTrailInstance* trail = sfx->GetPolygonTrailAt(i);
        if (!trail)
            continue;
        // Both anchors are relative to the object and are brought to world space first, so the
        // line below needs no rotation.
        const Vector3 a = EditorObjectToWorld(object, trail->GetAnchor0());
        const Vector3 b = EditorObjectToWorld(object, trail->GetAnchor1());
        ResetDeviceForGizmo(blue, true, false);
        blue->SetOpacity(opacity);
        // The unit line runs from (0, 0, 0) to (1, 1, 1): scaled by b - a, it runs a to b.
        BindMeshSubset(aMeshes[kMeshUnitLine], 0);
        DrawBoundSubset(model.CreateTransfo(a, Quaternion(), b - a));
        blue->SetOpacity(kEditorOpaque);
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Navigation paths and sizes on screen

bool RendererEditionManager::DrawObjectNavPath(Object* object, Scene* scene)
{
    const NAVController* controller =
        object && (object->GetFlags() & Object::kFlagHasNAVController) ? object->GetNAVController() : nullptr;
    const SceneNavigationManager* navigation = scene ? scene->GetNavigationManager() : nullptr;
    const SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    // BeginObjectGizmos is not used here: the path is queued rather than drawn, so the filter is
    // tested directly and no device state is set.
    if (!controller || !navigation || !edition ||
        !edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterNavigation))
        return true;
    const Array<uint32_t>& path = controller->GetPath();
    // A path keeps its node indices while the grid is rebuilt or cleared under it (the
    // controller checks its path only before it moves): a path naming a node the grid
    // does not have is not drawn.
    const uint32_t nodeCount = navigation->GetNodeCount();
    // The whole path is checked before the first line is queued, so a stale path shows nothing
    // rather than its first part, and the GetNodeAt calls below stay within range.
    for (uint32_t node : path)
        if (node >= nodeCount)
            return true;
    const auto position = [navigation, &path](uint32_t i) -> const Vector3& {
        return navigation->GetNodeAt(path[i]).vPosition;
    };
    // Each turn covers the edge from node i - 1 to node i. A path of no or one node gives no
    // lines; four nodes give 3 edges and 3 * 5 = 15 lines.
    for (uint32_t i = 1; i < path.GetCount(); ++i)
    {
        const Vector3& p1 = position(i - 1);
        const Vector3& p2 = position(i);
        // The curve needs a neighbour on each side of the edge; at either end of the path the end
        // node itself is used twice.
        const Vector3& p0 = i >= 2 ? position(i - 2) : p1;
        const Vector3& p3 = i + 1 < path.GetCount() ? position(i + 1) : p2;
        // A Catmull-Rom curve through the nodes in the horizontal plane, the height
        // going linearly along each edge.
        const auto point = [&](float t) {
            // Heights p1.y = 2 and p2.y = 4 give 3 at t = 0.5; going linearly, the height cannot
            // overshoot between two nodes.
            return Vector3(Math::EvaluateCatmullRom(p0.x, p1.x, p2.x, p3.x, t), p1.y + (p2.y - p1.y) * t,
                           Math::EvaluateCatmullRom(p0.z, p1.z, p2.z, p3.z, t));
        };
        // Five straight pieces, from t = 0 to 1 in steps of 0.2. The curve passes through p1 and
        // p2, so neighbouring edges join at their node. The lines count towards the 3D queue limit
        // in AddQuery, so a long path can lose its later pieces.
        for (uint32_t u = 0; u < 5; ++u)
            QueryDraw3DLine(point(0.2f * float(u)), point(0.2f * float(u + 1)), GFXColor(kEditorNavPathColor));
    }
    return true;
}

float RendererEditionManager::ComputeGlobalSize(const Object* camera, const Vector3& point, float size) const
{
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    // A size of 0 is the answer when there is no camera or it has no camera attributes.
    if (!attributes)
        return 0.0f;
    // The result grows with the straight-line distance to the point, which evens out perspective:
    // size 0.1 and a double tangent of 1.2 give 1.2 at distance 10 and 2.4 at distance 20.
    return size * attributes->GetDoubleTangent() * (camera->ComputeGlobalTranslation() - point).GetLength();
}

} // namespace Quarrion::EngineCore
