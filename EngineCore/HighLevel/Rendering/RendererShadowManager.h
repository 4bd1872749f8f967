#pragma once

namespace Quarrion::EngineCore
{

// The renderer's dynamic shadows. Shadows are not drawn yet; the manager keeps the
// switch that turns them on and off (on at construction).
class RendererShadowManager
{
public:
    RendererShadowManager() = default;
    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

    bool IsEnabled() const { return bEnabled; }
    void SetEnabled(bool enabled) { bEnabled = enabled; }

private:
    bool bEnabled = true;
};

} // namespace Quarrion::EngineCore
