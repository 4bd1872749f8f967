// The player window's events on a real X server (Xvfb), bare and with a window manager
// (openbox, driven from outside with xdotool as a user would). The outer tests run
// this program again on an Xvfb display of their own, with SDL's X11 driver, for one
// inner suite only, watched by the hang catcher; the inner suites do nothing in a
// normal run.
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/ClientLoadingSupport.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "Platform/EventLoop.h"
#include "Platform/Window.h"
#include "Shell/ClientEngineAccess.h"
#include "Shell/KVXClient.h"
#include "Shell/ShellWindow.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"
#include "Support/ThreadWaits.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

using Platform::EventLoop;
using Platform::Window;
using Platform::WindowEvent;
using Platform::WindowEventKind;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::TemporaryFolder;

bool IsUnderXvfb()
{
    return std::getenv("QUARRION_UNDER_XVFB") != nullptr;
}

bool IsUnderWindowManager()
{
    return std::getenv("QUARRION_UNDER_WINDOW_MANAGER") != nullptr;
}

// The kinds of the events handed to the shell, in their order.
std::vector<WindowEventKind> aSeen;

bool WasSeen(WindowEventKind kind)
{
    return std::find(aSeen.begin(), aSeen.end(), kind) != aSeen.end();
}

void RecordAndHandle(Window* window, const WindowEvent& event, void* userData)
{
    aSeen.push_back(event.eKind);
    WindowMessageHandler(window, event, userData);
}

// Hands the window's events to the shell's handler for a while.
void Pump(Window* window, int milliseconds = 300)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        EventLoop::DispatchPendingEvents(window, &RecordAndHandle, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Hands the window's events to the shell's handler until the condition holds; false
// after a minute without (a hang catcher: a busy machine may be slow to deliver them).
bool PumpUntil(Window* window, const std::function<bool()>& condition)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        EventLoop::DispatchPendingEvents(window, &RecordAndHandle, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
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
    EventLoop::Run(window, 0.001, &RecordAndHandle, &IdleTimer, nullptr);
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
    if (!RunCommand("command -v Xvfb"))
        GTEST_SKIP() << "needs the Debian package xvfb";
    Quarrion::Tests::VirtualDisplay display;
    ASSERT_TRUE(display.Start(1280, 1024, false)) << display.Why();
    // SDL turns SIGTERM into the desktop's request to quit, as in the player.
    EXPECT_TRUE(Quarrion::Tests::ThisProgramPassesOnADisplay(
        display, "WindowEventsUnderX.*",
        {"QUARRION_UNDER_XVFB=1", "SDL_VIDEODRIVER=x11", "SDL_NO_SIGNAL_HANDLERS=0",
         "LSAN_OPTIONS=suppressions=" + QUARRION_SOURCE_DIR + "/Tests/lsan.supp"}));
}

// What a user does to the window through the window manager, with xdotool; false when
// the tool fails.
bool Xdotool(const std::string& arguments)
{
    return RunCommand("xdotool " + arguments + " 2>/dev/null").has_value();
}

TEST(WindowEventsUnderWindowManager, MinimisingSlowsTheTimerRestoringSpeedsItUpAndClosingStops)
{
    if (!IsUnderWindowManager())
        GTEST_SKIP() << "runs under Xvfb with a window manager only";
    TemporaryFolder root;
    ASSERT_TRUE(KVXClient_Init(root.GetPath().c_str()));
    ClientCore::OptionsManager& options = *GetClientEngine()->GetOptionsManager();
    Window* window = CreatePlayerWindow(400, 300, "Managed player", true, true);
    ASSERT_NE(window, nullptr);
    std::optional<std::string> found = RunCommand("xdotool search --sync --onlyvisible --name '^Managed player$'");
    ASSERT_TRUE(found.has_value());
    const std::string id = found->substr(0, found->find('\n'));
    ASSERT_TRUE(Xdotool("windowactivate --sync " + id));
    Pump(window);
    EXPECT_EQ(options.GetWidth(), 400);

    // Resized by the window manager, the containers follow; moved, they stay.
    aSeen.clear();
    ASSERT_TRUE(Xdotool("windowsize --sync " + id + " 520 360"));
    ASSERT_TRUE(PumpUntil(window, [&] { return options.GetWidth() == 520; }));
    EXPECT_EQ(options.GetHeight(), 360);
    options.SetWidth(111);
    aSeen.clear();
    ASSERT_TRUE(Xdotool("windowmove --sync " + id + " 40 30"));
    ASSERT_TRUE(PumpUntil(window, [] { return WasSeen(WindowEventKind::kBoundsChanged); }));
    Pump(window);
    EXPECT_EQ(options.GetWidth(), 111);
    options.SetWidth(520);

    // Minimised, the containers empty and each tick sleeps 100 ms.
    unsigned long normalTicks = TicksIn(window, 300);
    aSeen.clear();
    ASSERT_TRUE(Xdotool("windowminimize --sync " + id));
    ASSERT_TRUE(PumpUntil(window, [] { return WasSeen(WindowEventKind::kCollapsed); }));
    Pump(window);
    EXPECT_EQ(GetShellState().iSleepTime, 100000);
    EXPECT_EQ(options.GetWidth(), 0);
    EXPECT_EQ(options.GetHeight(), 0);
    EXPECT_EQ(GetClientEngine()->GetInputContainer(), window);
    unsigned long minimisedTicks = TicksIn(window, 300);
    EXPECT_LE(minimisedTicks, 4u);
    EXPECT_GT(normalTicks, 4 * minimisedTicks);

    // Restored, it runs at full speed over its whole content again.
    aSeen.clear();
    ASSERT_TRUE(Xdotool("windowactivate --sync " + id));
    ASSERT_TRUE(PumpUntil(window, [] { return WasSeen(WindowEventKind::kExpanded); }));
    Pump(window);
    EXPECT_EQ(GetShellState().iSleepTime, 0);
    EXPECT_EQ(options.GetWidth(), 520);
    EXPECT_EQ(options.GetHeight(), 360);
    EXPECT_GT(TicksIn(window, 300), 4 * minimisedTicks);

    // The window manager's close (its Alt+F4) stops the player at the next tick.
    aSeen.clear();
    GetShellState().bWantStop = false;
    ASSERT_TRUE(Xdotool("key --clearmodifiers alt+F4"));
    // A guard stops the loop after two minutes should the close never come; the loop
    // must have ended through the close, not through the guard.
    std::atomic<bool> ended{false};
    std::atomic<bool> guardStopped{false};
    std::thread guard([&ended, &guardStopped] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!ended && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended)
        {
            guardStopped = true;
            GetShellState().bWantStop = true;
        }
    });
    EventLoop::Run(window, 0.001, &RecordAndHandle, &IdleTimer, nullptr);
    ended = true;
    guard.join();
    EXPECT_TRUE(WasSeen(WindowEventKind::kClose));
    EXPECT_FALSE(guardStopped);
    GetShellState().bWantStop = false;
    KVXClient_Shutdown();
    GetShellState().pWindow = nullptr;
    Window::Destroy(window);
}

