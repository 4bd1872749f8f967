/*
 * Lets scripts ask for the state and name of the current network session. Both functions first
 * check the session handle against the shared network information and answer with 0 or an empty
 * name when it does not match. Nothing is changed here; the tables at the end publish the
 * functions and the status values.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Session.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPINetworkHelper.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using NetworkHelper = AIScriptAPINetworkHelper;

// The network information when there is a current server and the session handle at
// index names its current session (a nil or unknown handle reads as key 0), else null.
Kernel::NetworkInfos* SessionPackageInfosOfCurrent(lua_State* L, int index)
{
    Kernel::NetworkInfos* infos = NetworkHelper::GetNetworkInfos();
    // A server ID of 0 means no current server. With a server but no current session the session
    // ID is 0, so a nil handle matches and the information is returned.
    if (!infos || infos->iCurrentServerID == 0 ||
        NetworkHelper::ReadKey(L, index, AIStack::kHandleKindSession) != infos->iCurrentSessionID)
        return nullptr;
    return infos;
}

int AIScriptAPI_Session_getStatus(lua_State* L)
{
    const Kernel::NetworkInfos* infos = SessionPackageInfosOfCurrent(L, 1);
    return Helper::PushUnsigned(L, infos ? infos->iCurrentSessionStatus : 0);
}

int AIScriptAPI_Session_getName(lua_State* L)
{
    Kernel::NetworkInfos* infos = SessionPackageInfosOfCurrent(L, 1);
    // The match may rest on key 0, which names no session, so that case is sorted out before the
    // lookup.
    const Kernel::ServerInfos* server =
        infos && infos->iCurrentSessionID != 0 ? NetworkHelper::GetCurrentServerEntry(infos) : nullptr;
    // The server's entry may not hold the session, in which case the name is empty.
    const Kernel::SessionInfos* session = server ? server->hSessions.Get(infos->iCurrentSessionID) : nullptr;
    return Helper::PushString(L, session ? session->sName.GetBuffer() : "");
}
} // namespace

AIScriptAPI_Session oAIScriptAPI_Session;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Session::_aTheFunctions[] = {
    {"getStatus", AIScriptAPI_Session_getStatus, "nStatus", "hSession",
     "Returns the state of the connection to the session", 0},
    {"getName", AIScriptAPI_Session_getName, "sName", "hSession", "Returns the name of the session", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// getStatus pushes the stored status unchanged, so these literals must stay equal to the values
// the network information uses.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Session::_aTheConstants[] = {
    {"kStatusConnected", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kStatusPending", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kStatusNone", kConstantTypeNumber, 0.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Session::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Session::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
