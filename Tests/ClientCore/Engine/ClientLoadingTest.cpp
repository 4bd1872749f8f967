/*
 * Runs a ClientEngine frame by frame through loading, play and shutdown, and compares its loading
 * state, game, log lines, saved settings and host callbacks after chosen frames. In these runs
 * state 1 means loading has begun, 2 that the loading pack's game runs, 3 that a main pack is
 * awaited or launched, 5 that the main game runs and 0 that it has been closed. Loading data must
 * be set before the first frame, while a main pack comes through the kernel's Launch and is loaded
 * by the following frame. The stop and open-address callbacks write to variables shared by the
 * tests, which are cleared before each ClientLoading test. Table-driven tests build a fresh engine
 * for each case instead of using the fixture's.
 */
#include "ClientCore/Engine/ClientLoadingSupport.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Fakes/KernelEventRecorder.h"
#include "Platform/Keyboard.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::AIVariable;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::INPDevice;
using EngineCore::Kernel;
using EngineCore::String;
using Quarrion::Tests::LogLines;
using Quarrion::Tests::ReadWholeFile;

// Kept at namespace scope because the callback is a plain function that captures nothing. A test
// that loops over several engines has to zero it for each case itself, as SetUp runs once for the
// whole test.
int iStopCalls = 0;
std::vector<std::pair<std::string, std::string>> gOpened;

void CountStop(void*)
{
    ++iStopCalls;
}

// Copies both texts into strings, so the record stays valid after the caller's pointers are gone.
// Neither pointer may be null, since a std::string is built from each.
void RecordOpened(const char* url, const char* target, void*)
{
    gOpened.emplace_back(url, target);
}

std::string StartUpEnvironment(const std::string& mainPack)
{
    return "<KVXStartUp><VE i=\"0\" n=\"Startup\"><V t=\"2\" n=\"KVXStartUpOptions.PackURI\">file://" + mainPack +
           "</V></VE></KVXStartUp>";
}

// Gives null both for a missing player and for a variable the player does not have, so one null
// check in a test covers the two cases.
const AIVariable* FindVariable(GamePlayer* player, const char* name)
{
    return player ? player->GetEnvironmentVariables().Get(String(name)) : nullptr;
}

// Adds to the loading fixture the reset of state that outlives a single test: the callback records
// before it and the keyboard modifiers after it.
class ClientLoading : public ClientLoadingFixture
{
protected:
    void SetUp() override
    {
        iStopCalls = 0;
        gOpened.clear();
    }
    void TearDown() override
    {
        // The modifiers are set through the platform layer and not through the engine, so an
        // Option key left down would still be seen by the next test, where Return would then
        // switch to full screen.
        Platform::SetKeyModifiers(0);
        // This override replaces the base version, which takes the log message callback away, so
        // it has to be called explicitly.
        ClientLoadingFixture::TearDown();
    }
};

