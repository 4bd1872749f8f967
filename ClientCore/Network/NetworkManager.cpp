/*
 * Keeps two records of servers and sessions in step, the client's own and the kernel's, and passes
 * the kernel's network callbacks on to the HTTP and ZQBIN connection managers. Init creates those
 * managers and installs the callbacks, which carry this object as their last argument. From then
 * on RunOneFrame runs both managers, reconciles the two records in UpdateNetworkInfos and takes
 * the last error left by SetLastNetworkError. A switch of server or session requested in the
 * kernel's record is turned into a host change or a system message there. The rest builds and
 * splits URLs, host names and ports.
 */
#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/AddressScheme.h"
#include "Platform/Sockets.h"

#include <string>

namespace Quarrion::ClientCore
{

using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::String;

namespace
{

// base cut before its first "/" from position 10 (past the scheme and the start of
// the host name), then url; base then url for an address without a leading "/".
String JoinUrl(const String& url, const String& base)
{
    // The two texts are joined with nothing between them, so base has to bring its own final "/".
    if (!url.BeginsBy(String("/")))
        return base + url;
    uint32_t slash = base.FindFirst("/", 10);
    return (slash == String::kNone ? base : base.Left(slash)) + url;
}

// A port text: a decimal number from 1 to 65535, else 0.
int ReadPort(const char* text, uint32_t length)
{
    // Five digits at most keep the sum below within 99999, so it cannot overflow; "70000" gets
    // through here and is turned into 0 by the last test.
    if (length == 0 || length > 5)
        return 0;
    int port = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        port = port * 10 + (text[i] - '0');
    }
    return port <= 65535 ? port : 0;
}

}

NetworkManager* NetworkManager::GetNewNetworkManager()
{
    NetworkManager* manager = nullptr;
    Memory::Alloc(manager, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault);
    return manager;
}

NetworkManager::NetworkManager()
{
    // The record exists from construction on, while the two connection managers come only with
    // Init.
    Memory::Alloc(pNetworkInfos, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault);
}

NetworkManager::~NetworkManager()
{
    bStopped.store(true, std::memory_order_release);
    // The callbacks hold a pointer to this object and reach into the connection managers, so they
    // are taken out before anything is freed. Without a kernel none were installed.
    if (pKernel)
        InstallKernelCallbacks(false);
    Memory::Free(pHTTPConnectionManager, true);
    Memory::Free(pZQBINConnectionManager, true);
    Memory::Free(pNetworkInfos, true);
    if (pGameManager)
        pGameManager->Init(nullptr);
}

