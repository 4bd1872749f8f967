#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

void RendererHUDManager::DrawTree(HUDTree* tree)
{
    if (tree)
        KernelTrace::Record("RendererHUDManager::DrawTree", tree);
}

} // namespace Quarrion::EngineCore
