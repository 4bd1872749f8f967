#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/ListenerProbe.h"
#include "Fakes/FakeFrameClock.h"
#include "GameFileTestSupport.h"
#include "Support/HUDActionProbe.h"
#include "Support/InputFrameProbe.h"
#include "MessageTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

// A clock that hands out the elapsed times a test lists, one per frame, and records
// the sleeps asked for.
struct ScriptedClock
{
    std::vector<float> aElapsed;
    size_t iNext = 0;
    std::vector<uint32_t> aSleeps;

    void Install()
    {
        Game::FrameClock clock{[](Timer&, void* self) {
                                   auto* me = static_cast<ScriptedClock*>(self);
                                   return me->iNext < me->aElapsed.size() ? me->aElapsed[me->iNext++] : 0.0f;
                               },
                               [](uint32_t microseconds, void* self) {
                                   static_cast<ScriptedClock*>(self)->aSleeps.push_back(microseconds);
                               },
                               this};
        Game::SetFrameClock(&clock);
    }
    ~ScriptedClock() { Game::SetFrameClock(nullptr); }
};

// A started kernel and a game (not yet running) whose default player gets "Hero",
// with a referenced scene "Level".
class GameFrame : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        pHero = NewAIModel("Characters/Hero", {"onHit", "onEnterFrame", "onUserEnterSession", "onUserLeaveSession",
                                               "onUserEnterScene", "onUserLeaveScene"});
        pWatcher = NewAIModel("Watcher", {"onActivate", "onDeactivate"});
        ASSERT_TRUE(ProvideEmptyGameFile("Frame"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Frame"));
        ASSERT_NE(pGame, nullptr);
        pGame->AddPlayerMainAIModel(pHero);
        pGame->AddReferencedScene(String("Level"), 0);
        pLevel = pGame->GetReferencedScene(Crc32::Compute("Level"));
    }
    void TearDown() override
    {
        oCalls.oReaction = nullptr;
        oCalls.oResult = nullptr;
        if (pGame)
            pGame->Release();
        KernelFixture::TearDown();
        pHero->Release();
        pWatcher->Release();
    }

    // The stream of what happened, trace and AI, without log lines.
    Names Steps() const
    {
        Names names;
        for (const auto& event : oRecorder.aEvents)
            if (event.iLogCategory < 0)
                names.push_back(event.sName);
        return names;
    }

    // An inactive object of the scene Level: the scene's frame makes it active (there is
    // no camera), which shows that the scene ran.
    Object* NewProbe()
    {
        Object* probe = pLevel->CreateObject(0u);
        EXPECT_NE(probe, nullptr);
        pLevel->DeactivateAllObjects();
        return probe;
    }

    // A runtime object of the game, active.
    Object* NewObject()
    {
        Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        EXPECT_NE(object, nullptr);
        object->SetStatus(Object::kStatusActive);
        return object;
    }

    // Gives the object an instance of "Watcher", whose "onActivate" and "onDeactivate"
    // handlers are recorded, initialised as after its first frame (the game current
    // meanwhile, as during a frame).
    AIInstance* Watch(Object* object)
    {
        EXPECT_TRUE(object->CreateAIController());
        AIInstance* instance = object->GetAIController()->AddAIInstance(pWatcher);
        oKernel.SetCurrentGame(pGame);
        instance->Initialize();
        oKernel.SetCurrentGame(nullptr);
        return instance;
    }
    // The instances whose "onDeactivate" ran, in order.
    std::vector<const void*> Deactivated() const
    {
        std::vector<const void*> instances;
        for (const KernelEventRecorder::Event& event : oRecorder.Find("ai: Watcher.onDeactivate"))
            instances.push_back(event.pSubject);
        return instances;
    }

    AICallRecorder oCalls{&oRecorder};
    AIModel* pHero = nullptr;
    AIModel* pWatcher = nullptr;
    Game* pGame = nullptr;
    Scene* pLevel = nullptr;
};

