/*
 * Drives a frame from scene update to EndScene. The frame-level Draw updates objects and terrain,
 * renders the offscreen maps, HUD outputs and reflections before BeginScene, then runs the camera
 * pass and lays HUD, mask and colour fade over it in that order. The camera pass starts with
 * SetupCamera, which validates the device and target and fills oFrustum; shadow preparation then
 * culls against that frustum. Both levels share pCurrentScene, which the frame sets before any
 * pass runs. The constructor and destructor build and free the materials, sky cube, batching
 * buffers and managers these passes use.
 */
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{
namespace
{

constexpr int kRendererLogCategory = 1;

GFXMaterial* RendererCreateMaterial(ResourceFactory* factory)
{
    // The cast is unchecked, so the type constant and the target class must stay in step. Without
    // a factory the material is null, which is why the setup code tests each one before
    // configuring it.
    return factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial)) : nullptr;
}

// Takes the pointer by reference so that the caller's own member is nulled; a second call on it
// then does nothing.
template <typename T>
void RendererReleaseResource(T*& resource)
{
    if (resource)
        resource->Release();
    resource = nullptr;
}

// The manager learns its renderer only when the allocation succeeded, so the later steps test each
// manager for null before using it.
template <typename T>
void RendererCreateManager(T*& manager, Renderer* renderer)
{
    if (Memory::Alloc(manager, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        manager->SetRenderer(renderer);
}

bool RendererIsEditing()
{
    // Read from the kernel on each call, whereas the edition manager is created only if the mode
    // was already the editor at construction. The camera pass therefore tests both before drawing
    // the grid.
    return Kernel::GetInstance()->GetMode() == Kernel::kModeEditor;
}

// Empties the HUD queues when the frame ends, however it ends: trees queued for a
// frame that was not drawn must not pile up and be drawn many times over by the next.
class RendererHUDQueueEnd
{
public:
    explicit RendererHUDQueueEnd(RendererHUDManager* manager) : pManager(manager) {}
    // Runs on each return path of the frame, after the return value is set.
    ~RendererHUDQueueEnd()
    {
        if (pManager)
            pManager->Reset();
    }
    // A copy would empty the queues a second time, at the end of its own scope.
    RendererHUDQueueEnd(const RendererHUDQueueEnd&) = delete;
    RendererHUDQueueEnd& operator=(const RendererHUDQueueEnd&) = delete;

private:
    // Not owned; it has to outlive the guard, which it does as a manager of the renderer.
    RendererHUDManager* pManager;
};

} // namespace

Renderer::Renderer()
    : pDevice(Kernel::GetInstance()->GetGFXDevice())
{
    CreateInternalResources();
    if (RendererIsEditing())
        RendererCreateManager(pEditionManager, this);
    RendererCreateManager(pEffectManager, this);
    RendererCreateManager(pShadowManager, this);
    RendererCreateManager(pHUDManager, this);
    RendererCreateManager(pOcclusionManager, this);
    RendererCreateManager(pReflectionManager, this);
}

Renderer::~Renderer()
{
    // Internal resources are released through their own Release, while the managers below belong
    // to the renderer alone and are freed outright.
    DestroyInternalResources();
    Memory::Free(pEditionManager, true);
    Memory::Free(pEffectManager, true);
    Memory::Free(pShadowManager, true);
    Memory::Free(pHUDManager, true);
    Memory::Free(pOcclusionManager, true);
    Memory::Free(pReflectionManager, true);
}

// ---------------------------------------------------------------------------------
// Internal resources

bool Renderer::CreateInternalResources()
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    pDefaultMaterial = RendererCreateMaterial(factory);
    pOutlineMaterial = RendererCreateMaterial(factory);
    pGeometryMaterial = RendererCreateMaterial(factory);
    pTerrainMaterial = RendererCreateMaterial(factory);
    pSkyBoxMaterial = RendererCreateMaterial(factory);
    pOceanMaterial = RendererCreateMaterial(factory);
    if (pDefaultMaterial)
        pDefaultMaterial->SetEmissive(GFXColor(0xFF00FFFF));
    if (pOutlineMaterial)
        pOutlineMaterial->SetDiffuse(GFXColor(0x000000FF));
    if (pSkyBoxMaterial)
    {
        pSkyBoxMaterial->SetEmissive(GFXColor(0x7F7F7FFF));
        pSkyBoxMaterial->SetAmbient(GFXColor(0x000000FF));
        pSkyBoxMaterial->SetDiffuse(GFXColor(0x000000FF));
        pSkyBoxMaterial->SetSpecular(GFXColor(0x000000FF));
        pSkyBoxMaterial->SetTextureAddressingMode(1);
        pSkyBoxMaterial->SetTextureFilteringMode(4);
        pSkyBoxMaterial->SetTextureEffectType(1);
        // The cube is small and surrounds the camera, so writing its depth would hide the farther
        // geometry drawn after it.
        pSkyBoxMaterial->SetUseDepthWrite(false);
        pSkyBoxMaterial->SetUseFog(false);
        // The camera sits inside the cube, so the faces must show whichever way they wind.
        pSkyBoxMaterial->SetDoubleSided(true);
    }
    SetupSkyBoxCube();
    // Only the batching buffers decide the result; a missing material or sky cube does not make it
    // false.
    return CreateBatchingBuffers();
}

