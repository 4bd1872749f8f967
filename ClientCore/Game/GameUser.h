#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{
class Game;
class GamePlayer;
}

namespace Quarrion::ClientCore
{

// One user present in the client's game: the local user or a remote one the network
// reported. The game manager owns the records. A remote user's player lives in the
// game (the game holds it); the local user plays as the game's default player and
// has none here. Everything zero or null when made.
struct GameUser
{
    // The game of the manager when the record was made (not held).
    EngineCore::Game* pGame = nullptr;
    // The user's player in the game (not held); null for the local user and while no
    // game runs.
    EngineCore::GamePlayer* pPlayer = nullptr;
    uint32_t iUserID = 0;
    // The scene the network last reported the user in; 0 when unknown.
    uint32_t iSceneID = 0;
    // Removed at the manager's next frame.
    bool bRemovalRequested = false;
};

} // namespace Quarrion::ClientCore
