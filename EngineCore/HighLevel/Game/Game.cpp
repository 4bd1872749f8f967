#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"

#include <cmath>
#include <cxxabi.h>
#include <new>

namespace Quarrion::EngineCore
{

namespace
{

DVProcessor* GetDVProcessor()
{
    return Kernel::GetInstance()->GetDVProcessor();
}
} // namespace

Game::Game()
{
    eResourceHeaderKind = static_cast<uint8_t>(Kernel::GetInstance()->GetDefaultResourceHeaderKind());
    ApplyDefaultOptions();
    CreateMessageManager();
    CreateEditionData();
    if (Memory::Alloc(pAIStack, true, __FILE__, __LINE__, kMemoryCategoryAI))
        pAIStack->LoadAPI(Kernel::GetInstance()->GetAIScriptAPI());
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
        sPackDirectory = Kernel::GetInstance()->GetWorkPath();
}

Game::~Game()
{
    double averageFPS = std::fabs(fAverageFrameTime) < 0.000001f ? 0.0 : 1.0 / static_cast<double>(fAverageFrameTime);
    Log::MessageF(kLogCategoryNone, "Average FPS : %f", averageFPS);

    StopOverlayMovie();
    SetCurrentPlayerScene(nullptr);
    // Without a current player the scene could not be left: the game still holds it.
    if (pCurrentPlayerScene)
    {
        pCurrentPlayerScene->Release();
        pCurrentPlayerScene = nullptr;
    }
    ReleaseContent();

    DestroyEditionData();
    DestroyMessageManager();

    if (GameFactory* factory = GetFactory())
        factory->RemoveGame(this);

    Memory::Free(pAIStack, true);
    // The remaining members go in reverse declaration order.
}

bool Game::Run()
{
    if (bRunning || bPaused)
    {
        bRunning = true;
        bPaused = false;
        return true;
    }
    Reset();
    try
    {
        GamePlayer* player = CreatePlayer(iDefaultPlayerID, kNextRuntimeObjectID, kNextRuntimeObjectID);
        iCurrentPlayerID = iDefaultPlayerID;
        if (player)
        {
            for (uint32_t i = 0; i < hReferencedScenes.GetCount(); ++i)
                if (Scene* scene = hReferencedScenes.GetAt(i)->pScene)
                    scene->Reinit();
            if (player->GetHUDTree())
                player->GetHUDTree()->Reset();
            if (player->GetAIController())
                player->GetAIController()->Reinit();
        }
    }
    catch (const abi::__forced_unwind&)
    {
        // Thread cancellation is not a failure of the game: let it go on.
        throw;
    }
    catch (...)
    {
        Log::Error(kLogCategoryDebug, "Unhandled exception... engine stopped.");
        return false;
    }
    if (DVProcessor* processor = GetDVProcessor())
        processor->Pause(false);
    bRunning = true;
    bPaused = false;
    return true;
}

void Game::Pause()
{
    bRunning = false;
    bPaused = true;
    if (DVProcessor* processor = GetDVProcessor())
        processor->Pause(true);
}

void Game::Resume()
{
    if (!bRunning && !bPaused)
    {
        Run();
        return;
    }
    bRunning = true;
    bPaused = false;
    if (DVProcessor* processor = GetDVProcessor())
        processor->Pause(false);
}

bool Game::Stop()
{
    if (bRunning || bPaused)
    {
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetCurrentGame(this);
        // Queued and posted messages are dropped: only the notification is delivered.
        pMessageManager->Reset();
        SendOnApplicationWillQuit();
        pMessageManager->FlushAIMessages();
        kernel->SetCurrentGame(nullptr);
    }
    return Reset();
}

bool Game::Reset()
{
    Kernel* kernel = Kernel::GetInstance();
    oFrameTimer.Reset();
    ResetAverageFrameTimeSampleQueue(kDefaultFrameTimeSampleCount);
    kernel->SetCurrentGame(this);
    pMessageManager->Reset();
    if (DVProcessor* processor = kernel->GetDVProcessor())
    {
        processor->Reset();
        processor->Pause(true);
    }
    StopOverlayMovie();
    if (MOVPlayer* player = kernel->GetMOVPlayer())
        player->Reset();
    if (SNDDevice* device = kernel->GetSNDDevice())
        device->Reset();
    SetCurrentPlayerScene(nullptr);
    while (hPlayers.GetCount() > 0)
        DestroyPlayer(*hPlayers.GetKeyAt(0));
    DestroyAllRuntimeObjects();
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
    UnloadAllReferencedScenes();
    kernel->SetCurrentGame(nullptr);
    bRunning = false;
    bPaused = false;
    fTotalFrameTime = 0.0f;
    iFrameCount = 0;
    iDefaultPlayerID = 0;
    return true;
}

void Game::SendOnApplicationWillQuit()
{
    static const char* const kHandlerName = "onApplicationWillQuit";
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    AIController* controller = player ? player->GetAIController() : nullptr;
    if (!controller || !pMessageManager)
        return;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        AIModel* model = GetUserEventReceiver(controller->GetAIInstanceAt(i), kHandlerName);
        if (!model)
            continue;
        pMessageManager->PushMessageArgument(kHandlerName);
        pMessageManager->SendAIMessage(player, model->GetLuaName().GetBuffer(),
                                       MessageManager::kAIMessageTypeUserEvent);
    }
}

