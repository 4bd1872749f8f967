#pragma once

#include "EngineCore/HighLevel/Rendering/RenderInfo.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Clipper.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXDevice;
class GFXMaterial;
class GFXPBuffer;
class GFXTexture;
class Object;
class Renderer;

// The renderer's dynamic shadows, drawn in the main camera pass with depth shadow maps.
// The manager owns the shadow settings, picks cascaded shadow maps (up to four depth
// slices of the view, each with its own orthographic light view) or a trapezoidal
// shadow map (one map warped so that texels near the camera are small), hard or
// screen-space blurred (soft) shadows, from what the device offers and what the game
// asks; it owns the depth maps and their render-to-texture objects, filters the
// casters, receivers and lights the renderer lists every main pass, draws the casters
// into the maps (PrepareDraw, before the background) and the receivers with the maps
// bound (Draw, after the opaque objects). Only the first shadow light casts, into
// source 0. Main thread only.
class RendererShadowManager
{
public:
    static constexpr uint32_t kMaxCascades = 4;

    // One shadow-casting light's maps and matrices, for up to four cascades. A
    // cascade's map is its PBuffer, else its colour texture, else its depth texture;
    // the manager only ever makes depth textures.
    struct ShadowSource
    {
        ShadowSource();
        // Whether cascade 0 has a map of any kind.
        bool HasMap() const { return aPBuffers[0] || aColorTextures[0] || aDepthTextures[0]; }

        GFXPBuffer* aPBuffers[kMaxCascades];
        GFXTexture* aColorTextures[kMaxCascades];
        GFXTexture* aDepthTextures[kMaxCascades]; // one reference each
        uint32_t aRenderToTextures[kMaxCascades];
        Matrix44 aViewMatrices[kMaxCascades];
        Matrix44 aProjMatrices[kMaxCascades];
        Matrix44 aBiasMatrices[kMaxCascades]; // clip space to texture space, written at creation
        Matrix44 aShadowMatrices[kMaxCascades]; // bias x projection x view
        Matrix44 aTrapezoidMatrices[kMaxCascades];
        Frustum aLightFrustums[kMaxCascades];
        Frustum aViewFrustums[kMaxCascades];
        // Near bottom-left, bottom-right, top-right, top-left, then the same far.
        Vector3 aViewFrustumPoints[kMaxCascades][8];
        Box aViewFrustumBoxes[kMaxCascades];
        float aSplitDistances[kMaxCascades];
        float fNearDistance = 0.0f;
        float fFarDistance = 0.0f;
        Frustum oViewFrustum;
        uint8_t iCascadesDrawn = 0;
        Array<RenderInfo> aReceiverInfos; // emptied, not freed, every frame
    };

    // The defaults; source 0 with its bias matrices; room for 32 points in both clip
    // polygons.
    RendererShadowManager();
    // Releases the caster material, the maps of source 0 and the soft textures.
    ~RendererShadowManager();
    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

    // Stores the renderer and makes the caster material when it is not null.
    void SetRenderer(Renderer* renderer);
    Renderer* GetRenderer() const { return pRenderer; }

    // PrepareDraw and Draw do nothing while disabled.
    bool IsEnabled() const { return bEnabled; }
    void SetEnabled(bool enabled) { bEnabled = enabled; }

    // The settings a game chooses. None rebuilds anything: the next method choice
    // applies them (fixed resolution applies at once).
    void EnableCascadedShadows(bool enable) { bCSMWanted = enable; }
    bool AreCascadedShadowsEnabled() const { return bCSMWanted; }
    // 0 gives 1, above 4 gives 4.
    void SetShadowCascadeCount(uint16_t count);
    uint16_t GetShadowCascadeCount() const { return iWantedCascadeCount; }
    void EnableSoftShadows(bool enable) { bSoftWanted = enable; }
    bool AreSoftShadowsEnabled() const { return bSoftWanted; }
    // Above 7 gives 8, below 4 gives 0, anything else 4.
    void SetShadowPCFSampleCount(uint16_t count);
    uint16_t GetShadowPCFSampleCount() const { return iPCFSampleCount; }
    // At least 128.
    void SetShadowMapSize(uint16_t size);
    uint16_t GetShadowMapSize() const { return iWantedMapSize; }
    // A constant sampling of the maps: a fixed shadowed range and whole-texel moves.
    void EnableFixedResolution(bool enable) { bFixedResolution = enable; }
    bool IsFixedResolutionEnabled() const { return bFixedResolution; }

