/*
 * Turns SDL's key, text, wheel and focus events into calls of one installed pair of handlers. SDL
 * reports a key press and the text it types as two events, so the press of an ordinary key is held
 * in oInput until its text, another key or wheel event, an unrelated event or FlushInputEvents
 * sends it on. Modifier presses and all releases go out at once, after any press still waiting.
 * Handlers therefore see keys in the order SDL queued them.
 */
#include "Platform/InputEvents.h"

#include "Platform/InputDispatch.h"
#include "Platform/Window.h"

#include <SDL2/SDL.h>

namespace Quarrion::Platform
{

// SDL's scancodes are the USB usages, which the key usages above rely on.
constexpr bool IsSameUsage(SDL_Scancode scancode, KeyUsage usage)
{
    return static_cast<int>(scancode) == static_cast<int>(usage);
}
// The last check also sizes aPressText: each scancode below SDL_NUM_SCANCODES is a valid index
// into it.
static_assert(IsSameUsage(SDL_SCANCODE_A, kKeyUsageA) && IsSameUsage(SDL_SCANCODE_1, kKeyUsage1) &&
              IsSameUsage(SDL_SCANCODE_0, kKeyUsage0) && IsSameUsage(SDL_SCANCODE_RETURN, kKeyUsageReturn) &&
              IsSameUsage(SDL_SCANCODE_TAB, kKeyUsageTab) && IsSameUsage(SDL_SCANCODE_F1, kKeyUsageF1) &&
              IsSameUsage(SDL_SCANCODE_UP, kKeyUsageUp) && IsSameUsage(SDL_SCANCODE_KP_0, kKeyUsageKeypad0) &&
              IsSameUsage(SDL_SCANCODE_LCTRL, kKeyUsageLeftControl) &&
              IsSameUsage(SDL_SCANCODE_RGUI, kKeyUsageRightSuper) &&
              IsSameUsage(SDL_NUM_SCANCODES, kKeyUsageCount));

namespace
{
struct InputHandlers
{
    Window* pWindow = nullptr;
    KeyEventHandler pOnKey = nullptr;
    WheelEventHandler pOnWheel = nullptr;
    void* pUserData = nullptr;
    bool bFocus = false;
    // A press that waits for the text SDL queues after it.
    bool bPressPending = false;
    KeyEvent oPendingPress{};
    // The text unit of each key's last press, which its release carries.
    uint16_t aPressText[kKeyUsageCount] = {};
};
InputHandlers oInput;

uint32_t InputWindowID()
{
    // SDL numbers its windows from 1, so the 0 given without an input window matches no window's
    // events.
    return oInput.pWindow ? SDL_GetWindowID(static_cast<SDL_Window*>(oInput.pWindow->GetHandle())) : 0;
}

bool IsModifierScancode(SDL_Scancode scancode)
{
    // The eight left and right modifiers form one run, 0xE0 to 0xE7; Caps Lock and the mode switch
    // lie outside it.
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) || scancode == SDL_SCANCODE_CAPSLOCK ||
           scancode == SDL_SCANCODE_MODE;
}

// The first UTF-16 unit of UTF-8 text, or 0 when the text takes more than two units.
uint16_t FirstUTF16Unit(const char* text)
{
    uint16_t first = 0;
    uint32_t units = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes)
    {
        uint32_t codePoint = *bytes;
        // The lead byte tells how many continuation bytes follow. For E2 82 AC it is 2: the lead
        // leaves 0x2, then 0x82, then 0x20AC, the euro sign.
        int extra = codePoint >= 0xF0 ? 3 : codePoint >= 0xE0 ? 2 : codePoint >= 0xC0 ? 1 : 0;
        codePoint &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        ++bytes;
        // The test for a continuation byte also fails on the terminating zero, so a sequence cut
        // short does not run past the end of the text.
        for (int i = 0; i < extra && (*bytes & 0xC0) == 0x80; ++i, ++bytes)
            codePoint = codePoint << 6 | (*bytes & 0x3F);
        // Beyond 0xFFFF this is the high surrogate: U+1F600 less 0x10000 is 0xF600, whose top bits
        // 0x3D give 0xD83D. It counts as two units, so one such character still passes the limit
        // below and two do not.
        uint16_t unit = codePoint >= 0x10000 ? static_cast<uint16_t>(0xD800 + ((codePoint - 0x10000) >> 10))
                                             : static_cast<uint16_t>(codePoint);
        if (units == 0)
            first = unit;
        units += codePoint >= 0x10000 ? 2 : 1;
    }
    return units <= 2 ? first : 0;
}

