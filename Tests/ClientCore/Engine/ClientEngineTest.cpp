/*
 * Runs a real client engine over temporary folders and checks what its start, its options and its
 * shutdown do to the kernel and the devices. Most tests follow one path: a value goes into the
 * options manager or a container call, an engine method such as InitGraphics or one of the Apply
 * methods carries it on, and the device is read back. The order is work path, Init, containers,
 * then the graphics device. The kernel is one instance for the process and takes one started
 * client at a time, so each engine must be gone before the next one starts. Expected values in the
 * case tables often depend on the row before.
 */
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Fakes/FakeDisplay.h"
#include "Platform/Window.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLReadBack.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::GFXDevice;
using EngineCore::GFXRenderTarget;
using EngineCore::INPDevice;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::String;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// Global because the log callback that fills it is a lambda without captures and cannot reach the
// fixture. It outlives a test, so its user clears it first.
std::vector<std::string> gReport;

// A client engine over a root folder and a data folder of the test's own, and the
// shared offscreen test window for its graphics device. The engine is not started by
// the fixture.
class ClientEngineTest : public testing::Test
{
protected:
    // The callback belongs to the log, not to the fixture, and would stay set for later tests.
    // TearDown runs before the members are destroyed, so messages from the engine's shutdown are
    // no longer collected.
    void TearDown() override { Log::SetMessageCallback(nullptr); }

    // The work path has to be set before Init, which hands it to the kernel. Tests that need
    // another root folder call the two steps themselves.
    bool Start()
    {
        oEngine.SetWorkPath(oRoot.GetPath().c_str());
        return oEngine.Init();
    }
    // Also used after a client has shut down: the instance is still there then and reports that it
    // is not initialized.
    Kernel& GetKernel() { return *Kernel::GetInstance(); }
    GFXDevice& GetDevice() { return *GetKernel().GetGFXDevice(); }
    INPDevice& GetInput() { return *GetKernel().GetINPDevice(); }
    // Call it after a successful Start: an engine that has not been initialized has no options
    // manager to dereference.
    OptionsManager& GetOptions() { return *oEngine.GetOptionsManager(); }
    // Where the log and the configuration go by default, below XDG_DATA_HOME. A KVXClient.cfg in
    // the root folder moves them there instead.
    std::string PlayerFolder() const { return oData.GetPathWithSlash() + "Kelvory/Player/"; }

    // Brings the device up on the test window, with its window render target.
    void StartDevice()
    {
        // ASSERT macros return from the function they stand in, so this helper has to return void.
        ASSERT_NE(pWindow, nullptr);
        ASSERT_EQ(oEngine.InitGraphics(pWindow), &GetDevice());
        ASSERT_NE(GetTarget(), nullptr);
    }
    GFXRenderTarget* GetTarget()
    {
        // Starts as null so that a device that hands out no target gives null, which StartDevice
        // checks for.
        GFXRenderTarget* target = nullptr;
        GetDevice().GetRenderTarget(&target);
        return target;
    }

    // The order of these members matters. The variable takes its value from oData, and the engine
    // comes after the folders and the variable, so C++ destroys it before them and its shutdown
    // can still write its files.
    TemporaryFolder oRoot;
    TemporaryFolder oData;
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    Platform::Window* pWindow = Quarrion::Tests::GetTestWindow();
    ClientEngine oEngine;
    // Not a window at all: its address serves as a container pointer that differs from pWindow.
    int iOtherWindow = 0;
};

