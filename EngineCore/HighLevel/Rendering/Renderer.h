#pragma once

#include "EngineCore/HighLevel/Rendering/RenderInfo.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXCurve;
class GFXDevice;
class GFXIndexBuffer;
class GFXMaterial;
class GFXMesh;
class GFXMeshInstance;
class GFXMeshSubset;
class GFXPixelBuffer;
class GFXRenderTarget;
class GFXVertexBuffer;
class MOVMovie;
class Object;
class RendererEditionManager;
class RendererEffectManager;
class RendererHUDManager;
class RendererOcclusionManager;
class RendererReflectionManager;
class RendererShadowManager;
class Scene;
class Transform;
struct Box;
struct Plane;

// The per-frame drawing pipeline, created by the kernel once the graphics device is
// initialised. Every frame it updates the scene's objects and terrain and draws the
// scene from its active camera (the camera pass: display lists, shapes, then the
// later steps), then the HUD, the mask and the fade. It owns the effect, shadow,
// reflection, HUD and occlusion managers, and the edition manager in editing mode.
// Every draw goes through the graphics device; the renderer issues no GL of its own.
// Main thread only.
class Renderer
{
public:
    enum DisplayMode : uint32_t
    {
        kDisplayModeNormal = 0,
        kDisplayModeWireframe = 1,
        kDisplayModeFlatShaded = 2,
        kDisplayModeNoHelpers = 3,
    };
    // One curve of a visible shape object.
    struct CurveInfo
    {
        Object* pObject = nullptr;
        GFXCurve* pCurve = nullptr;
    };

    static constexpr uint32_t kLightRecordCount = 32;

    // Takes the kernel's graphics device; makes the internal resources and managers.
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void SetDefaultClearColor(GFXColor color) { oDefaultClearColor = color; }
    GFXColor GetDefaultClearColor() const { return oDefaultClearColor; }
    void SetDisplayMode(DisplayMode mode) { eDisplayMode = mode; }
    DisplayMode GetDisplayMode() const { return eDisplayMode; }

    // ---- Frame and camera pass ----
    // Draws one frame of a scene (null allowed: only the HUD, mask and fade); clear
    // asks to clear the target first. False without a usable render target. The HUD
    // queues are empty when it returns, whether the frame was drawn or not.
    bool Draw(Scene* scene, bool clear);
    // The camera pass of camera, with an optional clip plane.
    bool Draw(Object* camera, const Plane* clipPlane);
    // Draws a movie's current frame over the whole target; the movie may be null.
    bool DrawOverlayMovie(MOVMovie* movie);
    // Sets the device's matrices from the camera (oblique near plane when clipPlane is
    // given) and copies its frustum; false without a camera or a usable target.
    bool SetupCamera(Object* camera, const Plane* clipPlane);
    // Lists the terrain's shadow casters and receivers; always true.
    bool PrepareShadows(Object* camera);

    // ---- Display lists ----
    bool SetupDisplayLists(Object* camera, bool mainPass);
    void SortShapeObjects(Object* camera);
    void SortSfxObjects(Object* camera);
    bool IsInFrustum(const Object* object) const;
    bool IsInFrustum(const GFXMeshSubset* subset, const Transform& transform) const;
    // The distance-clipping opacity of the first object, from this one up its parents,
    // that clips by distance; 1 when none does.
    static float ComputeClippingOpacity(const Object* object);

    // ---- Shape drawing ----
    bool DrawShapeObjects(Object* camera, bool mainPass);
    void SetupModelMatrix(Object* camera, Object* object, GFXMeshInstance* instance);
    void SetupSkinning(const GFXMesh* mesh, const GFXMeshInstance* instance, const GFXMeshSubset* subset);
    bool DrawShapeObjectGeometry(Object* camera, Object* object, GFXColor color, bool wireframe, bool vertexColors,
                                 bool lit, bool halfLOD, bool depthWrite, float depthOffset,
                                 GFXVertexBuffer* colorSource);
    // The specular override of a subset of the screen size: the override colour (its
    // alpha the weight against the material's specular) unchanged above the fade size,
    // else the blended specular fading linearly to black down to the minimum size.
    static GFXColor FadeSpecularOverride(float size, float fadeSize, float minSize, GFXColor override,
                                         GFXColor materialSpecular);