void DeliverKey(const KeyEvent& event)
{
    if (oInput.pOnKey)
        oInput.pOnKey(event, oInput.pUserData);
}

void DeliverPendingPress()
{
    if (!oInput.bPressPending)
        return;
    // Cleared before the handler runs, so a handler that comes back here does not deliver the same
    // press twice.
    oInput.bPressPending = false;
    oInput.aPressText[oInput.oPendingPress.iUsage] = oInput.oPendingPress.iText;
    DeliverKey(oInput.oPendingPress);
}

void HandleKey(const SDL_KeyboardEvent& key)
{
    // Sends an earlier press first, which keeps the order and records its text before a release
    // looks it up below.
    DeliverPendingPress();
    if (key.repeat)
        return;
    // A scancode past the table becomes 0 and so stays a valid index.
    auto scancode = static_cast<uint16_t>(key.keysym.scancode < SDL_NUM_SCANCODES ? key.keysym.scancode : 0);
    KeyEvent event{};
    event.iUsage = scancode;
    // Keycodes that carry the scancode flag name keys without a character.
    event.iCodePoint = (key.keysym.sym & SDLK_SCANCODE_MASK) ? 0u : static_cast<uint32_t>(key.keysym.sym);
    event.bDown = key.type == SDL_KEYDOWN;
    event.bModifier = IsModifierScancode(key.keysym.scancode);
    if (event.bDown && !event.bModifier)
    {
        oInput.oPendingPress = event;
        oInput.bPressPending = true;
        return;
    }
    // A release types nothing itself, so it repeats the text its press left in aPressText; a
    // modifier's press has none.
    event.iText = event.bDown ? 0 : oInput.aPressText[scancode];
    DeliverKey(event);
}
} // namespace

void InstallInputHandlers(Window* window, KeyEventHandler onKey, WheelEventHandler onWheel, void* userData)
{
    oInput.pWindow = window;
    oInput.pOnKey = onKey;
    oInput.pOnWheel = onWheel;
    oInput.pUserData = userData;
    // A press waiting for the earlier handlers is dropped rather than handed to the new ones.
    oInput.bPressPending = false;
    oInput.bFocus = window && window->GetHandle() &&
                    (SDL_GetWindowFlags(static_cast<SDL_Window*>(window->GetHandle())) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void RemoveInputHandlers()
{
    oInput = InputHandlers{};
}

bool GetInputWindowFocus(const Window* window, bool& focus)
{
    if (!window || window != oInput.pWindow)
        return false;
    focus = oInput.bFocus;
    return true;
}

bool DispatchInputEvent(const SDL_Event& event)
{
    if (!oInput.pOnKey && !oInput.pOnWheel)
        return false;
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        HandleKey(event.key);
        return true;
    case SDL_TEXTINPUT:
        // Text with no press waiting, such as that of a key repeat, is dropped but still counts as
        // taken.
        if (oInput.bPressPending)
        {
            oInput.oPendingPress.iText = FirstUTF16Unit(event.text.text);
            DeliverPendingPress();
        }
        return true;
    case SDL_MOUSEWHEEL:
    {
        DeliverPendingPress();
        // A flipped wheel reports its values inverted, so y of -1 becomes a delta of 1. Purely
        // horizontal movement leaves 0 and calls nothing.
        int delta = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (delta != 0 && oInput.pOnWheel)
            oInput.pOnWheel(delta, oInput.pUserData);
        return true;
    }
    case SDL_WINDOWEVENT:
        // Noted only: the window's own handler sees the event too.
        if (event.window.windowID == InputWindowID())
        {
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                oInput.bFocus = true;
            else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                oInput.bFocus = false;
        }
        return false;
    default:
        DeliverPendingPress();
        return false;
    }
}

void FlushInputEvents()
{
    DeliverPendingPress();
}

} // namespace Quarrion::Platform
