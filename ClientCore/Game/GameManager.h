#pragma once

#include <cstdint>

struct KVXClient_AIVariable;

namespace Quarrion::ClientCore
{

class NetworkManager;

// The client side of a running game: its users, the host's calls into the game and the
// game's events for the host. Users, queued HUD calls, event hooks and host events are
// not built yet: the manager keeps its network manager, has no local user (ID 0), and
// refuses every host call with a log line.
class GameManager
{
public:
    using EventHook = void (*)(uint8_t argumentCount, const KVXClient_AIVariable* arguments, void* userData);

    GameManager() = default;
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    void Init(NetworkManager* networkManager) { pNetworkManager = networkManager; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    // The ID of the local user's player; 0 while there is none.
    uint32_t GetCurrentUserID() const { return iCurrentUserID; }

    // Each false (logged): the calls cannot reach a game yet.
    bool CallHUDAction(const char* action, uint16_t argumentCount, const char** arguments);
    bool InstallCurrentUserEventHook(const char* aiModel, const char* handler, EventHook hook, void* userData);
    void RemoveCurrentUserEventHook(const char* aiModel, const char* handler);
    bool AddAIMetaMessage(const char* aiModel, const char* handler, uint8_t argumentCount,
                          const KVXClient_AIVariable* arguments);

private:
    NetworkManager* pNetworkManager = nullptr;
    uint32_t iCurrentUserID = 0;
};

} // namespace Quarrion::ClientCore
