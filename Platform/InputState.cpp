/*
 * Answers the input device's polls about pointer, window and keyboard from the state SDL keeps,
 * without handling events itself. Each window query first gets the SDL handle through HandleOf,
 * where a null Window gives a null handle and so a false result or no action. The answers are only
 * as fresh as SDL's last event pump, apart from the desktop pointer position, which is asked for
 * directly.
 */
#include "Platform/InputState.h"

#include "Platform/InputDispatch.h"
#include "Platform/Window.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace Quarrion::Platform
{

namespace
{
SDL_Window* HandleOf(Window* window)
{
    return window ? static_cast<SDL_Window*>(window->GetHandle()) : nullptr;
}

// Drivers without a desktop (offscreen, dummy) keep only a position relative to a
// window; asking for the global one would answer that position.
bool HasGlobalPointer()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    // No driver at all, before the video system runs, counts as having no global pointer.
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}
} // namespace

bool GetPointerState(Window* window, PointerState& state)
{
    SDL_Window* handle = HandleOf(window);
    if (!handle || !SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    int x = 0;
    int y = 0;
    Uint32 buttons = 0;
    // Over the window, the position its own events last gave; elsewhere the desktop's
    // (which X11 refreshes from raw input events only).
    if (SDL_GetMouseFocus() != handle && HasGlobalPointer())
    {
        buttons = SDL_GetGlobalMouseState(&x, &y);
        int left = 0;
        int top = 0;
        SDL_GetWindowPosition(handle, &left, &top);
        // From desktop to window coordinates: a pointer at (500, 300) with the window at (400,
        // 350) becomes (100, -50), negative because it is above the window.
        x -= left;
        y -= top;
    }
    else
    {
        buttons = SDL_GetMouseState(&x, &y);
    }
    state.iX = x;
    state.iY = y;
    state.bLeft = (buttons & SDL_BUTTON_LMASK) != 0;
    state.bRight = (buttons & SDL_BUTTON_RMASK) != 0;
    state.bMiddle = (buttons & SDL_BUTTON_MMASK) != 0;
    return true;
}

void WarpPointer(Window* window, int x, int y)
{
    if (SDL_Window* handle = HandleOf(window))
        SDL_WarpMouseInWindow(handle, x, y);
}

void ShowPointer()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(SDL_ENABLE);
}

bool IsWindowFullScreen(Window* window)
{
    SDL_Window* handle = HandleOf(window);
    return handle && (SDL_GetWindowFlags(handle) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool IsWindowActive(Window* window)
{
    SDL_Window* handle = HandleOf(window);
    if (!handle)
        return false;
    Uint32 flags = SDL_GetWindowFlags(handle);
    if (!(flags & SDL_WINDOW_SHOWN) || (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)))
        return false;
    bool focus = false;
    // For the input window the focus followed from its events decides; for others SDL's flag does.
    return GetInputWindowFocus(window, focus) ? focus : (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool GetWindowDisplaySize(Window* window, int& width, int& height)
{
    SDL_Window* handle = HandleOf(window);
    SDL_Rect bounds;
    // An index of -1 stands for a missing window too, so one test covers both failures, and width
    // and height are then left untouched.
    int display = handle ? SDL_GetWindowDisplayIndex(handle) : -1;
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0)
        return false;
    width = bounds.w;
    height = bounds.h;
    return true;
}

bool IsKeyUsageDown(uint16_t usage)
{
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    // SDL gives the length of its key array; a usage beyond it reads as not held.
    return keys && usage < count && keys[usage] != 0;
}

uint32_t GetKeyUsageCodePoint(uint16_t usage)
{
    if (usage >= SDL_NUM_SCANCODES)
        return 0;
    SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(usage));
    // Keys without a character carry the scancode flag and give 0, as Up does; the A key on a US
    // layout gives 0x61, the lower-case letter.
    return (key & SDLK_SCANCODE_MASK) || key < 0 ? 0u : static_cast<uint32_t>(key);
}

} // namespace Quarrion::Platform
