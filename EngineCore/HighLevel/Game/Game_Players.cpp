// The game's players: creation and destruction (remembered for the user events of the
// game frame), the default player's ID, the current player's scene and the objects
// that script values and AI messages refer to.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

// A player already held under userID is returned as it is: no connection is queued and the two
// object IDs are ignored. Those IDs count only for the default player and go to
// CreateRuntimeObject, so each must be kNextRuntimeObjectID or have bit 31 set, else the player is
// left without that object.
GamePlayer* Game::CreatePlayer(uint32_t userID, uint32_t mainObjectID, uint32_t mainCameraID)
{
    if (GamePlayer** existing = hPlayers.Get(userID))
        return *existing;
    // The entry is reserved before the player is allocated; if the allocation fails, the empty
    // entry is taken out again, so GetPlayer finds nothing.
    if (!hPlayers.AddEmpty(userID))
        return nullptr;
    GamePlayer* player = new (kMemoryCategoryDefault, __FILE__, __LINE__) GamePlayer();
    if (!player)
    {
        hPlayers.Remove(userID);
        return nullptr;
    }
    *hPlayers.Get(userID) = player;
    player->SetID(userID);
    player->SetGame(this);
    if (userID == iDefaultPlayerID)
    {
        if (AIController* controller = player->GetAIController())
            for (AIModel* model : aPlayerMainAIModels)
                controller->AddAIInstance(model);
        if (pPlayerMainObjectModel)
            if (Object* object = CreateRuntimeObject(pPlayerMainObjectModel, mainObjectID))
                player->SetMainObject(object);
        if (pPlayerMainCameraModel)
            if (Object* camera = CreateRuntimeObject(pPlayerMainCameraModel, mainCameraID))
                player->SetMainCamera(camera);
        AffectPlayerInitialEnvironment(player);
    }
    hNewConnectedPlayerIDs.Add(userID, userID);
    Log::MessageF(kLogCategoryGame, "Created player %d", static_cast<int>(userID));
    return player;
}

// The main object and camera are destroyed at once, sub-objects included, while the player is
// still in the table. The ID is queued as disconnected only if this call removed the entry and it
// held a player.
void Game::DestroyPlayer(uint32_t userID)
{
    GamePlayer** entry = hPlayers.Get(userID);
    if (!entry)
        return;
    GamePlayer* player = *entry;
    if (player)
    {
        // Destroying the objects runs scripts, which may reach the player.
        player->AddRef();
        if (Object* object = player->GetMainObject())
            DestroyRuntimeObject(object->GetID(), false, true);
        if (Object* camera = player->GetMainCamera())
            DestroyRuntimeObject(camera->GetID(), false, true);
    }
    // A script may have destroyed the player meanwhile: only its own entry goes.
    uint32_t index;
    // The index is searched afresh, since entries may have shifted while the objects were
    // destroyed.
    if (hPlayers.SearchIndex(userID, index) && *hPlayers.GetAt(index) == player)
    {
        hPlayers.RemoveAt(index);
        if (player)
        {
            player->Release();
            hNewDisconnectedPlayerIDs.Add(userID, userID);
            Log::MessageF(kLogCategoryGame, "Destroyed player %d", static_cast<int>(userID));
        }
    }
    if (player)
        player->Release();
}

void Game::DestroyAllPlayers()
{
    // This must precede the loop: SetCurrentPlayerScene returns early once the current player is
    // out of the table, which would leave the scene's reference held.
    SetCurrentPlayerScene(nullptr);
    while (hPlayers.GetCount() > 0)
        DestroyPlayer(*hPlayers.GetKeyAt(0));
}

GamePlayer* Game::GetPlayer(uint32_t userID) const
{
    GamePlayer* const* player = hPlayers.Get(userID);
    return player ? *player : nullptr;
}

// Moves the default player to another ID, keeping the same GamePlayer and its table reference, so
// neither a disconnection nor a connection is queued. With no player under the old ID, just the ID
// that CreatePlayer compares against changes.
bool Game::SetDefaultPlayerID(uint32_t userID)
{
    if (userID == iDefaultPlayerID)
        return true;
    uint32_t oldID = iDefaultPlayerID;
    iDefaultPlayerID = userID;
    GamePlayer** entry = hPlayers.Get(oldID);
    if (!entry)
        return true;
    GamePlayer* player = *entry;
    // The pointer was copied out first because adding may move the table's entries.
    if (!player || !hPlayers.Add(userID, player))
        return false;
    player->SetID(userID);
    iCurrentPlayerID = userID;
    hPlayers.Remove(oldID);
    Log::MessageF(kLogCategoryGame, "Changed default user ID from %#.8x to %#.8x", oldID, userID);
    return true;
}

// Moves the current player's main object and camera from the old scene to the new one; null only
// takes them out. The game holds one reference to the current scene, released for the old and
// taken for the new.
void Game::SetCurrentPlayerScene(Scene* scene)
{
    pPreloadingScene = nullptr;
    if (scene == pCurrentPlayerScene)
        return;
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    if (!player)
        return;
    player->SetActiveCamera(nullptr);
    player->SetSoundSourceObject(nullptr);
    Object* mainObject = player->GetMainObject();
    Object* mainCamera = player->GetMainCamera();
    if (Scene* previous = pCurrentPlayerScene)
    {
        if (mainObject)
            previous->RemoveObject(mainObject, true);
        if (mainCamera)
            previous->RemoveObject(mainCamera, true);
        previous->DeactivateAllObjects();
        previous->Release();
    }
    pCurrentPlayerScene = scene;
    if (scene)
    {
        scene->AddRef();
        if (mainObject)
        {
            scene->AddObject(mainObject);
            mainObject->SetStatus(mainObject->GetStatus() | Object::kStatusActive);
        }
        if (mainCamera)
        {
            scene->AddObject(mainCamera);
            scene->SetActiveCamera(mainCamera);
        }
        else
            player->SetActiveCamera(scene->GetActiveCamera());
    }
    // The scene ID is set before the list is rebuilt, which matches players by it; the callback
    // comes last and sees the finished change.
    player->SetCurrentSceneID(scene ? scene->GetID() : 0);
    RebuildCurrentPlayerScenePlayerList();
    if (oPlayerSceneChangedCallback.pFunction)
        oPlayerSceneChangedCallback.pFunction(player, oPlayerSceneChangedCallback.pUserData);
}

void Game::RebuildCurrentPlayerScenePlayerList()
{
    GamePlayer* current = GetPlayer(iCurrentPlayerID);
    if (!current || !pCurrentPlayerScene)
        return;
    pCurrentPlayerScene->RemoveAllPlayers();
    for (uint32_t i = 0; i < hPlayers.GetCount(); ++i)
    {
        GamePlayer* player = *hPlayers.GetAt(i);
        if (player && player->GetCurrentSceneID() == current->GetCurrentSceneID())
            pCurrentPlayerScene->AddPlayer(*hPlayers.GetKeyAt(i));
    }
}

// Scene ID 0 selects the runtime objects; any other must be that of a referenced, loaded scene,
// else the result is null.
Object* Game::GetObject(uint32_t objectID, uint32_t sceneID) const
{
    if (sceneID == 0)
    {
        Object* const* object = hRuntimeObjects.Get(objectID);
        return object ? *object : nullptr;
    }
    Scene* scene = GetReferencedScene(sceneID);
    if (!scene || !scene->IsLoaded())
        return nullptr;
    return scene->GetObject(objectID);
}

} // namespace Quarrion::EngineCore
