// The input device on a real X server (Xvfb), used as a person would: the pointer
// and the keys come from XTest through xdotool. The outer test runs this program
// again on an Xvfb display of its own with SDL's X11 driver, for the inner suite only,
// watched by the hang catcher; the inner suite does nothing in a normal run.
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Platform/EventLoop.h"
#include "Platform/Window.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::RunCommand;

bool IsUnderXvfbForInput()
{
    return std::getenv("QUARRION_INPUT_UNDER_XVFB") != nullptr;
}

TEST(INPDeviceOnX, RunUnderXvfb)
{
    if (IsUnderXvfbForInput())
        GTEST_SKIP() << "this is the run under Xvfb";
    if (!RunCommand("command -v xdotool && command -v Xvfb"))
        GTEST_SKIP() << "needs the Debian packages xdotool and xvfb";
    // The inner run takes as long as the machine lets it: only a hang (its processor
    // time spent, or the case's many minutes) stops it.
    Quarrion::Tests::VirtualDisplay display;
    ASSERT_TRUE(display.Start(1280, 1024, false)) << display.Why();
    EXPECT_TRUE(Quarrion::Tests::ThisProgramPassesOnADisplay(
        display, "INPDeviceAsAPerson.*",
        {"QUARRION_INPUT_UNDER_XVFB=1", "SDL_VIDEODRIVER=x11",
         "LSAN_OPTIONS=suppressions=" + QUARRION_SOURCE_DIR + "/Tests/lsan.supp"}));
}

class INPDeviceAsAPerson : public testing::Test
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        if (!IsUnderXvfbForInput())
            GTEST_SKIP() << "runs under Xvfb only";
        pWindow = Platform::Window::CreateAt("Input as a person", 60, 40, kWidth, kHeight, true, false);
        ASSERT_NE(pWindow, nullptr);
        std::optional<std::string> found = RunCommand("xdotool search --sync --onlyvisible --name '^Input as a person$'");
        ASSERT_TRUE(found.has_value());
        sWindowId = found->substr(0, found->find('\n'));
        oInput.SetWindow(pWindow);
        oInput.SetWindowRect(0, 0, kWidth, kHeight);
        oInput.EnableKeyboardHandling();
        oInput.EnableMouseHandling();
        ASSERT_TRUE(Xdotool("windowfocus --sync " + sWindowId));
        ASSERT_TRUE(UpdateUntil([this] { return oInput.HasFocus(); }));
    }
    void TearDown() override
    {
        oInput.SetWindow(nullptr);
        Platform::Window::Destroy(pWindow);
    }

    static bool Xdotool(const std::string& arguments)
    {
        return RunCommand("xdotool " + arguments + " 2>/dev/null").has_value();
    }

    // Pumps the events and runs the device's frame until the condition holds; false
    // after a minute without (a hang catcher: a busy machine may be slow to deliver).
    bool UpdateUntil(const std::function<bool()>& condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;)
        {
            Platform::EventLoop::DispatchPendingEvents(pWindow, nullptr, nullptr);
            oInput.Update();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Pumps and runs frames for a while, calling check after each.
    void UpdateFor(int milliseconds, const std::function<void()>& check)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            Platform::EventLoop::DispatchPendingEvents(pWindow, nullptr, nullptr);
            oInput.Update();
            check();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Moves the pointer to a point given from the window's top-left corner.
    bool MoveTo(int x, int y)
    {
        int left = 0;
        int top = 0;
        pWindow->GetPosition(left, top);
        return Xdotool("mousemove --sync " + std::to_string(left + x) + " " + std::to_string(top + y));
    }

    bool PositionNear(float x, float y, float tolerance = 1e-3f) const
    {
        Vector2 position = oInput.GetMousePos();
        return std::abs(position.x - x) < tolerance && std::abs(position.y - y) < tolerance;
    }

    Platform::Window* pWindow = nullptr;
    std::string sWindowId;
    INPDevice oInput;
};