TEST_F(ClientLoading, TheStartUpGameLaunchesTheMainGameWhichRunsUntilItEnds)
{
    std::string startUp = WritePack("KVXStartup.zqk", "Startup");
    std::string main = WritePack("Game/Main.zqk", "Main");
    ASSERT_TRUE(Start());
    oEngine.SetClientStopCallback(&CountStop, nullptr);
    oEngine.GetNetworkManager()->GetHTTPConnectionManager()->SetHTTPOpenUrlTargetCallbackEx(&RecordOpened, nullptr);
    oEngine.SetQuitURL(String("http://example.org/bye"));
    oEngine.SetLoadingData(String(startUp.c_str()));
    // Must be handed over before the frame that loads the start-up pack, because that frame passes
    // it to the game's player and empties it.
    oEngine.SetStartUpEnv(String(StartUpEnvironment(main).c_str()));

    // The first frame starts loading; the next loads the start-up pack and runs its game.
    EXPECT_FALSE(oEngine.RunOneFrame());
    // The false result of the first frame is no failure: no game has run yet, and WantStop plays
    // no part until later.
    EXPECT_EQ(oEngine.GetLoadingState(), 1);
    EXPECT_TRUE(oEngine.RunOneFrame());
    EXPECT_EQ(oEngine.GetLoadingState(), 2);
    ASSERT_NE(oEngine.GetGame(), nullptr);
    EXPECT_STREQ(oEngine.GetGame()->GetName().GetBuffer(), "Startup");
    EXPECT_TRUE(oEngine.GetGame()->IsRunning());
    // The start-up environment reached the start-up game's player, and is used up.
    const AIVariable* packURI = FindVariable(GetCurrentPlayer(), "KVXStartUpOptions.PackURI");
    ASSERT_NE(packURI, nullptr);
    EXPECT_EQ(std::string(packURI->GetStringValue().GetBuffer()), "file://" + main);
    EXPECT_TRUE(oEngine.GetStartUpEnv().IsEmpty());
    // The start-up game ending does not stop the client.
    oEngine.GetGame()->Pause();
    EXPECT_TRUE(oEngine.RunOneFrame());
    EXPECT_FALSE(oEngine.WantStop());
    // Sets the paused game running again, so that the launch below comes from a running start-up
    // game, as it would from its scripts.
    oEngine.GetGame()->Run();

    // The start-up game's scripts launch the main pack without a configuration.
    ASSERT_TRUE(Kernel::GetInstance()->Launch(String(("file://" + main).c_str()), String("none")));
    // Launch changes the state at once, before any frame. The pack itself is loaded by the next
    // frame, which goes from 3 to 5 in a single call.
    EXPECT_EQ(oEngine.GetLoadingState(), 3);
    EXPECT_TRUE(oEngine.RunOneFrame());
    EXPECT_EQ(oEngine.GetLoadingState(), 5);
    ASSERT_NE(oEngine.GetGame(), nullptr);
    EXPECT_STREQ(oEngine.GetGame()->GetName().GetBuffer(), "Main");
    // One game, not two: the start-up game has been released by the time the main game is in
    // place.
    EXPECT_EQ(Kernel::GetInstance()->GetGameFactory()->GetGameCount(), 1u);

    // Failures are summed instead of expected frame by frame, so a broken run reports one number
    // and not up to 300 messages.
    int failedFrames = 0;
    for (int i = 0; i < 300; ++i)
        failedFrames += oEngine.RunOneFrame() ? 0 : 1;
    EXPECT_EQ(failedFrames, 0);
    EXPECT_EQ(iStopCalls, 0);

    // The main game ends: the host hears it once, the quit address opens and the
    // client stops, then closes the game.
    oEngine.GetGame()->StopNextFrame();
    // Stopping takes two frames. This one notices the end, tells the host and opens the address;
    // the next one closes the game and brings the state back to 0.
    EXPECT_FALSE(oEngine.RunOneFrame());
    EXPECT_TRUE(oEngine.WantStop());
    EXPECT_EQ(iStopCalls, 1);
    ASSERT_EQ(gOpened.size(), 1u);
    EXPECT_EQ(gOpened[0].first, "http://example.org/bye");
    EXPECT_EQ(gOpened[0].second, "_self");
    EXPECT_FALSE(oEngine.RunOneFrame());
    EXPECT_EQ(oEngine.GetLoadingState(), 0);
    EXPECT_EQ(oEngine.GetGame(), nullptr);
    EXPECT_TRUE(oEngine.IsCursorShown());
}

// A plain TEST, because the fixture itself is what gets measured: its engine has to be built and
// destroyed between two readings of the allocation counters, which a TEST_F body cannot do to its
// own fixture.
TEST(ClientLoadingLifetime, AFullRunGivesBackEveryAllocationAtShutdown)
{
    // Supplies the TestBody that gtest's Test class requires and makes it callable from here.
    // gtest does not manage this object, so neither SetUp nor TearDown runs for it; only
    // construction, body and destruction count.
    struct Run : ClientLoadingFixture
    {
        void TestBody() override
        {
            ASSERT_TRUE(StartMainGame());
            for (int i = 0; i < 200; ++i)
                oEngine.RunOneFrame();
        }
    };
    // One run first, so that what lives for the process (pools, tables) exists.
    auto runOnce = [] {
        Run run;
        run.TestBody();
    };
    runOnce();
    // The baseline is read between the two runs. Anything the first run creates once and keeps is
    // already included, so only what the second run fails to give back can move the numbers.
    uint32_t count = EngineCore::Memory::GetAllocCount();
    uint32_t size = EngineCore::Memory::GetAllocSize();
    runOnce();
    // The engine was destroyed when runOnce returned, and the kernel must have gone down with it
    // before the counters are compared.
    EXPECT_FALSE(Kernel::GetInstance()->IsInitialized());
    // Count and size are both checked, since an equal number of blocks could still hide a small
    // one exchanged for a larger one.
    EXPECT_EQ(EngineCore::Memory::GetAllocCount(), count);
    EXPECT_EQ(EngineCore::Memory::GetAllocSize(), size);
}

