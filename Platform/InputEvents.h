#pragma once

#include <cstdint>

namespace Quarrion::Platform
{

class Window;

// Keys by their place on the keyboard: the USB HID keyboard usages (usage page 7),
// which do not change with the keyboard layout. Only the usages the input device
// names are listed; any other key arrives with its own usage number.
enum KeyUsage : uint16_t
{
    kKeyUsageA = 0x04, // A..Z follow in order up to 0x1D
    kKeyUsage1 = 0x1E, // 1..9 follow, then 0 at 0x27
    kKeyUsage0 = 0x27,
    kKeyUsageReturn = 0x28,
    kKeyUsageEscape = 0x29,
    kKeyUsageBackspace = 0x2A,
    kKeyUsageTab = 0x2B,
    kKeyUsageSpace = 0x2C,
    kKeyUsageCapsLock = 0x39,
    kKeyUsageF1 = 0x3A, // F1..F12 follow in order up to 0x45
    kKeyUsageInsert = 0x49,
    kKeyUsageHome = 0x4A,
    kKeyUsagePageUp = 0x4B,
    kKeyUsageDelete = 0x4C,
    kKeyUsageEnd = 0x4D,
    kKeyUsagePageDown = 0x4E,
    kKeyUsageRight = 0x4F,
    kKeyUsageLeft = 0x50,
    kKeyUsageDown = 0x51,
    kKeyUsageUp = 0x52,
    kKeyUsageKeypad1 = 0x59, // keypad 1..9 follow, then keypad 0 at 0x62
    kKeyUsageKeypad0 = 0x62,
    kKeyUsageLeftControl = 0xE0,
    kKeyUsageLeftShift = 0xE1,
    kKeyUsageLeftAlt = 0xE2,
    kKeyUsageLeftSuper = 0xE3,
    kKeyUsageRightControl = 0xE4,
    kKeyUsageRightShift = 0xE5,
    kKeyUsageRightAlt = 0xE6,
    kKeyUsageRightSuper = 0xE7,
    // Keys past the keyboard page (media keys, the mode switch) count from here.
    kKeyUsageCount = 512,
};

// One raw key press or release, repeats left out.
struct KeyEvent
{
    uint16_t iUsage;
    // The character the key produces in the current layout without modifiers, as a
    // Unicode code point; 0 for a key that produces none (arrows, F keys...).
    uint32_t iCodePoint;
    // The first UTF-16 unit of the text the press typed; the release carries the
    // press's. 0 when the press typed nothing (a control chord, an arrow...).
    uint16_t iText;
    bool bDown;
    // Control, Shift, Alt, Super, Caps Lock and the mode switch: keys that change
    // what others type rather than type themselves.
    bool bModifier;
};

// The handlers of the input window. Installed ones are called from the event loop's
// pump (EventLoop::DispatchPendingEvents), between frames, on the main thread.
using KeyEventHandler = void (*)(const KeyEvent& event, void* userData);
// delta: the vertical wheel's notches, positive away from the user.
using WheelEventHandler = void (*)(int delta, void* userData);

// Installs the handlers that receive every key and vertical wheel event of the
// application's windows, and starts following the window's focus from its events.
// Replaces handlers installed before. Either handler may be null.
void InstallInputHandlers(Window* window, KeyEventHandler onKey, WheelEventHandler onWheel, void* userData);
// Removes the handlers; events go on being dropped as before.
void RemoveInputHandlers();

} // namespace Quarrion::Platform
