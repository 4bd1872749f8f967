/*
 * Checks how OptionsManager loads, limits, combines and saves the player's settings. Values come
 * from a configuration file or from setters, and several getters do not return the stored number
 * but one adjusted by forced limits, the application's wishes or the display mode. The
 * OptionsFiles tests go through real files in a private data folder, the OptionsRules tests need
 * no file, and the OptionsWithKernel tests start a kernel to follow Init into the log and a game.
 * A specific configuration is also saved when the manager is destroyed, so object lifetimes matter
 * in some tests.
 */
#include "ClientCore/Engine/OptionsManager.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::GFXDevice;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::String;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// A player folder of its own for each test; the kernel's work path stays empty, so the
// default configuration file is the player folder's.
class OptionsFiles : public testing::Test
{
protected:
    // With the default name this writes the very file that an empty path stands for.
    std::string WriteConfig(const std::string& content, const std::string& name = "KVXClient.cfg")
    {
        return oData.WriteFile("Kelvory/Player/" + name, content);
    }
    std::string DefaultConfigPath() const { return oData.GetPathWithSlash() + "Kelvory/Player/KVXClient.cfg"; }

    // Comes before the variable, whose initializer reads its path.
    TemporaryFolder oData;
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
};

// One key is loaded at a time, and the getter shows how its raw number was brought into range.
TEST_F(OptionsFiles, LoadingBringsEveryValueIntoItsRange)
{
    using Getter = std::function<int(const OptionsManager&)>;
    struct Case
    {
        const char* pKey;
        std::string sValue;
        Getter oGetter;
        int iExpected;
    };
    const Getter width = [](const OptionsManager& o) { return o.GetWidth(); };
    const Getter fullWidth = [](const OptionsManager& o) { return o.GetFullWidth(); };
    const Getter fullHeight = [](const OptionsManager& o) { return o.GetFullHeight(); };
    const Getter render = [](const OptionsManager& o) { return static_cast<int>(o.GetRenderLevel()); };
    const Getter aa = [](const OptionsManager& o) { return static_cast<int>(o.GetAALevel()); };
    const Getter postRE = [](const OptionsManager& o) { return static_cast<int>(o.GetPostRELevel()); };
    const Getter shadow = [](const OptionsManager& o) { return static_cast<int>(o.GetShadowLevel()); };
    const Getter reflect = [](const OptionsManager& o) { return static_cast<int>(o.GetReflectLevel()); };
    const Getter sound = [](const OptionsManager& o) { return o.GetSoundLevel(); };
    const Getter music = [](const OptionsManager& o) { return o.GetMusicLevel(); };
    const Getter showLog = [](const OptionsManager& o) { return o.GetShowLog() ? 1 : 0; };
    const Getter emptyCache = [](const OptionsManager& o) { return o.GetEmptyCacheOnQuit() ? 1 : 0; };
    // The rules differ by key. Sizes keep their low 16 bits: 70000 becomes 4464 and -1 becomes
    // 65535. An unknown RenderLevel becomes 2, while the other quality levels fall back to 0.
    // Volumes lose their sign and stop at 100, so -30 gives 30 and -150 gives 100. INT_MIN has no
    // positive counterpart in an int and must still end at 100. ShowLog is on for 1 and 2, but
    // EmptyCacheOnQuit treats 2 as off.
    const Case cases[] = {
        {"WindowResWidth", "800", width, 800},
        {"WindowResWidth", "70000", width, 70000 & 0xFFFF},
        {"ResWidth", "1280", fullWidth, 1280},
        {"ResHeight", "-1", fullHeight, 0xFFFF},
        {"RenderLevel", "7", render, 2},
        {"RenderLevel", "-1", render, 2},
        {"RenderLevel", "0", render, 0},
        {"RenderLevel", "1", render, 1},
        {"AALevel", "4", aa, 0},
        {"AALevel", "3", aa, 3},
        {"AALevel", "-2", aa, 0},
        {"PostRELevel", "2", postRE, 0},
        {"PostRELevel", "1", postRE, 1},
        {"ShadowLevel", "1", shadow, 1},
        {"ShadowLevel", "5", shadow, 0},
        {"ReflectLevel", "1", reflect, 1},
        {"ReflectLevel", "-1", reflect, 0},
        {"SoundLevel", "-30", sound, 30},
        {"SoundLevel", "150", sound, 100},
        {"SoundLevel", "-150", sound, 100},
        {"SoundLevel", std::to_string(INT_MIN), sound, 100},
        {"SoundLevel", "0", sound, 0},
        {"MusicLevel", "-30", music, 30},
        {"MusicLevel", "101", music, 100},
        {"ShowLog", "0", showLog, 0},
        {"ShowLog", "2", showLog, 1},
        {"ShowLog", "-1", showLog, 0},
        {"EmptyCacheOnQuit", "1", emptyCache, 1},
        {"EmptyCacheOnQuit", "2", emptyCache, 0},
    };
    for (const Case& c : cases)
    {
        std::string path = WriteConfig(std::string(c.pKey) + "=" + c.sValue + "\n");
        // A new manager for each case keeps a value loaded earlier from hiding a key that was not
        // read.
        OptionsManager options;
        options.LoadRegistryState(String(path.c_str()), false);
        EXPECT_EQ(c.oGetter(options), c.iExpected) << c.pKey << "=" << c.sValue;
    }
}

