/*
 * Checks the life of a game from creation to destruction: running, pausing, stopping, resetting,
 * its options and callbacks, and the saved section with its edition data. The main fixture starts
 * a kernel and builds games that hold one AI model and one scene, while a recorder gathers log
 * messages, host callbacks and AI calls in a single stream. Tests clear that stream just before
 * the operation of interest, so what they compare is the exact order of its effects. A derived
 * fixture saves the edition section to temporary files and loads it back.
 */
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "GameFileTestSupport.h"
#include "MessageTestSupport.h"
#include "Support/TemporaryFolder.h"

#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::TemporaryFolder;

// A started kernel; games come from its factory. Host callbacks and AI calls go into
// the recorder's stream with the engine's own events, in the order they happen.
class GameLife : public KernelFixture
{
protected:
    // The kernel must be running before a test asks its factory for a game. Hero is given a
    // handler for the quit message, so its calls show when a game announces its end.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        pHero = NewAIModel("Characters/Hero", {"onApplicationWillQuit"});
    }
    void TearDown() override
    {
        // Games left to the factory are destroyed with the kernel and still refer to Hero, so the
        // test's own reference is dropped after that.
        KernelFixture::TearDown();
        pHero->Release();
    }

    // A game with one referenced scene ("Level") whose default player gets "Hero";
    // its reference is left to the factory, which destroys it at shut-down.
    Game* NewGame(const char* name = "Life")
    {
        EXPECT_TRUE(ProvideEmptyGameFile(name));
        Game* game = oKernel.GetGameFactory()->GetGame(String(name));
        EXPECT_NE(game, nullptr);
        game->AddPlayerMainAIModel(pHero);
        game->AddReferencedScene(String("Level"), 0);
        // The recorder arrives as user data, so the lambda needs no captures and its entry falls
        // into line with the engine's own events.
        game->SetStopOverlayExternalMovieCallback(
            [](Game*, void* userData) {
                static_cast<KernelEventRecorder*>(userData)->aEvents.push_back(
                    {"callback: stop overlay movie", nullptr, nullptr, -3});
            },
            &oRecorder);
        return game;
    }

    // The engine's events without the AI stack's and the factory's noise.
    Names Events() const
    {
        Names names;
        // The script runtime's own messages (models registered and let go) are left out.
        for (const auto& event : oRecorder.aEvents)
            if (event.iLogCategory != 5)
                names.push_back(event.sName);
        return names;
    }

    AICallRecorder oCalls{&oRecorder};
    AIModel* pHero = nullptr;
};

// What Reset reports: the overlay movie stopped (the host is told). (The image
// processor, reset and paused first, is seen through its state.)
const Names kReset = {"callback: stop overlay movie"};
// A full start after the reset: the default player, the scenes and AI (then the image
// processor runs again).
const Names kStart = {"message: Created player 0", "message: Reinitializing scene 'Level'",
                      "message: Scene 'Level' reinitialized"};
// A reset reports this after the overlay callback, and only if the game had a player.
const Names kDestroyPlayer = {"message: Destroyed player 0"};
// Sent by Stop but not by Reset, which is how the table below tells the two apart.
const Names kQuitMessage = {"ai: Hero.onApplicationWillQuit"};

