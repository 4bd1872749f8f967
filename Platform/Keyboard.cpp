/*
 * Translates between SDL's modifier state and the KeyModifier bits. Reading accepts either side of
 * a key, while writing sets the left one, so a held right Shift that is read and written back
 * becomes left Shift.
 */
#include "Platform/Keyboard.h"

#include <SDL2/SDL.h>

namespace Quarrion::Platform
{

uint32_t GetKeyModifiers()
{
    SDL_Keymod state = SDL_GetModState();
    uint32_t modifiers = 0;
    if (state & KMOD_SHIFT)
        modifiers |= kKeyModifierShift;
    if (state & KMOD_CTRL)
        modifiers |= kKeyModifierControl;
    if (state & KMOD_ALT)
        modifiers |= kKeyModifierOption;
    if (state & KMOD_GUI)
        modifiers |= kKeyModifierCommand;
    return modifiers;
}

void SetKeyModifiers(uint32_t modifiers)
{
    // Starting from none clears whatever is not asked for, including Caps Lock and Num Lock, which
    // have no KeyModifier bit.
    int state = KMOD_NONE;
    if (modifiers & kKeyModifierShift)
        state |= KMOD_LSHIFT;
    if (modifiers & kKeyModifierControl)
        state |= KMOD_LCTRL;
    if (modifiers & kKeyModifierOption)
        state |= KMOD_LALT;
    if (modifiers & kKeyModifierCommand)
        state |= KMOD_LGUI;
    SDL_SetModState(static_cast<SDL_Keymod>(state));
}

} // namespace Quarrion::Platform
