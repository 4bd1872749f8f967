/*
 * Builds a fixed set of editor meshes and materials once, then draws the editor's gizmos,
 * selection highlight and transform tool over a scene each time Draw is called. Draw is the hub:
 * it stores the scene, resets the graphics device, runs the gizmo steps in a fixed order, and lets
 * registered callbacks add their own drawing. Steps either draw at once, by setting device state,
 * binding a mesh subset and giving a model matrix, or append records to two queues that are drawn
 * near the end of the pass. The steps share the current scene, the renderer's device and its
 * state, so each one sets what it depends on. A renderer must be set and the internal resources
 * must be complete, or Draw does nothing.
 */
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

namespace
{

// Colours are packed as red, green, blue, alpha from the high byte down, so 0x218851FF is red
// 0x21, green 0x88, blue 0x51 and alpha 0xFF. The grayed colour is the one here whose alpha is
// below 0xFF.
constexpr uint32_t kEditorSelectedObjectColor = 0xFFFFFFFF;
constexpr uint32_t kEditorLastSelectedObjectColor = 0x218851FF;
constexpr uint32_t kEditorGrayedSelectionColor = 0x44444444;
constexpr uint32_t kEditorPreviewColor = 0x804040FF;
// Shared by the preview and the selection highlight, which both redraw a shape's own geometry
// through the renderer.
constexpr float kEditorDepthOffset = 3.0f;

// Used in error messages and indexed by InternalMesh, so the order must follow that enum. A value
// added to the enum without a name here would leave a null pointer at the end of the table, and
// that pointer would go to the log's %s.
const char* const kEditorMeshNames[RendererEditionManager::kMeshCount] = {
    "helper box mesh",     "camera gizmo mesh",  "second box mesh",      "arrow mesh",
    "downward cone mesh",  "unit sphere mesh",   "scale handle mesh",    "rotation handle mesh",
    "unit circle mesh",    "unit line mesh",     "unit cylinder mesh",   "unit disk mesh",
    "unit cone mesh",      "unit box mesh",      "unit box corners mesh", "unit pyramid mesh",
};

// The colour c of materials 1 to 18 by pairs, lit then flat.
const uint32_t kEditorMaterialColors[] = {0x800000FF, 0x008000FF, 0x000080FF, 0x808000FF, 0x008080FF,
                                    0x804000FF, 0x800080FF, 0x808080FF, 0x404040FF};

// Indexed by InternalMaterial under the same rule as the mesh names.
const char* const kEditorMaterialNames[RendererEditionManager::kMaterialCount] = {
    "lit red material",       "flat red material",       "lit green material",  "flat green material",
    "lit blue material",      "flat blue material",      "lit olive material",  "flat olive material",
    "lit teal material",      "flat teal material",      "lit brown material",  "flat brown material",
    "lit purple material",    "flat purple material",    "lit grey material",   "flat grey material",
    "lit dark grey material", "flat dark grey material", "black material",      "query material",
};

// These have namespace scope, which is why the generator lambdas below can use them with empty
// capture lists.
const Vector3 kEditorAlongZ(0.0f, 0.0f, 1.0f);
const Vector3 kEditorOrigin(0.0f, 0.0f, 0.0f);
const Vector3 kEditorUnitSize(1.0f, 1.0f, 1.0f);

// Fills one new subset of the mesh.
template <typename Fill>
bool EditorAddGeneratedSubset(GFXMesh* mesh, Fill fill)
{
    // The subset is created before it is filled, so a failed fill leaves it in the mesh and is
    // reported by the false result alone. When no subset can be created, the fill is not called.
    GFXMeshSubset* subset = mesh->CreateSubset();
    return subset && fill(GFXMeshGenerator::GetInstance(), subset);
}

// The geometry of internal mesh i, subset after subset.
bool EditorGenerateInternalMesh(uint32_t index, GFXMesh* mesh)
{
    using Generator = GFXMeshGenerator;
    using Subset = GFXMeshSubset;
    // An index without a case gives false. A new InternalMesh value therefore needs a case here,
    // or CreateInternalResources reports it as not made and Draw stays disabled.
    switch (index)
    {
    // Three indices get the same box geometry but remain separate meshes, each with its own
    // reference to release.
    case RendererEditionManager::kMeshHelperBox:
    case RendererEditionManager::kMeshSecondBox:
    case RendererEditionManager::kMeshUnitBox:
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) { return g->GenerateBox(s, kEditorUnitSize, kEditorOrigin); });
    // This generator takes the whole mesh and not one subset, so it does not go through
    // EditorAddGeneratedSubset.
    case RendererEditionManager::kMeshCameraGizmo: return GFXMeshGenerator::GetInstance()->GenerateCameraGizmo(mesh);
    case RendererEditionManager::kMeshArrow:
        // The shaft must be added first, since callers pick the parts by subset number. The head
        // is placed at 0.7 on Z, the same number as the shaft's length, so the two meet; change
        // both together. If the shaft fails, && skips the head.
        return EditorAddGeneratedSubset(mesh,
                                  [](Generator* g, Subset* s) {
                                      return g->GenerateCylinder(s, 0.05f, 0.7f, kEditorAlongZ, kEditorOrigin, 8, 2, true, true);
                                  }) &&
               EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) {
                   return g->GenerateCone(s, 0.8f, 0.3f, kEditorAlongZ, Vector3(0.0f, 0.0f, 0.7f), 6, 1, true);
               });
    case RendererEditionManager::kMeshDownwardCone:
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) {
            return g->GenerateCone(s, 0.8f, 0.3f, Vector3(0.0f, -1.0f, 0.0f), kEditorOrigin, 6, 1, true);
        });
    case RendererEditionManager::kMeshUnitSphere:
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) { return g->GenerateSphere(s, kEditorOrigin, 1.0f, 20); });
    case RendererEditionManager::kMeshScaleHandle:
        // Built like the arrow: the box sits at 0.8 on Z, where the rod of length 0.8 ends.
        return EditorAddGeneratedSubset(mesh,
                                  [](Generator* g, Subset* s) {
                                      return g->GenerateCylinder(s, 0.05f, 0.8f, kEditorAlongZ, kEditorOrigin, 8, 2, true, true);
                                  }) &&
               EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) {
                   return g->GenerateBox(s, Vector3(1.5f, 1.5f, 0.15f), Vector3(0.0f, 0.0f, 0.8f));
               });
    case RendererEditionManager::kMeshRotationHandle:
        // The ball is centred on the rod's end at 0.8 with radius 0.1, so it spans 0.7 to 0.9
        // along Z and covers the tip.
        return EditorAddGeneratedSubset(mesh,
                                  [](Generator* g, Subset* s) {
                                      return g->GenerateCylinder(s, 0.005f, 0.8f, kEditorAlongZ, kEditorOrigin, 8, 2, true, true);
                                  }) &&
               EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) {
                   return g->GenerateSphere(s, Vector3(0.0f, 0.0f, 0.8f), 0.1f, 20);
               });
    case RendererEditionManager::kMeshUnitCircle:
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) { return g->GenerateCircle(s, 1.0f); });
    case RendererEditionManager::kMeshUnitLine:
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) { return g->GenerateLine(s, 1.0f); });
    case RendererEditionManager::kMeshUnitCylinder:
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) {
            return g->GenerateCylinder(s, 1.0f, 1.0f, kEditorAlongZ, kEditorOrigin, 8, 2, true, true);
        });
    case RendererEditionManager::kMeshUnitDisk:
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) { return g->GenerateDisk(s, 1.0f); });
    case RendererEditionManager::kMeshUnitCone:
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) {
            return g->GenerateCone(s, 1.0f, 1.0f, kEditorAlongZ, kEditorOrigin, 6, 1, true);
        });
    case RendererEditionManager::kMeshUnitBoxCorners:
        return EditorAddGeneratedSubset(mesh,
                                  [](Generator* g, Subset* s) { return g->GenerateBoxCorners(s, kEditorUnitSize, kEditorOrigin); });
    case RendererEditionManager::kMeshUnitPyramid:
        // The pyramid comes from the cone generator with the unit cone's size, axis and position;
        // the 4 in place of 6 and the final false are what set the two apart.
        return EditorAddGeneratedSubset(mesh, [](Generator* g, Subset* s) {
            return g->GenerateCone(s, 1.0f, 1.0f, kEditorAlongZ, kEditorOrigin, 4, 1, false);
        });
    default: return false;
    }
}