// Concatenates the parts in the order given, so an expected event list reads as the sequence of
// phases that produce it.
Names Join(std::initializer_list<Names> parts)
{
    Names all;
    for (const Names& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

enum class State
{
    kStopped,
    kRunning,
    kPaused
};

// A game keeps two flags, running and paused. Neither set means stopped, and both set at once is
// reported as a failure.
State StateOf(const Game* game)
{
    EXPECT_FALSE(game->IsRunning() && game->IsPaused());
    return game->IsRunning() ? State::kRunning : (game->IsPaused() ? State::kPaused : State::kStopped);
}

// Applies each operation to a fresh game in each starting state and checks the resulting state,
// the exact events, whether player 0 exists, and the video processor.
TEST_F(GameLife, LifeCycleStateTable)
{
    struct Row
    {
        const char* pWhat;
        State eFrom;
        std::function<void(Game*)> fOperation;
        State eTo;
        Names oEvents;
        bool bHasPlayer;
    };
    auto run = [](Game* g) { EXPECT_TRUE(g->Run()); };
    auto pause = [](Game* g) { g->Pause(); };
    auto resume = [](Game* g) { g->Resume(); };
    auto stop = [](Game* g) { EXPECT_TRUE(g->Stop()); };
    auto reset = [](Game* g) { EXPECT_TRUE(g->Reset()); };
    // Restarting goes through the factory and reaches every game it holds. The row's own game is
    // the only one, since each row releases its game at the end.
    auto restart = [this](Game*) { oKernel.GetGameFactory()->RestartAllGames(); };
    // Pausing a stopped game only changes its state: no reset, no start and so no player. Stop
    // sends the quit message first, while the player and its AI still exist, and then does what
    // Reset does. A restart is a stop followed by a full run, so the reset shows up twice: 1 quit,
    // 1 reset, 1 player destroyed, 1 reset and 3 start events, 7 in all.
    const Row rows[] = {
        {"stopped, run", State::kStopped, run, State::kRunning, Join({kReset, kStart}), true},
        {"stopped, resume", State::kStopped, resume, State::kRunning, Join({kReset, kStart}), true},
        {"stopped, pause", State::kStopped, pause, State::kPaused, {}, false},
        {"stopped, stop", State::kStopped, stop, State::kStopped, kReset, false},
        {"stopped, reset", State::kStopped, reset, State::kStopped, kReset, false},
        {"running, run", State::kRunning, run, State::kRunning, {}, true},
        {"running, resume", State::kRunning, resume, State::kRunning, {}, true},
        {"running, pause", State::kRunning, pause, State::kPaused, {}, true},
        {"running, stop", State::kRunning, stop, State::kStopped, Join({kQuitMessage, kReset, kDestroyPlayer}),
         false},
        {"running, reset", State::kRunning, reset, State::kStopped, Join({kReset, kDestroyPlayer}), false},
        {"running, restart", State::kRunning, restart, State::kRunning,
         Join({kQuitMessage, kReset, kDestroyPlayer, kReset, kStart}), true},
        {"paused, run", State::kPaused, run, State::kRunning, {}, true},
        {"paused, resume", State::kPaused, resume, State::kRunning, {}, true},
        {"paused, pause", State::kPaused, pause, State::kPaused, {}, true},
        {"paused, stop", State::kPaused, stop, State::kStopped, Join({kQuitMessage, kReset, kDestroyPlayer}),
         false},
        {"paused, reset", State::kPaused, reset, State::kStopped, Join({kReset, kDestroyPlayer}), false},
    };
    for (const Row& row : rows)
    {
        Game* game = NewGame();
        // The paused state is reached through a real run, so these rows begin with a player,
        // unlike the row that pauses a stopped game.
        if (row.eFrom != State::kStopped)
        {
            ASSERT_TRUE(game->Run()) << row.pWhat;
        }
        if (row.eFrom == State::kPaused)
            game->Pause();
        // Drops the events of the preparation, so that only the operation itself is compared.
        oRecorder.Clear();

        row.fOperation(game);

        EXPECT_EQ(StateOf(game), row.eTo) << row.pWhat;
        EXPECT_EQ(Events(), row.oEvents) << row.pWhat;
        EXPECT_EQ(game->GetPlayer(0) != nullptr, row.bHasPlayer) << row.pWhat;
        // Run on a paused game touches only the flags: the video processor stays paused.
        bool videoPaused = row.eTo != State::kRunning || std::string(row.pWhat) == "paused, run";
        // Resume on a paused game does wake the video processor, which makes "paused, run" the one
        // row that ends running with the processor still paused.
        EXPECT_EQ(oKernel.GetDVProcessor()->IsPaused(), videoPaused) << row.pWhat;
        // A game is current only while it is being worked on, so nothing may be left set after the
        // operation returns.
        EXPECT_EQ(oKernel.GetCurrentGame(), nullptr) << row.pWhat;
        // One reference means that no operation kept an extra one, and that the release below
        // destroys the game before the next row asks for the same name.
        EXPECT_EQ(game->GetRefCount(), 1u) << row.pWhat;
        game->Release();
    }
}

TEST_F(GameLife, ResetRemovesTheImageZones)
{
    Game* game = NewGame();
    DVProcessorThread& zones = oKernel.GetDVProcessor()->GetThread();
    // The zone is added before Run, which starts with a reset, so it must be gone by the time the
    // game is running.
    ASSERT_TRUE(zones.AddZone(String("Face"), {0.0f, 0.0f}, {0.5f, 0.5f}));
    ASSERT_TRUE(game->Run());
    EXPECT_EQ(zones.GetZoneCount(), 0u);
    game->Release();
}

// Fills the game with everything a reset has to clear: a player, a current scene, an active
// runtime object with its own AI, and a message still in the queue.
TEST_F(GameLife, ResetEmptiesTheGameAndItsMessagesButKeepsTheCurrentPlayerID)
{
    Game* game = NewGame();
    ASSERT_TRUE(game->Run());
    game->SetCurrentPlayerScene(game->GetReferencedScene(Crc32::Compute("Level")));
    Object* object = game->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_NE(object, nullptr);
    object->SetStatus(Object::kStatusActive);
    AIModel* watcher = NewAIModel("Watcher", {"onDeactivate"});
    ASSERT_TRUE(object->CreateAIController());
    AIInstance* instance = object->GetAIController()->AddAIInstance(watcher);
    // From here the AI instance has to keep the model alive, since its onDeactivate handler is
    // expected to run during the reset.
    watcher->Release();
    // The game is made current just for Initialize and cleared again, so Reset begins with no
    // current game.
    oKernel.SetCurrentGame(game);
    instance->Initialize();
    oKernel.SetCurrentGame(nullptr);
    game->GetMessageManager()->PushMessageArgument("onHit");
    // Queued but never dispatched. Were the reset to deliver it instead of dropping it, an extra
    // call would turn up next to onDeactivate below.
    game->GetMessageManager()->SendAIMessage(game->GetPlayer(0), "Hero", MessageManager::kAIMessageTypeUserEvent);
    oRecorder.Clear();

    EXPECT_TRUE(game->Reset());

    EXPECT_EQ(game->GetPlayers().GetCount(), 0u);
    EXPECT_EQ(game->GetRuntimeObjectCount(), 0u);
    EXPECT_EQ(game->GetNextValidRuntimeObjectID(), Game::kFirstRuntimeObjectID);
    EXPECT_EQ(game->GetCurrentPlayerScene(), nullptr);
    EXPECT_EQ(game->GetMessageManager()->GetMessageQueue().GetDataSize(), 0u);
    // The player itself is gone, yet the ID stays 0 and does not fall back to kNoPlayerID, the
    // value a new game starts with.
    EXPECT_EQ(game->GetCurrentPlayerID(), 0u);
    EXPECT_EQ(game->GetDefaultPlayerID(), 0u);
    EXPECT_EQ(game->GetTotalFrameTime(), 0.0f);
    EXPECT_EQ(game->GetFrameCount(), 0u);
    EXPECT_EQ(game->GetAverageFrameTimeSampleCapacity(), 16u);
    // The scene reference stays, its scene emptied.
    ASSERT_EQ(game->GetReferencedSceneCount(), 1u);
    EXPECT_EQ(game->GetReferencedScene(Crc32::Compute("Level"))->GetPlayerCount(), 0u);
    // The runtime object's AI heard of its deactivation; the message to the user was
    // dropped.
    EXPECT_EQ(oCalls.Names(), (Names{"onDeactivate"}));
    game->Release();
}

// Gives the player five AI instances, of which only two may hear the quit message: Hero and
// Menus/Pause. Custom has its handler marked as custom, Silent has none, and Sleeper is disabled.
TEST_F(GameLife, StopTellsOnlyEligibleInstancesByScriptName)
{
    auto model = [&](const char* name, bool hasHandler, bool custom) {
        AIModel* m = NewAIModel(name, {});
        if (hasHandler)
            AddTracedHandler(m, "onApplicationWillQuit", custom);
        return m;
    };
    AIModel* models[] = {model("Menus/Pause", true, false), model("Custom", true, true), model("Silent", false, false),
                         model("Sleeper", true, false)};
    Game* game = NewGame();
    for (AIModel* m : models)
        game->AddPlayerMainAIModel(m);
    ASSERT_TRUE(game->Run());
    AIController* controller = game->GetPlayer(0)->GetAIController();
    ASSERT_EQ(controller->GetAIInstanceCount(), 5u);
    // Instances follow the order in which the models were added, with Hero at 0 from NewGame, so
    // index 4 is Sleeper.
    controller->GetAIInstanceAt(4)->Enable(false);
    // A message queued before the stop is dropped.
    game->GetMessageManager()->PushMessageArgument("onApplicationWillQuit");
    // Uses the same handler name as the quit message, so a delivery of this one would list Hero
    // twice among the receivers.
    game->GetMessageManager()->PostAIMessage(game->GetPlayer(0), "Hero", MessageManager::kAIMessageTypeUserEvent, 0);
    std::vector<std::string> receivers;
    // Runs inside each handler call during Stop, which is the moment to see that the game is
    // current and that the message carries no arguments.
    oCalls.oReaction = [&](const AICallRecorder::Call& call) {
        receivers.push_back(call.pInstance->GetModel()->GetName().GetBuffer());
        EXPECT_EQ(call.sName, "onApplicationWillQuit");
        EXPECT_TRUE(call.aArguments.empty());
        EXPECT_EQ(oKernel.GetCurrentGame(), game);
    };

    EXPECT_TRUE(game->Stop());

    EXPECT_EQ(receivers, (std::vector<std::string>{"Characters/Hero", "Menus/Pause"}));
    game->Release();
    for (AIModel* m : models)
        m->Release();
}

TEST_F(GameLife, RunThatThrowsLeavesTheGameStopped)
{
    Game* game = NewGame();
    // This is the last message of a start, so the exception strikes when the player and the scene
    // are already set up. Run has to catch it, log one error and return false.
    oRecorder.pThrowOn = "message: Scene 'Level' reinitialized";

    EXPECT_FALSE(game->Run());

    EXPECT_EQ(StateOf(game), State::kStopped);
    std::vector<KernelEventRecorder::Event> errors = oRecorder.Find("error: Unhandled exception... engine stopped.");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].iLogCategory, 1);
    // With the recorder no longer throwing, the same game must start normally, which shows that
    // the failed run left nothing behind that blocks it.
    oRecorder.pThrowOn = nullptr;
    EXPECT_TRUE(game->Run());
    EXPECT_EQ(StateOf(game), State::kRunning);
    game->Release();
}