    // What is in use: method, soft shadows, map size and cascade count.
    bool IsCSMActive() const { return bCSMActive; }
    bool IsSoftActive() const { return bSoftActive; }
    bool IsReversedCulling() const { return bReversedCulling; }
    uint16_t GetCurrentMapSize() const { return iMapSize; }
    uint8_t GetCurrentCascadeCount() const { return iCascadeCount; }
    bool IsCSMSupported() const { return bCSMSupported; }
    bool IsSoftSupported() const { return bSoftSupported; }

    // The lists of a main pass, emptied by the renderer first.
    Array<Object*>& GetCasters() { return aCasters; }
    Array<Object*>& GetReceivers() { return aReceivers; }
    Array<Object*>& GetLights() { return aLights; }
    void ClearLists();
    // Scene values copied by the renderer every main pass.
    void SetCastersMinScreenSize(float size) { fCastersMinScreenSize = size; }
    float GetCastersMinScreenSize() const { return fCastersMinScreenSize; }
    void SetMaxDistance(float distance) { fMaxDistance = distance; }
    float GetMaxDistance() const { return fMaxDistance; }
    void SetFadeDistance(float distance) { fFadeDistance = distance; }
    float GetFadeDistance() const { return fFadeDistance; }

    // The camera of the pass, which the helpers below measure from; PrepareDraw and
    // Draw set it.
    void SetCamera(Object* camera) { pCamera = camera; }
    Object* GetCamera() const { return pCamera; }
    ShadowSource& GetSource(uint32_t index) { return aSources[index]; }
    const Box& GetCastersBox() const { return oCastersBox; }
    const Box& GetReceiversBox() const { return oReceiversBox; }
    GFXMaterial* GetCasterMaterial() const { return pCasterMaterial; }
    GFXTexture* GetSoftTexture(bool second) const { return second ? pSoftColorTextureB : pSoftColorTextureA; }
    GFXTexture* GetSoftDepthTexture() const { return pSoftDepthTexture; }

    // ---- Per pass ----
    // Chooses the method and draws the maps. False when disabled, without a renderer,
    // a device or hardware rendering, or when nothing was drawn.
    bool PrepareDraw(Object* camera);
    // Draws the receivers with the maps; the same refusals, and false without a map.
    bool Draw(Object* camera);

    // ---- Method and resources ----
    bool CheckCapabilities();
    bool SetupBestShadowingMethod();
    bool CreateShadowBuffer(uint8_t source, uint8_t cascade);
    void DestroyShadowBuffer(uint8_t source, uint8_t cascade);
    bool CreateShadowBuffers();
    bool SetupShadowBuffers();
    void DestroyShadowBuffers();
    bool CreateSoftShadowTextures();
    bool AdjustSoftShadowTextureSize();
    bool SetupSoftShadowTextures();
    void DestroySoftShadowTextures();
    bool CreateShadowCasterMaterial();
    void DestroyShadowCasterMaterial();

    // ---- Helpers of both methods ----
    // Keeps the first shadow light only; true when there is one.
    bool BuildShadowLightList();
    // Drops casters smaller on screen than the minimum or whose shadow volume misses
    // the camera frustum; true when casters remain.
    bool BuildShadowCasterList();
    // The object's box centre is in the camera frustum, or one of its twelve edges
    // swept along extrusion meets it.
    bool IsShadowInsideFrustum(const Object* object, const Vector3& extrusion);
    bool ComputeShadowCastersBoundingBox();
    bool ComputeShadowReceiversBoundingBox();
    void ComputeViewFrustumBoundingBox(uint8_t source, uint8_t cascade);
    // 0 up to a screen size of 0.05, 1 from 0.2, linear between.
    float ComputeShadowAttenuation(const Object* object) const;
    // Screen-size factor of the object from the pass camera, clamped to 0..1 or not.
    float ComputeScreenSize(const Object* object, bool clamp) const;
    void DebugDrawShadowCastersBoundingBox();
    void DebugDrawLightFrustum(uint8_t source, uint8_t cascade);

    // ---- Casters and receivers ----
    bool DrawShadowCasters(uint8_t source, uint8_t cascade);
    bool DrawShadowCaster(uint8_t source, uint8_t cascade, Object* caster);
    bool BuildShadowReceiversRenderInfos(uint8_t source);
    bool DrawShadowReceivers(uint8_t source);
    bool DrawShadowReceiver(uint8_t source, uint32_t item, bool softPass, bool depthOnlyPass);