void EditorSetMaterialColors(GFXMaterial* material, GFXColor emissive, GFXColor diffuse)
{
    // One of the two colours is normally black: black emissive with a coloured diffuse makes a lit
    // material, the reverse a flat one. Specular is set to black in both cases, so no highlight
    // tints the colour.
    material->SetEmissive(emissive);
    material->SetDiffuse(diffuse);
    material->SetSpecular(GFXColor(0x000000FF));
}

// The axis as the camera's global axes give it (local axes without a parent).
Vector3 EditorGlobalAxis(const Object* object, int axis)
{
    const Transform& transform = object->GetTransform();
    // 0 is X, 1 is Y, and other values give Z. The result is not normalised here, so a caller that
    // needs unit length must do that itself.
    return axis == 0 ? transform.GetXAxis(Transform::kGlobalSpace)
                     : axis == 1 ? transform.GetYAxis(Transform::kGlobalSpace)
                                 : transform.GetZAxis(Transform::kGlobalSpace);
}

} // namespace

// The kernel instance must exist by now, because the resources are made here through its factory.
// The result of that call is not returned to the creator; it stays in bInternalResourcesReady,
// which Draw tests. The light's type and colour are placeholders until SetupDefaultLight fills
// them.
RendererEditionManager::RendererEditionManager()
{
    oDefaultLight.eType = 0;
    oDefaultLight.oColor = GFXColor(0);
    CreateInternalResources();
}