TEST(WindowEvents, RunUnderAWindowManager)
{
    if (IsUnderXvfb() || IsUnderWindowManager())
        GTEST_SKIP() << "this is a run under Xvfb";
    if (!RunCommand("command -v openbox && command -v xdotool && command -v Xvfb"))
        GTEST_SKIP() << "needs the Debian packages openbox, xdotool and xvfb";
    // openbox, with the settings its package installs (Alt+F4 closes the active
    // window), manages the screen before the suite starts.
    Quarrion::Tests::VirtualDisplay display;
    ASSERT_TRUE(display.Start(1280, 1024, true)) << display.Why();
    EXPECT_TRUE(Quarrion::Tests::ThisProgramPassesOnADisplay(
        display, "WindowEventsUnderWindowManager.*",
        {"QUARRION_UNDER_WINDOW_MANAGER=1", "SDL_VIDEODRIVER=x11",
         "LSAN_OPTIONS=suppressions=" + QUARRION_SOURCE_DIR + "/Tests/lsan.supp"}));
}

// The shell's handler and timer on the shared offscreen window, with a running
// start-up game so that the graphics device is open and full screen can be switched.
class ShellWindowHandler : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(pWindow, nullptr);
        ASSERT_TRUE(KVXClient_Init(oRoot.GetPath().c_str()));
        KVXClient_SetGraphicContainer(static_cast<SDL_Window*>(pWindow->GetHandle()), 0, 0, 640, 480);
        KVXClient_SetInputContainer(static_cast<SDL_Window*>(pWindow->GetHandle()), 0, 0, 640, 480);
        Quarrion::Tests::FixturePack pack;
        pack.AddCompressed("Games/Host.gam", ClientCore::Tests::EmptyGameFile());
        KVXClient_LoadPack(oRoot.WriteFile("Host.zqk", pack.Build()).c_str(), nullptr, nullptr);
        for (int i = 0; i < 3 && GetClientEngine()->GetLoadingState() != 2; ++i)
            KVXClient_RunOneFrame();
        GetClientEngine()->GetOptionsManager()->SetAllowFullScreen(true);
        GetShellState() = ShellState();
    }
    void TearDown() override
    {
        KVXClient_Shutdown();
        GetShellState() = ShellState();
    }
    ClientCore::OptionsManager& Options() { return *GetClientEngine()->GetOptionsManager(); }

    TemporaryFolder oRoot;
    TemporaryFolder oData;
    Quarrion::Tests::ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    Window* pWindow = Quarrion::Tests::GetTestWindow();
};