TEST_F(GameFrame, StepsRunInOrderAndPlayersAreAnnouncedFromTheSecondFrame)
{
    ASSERT_TRUE(pGame->Run());
    pGame->SetCurrentPlayerScene(pLevel);
    MessageManager* messages = pGame->GetMessageManager();
    messages->PushMessageArgument("onHit");
    messages->PostAIMessage(pGame->GetPlayer(0), "Hero", MessageManager::kAIMessageTypeUserEvent, 0.0f);
    // The scene runs after the player's AI and before its HUD tree.
    Object* probe = NewProbe();
    Names probeSeen;
    // The input device's frame comes first: the HUD reads what it took (the pointer
    // after one Update), and forwards a key down to the user's model before the
    // frame's messages are delivered.
    Quarrion::Tests::InputFrameProbe input(oKernel.GetINPDevice());
    input.Queue();
    INPDevice* device = oKernel.GetINPDevice();
    device->EnableMouseHandling();
    device->EnableKeyboardHandling();
    device->ExternalSetKeyState(INPDevice::kKeyA, true);
    AddTracedHandler(pHero, "onKeyboardKeyDown");
    // The HUD's frame hides the cursor and sends "onHud" to the user: the hidden cursor
    // shows when it ran, the event (delivered at the next frame) that the game was
    // current then.
    HUDTree* hud = pGame->GetPlayer(0)->GetHUDTree();
    AddTracedHandler(pHero, "onHud");
    Quarrion::Tests::StartHUDProbeAction(hud, "Hero", "onHud");
    oCalls.oReaction = [&](const AICallRecorder::Call& call) {
        if (call.sName == "onEnterFrame")
        {
            probeSeen.push_back(probe->IsActive() ? "active at onEnterFrame" : "inactive at onEnterFrame");
            probeSeen.push_back(hud->bCursorVisible ? "HUD not run at onEnterFrame" : "HUD run at onEnterFrame");
        }
    };
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_EQ(hud->GetCursorPosition(), (Vector2{0.125f, 0.75f}));
    EXPECT_EQ(input.UpdatesSeen(), 1);
    oCalls.oReaction = nullptr;
    EXPECT_EQ(probeSeen, (Names{"inactive at onEnterFrame", "HUD not run at onEnterFrame"}));
    EXPECT_FALSE(hud->bCursorVisible);
    EXPECT_TRUE(probe->IsActive());
    const Names kTail = {"AIStack::CallGC(false)"};
    Names first = {"Game::RunOneFrame", "ai: Hero.onKeyboardKeyDown", "ai: Hero.onHit", "ai: Hero.onEnterFrame"};
    first.insert(first.end(), kTail.begin(), kTail.end());
    EXPECT_EQ(Steps(), first);
    // The game is current from the players on.
    EXPECT_EQ(oRecorder.Find("AIStack::CallGC(false)")[0].pCurrentGame, pGame);
    EXPECT_EQ(oKernel.GetCurrentGame(), nullptr);
    EXPECT_EQ(pGame->GetFrameCount(), 1u);
    // The message initialised the instance, so its frame ran "onEnterFrame".
    EXPECT_EQ(oCalls.Names(), (Names{"onKeyboardKeyDown", "onHit", "onEnterFrame"}));
    // The HUD's event was queued: the game was current while the HUD ran.
    oCalls.aCalls.clear();
    oKernel.SetCurrentGame(pGame);
    pGame->GetMessageManager()->FlushAIMessages();
    oKernel.SetCurrentGame(nullptr);
    EXPECT_EQ(oCalls.Names(), (Names{"onHud"}));

    // A remote user arrives in the player's scene between frames.
    GamePlayer* remote = pGame->CreatePlayer(7, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    remote->SetCurrentSceneID(pLevel->GetID());
    oRecorder.Clear();
    oCalls.aCalls.clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_EQ(oCalls.Names(), (Names{"onUserEnterSession", "onUserEnterScene", "onEnterFrame"}));
    EXPECT_EQ(oCalls.aCalls[0].aArguments, (std::vector<std::string>{"number:7"}));
    EXPECT_TRUE(pLevel->HasPlayer(7));
    EXPECT_TRUE(pGame->GetNewConnectedPlayerIDs().GetCount() == 0);

    // It leaves the scene, then the session.
    remote->SetCurrentSceneID(0);
    oCalls.aCalls.clear();
    EXPECT_TRUE(pGame->RunOneFrame());
    pGame->DestroyPlayer(7);
    EXPECT_TRUE(pGame->RunOneFrame());
    EXPECT_EQ(oCalls.Names(), (Names{"onUserLeaveScene", "onEnterFrame", "onUserLeaveSession", "onEnterFrame"}));
    EXPECT_FALSE(pLevel->HasPlayer(7));
    EXPECT_EQ(pGame->GetFrameCount(), 4u);
}

TEST_F(GameFrame, FirstFrameAfterRunLeavesConnectionsQueued)
{
    ASSERT_TRUE(pGame->Run());
    pGame->CreatePlayer(3, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);

    EXPECT_TRUE(pGame->RunOneFrame());

    // The first frame of the instance only initialises it.
    EXPECT_TRUE(oCalls.Names().empty());
    EXPECT_EQ(pGame->GetNewConnectedPlayerIDs().GetCount(), 2u);
    oCalls.aCalls.clear();
    EXPECT_TRUE(pGame->RunOneFrame());
    // The default player's own ID is never announced.
    EXPECT_EQ(oCalls.Names(), (Names{"onUserEnterSession", "onEnterFrame"}));
    EXPECT_EQ(oCalls.aCalls[0].aArguments, (std::vector<std::string>{"number:3"}));
}

TEST_F(GameFrame, RestartAndStopRequestedTogetherStopAfterRestartingAndEndTheFrame)
{
    ASSERT_TRUE(pGame->Run());
    int stops = 0;
    pGame->SetStopCallback(
        [](Game* game, void* userData) {
            EXPECT_FALSE(game->IsRunning());
            ++*static_cast<int*>(userData);
        },
        &stops);
    pGame->RestartNextFrame();
    pGame->StopNextFrame();
    Quarrion::Tests::InputFrameProbe input(oKernel.GetINPDevice());
    input.Queue();
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(pGame->IsRunning());
    EXPECT_FALSE(pGame->IsRestartNextFrameRequested());
    EXPECT_FALSE(pGame->IsStopNextFrameRequested());
    // Stopped, started again (a new default player), stopped again; then nothing.
    Names log;
    for (const std::string& name : oRecorder.Names("message: "))
        if (name.find(" player ") != std::string::npos)
            log.push_back(name);
    EXPECT_EQ(log, (Names{"message: Destroyed player 0", "message: Created player 0", "message: Destroyed player 0"}));
    // The frame ended before reading input.
    EXPECT_EQ(input.UpdatesSeen(), 0);
    EXPECT_EQ(pGame->GetFrameCount(), 0u);
}

TEST_F(GameFrame, AStopCallbackThatReleasesTheGameLeavesTheFrameSound)
{
    // The host's callback drops the one reference to the game. The frame still clears
    // its request on a live game, which goes once the frame is over.
    ASSERT_TRUE(pGame->Run());
    pGame->SetStopCallback(
        [](Game* game, void* userData) {
            EXPECT_EQ(game->GetRefCount(), 2u);
            *static_cast<Game**>(userData) = nullptr;
            game->Release();
        },
        &pGame);
    pGame->StopNextFrame();
    Game* game = pGame;
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_EQ(pGame, nullptr);
    EXPECT_EQ(oKernel.GetGameFactory()->GetGameCount(), 0u);
}

TEST_F(GameFrame, RestartRequestRestartsAndGoesOnWithTheFrame)
{
    ASSERT_TRUE(pGame->Run());
    ASSERT_TRUE(pGame->RunOneFrame());
    pGame->RestartNextFrame();
    Quarrion::Tests::InputFrameProbe input(oKernel.GetINPDevice());
    input.Queue();
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_TRUE(pGame->IsRunning());
    EXPECT_FALSE(pGame->IsRestartNextFrameRequested());
    EXPECT_EQ(input.UpdatesSeen(), 1);
    // The new default player's instance had its first frame.
    EXPECT_TRUE(pGame->GetPlayer(0)->GetAIController()->GetAIInstanceAt(0)->IsInitialized());
    // The frame after the reset counts as the first.
    EXPECT_EQ(pGame->GetFrameCount(), 1u);
}

TEST_F(GameFrame, GameThatDoesNotRunSkipsOnlyTheAISceneAndHUD)
{
    ASSERT_TRUE(pGame->Run());
    pGame->SetCurrentPlayerScene(pLevel);
    pGame->Pause();
    MessageManager* messages = pGame->GetMessageManager();
    messages->PushMessageArgument("onHit");
    messages->SendAIMessage(pGame->GetPlayer(0), "Hero", MessageManager::kAIMessageTypeUserEvent);
    Object* doomed = NewObject();
    Watch(doomed);
    uint32_t doomedID = doomed->GetID();
    pGame->DestroyRuntimeObject(doomedID, true, true);
    // The HUD still reads input: a key down reaches the user's model.
    AddTracedHandler(pHero, "onKeyboardKeyDown");
    oKernel.GetINPDevice()->EnableKeyboardHandling();
    oKernel.GetINPDevice()->ExternalSetKeyState(INPDevice::kKeyA, true);
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_EQ(Steps(), (Names{"Game::RunOneFrame", "ai: Hero.onHit", "ai: Hero.onKeyboardKeyDown",
                              "ai: Watcher.onDeactivate",
                              "AIStack::CallGC(false)"}));
    EXPECT_EQ(pGame->GetObject(doomedID, 0), nullptr);
}

TEST_F(GameFrame, AIThatStopsTheGameSkipsSceneAndHUDOfThatFrame)
{
    ASSERT_TRUE(pGame->Run());
    pGame->SetCurrentPlayerScene(pLevel);
    oCalls.oReaction = [this](const AICallRecorder::Call& call) {
        if (call.sName == "onEnterFrame")
            pGame->Pause();
    };
    ASSERT_TRUE(oKernel.GetSNDDevice()->Init());
    // The first frame initialises the instance; the second runs its "onEnterFrame".
    EXPECT_TRUE(pGame->RunOneFrame());
    Object* probe = NewProbe();
    HUDTree* hud = pGame->GetPlayer(0)->GetHUDTree();
    Quarrion::Tests::StartHUDProbeAction(hud);
    oRecorder.Clear();
    ListenerProbe::Scramble();

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_EQ(oRecorder.Find("ai: Hero.onEnterFrame").size(), 1u);
    EXPECT_FALSE(probe->IsActive());
    // The HUD's frame did not run.
    EXPECT_TRUE(hud->bCursorVisible);
    // The listener was still placed, at the origin of the scene without a camera.
    const ListenerProbe listener = ListenerProbe::Read();
    EXPECT_EQ(listener.vPosition.x, 0.0f);
    EXPECT_EQ(listener.vAt.z, -1.0f);
    EXPECT_EQ(listener.vUp.y, 1.0f);
}

TEST_F(GameFrame, FailingAIHandlerDoesNotStopLaterFrames)
{
    ASSERT_TRUE(pGame->Run());
    pGame->SetCurrentPlayerScene(pLevel);
    oCalls.oResult = [](const AICallRecorder::Call& call) { return call.sName != "onEnterFrame"; };
    EXPECT_TRUE(pGame->RunOneFrame());
    Object* probe = NewProbe();
    oRecorder.Clear();

    for (int frame = 0; frame < 2; ++frame)
    {
        EXPECT_TRUE(pGame->RunOneFrame());
        EXPECT_TRUE(probe->IsActive()) << frame;
        pLevel->DeactivateAllObjects();
    }

    EXPECT_EQ(oRecorder.Find("ai: Hero.onEnterFrame").size(), 2u);
    // A disabled instance does not run.
    pGame->GetPlayer(0)->GetAIController()->GetAIInstanceAt(0)->Enable(false);
    oRecorder.Clear();
    EXPECT_TRUE(pGame->RunOneFrame());
    EXPECT_TRUE(oRecorder.Find("ai: Hero.onEnterFrame").empty());
}

TEST_F(GameFrame, DeferredDestructionsRunLastQueuedFirstAndOnce)
{
    ASSERT_TRUE(pGame->Run());
    Object* first = NewObject();
    Object* second = NewObject();
    AIInstance* firstWatcher = Watch(first);
    AIInstance* secondWatcher = Watch(second);
    uint32_t firstID = first->GetID();
    uint32_t secondID = second->GetID();
    EXPECT_TRUE(pGame->DestroyRuntimeObject(firstID, true, true));
    EXPECT_TRUE(pGame->DestroyRuntimeObject(secondID, true, true));
    EXPECT_TRUE(pGame->DestroyRuntimeObject(firstID, true, true));
    ASSERT_EQ(pGame->GetRuntimeObjectsToDestroy().GetCount(), 3u);
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    // The last entry is the first ID again: destroyed then, not found afterwards.
    EXPECT_EQ(Deactivated(), (std::vector<const void*>{firstWatcher, secondWatcher}));
    EXPECT_EQ(pGame->GetRuntimeObjectsToDestroy().GetCount(), 0u);
    EXPECT_EQ(pGame->GetObject(firstID, 0), nullptr);
    EXPECT_EQ(pGame->GetObject(secondID, 0), nullptr);
}

TEST_F(GameFrame, DestructionsQueuedWhileTheQueueIsDestroyedRunInTheSameFrame)
{
    ASSERT_TRUE(pGame->Run());
    Object* first = NewObject();
    Object* second = NewObject();
    Object* third = NewObject();
    AIInstance* firstWatcher = Watch(first);
    AIInstance* secondWatcher = Watch(second);
    AIInstance* thirdWatcher = Watch(third);
    uint32_t secondID = second->GetID();
    uint32_t thirdID = third->GetID();
    EXPECT_TRUE(pGame->DestroyRuntimeObject(first->GetID(), true, true));
    EXPECT_TRUE(pGame->DestroyRuntimeObject(secondID, true, true));
    // The second's "onDeactivate" queues the third, as its script could.
    oCalls.oReaction = [&](const AICallRecorder::Call& call) {
        if (call.sName == "onDeactivate" && call.pInstance == secondWatcher)
            pGame->DestroyRuntimeObject(thirdID, true, true);
    };
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_EQ(Deactivated(), (std::vector<const void*>{secondWatcher, thirdWatcher, firstWatcher}));
    EXPECT_EQ(pGame->GetRuntimeObjectsToDestroy().GetCount(), 0u);
    EXPECT_EQ(pGame->GetObject(thirdID, 0), nullptr);
}

TEST_F(GameFrame, SceneUnloadDestroysItsRuntimeObjectsAndRebuildsTheLuaState)
{
    ASSERT_TRUE(pGame->Run());
    pGame->SetCurrentPlayerScene(pLevel);
    Object* elsewhere = NewObject();
    Object* inLevel = NewObject();
    ASSERT_TRUE(pLevel->AddObject(inLevel));
    uint32_t inLevelID = inLevel->GetID();
    ASSERT_GT(inLevelID, elsewhere->GetID());
    pGame->UnloadReferencedScene(pLevel->GetID());
    pGame->UnloadReferencedScene(pLevel->GetID());
    // An ID that names no referenced scene is dropped.
    pGame->UnloadReferencedScene(Crc32::Compute("Nowhere"));
    oRecorder.Clear();

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_EQ(pGame->GetObject(inLevelID, 0), nullptr);
    EXPECT_EQ(pGame->GetObject(elsewhere->GetID(), 0), elsewhere);
    EXPECT_EQ(pLevel->GetObjectCount(), 0u);
    EXPECT_EQ(pGame->GetReferencedScene(pLevel->GetID()), pLevel);
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), elsewhere->GetID() + 1);
    EXPECT_EQ(oRecorder.Find("AIStack::Reinit").size(), 1u);
    EXPECT_TRUE(oRecorder.Find("AIStack::CallGC(false)").empty());
    // The next frame has nothing to unload and collects garbage again.
    oRecorder.Clear();
    EXPECT_TRUE(pGame->RunOneFrame());
    EXPECT_EQ(oRecorder.Find("AIStack::CallGC(false)").size(), 1u);
    EXPECT_TRUE(oRecorder.Find("AIStack::Reinit").empty());
}

