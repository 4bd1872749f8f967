#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIController;
class Game;
class HUDTree;
class Object;

// One user of a game: the local user or a remote one. Reference counted; the game's
// player table holds the one reference. A player carries its ID, its game (no
// reference), the ID of the scene it is in, its AI instances (an AI controller it
// owns) and its heads-up display.
//
// Main objects, environment variables and voice settings come with the game player's
// own subsystem work and are not here yet.
class GamePlayer : public RefCounter
{
public:
    // Creates the AI controller (owner: this player) and the (empty) HUD tree.
    GamePlayer();

    uint32_t GetID() const { return iID; }
    void SetID(uint32_t id) { iID = id; }
    Game* GetGame() const { return pGame; }
    void SetGame(Game* game) { pGame = game; }
    // ID of the scene the user is in, 0 for none.
    uint32_t GetCurrentSceneID() const { return iCurrentSceneID; }
    void SetCurrentSceneID(uint32_t id) { iCurrentSceneID = id; }
    // The player's AI instances; null only when it could not be created.
    AIController* GetAIController() const { return pAIController; }
    // The player's heads-up display; null only when it could not be created.
    HUDTree* GetHUDTree() const { return pHUDTree; }

    // The user's main camera and the camera it looks through, each a camera object
    // with one reference held, or null. Setting an object that is not a camera clears
    // the field. A new main camera becomes temporary, a new active camera active.
    Object* GetMainCamera() const { return pMainCamera; }
    void SetMainCamera(Object* camera);
    Object* GetActiveCamera() const { return pActiveCamera; }
    void SetActiveCamera(Object* camera);

    // Hands the player's camera to the current scene before drawing. There are no
    // cameras yet, so nothing is handed over.
    void SetupCamera();

protected:
    // Releases the HUD tree and the cameras, then destroys the AI controller and its
    // instances.
    ~GamePlayer() override;

private:
    uint32_t iID = 0xFFFFFFFF;
    uint32_t iCurrentSceneID = 0;
    Game* pGame = nullptr;
    AIController* pAIController = nullptr;
    HUDTree* pHUDTree = nullptr;
    Object* pMainCamera = nullptr;
    Object* pActiveCamera = nullptr;
};

} // namespace Quarrion::EngineCore