TEST_F(OptionsFiles, MissingKeysTakeTheirDefaults)
{
    OptionsManager options;
    // Each setter stores something other than the default, so the checks below show that loading
    // overwrote it.
    options.SetWidth(640);
    options.SetRenderLevel(GraphicOptions::kRenderLowest);
    options.SetSoundLevel(3);
    options.SetShowLog(false);
    options.SetEmptyCacheOnQuit(true);
    // The unrelated entry makes this a configuration that has entries but lacks the wanted keys,
    // unlike the empty default file in the next test.
    std::string path = WriteConfig("Unrelated=1\n", "other.cfg");
    options.LoadRegistryState(String(path.c_str()), false);
    // A missing window width becomes 0 and is returned as such; it is not replaced by the
    // display's width as the full-screen width is.
    EXPECT_EQ(options.GetWidth(), 0);
    EXPECT_EQ(options.GetRenderLevel(), GraphicOptions::kRenderFull);
    EXPECT_EQ(options.GetSoundLevel(), 100);
    EXPECT_EQ(options.GetMusicLevel(), 100);
    EXPECT_TRUE(options.GetShowLog());
    EXPECT_FALSE(options.GetEmptyCacheOnQuit());
}

TEST_F(OptionsFiles, TheDefaultFileChangesNothingWhenItHasNoEntries)
{
    OptionsManager options;
    options.SetRenderLevel(GraphicOptions::kRenderLowest);
    // No default file exists yet, so the level set above stays instead of going back to the full
    // one.
    options.LoadRegistryState(String(), false);
    EXPECT_EQ(options.GetRenderLevel(), GraphicOptions::kRenderLowest);

    WriteConfig("RenderLevel=1\nWindowResWidth=640\nWindowResHeight=480\n");
    // With true as the second argument the window size is skipped: RenderLevel is taken over but
    // the width stays 0. The same file loaded with false then gives 640 by 480.
    options.LoadRegistryState(String(), true);
    EXPECT_EQ(options.GetRenderLevel(), GraphicOptions::kRenderFailsafe);
    EXPECT_EQ(options.GetWidth(), 0);
    options.LoadRegistryState(String(), false);
    EXPECT_EQ(options.GetWidth(), 640);
    EXPECT_EQ(options.GetHeight(), 480);
}

TEST(OptionsRules, RenderLevelFollowsTheForcedLimits)
{
    struct Case
    {
        bool bSoft;
        bool bFailsafe;
        GraphicOptions::eRender eStored;
        GraphicOptions::eRender eExpected;
    };
    // A forced limit is a ceiling, not a fixed value: failsafe lowers full to failsafe but leaves
    // lowest alone. Soft rendering brings the level down to lowest and wins when both are forced.
    const Case cases[] = {
        {false, false, GraphicOptions::kRenderFull, GraphicOptions::kRenderFull},
        {false, true, GraphicOptions::kRenderFull, GraphicOptions::kRenderFailsafe},
        {false, true, GraphicOptions::kRenderLowest, GraphicOptions::kRenderLowest},
        {true, false, GraphicOptions::kRenderFull, GraphicOptions::kRenderLowest},
        {true, true, GraphicOptions::kRenderFailsafe, GraphicOptions::kRenderLowest},
    };
    for (const Case& c : cases)
    {
        OptionsManager options;
        options.SetForceSoftRender(c.bSoft);
        options.SetForceFailsafe(c.bFailsafe);
        options.SetRenderLevel(c.eStored);
        EXPECT_EQ(options.GetRenderLevel(), c.eExpected) << c.bSoft << c.bFailsafe << c.eStored;
    }
}

