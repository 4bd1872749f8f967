// The keyboard step (arrow handlers, Return, text entry, the wheel on a focused list)
// and the list and slider steps of the HUD's input pass.
#include "HUDInputSupport.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

// Text and keys reach the HUD here in three ways: PushKey and PushText send SDL events, PushEvent
// queues a device event directly, and UseStateMode makes ExternalSetKeyState the source. Each test
// then runs Frame() and compares the edit's text or the names from Started(), which returns the
// actions started since it was last called and forgets them.
class HUDInputKeyboard : public HUDInputFixture
{
protected:
    // A focused edit field of the encoding.
    HUDElement* FocusedEdit(HUDElement::Encoding encoding)
    {
        HUDElement* edit = Component(HUDElement::kComponentTypeEdit, "E", {0.0f, 0.0f}, {0.8f, 0.2f});
        edit->EditSetTextEncoding(encoding);
        edit->pKindActionB = Action("E.changed");
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function that
        // returns void.
        EXPECT_TRUE(pTree->SetFocusedElement(edit));
        return edit;
    }
    // Key code and character are chosen independently, so a test can pair Escape or F1 with any
    // character and see which of the two the edit uses. The event carries no modifiers; Shift has
    // to be pressed separately.
    void PushEvent(uint8_t key, uint16_t character)
    {
        INPDevice::KeyboardEvent event;
        event.iKey = key;
        event.iCharacter = character;
        event.bDown = 1;
        pInput->PushKeyboardEvent(&event);
    }
    // Key states as an embedded host sets them, with the event queue off (no window,
    // so nothing polls them over).
    void UseStateMode()
    {
        pInput->SetWindow(nullptr);
        pInput->DisableKeyboardEventQueueHandling();
    }
    // An empty text is answered without asking for its buffer, since a std::string must not be
    // built from a null pointer.
    static std::string Text(const HUDElement* edit)
    {
        return edit->sText.IsEmpty() ? std::string() : std::string(edit->sText.GetBuffer());
    }
};

TEST_F(HUDInputKeyboard, TypedTextReachesAUTF8EditAsUTF8)
{
    HUDElement* edit = FocusedEdit(HUDElement::kEncodingUTF8);
    // The second entry stands for a key that yields U+00E9. In UTF-8 that is the two bytes 0xC3
    // 0xA9, so five keystrokes must leave six bytes in the edit.
    const struct
    {
        SDL_Scancode eScancode;
        SDL_Keycode iKeycode;
        const char* pText;
    } keys[] = {{SDL_SCANCODE_H, SDLK_h, "h"},
                {SDL_SCANCODE_2, 0xE9, "\xC3\xA9"},
                {SDL_SCANCODE_L, SDLK_l, "l"},
                {SDL_SCANCODE_L, SDLK_l, "l"},
                {SDL_SCANCODE_O, SDLK_o, "o"}};
    // Each keystroke is pumped by itself, but only one Frame follows the loop, so the edit has to
    // take all five in a single refresh and in order.
    for (const auto& key : keys)
    {
        PushKey(key.eScancode, key.iKeycode, true);
        PushText(key.pText);
        PushKey(key.eScancode, key.iKeycode, false);
        Pump();
    }
    Frame();
    EXPECT_EQ(Text(edit), "h\xC3\xA9llo");
    // Home, then Delete removes the first character; End and Backspace the last.
    PushKey(SDL_SCANCODE_HOME, SDLK_HOME, true);
    // The four keys are handled in one refresh in the order pushed. Typing left the cursor at the
    // end, so Delete only finds the first character because Home came before it.
    PushKey(SDL_SCANCODE_DELETE, SDLK_DELETE, true);
    PushKey(SDL_SCANCODE_END, SDLK_END, true);
    PushKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true);
    Frame();
    // The escape \xA9 ends here because l is no hexadecimal digit; a letter from a to f straight
    // after it would be read as part of the escape.
    EXPECT_EQ(Text(edit), "\xC3\xA9ll");
}

