/*
 * Drives the client's C interface against a started engine and checks the calls by their effect on
 * the engine's own objects. The fixture starts the engine over a temporary root folder before a
 * test and shuts it down afterwards; in between, a test calls the interface and reads the options,
 * the game manager, the network manager or the log. Only the test of a shutdown asked for by a
 * callback runs frames; the others look at the state right after their calls. There is one engine
 * at a time behind the interface, so a test that shuts it down itself must leave the fixture's
 * pointers alone from then on.
 */
#include "Shell/KVXClient.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "Fakes/FakeDisplay.h"
#include "Platform/Window.h"
#include "Shell/ClientEngineAccess.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

using ClientCore::ClientEngine;
using ClientCore::OptionsManager;
using EngineCore::Game;
using EngineCore::Kernel;
using EngineCore::String;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// A started engine behind the C interface.
class Host : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so the bodies can use both
    // pointers without checking them; TearDown still runs.
    void SetUp() override
    {
        // The engine exists only from here on: GetClientEngine has nothing to give before
        // KVXClient_Init has succeeded.
        ASSERT_TRUE(KVXClient_Init(oRoot.GetPath().c_str()));
        pEngine = GetClientEngine();
        ASSERT_NE(pEngine, nullptr);
        pOptions = pEngine->GetOptionsManager();
    }
    void TearDown() override
    {
        // Some tests have already shut the engine down, so this call may find none. After the test
        // that starts a second engine, it is that one that goes down here.
        KVXClient_Shutdown();
        EXPECT_EQ(GetClientEngine(), nullptr);
    }

    std::string StartUpEnvironment() const { return pEngine->GetStartUpEnv().GetBuffer(); }

    TemporaryFolder oRoot;
    TemporaryFolder oData;
    // Declared after oData because its value is read from there. Members are destroyed in reverse
    // order, so the variable's scope ends before the folder it names goes away.
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    // Both pointers are borrowed from the running engine and dangle once it is shut down.
    ClientEngine* pEngine = nullptr;
    OptionsManager* pOptions = nullptr;
};

TEST_F(Host, OptionCodesReachTheirSetters)
{
    using Getter = std::function<int(const OptionsManager&)>;
    // One row sets an option by its code and names the getter that must show it. The getters
    // return int so that numbers, switches and levels fit the same table.
    struct Case
    {
        int32_t iCode;
        int32_t iValue;
        Getter oGetter;
        int iExpected;
    };
    // Positions are cut to 16 signed bits and sizes to 16 unsigned bits: -70000 + 65536 gives
    // -4464 for the x position, and 70000 - 65536 gives 4464 for the width. A switch takes any
    // value but 0 as on, and an antialiasing level of -1 ends as 1 while 3 is kept.
    const Case cases[] = {
        {1, -70000, [](const OptionsManager& o) { return o.GetPosX(); }, static_cast<int16_t>(-70000)},
        {2, 12, [](const OptionsManager& o) { return o.GetPosY(); }, 12},
        {4, 70000, [](const OptionsManager& o) { return o.GetWidth(); }, 70000 & 0xFFFF},
        {8, 480, [](const OptionsManager& o) { return o.GetHeight(); }, 480},
        {16, 0, [](const OptionsManager& o) { return o.GetFullScreenAllow() ? 1 : 0; }, 0},
        {16, 5, [](const OptionsManager& o) { return o.GetFullScreenAllow() ? 1 : 0; }, 1},
        {32, 2, [](const OptionsManager& o) { return o.GetFailsafe() ? 1 : 0; }, 1},
        {256, -1, [](const OptionsManager& o) { return o.GetAppAALevel(); }, 1},
        {256, 3, [](const OptionsManager& o) { return o.GetAppAALevel(); }, 3},
        {512, 1, [](const OptionsManager& o) { return static_cast<int>(o.GetAppShadowLevel()); }, 1},
        {1024, 1, [](const OptionsManager& o) { return static_cast<int>(o.GetAppPostRELevel()); }, 1},
        {2048, 1, [](const OptionsManager& o) { return static_cast<int>(o.GetAppReflectLevel()); }, 1},
    };
    // The rows share one engine and nothing is reset between them, so their order counts: full
    // screen is allowed at the start, the row with 0 forbids it, and the row with 5 has to allow
    // it again.
    for (const Case& c : cases)
    {
        KVXClient_SetOption(c.iCode, c.iValue);
        EXPECT_EQ(c.oGetter(*pOptions), c.iExpected) << c.iCode << "=" << c.iValue;
    }
}