struct ConfigurationCase
{
    // Names the trace and also the file: "missing file" looks for "missing file.xml" in the packs
    // folder.
    const char* sName;
    // The configuration file's text; nullopt for none written.
    std::optional<std::string> oText;
    // The launch's configuration address, "<file>" for the written file.
    std::string sAddress;
    // The local user expected after loading; it stays 0 when no configuration could be applied.
    uint32_t iLocalUser;
    bool bWarned;
};

TEST_F(ClientLoading, TheNetworkConfigurationIsAppliedBeforeTheGameRuns)
{
    const ConfigurationCase cases[] = {
        {"none", std::nullopt, "none", 0, false},
        {"empty", std::nullopt, "", 0, false},
        {"file", "<C><U><L idu=\"7\"/></U><VE i=\"7\" n=\"Net\"><V t=\"1\" n=\"score\">3</V></VE></C>", "<file>", 7,
         false},
        {"missing file", std::nullopt, "<file>", 0, true},
        {"not XML", "<C><U", "<file>", 0, true},
    };
    // Each case has an engine of its own, destroyed at the end of the pass, so neither the local
    // user nor the configuration address carries over to the next case.
    for (const ConfigurationCase& test : cases)
    {
        SCOPED_TRACE(test.sName);
        std::string main = WritePack("Main.zqk", "Main");
        std::string file = oPacks.Join(std::string(test.sName) + ".xml");
        if (test.oText)
            oPacks.WriteFile(std::string(test.sName) + ".xml", *test.oText);
        std::string address = test.sAddress == "<file>" ? "file://" + file : test.sAddress;

        ClientEngine engine;
        engine.SetWorkPath(oRoot.GetPath().c_str());
        ASSERT_TRUE(engine.Init());
        engine.SetGraphicContainer(pWindow, 0, 0, 240, 320);
        engine.RunOneFrame();
        // Starts listening after the idle frame, so the warnings counted below come from the
        // launch and the frame that carries it out.
        LogLines log;
        ASSERT_TRUE(Kernel::GetInstance()->Launch(String(("file://" + main).c_str()), String(address.c_str())));
        // The configuration is read and applied in the frame that loads the pack; the
        // game runs from the next.
        engine.RunOneFrame();
        EXPECT_EQ(engine.GetLoadingState(), 5);
        EXPECT_TRUE(engine.GetConfigURL().IsEmpty());
        // In the "file" case the L element's idu="7" makes 7 the local user. For the missing and
        // the unreadable file the value stays 0, yet the state above is still 5: a bad
        // configuration costs a warning, not the game.
        EXPECT_EQ(engine.GetGameManager()->GetLocalUserID(), test.iLocalUser);
        size_t loadingWarnings = 0;
        for (const LogLines::Line& line : log.Get())
            loadingWarnings += line.cLevel == 'w' && line.iCategory == 102;
        EXPECT_EQ(loadingWarnings > 0, test.bWarned);
        Game* game = engine.GetGame();
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->GetCurrentPlayerID(), test.iLocalUser);
        // Only the "file" case gets here. Its VE element has i="7", the same number as the local
        // user, so score arrives on player 7, and t="1" makes it the number 3.
        if (test.iLocalUser == 7)
        {
            const AIVariable* score = FindVariable(game->GetPlayer(7), "score");
            ASSERT_NE(score, nullptr);
            EXPECT_EQ(score->GetNumberValue(), 3.0f);
        }
        EXPECT_TRUE(engine.RunOneFrame());
    }
}

struct MissingPackCase
{
    // Names the trace and the bad pack's file, so each case works on a path of its own.
    const char* sName;
    // Which pack is at fault: the loading pack, or the main pack it launches.
    bool bLoadingPack;
    // The bad pack's content; nullopt for a pack that does not exist.
    std::optional<std::string> oContent;
    char cLevel;
    int iCategory;
    // The log line, with <pack> for the pack's address.
    std::string sLine;
};