TEST_F(GameLife, NewGameHasItsDefaults)
{
    Game* game = NewGame();
    // The position is the option code: codes 1, 10, 18 and 21 start at 1, code 11 at 2, code 16 at
    // 4, code 17 at 1024 and the others at 0.
    const uint32_t expected[Game::kOptionCount] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0,
                                                   4, 1024, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t code = 0; code < Game::kOptionCount; ++code)
        EXPECT_EQ(game->GetOption(code), expected[code]) << "option " << code;
    // The first code past the end reads as 0 instead of touching memory behind the options.
    EXPECT_EQ(game->GetOption(Game::kOptionCount), 0u);
    EXPECT_EQ(game->GetFrameTime(), 0.03f);
    EXPECT_EQ(game->GetAverageFrameTime(), 0.03f);
    EXPECT_EQ(game->GetMinFrameTime(), 0.001f);
    EXPECT_EQ(game->GetMaxFrameTime(), 0.1f);
    EXPECT_EQ(game->GetCurrentPlayerID(), Game::kNoPlayerID);
    EXPECT_EQ(game->GetNextValidRuntimeObjectID(), 0x80000008u);
    EXPECT_EQ(game->GetResourceHeaderKind(), 3u);
    EXPECT_TRUE(game->GetPackDirectory().IsEmpty());
    ASSERT_NE(game->GetMessageManager(), nullptr);
    ASSERT_NE(game->GetEditionData(), nullptr);
    ASSERT_NE(game->GetAIStack(), nullptr);
    EXPECT_EQ(game->GetAIStack()->GetAPI(), static_cast<ScriptAPI*>(oKernel.GetAIScriptAPI()));
    EXPECT_EQ(game->GetFactory(), oKernel.GetGameFactory());
    game->Release();
}

