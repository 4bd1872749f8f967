#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class Kernel;
}

namespace Quarrion::ClientCore
{

class GameManager;

// The client network manager. The network (servers, sessions, connections) is not
// built yet: the manager keeps the kernel, the client game manager, the client type
// and the host's connection callback, and owns the HTTP connection manager whose
// settings the options apply. It connects to nothing.
class NetworkManager
{
public:
    using WakeUpConnectionCallback = bool (*)(void* userData);

    NetworkManager() = default;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Keeps the kernel and the game manager; false for a null kernel.
    bool Init(EngineCore::Kernel* kernel, GameManager* gameManager);
    void SetGameManager(GameManager* gameManager) { pGameManager = gameManager; }
    GameManager* GetGameManager() const { return pGameManager; }

    // 0 until set; 1 player, 2 options panel, 3 about box.
    int32_t GetClientType() const { return iClientType; }
    void SetClientType(int32_t type) { iClientType = type; }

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