// Covers the path, mode and links between the managers, then the start-up report in memory and on
// disk, and last a launch request that goes from the kernel to the client.
TEST_F(ClientEngineTest, InitStartsThePlayerKernelAndItsServices)
{
    gReport.clear();
    // Set before Start because the report is written during Init. Other categories are dropped,
    // otherwise the exact count of three below would depend on unrelated messages.
    Log::SetMessageCallback([](int category, const char* text) {
        if (category == 110)
            gReport.push_back(text);
    });
    ASSERT_TRUE(Start());
    EXPECT_TRUE(GetKernel().IsInitialized());
    EXPECT_EQ(GetKernel().GetMode(), Kernel::kModePlayer);
    EXPECT_EQ(oEngine.GetCoreKernel(), &GetKernel());
    // The path was given without a slash at its end and the kernel holds it with one.
    EXPECT_STREQ(GetKernel().GetWorkPath().GetBuffer(), oRoot.GetPathWithSlash().c_str());
    ASSERT_NE(oEngine.GetOptionsManager(), nullptr);
    ASSERT_NE(oEngine.GetNetworkManager(), nullptr);
    ASSERT_NE(oEngine.GetGameManager(), nullptr);
    ASSERT_NE(oEngine.GetCacheManager(), nullptr);
    ASSERT_NE(oEngine.GetMenuContext(), nullptr);
    EXPECT_EQ(oEngine.GetMenuContext()->GetClient(), &oEngine);
    EXPECT_EQ(oEngine.GetNetworkManager()->GetClientType(), ClientEngine::kClientTypePlayer);
    // The network and game managers must point at each other, so both directions are checked.
    EXPECT_EQ(oEngine.GetNetworkManager()->GetGameManager(), oEngine.GetGameManager());
    EXPECT_EQ(oEngine.GetGameManager()->GetNetworkManager(), oEngine.GetNetworkManager());
    EXPECT_STREQ(oEngine.GetCacheManager()->GetCachePath().GetBuffer(),
                 (oData.GetPathWithSlash() + "Kelvory/.cache/").c_str());
    EXPECT_TRUE(GetOptions().GetShowLog());
    EXPECT_STREQ(GetOptions().GetLogPath().GetBuffer(), (PlayerFolder() + "KVXLog.txt").c_str());

    // An ASSERT, since the next lines index the three entries. Their order is part of the check.
    ASSERT_EQ(gReport.size(), 3u);
    EXPECT_EQ(gReport[0], "Display Settings : N/A");
    // rfind with position 0 tests for a prefix; the rest of the line depends on the machine.
    EXPECT_EQ(gReport[1].rfind("OSVersion : Linux", 0), 0u);
    EXPECT_EQ(gReport[2], "Plugin Version release : 2.1.5.9");
    EXPECT_NE(ReadWholeFile(PlayerFolder() + "KVXLog.txt").find("Plugin Version release : 2.1.5.9"),
              std::string::npos);

    // The start-up pack's launch request reaches the client: the main pack is next.
    std::string pack = "file://" + oData.WriteFile("main.zqk", "pack");
    // The request is made on the kernel, yet the state and both addresses are read from the
    // client, which shows that the two are connected.
    EXPECT_TRUE(GetKernel().Launch(String(pack.c_str()), String("config.xml")));
    EXPECT_EQ(oEngine.GetLoadingState(), 3);
    EXPECT_STREQ(oEngine.GetMainPackURL().GetBuffer(), pack.c_str());
    EXPECT_STREQ(oEngine.GetConfigURL().GetBuffer(), "config.xml");
}

TEST_F(ClientEngineTest, AnEmptyRootFolderMeansTheWorkFolder)
{
    // Start would set the root folder, so the test calls Init itself with an empty path. The
    // kernel then gets the work folder under XDG_DATA_HOME, which has to exist afterwards.
    oEngine.SetWorkPath("");
    ASSERT_TRUE(oEngine.Init());
    std::string work = oData.GetPathWithSlash() + "Kelvory/";
    EXPECT_STREQ(GetKernel().GetWorkPath().GetBuffer(), work.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(work));
}

TEST_F(ClientEngineTest, ARootFolderWithItsSlashKeepsIt)
{
    // Together with the start test this fixes the rule: a missing slash is added and a present one
    // is not doubled.
    oEngine.SetWorkPath(oRoot.GetPathWithSlash().c_str());
    ASSERT_TRUE(oEngine.Init());
    EXPECT_STREQ(GetKernel().GetWorkPath().GetBuffer(), oRoot.GetPathWithSlash().c_str());
    EXPECT_STREQ(oEngine.GetWorkPath(), oRoot.GetPathWithSlash().c_str());
}

