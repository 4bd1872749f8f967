#pragma once

namespace Quarrion::Platform
{

// A rectangle of the desktop, in the screen's pixels from its top-left corner.
struct DesktopRect
{
    int iX = 0;
    int iY = 0;
    int iWidth = 0;
    int iHeight = 0;

    bool operator==(const DesktopRect& other) const
    {
        return iX == other.iX && iY == other.iY && iWidth == other.iWidth && iHeight == other.iHeight;
    }
};

// Where a window really lies on an X display, and placing it there without a window
// manager. SDL's full-screen switch under X11 is a request to the window manager
// (_NET_WM_STATE_FULLSCREEN): with none running, or one that does not take that
// request, nothing moves or sizes the window, while SDL reports the size it asked for.
// These answer from the X server itself. Every function answers false for a window
// that is not on an X display (SDL's offscreen driver, Wayland), and changes nothing.
class DesktopPlacement
{
public:
    // Whether a window manager runs on the window's screen that takes the full-screen
    // request (it names itself on the root window and lists the full-screen state as
    // supported). False without one, and for a window not on an X display.
    static bool HasFullScreenManager(void* sdlWindow);
    // The window's rectangle as the X server has it: its position on the screen and its
    // size, whatever SDL last asked for. False when it cannot be read.
    static bool GetActualRect(void* sdlWindow, DesktopRect& rect);
    // Moves and sizes the window to the rectangle and raises it, waiting until the
    // server has done it; false when the window is not on an X display. Without a
    // window manager the server applies it at once; with one, the manager decides.
    static bool Place(void* sdlWindow, const DesktopRect& rect);
    // The rectangle of the display the window lies on, as the X server has it now: the
    // RandR output under the window's top-left corner (the first one when none is), or
    // the whole screen without RandR. SDL keeps the sizes it read at its start, so after
    // the user changes the resolution only the server tells the new one. False when it
    // cannot be read.
    static bool GetDisplayRect(void* sdlWindow, DesktopRect& rect);
    // Has the X server tell this program when the window's screen changes size, through
    // the event queue (see IsDisplayChange). False for a window not on an X display.
    static bool WatchDisplayChanges(void* sdlWindow);
    // Whether an event of the queue (an SDL_Event) tells that a screen changed size.
    static bool IsDisplayChange(const void* sdlEvent);
};

} // namespace Quarrion::Platform
