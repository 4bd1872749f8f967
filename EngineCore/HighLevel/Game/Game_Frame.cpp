// The game frame: one simulation step of a game, and the frame timer that measures
// it, holds it between its limits and keeps the trimmed average of recent frames.

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cfloat>
#include <cmath>
#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
float MeasureWithTimer(Timer& timer, void* /*userData*/)
{
    timer.Update();
    return timer.GetElapsed();
}

void SleepMicroseconds(uint32_t microseconds, void* /*userData*/)
{
    usleep(microseconds);
}

constexpr Game::FrameClock kEngineFrameClock = {&MeasureWithTimer, &SleepMicroseconds, nullptr};

// Removes the entry of id that was the last of queue, at index, once its work is done.
// The work may have queued more (a deactivation runs scripts): the entry goes from where
// it stands and what was queued meanwhile comes next, so no request is dropped in its
// place. When the entry is gone, the last one goes, as before.
void RemoveDoneEntry(Array<uint32_t>& queue, uint32_t index, uint32_t id)
{
    if (index < queue.GetCount() && queue[index] == id)
        queue.RemoveAt(index, 1);
    else if (queue.GetCount() > 0)
        queue.RemoveAt(queue.GetCount() - 1, 1);
}
} // namespace

Game::FrameClock Game::oFrameClock = kEngineFrameClock;

void Game::SetFrameClock(const FrameClock* clock)
{
    oFrameClock = clock ? *clock : kEngineFrameClock;
}

bool Game::RunOneFrame()
{
    // The stop callback, a script or a host call may release the game during its frame:
    // it lives until the frame is over.
    AddRef();
    bool result = RunFrameSteps();
    Release();
    return result;
}

bool Game::RunFrameSteps()
{
    KernelTrace::Record("Game::RunOneFrame", this);
    Kernel* kernel = Kernel::GetInstance();

    if (bRestartNextFrame)
    {
        Stop();
        Run();
        bRestartNextFrame = false;
    }
    if (bStopNextFrame)
    {
        Stop();
        if (oStopCallback.pFunction)
            oStopCallback.pFunction(this, oStopCallback.pUserData);
        bStopNextFrame = false;
        return true;
    }

    if (INPDevice* input = kernel->GetINPDevice())
        input->Update();

    // A movie the host plays has no movie object and ends only when the host says so.
    if (!sOverlayMovie.IsEmpty() && pOverlayMovie && pOverlayMovie->GetPlaybackProgress() >= 1.0f)
        StopOverlayMovie();

    kernel->SetCurrentGame(this);

    // The first frame after a reset leaves the players' announcements to the next one.
    if (iFrameCount > 0)
    {
        HandleNewConnectedPlayers();
        HandleNewDisconnectedPlayers();
        UpdateCurrentPlayerScenePlayerList();
    }

    if (GamePlayer* player = GetPlayer(iCurrentPlayerID))
    {
        if (HUDTree* hud = player->GetHUDTree())
        {
            // While an overlay movie is shown the HUD reads no input.
            if (sOverlayMovie.IsEmpty())
                hud->UpdateFromInput();
            else
                hud->SetCursorShape(kCursorShapeDefault);
        }
    }

    if (pMessageManager)
    {
        pMessageManager->UpdateAIPendingMessages(fFrameTime);
        pMessageManager->FlushAIMessages();
    }

    bool result = RunCurrentPlayerFrame();
    UpdateSoundListener();
    if (MOVPlayer* movies = kernel->GetMOVPlayer())
        movies->Update();
    DestroyQueuedRuntimeObjects();
    uint32_t unloadedScenes = UnloadQueuedScenes();
    if (pAIStack)
    {
        // Scripts may hold values of the emptied scenes: the Lua state starts afresh.
        if (unloadedScenes > 0)
            pAIStack->Reinit();
        else
            pAIStack->CallGC(false);
    }

    ++iFrameCount;
    kernel->SetCurrentGame(nullptr);
    return result;
}