RendererEditionManager::~RendererEditionManager()
{
    // The queues are emptied before the resources go, so no record outlasts the meshes and
    // material it would be drawn with. The later calls with true free the lists' storage.
    a3DQueries.RemoveAll(false);
    a2DQueries.RemoveAll(false);
    DestroyInternalResources();
    a3DQueries.RemoveAll(true);
    a2DQueries.RemoveAll(true);
    aPrepareDrawCallbacks.RemoveAll(true);
}

GFXDevice* RendererEditionManager::GetDevice() const
{
    // Null until SetRenderer has been called. SetupDefaultLight tests the result, but the shared
    // drawing steps use it directly and so must run with a renderer that has a device.
    return pRenderer ? pRenderer->GetDevice() : nullptr;
}

// ---------------------------------------------------------------------------------
// Internal resources

bool RendererEditionManager::CreateInternalResources()
{
    // The slots are overwritten without releasing what they held, so a second call needs
    // DestroyInternalResources first. Without a factory each slot becomes null and is still logged
    // by name below.
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    bool ready = factory != nullptr;
    for (uint32_t i = 0; i < kMeshCount; ++i)
        aMeshes[i] = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    // A failure does not stop the loop, so one run names each mesh that is missing. A mesh whose
    // generation failed keeps its pointer and is released later with the others.
    for (uint32_t i = 0; i < kMeshCount; ++i)
        if (!aMeshes[i] || !EditorGenerateInternalMesh(i, aMeshes[i]))
        {
            Log::ErrorF(kLogCategoryRendering, "Renderer edition manager : cannot make its %s", kEditorMeshNames[i]);
            ready = false;
        }
    for (uint32_t i = 0; i < kMaterialCount; ++i)
        aMaterials[i] =
            factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial)) : nullptr;
    for (uint32_t i = 0; i < kMaterialCount; ++i)
    {
        GFXMaterial* material = aMaterials[i];
        if (!material)
        {
            Log::ErrorF(kLogCategoryRendering, "Renderer edition manager : cannot make its %s", kEditorMaterialNames[i]);
            ready = false;
        }
        else if (i < kMaterialBlack)
        {
            // Two neighbouring materials share one colour. Index 6 gives entry 3, 0x808000FF, and
            // is even, so it becomes lit olive; index 7 gives entry 3 again and becomes flat
            // olive. Indices 0 to 17 thus use entries 0 to 8, and a new pair needs one more colour
            // in the table.
            const GFXColor color(kEditorMaterialColors[i / 2]);
            const GFXColor black(0x000000FF);
            if (i % 2 == 0)
                EditorSetMaterialColors(material, black, color);
            else
                EditorSetMaterialColors(material, color, black);
        }
        else if (i == kMaterialBlack)
            EditorSetMaterialColors(material, GFXColor(0x000000FF), GFXColor(0x000000FF));
    }
    // The query material must exist for this to be true, but it gets no colours here because each
    // queued shape sets its own.
    bInternalResourcesReady = ready;
    return ready;
}

