#include "Platform/Window.h"

#include "Platform/DesktopPlacement.h"
#include "Platform/VideoSystem.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace Quarrion::Platform
{

namespace
{
// Why the video system or the last window could not be made. Nothing is printed here:
// the program that asked tells its user, once.
char sLastError[256] = "";
}

bool StartVideoSystem()
{
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            std::snprintf(sLastError, sizeof(sLastError), "video system unavailable: %s", SDL_GetError());
            return;
        }
        if (SDL_GL_LoadLibrary(nullptr) != 0)
        {
            std::snprintf(sLastError, sizeof(sLastError), "GL library unavailable: %s", SDL_GetError());
            return;
        }
        started = true;
    });
    return started;
}

void KeepDefaultTerminationSignals()
{
    // A hint of normal priority gives way to the environment variable of its name.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

void SetGLPixelFormat(int samples, bool share)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share ? 1 : 0);
}

namespace
{
SDL_Window* MakeSDLWindow(const char* title, int x, int y, int width, int height, bool visible, bool gl,
                          bool resizable)
{
    Uint32 flags = visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (gl)
        flags |= SDL_WINDOW_OPENGL;
    if (resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    return SDL_CreateWindow(title, x, y, width, height, flags);
}
} // namespace

Window* Window::Create(const char* title, int width, int height, bool visible)
{
    return CreateAt(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, visible, false);
}

Window* Window::CreateAt(const char* title, int x, int y, int width, int height, bool visible, bool resizable)
{
    if (!StartVideoSystem())
        return nullptr;
    SDL_Window* handle = MakeSDLWindow(title ? title : "", x, y, width, height, visible, false, resizable);
    if (!handle)
    {
        std::snprintf(sLastError, sizeof(sLastError), "%s", SDL_GetError());
        return nullptr;
    }
    auto* window = new Window();
    window->pHandle = handle;
    SDL_SetWindowData(handle, kDataName, window);
    window->bVisible = visible;
    window->bResizable = resizable;
    std::snprintf(window->sTitle, sizeof(window->sTitle), "%s", title ? title : "");
    return window;
}

bool Window::GetUsableBounds(int& x, int& y, int& width, int& height)
{
    SDL_Rect bounds;
    if (!StartVideoSystem() || SDL_GetDisplayUsableBounds(0, &bounds) != 0)
        return false;
    x = bounds.x;
    y = bounds.y;
    width = bounds.w;
    height = bounds.h;
    return true;
}

const char* Window::GetLastError()
{
    return sLastError;
}

void Window::GetPosition(int& x, int& y) const
{
    SDL_GetWindowPosition(static_cast<SDL_Window*>(pHandle), &x, &y);
}

void Window::Destroy(Window* window)
{
    if (!window)
        return;
    auto* handle = static_cast<SDL_Window*>(window->pHandle);
    if (handle && window->bHostOwned)
        SDL_SetWindowData(handle, kDataName, nullptr);
    else if (handle)
        SDL_DestroyWindow(handle);
    delete window;
}

Window* Window::FromHandle(void* handle)
{
    return handle ? static_cast<Window*>(SDL_GetWindowData(static_cast<SDL_Window*>(handle), kDataName)) : nullptr;
}

int Window::GetWidth() const
{
    // SDL reports the size it asked for; the window placed here has the one read back.
    if (bPlacedOverTheDisplay && IsFullScreen())
        return oCovered.iWidth;
    int width = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(pHandle), &width, nullptr);
    return width;
}

int Window::GetHeight() const
{
    if (bPlacedOverTheDisplay && IsFullScreen())
        return oCovered.iHeight;
    int height = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(pHandle), nullptr, &height);
    return height;
}

void Window::GetWindowedSize(int& width, int& height) const
{
    if (IsFullScreen())
    {
        width = iWindowedWidth;
        height = iWindowedHeight;
        return;
    }
    width = GetWidth();
    height = GetHeight();
}

void Window::SetSize(int width, int height)
{
    // SDL would apply the full-screen mode again for a full-screen window; its desktop
    // size is only remembered.
    if (IsFullScreen())
    {
        iWindowedWidth = width;
        iWindowedHeight = height;
        return;
    }
    SDL_SetWindowSize(static_cast<SDL_Window*>(pHandle), width, height);
}