bool Renderer::SetupSkyBoxCube()
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    pSkyBoxCube = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    // If generation fails the mesh stays assigned, and DestroyInternalResources still releases it.
    return pSkyBoxCube && GFXMeshGenerator::GetInstance()->GenerateVRCube(pSkyBoxCube, Vector3(10.0f, 10.0f, 10.0f));
}

void Renderer::DestroyInternalResources()
{
    RendererReleaseResource(pDefaultMaterial);
    RendererReleaseResource(pOutlineMaterial);
    RendererReleaseResource(pGeometryMaterial);
    RendererReleaseResource(pTerrainMaterial);
    RendererReleaseResource(pSkyBoxMaterial);
    RendererReleaseResource(pOceanMaterial);
    RendererReleaseResource(pSkyBoxCube);
    DestroyBatchingBuffers();
}

// ---------------------------------------------------------------------------------
// Frame

bool Renderer::Draw(Scene* scene, bool clear)
{
    // Declared before the first return so that even a frame without a target empties the queues.
    const RendererHUDQueueEnd hudQueueEnd(pHUDManager);
    if (pEditionManager)
        pEditionManager->BeginFrame();
    GFXRenderTarget* target = nullptr;
    // This test precedes the scene update, so a frame without a usable target does not update the
    // scene's objects or terrain.
    if (!pDevice || !pDevice->GetRenderTarget(&target) || !target || target->GetWidth() == 0 ||
        target->GetHeight() == 0)
        return false;
    if (scene)
        scene->UpdateAllObjects();
    // Pass state is reset each frame so that a value left by an earlier reflection pass cannot
    // affect this one.
    bDrawingReflection = false;
    bDrawingRefraction = false;
    bFogOverride = false;
    bHeightFog = false;
    fFogHeight = 0.0f;
    if (scene && scene->GetTerrain())
        scene->GetTerrain()->Update(scene->GetActiveCamera());
    // Set only once the target is known to be usable; after an early failure it still points to
    // the previous frame's scene.
    pCurrentScene = scene;

    const RendererEffectManager::FadeMode fadeMode =
        pEffectManager ? pEffectManager->GetFadeMode() : RendererEffectManager::kFadeModeNone;
    // Any fade mode other than none or colour leaves the target untouched but counts as success.
    // The scene has already been updated, so it keeps advancing meanwhile. The colour mode goes
    // on, because it is blended over the finished picture.
    if (fadeMode != RendererEffectManager::kFadeModeNone && fadeMode != RendererEffectManager::kFadeModeColor)
        return true;

    const GFXColor clearColor = scene ? scene->GetBackgroundColor() : oDefaultClearColor;
    pDevice->SetClearColor(clearColor);
    PrepareRenderMaps();
    if (pHUDManager)
        pHUDManager->DrawOffscreenOutputs();
    if (pReflectionManager)
        pReflectionManager->Update();
    // Set again so that the main clear uses the scene's colour even if one of the offscreen passes
    // above changed it.
    pDevice->SetClearColor(clearColor);
    // EndScene is skipped because no scene was begun. The answer is still true, as false is kept
    // for an unusable target.
    if (!pDevice->BeginScene(clear))
        return true;

    // When the HUD hides the whole screen the camera pass is skipped, but HUD, mask and fade are
    // still drawn.
    if (!pHUDManager || !pHUDManager->IsEntireScreenCovered())
    {
        if (pCurrentScene)
        {
            if (Object* camera = pCurrentScene->GetActiveCamera())
                Draw(camera, nullptr);
            else
                Log::Warning(kRendererLogCategory, "Renderer::Draw ( ) failed : no active camera found");
        }
    }
    if (pHUDManager)
        pHUDManager->Draw();
    if (pEffectManager && pEffectManager->GetMaskMode() != RendererEffectManager::kMaskModeNone)
        DrawMask();
    // The colour mode can only have come from an existing effect manager, since a null one yields
    // no fade, so no null test is needed. Coming last, the fade also covers the HUD and the mask.
    if (fadeMode == RendererEffectManager::kFadeModeColor)
        pDevice->BlendColor(pEffectManager->GetFadeColor(), pEffectManager->GetFadeFactor());
    pDevice->EndScene();
    return true;
}