TEST_F(GameFrame, SceneUnloadQueuedWhileScenesUnloadRunsInTheSameFrame)
{
    ASSERT_TRUE(pGame->Run());
    pGame->AddReferencedScene(String("Arena"), 0);
    Scene* arena = pGame->GetReferencedScene(Crc32::Compute("Arena"));
    ASSERT_NE(arena, nullptr);
    Object* inLevel = NewObject();
    Object* inArena = NewObject();
    ASSERT_TRUE(pLevel->AddObject(inLevel));
    ASSERT_TRUE(arena->AddObject(inArena));
    // Watched once in its scene: joining a scene starts an object's AI afresh.
    AIInstance* levelWatcher = Watch(inLevel);
    uint32_t inArenaID = inArena->GetID();
    pGame->UnloadReferencedScene(pLevel->GetID());
    // The level's object asks for the arena's unload from its "onDeactivate".
    bool asked = false;
    oCalls.oReaction = [&](const AICallRecorder::Call& call) {
        if (call.sName == "onDeactivate" && call.pInstance == levelWatcher)
        {
            pGame->UnloadReferencedScene(arena->GetID());
            asked = true;
        }
    };

    EXPECT_TRUE(pGame->RunOneFrame());

    EXPECT_TRUE(asked);
    EXPECT_EQ(pGame->GetObject(inArenaID, 0), nullptr);
    EXPECT_EQ(arena->GetObjectCount(), 0u);
    EXPECT_EQ(pLevel->GetObjectCount(), 0u);
    EXPECT_EQ(pGame->GetReferencedScenesToUnload().GetCount(), 0u);
}