// Codes are compared whole and not taken as a mask: 3 would otherwise set both positions, and -1,
// with all its bits set, would set every option. 64 and 128 fall in the gap between the known
// codes 32 and 256, and 4096 lies past the last one.
TEST_F(Host, UnknownOptionCodesChangeNothing)
{
    pOptions->SetWidth(10);
    pOptions->SetPosX(3);
    for (int32_t code : {0, 3, 64, 128, 4096, -1})
        KVXClient_SetOption(code, 999);
    EXPECT_EQ(pOptions->GetWidth(), 10);
    EXPECT_EQ(pOptions->GetPosX(), 3);
    // These two were not set above, so they must still have the values the engine starts with.
    EXPECT_FALSE(pOptions->GetFailsafe());
    EXPECT_TRUE(pOptions->GetFullScreenAllow());
}

TEST_F(Host, TheStartUpEnvironmentNamesBothAddresses)
{
    // The two addresses as the host gives them, and the complete text expected from them.
    struct Case
    {
        const char* pData;
        const char* pConfiguration;
        const char* pExpected;
    };
    const Case cases[] = {
        {"/games/my game.zqk", nullptr,
         "<KVXStartUp><VE i=\"0\" n=\"Startup\"><V t=\"2\" n=\"KVXStartUpOptions.PackURI\">file:///games/my "
         "game.zqk</V><V t=\"2\" n=\"KVXStartUpOptions.ConfigURI\">none</V></VE></KVXStartUp>"},
        {"http://server.example/game.zqk", "http://server.example/net.xml",
         "<KVXStartUp><VE i=\"0\" n=\"Startup\"><V t=\"2\" "
         "n=\"KVXStartUpOptions.PackURI\">http://server.example/game.zqk</V><V t=\"2\" "
         "n=\"KVXStartUpOptions.ConfigURI\">http://server.example/net.xml</V></VE></KVXStartUp>"},
        {"game.zqk", "net.xml",
         "<KVXStartUp><VE i=\"0\" n=\"Startup\"><V t=\"2\" n=\"KVXStartUpOptions.PackURI\">file://game.zqk</V><V "
         "t=\"2\" n=\"KVXStartUpOptions.ConfigURI\">file://net.xml</V></VE></KVXStartUp>"},
        {"a&b.zqk", "", "<KVXStartUp><VE i=\"0\" n=\"Startup\"><V t=\"2\" n=\"KVXStartUpOptions.PackURI\">file://"
                        "a&amp;b.zqk</V><V t=\"2\" n=\"KVXStartUpOptions.ConfigURI\">none</V></VE></KVXStartUp>"},
    };
    // The whole text is compared each time, so a load must replace the environment of the load
    // before it and not add to it.
    for (const Case& c : cases)
    {
        KVXClient_LoadPack("startup.zqk", c.pData, c.pConfiguration);
        EXPECT_STREQ(pEngine->GetLoadingData().GetBuffer(), "startup.zqk");
        EXPECT_EQ(StartUpEnvironment(), c.pExpected) << c.pData;
    }
}

TEST_F(Host, AddressesWithMarkupSurviveTheEnvironment)
{
    // The pack's address holds the five characters XML reserves, with both kinds of quotes, so no
    // choice of quoting alone could carry it.
    const std::string pack = "http://server.example/get?a=1&b=<2>&c=\"three\"&d='four'";
    const std::string configuration = "/folder/&<odd>\"name'.xml";
    KVXClient_LoadPack("startup.zqk", pack.c_str(), configuration.c_str());
    std::string environment = StartUpEnvironment();
    ASSERT_FALSE(environment.empty());

    TemporaryFolder folder;
    std::string path = folder.WriteFile("startup.xml", environment);
    // xmllint judges the text independently of the engine; the engine's own parser reading it back
    // below would not prove that it is well-formed for others.
    EXPECT_TRUE(RunCommand("xmllint --noout '" + path + "'").has_value());

    EngineCore::XMLObject document;
    ASSERT_TRUE(document.CreateFromString(environment.c_str()));
    EngineCore::XMLNode* root = document.GetDocument()->FirstChildElement("KVXStartUp");
    ASSERT_NE(root, nullptr);
    EngineCore::XMLNode* element = root->FirstChildElement("VE");
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->Attribute("n"), "Startup");
    std::vector<std::string> values;
    // Collects the variables in document order, so the comparison below also fails on a missing,
    // additional or swapped one.
    for (EngineCore::XMLNode* variable = element->FirstChildElement("V"); variable;
         variable = variable->NextSiblingElement("V"))
        values.push_back(std::string(variable->Attribute("n")) + "=" + variable->value.GetBuffer());
    EXPECT_EQ(values, (std::vector<std::string>{"KVXStartUpOptions.PackURI=" + pack,
                                                "KVXStartUpOptions.ConfigURI=file://" + configuration}));
}

