#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Quarrion::EngineCore
{
class Kernel;
}

namespace Quarrion::ClientCore
{

class GameManager;
class NetworkInfos;

// The client's entry point to the network: it owns the HTTP connection manager (made
// by Init) and the client network information, holds the SOCKS proxy settings of the
// system, the last error the connection threads report, and the address helpers the
// HTTP code uses. Everything runs on the main thread except what the connection
// threads read (proxy settings, client type, stopped flag) and the last network error
// they write, which a lock guards. It also owns the ZQBIN connection manager of
// multiplayer sessions (made by Init), whose received frames RunOneFrame hands on.
class NetworkManager
{
public:
    using WakeUpConnectionCallback = bool (*)(void* userData);

    static constexpr int32_t kDefaultProxyPort = 1080;
    static constexpr int kDefaultServerPort = 5354;

    // A new network manager; null when it cannot be allocated.
    static NetworkManager* GetNewNetworkManager();

    NetworkManager();
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Keeps the kernel (which may be null) and the game manager, makes the HTTP
    // connection manager once and reads the system's SOCKS proxy. True.
    bool Init(EngineCore::Kernel* kernel, GameManager* gameManager);
    EngineCore::Kernel* GetKernel() const { return pKernel; }
    void SetGameManager(GameManager* gameManager) { pGameManager = gameManager; }
    GameManager* GetGameManager() const { return pGameManager; }
    // The game manager's game ID; 0 without a game manager.
    uint32_t GetGameID() const;

    // 0 until set; 1 player, 2 options panel, 3 about box.
    int32_t GetClientType() const { return iClientType.load(std::memory_order_relaxed); }
    void SetClientType(int32_t type) { iClientType.store(type, std::memory_order_relaxed); }

    // The frame's network work: replies to their callbacks, then the last network error
    // reported once (category 116), which drops the server and session statuses. True.
    bool RunOneFrame();
    // Brings the client network information and the kernel's in step: the scripts'
    // choices of server and session go to the connections, the statuses, servers,
    // sessions and pings the network learnt go to the scripts.
    void UpdateNetworkInfos();
    // Empties both network informations (the authentication server and the kernel's
    // environment address stay), ends every HTTP request (the host is told when
    // restart is set) and every ZQBIN connection with the stopped flag raised, then
    // leaves the flag at the negation of restart, which it returns.
    bool Reset(bool restart);

    // The kernel's network callbacks, with a network manager as user pointer.
    static void ConnectionOpenURL(const EngineCore::String& url, const EngineCore::String& target, void* manager);
    static void CreateHost(uint16_t port, void* manager);
    static void SearchLANServer(uint16_t port, void* manager);
    static void ConnectionNetworkAuthenticate(const EngineCore::String& url, const EngineCore::String& login,
                                              const EngineCore::String& password, void* manager);
    static void ConnectionNetworkDisconnect(void* manager);
    bool IsStopped() const { return bStopped.load(std::memory_order_acquire); }

    // The time limits of both connection managers' new requests and waits.
    void SetTimeLimits(const NetworkTimeLimits& limits);

    // The address made absolute: an address with "://" is kept; otherwise it is
    // appended to base (or, when base is empty, to the HTTP root address), an address
    // that starts with "/" to the part of base before its first "/" from position 10.
    // Without base or root the address is kept.
    EngineCore::String BuildValidUrl(const EngineCore::String& url, const EngineCore::String& base) const;
    // The HTTP root address becomes an "http://" address (any case) up to and
    // including its last "/", logged; any other address is ignored, and so is every
    // address without an HTTP connection manager. The IfEmpty form acts only while
    // there is no root address.
    void SetHTTPRootURL(const EngineCore::String& url);
    void SetHTTPRootURLIfEmpty(const EngineCore::String& url);

    // The host and port of an address (after any "://"; port 80 unless a ":" names
    // one): true when no "/" follows the host. A port that is not a number from 1 to
    // 65535 gives 0, which nothing can reach.
    static bool GetHTTPHostName(const EngineCore::String& url, EngineCore::String& host, int& port);
    // A server's host and port from "host" or "host:port" (5354 without a port; 0 for
    // a port that is not a number from 1 to 65535).
    static void BuildHostName(const EngineCore::String& address, EngineCore::String& host, int& port);
    // The private networks whose addresses name this machine to its neighbours (and
    // that a LAN search probes): 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/24 and
    // 192.168.1.0/24; the address in host byte order.
    static bool IsPrivateAddress(uint32_t address);
    // The machine's address on a private network (its host name when it has none, ""
    // when the name cannot be read or resolved).
    static EngineCore::String GetCurrentIP();
    // The choice GetCurrentIP makes among the host's addresses: the last one in
    // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/24 or 192.168.1.0/24, else the host name.
    static EngineCore::String ChooseCurrentIP(const EngineCore::String& hostName,
                                              const std::vector<uint32_t>& addresses);

    // Null before Init, or when it could not be made.
    HTTPConnectionManager* GetHTTPConnectionManager() const { return pHTTPConnectionManager; }
    ZQBINConnectionManager* GetZQBINConnectionManager() const { return pZQBINConnectionManager; }
    NetworkInfos* GetNetworkInfos() const { return pNetworkInfos; }

    // The SOCKS proxy: an empty host means none.
    const EngineCore::String& GetProxyHost() const { return sProxyHost; }
    int32_t GetProxyPort() const { return iProxyPort; }

    // The host's function that brings the network connection up.
    void SetNetwork_WakeUpConnectionCallback(WakeUpConnectionCallback callback, void* userData)
    {
        pWakeUpConnectionCallback = callback;
        pWakeUpConnectionCallbackData = userData;
    }
    WakeUpConnectionCallback GetNetwork_WakeUpConnectionCallback() const { return pWakeUpConnectionCallback; }
    // The host's answer whether it can bring the connection up; false without one.
    bool WakeUpConnection() const;

    // Written by the connection threads, reported and emptied by RunOneFrame.
    void SetLastNetworkError(const EngineCore::String& error);
    EngineCore::String GetLastNetworkError();

private:
    void InstallKernelCallbacks(bool install);
    void ClearCurrentServer();

    EngineCore::Kernel* pKernel = nullptr;
    HTTPConnectionManager* pHTTPConnectionManager = nullptr;
    ZQBINConnectionManager* pZQBINConnectionManager = nullptr;
    GameManager* pGameManager = nullptr;
    WakeUpConnectionCallback pWakeUpConnectionCallback = nullptr;
    void* pWakeUpConnectionCallbackData = nullptr;
    std::atomic<int32_t> iClientType{0};
    NetworkInfos* pNetworkInfos = nullptr;
    EngineCore::String sProxyHost;
    int32_t iProxyPort = kDefaultProxyPort;
    std::atomic<bool> bStopped{false};
    EngineCore::String sLastNetworkError;
    EngineCore::Thread::Mutex oLastNetworkErrorLock;
    std::atomic<bool> bLastNetworkErrorPending{false};
};

} // namespace Quarrion::ClientCore