TEST_F(GameFrame, NextRuntimeIDFollowsTheIDsInUseAndQueued)
{
    pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), Game::kFirstRuntimeObjectID);
    ASSERT_NE(pGame->CreateRuntimeObject(nullptr, 0x80000010), nullptr);
    ASSERT_NE(pGame->CreateRuntimeObject(nullptr, 0x80000020), nullptr);
    EXPECT_TRUE(pGame->DestroyRuntimeObject(0x80000020, true, false));
    pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), 0x80000021u);
}

TEST_F(GameFrame, ListenerFollowsTheCameraOfThePlayerInItsScene)
{
    ASSERT_TRUE(pGame->Run());
    ASSERT_TRUE(oKernel.GetSNDDevice()->Init());
    GamePlayer* player = pGame->GetPlayer(0);
    Object* mainCamera = NewObject();
    mainCamera->CreateAttributes(Object::kTypeCamera);
    mainCamera->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), Transform::kParentSpace);
    // A quarter turn about Y that takes the camera's Z axis to world X (the engine's
    // quaternions map axes by the conjugate: R(q) has the columns GetXAxis, GetYAxis,
    // GetZAxis).
    const float half = std::sqrt(0.5f);
    const Quaternion turn(0.0f, -half, 0.0f, half);
    ASSERT_NEAR(turn.GetZAxis().x, 1.0f, 1e-6f);
    mainCamera->GetTransform().SetRotation(turn, Transform::kParentSpace);
    Object* activeCamera = NewObject();
    activeCamera->CreateAttributes(Object::kTypeCamera);
    activeCamera->GetTransform().SetTranslation(Vector3(-4.0f, 0.0f, 0.0f), Transform::kParentSpace);
    Object* notACamera = NewObject();

    struct Row
    {
        const char* pWhat;
        bool bInScene;
        Object* pMain;
        Object* pActive;
        Vector3 vPosition;
        Vector3 vForward;
        Vector3 vUp;
    };
    const Vector3 origin(0.0f, 0.0f, 0.0f);
    const Vector3 back(0.0f, 0.0f, -1.0f);
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Row rows[] = {
        {"no camera", true, nullptr, nullptr, origin, back, up},
        {"main camera", true, mainCamera, nullptr, {1.0f, 2.0f, 3.0f}, {-1.0f, 0.0f, 0.0f}, up},
        {"active camera first", true, mainCamera, activeCamera, {-4.0f, 0.0f, 0.0f}, back, up},
        {"no scene", false, mainCamera, activeCamera, origin, back, up},
        {"not a camera", true, notACamera, nullptr, origin, back, up},
    };
    for (const Row& row : rows)
    {
        pGame->SetCurrentPlayerScene(row.bInScene ? pLevel : nullptr);
        player->SetMainCamera(row.pMain);
        player->SetActiveCamera(row.pActive);
        ListenerProbe::Scramble();

        EXPECT_TRUE(pGame->RunOneFrame()) << row.pWhat;

        const ListenerProbe listener = ListenerProbe::Read();
        const Vector3* got[] = {&listener.vPosition, &listener.vAt, &listener.vUp};
        const Vector3* want[] = {&row.vPosition, &row.vForward, &row.vUp};
        for (int v = 0; v < 3; ++v)
        {
            EXPECT_NEAR(got[v]->x, want[v]->x, 1e-5f) << row.pWhat << " vector " << v;
            EXPECT_NEAR(got[v]->y, want[v]->y, 1e-5f) << row.pWhat << " vector " << v;
            EXPECT_NEAR(got[v]->z, want[v]->z, 1e-5f) << row.pWhat << " vector " << v;
        }
    }
    EXPECT_EQ(player->GetMainCamera(), nullptr);
    player->SetMainCamera(nullptr);
    player->SetActiveCamera(nullptr);
}