TEST_F(ClientLoading, APackThatCannotBeHadStopsTheClientWithItsReason)
{
    // A pack that opens properly but holds only a script. It passes the step where the other cases
    // fail and stops at the search for a game file, hence the different level, category and text.
    Quarrion::Tests::FixturePack gameless;
    gameless.AddCompressed("Scripts/a.lua", "x = 1");
    const MissingPackCase cases[] = {
        {"missing loading pack", true, std::nullopt, 'w', 102, "<pack> not found"},
        // The cache found the pack at its launch: it is opened and found missing.
        {"main pack gone after its launch", false, std::nullopt, 'm', 102, "<pack> failed to load"},
        {"not a pack", false, std::string("not a pack at all"), 'm', 102, "<pack> failed to load"},
        {"pack without game", true, gameless.Build(), 'e', 113, "Cannot load Application : Games/"},
    };
    std::string startUp = WritePack("KVXStartup.zqk", "Startup");
    for (const MissingPackCase& test : cases)
    {
        SCOPED_TRACE(test.sName);
        std::string bad = oPacks.Join(std::string(test.sName) + ".zqk");
        std::filesystem::remove(bad);
        if (test.oContent)
            oPacks.WriteFile(std::string(test.sName) + ".zqk", *test.oContent);
        std::string line = test.sLine;
        if (line.rfind("<pack>", 0) == 0)
            line = (test.bLoadingPack ? bad : "file://" + bad) + line.substr(6);

        iStopCalls = 0;
        ClientEngine engine;
        engine.SetWorkPath(oRoot.GetPath().c_str());
        ASSERT_TRUE(engine.Init());
        engine.SetGraphicContainer(pWindow, 0, 0, 240, 320);
        engine.SetClientStopCallback(&CountStop, nullptr);
        // When the main pack is at fault, a good start-up pack is loaded first, so that the
        // failure happens in the later launch.
        engine.SetLoadingData(String(test.bLoadingPack ? bad.c_str() : startUp.c_str()));
        LogLines log;
        EXPECT_FALSE(engine.RunOneFrame());
        if (!test.bLoadingPack)
        {
            EXPECT_TRUE(engine.RunOneFrame());
            // A launch of a missing pack is refused: this one goes after its launch.
            if (!test.oContent)
                oPacks.WriteFile(std::string(test.sName) + ".zqk", "soon gone");
            // Accepted in both main-pack cases, since the launch does not look at the content:
            // "not a pack at all" is turned down only by the frame that opens it.
            EXPECT_TRUE(Kernel::GetInstance()->Launch(String(("file://" + bad).c_str()), String("none")));
            if (!test.oContent)
                std::filesystem::remove(bad);
        }
        // The frame that meets the bad pack logs it and asks for the stop. Closing down to state 0
        // is left to the next frame.
        EXPECT_FALSE(engine.RunOneFrame());
        EXPECT_TRUE(engine.WantStop());
        EXPECT_EQ(log.Count(test.cLevel, test.iCategory, line), 1u);
        // The stop path tells no host outside the main game's run.
        EXPECT_EQ(iStopCalls, 0);
        EXPECT_FALSE(engine.RunOneFrame());
        EXPECT_EQ(engine.GetLoadingState(), 0);
        EXPECT_EQ(engine.GetGame(), nullptr);
    }
}

TEST_F(ClientLoading, WithoutALoadingPackTheClientWaitsForAMainPack)
{
    ASSERT_TRUE(Start());
    LogLines log;
    // While waiting there is no game to run, so these frames return false without the client
    // wanting to stop. Five of them also show that the message is logged once and not per frame.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(oEngine.RunOneFrame());
    EXPECT_EQ(oEngine.GetLoadingState(), 3);
    EXPECT_FALSE(oEngine.WantStop());
    EXPECT_EQ(log.Count('m', 102, "No Loading Pack"), 1u);
}

TEST_F(ClientLoading, ARestartClosesTheGameAndLoadsAgain)
{
    ASSERT_TRUE(StartMainGame());
    oEngine.Restart();
    // This one frame closes the game and begins loading anew. As no loading pack was set, it ends
    // in state 3, and with the main pack's address cleared the old game is not loaded again.
    EXPECT_FALSE(oEngine.RunOneFrame());
    EXPECT_EQ(oEngine.GetGame(), nullptr);
    EXPECT_TRUE(oEngine.GetMainPackURL().IsEmpty());
    EXPECT_EQ(oEngine.GetLoadingState(), 3);
    EXPECT_EQ(Kernel::GetInstance()->GetGameFactory()->GetGameCount(), 0u);
}