TEST_F(Host, WithoutADataPackOnlyTheLoadingPackIsSet)
{
    // Without a data pack the configuration has nothing to go with: it is dropped and the
    // environment stays empty, while the loading pack is still taken.
    KVXClient_LoadPack("startup.zqk", nullptr, "ignored.xml");
    EXPECT_STREQ(pEngine->GetLoadingData().GetBuffer(), "startup.zqk");
    EXPECT_TRUE(pEngine->GetStartUpEnv().IsEmpty());

    // The options and about screens each set the client type and replace the loading pack of the
    // call before.
    KVXClient_DisplayOption("options.zqk");
    EXPECT_EQ(pEngine->GetClientType(), ClientEngine::kClientTypeOptions);
    EXPECT_STREQ(pEngine->GetLoadingData().GetBuffer(), "options.zqk");
    KVXClient_DisplayAbout("about.zqk");
    EXPECT_EQ(pEngine->GetClientType(), ClientEngine::kClientTypeAbout);
    // The network manager has a client type of its own, which must follow the engine's.
    EXPECT_EQ(pEngine->GetNetworkManager()->GetClientType(), ClientEngine::kClientTypeAbout);
    EXPECT_STREQ(pEngine->GetLoadingData().GetBuffer(), "about.zqk");
}

TEST_F(Host, NullTextsAreRefusedWithALogLine)
{
    LogCapture log;
    KVXClient_LoadPack(nullptr, "game.zqk", nullptr);
    KVXClient_DisplayOption(nullptr);
    KVXClient_DisplayAbout(nullptr);
    KVXClient_OnVirtualKeyboardTextChanged(nullptr);
    EXPECT_EQ(KVXClient_GetPixelMapHandle(nullptr), nullptr);
    EXPECT_FALSE(KVXClient_CallHUDAction(nullptr, 0, nullptr));
    EXPECT_FALSE(KVXClient_CallHUDAction("action", 2, nullptr));
    // The array itself is there, but its second entry is null: the entries have to be checked up
    // to the count given.
    const char* arguments[] = {"one", nullptr};
    EXPECT_FALSE(KVXClient_CallHUDAction("action", 2, arguments));
    EXPECT_FALSE(KVXClient_InstallCurrentUserEventHook(nullptr, "h", nullptr, nullptr));
    EXPECT_FALSE(KVXClient_UninstallCurrentUserEventHook("m", nullptr));
    EXPECT_FALSE(KVXClient_SendEventToCurrentUser("m", nullptr, 0, nullptr));
    EXPECT_FALSE(KVXClient_SendEventToCurrentUser("m", "h", 1, nullptr));
    // Zeroed by the braces and then marked as a string, so the variable promises a text that it
    // does not have.
    KVXClient_AIVariable text{};
    text.type = KVXClient_AIVariableTypeString;
    EXPECT_FALSE(KVXClient_SendEventToCurrentUser("m", "h", 1, &text));
    // One warning for each of the thirteen calls above; adding a call means raising this number.
    EXPECT_EQ(log.Warnings().size(), 13u);
    // The first call had a valid data pack but no loading pack, and must not have stored anything.
    EXPECT_TRUE(pEngine->GetLoadingData().IsEmpty());
}