// The frame timer, measured through a scripted clock.

TEST_F(GameFrame, FrameTimeIsClampedAndShortFramesSleepWholeMilliseconds)
{
    struct Row
    {
        float fElapsed;
        float fMin;
        float fMax;
        float fFrameTime;
        std::vector<uint32_t> aSleeps;
    };
    const Row rows[] = {
        // 0.6 ms left to wait truncates to no sleep at all.
        {0.0004f, 0.001f, 0.1f, 0.001f, {}},
        {0.0f, 0.001f, 0.1f, 0.001f, {1000}},
        {0.5f, 0.001f, 0.1f, 0.1f, {}},
        {0.05f, 0.001f, 0.1f, 0.05f, {}},
        {0.1f, 0.001f, 0.1f, 0.1f, {}},
        // A minimum above the maximum wins: 187.5 ms left, 187 slept.
        {0.0625f, 0.25f, 0.1f, 0.25f, {187000}},
    };
    for (const Row& row : rows)
    {
        ScriptedClock clock;
        clock.aElapsed = {row.fElapsed};
        clock.Install();
        pGame->SetMinFrameTime(row.fMin);
        pGame->SetMaxFrameTime(row.fMax);
        pGame->SetTotalFrameTime(1.0f);

        pGame->UpdateFrameTimer();

        EXPECT_EQ(pGame->GetFrameTime(), row.fFrameTime) << row.fElapsed;
        EXPECT_EQ(clock.aSleeps, row.aSleeps) << row.fElapsed;
        EXPECT_FLOAT_EQ(pGame->GetTotalFrameTime(), 1.0f + row.fFrameTime) << row.fElapsed;
    }
}