TEST(OptionsRules, TheUsersLevelWinsOverTheApplicationsUnlessItIsZero)
{
    struct Case
    {
        int iUser;
        int iApplication;
        int iExpected;
    };
    // Zero means that the user made no choice, so the application's level shows through. A user
    // therefore cannot switch off what the application asks for by choosing 0.
    const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    for (const Case& c : cases)
    {
        OptionsManager options;
        options.SetShadowLevel(static_cast<GraphicOptions::eShadow>(c.iUser));
        options.SetAppShadowLevel(static_cast<GraphicOptions::eShadow>(c.iApplication));
        options.SetPostRELevel(static_cast<GraphicOptions::ePostRE>(c.iUser));
        options.SetAppPostRELevel(static_cast<GraphicOptions::ePostRE>(c.iApplication));
        options.SetReflectLevel(static_cast<GraphicOptions::eReflection>(c.iUser));
        options.SetAppReflectLevel(static_cast<GraphicOptions::eReflection>(c.iApplication));
        // The user's level is 3 and the application's is 2, so the result tells which one won.
        // With both set, 3 is expected; with the application's alone, 2.
        options.SetAALevel(static_cast<GraphicOptions::eAA>(c.iUser * 3));
        options.SetAppAALevel(static_cast<int16_t>(c.iApplication * 2));
        EXPECT_EQ(options.GetAppShadowLevel(), c.iExpected);
        EXPECT_EQ(options.GetAppPostRELevel(), c.iExpected);
        EXPECT_EQ(options.GetAppReflectLevel(), c.iExpected);
        EXPECT_EQ(options.GetAppAALevel(), c.iUser ? 3 : c.iApplication * 2);
    }
}

// The log callback below captures nothing, so it has to collect its messages in a variable outside
// the test.
std::vector<std::string> gMessages;

TEST(OptionsRules, AnApplicationThatNeedsTheDepthBufferTurnsAntialiasingOff)
{
    gMessages.clear();
    Log::SetMessageCallback([](int category, const char* text) {
        gMessages.push_back(std::to_string(category) + ": " + text);
    });
    OptionsManager options;
    options.SetAALevel(GraphicOptions::kAAMax);
    // A level of -1 is the application's request for the depth buffer. It overrides even the
    // user's highest setting, and the answer is 1, not 0 or -1.
    options.SetAppAALevel(-1);
    EXPECT_EQ(options.GetAppAALevel(), 1);
    // Removed before the comparison, so that messages of later tests do not end up in the list.
    // The comparison also demands that exactly one message came, under category 0.
    Log::SetMessageCallback(nullptr);
    EXPECT_EQ(gMessages, std::vector<std::string>{"0: Antialias disabled to enable Post Render Effects based on Zbuffer."});
}

TEST(OptionsRules, FullScreenIsOnOnlyWhileAllowed)
{
    OptionsManager options;
    options.SetAllowFullScreen(false);
    // The wish is stored even while it is not allowed; the getter hides it. Allowing full screen
    // later brings it back without a second call.
    options.SetFullScreenState(true);
    EXPECT_FALSE(options.GetFullScreenState());
    options.SetAllowFullScreen(true);
    EXPECT_TRUE(options.GetFullScreenState());
}

TEST(OptionsRules, AZeroResolutionIsTheCurrentDisplayModes)
{
    OptionsManager options;
    options.SetCurrentDisplayMode({1920, 1080});
    EXPECT_EQ(options.GetFullWidth(), 1920);
    EXPECT_EQ(options.GetFullHeight(), 1080);
    // Width and height fall back separately: setting the width to 800 leaves the height at the
    // display's 1080.
    options.SetFullWidth(800);
    EXPECT_EQ(options.GetFullWidth(), 800);
    EXPECT_EQ(options.GetFullHeight(), 1080);
}