TEST_F(Host, EventsAndHUDCallsAreQueuedAndHooksInstalled)
{
    LogCapture log;
    const char* arguments[] = {"one"};
    EXPECT_TRUE(KVXClient_CallHUDAction("action", 1, arguments));
    // No frame runs in this test, so the call is still waiting in the queue and can be counted.
    EXPECT_EQ(pEngine->GetGameManager()->GetHUDCallCount(), 1u);
    KVXClient_AIVariable number{};
    number.type = KVXClient_AIVariableTypeNumber;
    number.value.number = 2.0f;
    EXPECT_TRUE(KVXClient_SendEventToCurrentUser("model", "onEvent", 1, &number));
    EXPECT_GT(pEngine->GetGameManager()->GetExternalQueue(0).GetDataSize(), 0u);
    EXPECT_TRUE(KVXClient_InstallCurrentUserEventHook("model", "onEvent", nullptr, nullptr));
    // A second hook on the same model and event is refused, but quietly: the check for warnings
    // below covers this call too.
    EXPECT_FALSE(KVXClient_InstallCurrentUserEventHook("model", "onEvent", nullptr, nullptr));
    EXPECT_TRUE(log.Warnings().empty());
    EXPECT_TRUE(KVXClient_UninstallCurrentUserEventHook("model", "onEvent"));
    EXPECT_EQ(pEngine->GetGameManager()->GetEventHookCount(), 0u);
}

TEST_F(Host, StoppedFollowsTheEngineAndTheFirstGame)
{
    EXPECT_FALSE(KVXClient_Stopped());
    // The game's file has to be provided before the factory is asked for the game by that name.
    ASSERT_TRUE(EngineCore::Tests::ProvideEmptyGameFile("HostGame"));
    Game* game = Kernel::GetInstance()->GetGameFactory()->GetGame(String("HostGame"));
    ASSERT_NE(game, nullptr);
    // The only game does not run: the client counts as stopped.
    EXPECT_TRUE(KVXClient_Stopped());
    ASSERT_TRUE(game->Run());
    EXPECT_FALSE(KVXClient_Stopped());
    // Pausing leaves the game running: it is resumed by the second call without another Run.
    KVXClient_Pause(true);
    EXPECT_TRUE(game->IsPaused());
    KVXClient_Pause(false);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_TRUE(game->IsRunning());
    pEngine->Stop();
    EXPECT_TRUE(KVXClient_Stopped());
    // Given back while the kernel is still up, since TearDown shuts it down next.
    game->Release();
}

TEST_F(Host, FullScreenIsTheDevicesState)
{
    EXPECT_FALSE(KVXClient_IsFullScreen());
    // This only records the wish in the options. Without a device there is no full-screen state,
    // so the answer stays false until the options are applied.
    KVXClient_SetFullscreen(true);
    EXPECT_TRUE(pOptions->GetFullScreenState());
    EXPECT_FALSE(KVXClient_IsFullScreen());
    Quarrion::Tests::FakeDisplay display;
    // The only mode offered has the size set as the full-screen size below, so the device can find
    // it.
    display.aModes = {{640, 480, 32, 60}};
    pOptions->SetFullWidth(640);
    pOptions->SetFullHeight(480);
    Platform::Window* window = Quarrion::Tests::GetTestWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(pEngine->InitGraphics(window), nullptr);
    // Carries the wish from the options to the device; only now does the display enter full
    // screen.
    pEngine->ApplyGraphicsOptions();
    EXPECT_TRUE(KVXClient_IsFullScreen());
    EXPECT_EQ(display.aEntered.size(), 1u);
    // Down while the display is still the test's.
    KVXClient_Shutdown();
    EXPECT_EQ(display.iLeaveCount, 1);
}

// Outside the test because the callback is a lambda without captures, which can write only to
// variables of static storage.
bool bWokenUp = false;

