/*
 * Connects the script functions for logging in, listing servers and choosing, opening or searching
 * for one to the kernel's network state. Most requests call the kernel singleton, while the
 * getters only read the shared network infos, which may be absent, so they have a fallback for
 * that case. setCurrentServer makes no kernel request and instead writes its wish into those
 * infos. The two tables at the end pair functions and constants with their script names, and the
 * count methods tell a caller how many rows it may read.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Network.h"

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

// A port: the number truncated to a signed integer, of which the low 16 bits count.
uint16_t NetworkPackageReadPort(lua_State* L, int index)
{
    // The detour through unsigned 32 bits gives the mask a defined bit pattern to work on: 70000
    // becomes 4464, and -1 becomes 65535.
    return static_cast<uint16_t>(static_cast<uint32_t>(Helper::ReadSigned(L, index)) & 0xFFFFu);
}

// The requests go to the host through the kernel, which sets the network state and
// warns when the host installed nothing to carry them out.
int AIScriptAPI_Network_authenticate(lua_State* L)
{
    Kernel::GetInstance()->NetworkAuthenticate(String(Helper::ReadString(L, 1)), String(Helper::ReadString(L, 2)),
                                               String(Helper::ReadString(L, 3)));
    return 0;
}

int AIScriptAPI_Network_disconnect(lua_State*)
{
    Kernel::GetInstance()->NetworkDisconnect();
    return 0;
}

int AIScriptAPI_Network_getStatus(lua_State* L)
{
    const Kernel::NetworkInfos* infos = NetworkHelper::GetNetworkInfos();
    // Missing infos read as kStatusNone, so a script cannot tell the two cases apart.
    return Helper::PushUnsigned(L, infos ? infos->iStatus : Kernel::NetworkInfos::kStatusNone);
}

int AIScriptAPI_Network_getServerCount(lua_State* L)
{
    const Kernel::NetworkInfos* infos = NetworkHelper::GetNetworkInfos();
    return Helper::PushUnsigned(L, infos ? infos->hServers.GetCount() : 0);
}

int AIScriptAPI_Network_getServerNameAt(lua_State* L)
{
    const Kernel::NetworkInfos* infos = NetworkHelper::GetNetworkInfos();
    const uint32_t index = Helper::ReadUnsigned(L, 1);
    // The null test comes first because the bound is read through the same pointer. Indices start
    // at 0: with three servers 0 to 2 are valid, and 3 gives the empty string.
    if (!infos || index >= infos->hServers.GetCount())
        return Helper::PushString(L, "");
    return Helper::PushString(L, infos->hServers.GetAt(index)->sName.GetBuffer());
}

// Makes the named server current and pending; the host's network code connects to it
// at its next update. A name the table does not hold yet gets an entry without
// sessions; the empty name leaves no current server, pending all the same.
int AIScriptAPI_Network_setCurrentServer(lua_State* L)
{
    Kernel::NetworkInfos* infos = NetworkHelper::GetNetworkInfos();
    if (!infos)
        return 0;
    const char* name = Helper::ReadString(L, 1);
    const uint32_t key = NetworkHelper::GetNameKey(name);
    infos->iCurrentServerID = key;
    // Key 0 means no server and must not get an entry. AddEmpty runs only when the key is not
    // found, and the name is stored only when the entry was made. If that fails, iCurrentServerID
    // still holds the new key.
    if (key != 0 && !infos->hServers.Get(key) && infos->hServers.AddEmpty(key))
        infos->hServers.Get(key)->sName = name;
    // Set even when the same server was current already, so a repeated call asks for the
    // connection again.
    infos->iCurrentServerStatus = Kernel::NetworkInfos::kConnectionStatusPending;
    return 0;
}

int AIScriptAPI_Network_getCurrentServer(lua_State* L)
{
    const Kernel::NetworkInfos* infos = NetworkHelper::GetNetworkInfos();
    return NetworkHelper::PushKeyHandle(L, AIStack::kHandleKindServer, infos ? infos->iCurrentServerID : 0);
}

int AIScriptAPI_Network_createServer(lua_State* L)
{
    const uint16_t port = NetworkPackageReadPort(L, 1);
    // Cleared before the kernel call, since afterwards this would overwrite any status that the
    // call had set.
    if (Kernel::NetworkInfos* infos = NetworkHelper::GetNetworkInfos())
        infos->iCurrentServerStatus = Kernel::NetworkInfos::kConnectionStatusNone;
    Kernel::GetInstance()->NetworkCreateHost(port);
    return 0;
}

int AIScriptAPI_Network_searchForServers(lua_State* L)
{
    Kernel::GetInstance()->NetworkSearchLANServer(NetworkPackageReadPort(L, 1));
    return 0;
}
} // namespace

AIScriptAPI_Network oAIScriptAPI_Network;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Network::_aTheFunctions[] = {
    {"authenticate", AIScriptAPI_Network_authenticate, "", "sURL, sLogin, sPassword",
     "Logs in to the front server at the address", 0},
    {"disconnect", AIScriptAPI_Network_disconnect, "", "", "Disconnects from the network", 0},
    {"getStatus", AIScriptAPI_Network_getStatus, "nStatus", "", "Returns the state of the network", 0},
    {"getServerCount", AIScriptAPI_Network_getServerCount, "nCount", "", "Returns the number of known servers", 0},
    {"getServerNameAt", AIScriptAPI_Network_getServerNameAt, "sName", "nIndex",
     "Returns the name of a known server", 0},
    {"setCurrentServer", AIScriptAPI_Network_setCurrentServer, "", "sName", "Connects to a server by its name", 0},
    {"getCurrentServer", AIScriptAPI_Network_getCurrentServer, "hServer", "", "Returns the current server", 0},
    {"createServer", AIScriptAPI_Network_createServer, "", "nPort", "Opens a server on a port of this machine", 0},
    {"searchForServers", AIScriptAPI_Network_searchForServers, "", "nPort",
     "Searches the local network for servers on a port", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// getStatus returns the kernel's own numbers and scripts compare them with these rows, so the
// kStatus values here must stay equal to those in Kernel::NetworkInfos.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Network::_aTheConstants[] = {
    {"kStatusAuthenticated", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kStatusPending", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kStatusNone", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kStatusSearchFinished", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kDefaultServerPort", kConstantTypeNumber, 5354.0f, nullptr, 0},
    {"kBluetoothServerPort", kConstantTypeNumber, 0.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Network::GetFunctionsCount() const
{
    // The closing row is not counted: nine functions make ten rows, and the result is 9. A new row
    // needs no change here.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Network::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
