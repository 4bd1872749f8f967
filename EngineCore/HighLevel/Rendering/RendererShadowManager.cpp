#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

void RendererShadowManager::ClearLists()
{
    aCasters.RemoveAll(false);
    aReceivers.RemoveAll(false);
    aLights.RemoveAll(false);
}

void RendererShadowManager::SetEnabled(bool enabled)
{
    KernelTrace::Record("RendererShadowManager::SetEnabled", this);
    bEnabled = enabled;
}

void RendererShadowManager::EnableCascadedShadows(bool enable)
{
    KernelTrace::Record("RendererShadowManager::EnableCascadedShadows", this);
    bCascadedShadows = enable;
}

void RendererShadowManager::SetShadowCascadeCount(uint16_t count)
{
    KernelTrace::Record("RendererShadowManager::SetShadowCascadeCount", this);
    iShadowCascadeCount = count < 1 ? 1 : (count > 4 ? 4 : count);
}

void RendererShadowManager::EnableSoftShadows(bool enable)
{
    KernelTrace::Record("RendererShadowManager::EnableSoftShadows", this);
    bSoftShadows = enable;
}

void RendererShadowManager::SetShadowPCFSampleCount(uint16_t count)
{
    KernelTrace::Record("RendererShadowManager::SetShadowPCFSampleCount", this);
    iShadowPCFSampleCount = count > 7 ? 8 : (count < 4 ? 0 : 4);
}

void RendererShadowManager::SetShadowMapSize(uint16_t size)
{
    KernelTrace::Record("RendererShadowManager::SetShadowMapSize", this);
    iShadowMapSize = size < 128 ? 128 : size;
}

void RendererShadowManager::EnableFixedResolution(bool enable)
{
    KernelTrace::Record("RendererShadowManager::EnableFixedResolution", this);
    bFixedResolution = enable;
}

} // namespace Quarrion::EngineCore