TEST_F(ClientEngineTest, OnlyOneClientStartsPerProcess)
{
    ASSERT_TRUE(Start());
    {
        // The block ends the second client's life before the last check, so its destructor is
        // tested as well as its failed Init. After that failure it holds neither a kernel nor an
        // options manager.
        ClientEngine second;
        EXPECT_FALSE(second.Init());
        EXPECT_EQ(second.GetCoreKernel(), nullptr);
        EXPECT_EQ(second.GetOptionsManager(), nullptr);
    }
    // The second client went without taking the kernel down.
    EXPECT_TRUE(GetKernel().IsInitialized());
}

TEST_F(ClientEngineTest, DestructionSavesAConfigurationWithEntriesAndShutsTheKernelDown)
{
    // Written before Init, which reads the level 80 from it.
    std::string config = oRoot.WriteFile("KVXClient.cfg", "SoundLevel=80\n");
    {
        // A local engine, so that the test can look at the results of its destruction. The
        // fixture's own engine stays unstarted here.
        ClientEngine engine;
        engine.SetWorkPath(oRoot.GetPath().c_str());
        ASSERT_TRUE(engine.Init());
        // The configuration in the root folder makes it the engine directory.
        EXPECT_EQ(engine.GetOptionsManager()->GetSoundLevel(), 80);
        engine.GetOptionsManager()->SetSpecifigConfig(String(config.c_str()));
        // Nothing saves this explicitly; the 30 reaches the file when the engine is destroyed at
        // the end of the block.
        engine.GetOptionsManager()->SetSoundLevel(30);
    }
    EXPECT_FALSE(GetKernel().IsInitialized());
    EXPECT_NE(ReadWholeFile(config).find("SoundLevel=30\n"), std::string::npos);
    // The log went to the root folder too, not to the player folder, because the configuration was
    // found there.
    EXPECT_TRUE(std::filesystem::exists(oRoot.Join("KVXLog.txt")));
}

TEST_F(ClientEngineTest, AnEmbeddingHostRecordsTheVersion)
{
    std::filesystem::create_directories(PlayerFolder());
    {
        // The host client must be destroyed before the fixture's engine starts below, as a second
        // client would be refused.
        ClientEngine engine;
        engine.SetWorkPath(oRoot.GetPath().c_str());
        engine.SetClientType(ClientEngine::kClientTypeHost);
        ASSERT_TRUE(engine.Init());
        EXPECT_EQ(ReadWholeFile(PlayerFolder() + "KVXClient.cfg"), "CurrentVersion=2.1.5.9\n");
    }
    // Removed after the host client has gone, so that a file found at the end could only come from
    // the player client. That client has the default type and must write none, even when asked to
    // save.
    std::filesystem::remove(PlayerFolder() + "KVXClient.cfg");
    ASSERT_TRUE(Start());
    oEngine.SaveRegistryState();
    EXPECT_FALSE(std::filesystem::exists(PlayerFolder() + "KVXClient.cfg"));
}

TEST_F(ClientEngineTest, ContainersWaitForTheOptionsManager)
{
    // Start is left out on purpose: without an options manager the calls are dropped, and the
    // getters stay null instead of returning pWindow.
    oEngine.SetGraphicContainer(pWindow, 10, 20, 110, 220);
    oEngine.SetInputContainer(pWindow, 10, 20, 110, 220);
    EXPECT_EQ(oEngine.GetGraphicContainer(), nullptr);
    EXPECT_EQ(oEngine.GetInputContainer(), nullptr);
}

