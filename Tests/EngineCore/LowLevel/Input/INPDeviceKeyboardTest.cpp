// Keys and text pushed into SDL's queue reach the input device through the event
// loop's pump, as the window system's own would.
#include "INPDeviceSupport.h"

#include "EngineCore/Kernel/Kernel.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using INPDeviceKeyboard = INPDeviceWindow;

// Feeds SDL key, text, wheel and focus changes to the input device and checks its two outputs: the
// state of each key, asked with IsKeyDown, and a queue of press and release events, emptied by
// PeekNextKeyboardEvent. Pushed events take effect when Pump runs, while a change of window focus
// is noticed in Update. A KeyCase is one row for the first test: the SDL event to push and the key
// code and character expected from it.
struct KeyCase
{
    const char* pWhat;
    SDL_Scancode eScancode;
    SDL_Keycode iKeycode;
    const char* pText; // the text the press types, null for none
    uint8_t iKey;
    // One 16-bit unit. Text outside that range keeps only its first UTF-16 unit: U+1D11E is the
    // pair 0xD834 0xDD1E, and 0xD834 is expected.
    uint16_t iCharacter;
};

TEST_F(INPDeviceKeyboard, KeysFindTheirCodesAndCharacters)
{
    // The code follows SDL's keycode, not the position of the key: '!' typed with Shift on the 1
    // key has the code of 1, 57, but on a key of its own it has 78. The character is the typed
    // text if there is any; otherwise it comes from the key, such as 'c' for Ctrl+c or 0x1B for
    // Escape, or is 0.
    const KeyCase cases[] = {
        {"a", SDL_SCANCODE_A, SDLK_a, "a", 0, 'a'},
        {"A with Shift", SDL_SCANCODE_A, SDLK_a, "A", 0, 'A'},
        {"z", SDL_SCANCODE_Z, SDLK_z, "z", 25, 'z'},
        {"Ctrl+c types nothing", SDL_SCANCODE_C, SDLK_c, nullptr, 2, 'c'},
        {"Up", SDL_SCANCODE_UP, SDLK_UP, nullptr, 30, 0x1E},
        {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, nullptr, 31, 0x1F},
        {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, nullptr, 32, 0x1D},
        {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, nullptr, 33, 0x1C},
        {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, nullptr, 34, 0x1B},
        {"Return", SDL_SCANCODE_RETURN, SDLK_RETURN, nullptr, 35, 0x0D},
        {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, " ", 36, 0x20},
        {"Page Up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, nullptr, 37, 0x0B},
        {"Page Down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, nullptr, 38, 0x0C},
        {"Home", SDL_SCANCODE_HOME, SDLK_HOME, nullptr, 39, 0x01},
        {"End", SDL_SCANCODE_END, SDLK_END, nullptr, 40, 0x04},
        {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, nullptr, 41, 0},
        {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, nullptr, 42, 0x7F},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, nullptr, 43, 0x09},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, nullptr, 44, 0},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, nullptr, 55, 0},
        {"0", SDL_SCANCODE_0, SDLK_0, "0", 56, '0'},
        {"9", SDL_SCANCODE_9, SDLK_9, "9", 65, '9'},
        {"! with Shift on the 1 key", SDL_SCANCODE_1, SDLK_1, "!", 57, '!'},
        {"keypad 0", SDL_SCANCODE_KP_0, SDLK_KP_0, "0", 66, '0'},
        {"keypad 9", SDL_SCANCODE_KP_9, SDLK_KP_9, "9", 75, '9'},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, nullptr, 76, 0x08},
        {"comma", SDL_SCANCODE_COMMA, SDLK_COMMA, ",", 77, ','},
        {"! on its own key", SDL_SCANCODE_SLASH, SDLK_EXCLAIM, "!", 78, '!'},
        {"at sign", SDL_SCANCODE_2, SDLK_AT, "@", 85, '@'},
        {"backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, "\\", 96, '\\'},
        {"dollar", SDL_SCANCODE_RIGHTBRACKET, SDLK_DOLLAR, "$", 97, '$'},
        {"character 0x80", SDL_SCANCODE_NONUSBACKSLASH, 0x80, nullptr, 98, 0x80},
        {"ampersand", SDL_SCANCODE_1, SDLK_AMPERSAND, "&", 99, '&'},
        {"vertical bar", SDL_SCANCODE_NONUSBACKSLASH, '|', "|", 106, '|'},
        {"e grave finds 107", SDL_SCANCODE_7, 0xE8, "\xC3\xA8", 107, 0xE8},
        {"e acute finds 108", SDL_SCANCODE_2, 0xE9, "\xC3\xA9", 108, 0xE9},
        {"a grave", SDL_SCANCODE_0, 0xE0, "\xC3\xA0", 109, 0xE0},
        {"c cedilla", SDL_SCANCODE_9, 0xE7, "\xC3\xA7", 110, 0xE7},
        {"u grave", SDL_SCANCODE_APOSTROPHE, 0xF9, "\xC3\xB9", 111, 0xF9},
        {"percent", SDL_SCANCODE_5, SDLK_PERCENT, "%", 114, '%'},
        {"a key without code", SDL_SCANCODE_F13, SDLK_F13, nullptr, 255, 0},
        {"text beyond the first unit", SDL_SCANCODE_E, 0x20AC, "\xE2\x82\xAC", 255, 0x20AC},
        {"text of a surrogate pair", SDL_SCANCODE_G, 0x1D11E, "\xF0\x9D\x84\x9E", 255, 0xD834},
    };
    for (const KeyCase& c : cases)
    {
        // SDL delivers a press and its text as two events. Both are pushed before the one Pump, so
        // the text can be joined to its press.
        PushKey(c.eScancode, c.iKeycode, true);
        if (c.pText)
            PushText(c.pText);
        Pump();
        EXPECT_TRUE(oInput.IsKeyDown(static_cast<INPDevice::Key>(c.iKey))) << c.pWhat;
        // No text comes with a release, so its character has to be remembered from the press.
        PushKey(c.eScancode, c.iKeycode, false);
        Pump();
        EXPECT_FALSE(oInput.IsKeyDown(static_cast<INPDevice::Key>(c.iKey))) << c.pWhat;

        // Despite its name the call takes the event out: the second one returns the release and
        // the third returns null.
        INPDevice::KeyboardEvent* down = oInput.PeekNextKeyboardEvent();
        ASSERT_NE(down, nullptr) << c.pWhat;
        EXPECT_EQ(down->iKey, c.iKey) << c.pWhat;
        EXPECT_EQ(down->iCharacter, c.iCharacter) << c.pWhat;
        EXPECT_EQ(down->bDown, 1) << c.pWhat;
        INPDevice::KeyboardEvent* up = oInput.PeekNextKeyboardEvent();
        ASSERT_NE(up, nullptr) << c.pWhat;
        EXPECT_EQ(up->iKey, c.iKey) << c.pWhat;
        EXPECT_EQ(up->iCharacter, c.iCharacter) << c.pWhat << ": the release carries the press's character";
        EXPECT_EQ(up->bDown, 0) << c.pWhat;
        // Exactly two events per key, which also leaves the queue empty for the next row.
        EXPECT_EQ(oInput.PeekNextKeyboardEvent(), nullptr) << c.pWhat;
    }
}