TEST_F(ClientLoading, TheOptionsPanelExchangesTheSettingsThroughItsVariables)
{
    struct ModeCase
    {
        int32_t iClientType;
        const char* sMode;
    };
    for (ModeCase mode : {ModeCase{ClientEngine::kClientTypeOptions, "options"},
                          ModeCase{ClientEngine::kClientTypeAbout, "about"}})
    {
        SCOPED_TRACE(mode.sMode);
        ClientEngine engine;
        engine.SetWorkPath(oRoot.GetPath().c_str());
        engine.SetClientType(mode.iClientType);
        ASSERT_TRUE(engine.Init());
        engine.SetGraphicContainer(pWindow, 0, 0, 240, 320);
        OptionsManager& options = *engine.GetOptionsManager();
        // The settings are changed before the panel's pack loads, because its variables are filled
        // from them at that point.
        options.SetSoundLevel(70);
        options.SetFullWidth(800);
        // Empties the list first so that it holds exactly the two modes added below, which makes
        // Res0 and Res1 the only entries and lets the test expect no Res2.
        options.GetDisplayModes().RemoveAll(false);
        options.GetDisplayModes().Add({640, 480});
        options.GetDisplayModes().Add({1024, 768});
        engine.SetLoadingData(String(WritePack("KVXOptions.zqk", "Options").c_str()));
        engine.RunOneFrame();
        EXPECT_TRUE(engine.RunOneFrame());
        ASSERT_EQ(engine.GetLoadingState(), 2);
        Game* game = engine.GetGame();
        GamePlayer* player = game->GetPlayer(game->GetCurrentPlayerID());
        ASSERT_NE(player, nullptr);

        // A missing variable and one of the wrong type both give "<missing>", which no expected
        // text equals, so the check fails readably instead of reading through a null pointer.
        auto text = [&](const char* name) {
            const AIVariable* variable = FindVariable(player, name);
            return variable && variable->GetType() == AIVariable::kTypeString
                       ? std::string(variable->GetStringValue().GetBuffer())
                       : std::string("<missing>");
        };
        auto number = [&](const char* name) {
            const AIVariable* variable = FindVariable(player, name);
            return variable && variable->GetType() == AIVariable::kTypeNumber ? variable->GetNumberValue() : -1.0f;
        };
        EXPECT_EQ(text("KVXOption.Mode"), mode.sMode);
        EXPECT_EQ(text("KVXOption.Engine"), "2.1.5.9");
        EXPECT_EQ(text("KVXOption.Language"), "US");
        EXPECT_EQ(text("KVXOption.Processor"), "N/A");
        EXPECT_EQ(text("KVXOption.Res0"), "640x480");
        EXPECT_EQ(text("KVXOption.Res1"), "1024x768");
        EXPECT_EQ(FindVariable(player, "KVXOption.Res2"), nullptr);
        EXPECT_EQ(number("KVXOption.SoundLevel"), 70.0f);
        EXPECT_EQ(number("KVXOption.FullWidth"), 800.0f);
        ASSERT_NE(FindVariable(player, "KVXOption.Message_QuitOnOK"), nullptr);
        EXPECT_FALSE(FindVariable(player, "KVXOption.Message_QuitOnOK")->GetBooleanValue());

        // Clearing the cache now: once, and the request is reset.
        std::string cache = engine.GetCacheManager()->GetCachePath().GetBuffer();
        // The folder may not exist yet; the call does nothing if it does.
        std::filesystem::create_directories(cache);
        std::ofstream(cache + "/entry.bin") << "cached";
        AIVariable on;
        on.SetBooleanValue(true);
        player->SetEnvironmentVariable(String("KVXOption.Message_ClearCacheNow"), on);
        EXPECT_TRUE(engine.RunOneFrame());
        EXPECT_FALSE(std::filesystem::exists(cache + "/entry.bin"));
        EXPECT_FALSE(FindVariable(player, "KVXOption.Message_ClearCacheNow")->GetBooleanValue());

        // OK: the changed values go to the options (numbers cut toward zero, values of
        // the wrong type ignored) and are saved; the panel goes on.
        AIVariable value;
        // Both fractions are chosen to tell cutting from rounding: 1280.9 must become 1280 and not
        // 1281, and 25.5 must become 25 and not 26.
        value.SetNumberValue(1280.9f);
        player->SetEnvironmentVariable(String("KVXOption.FullWidth"), value);
        value.SetNumberValue(25.5f);
        player->SetEnvironmentVariable(String("KVXOption.SoundLevel"), value);
        value.SetStringValue(String("loud"));
        player->SetEnvironmentVariable(String("KVXOption.MusicLevel"), value);
        player->SetEnvironmentVariable(String("KVXOption.EmptyCacheOnQuit"), on);
        player->SetEnvironmentVariable(String("KVXOption.Message_QuitOnOK"), on);
        // Read before the frame, so the text "loud" given for a number can be shown to leave the
        // level untouched.
        int32_t music = options.GetMusicLevel();
        EXPECT_TRUE(engine.RunOneFrame());
        EXPECT_EQ(options.GetFullWidth(), 1280);
        EXPECT_EQ(options.GetSoundLevel(), 25);
        EXPECT_EQ(options.GetMusicLevel(), music);
        EXPECT_TRUE(options.GetEmptyCacheOnQuit());
        EXPECT_FALSE(FindVariable(player, "KVXOption.Message_QuitOnOK")->GetBooleanValue());
        EXPECT_FALSE(engine.WantStop());
        std::string saved = ReadWholeFile(PlayerFolder() + "KVXClient.cfg");
        EXPECT_NE(saved.find("ResWidth=1280\n"), std::string::npos);
        EXPECT_NE(saved.find("SoundLevel=25\n"), std::string::npos);
        // Both modes save to the same player folder. Without the removal the second pass could
        // find the first one's file and pass without having saved anything.
        std::filesystem::remove(PlayerFolder() + "KVXClient.cfg");
    }
}

