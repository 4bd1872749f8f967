#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Server.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPINetworkHelper.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using NetworkHelper = AIScriptAPINetworkHelper;

// The network information when the server handle at index names the current server,
// else null: every row answers for the current server only.
Kernel::NetworkInfos* ServerPackageInfosOfCurrent(lua_State* L, int index)
{
    Kernel::NetworkInfos* infos = NetworkHelper::GetNetworkInfos();
    if (!infos || NetworkHelper::ReadKey(L, index, AIStack::kHandleKindServer) != infos->iCurrentServerID)
        return nullptr;
    return infos;
}

// The session at the position given by argument index of the current server's entry
// when the handle at 1 names the current server, else null.
const Kernel::SessionInfos* ServerPackageSessionAt(lua_State* L, int index)
{
    const Kernel::ServerInfos* server = NetworkHelper::GetCurrentServerEntry(ServerPackageInfosOfCurrent(L, 1));
    const uint32_t position = Helper::ReadUnsigned(L, index);
    if (!server || position >= server->hSessions.GetCount())
        return nullptr;
    return server->hSessions.GetAt(position);
}

int AIScriptAPI_Server_getStatus(lua_State* L)
{
    const Kernel::NetworkInfos* infos = ServerPackageInfosOfCurrent(L, 1);
    return Helper::PushUnsigned(L, infos ? infos->iCurrentServerStatus : 0);
}

int AIScriptAPI_Server_getName(lua_State* L)
{
    const Kernel::ServerInfos* server = NetworkHelper::GetCurrentServerEntry(ServerPackageInfosOfCurrent(L, 1));
    return Helper::PushString(L, server ? server->sName.GetBuffer() : "");
}

int AIScriptAPI_Server_getCurrentPingDelay(lua_State* L)
{
    const Kernel::NetworkInfos* infos = ServerPackageInfosOfCurrent(L, 1);
    return Helper::PushNumber(L, infos ? infos->fCurrentPingDelay : 0.0f);
}

int AIScriptAPI_Server_getAveragePingDelay(lua_State* L)
{
    const Kernel::NetworkInfos* infos = ServerPackageInfosOfCurrent(L, 1);
    return Helper::PushNumber(L, infos ? infos->fAveragePingDelay : 0.0f);
}

int AIScriptAPI_Server_getSessionCount(lua_State* L)
{
    const Kernel::ServerInfos* server = NetworkHelper::GetCurrentServerEntry(ServerPackageInfosOfCurrent(L, 1));
    return Helper::PushUnsigned(L, server ? server->hSessions.GetCount() : 0);
}

int AIScriptAPI_Server_getSessionNameAt(lua_State* L)
{
    const Kernel::SessionInfos* session = ServerPackageSessionAt(L, 2);
    return Helper::PushString(L, session ? session->sName.GetBuffer() : "");
}

int AIScriptAPI_Server_getSessionUserCountAt(lua_State* L)
{
    const Kernel::SessionInfos* session = ServerPackageSessionAt(L, 2);
    return Helper::PushUnsigned(L, session ? session->iUserCount : 0);
}

// Makes the named session of the current server current and pending; the host's
// network code joins or creates it at its next update. A name the server's entry
// does not hold yet gets an entry without users.
int AIScriptAPI_Server_setCurrentSession(lua_State* L)
{
    Kernel::NetworkInfos* infos = ServerPackageInfosOfCurrent(L, 1);
    if (!infos)
    {
        Log::Warning(kLogCategoryScripting, "You must connect to a server in order to create or connect to a session");
        return 0;
    }
    const char* name = Helper::ReadString(L, 2);
    const uint32_t key = NetworkHelper::GetNameKey(name);
    infos->iCurrentSessionID = key;
    infos->iCurrentSessionStatus = Kernel::NetworkInfos::kConnectionStatusPending;
    Kernel::ServerInfos* server = NetworkHelper::GetCurrentServerEntry(infos);
    if (key != 0 && server && !server->hSessions.Get(key) && server->hSessions.AddEmpty(key))
    {
        Kernel::SessionInfos* session = server->hSessions.Get(key);
        session->sName = name;
        session->iUserCount = 0;
    }
    return 0;
}

int AIScriptAPI_Server_getCurrentSession(lua_State* L)
{
    const Kernel::NetworkInfos* infos = ServerPackageInfosOfCurrent(L, 1);
    return NetworkHelper::PushKeyHandle(L, AIStack::kHandleKindSession, infos ? infos->iCurrentSessionID : 0);
}

// The message manager addresses events to users, and a server key names none: an
// event for the server is refused here rather than delivered to a wrong target.
int AIScriptAPI_Server_sendEvent(lua_State* L)
{
    if (ServerPackageInfosOfCurrent(L, 1))
        Log::Warning(kLogCategoryScripting, "server.sendEvent ( ) : server events are not delivered");
    return 0;
}
} // namespace

AIScriptAPI_Server oAIScriptAPI_Server;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Server::_aTheFunctions[] = {
    {"getStatus", AIScriptAPI_Server_getStatus, "nStatus", "hServer",
     "Returns the state of the connection to the server", 0},
    {"getName", AIScriptAPI_Server_getName, "sName", "hServer", "Returns the name of the server", 0},
    {"getCurrentPingDelay", AIScriptAPI_Server_getCurrentPingDelay, "nDelay", "hServer",
     "Returns the last ping delay of the server", 0},
    {"getAveragePingDelay", AIScriptAPI_Server_getAveragePingDelay, "nDelay", "hServer",
     "Returns the average ping delay of the server", 0},
    {"getSessionCount", AIScriptAPI_Server_getSessionCount, "nCount", "hServer",
     "Returns the number of sessions of the server", 0},
    {"getSessionNameAt", AIScriptAPI_Server_getSessionNameAt, "sName", "hServer, nIndex",
     "Returns the name of a session of the server", 0},
    {"getSessionUserCountAt", AIScriptAPI_Server_getSessionUserCountAt, "nCount", "hServer, nIndex",
     "Returns the number of users of a session of the server", 0},
    {"setCurrentSession", AIScriptAPI_Server_setCurrentSession, "", "hServer, sName",
     "Creates or joins a session of the server by its name", 0},
    {"getCurrentSession", AIScriptAPI_Server_getCurrentSession, "hSession", "hServer",
     "Returns the current session of the server", 0},
    {"sendEvent", AIScriptAPI_Server_sendEvent, "", "hServer, sAIModel, sEvent, ...",
     "Sends an event to the server", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Server::_aTheConstants[] = {
    {"kStatusConnected", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kStatusPending", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kStatusNone", kConstantTypeNumber, 0.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Server::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Server::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