// Every event carries the character 'x', yet no x is expected: in an ASCII edit the text comes
// from the key code alone. The loop pushes 38 codes (77 to 114) and 36 bytes are expected, so not
// every code in the range types something. The accented letters are single bytes here, unlike in a
// UTF-8 edit.
TEST_F(HUDInputKeyboard, AnASCIIEditTakesTheCharacterKeyTable)
{
    HUDElement* edit = FocusedEdit(HUDElement::kEncodingASCII);
    // Set well above the 36 bytes expected, so that the length limit cannot cut the result short.
    edit->iEditTextMaxLength = 200;
    for (uint8_t key = 77; key <= 114; ++key)
        PushEvent(key, 'x');
    Frame();
    const std::string expected = ",!:;<=>?@[]{}()_.#/\\$\x80&-+*'`\"|\xE8\xE9\xE0\xE7\xF9%";
    EXPECT_EQ(Text(edit), expected);
}

TEST_F(HUDInputKeyboard, ShiftAndControlKeysByEncoding)
{
    // The rows set the two encodings against each other. ASCII ignores the character and maps the
    // key: key 0 with 'q' types "a". UTF-8 ignores the key and encodes the character: Insert with
    // 0x20AC types the three bytes E2 82 AC, and even Escape's 0x1B is typed. Tab and character 0
    // type nothing.
    const struct
    {
        const char* pWhat;
        HUDElement::Encoding eEncoding;
        uint8_t iKey;
        uint16_t iCharacter;
        bool bShift;
        const char* pExpected;
    } cases[] = {
        {"letter", HUDElement::kEncodingASCII, 0, 'q', false, "a"},
        {"letter with Shift", HUDElement::kEncodingASCII, 0, 'q', true, "A"},
        {"keypad digit", HUDElement::kEncodingASCII, 67, 0, false, "1"},
        {"Escape in ASCII", HUDElement::kEncodingASCII, INPDevice::kKeyEscape, 0x1B, false, ""},
        {"Insert in ASCII", HUDElement::kEncodingASCII, INPDevice::kKeyInsert, 'i', false, ""},
        {"F1 in ASCII", HUDElement::kEncodingASCII, INPDevice::kKeyF1, 'f', false, ""},
        {"Escape in UTF-8", HUDElement::kEncodingUTF8, INPDevice::kKeyEscape, 0x1B, false, "\x1B"},
        {"Insert in UTF-8", HUDElement::kEncodingUTF8, INPDevice::kKeyInsert, 0x20AC, false, "\xE2\x82\xAC"},
        {"F1 in UTF-8", HUDElement::kEncodingUTF8, INPDevice::kKeyF1, 'f', false, "f"},
        {"Tab in UTF-8", HUDElement::kEncodingUTF8, INPDevice::kKeyTab, 0x09, false, ""},
        {"no character in UTF-8", HUDElement::kEncodingUTF8, 0, 0, false, ""},
    };
    HUDElement* edit = FocusedEdit(HUDElement::kEncodingASCII);
    for (const auto& c : cases)
    {
        edit->EditSetTextEncoding(c.eEncoding);
        // One edit serves all rows. Text and cursor are reset together, or the cursor would point
        // past the end of the emptied text.
        edit->sText.Empty();
        edit->iEditCursorPos = 0;
        if (c.bShift)
            PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
        // The Shift press waits in SDL's queue while PushEvent goes straight to the input device,
        // so it is pumped first to have Shift down before the letter arrives.
        Pump();
        PushEvent(c.iKey, c.iCharacter);
        Frame();
        EXPECT_EQ(Text(edit), c.pExpected) << c.pWhat;
        PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
        Pump();
        // Events left over from this row, such as the Shift release, must not reach the next one.
        // The Frame and the discarded Started() then use up what the row still had pending.
        pInput->ClearKeyboardEventQueue();
        Frame();
        Started();
    }
}

