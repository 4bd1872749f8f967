#include "EngineCore/External/LUA/LUAMemoryWrapper.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

void LUAMemoryWrapper_Init()
{
    KernelTrace::Record("LUAMemoryWrapper_Init");
}

void LUAMemoryWrapper_Shutdown()
{
    KernelTrace::Record("LUAMemoryWrapper_Shutdown");
}

} // namespace Quarrion::EngineCore