TEST_F(ClientEngineTest, AGraphicContainerMovesTheRenderTargetOnlyWhenItChanges)
{
    ASSERT_TRUE(Start());
    // top, left, bottom, right
    oEngine.SetGraphicContainer(pWindow, 10, 20, 310, 420);
    // The rectangle 10, 20, 310, 420 becomes x = 20 and y = 10, with width 420 - 20 = 400 and
    // height 310 - 10 = 300.
    EXPECT_EQ(oEngine.GetGraphicContainer(), pWindow);
    EXPECT_EQ(GetOptions().GetPosX(), 20);
    EXPECT_EQ(GetOptions().GetPosY(), 10);
    EXPECT_EQ(GetOptions().GetWidth(), 400);
    EXPECT_EQ(GetOptions().GetHeight(), 300);

    StartDevice();
    EXPECT_EQ(GetTarget()->GetX(), 20);
    EXPECT_EQ(GetTarget()->GetWidth(), 400);
    // Values that no container call in this test would produce. If the engine applied the
    // unchanged rectangle again, they would be overwritten.
    GetTarget()->Reposition(1, 2);
    GetTarget()->Resize(3, 4);
    // The same window and rectangle: nothing happens.
    oEngine.SetGraphicContainer(pWindow, 10, 20, 310, 420);
    EXPECT_EQ(GetTarget()->GetX(), 1);
    EXPECT_EQ(GetTarget()->GetWidth(), 3);
    // A new rectangle moves and resizes the target.
    oEngine.SetGraphicContainer(pWindow, 0, 5, 200, 305);
    EXPECT_EQ(GetTarget()->GetX(), 5);
    EXPECT_EQ(GetTarget()->GetY(), 0);
    EXPECT_EQ(GetTarget()->GetWidth(), 300);
    EXPECT_EQ(GetTarget()->GetHeight(), 200);
    // The window reaches to the right and bottom edges of the rectangle: 305 wide for a target 300
    // wide at x = 5, and 200 high for one at y = 0.
    EXPECT_EQ(pWindow->GetWidth(), 305);
    EXPECT_EQ(pWindow->GetHeight(), 200);
    // In full screen only the options change.
    GetOptions().SetFullScreenState(true);
    oEngine.SetGraphicContainer(pWindow, 0, 0, 100, 100);
    // Still the width from the rectangle before, while the options already hold the new 100.
    EXPECT_EQ(GetTarget()->GetWidth(), 300);
    EXPECT_EQ(GetOptions().GetWidth(), 100);
    // Another window only changes the options.
    GetOptions().SetFullScreenState(false);
    oEngine.SetGraphicContainer(&iOtherWindow, 0, 0, 50, 50);
    EXPECT_EQ(GetTarget()->GetWidth(), 300);
    EXPECT_EQ(GetOptions().GetWidth(), 50);
}

TEST_F(ClientEngineTest, AnInputContainerReachesTheInputDevice)
{
    ASSERT_TRUE(Start());
    // The kernel initialises the input device as it makes it.
    ASSERT_TRUE(GetInput().IsInitialized());
    oEngine.SetInputContainer(pWindow, 10, 20, 110, 220);
    EXPECT_EQ(oEngine.GetInputContainer(), pWindow);
    EXPECT_EQ(GetInput().GetWindow(), pWindow);
    // Top 10 and left 20 become y and x; the size is 220 - 20 = 200 by 110 - 10 = 100.
    EXPECT_EQ(GetInput().GetWindowX(), 20);
    EXPECT_EQ(GetInput().GetWindowY(), 10);
    EXPECT_EQ(GetInput().GetWindowWidth(), 200);
    EXPECT_EQ(GetInput().GetWindowHeight(), 100);
    EXPECT_TRUE(GetInput().IsMouseHandled());
    EXPECT_TRUE(GetInput().IsKeyboardHandled());
    // Joypad handling was asked for too, and stays off with no gamepad plugged in.
    EXPECT_FALSE(GetInput().IsJoypadHandled());

    // The windowed device start hands the input device the same rectangle.
    GetInput().SetWindowRect(0, 0, 0, 0);
    // The rectangle was just zeroed, so the values read below must have been set again by this
    // call.
    oEngine.InitGraphics(pWindow);
    EXPECT_EQ(GetInput().GetWindowX(), 20);
    EXPECT_EQ(GetInput().GetWindowWidth(), 200);
    EXPECT_EQ(GetInput().GetWindowHeight(), 100);
}