TEST_F(ClientLoading, FourFramesWithRenderingErrorsSaveALowerLevelAndStopOnce)
{
    EngineCore::Tests::KernelEventRecorder recorder;
    recorder.Install();
    ASSERT_TRUE(StartMainGame());
    oEngine.SetClientStopCallback(&CountStop, nullptr);
    GraphicOptions::eRender level = oEngine.GetOptionsManager()->GetRenderLevel();
    // The test expects level - 1 to be saved, so it needs a starting level that can still be
    // lowered.
    ASSERT_GT(level, 0);
    // Drawing the game fails from its first step on.
    recorder.pThrowOn = "Game::UpdateFrameTimer";

    // Three failing frames are tolerated and still return true, with nothing saved. The fourth
    // brings the counter to 4, writes the lowered settings and stops.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(oEngine.RunOneFrame());
    EXPECT_FALSE(std::filesystem::exists(PlayerFolder() + "KVXClient.cfg"));
    EXPECT_FALSE(oEngine.RunOneFrame());
    EXPECT_EQ(oEngine.GetRenderingErrorFrames(), 4);
    std::string saved = ReadWholeFile(PlayerFolder() + "KVXClient.cfg");
    EXPECT_NE(saved.find("RenderLevel=" + std::to_string(level - 1) + "\n"), std::string::npos);
    EXPECT_NE(saved.find("ForcedFailsafe=1\n"), std::string::npos);
    EXPECT_EQ(iStopCalls, 1);

    // Later frames give up without writing or stopping again.
    std::filesystem::remove(PlayerFolder() + "KVXClient.cfg");
    // The file was just deleted, so its absence after these frames proves that the settings were
    // not written again.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(oEngine.RunOneFrame());
    EXPECT_FALSE(std::filesystem::exists(PlayerFolder() + "KVXClient.cfg"));
    EXPECT_EQ(iStopCalls, 1);
    // The recorder is a local and is destroyed before the fixture's engine, so it stops throwing
    // and is taken out while it still exists.
    recorder.pThrowOn = nullptr;
    recorder.Uninstall();
}