TEST_F(INPDeviceAsAPerson, ThePointerReadsInWindowUnits)
{
    // A rectangle one pixel short of the window puts its far corner on a pixel.
    oInput.SetWindowRect(0, 0, kWidth - 1, kHeight - 1);
    const struct
    {
        int iX;
        int iY;
        float fX;
        float fY;
    } cases[] = {
        {239, 60, 0.4984326f, 0.4979079f},
        {0, 0, -1.0f, 1.0f},
        {kWidth - 1, kHeight - 1, 1.0f, -1.0f},
        {0, kHeight - 1, -1.0f, -1.0f},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(MoveTo(c.iX, c.iY));
        EXPECT_TRUE(UpdateUntil([&] { return PositionNear(c.fX, c.fY); })) << c.iX << "," << c.iY;
        EXPECT_TRUE(oInput.IsMousePosInsideWindow()) << c.iX << "," << c.iY;
    }
    // Off the window, the pointer is outside.
    ASSERT_TRUE(MoveTo(-20, 120));
    EXPECT_TRUE(UpdateUntil([&] { return !oInput.IsMousePosInsideWindow(); }));

    // Pressed outside, a button reads up; inside, down.
    ASSERT_TRUE(Xdotool("mousedown 1"));
    bool seenDown = false;
    UpdateFor(200, [&] { seenDown = seenDown || oInput.IsMouseLButtonDown(); });
    EXPECT_FALSE(seenDown);
    ASSERT_TRUE(Xdotool("mouseup 1"));
    ASSERT_TRUE(MoveTo(100, 100));
    ASSERT_TRUE(Xdotool("mousedown 3"));
    EXPECT_TRUE(UpdateUntil([&] { return oInput.IsMouseRButtonDown(); }));
    EXPECT_FALSE(oInput.IsMouseLButtonDown());
    ASSERT_TRUE(Xdotool("mouseup 3"));
    EXPECT_TRUE(UpdateUntil([&] { return !oInput.IsMouseRButtonDown(); }));

    // The warp and the poll meet, to the pixel.
    oInput.SetMousePos({0.5f, -0.25f});
    EXPECT_TRUE(UpdateUntil([&] { return PositionNear(0.5f, -0.25f, 2.0f / (kHeight - 1)); }));

    // A wheel notch up lasts one frame.
    ASSERT_TRUE(Xdotool("click 4"));
    EXPECT_TRUE(UpdateUntil([&] { return oInput.IsMouseWheelUp(); }));
    oInput.Update();
    EXPECT_FALSE(oInput.IsMouseWheelUp());
}

TEST_F(INPDeviceAsAPerson, TypedKeysQueueTheirCodesAndCharacters)
{
    ASSERT_TRUE(MoveTo(100, 100));
    ASSERT_TRUE(Xdotool("key --clearmodifiers a shift+a Up 1 F5"));
    struct Expected
    {
        uint8_t iKey;
        uint16_t iCharacter;
        uint8_t bDown;
    };
    const Expected expected[] = {{0, 'a', 1},  {0, 'a', 0},  {0, 'A', 1}, {0, 'A', 0}, {30, 0x1E, 1},
                                 {30, 0x1E, 0}, {57, '1', 1}, {57, '1', 0}, {48, 0, 1},  {48, 0, 0}};
    std::vector<INPDevice::KeyboardEvent> events;
    UpdateUntil([&] {
        while (INPDevice::KeyboardEvent* event = oInput.PeekNextKeyboardEvent())
            events.push_back(*event);
        return events.size() >= std::size(expected);
    });
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].iKey, expected[i].iKey) << i;
        EXPECT_EQ(events[i].iCharacter, expected[i].iCharacter) << i;
        EXPECT_EQ(events[i].bDown, expected[i].bDown) << i;
    }
    EXPECT_FALSE(oInput.IsKeyDown(INPDevice::kKeyLShift));
}

TEST_F(INPDeviceAsAPerson, WithTheQueueOffKeysArePolled)
{
    ASSERT_TRUE(MoveTo(100, 100));
    oInput.DisableKeyboardEventQueueHandling();
    ASSERT_TRUE(Xdotool("keydown a"));
    EXPECT_TRUE(UpdateUntil([&] { return oInput.IsKeyDown(INPDevice::kKeyA); }));
    ASSERT_TRUE(Xdotool("keyup a"));
    EXPECT_TRUE(UpdateUntil([&] { return !oInput.IsKeyDown(INPDevice::kKeyA); }));

    // With Shift, the 1 key types '!', which the poll cannot learn; '1' is up too.
    ASSERT_TRUE(Xdotool("keydown shift+1"));
    EXPECT_TRUE(UpdateUntil([&] { return oInput.IsKeyDown(INPDevice::kKeyLShift); }));
    EXPECT_FALSE(oInput.IsKeyDown(static_cast<INPDevice::Key>(57)));
    EXPECT_FALSE(oInput.IsKeyDown(static_cast<INPDevice::Key>(78)));
    // A letter reads down with Shift as well.
    ASSERT_TRUE(Xdotool("keydown b"));
    EXPECT_TRUE(UpdateUntil([&] { return oInput.IsKeyDown(static_cast<INPDevice::Key>(1)); }));
    ASSERT_TRUE(Xdotool("keyup b 1 shift"));
    EXPECT_TRUE(UpdateUntil([&] { return !oInput.IsKeyDown(INPDevice::kKeyLShift); }));
    EXPECT_EQ(oInput.PeekNextKeyboardEvent(), nullptr);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
