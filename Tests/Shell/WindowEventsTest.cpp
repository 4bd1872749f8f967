// The player window's events on a real X server (Xvfb). The outer test runs this
// program again under xvfb-run, with SDL's X11 driver, for the inner suite only; the
// inner suite does nothing in a normal run.
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "Platform/EventLoop.h"
#include "Platform/Window.h"
#include "Shell/ClientEngineAccess.h"
#include "Shell/KVXClient.h"
#include "Shell/ShellWindow.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace Quarrion::Shell::Tests
{
namespace
{

using Platform::EventLoop;
using Platform::Window;

bool IsUnderXvfb()
{
    return std::getenv("QUARRION_UNDER_XVFB") != nullptr;
}

// Hands the window's events to the shell's handler for a while.
void Pump(Window* window, int milliseconds = 300)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        EventLoop::DispatchPendingEvents(window, &WindowMessageHandler, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The timer ticks counted over a run of the event loop of that length.
unsigned long TicksIn(Window* window, int milliseconds)
{
    GetShellState().bWantStop = false;
    unsigned long before = GetShellState().iTickCount;
    std::thread stopper([milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        GetShellState().bWantStop = true;
    });
    EventLoop::Run(window, 0.001, &WindowMessageHandler, &IdleTimer, nullptr);
    stopper.join();
    GetShellState().bWantStop = false;
    return GetShellState().iTickCount - before;
}

TEST(WindowEventsUnderX, TheWindowResizesHidesAndClosesThroughThePlatformsEvents)
{
    if (!IsUnderXvfb())
        GTEST_SKIP() << "runs under Xvfb only";
    Quarrion::Tests::TemporaryFolder root;
    ASSERT_TRUE(KVXClient_Init(root.GetPath().c_str()));
    ClientCore::OptionsManager& options = *GetClientEngine()->GetOptionsManager();

    Window* window = CreatePlayerWindow(400, 300, "Events", true, true);
    ASSERT_NE(window, nullptr);
    Pump(window);
    EXPECT_EQ(window->GetWidth(), 400);
    EXPECT_EQ(window->GetHeight(), 300);
    int x = 0, y = 0, areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    ASSERT_TRUE(Window::GetUsableBounds(areaX, areaY, areaWidth, areaHeight));
    window->GetPosition(x, y);
    EXPECT_NEAR(x, (areaWidth - 400) / 2, 2);
    EXPECT_EQ(options.GetWidth(), 400);

    // A resize reaches both containers.
    window->SetSize(500, 350);
    Pump(window);
    EXPECT_EQ(options.GetWidth(), 500);
    EXPECT_EQ(options.GetHeight(), 350);
    EXPECT_EQ(GetClientEngine()->GetInputContainer(), window);

    // Hidden, the timer sleeps 100 ms a tick; shown again, it runs at full speed.
    unsigned long visibleTicks = TicksIn(window, 300);
    window->Hide();
    Pump(window);
    EXPECT_EQ(GetShellState().iSleepTime, 100000);
    EXPECT_EQ(options.GetWidth(), 0);
    unsigned long hiddenTicks = TicksIn(window, 300);
    EXPECT_LE(hiddenTicks, 4u);
    EXPECT_GT(visibleTicks, 4 * hiddenTicks);
    window->Show();
    Pump(window);
    EXPECT_EQ(GetShellState().iSleepTime, 0);
    EXPECT_EQ(options.GetWidth(), 500);

    // The desktop's request to quit closes the player: the loop ends at the next tick.
    GetShellState().bWantStop = false;
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(getpid(), SIGTERM);
    }).detach();
    EventLoop::Run(window, 0.001, &WindowMessageHandler, &IdleTimer, nullptr);
    EXPECT_TRUE(GetShellState().bWantStop);
    GetShellState().bWantStop = false;
    KVXClient_Shutdown();
    GetShellState().pWindow = nullptr;
    Window::Destroy(window);
}

TEST(WindowEvents, RunUnderXvfb)
{
    if (IsUnderXvfb())
        GTEST_SKIP() << "this is the run under Xvfb";
    std::string command = "xvfb-run -a env QUARRION_UNDER_XVFB=1 SDL_VIDEODRIVER=x11 "
                          "LSAN_OPTIONS=suppressions=" QUARRION_SOURCE_DIR "/Tests/lsan.supp "
                          "/proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=WindowEventsUnderX.* > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
} // namespace Quarrion::Shell::Tests
