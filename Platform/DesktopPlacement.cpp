// Xlib defines names (Window, Display, Status, None, Bool) that other sources of the
// platform layer use for their own: this source is compiled on its own, never in a batch
// (Platform/CMakeLists.txt).
#include "Platform/DesktopPlacement.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>

namespace Quarrion::Platform
{

namespace
{
// The X display and window of an SDL window, and the window's attributes when asked;
// false for one not on an X display.
bool X11WindowOf(void* sdlWindow, ::Display*& display, ::Window& window, XWindowAttributes* attributes = nullptr)
{
    if (!sdlWindow)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    window = info.info.x11.window;
    return display && window && (!attributes || XGetWindowAttributes(display, window, attributes));
}

// Counts the X errors raised while a ServerErrors lives, instead of Xlib's default of
// ending the process: a window named on the root window may be gone (a window manager
// that was killed leaves its name behind).
std::atomic<int> iServerErrors{0};

int CountServerError(::Display*, XErrorEvent*)
{
    ++iServerErrors;
    return 0;
}

class ServerErrors
{
public:
    explicit ServerErrors(::Display* display) : pDisplay(display)
    {
        XSync(pDisplay, False);
        iServerErrors = 0;
        pPrevious = XSetErrorHandler(CountServerError);
    }
    ~ServerErrors()
    {
        XSync(pDisplay, False);
        XSetErrorHandler(pPrevious);
    }
    ServerErrors(const ServerErrors&) = delete;
    ServerErrors& operator=(const ServerErrors&) = delete;
    // Whether a request since the start failed.
    bool Happened() const
    {
        XSync(pDisplay, False);
        return iServerErrors > 0;
    }

private:
    ::Display* pDisplay;
    int (*pPrevious)(::Display*, XErrorEvent*) = nullptr;
};

// The window a window property names (its first item); None when there is none.
::Window WindowProperty(::Display* display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    ::Window named = None;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        named = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return named;
}

// Whether an atom list property of the window holds the atom.
bool AtomListHolds(::Display* display, ::Window window, Atom property, Atom wanted)
{
    // The list is read in parts of a bounded size, as long as the server has more.
    constexpr long kPart = 256;
    bool found = false;
    long offset = 0;
    for (;;)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, offset, kPart, False, XA_ATOM, &type, &format, &count,
                               &remaining, &data) != Success)
            return false;
        if (type == XA_ATOM && format == 32 && data)
        {
            const auto* atoms = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count && !found; ++i)
                found = atoms[i] == wanted;
        }
        if (data)
            XFree(data);
        if (found || remaining == 0 || count == 0 || type != XA_ATOM)
            return found;
        offset += static_cast<long>(count); // in 32-bit units, as the server counts offsets
    }
}
} // namespace

bool DesktopPlacement::HasFullScreenManager(void* sdlWindow)
{
    ::Display* display = nullptr;
    ::Window window = None;
    XWindowAttributes attributes;
    if (!X11WindowOf(sdlWindow, display, window, &attributes))
        return false;
    const ::Window root = attributes.root;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    if (check == None || supported == None || fullScreen == None)
        return false;
    ServerErrors errors(display);
    // A running manager names a window of its own on the root window, which names
    // itself the same way; a manager that ended leaves a name that no longer holds.
    const ::Window named = WindowProperty(display, root, check);
    if (named == None || WindowProperty(display, named, check) != named || errors.Happened())
        return false;
    return AtomListHolds(display, root, supported, fullScreen) && !errors.Happened();
}

bool DesktopPlacement::GetActualRect(void* sdlWindow, DesktopRect& rect)
{
    ::Display* display = nullptr;
    ::Window window = None;
    XWindowAttributes attributes;
    if (!X11WindowOf(sdlWindow, display, window, &attributes))
        return false;
    // The position is the parent's (a manager's frame, when there is one): translated to
    // the root window's coordinates it is the one the screen shows.
    int x = 0;
    int y = 0;
    ::Window child = None;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
        return false;
    rect.iX = x;
    rect.iY = y;
    rect.iWidth = attributes.width;
    rect.iHeight = attributes.height;
    return true;
}