TEST_F(INPDeviceKeyboard, ModifierKeysSetTheirStatesAndQueueNothing)
{
    struct Case
    {
        SDL_Scancode eScancode;
        SDL_Keycode iKeycode;
        int iKey; // -1: sets no state
    };
    const Case cases[] = {
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 26}, {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 27},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 28}, {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 29},
        {SDL_SCANCODE_LALT, SDLK_LALT, 112}, {SDL_SCANCODE_RALT, SDLK_RALT, -1},
        {SDL_SCANCODE_LGUI, SDLK_LGUI, -1}, {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, -1},
    };
    for (const Case& c : cases)
    {
        PushKey(c.eScancode, c.iKeycode, true);
        Pump();
        // For rows with -1 there is no state to ask for; what remains to check is that nothing
        // else was set or queued.
        if (c.iKey >= 0)
        {
            EXPECT_TRUE(oInput.IsKeyDown(static_cast<INPDevice::Key>(c.iKey))) << c.iKey;
        }
        // Checked for every row, the right Alt's own press included: that key sets no state.
        EXPECT_FALSE(oInput.IsKeyDown(INPDevice::kKeyRAlt));
        EXPECT_FALSE(oInput.IsKeyDown(INPDevice::kKeyOther)) << c.eScancode;
        // Modifiers count without the focus too.
        SetWindowFocus(false);
        // Only the release happens without the focus. Were it ignored, the key would stay down for
        // good.
        PushKey(c.eScancode, c.iKeycode, false);
        Pump();
        SetWindowFocus(true);
        // Update notices that the focus is back, so the next row's press starts from a focused
        // window.
        oInput.Update();
        if (c.iKey >= 0)
        {
            EXPECT_FALSE(oInput.IsKeyDown(static_cast<INPDevice::Key>(c.iKey))) << c.iKey;
        }
        EXPECT_EQ(oInput.PeekNextKeyboardEvent(), nullptr) << c.eScancode;
    }
}