TEST_F(HUDInputKeyboard, ReturnClicksAFocusedButtonAndConfirmsAnEdit)
{
    HUDElement* button = Component(HUDElement::kComponentTypeButton, "B", {0.0f, 0.5f}, {0.2f, 0.2f});
    button->pKindActionA = Action("B.click");
    button->pKindActionB = Action("B.clicked");
    button->pOnKeyUpAction = Action("B.up");
    ASSERT_TRUE(pTree->SetFocusedElement(button));
    // This frame and the discarded Started() take away the actions caused by setting the focus, so
    // that the list below holds only what the two keys start.
    Frame();
    Started();
    PushKey(SDL_SCANCODE_UP, SDLK_UP, true);
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    Frame();
    // The arrow's handler comes first, as its key was pushed first. Return starts only the
    // on-clicked action; "B.click", which a mouse press would start, is absent.
    EXPECT_EQ(Started(), (Names{"B.up", "B.clicked"}));

    HUDElement* edit = FocusedEdit(HUDElement::kEncodingASCII);
    Frame();
    Started();
    // Return is still down from the button half. Its release gets a frame of its own, so that the
    // next press counts as a new one.
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
    Frame();
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    Frame();
    // Return reports the edit as changed although nothing was typed, and adds no character of its
    // own.
    EXPECT_EQ(Started(), (Names{"E.changed"}));
    EXPECT_EQ(Text(edit), "");
}

TEST_F(HUDInputKeyboard, StateModeTypesInItsFixedOrder)
{
    HUDElement* edit = FocusedEdit(HUDElement::kEncodingASCII);
    UseStateMode();
    // Sets all the keys before one frame, so the HUD sees them in the same snapshot. The releases
    // get a second frame; without it a key used again in the next call would not be a new press.
    const auto type = [&](std::initializer_list<uint8_t> keys) {
        for (uint8_t key : keys)
            pInput->ExternalSetKeyState(static_cast<INPDevice::Key>(key), true);
        Frame();
        for (uint8_t key : keys)
            pInput->ExternalSetKeyState(static_cast<INPDevice::Key>(key), false);
        Frame();
    };
    type({INPDevice::kKeyA + 1, INPDevice::kKeyA});
    EXPECT_EQ(Text(edit), "ab");
    // Letters come before Backspace whatever the order of setting: "ab" becomes "abc", then "ab".
    // The other way round would leave "ac".
    type({INPDevice::kKeyBackspace, INPDevice::kKeyA + 2});
    EXPECT_EQ(Text(edit), "ab");
    // The digit key and its keypad twin, down together, type a single "1".
    type({INPDevice::kKey0 + 1, INPDevice::kKeyNumPad0 + 1});
    EXPECT_EQ(Text(edit), "ab1");
    type({114, 77, INPDevice::kKeySpace});
    EXPECT_EQ(Text(edit), "ab1 ,%");
    // Shift as it stands at the end of the snapshot.
    type({INPDevice::kKeyLShift, INPDevice::kKeyA + 25});
    EXPECT_EQ(Text(edit), "ab1 ,%Z");
}

TEST_F(HUDInputKeyboard, TheWheelScrollsAFocusedListWithTheWheelBit)
{
    HUDElement* list = Component(HUDElement::kComponentTypeList, "L", {0.0f, 0.0f}, {0.8f, 0.8f});
    for (int i = 0; i < 40; ++i)
        list->ListAddItem(String("item"), nullptr);
    // The pointer is never placed over the list; the focus alone makes it the wheel's target.
    ASSERT_TRUE(pTree->SetFocusedElement(list));
    pInput->DisableVirtualMouseHandling();
    PushWheel(-1);
    Frame();
    EXPECT_EQ(list->ListGetVScrollPos(), 0.0f);
    list->ListEnableMouseScrollWheel(true);
    PushWheel(-1);
    Frame();
    // A negative wheel step scrolls down, which increases the position from 0. It has an effect
    // only now that the list's wheel bit is set.
    const float down = list->ListGetVScrollPos();
    EXPECT_GT(down, 0.0f);
    PushWheel(1);
    Frame();
    EXPECT_EQ(list->ListGetVScrollPos(), 0.0f);
}

