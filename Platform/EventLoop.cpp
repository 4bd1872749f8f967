#include "Platform/EventLoop.h"

#include "Platform/DesktopPlacement.h"
#include "Platform/InputDispatch.h"
#include "Platform/Window.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Quarrion::Platform
{

namespace
{
std::atomic<bool> bQuitRequested{false};

// The platform's form of an SDL event for the window; false for an event that is not
// the window's or not one the shell handles.
bool Translate(const SDL_Event& event, Window* window, WindowEvent& out)
{
    if (event.type == SDL_QUIT)
    {
        out = {WindowEventKind::kClose, false};
        return true;
    }
    if (event.type != SDL_WINDOWEVENT || !window ||
        event.window.windowID != SDL_GetWindowID(static_cast<SDL_Window*>(window->GetHandle())))
        return false;
    switch (event.window.event)
    {
    case SDL_WINDOWEVENT_MINIMIZED:
        out = {WindowEventKind::kCollapsed, false};
        return true;
    case SDL_WINDOWEVENT_RESTORED:
        out = {WindowEventKind::kExpanded, false};
        return true;
    case SDL_WINDOWEVENT_SHOWN:
        out = {WindowEventKind::kShown, false};
        return true;
    case SDL_WINDOWEVENT_HIDDEN:
        out = {WindowEventKind::kHidden, false};
        return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        out = {WindowEventKind::kBoundsChanged, true};
        return true;
    case SDL_WINDOWEVENT_MOVED:
        out = {WindowEventKind::kBoundsChanged, false};
        return true;
    case SDL_WINDOWEVENT_CLOSE:
        out = {WindowEventKind::kClose, false};
        return true;
    default:
        return false;
    }
}
}

int EventLoop::DispatchPendingEvents(Window* window, WindowHandler onWindowEvent, void* userData)
{
    int handled = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        // Key, text and wheel events go to the input window's handlers.
        if (DispatchInputEvent(event))
            continue;
        // The display changed size: a full-screen window covers the new size, and its
        // handler learns of the window's new size as of a resize.
        if (event.type == SDL_SYSWMEVENT)
        {
            if (window && DesktopPlacement::IsDisplayChange(&event) && window->FollowTheDisplay() && onWindowEvent)
            {
                onWindowEvent(window, {WindowEventKind::kBoundsChanged, true}, userData);
                ++handled;
            }
            continue;
        }
        WindowEvent translated{};
        if (Translate(event, window, translated) && onWindowEvent)
        {
            onWindowEvent(window, translated, userData);
            ++handled;
        }
    }
    FlushInputEvents();
    return handled;
}

void EventLoop::Run(Window* window, double interval, WindowHandler onWindowEvent, TimerHandler onTimer,
                    void* userData)
{
    using Clock = std::chrono::steady_clock;
    bQuitRequested = false;
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    Clock::time_point next = Clock::now();
    while (!bQuitRequested)
    {
        DispatchPendingEvents(window, onWindowEvent, userData);
        if (bQuitRequested)
            break;
        Clock::time_point now = Clock::now();
        if (now < next)
        {
            std::this_thread::sleep_for(next - now);
            continue;
        }
        if (onTimer)
            onTimer(window, userData);
        // A late tick is not made up for: the next one comes an interval later.
        next = std::max(next + step, Clock::now());
    }
    bQuitRequested = false;
}

void EventLoop::Quit()
{
    bQuitRequested = true;
}

} // namespace Quarrion::Platform