TEST_F(INPDeviceKeyboard, RepeatsAndKeysWithoutFocusAreIgnored)
{
    // The second true marks the press as a repeat. Its text follows to show that it makes no event
    // by itself either.
    PushKey(SDL_SCANCODE_B, SDLK_b, true, true);
    PushText("b");
    Pump();
    EXPECT_EQ(oInput.PeekNextKeyboardEvent(), nullptr);
    // Letters are numbered from a = 0, so 1 is b.
    EXPECT_FALSE(oInput.IsKeyDown(static_cast<INPDevice::Key>(1)));

    SetWindowFocus(false);
    // The device learns of the lost focus here, so it must run before the keys are pushed.
    oInput.Update();
    ASSERT_FALSE(oInput.HasFocus());
    PushKey(SDL_SCANCODE_B, SDLK_b, true);
    PushText("b");
    Pump();
    EXPECT_EQ(oInput.PeekNextKeyboardEvent(), nullptr);
    EXPECT_FALSE(oInput.IsKeyDown(static_cast<INPDevice::Key>(1)));
}

TEST_F(INPDeviceKeyboard, TheSixtyFifthEventIsDropped)
{
    // Even steps press and odd ones release: step 63, the last that fits, is a release, and step
    // 64 is a press.
    for (int i = 0; i < 65; ++i)
        PushKey(SDL_SCANCODE_A, SDLK_a, (i % 2) == 0);
    Pump();
    INPDevice::KeyboardEvent extra{'x', 23, 1};
    // A direct push obeys the same limit of 64 and reports the refusal.
    EXPECT_FALSE(oInput.PushKeyboardEvent(&extra));
    EXPECT_FALSE(oInput.PushKeyboardEvent(nullptr));
    int count = 0;
    uint8_t lastDown = 0;
    while (INPDevice::KeyboardEvent* event = oInput.PeekNextKeyboardEvent())
    {
        // The refused event had key 23, so this also shows that it did not get in.
        EXPECT_EQ(event->iKey, 0);
        lastDown = event->bDown;
        ++count;
    }
    EXPECT_EQ(count, 64);
    // The 64th was a release; the 65th, a press, went.
    EXPECT_EQ(lastDown, 0);
    // Emptying the queue makes room again.
    EXPECT_TRUE(oInput.PushKeyboardEvent(&extra));
}