// ---------------------------------------------------------------------------------
// Camera pass

bool Renderer::Draw(Object* camera, const Plane* clipPlane)
{
    // Success guarantees a device and camera attributes, which the lines below use without
    // testing.
    if (!SetupCamera(camera, clipPlane))
        return false;
    GFXRenderTarget* target = nullptr;
    if (!pDevice->GetRenderTarget(&target) || !target)
        return false;
    ObjectCameraAttributes* attributes = camera->GetCameraAttributes();
    // A camera with a render map draws into that map and skips shadows, background, screen effects
    // and editor helpers.
    const bool mainPass = attributes->GetRenderMap() == nullptr;
    // The two switches are independent. In the editor's main pass, wireframe turns the effects off
    // but keeps the helpers, while the no-helpers mode does the reverse.
    const bool fullScreenEffects =
        mainPass && eDisplayMode != kDisplayModeWireframe && eDisplayMode != kDisplayModeFlatShaded;
    const bool editorHelpers = mainPass && RendererIsEditing() && eDisplayMode != kDisplayModeNoHelpers;

    if (mainPass)
    {
        // PrepareShadows empties the caster and receiver lists, so it must come before PrepareDraw
        // and before anything else that adds to them.
        PrepareShadows(camera);
        if (fullScreenEffects)
            PrepareFSFX(camera);
    }
    SetupDisplayLists(camera, mainPass);
    if (mainPass)
    {
        if (pShadowManager)
            pShadowManager->PrepareDraw(camera);
        DrawBackgroundTexture();
    }
    DrawSkyBox(camera);
    // Set after the sky box and put back to zero once the scene is drawn, so the scene's ambient
    // applies only to the steps in between.
    pDevice->GetDrawInputs().oSceneAmbient = pCurrentScene ? pCurrentScene->GetAmbientColor() : GFXColor(0x000000FF);
    SetupFog(camera);
    if (editorHelpers && pEditionManager)
        pEditionManager->DrawGrid(pCurrentScene);

    // Terrain comes first because its drawn nodes serve as occluders.
    DrawTerrainBase(camera, mainPass);
    DrawTerrainRoads(camera, mainPass);
    DrawShapeObjects(camera, mainPass);
    DrawTerrainVegetation(camera, mainPass);
    DrawCurves(camera, mainPass);
    DrawSfxObjects(camera, mainPass);

    pDevice->GetDrawInputs().oSceneAmbient = GFXColor(0);
    // Applied before the editor helpers, so that these stay free of the screen effects.
    if (fullScreenEffects)
        target->PerformFSFX();
    if (editorHelpers)
    {
        // The camera's matrices are set again because the steps above may have replaced them; the
        // helpers use the plain projection, even when a clip plane was given.
        pDevice->SetViewMatrix(&attributes->GetViewMatrix(), &attributes->GetInverseViewMatrix());
        pDevice->SetProjMatrix(&attributes->GetProjectionMatrix());
        DrawEditionHelpers(camera);
    }
    return true;
}

bool Renderer::DrawEditionHelpers(Object* camera)
{
    if (!pCurrentScene || !pEditionManager || !pCurrentScene->GetEditionManager())
        return false;
    return pEditionManager->Draw(pCurrentScene, camera);
}

