/*
 * Builds a game with its helpers, moves it between stopped, running and paused, and takes it apart
 * again. Reset is the common base: Run calls it before creating the default player, and Stop calls
 * it after telling the AI that the application quits. Stop and Reset make this game the kernel's
 * current one while they work, and both need the message manager that the constructor creates. The
 * remaining methods read and write the edition section of the game file and store host callbacks.
 */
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

// The result can be null, so callers test it before use.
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
    // The threshold keeps a zero or tiny average from being divided by. An average still at its
    // initial 0.03 s logs about 33.33.
    double averageFPS = std::fabs(fAverageFrameTime) < 0.000001f ? 0.0 : 1.0 / static_cast<double>(fAverageFrameTime);
    Log::MessageF(kLogCategoryNone, "Average FPS : %f", averageFPS);

    StopOverlayMovie();
    SetCurrentPlayerScene(nullptr);
    // Without a current player the scene could not be left: the game still holds it.
    if (pCurrentPlayerScene)
    {
        pCurrentPlayerScene->Release();
        // Cleared because ReleaseContent destroys the players, which begins by leaving the current
        // scene; it must not meet a pointer whose reference is already given up.
        pCurrentPlayerScene = nullptr;
    }
    // Has to precede DestroyMessageManager: destroying runtime objects also makes the queued AI
    // messages forget them.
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
    // With both flags false the game is stopped, the one state that goes on to the full start
    // below.
    if (bRunning || bPaused)
    {
        bRunning = true;
        bPaused = false;
        return true;
    }
    // Reset also puts the default player ID back to 0, so the player created below gets ID 0.
    Reset();
    // Forced unwinding has its own handler because glibc aborts the process when a catch-all
    // swallows a thread cancellation.
    try
    {
        GamePlayer* player = CreatePlayer(iDefaultPlayerID, kNextRuntimeObjectID, kNextRuntimeObjectID);
        iCurrentPlayerID = iDefaultPlayerID;
        // A null player is not a failed start: the re-initialisation is skipped and Run still
        // returns true.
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
        // Both flags are still false from Reset, so the game counts as stopped. Whatever was built
        // before the exception stays until the next Reset or the destructor.
        Log::Error(kLogCategoryDebug, "Unhandled exception... engine stopped.");
        return false;
    }
    // Lifts the pause that Reset placed on the video processor, once nothing in the start can fail
    // any more.
    if (DVProcessor* processor = GetDVProcessor())
        processor->Pause(false);
    bRunning = true;
    bPaused = false;
    return true;
}

void Game::Pause()
{
    // The current state is not looked at, so a stopped game becomes paused too, and Run or Resume
    // then continues it without the full start.
    bRunning = false;
    bPaused = true;
    if (DVProcessor* processor = GetDVProcessor())
        processor->Pause(true);
}

void Game::Resume()
{
    if (!bRunning && !bPaused)
    {
        // Run resumes the video processor itself when the start succeeds. Its result is not passed
        // on; IsRunning tells whether the game started.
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
        // Delivers the notification now, because Reset below empties the queues and destroys the
        // player whose AI should receive it.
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
    // Players go before the scenes are unloaded, since destroying them starts with leaving the
    // current scene.
    DestroyAllPlayers();
    DestroyAllRuntimeObjects();
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
    UnloadAllReferencedScenes();
    // Set to null rather than to the previous game, so a caller that needs a current game must set
    // it again after Reset.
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
        // Pushed only once a receiver is known and right before the send it belongs to, so a
        // skipped instance leaves no stray argument. With three instances, the second disabled,
        // there are two pushes and two sends.
        pMessageManager->PushMessageArgument(kHandlerName);
        pMessageManager->SendAIMessage(player, model->GetLuaName().GetBuffer(),
                                       MessageManager::kAIMessageTypeUserEvent);
    }
}

AIModel* Game::GetUserEventReceiver(AIInstance* instance, const char* handler)
{
    AIModel* model = instance ? instance->GetModel() : nullptr;
    const AIHandler* entry = model ? model->GetHandler(handler) : nullptr;
    // A non-null entry implies a non-null instance and model, which is why the instance can be
    // used here without another test.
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
    // Allocation is tried only when there is no manager, so an existing one keeps its queued
    // messages and the last line returns true for it.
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
    // Unlike CreateMessageManager, this discards what exists, so pointers obtained earlier from
    // GetEditionData must not be used afterwards.
    DestroyEditionData();
    return Memory::Alloc(pEditionData, true, __FILE__, __LINE__, kMemoryCategoryDefault);
}

void Game::DestroyEditionData()
{
    Memory::Free(pEditionData, true);
}

bool Game::LoadEditionData(File& file, uint8_t version)
{
    // Version 5 returns here with the file position untouched, since there is no section to pass;
    // version 6 goes on to read one.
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
    // When the section cannot be opened there is nothing to close. Once open, it is closed even if
    // saving the data fails, so later blocks fall outside it.
    if (!file.BeginWriteSection())
        return false;
    bool result = pEditionData && pEditionData->Save(file);
    file.EndWriteSection();
    return result;
}

void Game::SetPlayerSceneChangedCallback(PlayerSceneChangedCallback callback, void* userData)
{
    // Each slot holds one callback, so a new one replaces the old. A null function also clears the
    // user data. The setters below work the same way.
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
    // Stop and Reset do not call this callback directly.
    oStopCallback.Set(callback, userData);
}

void Game::SetPlayOverlayExternalMovieCallback(PlayOverlayExternalMovieCallback callback, void* userData)
{
    oPlayOverlayExternalMovieCallback.Set(callback, userData);
}

void Game::SetStopOverlayExternalMovieCallback(StopOverlayExternalMovieCallback callback, void* userData)
{
    // The destructor stops the overlay movie as well, and the host is told even when none is
    // shown. The user data must therefore stay valid until the game is destroyed or the callback
    // is removed.
    oStopOverlayExternalMovieCallback.Set(callback, userData);
}

void Game::SetOptionCallback(OptionCallback callback, void* userData)
{
    // The defaults applied by the constructor are not reported here, because no callback can be
    // installed before construction ends; a host that needs them reads GetOption.
    oOptionCallback.Set(callback, userData);
}

} // namespace Quarrion::EngineCore