TEST_F(Host, CallbacksReachTheirServices)
{
    static int data = 0;
    KVXClient_SetWakeUpConnectionCallback([](void*) { return bWokenUp = true; }, &data);
    ASSERT_NE(pEngine->GetNetworkManager()->GetNetwork_WakeUpConnectionCallback(), nullptr);
    // Called directly, as no connection is opened here; what counts is that the host's function
    // arrived at the network manager.
    pEngine->GetNetworkManager()->GetNetwork_WakeUpConnectionCallback()(&data);
    EXPECT_TRUE(bWokenUp);

    static std::string opened;
    KVXClient_SetOpenURLCallback([](const char* url, const char* target, void*) { opened = std::string(url) + target; },
                                 nullptr);
    ASSERT_NE(pEngine->GetNetworkManager()->GetHTTPConnectionManager(), nullptr);
    EXPECT_TRUE(pEngine->GetNetworkManager()->GetHTTPConnectionManager()->OpenURL(String("http://a.example/"),
                                                                                  String("_blank")));
    EXPECT_EQ(opened, "http://a.example/_blank");

    // The host's answer must come back through the engine: true for "intro", false for another
    // movie.
    KVXClient_SetPlayOverlayMovieCallback([](const char* movie, void*) { return std::string(movie) == "intro"; },
                                          nullptr);
    EXPECT_TRUE(pEngine->CastClientPlayOverlayMovie("intro"));
    EXPECT_FALSE(pEngine->CastClientPlayOverlayMovie("other"));
    static int stops = 0;
    KVXClient_SetStopOverlayMovieCallback([](void*) { ++stops; }, nullptr);
    pEngine->CastClientStopOverlayMovie();
    EXPECT_EQ(stops, 1);
}

// What the error callback below saw: the engine was still there when it asked.
bool bEngineAliveInCallback = false;
// Counts the calls of the callback; more than one would mean that the engine went on logging
// errors after the request.
int iShutdownRequests = 0;

// Runs inside a frame, called by the engine's log, and looks for the engine both before and after
// asking for the shutdown. The flag stays true only if it was found both times.
void ShutDownOnError(int, const char*)
{
    ++iShutdownRequests;
    bEngineAliveInCallback = GetClientEngine() != nullptr;
    KVXClient_Shutdown();
    // Asked for, not yet done: the frame below still uses the engine.
    bEngineAliveInCallback = bEngineAliveInCallback && GetClientEngine() != nullptr;
}

TEST_F(Host, AShutdownAskedForByACallbackDuringAFrameHappensWhenTheFrameEnds)
{
    Platform::Window* window = Quarrion::Tests::GetTestWindow();
    ASSERT_NE(window, nullptr);
    // The frames below draw into the test's window, which the interface takes as a plain SDL
    // window.
    KVXClient_SetGraphicContainer(static_cast<SDL_Window*>(window->GetHandle()), 0, 0, 64, 48);
    // A pack without a game: loading it logs the error "Cannot load Application".
    Quarrion::Tests::FixturePack pack;
    pack.AddCompressed("Scripts/a.lua", "x = 1");
    KVXClient_LoadPack(oRoot.WriteFile("Gameless.zqk", pack.Build()).c_str(), nullptr, nullptr);
    // Both results outlive a test, so they are reset before the callback is installed and can
    // fire.
    iShutdownRequests = 0;
    bEngineAliveInCallback = false;
    KVXClient_SetLogCallbacks(nullptr, nullptr, &ShutDownOnError);
    // Starts as true so that the check below proves that a frame ran and answered false.
    bool lastFrame = true;
    // Five frames at most, so a shutdown that never happens fails the test instead of hanging it.
    for (int i = 0; i < 5 && GetClientEngine(); ++i)
        lastFrame = KVXClient_RunOneFrame();
    // The log callbacks do not go away with the engine; left in place, a later error would ask for
    // a shutdown again.
    KVXClient_SetLogCallbacks(nullptr, nullptr, nullptr);
    EXPECT_EQ(iShutdownRequests, 1);
    EXPECT_TRUE(bEngineAliveInCallback);
    EXPECT_FALSE(lastFrame);
    EXPECT_EQ(GetClientEngine(), nullptr);
    // The host may start a new engine afterwards.
    EXPECT_TRUE(KVXClient_Init(oRoot.GetPath().c_str()));
}

TEST_F(Host, AShutdownFromAnotherThreadIsRefused)
{
    LogCapture log;
    std::thread other([] { KVXClient_Shutdown(); });
    // Joined first, so the refusal has been logged before the checks read the log.
    other.join();
    EXPECT_EQ(GetClientEngine(), pEngine);
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].sText, "KVXClient_Shutdown: refused outside the host's main thread");
}

} // namespace
} // namespace Quarrion::Shell::Tests
