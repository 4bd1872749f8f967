#pragma once

namespace Quarrion::Platform
{

class Window;

// What happened to a window, as the player's shell handles it.
enum class WindowEventKind
{
    kCollapsed,
    kExpanded,
    kShown,
    kHidden,
    kBoundsChanged,
    // The close box, or the desktop's request that the application quit.
    kClose,
};

struct WindowEvent
{
    WindowEventKind eKind;
    // For kBoundsChanged: the size changed (a move alone leaves it false).
    bool bSizeChanged;
};

// The application's event loop: it takes the window system's events, hands those of
// the window (and quit requests) to a window handler in the platform's own terms, key
// and wheel events to the input handlers (Platform/InputEvents.h), and
// calls a timer handler at a fixed interval, sleeping in between. Main thread only.
class EventLoop
{
public:
    using WindowHandler = void (*)(Window* window, const WindowEvent& event, void* userData);
    using TimerHandler = void (*)(Window* window, void* userData);

    // Runs until Quit is called (from a handler): events are taken as they come and
    // the timer fires first at once, then every interval seconds.
    static void Run(Window* window, double interval, WindowHandler onWindowEvent, TimerHandler onTimer,
                    void* userData);
    // Ends Run after the handler that calls it returns.
    static void Quit();
    // Hands the events waiting now to the handler, without a timer; the number of
    // events handed over.
    static int DispatchPendingEvents(Window* window, WindowHandler onWindowEvent, void* userData);
};

} // namespace Quarrion::Platform