// With a thumb of width t, a press at u gives the value min + (u - t/2) / (1 - t) * (max - min),
// with the fraction held between 0 and 1. The tests choose t through the slider's height and work
// with u instead of screen coordinates.
class HUDInputSlider : public HUDInputFixture
{
protected:
    // A slider centred at the origin, 1 wide in screen units; height 0.5 gives a
    // thumb half its width (track term range / 0.5), 0.1 one a tenth of it.
    HUDElement* Slider(float height, int16_t minimum, int16_t maximum, int16_t value, uint8_t type = 0)
    {
        pTree->fViewportAspectRatioInv = 1.0f;
        HUDElement* slider = Component(HUDElement::kComponentTypeSlider, "S", {0.0f, 0.0f}, {1.0f, height});
        slider->iSliderRangeMin = minimum;
        slider->iSliderRangeMax = maximum;
        slider->iSliderValue = value;
        slider->eProgressOrSliderType = type;
        slider->pKindActionB = Action("S.changed");
        return slider;
    }
    // Presses at u (0 to 1 across the slider), releases; the actions started.
    Names PressAt(float u)
    {
        Pointer(u - 0.5f, 0.0f, true);
        Frame();
        Names started = Started();
        Pointer(u - 0.5f, 0.0f, false);
        Frame();
        // Drops what the release started, so that the next call returns only the names of its own
        // press.
        Started();
        return started;
    }
};

TEST_F(HUDInputSlider, ATrackPressJumpsAndQueuesOnChangedOnce)
{
    HUDElement* slider = Slider(0.1f, 0, 100, 10);
    // The thumb is 0.1 wide and at value 10 spans 0.09 to 0.19, so 0.5 is on the track: (0.5 -
    // 0.05) / 0.9 * 100 = 50.
    EXPECT_EQ(PressAt(0.5f), (Names{"S.enter", "S.changed", "S.gain"}));
    EXPECT_EQ(slider->iSliderValue, 50);
    // The thumb now spans 0.45 to 0.55, so the same press grabs it and changes nothing. The slider
    // is also hovered and focused already, hence no enter or gain either.
    EXPECT_EQ(PressAt(0.5f), Names{});
    EXPECT_EQ(slider->iSliderValue, 50);
}

TEST_F(HUDInputSlider, HalvesRoundDown)
{
    // value = (u - 0.25) * 64 / 0.5 exactly.
    HUDElement* slider = Slider(0.5f, 0, 64, 0);
    // This works out as 40.5, which must give 40; the second press gives 40.515625, which must
    // give 41. Both fractions are exact in binary, so the input itself adds no rounding error.
    PressAt(0.25f + 40.5f / 128.0f);
    EXPECT_EQ(slider->iSliderValue, 40);
    // Back to the start, so that the second press is on the track too.
    slider->iSliderValue = 0;
    // With the value left at 40 the thumb would span 0.3125 to 0.8125 and this press, near 0.566,
    // would grab it instead of jumping.
    PressAt(0.25f + 40.515625f / 128.0f);
    EXPECT_EQ(slider->iSliderValue, 41);
}

TEST_F(HUDInputSlider, ADragFarPastTheEndsStopsAtTheRange)
{
    // The whole int16_t range: its length, 65535, does not fit in the type of the value itself.
    HUDElement* slider = Slider(0.1f, -32768, 32767, 0);
    Pointer(0.0f, 0.0f, true);
    Frame();
    Pointer(40.0f, 0.0f, true);
    Frame();
    EXPECT_EQ(slider->iSliderValue, 32767);
    // Far beyond what an integer can hold. Converting such a float to an integer is undefined in
    // C++, so the position must be limited before the conversion.
    Pointer(-1e30f, 0.0f, true);
    Frame();
    EXPECT_EQ(slider->iSliderValue, -32768);
    Pointer(-1e30f, 0.0f, false);
    Frame();
    // The button is up now, so moving to the far right must leave the value alone.
    Pointer(40.0f, 0.0f, false);
    Frame();
    EXPECT_EQ(slider->iSliderValue, -32768);
}

