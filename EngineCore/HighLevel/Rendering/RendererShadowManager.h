#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// The renderer's dynamic shadows. Shadows are not drawn yet; the manager keeps the
// switch that turns them on and off (on at construction) and the shadow settings a
// game chooses, within their ranges.
class RendererShadowManager
{
public:
    RendererShadowManager() = default;
    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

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

private:
    bool bEnabled = true;
    bool bCascadedShadows = true;
    bool bSoftShadows = true;
    bool bFixedResolution = false;
    uint16_t iShadowCascadeCount = 4;
    uint16_t iShadowPCFSampleCount = 0;
    uint16_t iShadowMapSize = 1024;
};

} // namespace Quarrion::EngineCore