void RendererEditionManager::DestroyInternalResources()
{
    // Pointers are set to null after release, so a second call finds nothing to do and
    // CreateInternalResources may be called again afterwards.
    for (GFXMesh*& mesh : aMeshes)
        if (mesh)
        {
            mesh->Release();
            mesh = nullptr;
        }
    for (GFXMaterial*& material : aMaterials)
        if (material)
        {
            material->Release();
            material = nullptr;
        }
    // This list is filled from outside through GetMaterialLayerPreviewBuffers and may hold null
    // entries. The one reference per buffer is given back before the list itself is freed.
    for (GFXVertexBuffer* buffer : aMaterialLayerPreviewVBs)
        if (buffer)
            buffer->Release();
    aMaterialLayerPreviewVBs.RemoveAll(true);
    // From here on Draw returns false, which keeps it from binding the null meshes.
    bInternalResourcesReady = false;
}

// ---------------------------------------------------------------------------------
// Prepare-draw callbacks and the default light

void RendererEditionManager::RegisterPrepareDrawCallback(PrepareDrawCallback callback, void* userData,
                                                         uint8_t priority)
{
    // The list's count stands for "no entry of lower priority found yet", and is also the right
    // place to append.
    uint32_t position = aPrepareDrawCallbacks.GetCount();
    for (uint32_t i = 0; i < aPrepareDrawCallbacks.GetCount(); ++i)
    {
        const PrepareDrawCallbackEntry& entry = aPrepareDrawCallbacks[i];
        // The search goes on after a position is found, because a duplicate may sit further down.
        // A duplicate registered with another priority keeps its old one; to change it, unregister
        // first.
        if (entry.pCallback == callback && entry.pUserData == userData)
            return;
        // The first lower entry wins and equal ones are passed over, so callbacks of equal
        // priority keep their order of registration. With priorities 9, 5, 5, 2, a new 5 goes to
        // index 3, after both fives and before the 2.
        if (position == aPrepareDrawCallbacks.GetCount() && entry.iPriority < priority)
            position = i;
    }
    PrepareDrawCallbackEntry entry;
    entry.pCallback = callback;
    entry.pUserData = userData;
    entry.iPriority = priority;
    aPrepareDrawCallbacks.InsertAt(position, entry);
}

void RendererEditionManager::UnregisterPrepareDrawCallback(PrepareDrawCallback callback, void* userData)
{
    // Registration refuses duplicates, so the first match is the sole one and the loop can stop
    // there. An unknown pair changes nothing.
    for (uint32_t i = 0; i < aPrepareDrawCallbacks.GetCount(); ++i)
        if (aPrepareDrawCallbacks[i].pCallback == callback && aPrepareDrawCallbacks[i].pUserData == userData)
        {
            aPrepareDrawCallbacks.RemoveAt(i, 1);
            return;
        }
}

