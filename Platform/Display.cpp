/*
 * Answers display questions from SDL and hands full-screen switches on to the window itself. The
 * three mode queries start the video system before asking SDL and pass each result through one
 * conversion, so callers see the same depth convention everywhere. Callers reach the display
 * through a replaceable pointer, which starts at the built-in SDL one.
 */
#include "Platform/Display.h"

#include "Platform/VideoSystem.h"
#include "Platform/Window.h"

#include <SDL2/SDL.h>

namespace Quarrion::Platform
{

namespace
{
DisplayMode FromSDL(const SDL_DisplayMode& mode)
{
    DisplayMode result;
    result.iWidth = mode.w;
    result.iHeight = mode.h;
    result.iBitsPerPixel = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    // SDL counts 24-bit colour with its padding byte as 24; the display runs it at 32.
    if (result.iBitsPerPixel == 24 && SDL_BYTESPERPIXEL(mode.format) == 4)
        result.iBitsPerPixel = 32;
    result.iRefreshRate = mode.refresh_rate;
    return result;
}

// The main display as SDL reports it (display index 0).
class SystemDisplay : public Display
{
public:
    bool GetCurrentMode(DisplayMode& mode) override
    {
        SDL_DisplayMode current;
        if (!StartVideoSystem() || SDL_GetCurrentDisplayMode(0, &current) != 0)
            return false;
        mode = FromSDL(current);
        return true;
    }

    bool GetModes(std::vector<DisplayMode>& modes) override
    {
        modes.clear();
        if (!StartVideoSystem())
            return false;
        // A negative count, SDL's sign of failure, skips the loop and leaves the list empty, which
        // is reported as false. A single unreadable mode is just left out.
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i)
        {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) == 0)
                modes.push_back(FromSDL(mode));
        }
        return !modes.empty();
    }

    bool GetClosestMode(int width, int height, int bitsPerPixel, DisplayMode& mode) override
    {
        if (!StartVideoSystem())
            return false;
        SDL_DisplayMode wanted = {};
        wanted.w = width;
        wanted.h = height;
        // RGB888 has 24 colour bits in 4 bytes, so FromSDL reports it as 32. Any other depth
        // leaves the format 0, which lets SDL fall back to the desktop's format.
        wanted.format = bitsPerPixel == 32 ? SDL_PIXELFORMAT_RGB888 : 0;
        SDL_DisplayMode closest;
        if (!SDL_GetClosestDisplayMode(0, &wanted, &closest) || closest.w == 0 || closest.h == 0)
            return false;
        mode = FromSDL(closest);
        return true;
    }

    bool EnterFullScreen(Window* window, const DisplayMode& mode) override
    {
        return window->EnterFullScreen(mode.iWidth, mode.iHeight, mode.iRefreshRate);
    }

    bool LeaveFullScreen(Window* window) override { return window->LeaveFullScreen(); }
};

SystemDisplay oSystemDisplay;
// Not owned and not locked: an installed display must outlive its use here.
Display* pMainDisplay = &oSystemDisplay;
} // namespace

Display& Display::GetMain()
{
    return *pMainDisplay;
}

void Display::SetMain(Display* display)
{
    pMainDisplay = display ? display : &oSystemDisplay;
}

} // namespace Quarrion::Platform
