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

bool AIStack::Reinit()
{
    KernelTrace::Record("AIStack::Reinit", this);
    return true;
}

void AIStack::CallGC(bool force)
{
    KernelTrace::Record(force ? "AIStack::CallGC(true)" : "AIStack::CallGC(false)", this);
}

} // namespace Quarrion::EngineCore
