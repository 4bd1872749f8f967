#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

AIScriptAPI::AIScriptAPI()
{
    KernelTrace::Record("AIScriptAPI::AIScriptAPI", this);
}

AIScriptAPI::~AIScriptAPI()
{
    KernelTrace::Record("AIScriptAPI::~AIScriptAPI", this);
}

} // namespace Quarrion::EngineCore