    // ---- Cascaded shadow maps ----
    bool CSM_PrepareDraw();
    bool CSM_Draw();
    void CSM_ComputeViewFrustumNearFar(uint8_t source);
    void CSM_ComputeSplitDistances(uint8_t source);
    void CSM_ComputeViewFrustum(uint8_t source, uint8_t cascade);
    void CSM_ComputeViewFrustumPoints(uint8_t source, uint8_t cascade);
    bool CSM_ComputeLightMatrices(uint8_t source, uint8_t cascade, Object* light);

    // ---- Trapezoidal shadow maps ----
    bool TSM_PrepareDraw();
    bool TSM_Draw();
    bool TSM_ComputeLightMatrices(Object* light);
    void TSM_ComputeViewFrustumPoints();
    bool TSM_ComputeLightTrapezoidalMatrix(Object* camera, Object* light);
    void TSM_ComputeLightPostPerspectiveTrapezoidal(Object* camera, Vector3& a, Vector3& b, Vector3& c, Vector3& d);

    // The split weights by cascade count - 1 and cascade.
    static const float _aLogTable[4][4];

private:
    GFXDevice* GetDevice() const;
    // The refusals PrepareDraw and Draw share.
    bool CanDraw() const;
    // Makes the three soft textures and both targets at the size; false, with what
    // exists destroyed, when a resource cannot be had.
    bool CreateSoftShadowTexturesOfSize(uint16_t width, uint16_t height);
    // The cascade's view frustum: the camera's with near and far planes at the two
    // distances along its view.
    void ComputeRangeFrustum(float nearDistance, float farDistance, Frustum& frustum) const;
    // Frustum builds its planes only from matrices; the shadow frustums replace single
    // planes (moved near and far planes, the planes of a source at creation).
    static void SetFrustumPlane(Frustum& frustum, uint32_t index, const Plane& plane);
    // The eight corners of a frustum, each the meeting point of its three planes; a
    // corner whose planes do not meet keeps its value.
    static void ComputeFrustumCorners(const Frustum& frustum, Vector3 corners[8]);
    // The receivers' fog: white with a small floor on the density, or the scene's.
    void SetupReceiverFog(bool receivers);
    // The receiver pass both methods share.
    bool DrawReceiverPass();
    // Draws the casters of the light list into source 0 with the method's matrices.
    bool PrepareCasterPass();
    // Fields in this order.
    Renderer* pRenderer = nullptr;
    GFXMaterial* pCasterMaterial = nullptr;
    GFXTexture* pSoftColorTextureA = nullptr;
    GFXTexture* pSoftColorTextureB = nullptr;
    GFXTexture* pSoftDepthTexture = nullptr;
    uint32_t iSoftTargetA = 0;
    uint32_t iSoftTargetB = 0;
    Object* pCamera = nullptr;
    Array<Object*> aCasters;
    Array<Object*> aReceivers;
    Array<Object*> aLights;
    Array<ShadowSource> aSources;
    float fMaxDistance = 1000.0f;
    float fFadeDistance = 700.0f;
    Box oCastersBox;
    Box oReceiversBox;
    float fCastersMinScreenSize = 0.03f;
    Clipper oClipper;
    Array<Vector3> aClipInput;
    Array<Vector3> aClipOutput;
    bool bEnabled = true;
    bool bCSMSupported = false;
    bool bSoftSupported = false;
    bool bCSMWanted = true;
    bool bSoftWanted = true;
    bool bReversedCulling = false;
    bool bCSMActive = false;
    bool bRenderToTextureActive = false;
    bool bSoftActive = true;
    bool bFixedResolution = false;
    uint8_t iCascadeCount = 4;
    uint8_t iPCFSampleCount = 4;
    uint16_t iMapSize = 512;
    uint16_t iWantedMapSize = 512;
    uint8_t iWantedCascadeCount = 4;
    bool bDebugDraw = false;
};

// The intersection of the line through (x1, y1), (x2, y2) with the line through
// (x3, y3), (x4, y4) from their slopes (1e10 for a vertical line); not finite for
// parallel lines.
void Intersect_Lines(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float* x,
                     float* y);
// The intersection of line p1-p2 with line p3-p4 (two floats each) by determinants,
// written to result and returned; (0, 0) with a warning for lines that do not meet.
float* INTERSECT(float* result, float* p1, float* p2, float* p3, float* p4);

} // namespace Quarrion::EngineCore
