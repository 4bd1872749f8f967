/*
 * Turns server and session names into 32-bit keys and carries those keys in script handles, in the
 * slot where other kinds of handle hold a pointer.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPINetworkHelper.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Quarrion::EngineCore
{

Kernel::NetworkInfos* AIScriptAPINetworkHelper::GetNetworkInfos()
{
    return Kernel::GetInstance()->GetNetworkInfos();
}

uint32_t AIScriptAPINetworkHelper::GetNameKey(const char* name)
{
    return name && name[0] ? Crc32::Compute(name) : 0;
}

uint32_t AIScriptAPINetworkHelper::ReadKey(lua_State* L, int index, uint32_t kind)
{
    // Undoes PushKeyHandle: the slot holds a number, so it passes through uintptr_t and must not
    // be dereferenced.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(AIScriptAPIHelper::GetHandle(L, index, kind)));
}

int AIScriptAPINetworkHelper::PushKeyHandle(lua_State* L, uint32_t kind, uint32_t key)
{
    // Widened through uintptr_t first, because a pointer may be larger than the key.
    return AIScriptAPIHelper::PushHandle(L, kind, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
}

Kernel::ServerInfos* AIScriptAPINetworkHelper::GetCurrentServerEntry(Kernel::NetworkInfos* infos)
{
    return infos ? infos->hServers.Get(infos->iCurrentServerID) : nullptr;
}

} // namespace Quarrion::EngineCore