bool DesktopPlacement::Place(void* sdlWindow, const DesktopRect& rect)
{
    ::Display* display = nullptr;
    ::Window window = None;
    if (!X11WindowOf(sdlWindow, display, window) || rect.iWidth <= 0 || rect.iHeight <= 0)
        return false;
    XMoveResizeWindow(display, window, rect.iX, rect.iY, static_cast<unsigned>(rect.iWidth),
                      static_cast<unsigned>(rect.iHeight));
    XRaiseWindow(display, window);
    XSync(display, False);
    return true;
}

namespace
{
// The X display of an SDL window, the window's attributes and its root window's; false
// for one not on an X display.
bool RootOf(void* sdlWindow, ::Display*& display, XWindowAttributes& attributes, XWindowAttributes& root)
{
    ::Window window = None;
    return X11WindowOf(sdlWindow, display, window, &attributes) && XGetWindowAttributes(display, attributes.root, &root);
}
} // namespace

bool DesktopPlacement::GetDisplayRect(void* sdlWindow, DesktopRect& rect)
{
    ::Display* display = nullptr;
    XWindowAttributes attributes;
    XWindowAttributes root;
    if (!RootOf(sdlWindow, display, attributes, root))
        return false;
    DesktopRect screen{0, 0, root.width, root.height};
    DesktopRect actual;
    int eventBase = 0;
    int errorBase = 0;
    XRRScreenResources* resources = nullptr;
    if (!GetActualRect(sdlWindow, actual) || !XRRQueryExtension(display, &eventBase, &errorBase) ||
        !(resources = XRRGetScreenResourcesCurrent(display, attributes.root)))
    {
        rect = screen;
        return true;
    }
    bool found = false;
    DesktopRect first;
    bool haveFirst = false;
    for (int i = 0; i < resources->ncrtc && !found; ++i)
    {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!crtc)
            continue;
        if (crtc->mode != None && crtc->width > 0 && crtc->height > 0)
        {
            const DesktopRect shown{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
            if (!haveFirst)
            {
                first = shown;
                haveFirst = true;
            }
            found = actual.iX >= shown.iX && actual.iX < shown.iX + shown.iWidth && actual.iY >= shown.iY &&
                    actual.iY < shown.iY + shown.iHeight;
            if (found)
                rect = shown;
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    if (!found)
        rect = haveFirst ? first : screen;
    return true;
}

bool DesktopPlacement::WatchDisplayChanges(void* sdlWindow)
{
    // The root window's own configure event tells a new size of the screen, with or
    // without RandR; the events SDL already takes on it are kept.
    ::Display* display = nullptr;
    XWindowAttributes attributes;
    XWindowAttributes root;
    if (!RootOf(sdlWindow, display, attributes, root))
        return false;
    XSelectInput(display, attributes.root, root.your_event_mask | StructureNotifyMask);
    XSync(display, False);
    // SDL hands the server's raw events over only when asked.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

bool DesktopPlacement::IsDisplayChange(const void* sdlEvent)
{
    const auto* event = static_cast<const SDL_Event*>(sdlEvent);
    if (!event || event->type != SDL_SYSWMEVENT || !event->syswm.msg || event->syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event->syswm.msg->msg.x11.event;
    // A configure event of a root window is its screen's.
    if (x.type != ConfigureNotify || x.xconfigure.window != x.xconfigure.event || !x.xconfigure.display)
        return false;
    for (int screen = 0; screen < ScreenCount(x.xconfigure.display); ++screen)
        if (x.xconfigure.window == RootWindow(x.xconfigure.display, screen))
            return true;
    return false;
}

} // namespace Quarrion::Platform