    // ---- Geometry batching ----
    bool CreateBatchingBuffers();
    void DestroyBatchingBuffers();
    void ClearCurrentBatch();
    // Appends the subset, moved by the device's model matrix, to the open batch; true
    // while the batch has room for another subset.
    bool AddToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, GFXVertexBuffer* colors);
    GFXVertexBuffer* GetCurrentBatchVB() const { return pCurrentBatchVB; }
    GFXIndexBuffer* GetCurrentBatchIB() const { return pCurrentBatchIB; }
    bool IsBatchOpen() const { return bBatchOpen; }

    // ---- Terrain and ocean (each answers true) ----
    // The chunk tree's active nodes with their baked textures; every drawn node is an
    // occluder. The tiled layers are not drawn.
    bool DrawTerrainBase(Object* camera, bool mainPass);
    bool DrawTerrainBase_BakedLayers(Object* camera, bool mainPass);
    bool DrawTerrainBase_TiledLayers(Object* camera, bool mainPass);
    // Road layers are not drawn: only the identity model matrix and colour writes.
    bool DrawTerrainRoads(Object* camera, bool mainPass);
    // The vegetation layers' current instances: grass in one batch, meshes one by one.
    bool DrawTerrainVegetation(Object* camera, bool mainPass);
    // The scene's ocean with its reflector's two maps; nothing while they are drawn.
    bool DrawOcean(Object* camera, bool mainPass);
    bool DrawEditionHelpers(Object* camera);

    // ---- Lights and projectors of the next draw ----
    // Refills the light record pool (at most 32) with the listed lights that may reach
    // the subset of the object, or the world box, and adds them to the device; true.
    bool SetupLighting(Object* object, const GFXMeshSubset* subset);
    bool SetupLighting(const Box& box);
    // Adds to the device the listed projectors that reach the object, or the world
    // box; true when at least one was added.
    bool SetupProjectors(Object* object, const GFXMeshSubset* subset);
    bool SetupProjectors(const Box& box);
    uint32_t GetLightRecordCount() const { return iLightCount; }

    // ---- Background, sky, fog, screen effects, curves, effects, mask ----
    // The scene's background texture over the whole view; false without one.
    bool DrawBackgroundTexture();
    // The scene's sky box faces that have a texture, around the camera; true.
    bool DrawSkyBox(Object* camera);
    // The device's fog from the camera's clip range and the scene (nothing under the
    // fog override); true.
    bool SetupFog(Object* camera);
    // Switches and sets the full-screen effects of the current target; true.
    bool PrepareFSFX(Object* camera);
    // The curves of the visible shapes; true.
    bool DrawCurves(Object* camera, bool mainPass);
    // All trails, then all particle systems of the effect render lists; true.
    bool DrawSfxObjects(Object* camera, bool mainPass);
    // The effect manager's mask bars; true.
    bool DrawMask();

    // ---- Render maps and special views ----
    // Draws every visible render-map camera of the scene into its map; true.
    bool PrepareRenderMaps();
    // One tile (fractions x0, y0, x1, y1 of the whole image) of the scene's view over
    // the whole target. False without a target or an active camera, or when the frame
    // fails.
    bool DrawTile(Scene* scene, float x0, float y0, float x1, float y1, bool clear);
    // An image of width x height of the scene's view into the buffer (created with
    // that size), tiled when it is larger than the target. False when a tile could not
    // be drawn or copied; the tiles drawn before and after it stay in the buffer.
    bool DrawToPixelBuffer(Scene* scene, uint16_t width, uint16_t height, GFXPixelBuffer* buffer);
    // One face (0 to 5) of a cube view from the scene's active camera.
    bool DrawCubeFace(Scene* scene, uint8_t face, bool clear);
    // Four quarter views around the active camera's heading, side by side.
    bool DrawPanoramic(Scene* scene, bool clear);

    // ---- Reflection passes (set by the reflection manager) ----
    void SetDrawingReflection(bool drawing) { bDrawingReflection = drawing; }
    void SetDrawingRefraction(bool drawing) { bDrawingRefraction = drawing; }
    void SetFogOverride(bool override) { bFogOverride = override; }
    bool IsDrawingReflection() const { return bDrawingReflection; }
    bool IsDrawingRefraction() const { return bDrawingRefraction; }
    bool IsFogOverridden() const { return bFogOverride; }
    void SetHeightFog(bool heightFog, float height)
    {
        bHeightFog = heightFog;
        fFogHeight = height;
    }
    bool IsHeightFogOn() const { return bHeightFog; }
    void SetFrustum(const Frustum& frustum) { oFrustum = frustum; }

    GFXDevice* GetDevice() const { return pDevice; }
    Scene* GetCurrentScene() const { return pCurrentScene; }
    const Frustum& GetFrustum() const { return oFrustum; }
    // The managers exist for the renderer's whole life (null only when memory ran
    // out); the edition manager only in editing mode.
    RendererEditionManager* GetEditionManager() const { return pEditionManager; }
    RendererEffectManager* GetEffectManager() const { return pEffectManager; }
    RendererShadowManager* GetShadowManager() const { return pShadowManager; }
    RendererReflectionManager* GetReflectionManager() const { return pReflectionManager; }
    RendererHUDManager* GetHUDManager() const { return pHUDManager; }
    RendererOcclusionManager* GetOcclusionManager() const { return pOcclusionManager; }
    GFXMaterial* GetDefaultMaterial() const { return pDefaultMaterial; }
    GFXMaterial* GetOutlineMaterial() const { return pOutlineMaterial; }
    GFXMaterial* GetGeometryMaterial() const { return pGeometryMaterial; }
    GFXMaterial* GetTerrainMaterial() const { return pTerrainMaterial; }
    GFXMesh* GetSkyBoxCube() const { return pSkyBoxCube; }
    GFXMaterial* GetSkyBoxMaterial() const { return pSkyBoxMaterial; }
    GFXMaterial* GetOceanMaterial() const { return pOceanMaterial; }
    // The display lists of the last camera pass.
    const Array<Object*>& GetShapeList() const { return aShapeList; }
    const Array<Object*>& GetSfxList() const { return aSfxList; }
    const Array<Object*>& GetLightList() const { return aLightList; }
    const Array<float>& GetLightFadeList() const { return aLightFadeList; }
    const Array<Object*>& GetProjectorList() const { return aProjectorList; }
    const Array<RenderInfo>& GetOpaqueRenderList() const { return aOpaqueRenderList; }
    const Array<RenderInfo>& GetTransparentRenderList() const { return aTransparentRenderList; }
    const Array<RenderInfo>& GetParticleRenderList() const { return aParticleRenderList; }
    const Array<RenderInfo>& GetTrailRenderList() const { return aTrailRenderList; }
    const Array<CurveInfo>& GetCurveList() const { return aCurveList; }