TEST_F(GameFrame, AverageLeavesOutTheFirstSmallestAndLargestSample)
{
    struct Row
    {
        const char* pWhat;
        uint32_t iCapacity;
        std::vector<float> aFrames;
        float fAverage;
    };
    const Row rows[] = {
        {"one sample", 16, {0.02f}, 0.02f},
        {"smallest and largest out", 16, {0.02f, 0.05f, 0.03f}, 0.03f},
        {"two different: the current frame", 16, {0.02f, 0.05f}, 0.05f},
        {"two equal", 16, {0.04f, 0.04f}, 0.04f},
        {"a repeated minimum stays once", 16, {0.03f, 0.01f, 0.01f, 0.05f}, 0.02f},
        {"all equal", 16, {0.02f, 0.02f, 0.02f, 0.02f}, 0.02f},
        // Without the drop the four samples would average 0.04.
        {"a full queue drops the oldest", 3, {0.09f, 0.02f, 0.05f, 0.03f}, 0.03f},
        {"ring wraps twice", 3, {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f}, 0.06f},
    };
    for (const Row& row : rows)
    {
        ScriptedClock clock;
        clock.aElapsed = row.aFrames;
        clock.Install();
        pGame->ResetAverageFrameTimeSampleQueue(row.iCapacity);
        for (size_t i = 0; i < row.aFrames.size(); ++i)
            pGame->UpdateFrameTimer();
        EXPECT_FLOAT_EQ(pGame->GetAverageFrameTime(), row.fAverage) << row.pWhat;
        EXPECT_EQ(pGame->GetAverageFrameTimeSampleCount(), std::min<uint32_t>(row.iCapacity, row.aFrames.size()))
            << row.pWhat;
    }
}