TEST_F(INPDeviceKeyboard, WithTheQueueOffPeekAnswersNullAndTheEventsStay)
{
    PushKey(SDL_SCANCODE_Q, SDLK_q, true);
    PushText("q");
    Pump();
    // Switching the queue off hides the waiting event without discarding it, so it is there again
    // after the switch back on.
    oInput.DisableKeyboardEventQueueHandling();
    EXPECT_EQ(oInput.PeekNextKeyboardEvent(), nullptr);
    oInput.EnableKeyboardEventQueueHandling();
    INPDevice::KeyboardEvent* event = oInput.PeekNextKeyboardEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->iCharacter, 'q');
    // Counting from a = 0, q is 16.
    EXPECT_EQ(event->iKey, 16);
}

TEST_F(INPDeviceKeyboard, KeyboardHandlingOffReadsEveryKeyUp)
{
    PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    Pump();
    oInput.DisableKeyboardHandling();
    EXPECT_FALSE(oInput.IsKeyDown(INPDevice::kKeySpace));
    // Switching the keyboard off switches its event queue off as well.
    EXPECT_FALSE(oInput.IsKeyboardEventQueueHandled());
    oInput.EnableKeyboardHandling();
    // The state was only masked: the key reads down again without a new press.
    EXPECT_TRUE(oInput.IsKeyDown(INPDevice::kKeySpace));
    // Reset really clears the state, though no release was ever pushed.
    EXPECT_TRUE(oInput.Reset());
    EXPECT_FALSE(oInput.IsKeyDown(INPDevice::kKeySpace));
}

TEST_F(INPDeviceKeyboard, LosingTheFocusKeepsKeysAndClearsWheelAndButtons)
{
    PushKey(SDL_SCANCODE_W, SDLK_w, true);
    PushWheel(1);
    Pump();
    // Sets the button directly instead of pushing an SDL event.
    oInput.ExternalSetMouseButtonState(0, true);
    // The wheel and the button are read after this Update; the two ASSERTs make sure there is
    // something for the focus loss to clear.
    oInput.Update();
    ASSERT_TRUE(oInput.IsMouseWheelUp());
    ASSERT_TRUE(oInput.IsMouseLButtonDown());

    // This notch is still waiting when the focus goes, so the test covers both a wheel state
    // already reported and one not yet seen.
    PushWheel(1);
    SetWindowFocus(false);
    oInput.Update();

    EXPECT_FALSE(oInput.HasFocus());
    // 22 is w, still held: its release has not been pushed.
    EXPECT_TRUE(oInput.IsKeyDown(static_cast<INPDevice::Key>(22)));
    EXPECT_FALSE(oInput.IsMouseWheelUp());
    EXPECT_FALSE(oInput.IsMouseLButtonDown());
    // The notch that came while the focus was away is not reported later.
    SetWindowFocus(true);
    oInput.Update();
    EXPECT_FALSE(oInput.IsMouseWheelUp());
}

TEST_F(INPDeviceKeyboard, AnEmbeddedKernelGetsNoQueue)
{
    // The kernel is a shared instance, so the embedded flag is put back to false once the call
    // under test is done.
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetEmbedded(true);
    // Switched off first, so that the next call really has to enable it, now under an embedded
    // kernel.
    oInput.DisableKeyboardHandling();
    EXPECT_TRUE(oInput.EnableKeyboardHandling());
    kernel->SetEmbedded(false);
    EXPECT_TRUE(oInput.IsKeyboardHandled());
    // In an embedded kernel the key states work, but events are not queued.
    EXPECT_FALSE(oInput.IsKeyboardEventQueueHandled());
}

TEST(INPDeviceWithoutWindow, UpdateIsAFrameWithoutFocus)
{
    INPDevice input;
    // A new device counts as focused until its first Update, which finds no window and takes the
    // focus away.
    EXPECT_TRUE(input.HasFocus());
    input.Update();
    EXPECT_FALSE(input.HasFocus());
    EXPECT_FALSE(input.IsMousePosInsideWindow());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
