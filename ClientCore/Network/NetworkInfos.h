#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::ClientCore
{

// One session of a game server, as its host reports it.
struct SessionInfos
{
    EngineCore::String sName;
    uint32_t iUserCount = 0;
};

// One server the client knows: a game server (name, host, port, sessions, pings) or
// an HTTP server (its URL or host name and the session cookie sent with every request
// to it). The id is the entry's key in its table.
struct ServerInfos
{
    uint32_t iID = 0;
    EngineCore::String sAddress;
    int32_t iPort = -1;
    EngineCore::String sSessionCookie;
    EngineCore::String sName;
    EngineCore::IntegerHashTable<SessionInfos> hSessions;
    float fCurrentPingDelay = 0.0f;
    float fAveragePingDelay = 0.0f;
};

// The client's record of the network it knows: game servers by the CRC-32 of their
// names, HTTP servers by the CRC-32 of their URL or host name, which of them serve
// environments, authentication and data, the current server and session, and the
// statuses the scripts see. Main thread only.
class NetworkInfos
{
public:
    // Network status values.
    static constexpr uint32_t kStatusNone = 0;
    static constexpr uint32_t kStatusPending = 1;
    static constexpr uint32_t kStatusAuthenticated = 2;
    static constexpr uint32_t kStatusSearchFinished = 3;

    // The HTTP-server entry with that key; null when absent.
    ServerInfos* GetHTTPServer(uint32_t id);
    // The entry keyed by the CRC-32 of name (0 for an empty name); null when absent.
    ServerInfos* GetHTTPServer(const EngineCore::String& name);
    // The entry of name, added when missing, with its id, address and cookie set;
    // null only when it cannot be added.
    ServerInfos* AddHTTPServer(const EngineCore::String& name, const EngineCore::String& cookie);
    // The server of the id; null for id 0, otherwise created (with its id) when missing.
    ServerInfos* GetEnvironnmentServer() { return GetOrAddHTTPServer(iEnvironmentServerID); }
    ServerInfos* GetAuthenticateServer() { return GetOrAddHTTPServer(iAuthenticationServerID); }
    ServerInfos* GetDataServer() { return GetOrAddHTTPServer(iDataServerID); }

    EngineCore::IntegerHashTable<ServerInfos> hGameServers;
    EngineCore::IntegerHashTable<ServerInfos> hHTTPServers;
    uint32_t iEnvironmentServerID = 0;
    uint32_t iAuthenticationServerID = 0;
    uint32_t iDataServerID = 0;
    uint32_t iNetworkStatus = kStatusNone;
    uint32_t iCurrentServerID = 0;
    uint32_t iServerStatus = 0;
    uint32_t iCurrentSessionID = 0;
    uint32_t iSessionStatus = 0;

private:
    ServerInfos* GetOrAddHTTPServer(uint32_t id);
};

} // namespace Quarrion::ClientCore