void RendererEditionManager::SetupDefaultLight()
{
    GFXDevice* device = GetDevice();
    Object* camera = pCurrentScene ? pCurrentScene->GetActiveCamera() : nullptr;
    // Tested before the device is touched, so without a camera the lights and the ambient colour
    // stay as they were.
    if (!device || !camera)
        return;
    device->RemoveAllLights();
    oDefaultLight.eType = GFXLight::kLightTypeDirectional;
    oDefaultLight.oColor = GFXColor(0xFFFFFFFF);
    const Vector3 z = EditorGlobalAxis(camera, 2).GetNormalized();
    // The light shines against the camera's Z axis, tilted by half of its X and Y axes. For a
    // camera aligned with the world this is (-0.5, -0.5, -1), about (-0.41, -0.41, -0.82) once
    // normalised. The light follows the scene's active camera, which need not be the one given to
    // Draw.
    const Vector3 direction = -z - EditorGlobalAxis(camera, 0) * 0.5f - EditorGlobalAxis(camera, 1) * 0.5f;
    oDefaultLight.vPositionOrDirection = direction.GetNormalized();
    device->AddLight(&oDefaultLight);
    // The ambient colour is reset to black here, so a caller that wants another one must set it
    // after this call.
    device->GetDrawInputs().oSceneAmbient = GFXColor(0x000000FF);
}

// ---------------------------------------------------------------------------------
// Shared drawing steps

void RendererEditionManager::ResetDeviceForGizmo(GFXMaterial* material, bool depthTest, bool depthWrite)
{
    GFXDevice* device = GetDevice();
    // Matrices left by a skinned object would otherwise still be in the draw inputs when the rigid
    // gizmo is drawn.
    device->GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    // A caller that wants its gizmo lit must add lights after this step, not before it.
    device->RemoveAllLights();
    device->SetMaterial(material);
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(depthTest, depthWrite);
}

void RendererEditionManager::BindMeshSubset(GFXMesh* mesh, uint32_t subset)
{
    GFXDevice* device = GetDevice();
    // A subset number out of range is not an error: it binds type 0 and null sources, so the
    // previous mesh does not stay bound by accident. The mesh itself must not be null.
    GFXMeshSubset* part = subset < mesh->GetSubsetCount() ? mesh->GetSubset(subset) : nullptr;
    device->SetPrimitiveType(part ? part->GetPrimitiveType() : 0);
    device->SetVertexSource(part ? part->GetVB() : nullptr);
    device->SetIndexSource(part ? part->GetIB() : nullptr);
    device->SetColorSource(nullptr);
}

void RendererEditionManager::DrawBoundSubset(const Matrix44& model, bool wireframe, float opacity, float depthOffset)
{
    // Draws whatever is bound, so BindMeshSubset and a material must come first. The binding
    // stays, which lets one bind serve several draws with different matrices.
    GFXDevice* device = GetDevice();
    device->SetModelMatrix(&model, nullptr);
    device->Draw(wireframe, false, GFXDevice::kDrawPassAll, opacity, depthOffset, 1.0f);
}

void RendererEditionManager::DrawWorldCircles(const Vector3& centre, const Vector3& scale)
{
    // The circle lies in its own XY plane. A quarter turn about -Y carries X onto the Z axis and
    // leaves Y, giving YZ; a quarter turn about X carries Y onto the Z axis, giving XZ; the last
    // draw has no rotation.
    BindMeshSubset(aMeshes[kMeshUnitCircle], 0);
    Quaternion rotation;
    Matrix44 model;
    DrawBoundSubset(model.CreateTransfo(centre, rotation.SetAxisAngle(Vector3(0.0f, -1.0f, 0.0f), Math_k_fPiBy2), scale));
    DrawBoundSubset(model.CreateTransfo(centre, rotation.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), Math_k_fPiBy2), scale));
    DrawBoundSubset(model.CreateTransfo(centre, Quaternion(), scale));
}

