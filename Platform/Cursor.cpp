/*
 * Turns cursor shapes into SDL system cursors and shows, hides or sets them, each time after
 * making sure the video system has started.
 */
#include "Platform/Cursor.h"

#include "Platform/VideoSystem.h"

#include <SDL2/SDL.h>

namespace Quarrion::Platform
{

namespace
{
SDL_SystemCursor ToSDLCursor(CursorShape shape)
{
    switch (shape)
    {
    case CursorShape::kPointingHand:
        return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::kCross:
        return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorShape::kWatch:
        return SDL_SYSTEM_CURSOR_WAIT;
    case CursorShape::kIBeam:
        return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::kArrow:
        break;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}
}

bool SetSystemCursor(CursorShape shape)
{
    if (!StartVideoSystem())
        return false;
    // Each shape is made once and kept for the process, as SDL keeps the current
    // cursor in use.
    static SDL_Cursor* cursors[SDL_NUM_SYSTEM_CURSORS] = {};
    SDL_SystemCursor id = ToSDLCursor(shape);
    // A failed creation leaves the slot null, so the next call for that shape tries again.
    if (!cursors[id])
        cursors[id] = SDL_CreateSystemCursor(id);
    if (!cursors[id])
        return false;
    SDL_SetCursor(cursors[id]);
    return true;
}

bool ShowSystemCursor(bool show)
{
    // SDL_ShowCursor gives the cursor's state or a negative error, so a successful hide, which
    // returns 0, counts as true.
    return StartVideoSystem() && SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE) >= 0;
}

} // namespace Quarrion::Platform