bool Game::RunCurrentPlayerFrame()
{
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    if (!player)
        return true;
    // The AI may destroy the player (a reset, a host call): it lives until the end of
    // the step.
    player->AddRef();
    bool result = true;
    if (pPreloadingScene)
        pPreloadingScene->StepPreloading();
    if (bRunning && player->GetAIController())
        result = player->GetAIController()->RunOneFrame(fFrameTime);
    // The AI may have stopped the game: the flag is read again before each step.
    if (bRunning && pCurrentPlayerScene)
        pCurrentPlayerScene->RunOneFrame(fFrameTime);
    if (bRunning && player->GetHUDTree())
        player->GetHUDTree()->RunOneFrame(fFrameTime);
    player->Release();
    return result;
}

void Game::UpdateSoundListener()
{
    Vector3 position(0.0f, 0.0f, 0.0f);
    Vector3 forward(0.0f, 0.0f, -1.0f);
    Vector3 up(0.0f, 1.0f, 0.0f);
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    Object* listener = nullptr;
    if (player)
        listener = player->GetActiveCamera() ? player->GetActiveCamera() : player->GetMainCamera();
    if (listener && pCurrentPlayerScene)
    {
        const Transform& transform = listener->GetTransform();
        position = Vector3(0.0f, 0.0f, 0.0f);
        transform.LocalToGlobal(position, true, true, true, true);
        // Cameras look along their negative Z axis.
        forward = -transform.GetZAxis(Transform::kGlobalSpace).GetNormalized();
        up = transform.GetYAxis(Transform::kGlobalSpace);
    }
    if (SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice())
        sound->Update(position, forward, up);
}

void Game::DestroyQueuedRuntimeObjects()
{
    // Last queued first; an ID queued twice is not found the second time.
    while (aRuntimeObjectsToDestroy.GetCount() > 0)
    {
        const uint32_t last = aRuntimeObjectsToDestroy.GetCount() - 1;
        const uint32_t id = aRuntimeObjectsToDestroy[last];
        DestroyRuntimeObject(id, false, true);
        RemoveDoneEntry(aRuntimeObjectsToDestroy, last, id);
    }
}

uint32_t Game::UnloadQueuedScenes()
{
    uint32_t queued = aReferencedScenesToUnload.GetCount();
    while (aReferencedScenesToUnload.GetCount() > 0)
    {
        const uint32_t last = aReferencedScenesToUnload.GetCount() - 1;
        const uint32_t sceneID = aReferencedScenesToUnload[last];
        if (Scene* scene = GetReferencedScene(sceneID))
        {
            // The runtime objects living in the scene go with it.
            uint32_t i = 0;
            while (i < hRuntimeObjects.GetCount())
            {
                Object* object = *hRuntimeObjects.GetAt(i);
                if (object && object->GetScene() == scene)
                    DestroyRuntimeObject(*hRuntimeObjects.GetKeyAt(i), false, false);
                else
                    ++i;
            }
            AdjustNextValidRuntimeObjectID();
            scene->Clear();
        }
        RemoveDoneEntry(aReferencedScenesToUnload, last, sceneID);
    }
    return queued;
}

void Game::SendUserEvents(GamePlayer* player, const char* handler, const uint32_t* userIDs, uint32_t count)
{
    AIController* controller = player->GetAIController();
    if (!controller || !pMessageManager)
        return;
    // Instance by instance, each with every ID in order; the current player's own ID
    // is never announced.
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        AIModel* model = GetUserEventReceiver(controller->GetAIInstanceAt(i), handler);
        if (!model)
            continue;
        for (uint32_t k = 0; k < count; ++k)
        {
            if (userIDs[k] == iCurrentPlayerID)
                continue;
            pMessageManager->PushMessageArgument(handler);
            pMessageManager->PushMessageArgument(static_cast<float>(userIDs[k]));
            pMessageManager->SendAIMessage(player, model->GetLuaName().GetBuffer(),
                                           MessageManager::kAIMessageTypeUserEvent);
        }
    }
}

void Game::HandleNewPlayers(IntegerHashTable<uint32_t>& queue, const char* handler)
{
    if (queue.GetCount() == 0)
        return;
    GamePlayer* player = GetPlayer(iCurrentPlayerID);
    if (!player)
        return;
    SendUserEvents(player, handler, &queue.GetKeys()[0], queue.GetCount());
    queue.RemoveAll(false);
}

void Game::HandleNewConnectedPlayers()
{
    HandleNewPlayers(hNewConnectedPlayerIDs, "onUserEnterSession");
}

void Game::HandleNewDisconnectedPlayers()
{
    HandleNewPlayers(hNewDisconnectedPlayerIDs, "onUserLeaveSession");
}

