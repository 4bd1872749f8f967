#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Game;
class HUDTree;

// One user of a game. Reference counted; the game's player table holds the one
// reference. For now a player carries its ID, its game and its heads-up display;
// scenes, cameras and AI come with their subsystems.
class GamePlayer : public RefCounter
{
public:
    // Creates the player's (empty) HUD tree.
    GamePlayer();

    uint32_t GetID() const { return iID; }
    void SetID(uint32_t id) { iID = id; }
    Game* GetGame() const { return pGame; }
    void SetGame(Game* game) { pGame = game; }
    // The player's heads-up display; null only when it could not be created.
    HUDTree* GetHUDTree() const { return pHUDTree; }

    // Hands the player's camera to the current scene before drawing. There are no
    // cameras yet, so nothing is handed over.
    void SetupCamera();

protected:
    ~GamePlayer() override;

private:
    uint32_t iID = 0xFFFFFFFF;
    Game* pGame = nullptr;
    HUDTree* pHUDTree = nullptr;
};

} // namespace Quarrion::EngineCore