TEST(ClientEngineGraphics, AntialiasingLevelsGiveTheirSampleCounts)
{
    // The levels are not sample counts: 0 and 1 both mean no multisampling, 2 gives two samples
    // and 3 gives four. The method is static, so no engine is started.
    EXPECT_EQ(ClientEngine::GetMultisampleCount(static_cast<GraphicOptions::eAA>(0)), 0);
    EXPECT_EQ(ClientEngine::GetMultisampleCount(static_cast<GraphicOptions::eAA>(1)), 0);
    EXPECT_EQ(ClientEngine::GetMultisampleCount(static_cast<GraphicOptions::eAA>(2)), 2);
    EXPECT_EQ(ClientEngine::GetMultisampleCount(static_cast<GraphicOptions::eAA>(3)), 4);
}

TEST_F(ClientEngineTest, StartingTheDeviceAppliesTheGraphicsOptions)
{
    ASSERT_TRUE(Start());
    // These options are set before the device starts because the start reads them. The soft
    // rendering flag begins as true so that the check below sees it being cleared.
    GetOptions().SetClearColor(1, 2, 3);
    GetOptions().SetViewportRotation(1);
    GetOptions().SetForceSoftRender(true);
    GFXDevice* device = oEngine._InitGraphics(0, 0, 64, 48, false, static_cast<GraphicOptions::eAA>(2),
                                              GraphicOptions::kShadowMax, GraphicOptions::kPostREApplication, pWindow);
    ASSERT_EQ(device, &GetDevice());
    EXPECT_TRUE(device->IsInitialized());
    // Red, green and blue 1, 2, 3 fill the high bytes and the alpha is 0xFF, which gives
    // 0x010203FF.
    EXPECT_EQ(device->GetInputDatas().oClearColor.GetRGBA(), 0x010203FFu);
    EXPECT_EQ(device->GetViewportRotation(), -90);
    // Mesa's llvmpipe counts as a hardware renderer.
    EXPECT_FALSE(GetOptions().GetForceSoftRender());
    ASSERT_NE(GetTarget(), nullptr);
    EXPECT_EQ(GetKernel().GetMainRenderTarget(), GetTarget());
    ASSERT_NE(GetKernel().GetMainRenderer(), nullptr);
    // kShadowMax, passed to the start above, turns the shadows off.
    EXPECT_FALSE(GetKernel().GetMainRenderer()->GetShadowManager()->IsEnabled());
    // The window is drawn in the clear colour.
    ASSERT_TRUE(device->BeginScene(true));
    // Read between BeginScene and EndScene, with nothing drawn but the clear.
    EXPECT_EQ(Quarrion::Tests::ReadPixels(1, 1, 1, 1).At(0, 0), 0x010203FFu);
    device->EndScene();

    // A started device is only reset.
    GetOptions().SetClearColor(9, 9, 9);
    EXPECT_EQ(oEngine.InitGraphics(pWindow), device);
    EXPECT_TRUE(device->IsInitialized());
    // The new colour 9, 9, 9 is not taken over: the reset leaves the input data of the first start
    // as they were.
    EXPECT_EQ(device->GetInputDatas().oClearColor.GetRGBA(), 0x010203FFu);
}

TEST_F(ClientEngineTest, ARendererWithoutHardwareForcesSoftRendering)
{
    struct Case
    {
        bool bHardware;
        GraphicOptions::eRender eLevel;
        bool bForced;
        uint16_t iFullWidth;
    };
    // Soft rendering is forced in the first row alone, without hardware and at a level above the
    // lowest. There the full screen size also falls from 1024 to 800, the next smaller mode in the
    // list; the other rows keep 1024.
    const Case cases[] = {
        {false, GraphicOptions::kRenderFull, true, 800},
        {false, GraphicOptions::kRenderLowest, false, 1024},
        {true, GraphicOptions::kRenderFull, false, 1024},
        {true, GraphicOptions::kRenderLowest, false, 1024},
    };
    ASSERT_TRUE(Start());
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected value, so a call that left the flag alone would
        // fail in every row.
        GetOptions().SetForceSoftRender(!c.bForced);
        GetOptions().SetFullWidth(1024);
        GetOptions().SetFullHeight(768);
        auto& modes = GetOptions().GetDisplayModes();
        // Built anew for each case, together with the size, so that no row sees what the one
        // before changed.
        modes.RemoveAll(true);
        modes.Add({640, 480});
        modes.Add({800, 600});
        modes.Add({1024, 768});
        oEngine.ApplyRendererKind(c.bHardware, c.eLevel);
        EXPECT_EQ(GetOptions().GetForceSoftRender(), c.bForced) << c.bHardware << c.eLevel;
        EXPECT_EQ(GetOptions().GetFullWidth(), c.iFullWidth) << c.bHardware << c.eLevel;
    }
}