AIModel* Game::GetUserEventReceiver(AIInstance* instance, const char* handler)
{
    AIModel* model = instance ? instance->GetModel() : nullptr;
    const AIHandler* entry = model ? model->GetHandler(handler) : nullptr;
    if (!entry || entry->IsCustom() || !instance->IsEnabled())
        return nullptr;
    // Receivers are found by the model's script name, so models whose resource name
    // carries folders receive the event too.
    return model;
}

GameFactory* Game::GetFactory() const
{
    return Kernel::GetInstance()->GetGameFactory();
}

bool Game::CreateMessageManager()
{
    if (!pMessageManager && Memory::Alloc(pMessageManager, true, __FILE__, __LINE__, kMemoryCategoryMessages))
        return true;
    return pMessageManager != nullptr;
}

void Game::DestroyMessageManager()
{
    Memory::Free(pMessageManager, true);
}

bool Game::CreateEditionData()
{
    DestroyEditionData();
    return Memory::Alloc(pEditionData, true, __FILE__, __LINE__, kMemoryCategoryDefault);
}

void Game::DestroyEditionData()
{
    Memory::Free(pEditionData, true);
}

bool Game::LoadEditionData(File& file, uint8_t version)
{
    if (version < kFirstEditionDataVersion)
        return false;
    // A section is recorded even when it is damaged, so it is always closed, which
    // puts the file at its end.
    bool opened = file.BeginReadSection();
    bool result = opened && pEditionData && pEditionData->Load(file);
    file.EndReadSection();
    return result;
}

bool Game::SaveEditionData(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    bool result = pEditionData && pEditionData->Save(file);
    file.EndWriteSection();
    return result;
}

GamePlayer* Game::CreatePlayer(uint32_t userID, uint32_t /*mainObjectID*/, uint32_t /*mainCameraID*/)
{
    if (GamePlayer** existing = hPlayers.Get(userID))
        return *existing;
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
    if (userID == iDefaultPlayerID && player->GetAIController())
        for (AIModel* model : aPlayerMainAIModels)
            player->GetAIController()->AddAIInstance(model);
    hNewConnectedPlayerIDs.Add(userID, userID);
    Log::MessageF(kLogCategoryGame, "Created player %d", static_cast<int>(userID));
    return player;
}

void Game::DestroyPlayer(uint32_t userID)
{
    uint32_t index;
    if (!hPlayers.SearchIndex(userID, index))
        return;
    GamePlayer* player = *hPlayers.GetAt(index);
    hPlayers.RemoveAt(index);
    if (!player)
        return;
    player->Release();
    hNewDisconnectedPlayerIDs.Add(userID, userID);
    Log::MessageF(kLogCategoryGame, "Destroyed player %d", static_cast<int>(userID));
}

void Game::DestroyAllPlayers()
{
    SetCurrentPlayerScene(nullptr);
    while (hPlayers.GetCount() > 0)
        DestroyPlayer(*hPlayers.GetKeyAt(0));
}

GamePlayer* Game::GetPlayer(uint32_t userID) const
{
    GamePlayer* const* player = hPlayers.Get(userID);
    return player ? *player : nullptr;
}