TEST_F(GameFrame, SampleQueueSizeIsClampedAndKeptWhenUnchanged)
{
    EXPECT_EQ(pGame->GetAverageFrameTimeSampleCapacity(), 0u);
    // Without samples the average is the frame time.
    ScriptedClock clock;
    clock.aElapsed = {0.02f, 0.07f, 0.03f, 0.04f};
    clock.Install();
    pGame->UpdateFrameTimer();
    EXPECT_EQ(pGame->GetAverageFrameTime(), 0.02f);

    const std::pair<uint32_t, uint32_t> sizes[] = {{0, 3}, {2, 3}, {3, 3}, {40, 40}, {64, 64}, {1000, 64}};
    for (const auto& [asked, got] : sizes)
    {
        pGame->ResetAverageFrameTimeSampleQueue(asked);
        EXPECT_EQ(pGame->GetAverageFrameTimeSampleCapacity(), got) << asked;
    }

    pGame->UpdateFrameTimer();
    ASSERT_EQ(pGame->GetAverageFrameTimeSampleCount(), 1u);
    uint32_t blocks = Memory::GetAllocCount();
    pGame->ResetAverageFrameTimeSampleQueue(64);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(pGame->GetAverageFrameTimeSampleCount(), 0u);

    EXPECT_TRUE(pGame->Reset());
    EXPECT_EQ(pGame->GetAverageFrameTimeSampleCapacity(), Game::kDefaultFrameTimeSampleCount);
    EXPECT_EQ(pGame->GetTotalFrameTime(), 0.0f);
    // The frame time and the average outlive the reset.
    EXPECT_EQ(pGame->GetFrameTime(), 0.07f);
}

