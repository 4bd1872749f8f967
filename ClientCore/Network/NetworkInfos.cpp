/*
 * Looks up and creates entries of the HTTP server table, keyed by the CRC-32 of a name or by an id
 * passed in.
 */
#include "ClientCore/Network/NetworkInfos.h"

#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Quarrion::ClientCore
{

using EngineCore::Crc32;
using EngineCore::String;

ServerInfos* NetworkInfos::GetHTTPServer(uint32_t id)
{
    return hHTTPServers.Get(id);
}

ServerInfos* NetworkInfos::GetHTTPServer(const String& name)
{
    return hHTTPServers.Get(Crc32::Compute(name));
}

ServerInfos* NetworkInfos::AddHTTPServer(const String& name, const String& cookie)
{
    uint32_t key = Crc32::Compute(name);
    ServerInfos* server = hHTTPServers.Get(key);
    if (!server)
    {
        if (!hHTTPServers.AddEmpty(key))
            return nullptr;
        server = hHTTPServers.Get(key);
    }
    // An entry already there is rewritten too, so a second call with the same name replaces its
    // cookie.
    server->iID = key;
    server->sAddress = name;
    server->sSessionCookie = cookie;
    return server;
}

ServerInfos* NetworkInfos::GetOrAddHTTPServer(uint32_t id)
{
    if (id == 0)
        return nullptr;
    ServerInfos* server = hHTTPServers.Get(id);
    if (server)
        return server;
    if (!hHTTPServers.AddEmpty(id))
        return nullptr;
    server = hHTTPServers.Get(id);
    // The address stays empty, since a CRC-32 cannot be turned back into its text; the caller
    // fills it in.
    server->iID = id;
    return server;
}

} // namespace Quarrion::ClientCore