void Game::SetCurrentPlayerScene(Scene* scene)
{
    pPreloadingScene = nullptr;
    if (scene == pCurrentPlayerScene)
        return;
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    if (!player)
        return;
    if (pCurrentPlayerScene)
    {
        pCurrentPlayerScene->DeactivateAllObjects();
        pCurrentPlayerScene->Release();
    }
    pCurrentPlayerScene = scene;
    if (scene)
        scene->AddRef();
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

Object* Game::CreateRuntimeObject(ObjectModel* model, uint32_t runtimeID)
{
    uint32_t id = runtimeID;
    if (runtimeID == kNextRuntimeObjectID)
        id = iNextValidRuntimeObjectID++;
    else if (!(runtimeID & kRuntimeObjectIDFlag))
    {
        Log::Warning(kLogCategoryDebug, "Trying to create a runtime object without the ID runtime flag... ignored");
        return nullptr;
    }
    else if (iNextValidRuntimeObjectID < runtimeID + 1)
        iNextValidRuntimeObjectID = runtimeID + 1;
    ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
    Object* object = factory ? factory->CreateObject(model, id) : nullptr;
    if (!object)
    {
        Log::Warning(kLogCategoryDebug, "Could not create a runtime object : model not found or object pool is full...");
        return nullptr;
    }
    bool added = hRuntimeObjects.Add(id, object);
    if (!added)
        Log::Warning(kLogCategoryDebug, "Could not create a runtime object : ID already in use...");
    else
        object->AddRef();
    // The table's reference remains, if any.
    object->Release();
    return added ? object : nullptr;
}

bool Game::DestroyRuntimeObject(uint32_t runtimeID, bool deferred, bool /*recursive*/)
{
    if (!(runtimeID & kRuntimeObjectIDFlag))
    {
        Log::Warning(kLogCategoryDebug, "Trying to delete a non-runtime object... ignored");
        return false;
    }
    uint32_t index;
    bool found = hRuntimeObjects.SearchIndex(runtimeID, index);
    Object* object = found ? *hRuntimeObjects.GetAt(index) : nullptr;
    if (deferred)
    {
        if (!object)
            return true;
        object->SetStatus(object->GetStatus() | Object::kStatusDestructionQueued);
        aRuntimeObjectsToDestroy.Add(runtimeID);
        if (pMessageManager)
            pMessageManager->InvalidateObjectReferences(object);
        return true;
    }
    if (!found)
        return false;
    hRuntimeObjects.RemoveAt(index);
    if (!object)
        return true;
    if (object->IsActive())
    {
        object->SetStatus(object->GetStatus() & ~static_cast<uint32_t>(Object::kStatusActive));
        object->OnDeactivate();
    }
    if (pMessageManager)
        pMessageManager->InvalidateObjectReferences(object);
    if (Scene* scene = object->GetScene())
        scene->RemoveObject(object, false);
    object->Release();
    return true;
}

void Game::DestroyAllRuntimeObjects()
{
    while (hRuntimeObjects.GetCount() > 0)
        if (!DestroyRuntimeObject(*hRuntimeObjects.GetKeyAt(0), false, false))
            hRuntimeObjects.RemoveAt(0);
    iNextValidRuntimeObjectID = kFirstRuntimeObjectID;
}

void Game::SetPlayerSceneChangedCallback(PlayerSceneChangedCallback callback, void* userData)
{
    oPlayerSceneChangedCallback.Set(callback, userData);
}

void Game::SetPlayerEnvironmentSaveCallback(PlayerEnvironmentCallback callback, void* userData)
{
    oPlayerEnvironmentSaveCallback.Set(callback, userData);
}

void Game::SetPlayerEnvironmentLoadCallback(PlayerEnvironmentCallback callback, void* userData)
{
    oPlayerEnvironmentLoadCallback.Set(callback, userData);
}

void Game::SetPlayerEnvironmentVariableSaveCallback(PlayerEnvironmentVariableCallback callback, void* userData)
{
    oPlayerEnvironmentVariableSaveCallback.Set(callback, userData);
}

void Game::SetPlayerEnvironmentVariableLoadCallback(PlayerEnvironmentVariableCallback callback, void* userData)
{
    oPlayerEnvironmentVariableLoadCallback.Set(callback, userData);
}

void Game::SetPlayerFileSaveCallback(PlayerFileSaveCallback callback, void* userData)
{
    oPlayerFileSaveCallback.Set(callback, userData);
}

void Game::SetStopCallback(StopCallback callback, void* userData)
{
    oStopCallback.Set(callback, userData);
}

void Game::SetPlayOverlayExternalMovieCallback(PlayOverlayExternalMovieCallback callback, void* userData)
{
    oPlayOverlayExternalMovieCallback.Set(callback, userData);
}

void Game::SetStopOverlayExternalMovieCallback(StopOverlayExternalMovieCallback callback, void* userData)
{
    oStopOverlayExternalMovieCallback.Set(callback, userData);
}

void Game::SetOptionCallback(OptionCallback callback, void* userData)
{
    oOptionCallback.Set(callback, userData);
}

} // namespace Quarrion::EngineCore
