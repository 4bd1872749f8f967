#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

void RendererOcclusionManager::SetEnabled(bool enabled)
{
    KernelTrace::Record("RendererOcclusionManager::SetEnabled", this);
    bEnabled = enabled;
}

} // namespace Quarrion::EngineCore
