#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

void HUDTree::Reset()
{
    KernelTrace::Record("HUDTree::Reset", this);
}

} // namespace Quarrion::EngineCore