// The device up and windowed on a window, the input device up with a rectangle.
class AppliedOptions : public ClientEngineTest
{
protected:
    // Goes further than the base fixture: client started, both containers at x = 20, y = 10 with
    // 400 by 300, device up on the window. The full screen size is one of the two modes the fake
    // display offers.
    void SetUp() override
    {
        oDisplay.aModes = {{1280, 720, 32, 60}, {1920, 1080, 32, 60}};
        ASSERT_TRUE(Start());
        GetInput().Init();
        oEngine.SetGraphicContainer(pWindow, 10, 20, 310, 420);
        oEngine.SetInputContainer(pWindow, 10, 20, 310, 420);
        StartDevice();
        GetOptions().SetFullWidth(1280);
        GetOptions().SetFullHeight(720);
    }
    // The device leaves full screen while the display is still the test's.
    void TearDown() override
    {
        // oDisplay belongs to the derived class and is destroyed before the base's engine. Left to
        // the engine's destructor, the shutdown would come after the fake display has gone.
        GetDevice().Shutdown();
        // The override replaces the base version, so the log callback is reset through this
        // explicit call.
        ClientEngineTest::TearDown();
    }

    Quarrion::Tests::FakeDisplay oDisplay;
};

TEST(AppliedOptionsBeforeTheDevice, FullScreenBeforeAPackOnlySetsTheOption)
{
    // Uses no fixture because the device must not be started. The folder and the variable are
    // declared before the engine so that they outlive it.
    TemporaryFolder data;
    ScopedEnvironment variable("XDG_DATA_HOME", data.GetPath().string());
    ClientEngine engine;
    engine.SetWorkPath(data.GetPath().c_str());
    ASSERT_TRUE(engine.Init());
    engine.SetFullScreenState(true);
    engine.SetViewportRotation(2);
    EXPECT_TRUE(engine.GetOptionsManager()->GetFullScreenState());
    EXPECT_EQ(engine.GetOptionsManager()->GetViewportRotation(), 2);
    EXPECT_FALSE(Kernel::GetInstance()->GetGFXDevice()->GetFullScreenState());
    EXPECT_EQ(Kernel::GetInstance()->GetGFXDevice()->GetViewportRotation(), 0);
    // The option stays true instead of flipping back to false, as the device is still windowed.
    engine.ChangeFullScreenState();
    EXPECT_TRUE(engine.GetOptionsManager()->GetFullScreenState());
}