bool Window::IsFullScreen() const
{
    return (SDL_GetWindowFlags(static_cast<SDL_Window*>(pHandle)) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool Window::EnterFullScreen(int width, int height, int refreshRate)
{
    auto* handle = static_cast<SDL_Window*>(pHandle);
    if (!IsFullScreen())
    {
        GetWindowedSize(iWindowedWidth, iWindowedHeight);
        GetPosition(iWindowedX, iWindowedY);
    }
    SDL_DisplayMode wanted = {};
    wanted.w = width;
    wanted.h = height;
    wanted.refresh_rate = refreshRate;
    if (SDL_SetWindowDisplayMode(handle, &wanted) != 0 || SDL_SetWindowFullscreen(handle, SDL_WINDOW_FULLSCREEN) != 0)
        return false;
    // Full screen follows the display: the event loop learns of its changes of size.
    DesktopPlacement::WatchDisplayChanges(handle);
    // SDL only marks a hidden window full screen, for when it is shown; the display
    // is the window's now, so it is shown there at once.
    if ((SDL_GetWindowFlags(handle) & SDL_WINDOW_SHOWN) == 0)
        Show();
    if (!CoverTheDisplay())
    {
        std::snprintf(sLastError, sizeof(sLastError), "the window could not be made to cover the display");
        LeaveFullScreen();
        return false;
    }
    Activate();
    return true;
}

bool Window::CoverTheDisplay()
{
    auto* handle = static_cast<SDL_Window*>(pHandle);
    bPlacedOverTheDisplay = false;
    // Off an X display (SDL's offscreen driver) SDL's switch is the whole of it; on one,
    // a window manager that takes the full-screen request places the window in its own
    // time, as SDL asked it to.
    DesktopRect actual;
    if (!DesktopPlacement::GetActualRect(handle, actual) || DesktopPlacement::HasFullScreenManager(handle))
        return true;
    // Nothing takes the request (no window manager, as in a session started by xinit):
    // the window is placed over the display here, and its real size read back, since SDL
    // reports the size it asked for whether or not the window has it.
    DesktopRect display;
    if (!GetDisplayRect(display))
        return false;
    if (actual == display)
        return true;
    oCovered = {};
    bPlacedOverTheDisplay = DesktopPlacement::Place(handle, display);
    if (!bPlacedOverTheDisplay || !DesktopPlacement::GetActualRect(handle, oCovered))
        return false;
    return oCovered == display;
}

bool Window::GetDisplayRect(DesktopRect& display) const
{
    // The server's own rectangle first: SDL keeps the display sizes of its start.
    auto* handle = static_cast<SDL_Window*>(pHandle);
    if (DesktopPlacement::GetDisplayRect(handle, display))
        return true;
    const int index = SDL_GetWindowDisplayIndex(handle);
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(index >= 0 ? index : 0, &bounds) != 0)
        return false;
    display = {bounds.x, bounds.y, bounds.w, bounds.h};
    return true;
}

bool Window::FollowTheDisplay()
{
    auto* handle = static_cast<SDL_Window*>(pHandle);
    if (!IsFullScreen() || DesktopPlacement::HasFullScreenManager(handle))
        return false;
    DesktopRect display;
    DesktopRect actual;
    if (!GetDisplayRect(display) || !DesktopPlacement::GetActualRect(handle, actual) || actual == display)
        return false;
    if (!DesktopPlacement::Place(handle, display))
        return false;
    // SDL keeps the size it asked for: the one the server gave is read back.
    bPlacedOverTheDisplay = true;
    if (!DesktopPlacement::GetActualRect(handle, oCovered))
        oCovered = display;
    return true;
}

bool Window::LeaveFullScreen()
{
    if (!IsFullScreen())
        return true;
    auto* handle = static_cast<SDL_Window*>(pHandle);
    if (SDL_SetWindowFullscreen(handle, 0) != 0)
        return false;
    // A window made full screen elsewhere (a host's) has no desktop size of ours.
    if (iWindowedWidth > 0 && iWindowedHeight > 0)
        SDL_SetWindowSize(handle, iWindowedWidth, iWindowedHeight);
    // A window manager puts back the place it took the window from; without one, the
    // window goes back to where it was before it was placed over the display.
    if (bPlacedOverTheDisplay && iWindowedWidth > 0 && iWindowedHeight > 0)
    {
        SDL_SetWindowPosition(handle, iWindowedX, iWindowedY);
        const DesktopRect windowed{iWindowedX, iWindowedY, iWindowedWidth, iWindowedHeight};
        DesktopRect actual;
        if (DesktopPlacement::GetActualRect(handle, actual) && !(actual == windowed))
            DesktopPlacement::Place(handle, windowed);
    }
    bPlacedOverTheDisplay = false;
    return true;
}

void Window::Show()
{
    SDL_ShowWindow(static_cast<SDL_Window*>(pHandle));
    bVisible = true;
}

void Window::Hide()
{
    SDL_HideWindow(static_cast<SDL_Window*>(pHandle));
    bVisible = false;
}

void Window::Activate()
{
    SDL_RaiseWindow(static_cast<SDL_Window*>(pHandle));
}

bool Window::RemakeForGL(int samples)
{
    if (bHostOwned)
    {
        bool forGL = (SDL_GetWindowFlags(static_cast<SDL_Window*>(pHandle)) & SDL_WINDOW_OPENGL) != 0;
        if (!forGL)
            std::snprintf(sLastError, sizeof(sLastError), "the host's window was not made for OpenGL");
        return forGL;
    }
    if (samples == iSamples)
        return true;
    SetGLPixelFormat(samples, false);
    int width = GetWidth();
    int height = GetHeight();
    int x = 0;
    int y = 0;
    GetPosition(x, y);
    SDL_Window* handle = MakeSDLWindow(sTitle, x, y, width, height, bVisible, true, bResizable);
    if (!handle)
    {
        std::snprintf(sLastError, sizeof(sLastError), "cannot create a GL window: %s", SDL_GetError());
        return false;
    }
    SDL_DestroyWindow(static_cast<SDL_Window*>(pHandle));
    pHandle = handle;
    SDL_SetWindowData(handle, kDataName, this);
    iSamples = samples;
    return true;
}

} // namespace Quarrion::Platform