TEST_F(HUDInputSlider, RightToLeftAtItsLeftEndTakesTheMaximumAndAnEmptyRangeTheMinimum)
{
    HUDElement* slider = Slider(0.1f, 0, 100, 50, 1);
    // 0.01 is less than half the thumb (0.05), so the fraction is held at 0, which for type 1 is
    // the maximum's end.
    PressAt(0.01f);
    EXPECT_EQ(slider->iSliderValue, 100);
    // Minimum above maximum: any position must then give the minimum, 30, rather than something
    // computed from the negative length.
    slider->iSliderRangeMin = 30;
    slider->iSliderRangeMax = 20;
    slider->eProgressOrSliderType = 0;
    PressAt(0.7f);
    EXPECT_EQ(slider->iSliderValue, 30);
}

// A list of 40 items, tall enough to have something to scroll. At an aspect ratio of 1 and centred
// on the origin it spans -0.5 to 0.5 both ways, which is what lets Screen() convert unit points by
// subtracting 0.5.
class HUDInputList : public HUDInputFixture
{
protected:
    void SetUp() override
    {
        HUDInputFixture::SetUp();
        pTree->fViewportAspectRatioInv = 1.0f;
        pList = Component(HUDElement::kComponentTypeList, "L", {0.0f, 0.0f}, {1.0f, 1.0f});
        for (int i = 0; i < 40; ++i)
            pList->ListAddItem(String("item"), nullptr);
        pList->ListSetOnSelectionChangedAction(Action("L.selection"));
    }
    // The screen point of a unit point of the list (which spans -0.5 to 0.5).
    static Vector2 Screen(const Vector2& unit) { return {unit.x - 0.5f, unit.y - 0.5f}; }

    HUDElement* pList = nullptr;
};

TEST_F(HUDInputList, ArrowsScrollOneStepPerPress)
{
    const Vector2 bottomArrow = Screen((pList->ListGetVScrollBarBottomArrowMin() +
                                       pList->ListGetVScrollBarBottomArrowMax()) * 0.5f);
    Pointer(bottomArrow.x, bottomArrow.y, true);
    Frame();
    const float step = pList->ListGetVScrollPos();
    EXPECT_GT(step, 0.0f);
    // The button stays down over the arrow for two more frames; the position must not move on
    // while it is held.
    Frame();
    Frame();
    EXPECT_EQ(pList->ListGetVScrollPos(), step);
}

TEST_F(HUDInputList, AThumbGrabbedOffCentreFollowsThePointer)
{
    const Vector2 thumbMin = Screen(pList->ListGetVScrollBarForegroundMin());
    const Vector2 thumbMax = Screen(pList->ListGetVScrollBarForegroundMax());
    const Vector2 trackMin = Screen(pList->ListGetVScrollBarBackgroundMin());
    const Vector2 trackMax = Screen(pList->ListGetVScrollBarBackgroundMax());
    const float x = (thumbMin.x + thumbMax.x) * 0.5f;
    // A quarter of the thumb below its top.
    const float grabY = thumbMax.y - (thumbMax.y - thumbMin.y) * 0.25f;
    Pointer(x, grabY, true);
    Frame();
    EXPECT_EQ(pTree->ePressedSubElement, HUDTree::kSubElementListScrollBarThumb);
    EXPECT_EQ(pList->ListGetVScrollPos(), 0.0f);
    // A drag frame without movement, which must not scroll.
    Pointer(x, grabY, true);
    Frame();
    EXPECT_NEAR(pList->ListGetVScrollPos(), 0.0f, 1e-5f);
    // Down by the whole travel, and off the list sideways: the whole range.
    const float travel = (trackMax.y - trackMin.y) - (thumbMax.y - thumbMin.y);
    Pointer(x + 3.0f, grabY - travel, true);
    Frame();
    EXPECT_NEAR(pList->ListGetVScrollPos(), pList->ListGetVScrollRange(), 1e-4f);
}

TEST_F(HUDInputList, AnItemPressTogglesItAndReportsTheChange)
{
    const Vector2 itemsMax = Screen(pList->ListGetItemsMax());
    // Just below the upper edge of the item area, which is inside item 0 as long as the list is
    // not scrolled.
    Pointer(0.0f, itemsMax.y - 0.01f, true);
    Frame();
    EXPECT_TRUE(pList->ListIsItemSelected(0));
    EXPECT_EQ(Started(), (Names{"L.enter", "L.selection", "L.gain"}));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