TEST_F(ShellWindowHandler, EachEventHasItsEffectOnTheContainersTheTimerAndTheStop)
{
    struct Case
    {
        WindowEvent oEvent;
        int iSleepBefore;
        int iSleepAfter;
        // The containers' width afterwards (the test sets 123 before).
        int iWidth;
        bool bStop;
    };
    const Case cases[] = {
        {{WindowEventKind::kCollapsed, false}, 0, 100000, 0, false},
        {{WindowEventKind::kHidden, false}, 0, 100000, 0, false},
        {{WindowEventKind::kExpanded, false}, 100000, 0, 640, false},
        {{WindowEventKind::kShown, false}, 100000, 0, 640, false},
        {{WindowEventKind::kBoundsChanged, true}, 100000, 100000, 640, false},
        {{WindowEventKind::kBoundsChanged, false}, 0, 0, 123, false},
        {{WindowEventKind::kClose, false}, 0, 0, 123, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(static_cast<int>(test.oEvent.eKind));
        Options().SetWidth(123);
        GetShellState().iSleepTime = test.iSleepBefore;
        GetShellState().bWantStop = false;
        WindowMessageHandler(pWindow, test.oEvent, nullptr);
        EXPECT_EQ(GetShellState().iSleepTime, test.iSleepAfter);
        EXPECT_EQ(Options().GetWidth(), test.iWidth);
        EXPECT_EQ(GetShellState().bWantStop, test.bStop);
    }
}

// Collapsed in full screen, the player keeps its speed; a tick that finds the player
// full screen drops a sleep left from windowed mode; a stop runs no more frames.
TEST_F(ShellWindowHandler, FullScreenNeverSlowsTheTimer)
{
    KVXClient_SetFullscreen(true);
    ASSERT_TRUE(KVXClient_IsFullScreen());
    WindowMessageHandler(pWindow, {WindowEventKind::kCollapsed, false}, nullptr);
    EXPECT_EQ(GetShellState().iSleepTime, 0);

    KVXClient_SetFullscreen(false);
    WindowMessageHandler(pWindow, {WindowEventKind::kHidden, false}, nullptr);
    EXPECT_EQ(GetShellState().iSleepTime, 100000);
    KVXClient_SetFullscreen(true);
    // However long the sleep left, the tick does not take it. Told by the time this
    // thread spends blocked, which a busy machine does not lengthen (only the frame's
    // own short waits count), with a sleep far longer than any frame.
    GetShellState().iSleepTime = 30000000;
    Quarrion::Tests::BlockedTime blocked;
    IdleTimer(pWindow, nullptr);
    const double seconds = blocked.Seconds();
    EXPECT_EQ(GetShellState().iSleepTime, 0);
    EXPECT_EQ(GetShellState().iTickCount, 1u);

    GetShellState().bWantStop = true;
    IdleTimer(pWindow, nullptr);
    EXPECT_EQ(GetShellState().iTickCount, 1u);

    if (!blocked.IsKnown())
        GTEST_SKIP() << "the kernel keeps no scheduler accounting per thread (/proc/thread-self/schedstat): "
                        "whether the tick slept cannot be told from a busy machine's delays";
    EXPECT_LT(seconds, 10.0);
}

} // namespace
} // namespace Quarrion::Shell::Tests
