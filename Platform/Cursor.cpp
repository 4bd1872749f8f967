#include "Platform/Cursor.h"

#include "Platform/VideoSystem.h"

#include <SDL2/SDL.h>

namespace Quarrion::Platform
{

bool SetSystemCursor(CursorShape)
{
    if (!StartVideoSystem())
        return false;
    // Made once and kept for the process, as SDL keeps the current cursor in use.
    static SDL_Cursor* arrow = nullptr;
    if (!arrow)
        arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (!arrow)
        return false;
    SDL_SetCursor(arrow);
    return true;
}

bool ShowSystemCursor(bool show)
{
    return StartVideoSystem() && SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE) >= 0;
}

} // namespace Quarrion::Platform