TEST(OptionsRules, ClearColourIsOpaque)
{
    OptionsManager options;
    EXPECT_EQ(options.GetClearColor().GetRGBA(), 0x000000FFu);
    // The three colour bytes fill the upper part of the number and the alpha byte is the lowest,
    // fixed at 0xFF: 0x12, 0x34, 0x56 give 0x123456FF.
    options.SetClearColor(0x12, 0x34, 0x56);
    EXPECT_EQ(options.GetClearColor().GetRGBA(), 0x123456FFu);
}

TEST_F(OptionsFiles, ForcedSaveWritesEveryKeyInOrder)
{
    OptionsManager options;
    options.SetWidth(800);
    options.SetHeight(600);
    // No full-screen size is set, so the file receives the display's 1920 by 1080 and not the
    // stored zeros.
    options.SetCurrentDisplayMode({1920, 1080});
    // The save writes the limited level, 1, although the stored level is still the full one. A
    // later load would therefore read the lowered level as the user's own.
    options.SetForceFailsafe(true);
    options.SetAALevel(GraphicOptions::kAAMax);
    options.SetShadowLevel(GraphicOptions::kShadowMax);
    // The sign is kept in the file, as MusicLevel=-40, while loading takes a negative volume by
    // its size.
    options.SetMusicLevel(-40);
    options.SetSoundLevel(70);
    options.SetEmptyCacheOnQuit(true);
    options.SetCacheSizeInMB(250);
    std::string path = oData.Join("saved.cfg");
    options.SaveRegistryState(String(path.c_str()), true);
    // Compared as a whole, so a new key, a renamed one or another order breaks this check.
    EXPECT_EQ(ReadWholeFile(path), "WindowResWidth=800\nWindowResHeight=600\nResWidth=1920\nResHeight=1080\n"
                                   "RenderLevel=1\nAALevel=3\nShadowLevel=1\nPostRELevel=0\nReflectLevel=0\n"
                                   "MusicLevel=-40\nSoundLevel=70\nEmptyCacheOnQuit=1\nCacheSize=250\n");

    options.SetForceFailsafe(false);
    // Soft rendering replaces the failsafe limit, and the second save changes the same file's
    // RenderLevel from 1 to 0.
    options.SetForceSoftRender(true);
    options.SaveRegistryState(String(path.c_str()), true);
    EXPECT_NE(ReadWholeFile(path).find("RenderLevel=0\n"), std::string::npos);
}

TEST_F(OptionsFiles, AnUnforcedSaveOnlyUpdatesAConfigurationWithEntries)
{
    OptionsManager options;
    // Differs from the default volume of 100 and from the 90 in the file below, so the saved
    // number can come from this setter alone.
    options.SetSoundLevel(20);
    // An empty path without force: the default file is not even made.
    options.SaveRegistryState(String(), false);
    EXPECT_FALSE(std::filesystem::exists(DefaultConfigPath()));
    // A file that does not exist has no entries.
    std::string missing = oData.Join("missing.cfg");
    options.SaveRegistryState(String(missing.c_str()), false);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A file with entries is updated, its other keys kept.
    std::string existing = oData.WriteFile("existing.cfg", "Fullscreen=1\nSoundLevel=90\n");
    options.SaveRegistryState(String(existing.c_str()), false);
    std::string saved = ReadWholeFile(existing);
    // Searching backwards from position 0 can match at the start alone, so this is a test for a
    // prefix. SoundLevel is changed where it stood, Fullscreen stays, and the keys the file lacked
    // are appended after them, beginning with WindowResWidth.
    EXPECT_EQ(saved.rfind("Fullscreen=1\nSoundLevel=20\nWindowResWidth=0\n", 0), 0u) << saved;
    // Forced with an empty path, the default file is written.
    std::filesystem::create_directories(std::filesystem::path(DefaultConfigPath()).parent_path());
    // The folder was made just before, because writing a configuration does not create its parent
    // folders.
    options.SaveRegistryState(String(), true);
    EXPECT_NE(ReadWholeFile(DefaultConfigPath()).find("SoundLevel=20\n"), std::string::npos);
}

