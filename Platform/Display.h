#pragma once

#include <vector>

namespace Quarrion::Platform
{

class Window;

// A display mode of the main display.
struct DisplayMode
{
    int iWidth = 0;
    int iHeight = 0;
    int iBitsPerPixel = 0;
    int iRefreshRate = 0; // hertz, 0 when unknown
};

// The main display: its modes and the switch of a window to full screen. The system's
// display (over SDL) serves by default; tests install a display of their own.
class Display
{
public:
    virtual ~Display() = default;

    // The mode the main display runs now; false when it cannot be told.
    virtual bool GetCurrentMode(DisplayMode& mode) = 0;
    // Every mode the main display offers, as the system lists them; false when none.
    virtual bool GetModes(std::vector<DisplayMode>& modes) = 0;
    // The mode closest to the size at the bits per pixel; false when no mode fits.
    virtual bool GetClosestMode(int width, int height, int bitsPerPixel, DisplayMode& mode) = 0;
    // Shows the window full screen in the mode; false when the system refuses.
    virtual bool EnterFullScreen(Window* window, const DisplayMode& mode) = 0;
    // Returns the window to the desktop in its former mode; false when refused.
    virtual bool LeaveFullScreen(Window* window) = 0;

    // The display in use.
    static Display& GetMain();
    // Installs display as the one in use (not owned); null puts the system's back.
    static void SetMain(Display* display);
};

} // namespace Quarrion::Platform
