#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/Sockets.h"

#include <string>

namespace Quarrion::ClientCore
{

using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::String;

namespace
{

// base cut before its first "/" from position 10 (past the scheme and the start of
// the host name), then url; base then url for an address without a leading "/".
String JoinUrl(const String& url, const String& base)
{
    if (!url.BeginsBy(String("/")))
        return base + url;
    uint32_t slash = base.FindFirst("/", 10);
    return (slash == String::kNone ? base : base.Left(slash)) + url;
}

// A port text: a decimal number from 1 to 65535, else 0.
int ReadPort(const char* text, uint32_t length)
{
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
    Memory::Alloc(pNetworkInfos, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault);
}

NetworkManager::~NetworkManager()
{
    bStopped.store(true, std::memory_order_release);
    Memory::Free(pHTTPConnectionManager, true);
    Memory::Free(pZQBINConnectionManager, true);
    Memory::Free(pNetworkInfos, true);
}

bool NetworkManager::Init(EngineCore::Kernel* kernel, GameManager* gameManager)
{
    pKernel = kernel;
    pGameManager = gameManager;
    if (!pHTTPConnectionManager &&
        Memory::Alloc(pHTTPConnectionManager, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        pHTTPConnectionManager->SetNetworkManager(this);
    if (!pZQBINConnectionManager &&
        Memory::Alloc(pZQBINConnectionManager, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        pZQBINConnectionManager->SetNetworkManager(this);
    // Frames of the editor and of the player never meet.
    MessageBuilder::SetMagicNumber(kernel && kernel->GetMode() == EngineCore::Kernel::kModeEditor);

    String host;
    int port = kDefaultProxyPort;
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
    return true;
}

uint32_t NetworkManager::GetGameID() const
{
    return pGameManager ? pGameManager->GetGameID() : 0;
}

bool NetworkManager::RunOneFrame()
{
    if (pZQBINConnectionManager)
        pZQBINConnectionManager->RunOneFrame();
    if (pHTTPConnectionManager)
        pHTTPConnectionManager->RunOneFrame();
    UpdateNetworkInfos();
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
    if (pHTTPConnectionManager)
        pHTTPConnectionManager->Reset(restart);
    if (pZQBINConnectionManager)
        pZQBINConnectionManager->Reset();
    bStopped.store(!restart, std::memory_order_release);
    return !restart;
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
    return pWakeUpConnectionCallback && pWakeUpConnectionCallback(pWakeUpConnectionCallbackData);
}

void NetworkManager::SetLastNetworkError(const String& error)
{
    oLastNetworkErrorLock.Lock();
    sLastNetworkError = error;
    bLastNetworkErrorPending.store(!error.IsEmpty(), std::memory_order_release);
    oLastNetworkErrorLock.Unlock();
}

String NetworkManager::GetLastNetworkError()
{
    // Asked every frame: without an error waiting the lock is not taken.
    if (!bLastNetworkErrorPending.load(std::memory_order_acquire))
        return String();
    oLastNetworkErrorLock.Lock();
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
    if (!pHTTPConnectionManager || url.FindFirst("http://", 0, String::kNone, false) == String::kNone)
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
    for (uint32_t address : addresses)
        if (address != 0xFFFFFFFFu && IsPrivateAddress(address))
            result = Platform::FormatIPv4(address).c_str();
    return result;
}

bool NetworkManager::IsPrivateAddress(uint32_t address)
{
    return (address >> 24) == 10 || (address >> 20) == (0xAC100000u >> 20) || (address >> 8) == 0xC0A800u ||
           (address >> 8) == 0xC0A801u;
}

String NetworkManager::GetCurrentIP()
{
    std::string name;
    std::vector<uint32_t> addresses;
    if (!Platform::GetHostName(name) || !Platform::ResolveIPv4All(name.c_str(), addresses))
        return String();
    return ChooseCurrentIP(String(name.c_str()), addresses);
}

} // namespace Quarrion::ClientCore
