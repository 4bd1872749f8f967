#include "EngineCore/HighLevel/Scripting/AIStack.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

bool AIStack::LoadAPI(AIScriptAPI* api)
{
    pAPI = api;
    KernelTrace::Record("AIStack::LoadAPI", this);
    return true;
}

} // namespace Quarrion::EngineCore
