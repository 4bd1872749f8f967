#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class Kernel;
class String;
}

namespace Quarrion::ClientCore
{

class GameManager;

// The client network manager. The network (servers, sessions, connections) is not
// built yet: the manager keeps the kernel, the client game manager, the client type
// and the host's connection callback, owns the HTTP connection manager whose
// settings the options apply, and resolves relative addresses against its root
// address. It connects to nothing: a system message it is asked to send is refused
// with a log line.
class NetworkManager
{
public:
    using WakeUpConnectionCallback = bool (*)(void* userData);

    NetworkManager() = default;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Keeps the kernel and the game manager; false for a null kernel.
    bool Init(EngineCore::Kernel* kernel, GameManager* gameManager);
    EngineCore::Kernel* GetKernel() const { return pKernel; }
    void SetGameManager(GameManager* gameManager) { pGameManager = gameManager; }
    GameManager* GetGameManager() const { return pGameManager; }
    // The game manager's game ID; 0 without a game manager.
    uint32_t GetGameID() const;

    // 0 until set; 1 player, 2 options panel, 3 about box.
    int32_t GetClientType() const { return iClientType; }
    void SetClientType(int32_t type) { iClientType = type; }

    // The frame's network work (there is no connection to serve yet). True.
    bool RunOneFrame();
    // Brings the client network information in step with the kernel's (there is none
    // of the client's own yet).
    void UpdateNetworkInfos() {}
    // Forgets servers, sessions and users and resets the connections (none yet).
    void Reset(bool) {}

    // Sends a system message on the connection to the server. There is none yet:
    // false, logged.
    bool SendSystemMessage(uint32_t code);

    // The address made absolute: an address with "://" is kept; otherwise it is
    // appended to base (or, when base is empty, to the HTTP root address), an address
    // that starts with "/" to the part of base before its first "/" from position 10.
    // Without base or root the address is kept.
    EngineCore::String BuildValidUrl(const EngineCore::String& url, const EngineCore::String& base) const;
    // The HTTP root address becomes an "http://" address (any case) up to and
    // including its last "/", logged; any other address is ignored. The IfEmpty form
    // acts only while there is no root address.
    void SetHTTPRootURL(const EngineCore::String& url);
    void SetHTTPRootURLIfEmpty(const EngineCore::String& url);

    HTTPConnectionManager& GetHTTPConnectionManager() { return oHTTPConnectionManager; }
    const HTTPConnectionManager& GetHTTPConnectionManager() const { return oHTTPConnectionManager; }

    // The host's function that brings the network connection up.
    void SetNetwork_WakeUpConnectionCallback(WakeUpConnectionCallback callback, void* userData)
    {
        pWakeUpConnectionCallback = callback;
        pWakeUpConnectionCallbackData = userData;
    }
    WakeUpConnectionCallback GetNetwork_WakeUpConnectionCallback() const { return pWakeUpConnectionCallback; }

private:
    EngineCore::Kernel* pKernel = nullptr;
    GameManager* pGameManager = nullptr;
    int32_t iClientType = 0;
    HTTPConnectionManager oHTTPConnectionManager;
    WakeUpConnectionCallback pWakeUpConnectionCallback = nullptr;
    void* pWakeUpConnectionCallbackData = nullptr;
};

} // namespace Quarrion::ClientCore