TEST_F(ClientLoading, OptionAndReturnToggleFullScreenOncePerPress)
{
    ASSERT_TRUE(StartMainGame());
    oEngine.GetOptionsManager()->SetAllowFullScreen(true);
    EngineCore::GFXDevice& device = *Kernel::GetInstance()->GetGFXDevice();
    INPDevice& input = *Kernel::GetInstance()->GetINPDevice();
    ASSERT_FALSE(device.GetFullScreenState());

    // Return alone does nothing.
    input.ExternalSetKeyState(INPDevice::kKeyReturn, true);
    oEngine.RunOneFrame();
    EXPECT_FALSE(device.GetFullScreenState());
    // With Option: one switch, however long the keys stay down.
    Platform::SetKeyModifiers(Platform::kKeyModifierOption);
    // Return is still down from before, so it is the two keys together that count as the press.
    // Four is an even number on purpose: a switch in each frame would end windowed again and fail
    // the check.
    for (int i = 0; i < 4; ++i)
        oEngine.RunOneFrame();
    EXPECT_TRUE(device.GetFullScreenState());
    // Released and pressed again: back to windowed.
    input.ExternalSetKeyState(INPDevice::kKeyReturn, false);
    // The release needs a frame of its own to be noticed; otherwise the keys would seem to have
    // been held all along and the second press would do nothing.
    oEngine.RunOneFrame();
    input.ExternalSetKeyState(INPDevice::kKeyReturn, true);
    oEngine.RunOneFrame();
    oEngine.RunOneFrame();
    EXPECT_FALSE(device.GetFullScreenState());
    input.ExternalSetKeyState(INPDevice::kKeyReturn, false);
}

TEST_F(ClientLoading, TheOptionsPanelHasNoFullScreenKey)
{
    ASSERT_TRUE(StartMainGame("Options", ClientEngine::kClientTypeOptions));
    // Full screen is allowed here, so the client type is what remains to keep the keys from
    // switching.
    oEngine.GetOptionsManager()->SetAllowFullScreen(true);
    Kernel::GetInstance()->GetINPDevice()->ExternalSetKeyState(INPDevice::kKeyReturn, true);
    Platform::SetKeyModifiers(Platform::kKeyModifierOption);
    oEngine.RunOneFrame();
    oEngine.RunOneFrame();
    EXPECT_FALSE(Kernel::GetInstance()->GetGFXDevice()->GetFullScreenState());
    Kernel::GetInstance()->GetINPDevice()->ExternalSetKeyState(INPDevice::kKeyReturn, false);
}

TEST_F(ClientLoading, TheSystemCursorFollowsTheLocalPlayersInterface)
{
    ASSERT_TRUE(StartMainGame());
    EngineCore::HUDTree& tree = *GetCurrentPlayer()->GetHUDTree();
    INPDevice& input = *Kernel::GetInstance()->GetINPDevice();
    // Two frames are needed after each change, because the cursor update reads what the previous
    // frame's input pass noted. Checking after one frame could still see the old cursor.
    auto settle = [&] {
        // The game's input pass notes the pointer; the next frame's cursor update reads it.
        oEngine.RunOneFrame();
        oEngine.RunOneFrame();
    };

    // The pointer inside the window (the virtual mouse counts as inside): the HUD's
    // hidden cursor hides the system cursor.
    input.EnableVirtualMouseHandling();
    tree.bCursorVisible = false;
    settle();
    EXPECT_FALSE(oEngine.IsCursorShown());
    // A visible HUD cursor shows it in the HUD's shape (the input pass takes the shape
    // scripts force).
    tree.bCursorVisible = true;
    tree.eForcedCursorShape = EngineCore::kCursorShapeHandPointing;
    settle();
    EXPECT_TRUE(oEngine.IsCursorShown());
    EXPECT_EQ(oEngine.GetLastCursorShape(), EngineCore::kCursorShapeHandPointing);
    // Outside a window the arrow shows, whatever the HUD says; back inside, the HUD's
    // shape comes back. (The real pointer lies outside an input rectangle far off.)
    input.SetWindowRect(2000, 2000, 10, 10);
    input.DisableVirtualMouseHandling();
    tree.bCursorVisible = false;
    // The HUD's cursor is hidden here, which inside the window would hide the system cursor too;
    // outside it the arrow must show regardless.
    settle();
    EXPECT_TRUE(oEngine.IsCursorShown());
    EXPECT_EQ(oEngine.GetLastCursorShape(), EngineCore::kCursorShapeDefault);
    input.EnableVirtualMouseHandling();
    tree.bCursorVisible = true;
    settle();
    EXPECT_EQ(oEngine.GetLastCursorShape(), EngineCore::kCursorShapeHandPointing);
    // Shapes without a cursor of their own show the arrow.
    tree.eForcedCursorShape = 3;
    settle();
    EXPECT_EQ(oEngine.GetLastCursorShape(), EngineCore::kCursorShapeDefault);
    input.DisableVirtualMouseHandling();
}

