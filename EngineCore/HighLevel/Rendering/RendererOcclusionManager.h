#pragma once

namespace Quarrion::EngineCore
{

// The renderer's hardware occlusion queries. Nothing is drawn yet, so no query is
// submitted; the manager keeps the switch that allows them (on at construction).
class RendererOcclusionManager
{
public:
    RendererOcclusionManager() = default;
    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;

    bool IsEnabled() const { return bEnabled; }
    void SetEnabled(bool enabled);

private:
    bool bEnabled = true;
};

} // namespace Quarrion::EngineCore