void RendererEditionManager::QueueBoxEdges(const Vector3 (&corners)[8], GFXColor color)
{
    // Corner numbers are sums of these bits: X | Z is corner 5, on the plus side in X and Z and
    // the minus side in Y. The two ends of an edge differ in exactly one bit, a quick check when
    // changing the table.
    constexpr uint32_t X = kBoxCornerPlusX, Y = kBoxCornerPlusY, Z = kBoxCornerPlusZ;
    // The bottom face, the top face, then the four uprights.
    static constexpr uint32_t kEdges[12][2] = {{0, X},         {X, X | Z},         {X | Z, Z},     {Z, 0},
                                               {Y, X | Y},     {X | Y, X | Y | Z}, {X | Y | Z, Y | Z}, {Y | Z, Y},
                                               {0, Y},         {X, X | Y},         {X | Z, X | Y | Z}, {Z, Y | Z}};
    // One box takes twelve records of the 3D queue. They appear in the current pass if they are
    // added before ProcessQueues runs.
    for (const auto& edge : kEdges)
        QueryDraw3DLine(corners[edge[0]], corners[edge[1]], color);
}

// ---------------------------------------------------------------------------------
// The editor pass

void RendererEditionManager::ResetDeviceForPass()
{
    // The scene's rendering uses the same device, so its overrides, skinning matrices, projectors
    // and fog are cleared before the first gizmo. Steps that need other depth or light settings
    // change them afterwards.
    GFXDevice* device = GetDevice();
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, true);
    GFXDevice::InputDatas& inputs = device->GetDrawInputs();
    inputs.aOverriddenOpacity[0] = inputs.aOverriddenOpacity[1] = 0.0f;
    inputs.aOverriddenAlphaRef[0] = inputs.aOverriddenAlphaRef[1] = 0.0f;
    inputs.aSkinningMatrices.RemoveAll(false);
    device->GetProjectors().RemoveAll(false);
    inputs.bFog = false;
}

void RendererEditionManager::DrawPreviewObject(Object* camera)
{
    SceneEditionManager* edition = pCurrentScene->GetEditionManager();
    Object* preview = edition ? edition->GetTemporaryPreviewObject() : nullptr;
    if (!preview)
        return;
    GFXDevice* device = GetDevice();
    device->SetColorBufferAcces(true);
    // Depth is tested but not written, so the preview does not hide what later steps draw behind
    // it.
    device->SetDepthBufferAcces(true, false);
    device->GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    SetupDefaultLight();
    // Must follow SetupDefaultLight, which would set the ambient colour back to black.
    device->GetDrawInputs().oSceneAmbient = GFXColor(0x302020FF);
    pRenderer->DrawShapeObjectGeometry(camera, preview, GFXColor(kEditorPreviewColor), false, false, true, false, false,
                                       kEditorDepthOffset, nullptr);
}

void RendererEditionManager::DrawSelectedObjects(Object* camera)
{
    SceneEditionManager* edition = pCurrentScene->GetEditionManager();
    if (!edition)
        return;
    // Fetched once before the walk, then compared with each object to give the last selected one
    // its own colour.
    Object* last = edition->GetLastSelectedObject(Object::kTypeAny, false);
    for (Object* object = edition->GetFirstSelectedObject(Object::kTypeAny, false); object;
         object = edition->GetNextSelectedObject(object, Object::kTypeAny, false))
    {
        if (object->GetType() & Object::kTypeShape)
        {
            // The grayed state comes first, so while it holds the last selected object looks like
            // the others.
            const uint32_t color = edition->IsSelectionGrayed() ? kEditorGrayedSelectionColor
                                   : object == last             ? kEditorLastSelectedObjectColor
                                                                : kEditorSelectedObjectColor;
            pRenderer->DrawShapeObjectGeometry(camera, object, GFXColor(color), true, false, false, false, false,
                                               kEditorDepthOffset, nullptr);
        }
        if (edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterBoundingVolumes))
        {
            DrawObjectBoundingSphere(object);
            DrawObjectBoundingBoxes(object);
        }
        if (edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterSkeletonBones |
                                       SceneEditionManager::kDisplayFilterSkeletonJointNames))
            DrawObjectSkeleton(object);
        // Called for each selected object, shape or not, without a display filter test here.
        DrawObjectRigidBody(object);
    }
}