private:
    bool CreateInternalResources();
    void DestroyInternalResources();
    bool SetupSkyBoxCube();
    // The first steps of the display lists' test of an object; the reflection flags
    // and the sector test only when asked.
    bool PassesCommonTest(const Object* object, bool reflectionFlags, bool sectorTest, int32_t cameraSector) const;
    // The shape drawing's walk of one render list.
    struct DrawState;
    void DrawRenderList(Object* camera, const Array<RenderInfo>& list, bool transparent, bool mainPass);
    bool PrepareEntry(Object* camera, const RenderInfo& entry, DrawState& state);
    void SetupEntryScreenSizeInputs(const RenderInfo& entry, DrawState& state);
    void DrawEntryOutline(const RenderInfo& entry, const DrawState& state, bool transparent, float opacity);
    void DrawGeometryModes(Object* camera);
    void ResetDeviceAfterShapes();
    // Lights and projectors: fill the next light record (false when the pool is full);
    // add a listed projector when it reaches the box.
    bool AddLightRecord(Object* lightObject, GFXColor color);
    bool AddProjectorIfReaching(uint32_t index, const Box& box);
    // Render maps: draw one render-map camera into its map.
    void DrawRenderMap(Object* camera, GFXRenderTarget* window);

    // Fields in this order.
    GFXDevice* pDevice = nullptr;
    Scene* pCurrentScene = nullptr;
    RendererEditionManager* pEditionManager = nullptr;
    RendererEffectManager* pEffectManager = nullptr;
    RendererShadowManager* pShadowManager = nullptr;
    RendererReflectionManager* pReflectionManager = nullptr;
    RendererHUDManager* pHUDManager = nullptr;
    RendererOcclusionManager* pOcclusionManager = nullptr;
    Frustum oFrustum;
    GFXMaterial* pDefaultMaterial = nullptr;
    GFXMaterial* pOutlineMaterial = nullptr;
    GFXMaterial* pGeometryMaterial = nullptr;
    GFXMaterial* pTerrainMaterial = nullptr;
    GFXMesh* pSkyBoxCube = nullptr;
    GFXMaterial* pSkyBoxMaterial = nullptr;
    GFXMaterial* pOceanMaterial = nullptr;
    // Display lists: cleared every pass, never shrunk.
    Array<Object*> aShapeList;
    Array<Object*> aSfxList;
    Array<Object*> aLightList;
    Array<float> aLightFadeList;
    Array<Object*> aProjectorList;
    Array<float> aProjectorFadeList;
    Array<RenderInfo> aOpaqueRenderList;
    Array<RenderInfo> aTransparentRenderList;
    Array<RenderInfo> aParticleRenderList;
    Array<RenderInfo> aTrailRenderList;
    Array<CurveInfo> aCurveList;
    // Batching state.
    uint32_t iBatchVertexCapacity = 1024;
    uint32_t iBatchIndexCapacity = 1024;
    uint32_t iBatchableSubsetVertexLimit = 32;
    uint32_t iBatchIndexLimitUnit = 32;
    GFXIndexBuffer* pBatchIB = nullptr;
    GFXVertexBuffer* pBatchVB1 = nullptr;
    GFXVertexBuffer* pBatchVB15 = nullptr;
    GFXVertexBuffer* pBatchVB8 = nullptr; // never created: format 8 is not batched
    GFXVertexBuffer* pBatchVB17 = nullptr;
    GFXVertexBuffer* pBatchVB18 = nullptr;
    GFXVertexBuffer* pCurrentBatchVB = nullptr;
    GFXIndexBuffer* pCurrentBatchIB = nullptr;
    DisplayMode eDisplayMode = kDisplayModeNormal;
    GFXLight aLights[kLightRecordCount];
    uint32_t iLightCount = 0;
    GFXColor oDefaultClearColor{0x000000FF};
    bool bBatchOpen = false;
    // The last AddToCurrentBatch added nothing: no batch buffer for the format, or the
    // subset does not fit the room left.
    bool bLastBatchAddRefused = false;
    bool bDrawingReflection = false;
    bool bDrawingRefraction = false;
    bool bFogOverride = false;
    bool bHeightFog = false;
    float fFogHeight = 0.0f;
};

} // namespace Quarrion::EngineCore
