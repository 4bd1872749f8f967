/*
 * Gives SDL windows made by a host a Window object and remembers the wrappers it made. A handle
 * that already has a Window gets that one back and adds nothing to the list.
 */
#include "Platform/HostWindow.h"

#include "Platform/Window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

namespace Quarrion::Platform
{

namespace
{
std::vector<Window*> aHostWrappers;
}

Window* HostWindow::Wrap(void* handle)
{
    if (!handle)
        return nullptr;
    if (Window* known = Window::FromHandle(handle))
        return known;
    auto* sdlWindow = static_cast<SDL_Window*>(handle);
    auto* window = new Window();
    window->pHandle = handle;
    window->bHostOwned = true;
    Uint32 flags = SDL_GetWindowFlags(sdlWindow);
    window->bVisible = (flags & SDL_WINDOW_SHOWN) != 0;
    window->bResizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
    SDL_SetWindowData(sdlWindow, Window::kDataName, window);
    aHostWrappers.push_back(window);
    return window;
}

void HostWindow::ReleaseAll()
{
    std::vector<Window*> wrappers;
    // The list is emptied before the first Destroy, so a call made during destruction finds no
    // deleted wrapper in it.
    wrappers.swap(aHostWrappers);
    for (Window* window : wrappers)
        Window::Destroy(window);
}

} // namespace Quarrion::Platform