TEST_F(OptionsFiles, ASpecificConfigurationIsLoadedAndSavedOnDestruction)
{
    std::string path = WriteConfig("SoundLevel=40\n", "specific.cfg");
    {
        // The inner block ends the manager's life before the file is read: it is the destructor
        // that writes SoundLevel=10, with no call to save.
        OptionsManager options;
        options.SetSpecifigConfig(String(path.c_str()));
        EXPECT_EQ(options.GetSoundLevel(), 40);
        EXPECT_STREQ(options.GetSpecifigConfig().GetBuffer(), path.c_str());
        options.SetSoundLevel(10);
    }
    EXPECT_NE(ReadWholeFile(path).find("SoundLevel=10\n"), std::string::npos);

    OptionsManager options;
    options.SetSpecifigConfig(String(path.c_str()));
    options.SetSoundLevel(55);
    // Clearing the specific path forgets the file but does not load the default one, so the volume
    // stays at 55.
    options.SetSpecifigConfig(String());
    EXPECT_TRUE(options.GetSpecifigConfig().IsEmpty());
    EXPECT_EQ(options.GetSoundLevel(), 55);
}

// A started kernel, and a player folder of the test's own.
class OptionsWithKernel : public EngineCore::Tests::KernelFixture
{
protected:
    // The kernel must be started first, since the tests hand it to OptionsManager::Init or ask it
    // for a game.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
    }

    TemporaryFolder oData;
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
};

TEST_F(OptionsWithKernel, InitReadsTheConfigurationAndOpensTheLog)
{
    // ShowLog=1 matters here because the file's value replaces the one from the setter when Init
    // loads it.
    oData.WriteFile("Kelvory/Player/KVXClient.cfg", "RenderLevel=1\nShowLog=1\n");
    std::string logPath = oData.Join("KVXLog.txt");
    {
        OptionsManager options;
        // The path has to be set before Init, which opens the log file.
        options.SetLogPath(String(logPath.c_str()));
        options.SetShowLog(true);
        EXPECT_TRUE(options.Init(&oKernel));
        EXPECT_EQ(options.GetCoreKernel(), &oKernel);
        EXPECT_EQ(options.GetRenderLevel(), GraphicOptions::kRenderFailsafe);
        EXPECT_TRUE(options.IsLogOpen());
        // Written while the manager is alive. The block then ends, the destructor closes the log,
        // and the message sent afterwards must not reach the file.
        Log::Message(0, "written to the log file");
    }
    EXPECT_NE(ReadWholeFile(logPath).find("... written to the log file\n"), std::string::npos);
    Log::Message(0, "after the options manager");
    EXPECT_EQ(ReadWholeFile(logPath).find("after the options manager"), std::string::npos);
}

TEST_F(OptionsWithKernel, ALogSwitchedOffIsNotOpened)
{
    OptionsManager options;
    options.SetLogPath(String(oData.Join("KVXLog.txt").c_str()));
    // This survives Init because no configuration file exists here. A file with entries but
    // without ShowLog would switch the log on again, that being the key's default.
    options.SetShowLog(false);
    EXPECT_TRUE(options.Init(&oKernel));
    EXPECT_FALSE(options.IsLogOpen());
    EXPECT_FALSE(std::filesystem::exists(oData.Join("KVXLog.txt")));
    // Without a kernel Init reports failure through its return value.
    EXPECT_FALSE(options.Init(nullptr));
}

TEST_F(OptionsWithKernel, FullScreenStateReachesTheFirstGame)
{
    // The game file has to be provided before the factory is asked for the game.
    ASSERT_TRUE(EngineCore::Tests::ProvideEmptyGameFile("FullScreenGame"));
    EngineCore::Game* game = oKernel.GetGameFactory()->GetGame(String("FullScreenGame"));
    ASSERT_NE(game, nullptr);
    OptionsManager options;
    options.Init(&oKernel);
    // Full screen is allowed unless switched off, so the change goes to the game's option at once,
    // as 1 or 0, without a frame being run.
    options.SetFullScreenState(true);
    EXPECT_EQ(game->GetOption(EngineCore::Game::kOptionFullscreen), 1u);
    options.SetFullScreenState(false);
    EXPECT_EQ(game->GetOption(EngineCore::Game::kOptionFullscreen), 0u);
    // Gives back the reference obtained from the factory, while the kernel is still running.
    game->Release();
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
