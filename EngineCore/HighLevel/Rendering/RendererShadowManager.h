#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Object;
class Renderer;

// The renderer's dynamic shadows. Shadows are not drawn yet; the manager keeps the
// switch that turns them on and off (on at construction), the shadow settings a game
// chooses, within their ranges, and the casters, receivers and lights the renderer
// lists every main pass; it prepares and draws no shadow map.
class RendererShadowManager
{
public:
    RendererShadowManager() = default;
    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    bool IsEnabled() const { return bEnabled; }
    void SetEnabled(bool enabled);

    // Cascaded shadow maps, else trapezoidal ones.
    void EnableCascadedShadows(bool enable);
    bool AreCascadedShadowsEnabled() const { return bCascadedShadows; }
    // Clamped to 1..4.
    void SetShadowCascadeCount(uint16_t count);
    uint16_t GetShadowCascadeCount() const { return iShadowCascadeCount; }
    void EnableSoftShadows(bool enable);
    bool AreSoftShadowsEnabled() const { return bSoftShadows; }
    // Above 7 gives 8, below 4 gives 0, anything else 4.
    void SetShadowPCFSampleCount(uint16_t count);
    uint16_t GetShadowPCFSampleCount() const { return iShadowPCFSampleCount; }
    // At least 128.
    void SetShadowMapSize(uint16_t size);
    uint16_t GetShadowMapSize() const { return iShadowMapSize; }
    // A shadow map resolution that does not follow the view.
    void EnableFixedResolution(bool enable);
    bool IsFixedResolutionEnabled() const { return bFixedResolution; }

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
    // Shadow maps are not made yet: nothing is prepared or drawn, both answer false.
    bool PrepareDraw(Object* /*camera*/) { return false; }
    bool Draw(Object* /*camera*/) { return false; }

private:
    Renderer* pRenderer = nullptr;
    Array<Object*> aCasters;
    Array<Object*> aReceivers;
    Array<Object*> aLights;
    float fCastersMinScreenSize = 0.0f;
    float fMaxDistance = 0.0f;
    float fFadeDistance = 0.0f;
    bool bEnabled = true;
    bool bCascadedShadows = true;
    bool bSoftShadows = true;
    bool bFixedResolution = false;
    uint16_t iShadowCascadeCount = 4;
    uint16_t iShadowPCFSampleCount = 0;
    uint16_t iShadowMapSize = 1024;
};

} // namespace Quarrion::EngineCore