void RendererEditionManager::RunPrepareDrawCallbacks()
{
    // A callback may register or unregister entries. The walk goes over the entries
    // present when it starts, each once in their order: one unregistered meanwhile does
    // not run, one registered meanwhile waits for the next pass.
    const Array<PrepareDrawCallbackEntry> entries(aPrepareDrawCallbacks);
    // Registration accepts a null function, hence the first test. The second searches the live
    // list for each entry of the copy, so the cost grows with the square of the number of
    // callbacks, which suits a short list.
    for (const PrepareDrawCallbackEntry& entry : entries)
        if (entry.pCallback && IsPrepareDrawCallbackRegistered(entry.pCallback, entry.pUserData))
            entry.pCallback(this, entry.pUserData);
}

bool RendererEditionManager::IsPrepareDrawCallbackRegistered(PrepareDrawCallback callback, void* userData) const
{
    // The pair of function and user data identifies an entry, as it does when registering and
    // unregistering; the priority plays no part.
    for (const PrepareDrawCallbackEntry& entry : aPrepareDrawCallbacks)
        if (entry.pCallback == callback && entry.pUserData == userData)
            return true;
    return false;
}

void RendererEditionManager::DrawTransformTool()
{
    // Used without a null test, because Draw has already returned when the scene has no edition
    // manager.
    SceneEditionManager* edition = pCurrentScene->GetEditionManager();
    GFXDevice* device = GetDevice();
    const Quaternion identity;
    const uint32_t filter = edition->GetSelectionFilter();
    if (filter == SceneEditionManager::kSelectionFilterRoadPoints)
    {
        if (!pCurrentScene->GetTerrain() || edition->GetSelectedTerrainRoadPointCount() == 0)
            return;
        // The clear comes after the early returns, so the buffers are left alone when there is no
        // point to work on. It does run in modes other than translation, where no tool follows.
        // The queued shapes are drawn later, after this clear.
        device->Clear(false, true, true);
        edition->ComputeToolScale();
        if (edition->GetToolMode() == SceneEditionManager::kToolModeTranslation)
            DrawTranslationTool(edition->GetLastSelectedTerrainRoadPointPosition(), identity, edition->GetToolScale(),
                                edition->GetToolSelectedAxis(), true, true, true);
        return;
    }
    // Selection filters above 9 get no object tool; the road point filter has been handled before
    // this test.
    if (filter > 9)
        return;
    Object* object = edition->GetLastSelectedObject(Object::kTypeAny, false);
    // The active camera gets no tool, since the gizmo would sit at the viewpoint itself.
    if (!object || object == pCurrentScene->GetActiveCamera())
        return;
    device->Clear(false, true, true);
    // Draw computed the scale before the callbacks ran; this call renews it just before
    // GetToolScale reads it.
    edition->ComputeToolScale();
    const float scale = edition->GetToolScale();
    const uint8_t axis = edition->GetToolSelectedAxis();
    // Axes are numbered from 1 here: 1 is X, 2 is Y, 3 is Z.
    const bool x = edition->IsAxisEnabled(1), y = edition->IsAxisEnabled(2), z = edition->IsAxisEnabled(3);
    const Vector3 position = object->ComputeGlobalTranslation();
    const Quaternion rotation = object->GetTransform().GetRotation(Transform::kGlobalSpace);
    // Rotation and scale handles follow the object's own orientation. A mode without a case draws
    // no handles.
    switch (edition->GetToolMode())
    {
    case SceneEditionManager::kToolModeRotation: DrawRotationTool(position, rotation, scale, axis, x, y, z); break;
    case SceneEditionManager::kToolModeScale: DrawScaleTool(position, rotation, scale, axis, x, y, z); break;
    // The tool option matters in this mode alone. The gravity tool keeps the world's axes whatever
    // the axis mode says, while plain translation uses them in world mode and the object's
    // rotation otherwise.
    case SceneEditionManager::kToolModeTranslation:
        if (edition->GetToolOption() == SceneEditionManager::kToolOptionGravity)
            DrawGravityTool(position, identity, scale, axis, x, y, z);
        else
            DrawTranslationTool(position,
                                edition->GetTranslationToolAxisMode() ==
                                        SceneEditionManager::kTranslationToolAxisModeWorld
                                    ? identity
                                    : rotation,
                                scale, axis, x, y, z);
        break;
    default: break;
    }
}