bool NetworkManager::Init(EngineCore::Kernel* kernel, GameManager* gameManager)
{
    pKernel = kernel;
    pGameManager = gameManager;
    // A second Init keeps the managers it finds. One that could not be allocated stays unset,
    // which is why the other methods test these pointers before use.
    if (!pHTTPConnectionManager &&
        Memory::Alloc(pHTTPConnectionManager, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        pHTTPConnectionManager->SetNetworkManager(this);
    if (!pZQBINConnectionManager &&
        Memory::Alloc(pZQBINConnectionManager, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        pZQBINConnectionManager->SetNetworkManager(this);

    String host;
    int port = kDefaultProxyPort;
    // When no settings can be read, the proxy fields keep their values; settings with an empty
    // host clear them and put the port at -1.
    if (SystemInfo::GetProxySettings(&host, &port))
    {
        if (!host.IsEmpty())
        {
            Log::MessageF(kLogCategoryNone, "Socks Proxy Host : %s ", host.GetBuffer());
            Log::MessageF(kLogCategoryNone, "Socks Proxy Port : %i ", port);
            sProxyHost = host;
            iProxyPort = port;
        }
        else
        {
            sProxyHost.Empty();
            iProxyPort = -1;
        }
    }
    // Running without a kernel counts as success: there are no callbacks to install and the magic
    // number is left as it is.
    if (!kernel)
        return true;
    InstallKernelCallbacks(true);
    // Frames of the editor and of the player never meet.
    MessageBuilder::SetMagicNumber(kernel->GetMode() == EngineCore::Kernel::kModeEditor);
    return true;
}

void NetworkManager::InstallKernelCallbacks(bool install)
{
    // One method installs and removes, so both always cover the same five callbacks. The pointer
    // passed here comes back as the manager argument of the static functions, which cast it and
    // test it for null.
    void* self = install ? this : nullptr;
    pKernel->SetOpenURLCallback(install ? &ConnectionOpenURL : nullptr, self);
    pKernel->SetNetworkCreateHostCallback(install ? &CreateHost : nullptr, self);
    pKernel->SetNetworkSearchLANServerCallback(install ? &SearchLANServer : nullptr, self);
    pKernel->SetNetworkAuthenticateCallback(install ? &ConnectionNetworkAuthenticate : nullptr, self);
    pKernel->SetNetworkDisconnectCallback(install ? &ConnectionNetworkDisconnect : nullptr, self);
}

uint32_t NetworkManager::GetGameID() const
{
    return pGameManager ? pGameManager->GetGameID() : 0;
}

bool NetworkManager::RunOneFrame()
{
    // The connection managers run before the records are reconciled, so what they change in the
    // client's record reaches the kernel within the same frame.
    if (pZQBINConnectionManager)
        pZQBINConnectionManager->RunOneFrame();
    if (pHTTPConnectionManager)
        pHTTPConnectionManager->RunOneFrame();
    if (pKernel && pKernel->IsInitialized())
        UpdateNetworkInfos();
    // Taking the error also clears it, so it is logged once. The statuses drop to 0 after the
    // records were reconciled; the kernel's copy follows in a later frame.
    String error = GetLastNetworkError();
    if (!error.IsEmpty())
    {
        Log::Warning(kLogCategoryNetwork, error.GetBuffer());
        if (pNetworkInfos)
        {
            pNetworkInfos->iServerStatus = 0;
            pNetworkInfos->iSessionStatus = 0;
        }
    }
    return true;
}

bool NetworkManager::Reset(bool restart)
{
    bStopped.store(true, std::memory_order_release);
    if (pNetworkInfos)
    {
        NetworkInfos& c = *pNetworkInfos;
        c.iNetworkStatus = c.iServerStatus = c.iSessionStatus = 0;
        c.iCurrentServerID = c.iCurrentSessionID = 0;
        c.iEnvironmentServerID = c.iDataServerID = 0;
        c.hHTTPServers.RemoveAll(true);
        c.hGameServers.RemoveAll(true);
    }
    if (Kernel::NetworkInfos* k = pKernel ? pKernel->GetNetworkInfos() : nullptr)
    {
        // Both sides have to be emptied before UpdateNetworkInfos runs: it fills the smaller
        // server table from the larger one, so a table cleared alone would get its old entries
        // back.
        k->hServers.RemoveAll(true);
        k->iStatus = k->iCurrentServerID = k->iCurrentServerStatus = 0;
        k->fCurrentPingDelay = k->fAveragePingDelay = 0.0f;
        k->iCurrentSessionID = k->iCurrentSessionStatus = 0;
    }
    // The kernel's environment URL is not cleared above. If it is set, this call creates its
    // server entry anew, without a cookie, and makes it the data server as well, because that id
    // is now 0.
    UpdateNetworkInfos();
    if (pHTTPConnectionManager)
        pHTTPConnectionManager->Reset(restart);
    if (pZQBINConnectionManager)
        pZQBINConnectionManager->Reset();
    // The flag stays raised during the whole reset and is lowered only for a restart. The result
    // is true when the manager remains stopped.
    bStopped.store(!restart, std::memory_order_release);
    return !restart;
}

// Reconciles the two records, each of which can lead. Status 1 on the kernel's side together with
// an id the client does not have is a request and flows in; otherwise the client's statuses flow
// out. The connection is touched only at the end, once both tables agree on the servers involved.
void NetworkManager::UpdateNetworkInfos()
{
    Kernel::NetworkInfos* k = pKernel ? pKernel->GetNetworkInfos() : nullptr;
    if (!k || !pNetworkInfos)
        return;
    NetworkInfos& c = *pNetworkInfos;
    k->iStatus = c.iNetworkStatus;

    bool changed = false;
    // Example: the kernel holds server 7 with status 1 while the client is on server 3 with status
    // 2. The client moves to 7 with status 1, and SetHost follows below. Id 0 gives status 0
    // instead, which drops the host.
    if (k->iCurrentServerStatus == 1 && k->iCurrentServerID != c.iCurrentServerID)
    {
        c.iCurrentServerID = k->iCurrentServerID;
        c.iServerStatus = k->iCurrentServerStatus = c.iCurrentServerID != 0 ? 1 : 0;
        changed = true;
    }
    else
        k->iCurrentServerStatus = c.iServerStatus;

    if (k->iCurrentSessionStatus == 1)
    {
        // A new session is accepted only while the server status is 2. Until then neither branch
        // applies, and the kernel's request keeps its status 1 and is looked at again in the next
        // call.
        if (k->iCurrentSessionID == c.iCurrentSessionID)
            k->iCurrentSessionStatus = c.iSessionStatus;
        else if (c.iServerStatus == 2)
        {
            c.iCurrentSessionID = k->iCurrentSessionID;
            c.iSessionStatus = k->iCurrentSessionStatus = c.iCurrentSessionID != 0 ? 1 : 0;
            changed = true;
        }
    }
    else
        k->iCurrentSessionStatus = c.iSessionStatus;

    // Only a difference in count starts the copying, and this block adds entries without removing
    // one.
    if (k->hServers.GetCount() != c.hGameServers.GetCount())
    {
        if (k->hServers.GetCount() > c.hGameServers.GetCount())
        {
            for (uint32_t i = 0; i < k->hServers.GetCount(); ++i)
            {
                const uint32_t id = *k->hServers.GetKeyAt(i);
                if (c.hGameServers.Get(id) || !c.hGameServers.AddEmpty(id))
                    continue;
                ServerInfos* entry = c.hGameServers.Get(id);
                entry->iID = id;
                entry->sName = k->hServers.GetAt(i)->sName;
                // A new entry has no address yet, and its name may still be "host:port":
                // "play:7000" becomes address "play" and port 7000. An address that differs from
                // the name is left alone.
                if (entry->sAddress.IsEmpty() || entry->sAddress.IsSameText(entry->sName))
                {
                    Log::MessageF(kLogCategoryNone, "----- BuildHostName %s - %s", entry->sName.GetBuffer(),
                                  entry->sAddress.GetBuffer());
                    int port = 0;
                    BuildHostName(entry->sName, entry->sAddress, port);
                    entry->iPort = port;
                }
                k->iCurrentServerStatus = 1;
                c.iServerStatus = 1;
            }
        }
        // Tested anew rather than as an else, because the loop above may have turned the
        // difference around. With kernel keys 1, 2, 3 and client keys 4, 5 the client grows to
        // five, and 4 and 5 then go to the kernel. Only the name travels this way.
        if (c.hGameServers.GetCount() > k->hServers.GetCount())
            for (uint32_t i = 0; i < c.hGameServers.GetCount(); ++i)
            {
                const uint32_t id = *c.hGameServers.GetKeyAt(i);
                if (!k->hServers.Get(id) && k->hServers.AddEmpty(id))
                    k->hServers.Get(id)->sName = c.hGameServers.GetAt(i)->sName;
            }
    }

    // An empty URL gives id 0, for which GetEnvironnmentServer returns null, so clearing the URL
    // adds no entry.
    const uint32_t environment = k->sEnvironmentURL.IsEmpty() ? 0 : EngineCore::Crc32::Compute(k->sEnvironmentURL);
    if (environment != c.iEnvironmentServerID)
    {
        c.iEnvironmentServerID = environment;
        // The environment server doubles as data server only while none is set; an id already
        // there is kept.
        if (c.iDataServerID == 0)
            c.iDataServerID = environment;
        ServerInfos* server = c.GetEnvironnmentServer();
        if (pGameManager)
            pGameManager->SetEnvironmentMethod(1);
        // True for an entry just created, whose address is empty. The cookie goes with the old
        // address, so that it is not sent to another server.
        if (server && !server->sAddress.IsSameText(k->sEnvironmentURL))
        {
            server->sAddress = k->sEnvironmentURL;
            server->sSessionCookie.Empty();
        }
    }

    // Looked up only now, since the server just requested may have been added by the copying
    // above.
    ServerInfos* current = c.hGameServers.Get(c.iCurrentServerID);
    if (c.iServerStatus == 2 && c.iSessionStatus != 2 && current)
    {
        Kernel::ServerInfos* mirror = k->hServers.Get(c.iCurrentServerID);
        if (!mirror && k->hServers.AddEmpty(c.iCurrentServerID))
            mirror = k->hServers.Get(c.iCurrentServerID);
        if (mirror)
        {
            for (uint32_t i = 0; i < current->hSessions.GetCount(); ++i)
            {
                const uint32_t id = *current->hSessions.GetKeyAt(i);
                // The entry is fetched again after the attempt to add it; if that failed, the
                // session is skipped.
                if (!mirror->hSessions.Get(id))
                    mirror->hSessions.AddEmpty(id);
                if (Kernel::SessionInfos* session = mirror->hSessions.Get(id))
                {
                    session->sName = current->hSessions.GetAt(i)->sName;
                    session->iUserCount = current->hSessions.GetAt(i)->iUserCount;
                }
            }
            // Going from the last entry down keeps a removal from disturbing the indices still to
            // visit. The test comes before the decrement, so a count of 3 visits 2, 1, 0 and a
            // count of 0 visits nothing, although i is unsigned.
            for (uint32_t i = mirror->hSessions.GetCount(); i-- > 0;)
            {
                const uint32_t id = *mirror->hSessions.GetKeyAt(i);
                if (current->hSessions.Get(id))
                    continue;
                // The session the kernel has selected is kept even when the server does not list
                // it: it is copied into the client's record instead of being removed, so the
                // selection keeps its entry.
                if (id == k->iCurrentSessionID)
                {
                    if (current->hSessions.AddEmpty(id))
                    {
                        current->hSessions.Get(id)->sName = mirror->hSessions.GetAt(i)->sName;
                        current->hSessions.Get(id)->iUserCount = mirror->hSessions.GetAt(i)->iUserCount;
                    }
                }
                else
                    mirror->hSessions.RemoveAt(i);
            }
        }
    }
    if (c.iServerStatus == 2 && current)
    {
        k->fCurrentPingDelay = current->fCurrentPingDelay;
        k->fAveragePingDelay = current->fAveragePingDelay;
    }

    // Without a switch accepted in this call the connection is left alone; otherwise SetHost would
    // be repeated every frame.
    if (!changed || !pZQBINConnectionManager)
        return;
    ZQBINConnectionManager& connections = *pZQBINConnectionManager;
    if (c.iServerStatus == 0)
        connections.SetHost(String(), ZQBINConnectionManager::kNoPort);
    else if (c.iServerStatus == 1)
    {
        if (current)
            connections.SetHost(current->sAddress, static_cast<uint16_t>(current->iPort));
        else
            connections.SetHost(String(), ZQBINConnectionManager::kNoPort);
    }
    else if (c.iServerStatus == 2 && connections.GetBufferRequest())
    {
        // Status 2 at this point means that a session changed, because a change of server leaves 0
        // or 1. Session status 0 announces that the user left, 1 asks to join.
        if (c.iSessionStatus == 0)
            connections.GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandUserLeft);
        else if (c.iSessionStatus == 1)
            connections.GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandJoinSession);
    }
}

// Requires pNetworkInfos, which the callers test first. Both server tables go together, since the
// next UpdateNetworkInfos would refill one from the other.
void NetworkManager::ClearCurrentServer()
{
    NetworkInfos& c = *pNetworkInfos;
    c.iCurrentServerID = c.iCurrentSessionID = 0;
    c.iServerStatus = c.iSessionStatus = 0;
    c.hGameServers.RemoveAll(true);
    if (Kernel::NetworkInfos* k = pKernel ? pKernel->GetNetworkInfos() : nullptr)
        k->hServers.RemoveAll(true);
}

void NetworkManager::ConnectionOpenURL(const String& url, const String& target, void* manager)
{
    auto* self = static_cast<NetworkManager*>(manager);
    if (self && self->pHTTPConnectionManager)
        self->pHTTPConnectionManager->OpenURL(url, target);
}

void NetworkManager::CreateHost(uint16_t port, void* manager)
{
    auto* self = static_cast<NetworkManager*>(manager);
    if (self && self->pZQBINConnectionManager)
        self->pZQBINConnectionManager->CreateHost(port);
}

void NetworkManager::SearchLANServer(uint16_t port, void* manager)
{
    auto* self = static_cast<NetworkManager*>(manager);
    if (!self || !self->pZQBINConnectionManager || !self->pNetworkInfos)
        return;
    // Servers known so far go before the search starts, so its results do not mix with older ones.
    self->ClearCurrentServer();
    self->pNetworkInfos->iNetworkStatus = NetworkInfos::kStatusPending;
    self->pZQBINConnectionManager->SearchLANServerOnPort(port);
}

void NetworkManager::ConnectionNetworkAuthenticate(const String& url, const String& login, const String& password,
                                                   void* manager)
{
    auto* self = static_cast<NetworkManager*>(manager);
    if (!self || !self->pHTTPConnectionManager || !self->pNetworkInfos)
        return;
    NetworkInfos& c = *self->pNetworkInfos;
    self->ClearCurrentServer();
    String address = url;
    // The known authentication server is fetched only for a non-zero id. Its address serves when
    // the caller gives no url; with neither, nothing is sent and the network status stays as it
    // was.
    ServerInfos* server = c.iAuthenticationServerID ? c.GetAuthenticateServer() : nullptr;
    if (address.IsEmpty() && server)
        address = server->sAddress;
    if (address.IsEmpty())
        return;
    if (!server)
    {
        // The first address used fixes the authentication server's id and entry. A later call with
        // another url posts there but leaves this entry unchanged, hence the comparison before the
        // cookie is used.
        c.iAuthenticationServerID = EngineCore::Crc32::Compute(address);
        server = c.GetAuthenticateServer();
        if (server)
            server->sAddress = address;
    }
    c.iNetworkStatus = NetworkInfos::kStatusPending;
    // Both values are added before SendPostMessage is called, as they belong to that post.
    self->pHTTPConnectionManager->AddPostValue(String("LOGIN"), login);
    self->pHTTPConnectionManager->AddPostValue(String("PWD"), password);
    // The authentication server's session cookie goes only to that server.
    String cookie;
    if (server && server->sAddress.IsSameText(address))
        cookie = server->sSessionCookie;
    self->pHTTPConnectionManager->SendPostMessage(self->BuildValidUrl(address, String()), cookie, &ProcessXML,
                                                  nullptr, self);
}

void NetworkManager::ConnectionNetworkDisconnect(void* manager)
{
    auto* self = static_cast<NetworkManager*>(manager);
    if (!self || !self->pHTTPConnectionManager || !self->pNetworkInfos)
        return;
    if (self->pZQBINConnectionManager)
        self->pZQBINConnectionManager->SetHost(String(), ZQBINConnectionManager::kNoPort);
    NetworkInfos& c = *self->pNetworkInfos;
    c.iNetworkStatus = c.iServerStatus = c.iSessionStatus = 0;
    c.iCurrentServerID = 0;
    c.iEnvironmentServerID = c.iDataServerID = 0;
    c.hHTTPServers.RemoveAll(true);
    c.hGameServers.RemoveAll(true);
    // The environment URL must be empty before UpdateNetworkInfos runs, or its id would be
    // computed again and its server entry added back to the table just cleared.
    if (Kernel::NetworkInfos* k = self->pKernel ? self->pKernel->GetNetworkInfos() : nullptr)
    {
        k->hServers.RemoveAll(true);
        k->iCurrentServerID = 0;
        k->sEnvironmentURL.Empty();
    }
    self->UpdateNetworkInfos();
}

void NetworkManager::SetTimeLimits(const NetworkTimeLimits& limits)
{
    if (pHTTPConnectionManager)
        pHTTPConnectionManager->SetTimeLimits(limits);
    if (pZQBINConnectionManager)
        pZQBINConnectionManager->SetTimeLimits(limits);
}

bool NetworkManager::WakeUpConnection() const
{
    // Without a callback installed the answer is false.
    return pWakeUpConnectionCallback && pWakeUpConnectionCallback(pWakeUpConnectionCallbackData);
}

void NetworkManager::SetLastNetworkError(const String& error)
{
    oLastNetworkErrorLock.Lock();
    sLastNetworkError = error;
    // The flag changes under the same lock as the text, so the two agree. A newer error replaces
    // one not yet read, and an empty text withdraws it.
    bLastNetworkErrorPending.store(!error.IsEmpty(), std::memory_order_release);
    oLastNetworkErrorLock.Unlock();
}

String NetworkManager::GetLastNetworkError()
{
    // Asked every frame: without an error waiting the lock is not taken.
    if (!bLastNetworkErrorPending.load(std::memory_order_acquire))
        return String();
    oLastNetworkErrorLock.Lock();
    // The error is handed out once: flag and text are cleared together. If another caller took it
    // between the test above and the lock, the result is simply empty.
    bLastNetworkErrorPending.store(false, std::memory_order_release);
    String error = sLastNetworkError;
    sLastNetworkError.Empty();
    oLastNetworkErrorLock.Unlock();
    return error;
}

String NetworkManager::BuildValidUrl(const String& url, const String& base) const
{
    if (url.FindFirst("://") != String::kNone)
        return url;
    if (!base.IsEmpty())
        return JoinUrl(url, base);
    if (pHTTPConnectionManager && !pHTTPConnectionManager->GetHTTPRootURL().IsEmpty())
        return JoinUrl(url, pHTTPConnectionManager->GetHTTPRootURL());
    return url;
}

void NetworkManager::SetHTTPRootURL(const String& url)
{
    if (!pHTTPConnectionManager || !Platform::HasScheme(url.GetBuffer(), "http"))
        return;
    uint32_t slash = url.FindLast("/");
    pHTTPConnectionManager->SetHTTPRootURL(url.Left(slash + 1));
    Log::MessageF(kLogCategoryNone, "change Source Page to %s ", pHTTPConnectionManager->GetHTTPRootURL().GetBuffer());
}

void NetworkManager::SetHTTPRootURLIfEmpty(const String& url)
{
    if (pHTTPConnectionManager && pHTTPConnectionManager->GetHTTPRootURL().IsEmpty())
        SetHTTPRootURL(url);
}

bool NetworkManager::GetHTTPHostName(const String& url, String& host, int& port)
{
    uint32_t start = url.FindFirst("://");
    start = start == String::kNone ? 0 : start + 3;
    uint32_t end = url.FindFirst("/", start);
    bool noPath = end == String::kNone;
    if (noPath)
        end = url.GetLength();
    // The search ends where the path begins, so a colon inside the path is not taken for a port.
    uint32_t colon = url.FindFirst(":", start, end);
    if (colon == String::kNone)
    {
        host = url.Mid(start, end - start);
        port = 80;
    }
    else
    {
        host = url.Mid(start, colon - start);
        port = ReadPort(url.GetBuffer() + colon + 1, end - colon - 1);
    }
    return noPath;
}

void NetworkManager::BuildHostName(const String& address, String& host, int& port)
{
    // There is no scheme or path to skip here: everything after the first colon must be the port,
    // and other text there gives port 0.
    uint32_t colon = address.FindFirst(":");
    if (colon == String::kNone)
    {
        host = address;
        port = kDefaultServerPort;
        return;
    }
    host = address.Left(colon);
    port = ReadPort(address.GetBuffer() + colon + 1, address.GetLength() - colon - 1);
}

String NetworkManager::ChooseCurrentIP(const String& hostName, const std::vector<uint32_t>& addresses)
{
    String result = hostName;
    // The loop does not stop at a match, so the last private address in the list wins; without one
    // the host name is returned.
    for (uint32_t address : addresses)
        if (address != 0xFFFFFFFFu && IsPrivateAddress(address))
            result = Platform::FormatIPv4(address).c_str();
    return result;
}

bool NetworkManager::IsPrivateAddress(uint32_t address)
{
    // The first octet sits in the top byte. The second test compares the upper 12 bits, 0xAC1, so
    // 0xAC1F0001 matches and 0xAC200001 does not.
    return (address >> 24) == 10 || (address >> 20) == (0xAC100000u >> 20) || (address >> 8) == 0xC0A800u ||
           (address >> 8) == 0xC0A801u;
}

String NetworkManager::GetCurrentIP()
{
    std::string name;
    std::vector<uint32_t> addresses;
    // Empty when either the name or its addresses cannot be had. Otherwise the result may be a
    // host name instead of a numeric address, as ChooseCurrentIP falls back to it.
    if (!Platform::GetHostName(name) || !Platform::ResolveIPv4All(name.c_str(), addresses))
        return String();
    return ChooseCurrentIP(String(name.c_str()), addresses);
}

} // namespace Quarrion::ClientCore
