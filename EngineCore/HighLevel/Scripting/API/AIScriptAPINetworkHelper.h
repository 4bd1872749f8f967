#pragma once

#include "EngineCore/Kernel/Kernel.h"

#include <cstdint>

struct lua_State;

namespace Quarrion::EngineCore
{

// What the network, server and session packages share over the kernel's network
// information. Their handles carry the key of a server or a session (the CRC-32 of its
// name), not a pointer: the host's network code replaces the entries of the tables,
// so a key is the one reference that stays meaningful within a call. A nil, unknown
// or other-kind handle reads as key 0, which names the current server only while
// there is none.
class AIScriptAPINetworkHelper
{
public:
    // The kernel's network information; null outside Init...Shutdown.
    static Kernel::NetworkInfos* GetNetworkInfos();
    // The key that names a server or session: the CRC-32 of the name, 0 for the
    // empty name.
    static uint32_t GetNameKey(const char* name);
    // The key of the handle of that kind at index, 0 when the handle is unknown.
    static uint32_t ReadKey(lua_State* L, int index, uint32_t kind);
    // A new handle of that kind on key; nil for key 0.
    static int PushKeyHandle(lua_State* L, uint32_t kind, uint32_t key);
    // The entry of the current server in the servers table, or null (no information,
    // or no entry under the current key).
    static Kernel::ServerInfos* GetCurrentServerEntry(Kernel::NetworkInfos* infos);
};

} // namespace Quarrion::EngineCore