bool Renderer::SetupCamera(Object* camera, const Plane* clipPlane)
{
    ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!attributes)
        return false;
    // The camera's sector is refreshed before the pass does any drawing.
    if (pCurrentScene && pCurrentScene->GetSectorManager())
        pCurrentScene->GetSectorManager()->UpdateObject(camera, nullptr);
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(&target) || !target)
    {
        Log::Warning(kRendererLogCategory, "Renderer::SetupCamera ( ) failed");
        return false;
    }
    const float* viewport = target->GetViewport();
    // The viewport's width fraction is a divisor below, so an almost empty one is refused along
    // with an empty target.
    if (target->GetWidth() == 0 || target->GetHeight() == 0 || viewport[2] < 0.001f)
        return false;
    // Height over width, not the usual inverse. A full viewport on a 1920 x 1080 target gives 1080
    // / 1920 = 0.5625; one of half the width gives 1080 / 960 = 1.125.
    const float aspect = (float(target->GetHeight()) * viewport[3]) / (viewport[2] * float(target->GetWidth()));
    // Must run before the matrices and the frustum are read below, as they depend on this target's
    // shape.
    attributes->ComputeMatrices(aspect, pDevice->GetViewportRotation());

    pDevice->SetViewMatrix(&attributes->GetViewMatrix(), &attributes->GetInverseViewMatrix());
    if (!clipPlane)
        pDevice->SetProjMatrix(&attributes->GetProjectionMatrix());
    else
    {
        // The near plane is moved onto the clip plane; culling keeps the camera's own
        // frustum.
        Matrix44 oblique;
        oblique.CreateOblique(attributes->GetViewProjectionMatrix(), *clipPlane);
        Matrix44 projection = oblique * attributes->GetProjectionMatrix();
        pDevice->SetProjMatrix(&projection);
    }
    // On each failure above, oFrustum keeps the value of the last successful setup.
    oFrustum = attributes->GetFrustum();
    return true;
}

bool Renderer::PrepareShadows(Object* camera)
{
    if (!pShadowManager)
        return true;
    // Cleared before the scene is tested, so that no object of an earlier frame stays listed when
    // there is no scene.
    pShadowManager->ClearLists();
    if (!pCurrentScene)
        return true;
    // The limits are passed on before the terrain test, so they also hold for a scene without
    // terrain.
    pShadowManager->SetCastersMinScreenSize(pCurrentScene->GetShadowCastersMinScreenSize());
    pShadowManager->SetMaxDistance(pCurrentScene->GetDynamicShadowsMaxDistance());
    pShadowManager->SetFadeDistance(pCurrentScene->GetDynamicShadowsFadeDistance());
    Terrain* terrain = pCurrentScene->GetTerrain();
    if (!terrain)
        return true;
    const uint32_t flags = terrain->GetFlags();
    const bool receivers = (flags & Terrain::kFlagShadowReceiver) != 0;
    const bool casters = (flags & Terrain::kFlagShadowCaster) != 0;
    SceneSectorManager* sectors = pCurrentScene->GetSectorManager();
    const int32_t cameraSector =
        sectors ? sectors->FindSector(camera->ComputeGlobalTranslation()) : SceneSectorManager::kNoSector;
    // The terrain is drawn through the chunk tree's active nodes: an inner node shows
    // its own object, a leaf its chunk's.
    const TerrainChunkTree& tree = terrain->GetChunkTree();
    if (!receivers && !casters)
        return true;
    for (const TerrainChunkTree::ActiveNode& entry : tree.GetActiveNodes())
    {
        Object* nodeObject = tree.GetNodeAt(entry.iNode).pObject;
        ObjectShapeAttributes* shape = nodeObject ? nodeObject->GetShapeAttributes() : nullptr;
        // A node without a mesh has nothing to cast or receive with.
        if (!shape || !shape->GetMeshInstance() || !shape->GetMeshInstance()->GetMesh())
            continue;
        if (receivers)
        {
            // The camera's sector sees the node's, or either is unknown.
            const bool sectorVisible = !sectors || sectors->IsSectorVisible(cameraSector, nodeObject->GetSector());
            // Receivers matter only where they can be seen, hence the sector and frustum tests.
            if (sectorVisible && nodeObject->IsInFrustum(oFrustum))
                pShadowManager->GetReceivers().Add(nodeObject);
        }
        // Casters skip both visibility tests: a hill outside the view can still throw its shadow
        // into it. With both terrain flags set, a visible node enters both lists.
        if (casters)
            pShadowManager->GetCasters().Add(nodeObject);
    }
    return true;
}

} // namespace Quarrion::EngineCore