TEST_F(AppliedOptions, FullScreenSwitchesTheDeviceAndTheInput)
{
    oEngine.SetFullScreenState(true);
    EXPECT_TRUE(GetDevice().GetFullScreenState());
    // An ASSERT, since the next lines read the first entry.
    ASSERT_EQ(oDisplay.aEntered.size(), 1u);
    EXPECT_EQ(oDisplay.aEntered[0].iWidth, 1280);
    EXPECT_EQ(oDisplay.aEntered[0].iHeight, 720);
    EXPECT_EQ(GetTarget()->GetWidth(), 1280);
    // In full screen the input device has no window rectangle; it gets one back on leaving.
    EXPECT_EQ(GetInput().GetWindowWidth(), 0);
    EXPECT_TRUE(GetInput().HasFocus());

    // The host moves its container while in full screen: the window comes back there.
    oEngine.SetGraphicContainer(pWindow, 0, 5, 200, 305);
    oEngine.SetFullScreenState(false);
    EXPECT_FALSE(GetDevice().GetFullScreenState());
    EXPECT_EQ(oDisplay.iLeaveCount, 1);
    // The input container was not moved, so the input returns to its old rectangle, x = 20 and 400
    // by 300, while the target takes the moved graphic container: x = 305 - 300 = 5, y = 0.
    EXPECT_EQ(GetInput().GetWindowX(), 20);
    EXPECT_EQ(GetInput().GetWindowWidth(), 400);
    EXPECT_EQ(GetInput().GetWindowHeight(), 300);
    EXPECT_EQ(GetTarget()->GetX(), 5);
    EXPECT_EQ(GetTarget()->GetY(), 0);
    EXPECT_EQ(GetTarget()->GetWidth(), 300);
    EXPECT_EQ(GetTarget()->GetHeight(), 200);
}

TEST_F(AppliedOptions, SettingTheOptionsOwnStateDoesNothingButTogglingFollowsTheDevice)
{
    // Set on the options directly, past the engine, so that option and device disagree.
    GetOptions().SetFullScreenState(true);
    // The option says full screen already, though the device is windowed.
    oEngine.SetFullScreenState(true);
    EXPECT_FALSE(GetDevice().GetFullScreenState());
    // The toggle compares with the device.
    oEngine.ChangeFullScreenState();
    EXPECT_TRUE(GetDevice().GetFullScreenState());
    EXPECT_TRUE(GetOptions().GetFullScreenState());
    oEngine.ChangeFullScreenState();
    EXPECT_FALSE(GetDevice().GetFullScreenState());

    // Full screen not allowed: nothing switches.
    GetOptions().SetAllowFullScreen(false);
    // Both ways in are tried, the toggle and the direct call, and the device has to stay windowed
    // after them.
    oEngine.ChangeFullScreenState();
    oEngine.SetFullScreenState(true);
    EXPECT_FALSE(GetDevice().GetFullScreenState());
}

TEST_F(AppliedOptions, ViewportRotationTurnsBothDevicesForKnownValuesOnly)
{
    struct Case
    {
        int32_t iRotation;
        int16_t iDegrees;
    };
    // The order of the rows matters. 5 and -1 are unknown: the option stores them, but the devices
    // keep the angle of the row before, 90 after 3 and 0 after 0.
    const Case cases[] = {{1, -90}, {2, 180}, {3, 90}, {5, 90}, {0, 0}, {-1, 0}};
    for (const Case& c : cases)
    {
        oEngine.SetViewportRotation(c.iRotation);
        EXPECT_EQ(GetOptions().GetViewportRotation(), c.iRotation);
        EXPECT_EQ(GetDevice().GetViewportRotation(), c.iDegrees) << c.iRotation;
        EXPECT_EQ(GetInput().GetViewportRotation(), c.iDegrees) << c.iRotation;
    }
}

TEST_F(AppliedOptions, GraphicsOptionsSwitchAMismatchedDeviceAndSetTheShadows)
{
    // The options are changed without the engine's setters, so the device is still windowed and
    // unrotated until ApplyGraphicsOptions brings it in line.
    GetOptions().SetFullScreenState(true);
    GetOptions().SetViewportRotation(3);
    GetOptions().SetAppShadowLevel(GraphicOptions::kShadowMax);
    oEngine.ApplyGraphicsOptions();
    EXPECT_TRUE(GetDevice().GetFullScreenState());
    EXPECT_EQ(GetDevice().GetViewportRotation(), 90);
    EXPECT_FALSE(GetKernel().GetMainRenderer()->GetShadowManager()->IsEnabled());

    // Shadows need both levels to allow them: the application's level is lowered here and they
    // come on, then the user's level at kShadowMax is enough to turn them off again.
    GetOptions().SetAppShadowLevel(GraphicOptions::kShadowApplication);
    oEngine.ApplyGraphicsOptions();
    EXPECT_TRUE(GetKernel().GetMainRenderer()->GetShadowManager()->IsEnabled());
    // The user's level counts too.
    GetOptions().SetShadowLevel(GraphicOptions::kShadowMax);
    oEngine.ApplyGraphicsOptions();
    EXPECT_FALSE(GetKernel().GetMainRenderer()->GetShadowManager()->IsEnabled());
}

