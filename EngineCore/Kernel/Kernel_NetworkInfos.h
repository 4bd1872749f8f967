#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// One session of a server: its name and the number of its users as the server
// reports it.
struct Kernel::SessionInfos
{
    String sName;
    uint32_t iUserCount = 0;
};

// One server known to the scripts: its name and its sessions by session ID.
struct Kernel::ServerInfos
{
    String sName;
    IntegerHashTable<SessionInfos> hSessions;
};

// The kernel's record of network information, shared by the network, server and
// session script packages and the host's network code, which keeps it in step with
// its own connections once per frame. The kernel creates it empty in Init and
// destroys it in Shutdown; everything runs on the main thread. IDs of servers and
// sessions named by scripts are the CRC-32 of the name (0 for an empty name); the
// host's own servers and sessions carry the host's IDs.
struct Kernel::NetworkInfos
{
    // Values of iStatus.
    static constexpr uint32_t kStatusNone = 0;
    static constexpr uint32_t kStatusPending = 1;
    static constexpr uint32_t kStatusAuthenticated = 2;
    static constexpr uint32_t kStatusSearchFinished = 3;
    // Values of iCurrentServerStatus and iCurrentSessionStatus.
    static constexpr uint32_t kConnectionStatusNone = 0;
    static constexpr uint32_t kConnectionStatusPending = 1;
    static constexpr uint32_t kConnectionStatusConnected = 2;

    // The servers known to the scripts, by server ID (keys in ascending order).
    IntegerHashTable<ServerInfos> hServers;
    uint32_t iStatus = kStatusNone;
    // Key of the current server in hServers; 0 for none.
    uint32_t iCurrentServerID = 0;
    uint32_t iCurrentServerStatus = kConnectionStatusNone;
    // Last and average ping delays of the current server, in seconds.
    float fCurrentPingDelay = 0.0f;
    float fAveragePingDelay = 0.0f;
    // Key of the current session among the current server's sessions; 0 for none.
    uint32_t iCurrentSessionID = 0;
    uint32_t iCurrentSessionStatus = kConnectionStatusNone;
    // Address of the server that stores player environments, and how they are stored.
    String sEnvironmentURL;
    uint8_t eEnvironmentMethod = 0;
};

} // namespace Quarrion::EngineCore