TEST_F(GameLife, EditorGameTakesTheWorkPathAsPackFolder)
{
    // The fixture has started the kernel in player mode, where the pack folder of a new game is
    // empty. The mode and the work path must both be set before the game is created, as it takes
    // the folder over at that point.
    oKernel.Shutdown();
    ASSERT_TRUE(oKernel.Init(Kernel::kModeEditor));
    oKernel.SetWorkPath(String("/work/"));
    Game* game = NewGame();
    EXPECT_STREQ(game->GetPackDirectory().GetBuffer(), "/work/");
    game->Release();
}

TEST_F(GameLife, OptionCallbackHearsAppliedOptionsOnly)
{
    Game* game = NewGame();
    std::vector<std::pair<uint32_t, uint32_t>> heard;
    game->SetOptionCallback(
        [](Game*, uint32_t code, uint32_t value, void* userData) {
            static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(userData)->push_back({code, value});
        },
        &heard);
    // Of these three calls only the first is heard. Option 9 is stored all the same, as the last
    // argument decides about the callback and not about the value, while code 40 is not reported
    // even with that argument set.
    game->SetOption(4, 2, true);
    game->SetOption(9, 1, false);
    game->SetOption(40, 1, true);
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}}));
    EXPECT_EQ(game->GetOption(9), 1u);
    // Removing the callback leaves the count at 1 although option 4 changes again.
    game->SetOptionCallback(nullptr, &heard);
    game->SetOption(4, 3, true);
    EXPECT_EQ(heard.size(), 1u);
    game->Release();
}