void RendererEditionManager::ProcessQueues()
{
    // A record may queue nothing new: processing reads, it never appends.
    for (const DrawQuery& query : a3DQueries)
        ProcessDrawQuery(query);
    // The 2D records come second, so texts and rectangles are drawn after the 3D shapes. Within a
    // queue the order is the order of the requests.
    for (const DrawQuery& query : a2DQueries)
        ProcessDrawQuery(query);
    // The lists are emptied with false, unlike in the destructor, as they fill again in the next
    // pass. Records queued after this point wait for that pass, and so do the objects and texts
    // they point to.
    a3DQueries.RemoveAll(false);
    a2DQueries.RemoveAll(false);
    bQueueFullWarned = false;
}

bool RendererEditionManager::Draw(Scene* scene, Object* camera)
{
    // This return leaves the queues as they are, so records asked for while helpers are hidden
    // stay until a later pass draws them.
    if (!pRenderer || pRenderer->GetDisplayMode() == Renderer::kDisplayModeNoHelpers || !bInternalResourcesReady)
        return false;
    // Set before the edition test and kept after the pass, because the steps below, the callbacks
    // and SetupDefaultLight read the scene from here.
    pCurrentScene = scene;
    SceneEditionManager* edition = scene ? scene->GetEditionManager() : nullptr;
    if (!edition)
        return false;
    // Comes before the gizmo steps so that the tool scale is current for any that read it.
    edition->ComputeToolScale();
    ResetDeviceForPass();
    DrawColliderObjects(camera, scene);
    DrawReflectorObjects(camera, scene);
    DrawNavMesh(scene);
    DrawTerrainGizmos(scene);
    DrawPreviewObject(camera);
    DrawCameraObjects(scene);
    DrawHelperObjects(scene);
    DrawLightObjects(scene);
    DrawSensorObjects(scene);
    DrawGroupObjects(scene);
    DrawOccluderObjects(scene);
    DrawSfxObjects(scene);
    DrawProjectorObjects(scene);
    DrawSelectedObjects(camera);
    // Runs before ProcessQueues, so shapes that a callback queues are visible in this same pass.
    RunPrepareDrawCallbacks();
    if (edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterSectors))
        DrawSectors(scene);
    if (edition->TestDisplayFilter(SceneEditionManager::kDisplayFilterObjectTags))
        DrawObjectTags(scene);
    // Follows the gizmos and the selection because it clears buffers they rely on; moved earlier,
    // it would clear them before those steps had used them.
    DrawTransformTool();
    DrawMeasureDistance(scene);
    DrawPaintTool(scene);
    // Draws what the steps and callbacks above have queued. A new step that queues shapes belongs
    // before this line, or its shapes show one pass late.
    ProcessQueues();
    DrawSelectionRectangle(scene);
    DrawInfoBox(scene);
    DrawBottomLeftAxis(scene);
    return true;
}

} // namespace Quarrion::EngineCore
