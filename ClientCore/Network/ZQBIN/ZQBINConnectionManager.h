#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{
class Buffer;
}

namespace Quarrion::ClientCore
{

// One ZQBIN connection's request: the frames queued for sending on it. Connections
// are not made yet, so no request exists; sending through one is refused (logged).
class ZQBINRequest
{
public:
    bool SendStream(const EngineCore::Buffer& frames);
};

// The ZQBIN connections of the client: to the server (its client and stream
// connections) or, for a player hosting a session, to each user. Sessions cannot be
// joined or hosted yet: there is no connection, and this player never hosts.
class ZQBINConnectionManager
{
public:
    // The back ends of network requests and connection managers: TCP is the only one
    // that works; the other three are empty.
    enum Protocol : int32_t
    {
        kProtocolTCP = 1,
        kProtocolBLT = 2,
        kProtocolPSP = 3,
        kProtocolWII = 4,
    };
    static bool IsProtocolAvailable(int32_t protocol) { return protocol == kProtocolTCP; }

    bool IsHosting() const { return false; }
    // The client's stream connection; null when not connected.
    ZQBINRequest* GetClientStreamRequest() const { return nullptr; }
    // The stream connection of a user of a hosted session; null when none.
    ZQBINRequest* GetStreamRequestForUser(uint32_t) const { return nullptr; }
};

} // namespace Quarrion::ClientCore