TEST_F(GameLife, SceneChangeIsToldToTheHostAndFillsTheScenePlayers)
{
    Game* game = NewGame();
    ASSERT_TRUE(game->Run());
    Scene* level = game->GetReferencedScene(Crc32::Compute("Level"));
    std::vector<GamePlayer*> told;
    game->SetPlayerSceneChangedCallback(
        [](GamePlayer* player, void* userData) { static_cast<std::vector<GamePlayer*>*>(userData)->push_back(player); },
        &told);

    game->SetCurrentPlayerScene(level);
    // Setting the scene that is already current must not notify the host again or take another
    // reference.
    game->SetCurrentPlayerScene(level);

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], game->GetPlayer(0));
    EXPECT_EQ(game->GetPlayer(0)->GetCurrentSceneID(), level->GetID());
    EXPECT_TRUE(level->HasPlayer(0));
    EXPECT_EQ(level->GetRefCount(), 2u);
    // Leaving the scene for none counts as a change too, so the host hears of it and the extra
    // reference to the scene is returned.
    game->SetCurrentPlayerScene(nullptr);
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(level->GetRefCount(), 1u);
    game->Release();
}

// Releases the last reference to a running game and checks that it cleans up after itself without
// Stop being called: the quit message is absent from the events.
TEST_F(GameLife, DestructionTearsDownInOrderAndLeavesTheFactory)
{
    Game* game = NewGame();
    ASSERT_TRUE(game->Run());
    game->SetCurrentPlayerScene(game->GetReferencedScene(Crc32::Compute("Level")));
    Object* object = game->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    object->SetStatus(Object::kStatusActive);
    SceneFactory* scenes = oKernel.GetSceneFactory();
    ASSERT_EQ(scenes->GetSceneCount(), 1u);
    oRecorder.Clear();

    game->Release();

    // The rate is the inverse of the default average frame time, 1 / 0.03, as no frame has been
    // played. The player goes before the scene is closed.
    EXPECT_EQ(Events(), (Names{"message: Average FPS : 33.333334", "callback: stop overlay movie",
                               "message: Destroyed player 0", "message: Closed Scene 'Level'"}));
    EXPECT_EQ(oKernel.GetGameFactory()->GetGameCount(), 0u);
    EXPECT_EQ(scenes->GetSceneCount(), 0u);
    // Only the fixture's reference remains, so the game and its player have both let go of the
    // model.
    EXPECT_EQ(pHero->GetRefCount(), 1u);
}

TEST_F(GameLife, EditionDataIsReplacedByAnEmptyOne)
{
    Game* game = NewGame();
    game->GetEditionData()->GetTestCommands().Add(String("print(1)"));
    // Creating edition data discards what was there, commands included. The message manager
    // further down behaves differently: creating it again keeps the existing one and still returns
    // true.
    EXPECT_TRUE(game->CreateEditionData());
    ASSERT_NE(game->GetEditionData(), nullptr);
    EXPECT_EQ(game->GetEditionData()->GetTestCommands().GetCount(), 0u);
    game->DestroyEditionData();
    EXPECT_EQ(game->GetEditionData(), nullptr);
    game->DestroyMessageManager();
    EXPECT_EQ(game->GetMessageManager(), nullptr);
    EXPECT_TRUE(game->CreateMessageManager());
    MessageManager* manager = game->GetMessageManager();
    EXPECT_TRUE(game->CreateMessageManager());
    EXPECT_EQ(game->GetMessageManager(), manager);
    game->Release();
}