void Game::UpdateCurrentPlayerScenePlayerList()
{
    GamePlayer* current = GetPlayer(iCurrentPlayerID);
    Scene* scene = pCurrentPlayerScene;
    if (!current || !scene)
        return;
    uint32_t sceneID = current->GetCurrentSceneID();
    for (uint32_t i = 0; i < hPlayers.GetCount(); ++i)
    {
        GamePlayer* player = *hPlayers.GetAt(i);
        uint32_t userID = *hPlayers.GetKeyAt(i);
        if (!player || player->GetCurrentSceneID() != sceneID || scene->HasPlayer(userID))
            continue;
        scene->AddPlayer(userID);
        SendUserEvents(current, "onUserEnterScene", &userID, 1);
    }
    uint32_t index = 0;
    while (index < scene->GetPlayerCount())
    {
        uint32_t userID = scene->GetPlayerAt(index);
        GamePlayer* player = GetPlayer(userID);
        if (player && player->GetCurrentSceneID() == sceneID)
        {
            ++index;
            continue;
        }
        scene->RemovePlayerAt(index);
        SendUserEvents(current, "onUserLeaveScene", &userID, 1);
    }
}

void Game::UpdateFrameTimer()
{
    KernelTrace::Record("Game::UpdateFrameTimer", this);
    float elapsed = oFrameClock.pElapsed(oFrameTimer, oFrameClock.pUserData);
    fFrameTime = elapsed;

    // Short frames are lengthened by whole milliseconds, rounded down.
    if (elapsed < fMinFrameTime)
    {
        float wait = (fMinFrameTime - elapsed) * 1000.0f;
        uint32_t milliseconds = wait > 0.0f ? static_cast<uint32_t>(wait) : 0;
        uint32_t microseconds = static_cast<uint32_t>(static_cast<float>(milliseconds) * 1000.0f);
        if (microseconds > 0)
            oFrameClock.pSleep(microseconds, oFrameClock.pUserData);
    }

    // The frame counts as measured before the sleep, held between the limits; the
    // minimum wins when the limits cross.
    fFrameTime = std::fmax(std::fmin(elapsed, fMaxFrameTime), fMinFrameTime);
    fTotalFrameTime += fFrameTime;
    // The sleep belongs to the next frame's measurement.
    oFrameTimer.Reset();

    if (qAverageFrameTimeSamples.GetCapacity() == 0)
    {
        fAverageFrameTime = fFrameTime;
        return;
    }
    if (qAverageFrameTimeSamples.IsFull())
        qAverageFrameTimeSamples.Pop();
    qAverageFrameTimeSamples.Push(fFrameTime);

    // Trimmed mean: the first occurrence of the smallest and of the largest sample is
    // left out (one sample when they are the same).
    uint32_t count = qAverageFrameTimeSamples.GetCount();
    uint32_t minimumIndex = count;
    uint32_t maximumIndex = count;
    float minimum = FLT_MAX;
    float maximum = FLT_MIN;
    for (uint32_t i = 0; i < count; ++i)
    {
        float sample = *qAverageFrameTimeSamples.GetAt(i);
        if (sample < minimum)
        {
            minimum = sample;
            minimumIndex = i;
        }
        if (sample > maximum)
        {
            maximum = sample;
            maximumIndex = i;
        }
    }
    float sum = 0.0f;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i == minimumIndex || i == maximumIndex)
            continue;
        sum += *qAverageFrameTimeSamples.GetAt(i);
        ++kept;
    }
    fAverageFrameTime = kept > 0 ? sum / static_cast<float>(kept) : fFrameTime;
}

void Game::ResetAverageFrameTimeSampleQueue(uint32_t count)
{
    if (count < kMinFrameTimeSampleCount)
        count = kMinFrameTimeSampleCount;
    if (count > kMaxFrameTimeSampleCount)
        count = kMaxFrameTimeSampleCount;
    // Without storage the queue has capacity 0 and the average follows the frame time.
    qAverageFrameTimeSamples.SetCapacity(count);
}

void Game::SetTotalFrameTime(float seconds)
{
    // Written so that NaN becomes 0.
    fTotalFrameTime = seconds >= 0.0f ? seconds : 0.0f;
}

} // namespace Quarrion::EngineCore
