/*
 * Drives a GFXDevice through opening, frames, swap interval, display modes, full screen and
 * shutdown, and judges it by return values, logged messages, recorded GL calls and pixels read
 * back. Tests on the fixture start with oDevice open at kWidth x kHeight, while the plain TEST
 * cases build a device of their own and some never open it. Where display modes matter, a
 * FakeDisplay supplies the mode list and records each entry into full screen and each return from
 * it.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Fakes/FakeDisplay.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLReadBack.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::GFXDeviceFixture;
using Quarrion::Tests::OpenTestDevice;

// Collects the messages logged while it lives.
class MessageCapture
{
public:
    // The list is static and outlives each capture, so it is emptied here; otherwise Has could
    // find a message left by an earlier test.
    MessageCapture()
    {
        Lines().clear();
        // The lambda captures nothing, so it reaches the list through the static Lines() and not
        // through an instance.
        Log::SetMessageCallback([](int, const char* text) { Lines().push_back(text); });
    }
    // Clears the callback instead of restoring a former one, so captures must not overlap: the end
    // of one would silence the other.
    ~MessageCapture() { Log::SetMessageCallback(nullptr); }
    bool Has(const std::string& text) const
    {
        // Matches the whole message, not a part of it, so expected texts must be exact down to
        // spaces and punctuation.
        return std::find(Lines().begin(), Lines().end(), text) != Lines().end();
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};

TEST_F(GFXDeviceFixture, BeginSceneClearsToTheClearColourAndFramesDoNotNest)
{
    oDevice.SetClearColor(GFXColor(0x336699FF));
    ASSERT_TRUE(oDevice.BeginScene(true));
    EXPECT_TRUE(oDevice.IsInScene());
    EXPECT_FALSE(oDevice.BeginScene(true));
    // Read before Swap, because the back buffer's contents are undefined once it has been swapped.
    // Two opposite corners then show that the clear reached the whole viewport.
    Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    EXPECT_EQ(image.At(0, 0), 0x336699FFu);
    EXPECT_EQ(image.At(kWidth - 1, kHeight - 1), 0x336699FFu);
    EXPECT_TRUE(oDevice.EndScene());
    EXPECT_FALSE(oDevice.EndScene());
    EXPECT_TRUE(oDevice.Swap());
}

TEST_F(GFXDeviceFixture, BeginSceneWithoutClearLeavesThePixelsButSendsTheWholeState)
{
    // Green is put down before the recorder exists, so this clear is not counted. The clear colour
    // then turns red, so an unwanted clear in BeginScene would show in the pixel as well as in the
    // call count.
    oDevice.Clear(true, true, true, GFXColor(0x00FF00FF));
    oDevice.SetClearColor(GFXColor(0xFF0000FF));
    Quarrion::Tests::GLCallRecorder recorder;
    ASSERT_TRUE(oDevice.BeginScene(false));
    EXPECT_EQ(recorder.Count("glClear"), 0u);
    // Every render state goes out again, from blending to shininess.
    EXPECT_EQ(recorder.CallsOf("glDisable").front(), Quarrion::Tests::Call("glDisable", GL_BLEND));
    EXPECT_EQ(recorder.Count("glMateriali"), 1u);
    EXPECT_EQ(Quarrion::Tests::ReadPixels(1, 1, 1, 1).At(0, 0), 0x00FF00FFu);
    oDevice.EndScene();
}

TEST_F(GFXDeviceFixture, ReadBackWritesAPNGThatPillowReads)
{
    oDevice.Clear(true, true, true, GFXColor(0x204060FF));
    Quarrion::Tests::TemporaryFolder folder;
    const std::string path = (folder.GetPath() / "clear.png").string();
    ASSERT_TRUE(Quarrion::Tests::WritePNG(Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight), path));
    auto printed = Quarrion::Tests::RunPython(
        folder, "import sys\nfrom PIL import Image\ni = Image.open(sys.argv[1])\nprint(i.size, i.getpixel((5, 5)))\n",
        {path});
    ASSERT_TRUE(printed.has_value());
    // The size is kWidth x kHeight, and the bytes of 0x204060FF in decimal are 0x20 = 32, 0x40 =
    // 64, 0x60 = 96 and 0xFF = 255. The image has a single colour, so the order of its rows plays
    // no part.
    EXPECT_EQ(*printed, "(64, 48) (32, 64, 96, 255)\n");
}

TEST_F(GFXDeviceFixture, ShutdownThenInitAgainOpensAWorkingDevice)
{
    MessageCapture messages;
    EXPECT_TRUE(oDevice.Shutdown());
    EXPECT_FALSE(oDevice.IsInitialized());
    EXPECT_TRUE(messages.Has("Graphic device shut down..."));
    EXPECT_EQ(oDevice.GetDefaultRenderTarget(), nullptr);
    // Shutting down a closed device is not an error.
    EXPECT_TRUE(oDevice.Shutdown());
    ASSERT_TRUE(OpenTestDevice(oDevice, kWidth, kHeight));
    EXPECT_TRUE(messages.Has("Graphic device initialized !"));
    EXPECT_TRUE(messages.Has("Created window render target : 64x48"));
    oDevice.SetClearColor(GFXColor(0xFFFFFFFF));
    ASSERT_TRUE(oDevice.BeginScene(true));
    EXPECT_EQ(Quarrion::Tests::ReadPixels(3, 3, 1, 1).At(0, 0), 0xFFFFFFFFu);
    oDevice.EndScene();
}

TEST_F(GFXDeviceFixture, SwapIntervalIsStoredAtMostFour)
{
    // Requests are clamped at both ends, and the setter still answers true: 7 is stored as 4 and
    // -3 as 0.
    const struct
    {
        int iAsked;
        int iStored;
    } rows[] = {{7, 4}, {4, 4}, {2, 2}, {0, 0}, {-3, 0}};
    for (const auto& row : rows)
    {
        EXPECT_TRUE(oDevice.SetSwapInterval(row.iAsked));
        EXPECT_EQ(oDevice.GetSwapInterval(), row.iStored) << row.iAsked;
    }
}

TEST(GFXDevice, OpeningOnANullWindowFailsWithoutReachingGL)
{
    GFXDevice device;
    EXPECT_FALSE(device.Init(0, 0, 640, 480, false, true, 0, false, nullptr, false, false));
    EXPECT_FALSE(device.IsInitialized());
    GFXRenderTarget* target = nullptr;
    device.GetRenderTarget(&target);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(device.GetDefaultRenderTarget(), nullptr);
}

TEST(GFXDevice, SafeModeMakesNoMultisampledWindow)
{
    for (bool safeMode : {false, true})
    {
        GFXDevice device;
        // Both passes ask for 4 samples, so safe mode alone makes the difference in what the
        // context reports.
        ASSERT_TRUE(OpenTestDevice(device, 64, 48, safeMode, 4));
        GLint samples = 0;
        glDriver.glGetIntegerv(GL_SAMPLES, &samples);
        EXPECT_EQ(device.GetInputDatas().bMultisampledWindow, !safeMode) << safeMode;
        EXPECT_EQ(samples, safeMode ? 0 : 4) << safeMode;
        device.Shutdown();
    }
}

TEST(GFXDevice, WithoutADriverEveryOperationAnswersFalse)
{
    GFXDevice device;
    EXPECT_EQ(device.GetDriver(), 0u);
    EXPECT_FALSE(device.SetSwapInterval(1));
    EXPECT_EQ(device.CreateWindowRenderTarget(0, 0, 8, 8, false, true, 0, nullptr, false), nullptr);
    EXPECT_FALSE(device.BeginScene(true));
    EXPECT_FALSE(device.SwitchToFullScreen(640, 480));
    EXPECT_FALSE(device.GetFullScreenState());
    // Unlike the calls above, Shutdown and Reset succeed without a driver.
    EXPECT_TRUE(device.Shutdown());
    EXPECT_TRUE(device.Reset());
}

TEST(GFXDeviceDisplay, ValidModesKeepTheCurrentDepthTheBestRefreshAndSortByArea)
{
    Quarrion::Tests::FakeDisplay display;
    display.oCurrent = {1920, 1080, 32, 60};
    // The 16-bit mode differs from the current depth of 32 and is dropped, as is the 0 x 0 entry.
    // The repeated 1024 x 768 and 800 x 600 entries each collapse into one, so eight modes become
    // four.
    display.aModes = {{1024, 768, 32, 60}, {1024, 1024, 32, 60}, {1024, 768, 32, 75}, {1280, 720, 32, 60},
                      {800, 600, 32, 60},  {640, 480, 16, 60},   {0, 0, 32, 0},       {800, 600, 32, 60}};
    // Init is not called: detecting modes needs no open device.
    GFXDevice device;
    Array<GFXDevice::DisplayMode> modes;
    ASSERT_TRUE(device.DetectValidDisplayModes(modes));
    std::vector<std::pair<int, int>> sizes;
    for (uint32_t i = 0; i < modes.GetCount(); ++i)
        sizes.emplace_back(modes[i].iWidth, modes[i].iHeight);
    // Areas are 480000, 786432, 921600 and 1048576. Sorting by width would put 1024 x 1024 ahead
    // of 1280 x 720.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{800, 600}, {1024, 768}, {1280, 720}, {1024, 1024}}));
    GFXDevice::DisplayMode current;
    ASSERT_TRUE(device.DetectCurrentDisplayMode(current));
    EXPECT_EQ(current.iWidth, 1920);
    // With no usable mode the call fails and also empties the array, which still held the four
    // modes from before.
    display.aModes = {{0, 0, 32, 0}};
    EXPECT_FALSE(device.DetectValidDisplayModes(modes));
    EXPECT_EQ(modes.GetCount(), 0u);
}

class GFXDeviceFullScreen : public GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        // The modes are filled in before the base SetUp, so they are in place by the time the
        // fixture prepares the device.
        oDisplay.aModes = {{1280, 720, 32, 60}, {1920, 1080, 32, 60}, {1024, 768, 16, 60}};
        GFXDeviceFixture::SetUp();
    }
    void TearDown() override
    {
        GFXDeviceFixture::TearDown();
        GetTestWindowBack();
    }
    static void GetTestWindowBack() { Quarrion::Tests::GetTestWindow(); }

    GFXRenderTarget* Target() const { return oDevice.GetDefaultRenderTarget(); }

    // As a member it is destroyed only after TearDown has run, so the display is still there while
    // the device is taken down.
    Quarrion::Tests::FakeDisplay oDisplay;
};

TEST_F(GFXDeviceFullScreen, FullScreenAndBackRestoresTheTargetsSizeAndFlag)
{
    // Already windowed: the call succeeds without touching the display.
    EXPECT_TRUE(oDevice.SwitchToWindowed());
    EXPECT_EQ(oDisplay.iLeaveCount, 0);
    ASSERT_TRUE(oDevice.SwitchToFullScreen(1280, 720));
    ASSERT_EQ(oDisplay.aEntered.size(), 1u);
    EXPECT_EQ(oDisplay.aEntered[0].iWidth, 1280);
    EXPECT_TRUE(oDevice.GetFullScreenState());
    EXPECT_EQ(Target()->GetWidth(), 1280);
    EXPECT_EQ(Target()->GetHeight(), 720);
    // Already full screen: nothing switches again.
    EXPECT_TRUE(oDevice.SwitchToFullScreen(1920, 1080));
    // 1920 x 1080 is in the mode list, so it is the full-screen state that stops a second entry,
    // not a missing mode.
    EXPECT_EQ(oDisplay.aEntered.size(), 1u);
    ASSERT_TRUE(oDevice.SwitchToWindowed());
    EXPECT_EQ(oDisplay.iLeaveCount, 1);
    EXPECT_FALSE(oDevice.GetFullScreenState());
    EXPECT_EQ(Target()->GetWidth(), kWidth);
    EXPECT_EQ(Target()->GetHeight(), kHeight);
    EXPECT_TRUE(oDevice.SwitchToWindowed());
    EXPECT_EQ(oDisplay.iLeaveCount, 1);
    // The device still draws in its window.
    oDevice.SetClearColor(GFXColor(0x112233FF));
    ASSERT_TRUE(oDevice.BeginScene(true));
    EXPECT_EQ(Quarrion::Tests::ReadPixels(2, 2, 1, 1).At(0, 0), 0x112233FFu);
    oDevice.EndScene();
}

TEST_F(GFXDeviceFullScreen, ZeroSizeTakesTheDisplaysCurrentResolution)
{
    // The expected 1920 x 1080 comes from the fake display's own current mode, which this fixture
    // leaves as it is.
    ASSERT_TRUE(oDevice.SwitchToFullScreen(0, 0));
    EXPECT_EQ(Target()->GetWidth(), 1920);
    EXPECT_EQ(Target()->GetHeight(), 1080);
}

TEST_F(GFXDeviceFullScreen, ASizeNoModeFitsChangesNothing)
{
    // Larger than each listed mode, so the switch fails before the display is entered and the
    // target keeps its window size.
    EXPECT_FALSE(oDevice.SwitchToFullScreen(2560, 1440));
    EXPECT_TRUE(oDisplay.aEntered.empty());
    EXPECT_FALSE(oDevice.GetFullScreenState());
    EXPECT_EQ(Target()->GetWidth(), kWidth);
}

TEST_F(GFXDeviceFullScreen, ShutdownReturnsToWindowedMode)
{
    ASSERT_TRUE(oDevice.SwitchToFullScreen(1280, 720));
    EXPECT_TRUE(oDevice.Shutdown());
    // Shutdown leaves full screen by itself; the caller need not call SwitchToWindowed first.
    EXPECT_EQ(oDisplay.iLeaveCount, 1);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
