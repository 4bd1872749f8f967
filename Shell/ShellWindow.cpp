/*
 * Runs the engine inside one window, from its initialisation to its shutdown. RunPlayer starts the
 * engine, opens a window suited to the plan's mode, hands over settings and packs, and then gives
 * control to the event loop. From there the loop calls WindowMessageHandler for window events and
 * IdleTimer for frames. The two talk only through the shared shell state: the handler asks for a
 * stop or a slower pace, and the timer acts on it.
 */
#include "Shell/ShellWindow.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/EventLoop.h"
#include "Platform/Window.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "Platform/Folders.h"
#include "Shell/ClientEngineAccess.h"
#include "Shell/KVXClient.h"
#include "Shell/ShellStartUp.h"

#include <cstdio>
#include <unistd.h>

namespace Quarrion::Shell
{

using ClientCore::kLogCategoryApplication;
using EngineCore::Log;
using Platform::Window;
using Platform::WindowEvent;
using Platform::WindowEventKind;

namespace
{
// A tenth of a second, so at most about ten frames a second run while the window is away.
constexpr int kHiddenSleepMicroseconds = 100000;
constexpr double kTimerInterval = 0.001;
constexpr int kDialogWidth = 480;
constexpr int kDialogHeight = 368;

// The single state of the process. RunPlayer gives the event loop no user data, so the callbacks
// reach it here.
ShellState oState;

// Both containers always get the same rectangle, with its origin at the window's corner. A size of
// 0 by 0 is how WindowMessageHandler empties them.
void SetContainers(Window* window, int width, int height)
{
    // The engine knows the window by its SDL window, as it knows a host's; it finds
    // this Window again behind it.
    auto* handle = static_cast<SDL_Window*>(window->GetHandle());
    KVXClient_SetInputContainer(handle, 0, 0, width, height);
    KVXClient_SetGraphicContainer(handle, 0, 0, width, height);
}

// The containers take the window's desktop size: full screen, the window covers the
// display and the engine draws at the full-screen size, while the containers keep the
// size it returns to.
void SetContainersFromContent(Window* window)
{
    int width = 0;
    int height = 0;
    window->GetWindowedSize(width, height);
    SetContainers(window, width, height);
}
}

ShellState& GetShellState()
{
    return oState;
}

Window* CreatePlayerWindow(int width, int height, const char* title, bool resizable, bool show)
{
    int areaX = 0;
    int areaY = 0;
    int areaWidth = 0;
    int areaHeight = 0;
    Window::GetUsableBounds(areaX, areaY, areaWidth, areaHeight);
    int left = 0;
    int top = 0;
    // On a usable area of 1920 by 1040, a window of 800 by 600 gets left (1920 - 800) / 2 = 560
    // and top (1040 - 600) / 2 = 220.
    if (width > 0 && height > 0)
    {
        left = (areaWidth - width) / 2;
        top = (areaHeight - height) / 2;
    }
    else
    {
        // Also the usual case when no size was configured, as the settings start at 0. On 1920 by
        // 1040 the window is 960 by 520 at 480, 260: a quarter of the area stays free on each
        // side.
        left = areaWidth / 4;
        top = areaHeight / 4;
        width = areaWidth / 2;
        height = areaHeight / 2;
    }
    Window* window = Window::CreateAt(title, left, top, width, height, show, resizable);
    if (!window)
    {
        Log::ErrorF(kLogCategoryApplication, "Cannot create the player window: %s", Window::GetLastError());
        return nullptr;
    }
    window->Activate();
    oState.pWindow = window;
    // Done before returning, so that the engine has its containers by the time RunPlayer loads a
    // pack.
    SetContainersFromContent(window);
    return window;
}

void WindowMessageHandler(Window* window, const WindowEvent& event, void*)
{
    switch (event.eKind)
    {
    case WindowEventKind::kBoundsChanged:
        // A mere move leaves the containers alone, since they are relative to the window.
        if (event.bSizeChanged)
            SetContainersFromContent(window);
        break;
    case WindowEventKind::kShown:
    case WindowEventKind::kExpanded:
        SetContainersFromContent(window);
        // Back to full pace from the next tick on.
        oState.iSleepTime = 0;
        break;
    case WindowEventKind::kHidden:
    case WindowEventKind::kCollapsed:
        SetContainers(window, 0, 0);
        // In full screen the containers are emptied as well, but the frames keep their pace.
        if (!KVXClient_IsFullScreen())
            oState.iSleepTime = kHiddenSleepMicroseconds;
        break;
    case WindowEventKind::kClose:
        // Only a request: the window must outlive the engine, so RunPlayer destroys it after the
        // loop has ended.
        oState.bWantStop = true;
        break;
    }
}

void IdleTimer(Window*, void*)
{
    // Checked before the frame, so no engine frame runs once a stop has been asked for.
    if (oState.bWantStop)
    {
        Platform::EventLoop::Quit();
        return;
    }
    ++oState.iTickCount;
    KVXClient_RunOneFrame();
    // Keeps a stop that arrived during the frame; the engine's own stop is added to it, and either
    // one ends the loop at the next tick.
    oState.bWantStop = oState.bWantStop || KVXClient_Stopped();
    if (oState.iSleepTime > 0)
    {
        // The engine may have gone full screen after the sleep was set, in which case the sleep is
        // cancelled for good rather than skipped once.
        if (KVXClient_IsFullScreen())
            oState.iSleepTime = 0;
        else
            usleep(static_cast<useconds_t>(oState.iSleepTime));
    }
}

int RunPlayer(const StartUpPlan& plan)
{
    const StartUpSettings& settings = plan.oSettings;
    if (!KVXClient_Init(plan.sRootFolder.c_str()))
    {
        Log::Error(kLogCategoryApplication, "The engine cannot start");
        std::fprintf(stderr, "cant start the engine (its log is in %s)\n", Platform::GetPlayerFolder().c_str());
        // Shutdown is called after a failed start too, as on every other way out of this function.
        KVXClient_Shutdown();
        return 1;
    }
    Window* window = nullptr;
    switch (settings.iMode)
    {
    case StartUpSettings::kModePlayer:
    {
        // Only the pair of sizes for the chosen mode is used; a 0 in either selects the default
        // size in CreatePlayerWindow.
        int width = static_cast<int>(settings.bFullScreen ? settings.iFullWidth : settings.iWindowWidth);
        int height = static_cast<int>(settings.bFullScreen ? settings.iFullHeight : settings.iWindowHeight);
        // For full screen the window is created unshown, so it does not first appear at its
        // windowed size.
        window = CreatePlayerWindow(width, height, settings.sPackPath.c_str(), true, !settings.bFullScreen);
        // Leaves the switch with a null window; the test after it reports the failure for all
        // modes in one place.
        if (!window)
            break;
        KVXClient_SetFullscreen(settings.bFullScreen);
        KVXClient_SetClientType(KVXClient_ClientTypePlayer);
        // The quality options are set before LoadPack, so they are in place when the pack starts
        // to load.
        KVXClient_SetOption(KVXClient_OptionForceFailsafe, static_cast<int32_t>(settings.iForceFailsafe));
        KVXClient_SetOption(KVXClient_OptionAppAALevel, static_cast<int32_t>(settings.iAALevel));
        KVXClient_SetOption(KVXClient_OptionAppShadowLevel, static_cast<int32_t>(settings.iShadowLevel));
        KVXClient_SetOption(KVXClient_OptionAppPostRELevel, static_cast<int32_t>(settings.iPostRELevel));
        KVXClient_SetOption(KVXClient_OptionAppReflectLevel, static_cast<int32_t>(settings.iReflectLevel));
        // An empty configuration address is passed as null, meaning none.
        KVXClient_LoadPack(plan.sLoadingPack.c_str(), plan.sDataPack.c_str(),
                           plan.sConfigAddress.empty() ? nullptr : plan.sConfigAddress.c_str());
        break;
    }
    case StartUpSettings::kModeOptions:
    case StartUpSettings::kModeAbout:
    {
        bool about = settings.iMode == StartUpSettings::kModeAbout;
        window = CreatePlayerWindow(kDialogWidth, kDialogHeight,
                                    about ? "About Vexlo 3D Player" : "Vexlo 3D Player Options", false, true);
        if (!window)
            break;
        KVXClient_SetFullscreen(false);
        KVXClient_SetClientType(about ? KVXClient_ClientTypeAbout : KVXClient_ClientTypeOptions);
        if (about)
            KVXClient_DisplayAbout(plan.sDataPack.c_str());
        else
            KVXClient_DisplayOption(plan.sDataPack.c_str());
        break;
    }
    default:
        break;
    }
    if (!window)
    {
        std::fprintf(stderr, "cant open the player window: %s\n", Window::GetLastError());
        KVXClient_Shutdown();
        return 1;
    }
    Platform::EventLoop::Run(window, kTimerInterval, &WindowMessageHandler, &IdleTimer, nullptr);
    // A pack that could not be loaded stopped the player: the user learns why.
    int status = 0;
    // Read before the shutdown below, while the engine can still be asked for its failure text.
    ClientCore::ClientEngine* engine = GetClientEngine();
    if (engine && !engine->GetLoadFailure().IsEmpty())
    {
        std::fprintf(stderr, "%s\n", engine->GetLoadFailure().GetBuffer());
        status = 1;
    }
    // The engine goes first because its containers refer to this window's SDL handle. The shared
    // pointer is cleared before the window is destroyed, so the shell state never points to a dead
    // window.
    KVXClient_Shutdown();
    oState.pWindow = nullptr;
    Window::Destroy(window);
    return status;
}

} // namespace Quarrion::Shell