TEST_F(ClientLoading, GameOptionsReachTheClientsSettings)
{
    ASSERT_TRUE(StartMainGame());
    Game* game = oEngine.GetGame();
    OptionsManager& options = *oEngine.GetOptionsManager();
    ASSERT_NE(oEngine.GetNetworkManager()->GetHTTPConnectionManager(), nullptr);
    HTTPConnectionManager& http = *oEngine.GetNetworkManager()->GetHTTPConnectionManager();
    // Some values traced: 300 is above the range and gives 8; 0xFFFF is -1 as a signed 16-bit
    // number and gives 1; 0x10003 loses its upper bits and gives 3.
    struct StreamCase
    {
        uint32_t iValue;
        uint16_t iSlots;
    };
    // The value as a signed 16-bit number, brought into 1..8.
    for (StreamCase stream : {StreamCase{5, 5}, StreamCase{0, 1}, StreamCase{300, 8}, StreamCase{0xFFFF, 1},
                              StreamCase{0x10003, 3}})
    {
        game->SetOption(Game::kOptionNetworkStreams, stream.iValue, true);
        EXPECT_EQ(http.GetConnectionSlotCount(), stream.iSlots) << stream.iValue;
    }
    // The slot list grows, never shrinks.
    EXPECT_EQ(http.GetSlotListSize(), 8u);

    // Only the low 16 bits are kept: 0x12345 becomes 0x2345 and 0x10300 becomes 0x0300, which is
    // 768.
    game->SetOption(Game::kOptionFullscreenWidth, 0x12345, true);
    game->SetOption(Game::kOptionFullscreenHeight, 0x10300, true);
    EXPECT_EQ(options.GetFullWidth(), 0x2345);
    EXPECT_EQ(options.GetFullHeight(), 0x0300);
    game->SetOption(Game::kOptionViewportRotation, 2, true);
    EXPECT_EQ(options.GetViewportRotation(), 2);
    options.SetAllowFullScreen(true);
    game->SetOption(Game::kOptionFullscreen, 1, true);
    EXPECT_TRUE(options.GetFullScreenState());
    game->SetOption(Game::kOptionFullscreen, 0, true);
    EXPECT_FALSE(options.GetFullScreenState());
    // A missing client is ignored.
    GameSetOption(game, Game::kOptionFullscreenWidth, 10, nullptr);
    EXPECT_EQ(options.GetFullWidth(), 0x2345);
}

// The user data must point to a vector of strings, which collects the names in order of the calls.
// Returning true says that the host plays the movie itself.
bool PlayMovie(const char* movie, void* userData)
{
    static_cast<std::vector<std::string>*>(userData)->push_back(movie);
    return true;
}

TEST_F(ClientLoading, OverlayMoviesGoToTheHostWhenItPlaysThem)
{
    std::vector<std::string> played;
    ASSERT_TRUE(Start());
    oEngine.SetClientPlayOverlayMovieCallback(&PlayMovie, &played);
    // With neither game nor client the request is refused and the callback is not reached, as the
    // single entry counted at the end confirms.
    EXPECT_FALSE(GamePlayOverlayMovie(nullptr, String("a.ogg"), nullptr));
    std::string pack = WritePack("Main.zqk", "Main");
    oEngine.RunOneFrame();
    Kernel::GetInstance()->Launch(String(("file://" + pack).c_str()), String("none"));
    ASSERT_TRUE(RunUntilState(5));
    EXPECT_TRUE(oEngine.GetGame()->PlayOverlayExternalMovie(String("intro.ogg")));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], "intro.ogg");
}

TEST_F(ClientLoading, GameStopActsOnlyForTheMainGame)
{
    std::string startUp = WritePack("KVXStartup.zqk", "Startup");
    ASSERT_TRUE(Start());
    oEngine.SetClientStopCallback(&CountStop, nullptr);
    oEngine.SetLoadingData(String(startUp.c_str()));
    ASSERT_TRUE(RunUntilState(2));
    // Called directly with the loading pack's game while the engine is in state 2, so the host
    // must not be told. With no game and no client the call simply has no effect.
    GameStop(oEngine.GetGame(), &oEngine);
    EXPECT_EQ(iStopCalls, 0);
    GameStop(nullptr, nullptr);
    EXPECT_EQ(iStopCalls, 0);
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
