#pragma once

#include "Platform/DesktopPlacement.h"

namespace Quarrion::Platform
{

// A top-level window of the desktop (or of SDL's offscreen driver when there is no
// display) that can carry an OpenGL context. The host creates it; the graphics device
// draws into it through a GLContext.
//
// SDL fixes a window's GL pixel format when the window is created, so asking for a
// context with another multisample count remakes the window underneath (same title,
// size and visibility); callers only ever hold the Window, never what is beneath.
// A host's window wrapped by HostWindow is never remade nor destroyed here.
class Window
{
public:
    // The name under which an SDL window carries its Window.
    static constexpr const char* kDataName = "Quarrion.Window";


    // A new window of the given size, shown or hidden; null when the video system or
    // the window cannot be made (GetLastError says why).
    static Window* Create(const char* title, int width, int height, bool visible);
    // The same at a position on the desktop, resizable by the user or not.
    static Window* CreateAt(const char* title, int x, int y, int width, int height, bool visible, bool resizable);
    // The desktop area windows may take on the main display (without task bars);
    // false when the video system cannot tell.
    static bool GetUsableBounds(int& x, int& y, int& width, int& height);
    // The reason the video system or the last window could not be made, as the video
    // system gave it.
    static const char* GetLastError();
    // Destroys the window (only the wrapper of a host's window); its GL contexts must
    // have been destroyed first. Null is allowed.
    static void Destroy(Window* window);
    // The Window of an SDL window (one made here or a host's wrapped one); null for a
    // window without one.
    static Window* FromHandle(void* handle);

    // The window's size; while full screen, the size it covers.
    int GetWidth() const;
    int GetHeight() const;
    // The size the window has on the desktop: its size while windowed; while full
    // screen, the size it takes back when it leaves full screen.
    void GetWindowedSize(int& width, int& height) const;
    // Sets the window's desktop size; a full-screen window keeps covering the display
    // and takes this size when it leaves full screen.
    void SetSize(int width, int height);
    void Show();
    void Hide();
    // Brings a shown window to the front and gives it the input focus.
    void Activate();
    bool IsVisible() const { return bVisible; }
    // Covers the display with the window in the display mode, shown (a hidden window
    // too), in front and with the keyboard; false when the system refuses the mode or
    // the switch. The desktop size and place are kept for the return. Where no window
    // manager takes the request (an X session without one), the window is placed over
    // the display here, and false is answered unless the server then has it there.
    bool EnterFullScreen(int width, int height, int refreshRate);
    // Returns the window to the desktop at its desktop size (and, where it was placed
    // over the display here, its desktop place), still shown; false when the system
    // refuses.
    bool LeaveFullScreen();
    bool IsFullScreen() const;
    // After the display changed size (the user changed the resolution, or docked a
    // laptop): a full-screen window that nothing else places covers the display's new
    // size, placed here. Under a window manager that takes the full-screen request the
    // manager does it. True when the window was placed anew.
    bool FollowTheDisplay();
    bool IsResizable() const { return bResizable; }
    // Where the window lies on the desktop.
    void GetPosition(int& x, int& y) const;
    // The multisample count the window's pixel format was made with (0 for none).
    int GetPixelFormatSamples() const { return iSamples; }

    // What SDL knows the window by; only the platform layer reads it.
    void* GetHandle() const { return pHandle; }
    // Remakes the window with a GL pixel format: double buffer, depth 24 and the given
    // multisample count (0 for none). False when the window cannot be remade; the
    // window then keeps its previous surface when there was one. A host's window is
    // taken as it is: true when the host made it for OpenGL, false otherwise.
    bool RemakeForGL(int samples);
    // A host's window, wrapped: the host made it and destroys it.
    bool IsHostOwned() const { return bHostOwned; }

private:
    friend class HostWindow;

    Window() = default;
    ~Window() = default;

    // After the full-screen request: where nothing takes it, places the window over the
    // display; false when the window does not cover it then.
    bool CoverTheDisplay();
    // The display's rectangle as the server has it now (as SDL last read it off X).
    bool GetDisplayRect(DesktopRect& display) const;

    void* pHandle = nullptr;
    char sTitle[128] = {};
    int iSamples = -1;
    // The desktop size while the window is full screen.
    int iWindowedWidth = 0;
    int iWindowedHeight = 0;
    // The desktop place while the window is full screen.
    int iWindowedX = 0;
    int iWindowedY = 0;
    // Placed over the display here, not by a window manager: the return puts it back.
    bool bPlacedOverTheDisplay = false;
    // The rectangle the server gave the window placed here.
    DesktopRect oCovered;
    bool bVisible = false;
    bool bResizable = false;
    bool bHostOwned = false;
};

} // namespace Quarrion::Platform