TEST_F(GameFrame, TotalFrameTimeRefusesNegativeAndNaN)
{
    const std::pair<float, float> rows[] = {{-3.0f, 0.0f}, {NAN, 0.0f}, {2.5f, 2.5f}, {0.0f, 0.0f}};
    for (const auto& [given, stored] : rows)
    {
        pGame->SetTotalFrameTime(given);
        EXPECT_EQ(pGame->GetTotalFrameTime(), stored) << given;
    }
}

TEST_F(GameFrame, AShortFrameSleepsOutTheMinimumAndTheNextIsMeasuredFromTheSleepsEnd)
{
    // Binary fractions of a second, exact in f32: a frame of 1/16 s under a minimum of
    // 1/8 s sleeps the 62 whole milliseconds left and counts 1/8 s.
    Quarrion::Tests::FakeFrameClock clock;
    pGame->SetMinFrameTime(0.125f);
    ASSERT_TRUE(pGame->Reset());
    clock.Advance(62500);
    pGame->UpdateFrameTimer();
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{62000});
    EXPECT_EQ(clock.Now(), 124500u);
    EXPECT_EQ(pGame->GetFrameTime(), 0.125f);
    // The next frame is measured from the end of the sleep: its 1/32 s of work alone,
    // neither with the sleep (0.09325 s) nor from the frame before (0.15625 s).
    pGame->SetMinFrameTime(0.0f);
    clock.Advance(31250);
    pGame->UpdateFrameTimer();
    EXPECT_EQ(pGame->GetFrameTime(), 0.03125f);
    EXPECT_EQ(clock.Sleeps().size(), 1u);
    EXPECT_EQ(pGame->GetTotalFrameTime(), 0.15625f);
}

TEST_F(GameFrame, EngineClockSleepsOutTheMinimumFrameTime)
{
    // The engine's own clock and sleep. From before the reset that starts the frame to
    // the end of its sleep, the frame lasts at least the minimum less the part of a
    // millisecond the sleep rounds away; a busy machine only makes it longer.
    pGame->SetMinFrameTime(0.03f);
    const auto beforeReset = std::chrono::steady_clock::now();
    ASSERT_TRUE(pGame->Reset());
    pGame->UpdateFrameTimer();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - beforeReset).count();
    EXPECT_GE(seconds, 0.0289);
    EXPECT_GE(pGame->GetFrameTime(), 0.03f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
