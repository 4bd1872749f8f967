/*
 * Checks how a game creates, moves and destroys its players, what it tells their AI about users
 * coming and going, and how scenes, cameras and object lookups follow them. The fixtures build a
 * game with known models and two scenes, and a test then runs it, changes players through the
 * game's own calls and compares the resulting state. User events travel in two stages: the game
 * first records joins and leaves in ID queues, then a handling step turns these into AI messages,
 * which run handlers only when flushed. Checks on events therefore go through Handle, which does
 * both stages, while the other checks read players, scenes and the runtime object table directly.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "GameFileTestSupport.h"
#include "MessageTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

// A started kernel whose work path is a fresh folder, and a game (not yet running)
// whose default player gets four AI models: "Hero" and the namespaced "Quests/Scout"
// take every user event; "Guard" has the handlers as custom ones, and "Sleepy" has them
// but its instance is disabled after each run, so neither takes any. The game
// references the scenes "Level" and "Arena".
class GamePlayers : public GameFileFixture
{
protected:
    void SetUp() override
    {
        GameFileFixture::SetUp();
        const std::initializer_list<const char*> events = {"onUserEnterSession", "onUserLeaveSession",
                                                           "onUserEnterScene", "onUserLeaveScene"};
        // The order matters twice: Run disables the instance at index 2, which must be "Sleepy",
        // and the expected lists name Hero before Scout because their instances follow this order.
        aModels = {NewAIModel("Hero", events), NewAIModel("Guard", {}), NewAIModel("Sleepy", events),
                   NewAIModel("Quests/Scout", events)};
        // "Guard" was made with no events, so its handlers are added here one by one with the flag
        // that makes them custom. It then has handlers of the right names and still must not be
        // called.
        for (const char* handler : events)
            AddTracedHandler(aModels[1], handler, true);
        ASSERT_TRUE(ProvideEmptyGameFile("Players"));
        pGame = GetGame("Players");
        ASSERT_NE(pGame, nullptr);
        for (AIModel* model : aModels)
            pGame->AddPlayerMainAIModel(model);
        pGame->AddReferencedScene(String("Level"), 0);
        pGame->AddReferencedScene(String("Arena"), 0);
        // Scenes are looked up by ID, which is the CRC-32 of the name. The two pointers are
        // borrowed from the game and are not released in TearDown.
        pLevel = pGame->GetReferencedScene(Crc32::Compute("Level"));
        pArena = pGame->GetReferencedScene(Crc32::Compute("Arena"));
        ASSERT_NE(pLevel, nullptr);
        ASSERT_NE(pArena, nullptr);
    }
    void TearDown() override
    {
        // The kernel must stop pointing at the game before the game is released. The models go
        // last, because the test holds its own reference to them from NewAIModel.
        oKernel.SetCurrentGame(nullptr);
        if (pGame)
            pGame->Release();
        GameFileFixture::TearDown();
        for (AIModel* model : aModels)
            model->Release();
    }

    // Runs the game and disables the default player's "Sleepy" instance.
    void Run()
    {
        // The fatal assertions in this helper return from the helper alone, not from the test that
        // called it. The count check comes before the index access so that index 2 is known to
        // exist and no model was dropped or added.
        ASSERT_TRUE(pGame->Run());
        AIController* controller = pGame->GetPlayer(pGame->GetDefaultPlayerID())->GetAIController();
        ASSERT_EQ(controller->GetAIInstanceCount(), 4u);
        controller->GetAIInstanceAt(2)->Enable(false);
    }

    // Delivers the queued AI messages as a frame does and returns the handlers they
    // ran, as "<model>.<handler> <user>".
    Names Deliver()
    {
        // Calls recorded by earlier flushes or by the run itself are dropped, so the result holds
        // just what this flush ran.
        oCalls.aCalls.clear();
        // The game is the kernel's current one just for the flush and is taken back at once, so no
        // test goes on with it set.
        oKernel.SetCurrentGame(pGame);
        pGame->GetMessageManager()->FlushAIMessages();
        oKernel.SetCurrentGame(nullptr);
        Names names;
        for (const AICallRecorder::Call& call : oCalls.aCalls)
        {
            // The script name is used, not the resource name: the model "Quests/Scout" shows up as
            // "Scout". An entry reads, for example, "Hero.onUserEnterSession number:3", where the
            // argument carries its type before its value.
            std::string name = std::string(call.pInstance->GetModel()->GetLuaName().GetBuffer()) + "." + call.sName;
            for (const std::string& argument : call.aArguments)
                name += " " + argument;
            names.push_back(name);
        }
        return names;
    }
    // Joins are handled before leaves, and leaves before the scene's player list, and messages run
    // in the order they were queued. That is why the expected lists put session entries first,
    // then session leaves, then scene events. Nothing is delivered until the flush at the end.
    Names Handle()
    {
        pGame->HandleNewConnectedPlayers();
        pGame->HandleNewDisconnectedPlayers();
        pGame->UpdateCurrentPlayerScenePlayerList();
        return Deliver();
    }
    size_t Logged(const std::string& line) const { return oRecorder.Find(line).size(); }

    AICallRecorder oCalls{&oRecorder};
    std::vector<AIModel*> aModels;
    // The test owns this reference. A derived fixture that releases the game earlier must set it
    // to null, as TearDown releases whatever is still here.
    Game* pGame = nullptr;
    Scene* pLevel = nullptr;
    Scene* pArena = nullptr;
};

TEST_F(GamePlayers, UsersJoiningTogetherReachEachQualifyingInstanceInAscendingOrder)
{
    // The run creates the default player, which puts its ID 0 in the queue. That is the single
    // entry expected before the first Handle.
    Run();
    // The default player's own ID is in the queue and never announced.
    EXPECT_EQ(pGame->GetNewConnectedPlayerIDs().GetCount(), 1u);
    EXPECT_TRUE(Handle().empty());
    EXPECT_EQ(pGame->GetNewConnectedPlayerIDs().GetCount(), 0u);

    // User 7 is created before user 3, yet 3 is announced first: the queue is walked by ascending
    // ID, not by order of arrival. The outer grouping is by instance, so Hero hears of both users
    // before Scout hears of either.
    pGame->CreatePlayer(7, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    pGame->CreatePlayer(3, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);

    EXPECT_EQ(Handle(), (Names{"Hero.onUserEnterSession number:3", "Hero.onUserEnterSession number:7",
                               "Scout.onUserEnterSession number:3", "Scout.onUserEnterSession number:7"}));
    EXPECT_EQ(pGame->GetNewConnectedPlayerIDs().GetCount(), 0u);
    // A second pass with no new users gives nothing, which shows that handling empties the queue
    // and does not repeat an announcement.
    EXPECT_TRUE(Handle().empty());
}

TEST_F(GamePlayers, UserDestroyedAndCreatedAgainBetweenFramesEntersThenLeaves)
{
    Run();
    pGame->CreatePlayer(5, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    // The first join is delivered here, so that the entry expected later can come only from the
    // second CreatePlayer.
    Handle();
    oRecorder.Clear();

    // ID 5 ends up in both queues. The joins are handled first, so the AI hears "enter" before
    // "leave" although the destruction happened first, and although user 5 still exists
    // afterwards.
    pGame->DestroyPlayer(5);
    GamePlayer* again = pGame->CreatePlayer(5, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);

    ASSERT_NE(again, nullptr);
    EXPECT_EQ(oRecorder.Names("message: "), (Names{"message: Destroyed player 5", "message: Created player 5"}));
    // The namespaced model is told of leaving users by its script name too.
    EXPECT_EQ(Handle(), (Names{"Hero.onUserEnterSession number:5", "Scout.onUserEnterSession number:5",
                               "Hero.onUserLeaveSession number:5", "Scout.onUserLeaveSession number:5"}));
}

TEST_F(GamePlayers, QueuesWaitForACurrentPlayerAndSurviveTheRunsReset)
{
    // Before the game runs there is no current player.
    pGame->CreatePlayer(4, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    pGame->CreatePlayer(6, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    pGame->DestroyPlayer(6);
    EXPECT_TRUE(Handle().empty());
    // User 6 stays in the joined queue after being destroyed, so that queue holds 4 and 6 while
    // the other holds 6 alone. Handle has left both untouched.
    EXPECT_EQ(pGame->GetNewConnectedPlayerIDs().GetCount(), 2u);
    EXPECT_EQ(pGame->GetNewDisconnectedPlayerIDs().GetCount(), 1u);

    // The run's reset destroys user 4, which is queued as leaving as well.
    Run();

    // Joined holds 0, 4 and 6 by now, and 0 is the default player's own ID, which is skipped. Left
    // holds 4 from the reset and 6 from before the run. Both users are thus announced as entering
    // and then as leaving, though neither exists any more.
    EXPECT_EQ(Handle(), (Names{"Hero.onUserEnterSession number:4", "Hero.onUserEnterSession number:6",
                               "Scout.onUserEnterSession number:4", "Scout.onUserEnterSession number:6",
                               "Hero.onUserLeaveSession number:4", "Hero.onUserLeaveSession number:6",
                               "Scout.onUserLeaveSession number:4", "Scout.onUserLeaveSession number:6"}));
}

TEST_F(GamePlayers, CreatingAnExistingUserReturnsItAndRecordsNothing)
{
    Run();
    GamePlayer* player = pGame->CreatePlayer(7, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetID(), 7u);
    EXPECT_EQ(player->GetGame(), pGame);
    // Draining the queue first makes the count of 0 below a statement about the second
    // CreatePlayer alone.
    Handle();
    oRecorder.Clear();

    EXPECT_EQ(pGame->CreatePlayer(7, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID), player);

    EXPECT_EQ(pGame->GetNewConnectedPlayerIDs().GetCount(), 0u);
    EXPECT_TRUE(oRecorder.Names("message: ").empty());
    // Destroying an unknown user changes nothing either.
    pGame->DestroyPlayer(99);
    EXPECT_EQ(pGame->GetNewDisconnectedPlayerIDs().GetCount(), 0u);
    // The two players are the default one under ID 0 and user 7.
    EXPECT_EQ(pGame->GetPlayers().GetCount(), 2u);
}

TEST_F(GamePlayers, DefaultUserIDMovesTheDefaultPlayer)
{
    // Without a player under the old ID only the value changes; the run puts it back.
    EXPECT_TRUE(pGame->SetDefaultPlayerID(9));
    EXPECT_EQ(pGame->GetDefaultPlayerID(), 9u);
    Run();
    EXPECT_EQ(pGame->GetDefaultPlayerID(), 0u);
    GamePlayer* local = pGame->GetPlayer(0);
    ASSERT_NE(local, nullptr);
    oRecorder.Clear();

    // Setting the ID it already has succeeds without recording any event.
    EXPECT_TRUE(pGame->SetDefaultPlayerID(0));
    EXPECT_TRUE(oRecorder.aEvents.empty());

    EXPECT_TRUE(pGame->SetDefaultPlayerID(7));
    // The same player object is now filed under 7 and the entry for 0 is gone. The player's own ID
    // and the current player ID move along with it.
    EXPECT_EQ(pGame->GetPlayer(7), local);
    EXPECT_EQ(pGame->GetPlayers().Get(0), nullptr);
    EXPECT_EQ(local->GetID(), 7u);
    EXPECT_EQ(pGame->GetCurrentPlayerID(), 7u);
    EXPECT_EQ(pGame->GetDefaultPlayerID(), 7u);
    // The C library writes a zero without the "0x" that "#" gives other values.
    EXPECT_EQ(oRecorder.Names("message: "), (Names{"message: Changed default user ID from 00000000 to 0x00000007"}));
    // One reference, the player table's: moving the player to another key neither leaks a
    // reference nor drops one.
    EXPECT_EQ(local->GetRefCount(), 1u);

    // A taken ID keeps the player where it is, but the default ID changes.
    GamePlayer* remote = pGame->CreatePlayer(8, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    // The call returns false and still changes the value. Afterwards the default ID is 8, which
    // belongs to the remote player, while the local player and the current player ID stay at 7. A
    // caller must not read false as "nothing changed".
    EXPECT_FALSE(pGame->SetDefaultPlayerID(8));
    EXPECT_EQ(pGame->GetDefaultPlayerID(), 8u);
    EXPECT_EQ(pGame->GetPlayer(7), local);
    EXPECT_EQ(pGame->GetPlayer(8), remote);
    EXPECT_EQ(pGame->GetCurrentPlayerID(), 7u);
}

// Main models made in memory: a shape as the main object, a camera as the main camera.
class GamePlayersWithModels : public GamePlayers
{
protected:
    void SetUp() override
    {
        GamePlayers::SetUp();
        ObjectModelFactory* models = oKernel.GetObjectModelFactory();
        pBody = models->CreateObjectModel(Object::kTypeShape);
        pEye = models->CreateObjectModel(Object::kTypeCamera);
        ASSERT_NE(pBody, nullptr);
        ASSERT_NE(pEye, nullptr);
        pBody->SetName(String("Body"));
        pEye->SetName(String("Eye"));
    }
    // The game goes first, so that the player's objects are gone before the models they were made
    // from. Clearing the pointer keeps the base TearDown from releasing the game a second time.
    void TearDown() override
    {
        if (pGame)
        {
            pGame->Release();
            pGame = nullptr;
        }
        if (pBody)
            pBody->Release();
        if (pEye)
            pEye->Release();
        GamePlayers::TearDown();
    }

    ObjectModel* pBody = nullptr;
    ObjectModel* pEye = nullptr;
};

TEST_F(GamePlayersWithModels, DefaultPlayerGetsMainObjectsAndTheInitialEnvironmentOthersNothing)
{
    pGame->SetPlayerMainObjectModel(pBody);
    pGame->SetPlayerMainCameraModel(pEye);
    AIVariable lives;
    lives.SetNumberValue(3.0f);
    AIVariable name;
    name.SetStringValue(String("Ann"));
    pGame->SetPlayerInitialEnvironmentVariable(String("lives"), lives);
    pGame->SetPlayerInitialEnvironmentVariable(String("name"), name);
    Run();

    GamePlayer* local = pGame->GetPlayer(0);
    ASSERT_NE(local, nullptr);
    Object* body = local->GetMainObject();
    Object* eye = local->GetMainCamera();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(eye, nullptr);
    // The main object is created before the camera, and IDs are handed out in sequence from the
    // first runtime ID, so the camera gets the next one.
    EXPECT_EQ(body->GetID(), Game::kFirstRuntimeObjectID);
    EXPECT_EQ(eye->GetID(), Game::kFirstRuntimeObjectID + 1);
    EXPECT_EQ(body->GetModel(), pBody);
    EXPECT_EQ(eye->GetModel(), pEye);
    EXPECT_NE(body->GetFlags() & Object::kFlagTemporary, 0u);
    EXPECT_NE(eye->GetFlags() & Object::kFlagTemporary, 0u);
    // Scene ID 0 names no scene, so these lookups are answered by the runtime object table.
    EXPECT_EQ(pGame->GetObject(body->GetID(), 0), body);
    EXPECT_EQ(pGame->GetObject(eye->GetID(), 0), eye);
    // The table's reference and the player's.
    EXPECT_EQ(body->GetRefCount(), 2u);

    const StringHashTable<AIVariable>& variables = local->GetEnvironmentVariables();
    ASSERT_EQ(variables.GetCount(), 2u);
    // "lives" was set first but sits at index 1: the table keeps an order of its own, not the
    // order of insertion.
    EXPECT_EQ(std::string(variables.GetKeyAt(0)->GetBuffer()), "name");
    EXPECT_EQ(std::string(variables.GetAt(0)->GetStringValue().GetBuffer()), "Ann");
    EXPECT_EQ(std::string(variables.GetKeyAt(1)->GetBuffer()), "lives");
    EXPECT_EQ(variables.GetAt(1)->GetNumberValue(), 3.0f);
    // The player's copy is its own.
    local->SetEnvironmentVariable(String("lives"), name);
    EXPECT_EQ(pGame->GetPlayerInitialEnvironmentVariable(String("lives"))->GetNumberValue(), 3.0f);

    // Asking for the next runtime IDs does not give a remote player any objects. The runtime count
    // below stays at the two objects of the default player.
    GamePlayer* remote = pGame->CreatePlayer(7, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->GetMainObject(), nullptr);
    EXPECT_EQ(remote->GetMainCamera(), nullptr);
    EXPECT_EQ(remote->GetAIController()->GetAIInstanceCount(), 0u);
    EXPECT_EQ(remote->GetEnvironmentVariables().GetCount(), 0u);
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), 2u);

    // Destroying the default player destroys its objects with it.
    pGame->SetCurrentPlayerScene(pLevel);
    ASSERT_EQ(pLevel->GetObject(body->GetID()), body);
    oRecorder.Clear();
    pGame->DestroyPlayer(0);
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), 0u);
    EXPECT_EQ(pLevel->GetObjectCount(), 0u);
    EXPECT_EQ(oRecorder.Names("message: "), (Names{"message: Destroyed player 0"}));
    EXPECT_TRUE(pGame->GetNewDisconnectedPlayerIDs().Get(0) != nullptr);
}

TEST_F(GamePlayersWithModels, DefaultPlayerWithoutMainModelsStillGetsAIAndEnvironment)
{
    AIVariable lives;
    lives.SetNumberValue(3.0f);
    pGame->SetPlayerInitialEnvironmentVariable(String("lives"), lives);
    // A camera model that makes no camera gives an object but no main camera.
    pGame->SetPlayerMainCameraModel(pBody);
    Run();

    GamePlayer* local = pGame->GetPlayer(0);
    EXPECT_EQ(local->GetMainObject(), nullptr);
    EXPECT_EQ(local->GetMainCamera(), nullptr);
    EXPECT_EQ(local->GetAIController()->GetAIInstanceCount(), 4u);
    EXPECT_EQ(local->GetEnvironmentVariables().GetCount(), 1u);
    // The one object is the shape made from the camera model. It stays registered in the runtime
    // table even though the player does not take it as its camera.
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), 1u);
}

TEST_F(GamePlayersWithModels, SceneChangeMovesTheMainObjectAndCamera)
{
    pGame->SetPlayerMainObjectModel(pBody);
    pGame->SetPlayerMainCameraModel(pEye);
    Run();
    GamePlayer* local = pGame->GetPlayer(0);
    Object* body = local->GetMainObject();
    Object* eye = local->GetMainCamera();
    // The body is switched off beforehand, so that finding it active after the change proves that
    // entering a scene activates it.
    body->SetStatus(0);
    Object* levelProp = oKernel.GetObjectFactory()->CreateObject(Object::kTypeShape, 5);
    ASSERT_TRUE(pLevel->AddObject(levelProp));
    // The scene keeps its own reference, so the pointer remains usable below after the test gives
    // up its one.
    levelProp->Release();
    Object* voice = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    // Both are set just so that the change has something to clear. The eye becomes the scene's
    // active camera anyway, because it is the main camera.
    local->SetSoundSourceObject(voice);
    local->SetActiveCamera(eye);

    pGame->SetCurrentPlayerScene(pLevel);

    EXPECT_EQ(pLevel->GetObject(body->GetID()), body);
    EXPECT_EQ(pLevel->GetObject(eye->GetID()), eye);
    EXPECT_TRUE(body->IsActive());
    EXPECT_EQ(pLevel->GetActiveCamera(), eye);
    // The player's own camera choice and voice source are cleared by every change.
    EXPECT_EQ(local->GetActiveCamera(), nullptr);
    EXPECT_EQ(local->GetSoundSourceObject(), nullptr);
    EXPECT_EQ(local->GetCurrentSceneID(), pLevel->GetID());
    // This is the starting point for the check after the next change: leaving the level must
    // switch off the objects that belong to it.
    ASSERT_TRUE(levelProp->IsActive());

    pGame->SetCurrentPlayerScene(pArena);

    EXPECT_EQ(pLevel->GetObject(body->GetID()), nullptr);
    EXPECT_EQ(pLevel->GetObject(eye->GetID()), nullptr);
    EXPECT_FALSE(levelProp->IsActive());
    EXPECT_EQ(pArena->GetObject(body->GetID()), body);
    EXPECT_EQ(pArena->GetActiveCamera(), eye);
    EXPECT_EQ(local->GetCurrentSceneID(), pArena->GetID());

    // Without a scene to go to, the player's objects are still taken out of the arena, and the
    // scene ID falls back to 0.
    pGame->SetCurrentPlayerScene(nullptr);

    EXPECT_EQ(pArena->GetObjectCount(), 0u);
    EXPECT_EQ(local->GetCurrentSceneID(), 0u);
    EXPECT_EQ(pGame->GetCurrentPlayerScene(), nullptr);
    // Table and player.
    EXPECT_EQ(body->GetRefCount(), 2u);
}

TEST_F(GamePlayersWithModels, PlayerHandsItsCameraToItsSceneBeforeDrawing)
{
    pGame->SetPlayerMainCameraModel(pEye);
    Run();
    GamePlayer* local = pGame->GetPlayer(0);
    Object* eye = local->GetMainCamera();
    pGame->SetCurrentPlayerScene(pLevel);
    // This camera marks the untouched state. A row that expects it says that SetupCamera left the
    // scene's choice alone.
    Object* sceneCamera = oKernel.GetObjectFactory()->CreateObject(Object::kTypeCamera, 3);
    Object* chosen = oKernel.GetObjectFactory()->CreateObject(Object::kTypeCamera, 4);
    GamePlayer* remote = pGame->CreatePlayer(7, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    remote->SetCurrentSceneID(pLevel->GetID());

    // One row per rule: the name shown on failure, the one change made to the common starting
    // state, the player asked to set up its camera, and the camera the level must have afterwards.
    const struct
    {
        const char* sCase;
        std::function<void()> oPrepare;
        GamePlayer* pPlayer;
        Object* pExpected;
    } cases[] = {
        {"main camera without an active one", [] {}, local, eye},
        {"active camera first", [&] { local->SetActiveCamera(chosen); }, local, chosen},
        {"remote player", [&] { local->SetLocal(false); }, local, sceneCamera},
        {"player in another scene", [&] { local->SetCurrentSceneID(pArena->GetID()); }, local, sceneCamera},
        {"player without cameras", [] {}, remote, sceneCamera},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sCase);
        // The starting state is rebuilt for each row, since the changes would otherwise carry
        // over. Without it, SetLocal(false) from the third row would make the fourth pass for the
        // wrong reason. The row's own change must come after this reset.
        local->SetActiveCamera(nullptr);
        local->SetLocal(true);
        local->SetCurrentSceneID(pLevel->GetID());
        pLevel->SetActiveCamera(sceneCamera);
        c.oPrepare();

        c.pPlayer->SetupCamera();

        EXPECT_EQ(pLevel->GetActiveCamera(), c.pExpected);
    }
    // The player and the level are made to forget both cameras before the test gives up its
    // references to them.
    local->SetActiveCamera(nullptr);
    pLevel->SetActiveCamera(nullptr);
    sceneCamera->Release();
    chosen->Release();
}

// Main models stored as model files, named by a game file.
TEST_F(GamePlayers, DefaultPlayerObjectsComeFromTheModelsOfTheGameFile)
{
    ObjectModelFactory* models = oKernel.GetObjectModelFactory();
    ObjectModel* body = models->CreateObjectModel(Object::kTypeGroup);
    ObjectModel* eye = models->CreateObjectModel(Object::kTypeCamera);
    ASSERT_TRUE(body && eye);
    body->SetName(String("Body"));
    eye->SetName(String("Eye"));
    Object* arm = oKernel.GetObjectFactory()->CreateObject(Object::kTypeShape, 0);
    // The sub-object lets the test see that a group's parts are created and registered along with
    // it.
    ASSERT_TRUE(body->GetDefaultObject()->GetGroupAttributes()->AddSubObject(arm, true));
    arm->Release();
    // Writing a file there makes the "Models" folder exist before the models are saved into it.
    oFolder.WriteFile("Models/.keep", "");
    ASSERT_TRUE(body->SaveToDisk());
    ASSERT_TRUE(eye->SaveToDisk());
    body->Release();
    eye->Release();
    // With no model left in memory, the run can get "Body" and "Eye" only by loading the files
    // just written.
    ASSERT_EQ(models->GetObjectModelCount(), 0u);
    // Version 3: no main AI model, the obsolete name, the main models, no scene.
    oFolder.WriteFile("Games/Stored.gam",
                      GameFileWriter().Header("TwX", 3).Text("").Text("").Text("Body").Text("Eye").U32(0).sBytes);
    Game* game = GetGame("Stored");
    ASSERT_NE(game, nullptr);

    ASSERT_TRUE(game->Run());

    GamePlayer* local = game->GetPlayer(0);
    ASSERT_NE(local, nullptr);
    Object* mainObject = local->GetMainObject();
    Object* mainCamera = local->GetMainCamera();
    ASSERT_NE(mainObject, nullptr);
    ASSERT_NE(mainCamera, nullptr);
    EXPECT_EQ(std::string(mainObject->GetModel()->GetName().GetBuffer()), "Body");
    EXPECT_EQ(std::string(mainCamera->GetModel()->GetName().GetBuffer()), "Eye");
    // The group's sub-object is registered right after it, before the camera.
    EXPECT_EQ(mainObject->GetID(), 0x80000008u);
    ASSERT_NE(mainObject->GetGroupAttributes(), nullptr);
    ASSERT_EQ(mainObject->GetGroupAttributes()->GetSubObjectCount(), 1u);
    EXPECT_EQ(mainObject->GetGroupAttributes()->GetSubObjectAt(0), game->GetObject(0x80000009, 0));
    EXPECT_EQ(mainCamera->GetID(), 0x8000000Au);
    EXPECT_NE(mainCamera->GetType() & Object::kTypeCamera, 0u);
    EXPECT_EQ(game->GetRuntimeObjectCount(), 3u);

    // Destroying the player takes the group's sub-object with it.
    game->DestroyPlayer(0);
    EXPECT_EQ(game->GetRuntimeObjectCount(), 0u);
    // This game is separate from the fixture's, which TearDown releases, so the test has to
    // release it here.
    game->Release();
}

TEST_F(GamePlayers, WithoutMainCameraThePlayerLooksThroughTheScenesCamera)
{
    Run();
    Object* sceneCamera = oKernel.GetObjectFactory()->CreateObject(Object::kTypeCamera, 3);
    pLevel->SetActiveCamera(sceneCamera);
    sceneCamera->Release();

    pGame->SetCurrentPlayerScene(pLevel);

    // With no main camera to hand over, the direction is reversed: the player takes the scene's
    // active camera, and the scene keeps it.
    EXPECT_EQ(pGame->GetPlayer(0)->GetActiveCamera(), sceneCamera);
    EXPECT_EQ(pLevel->GetActiveCamera(), sceneCamera);
}

TEST_F(GamePlayers, ScenePlayerSetFollowsTheUsersSceneIDs)
{
    Run();
    GamePlayer* seven = pGame->CreatePlayer(7, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    GamePlayer* three = pGame->CreatePlayer(3, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    GamePlayer* nine = pGame->CreatePlayer(9, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    // User 7 starts in the level, 9 in the arena and 3 in no scene. Handle then uses up the
    // session entries, so that later lists hold scene events alone.
    seven->SetCurrentSceneID(pLevel->GetID());
    nine->SetCurrentSceneID(pArena->GetID());
    Handle();

    // Users already in the scene that the local player enters are not announced.
    pGame->SetCurrentPlayerScene(pLevel);
    // The set is filled at once on entering, with the local player 0 and user 7, so the next
    // update finds no difference to announce.
    EXPECT_EQ(pLevel->GetPlayerCount(), 2u);
    EXPECT_TRUE(pLevel->HasPlayer(0));
    EXPECT_TRUE(pLevel->HasPlayer(7));
    EXPECT_TRUE(Handle().empty());

    three->SetCurrentSceneID(pLevel->GetID());
    nine->SetCurrentSceneID(pLevel->GetID());
    // Scene events are grouped by user and then by instance, the reverse of session events: Hero
    // and Scout both hear of user 3 before either hears of 9.
    EXPECT_EQ(Handle(), (Names{"Hero.onUserEnterScene number:3", "Scout.onUserEnterScene number:3",
                               "Hero.onUserEnterScene number:9", "Scout.onUserEnterScene number:9"}));

    // One leaves for another scene, one leaves the session: both leave the scene, in
    // the set's order.
    three->SetCurrentSceneID(pArena->GetID());
    pGame->DestroyPlayer(7);
    EXPECT_EQ(Handle(), (Names{"Hero.onUserLeaveSession number:7", "Scout.onUserLeaveSession number:7",
                               "Hero.onUserLeaveScene number:3", "Scout.onUserLeaveScene number:3",
                               "Hero.onUserLeaveScene number:7", "Scout.onUserLeaveScene number:7"}));
    // The level started with 0, 3, 7 and 9. Users 3 and 7 are gone, which leaves 0 and 9.
    EXPECT_EQ(pLevel->GetPlayerCount(), 2u);
    EXPECT_TRUE(pLevel->HasPlayer(9));
    // The scene left keeps its set.
    pGame->SetCurrentPlayerScene(pArena);
    // The level still lists 0 and 9 although the local player has left, since the update concerns
    // the current scene. The arena is filled afresh with 0 and 3; user 9 moved to the level
    // earlier.
    EXPECT_EQ(pLevel->GetPlayerCount(), 2u);
    EXPECT_EQ(pArena->GetPlayerCount(), 2u);
    EXPECT_TRUE(pArena->HasPlayer(3));
}

TEST_F(GamePlayers, ObjectReferencesResolveInTheRuntimeTableOrALoadedScene)
{
    WriteSceneFile("Level", {});
    Run();
    ASSERT_TRUE(pLevel->Load());
    Object* runtime = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_TRUE(pLevel->AddObject(runtime));
    // An object of ID 5 in the loaded level, another in the arena, which is not loaded.
    std::vector<Object*> props;
    for (Scene* scene : {pLevel, pArena})
    {
        // Both objects get the same ID on purpose, so that only the scene ID tells them apart.
        Object* prop = oKernel.GetObjectFactory()->CreateObject(Object::kTypeShape, 5);
        ASSERT_TRUE(scene->AddObject(prop, false));
        prop->Release();
        props.push_back(prop);
    }

    EXPECT_EQ(pGame->GetObject(runtime->GetID(), 0), runtime);
    // A runtime object is found whether or not a scene is named. An ID outside the runtime table
    // needs a scene that is both referenced and loaded: 5 is found through the level, but not with
    // scene ID 0, through the unloaded arena or through an unknown scene.
    EXPECT_EQ(pGame->GetObject(runtime->GetID(), pLevel->GetID()), runtime);
    EXPECT_EQ(pGame->GetObject(5, pLevel->GetID()), props[0]);
    EXPECT_EQ(pGame->GetObject(5, 0), nullptr);
    EXPECT_EQ(pGame->GetObject(5, pArena->GetID()), nullptr);
    EXPECT_EQ(pGame->GetObject(5, Crc32::Compute("Nowhere")), nullptr);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