// Adds a temporary folder and a way to save just the edition section. A known value is written
// behind each section, so a loader that stops too early or too late reads the wrong trailer.
class GameEditionSection : public GameLife
{
protected:
    // The counter gives each call its own file, game0, game1 and so on. What SaveEditionData
    // returned is kept in bSaved, because the function itself returns the path.
    std::string SaveSection(Game* game, uint32_t trailer)
    {
        std::string path = oFolder.Join("game" + std::to_string(iCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        bSaved = game->SaveEditionData(file);
        file << trailer;
        EXPECT_TRUE(file.Close());
        return path;
    }

    TemporaryFolder oFolder;
    int iCount = 0;
    bool bSaved = false;
};

TEST_F(GameEditionSection, SectionRoundTripsAndTheFileGoesOnAfterIt)
{
    Game* game = NewGame();
    game->GetEditionData()->GetTestCommands().Add(String("a"));
    game->GetEditionData()->GetTestCommands().Add(String("bc"));
    std::string path = SaveSection(game, 0xCAFE);
    EXPECT_TRUE(bSaved);
    // u32 section size 13, format 1, count 2, then "a" and "bc" as Strings.
    const std::string expected("\x0D\x00\x00\x00\x01\x02\x01\x00\x00\x00" "a" "\x02\x00\x00\x00" "bc"
                               "\xFE\xCA\x00\x00",
                               21);
    EXPECT_EQ(ReadWholeFile(path), expected);

    Game* other = NewGame("Other");
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
    // Version 6 is the first that has the section; the next test shows 5 being refused.
    EXPECT_TRUE(other->LoadEditionData(file, 6));
    uint32_t trailer = 0;
    file >> trailer;
    EXPECT_EQ(trailer, 0xCAFEu);
    ASSERT_EQ(other->GetEditionData()->GetTestCommands().GetCount(), 2u);
    EXPECT_STREQ(other->GetEditionData()->GetTestCommands()[1].GetBuffer(), "bc");
    other->Release();
    game->Release();
}

TEST_F(GameEditionSection, OldVersionsAndMissingEditionDataReadNothing)
{
    Game* game = NewGame();
    game->GetEditionData()->GetTestCommands().Add(String("a"));
    std::string path = SaveSection(game, 0xCAFE);

    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
    EXPECT_FALSE(game->LoadEditionData(file, 5));
    // Nothing was consumed, not even the size, so the same open file can be used for the second
    // load below.
    EXPECT_EQ(file.GetCursor(), 0u);

    // Without edition data the section is still passed.
    game->DestroyEditionData();
    // The section is 4 + 7 bytes long here, and its size field lets the loader skip it without a
    // place to put the commands. The result is false, but the trailer must still read correctly.
    EXPECT_FALSE(game->LoadEditionData(file, 12));
    uint32_t trailer = 0;
    file >> trailer;
    EXPECT_EQ(trailer, 0xCAFEu);

    // And written empty.
    std::string emptyPath = SaveSection(game, 0xBEEF);
    EXPECT_FALSE(bSaved);
    // A size of 0 with no format or count behind it, then the trailer, 4 + 4 bytes. Such a file
    // can still be read on past the section.
    EXPECT_EQ(ReadWholeFile(emptyPath), std::string("\x00\x00\x00\x00\xEF\xBE\x00\x00", 8));
    game->Release();
}

// The five bytes present are format 1, a count of 9 and three bytes of the first string's length,
// so the data ends in the middle of a number.
TEST_F(GameEditionSection, DamagedSectionFailsAndStopsAtTheEndOfTheFile)
{
    Game* game = NewGame();
    // A section that claims 200 bytes, of which 5 are there.
    std::string path = oFolder.WriteFile("damaged", std::string("\xC8\x00\x00\x00\x01\x09\x01\x00\x00", 9));
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
    EXPECT_FALSE(game->LoadEditionData(file, 12));
    // The cursor stops at the real end, 4 + 5 bytes, and not at the 204 that the claimed size
    // would give.
    EXPECT_EQ(file.GetCursor(), 9u);
    EXPECT_EQ(game->GetEditionData()->GetTestCommands().GetCount(), 0u);
    game->Release();
}

// The count is stored in one byte, where 300 would wrap to 44 and no longer match the commands
// behind it. Saving therefore stops at 255 and warns once.
TEST_F(GameEditionSection, MoreThan255CommandsAreCutWithAWarningSoTheCountStaysTrue)
{
    Game* game = NewGame();
    for (int i = 0; i < 300; ++i)
        game->GetEditionData()->GetTestCommands().Add(String(i));
    std::string path = SaveSection(game, 0xCAFE);
    EXPECT_EQ(oRecorder.Find("warning: Game edition data : only the first 255 of 300 test commands are saved").size(),
              1u);

    Game* other = NewGame("Other");
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
    EXPECT_TRUE(other->LoadEditionData(file, 12));
    EXPECT_EQ(other->GetEditionData()->GetTestCommands().GetCount(), 255u);
    // Each command is its own index as text, so "254" in the last place shows that the first 255
    // were kept, in order.
    EXPECT_STREQ(other->GetEditionData()->GetTestCommands()[254].GetBuffer(), "254");
    other->Release();
    game->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