TEST_F(AppliedOptions, AudioLevelsBecomeTheSoundDevicesVolumes)
{
    struct Case
    {
        int32_t iSound;
        int32_t iMusic;
        float fMaster;
        float fSounds;
        float fMusics;
    };
    // Levels are hundredths, so 25 becomes 0.25, and negative ones count as 0. The rows depend on
    // their order: the muted rows expect sounds 0 and musics 1 because the row {-30, 100} left
    // them so. The last row shows the master volume coming back to 1.
    const Case cases[] = {
        {100, 100, 1.0f, 1.0f, 1.0f},
        {0, 50, 1.0f, 0.0f, 0.5f},
        {-30, 100, 1.0f, 0.0f, 1.0f},
        // Both muted: only the master volume changes, the others keep the last values.
        {0, 0, 0.0f, 0.0f, 1.0f},
        {-40, -60, 0.0f, 0.0f, 1.0f},
        {25, 1, 1.0f, 0.25f, 0.01f},
    };
    // Loading the first pack initialises the device; the options are only stored by an
    // initialised one.
    EngineCore::SNDDevice& sound = *GetKernel().GetSNDDevice();
    ASSERT_TRUE(sound.Init());
    for (const Case& c : cases)
    {
        GetOptions().SetSoundLevel(c.iSound);
        GetOptions().SetMusicLevel(c.iMusic);
        oEngine.ApplyAudioOptions();
        EXPECT_FLOAT_EQ(sound.GetMasterVolume(), c.fMaster) << c.iSound << "/" << c.iMusic;
        EXPECT_FLOAT_EQ(sound.GetSoundsVolume(), c.fSounds) << c.iSound << "/" << c.iMusic;
        EXPECT_FLOAT_EQ(sound.GetMusicsVolume(), c.fMusics) << c.iSound << "/" << c.iMusic;
    }
}

TEST_F(AppliedOptions, CacheOptionsSetValidationAndConnectionSlots)
{
    struct Case
    {
        uint16_t iChannel;
        bool bValidation;
        uint16_t iSlots;
        uint32_t iListSize;
    };
    // The channel count becomes the slot count, held between 1 and 8: 12 gives 8 and 0 gives 1,
    // while 0xFFFF also ends at 1. Validation is off for 0 alone. The slot list grows but does not
    // shrink, so 3 slots after 12 still leave a list of 8, and the rows must keep their order.
    const Case cases[] = {
        {0, false, 1, 1}, {12, true, 8, 8}, {3, true, 3, 8}, {0xFFFF, true, 1, 8}, {8, true, 8, 8},
    };
    ASSERT_NE(oEngine.GetNetworkManager()->GetHTTPConnectionManager(), nullptr);
    HTTPConnectionManager& http = *oEngine.GetNetworkManager()->GetHTTPConnectionManager();
    for (const Case& c : cases)
    {
        GetOptions().SetDownloadChannel(c.iChannel);
        // True for the row with channel 3 and false for its neighbours, so the flag is seen going
        // on and off again.
        GetOptions().SetEmptyCacheOnQuit(c.iChannel == 3);
        oEngine.ApplyCacheOptions();
        EXPECT_EQ(oEngine.GetCacheManager()->IsUsingW3CValidation(), c.bValidation) << c.iChannel;
        EXPECT_EQ(oEngine.GetCacheManager()->GetClearCacheOnQuit(), c.iChannel == 3) << c.iChannel;
        EXPECT_EQ(http.GetConnectionSlotCount(), c.iSlots) << c.iChannel;
        EXPECT_EQ(http.GetSlotListSize(), c.iListSize) << c.iChannel;
    }
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
