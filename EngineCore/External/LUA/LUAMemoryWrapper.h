#pragma once

namespace Quarrion::EngineCore
{

// The memory pools given to the script runtime. The runtime does not exist in the
// engine yet: the kernel's start and stop calls are in place and hold no pools.
void LUAMemoryWrapper_Init();
void LUAMemoryWrapper_Shutdown();

} // namespace Quarrion::EngineCore
