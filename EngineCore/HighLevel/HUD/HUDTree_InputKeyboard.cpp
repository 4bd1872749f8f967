/*
 * Applies one snapshot of keyboard and wheel input to the focused component. UpdateFromKeyboard is
 * the entry: it queues the arrow and Return actions, then edits an edit field's text or scrolls a
 * list. An edit field is fed either from the ordered event queue or from the set of pressed keys,
 * never from both in one call. The two paths share one key-to-byte mapping and one handler for
 * cursor and deletion keys. The key sets, the events and the wheel value must be filled in before
 * the call, and the focused component must not be null.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Quarrion::EngineCore
{
namespace
{
// The byte each character key inserts in an ASCII edit field (Windows-1252 above
// 0x7F), for key codes 77 to 114; 0 for a key that inserts nothing.
constexpr uint8_t kHUDCharacterKeyFirst = 77;
constexpr uint8_t kHUDCharacterKeyLast = 114;
// The bounds fix the size at 114 - 77 + 1 = 38 entries. Raising the last bound without adding
// bytes fills the new entries with 0, so those keys insert nothing.
constexpr uint8_t kHUDCharacterKeyBytes[kHUDCharacterKeyLast - kHUDCharacterKeyFirst + 1] = {
    0x2C, 0x21, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x5B, // 77..86
    0x5D, 0x7B, 0x7D, 0x28, 0x29, 0x5F, 0x2E, 0x23, 0x2F, 0x5C, // 87..96
    0x24, 0x80, 0x26, 0x2D, 0x2B, 0x2A, 0x27, 0x60, 0x22, 0x7C, // 97..106
    0xE8, 0xE9, 0xE0, 0xE7, 0xF9, 0x00, 0x00, 0x25,             // 107..114
};

bool HUDKeyIn(const uint32_t* set, uint32_t key)
{
    // One bit per key in 32-bit words: key 77 is in word 77 >> 5 = 2, at bit 77 & 31 = 13. The key
    // is not checked against the size of the set.
    return (set[key >> 5] >> (key & 31u) & 1u) != 0;
}

// The byte an ASCII edit field inserts for the key, 0 for none.
uint8_t HUDKeyByte(uint32_t key, bool shift)
{
    // The key code itself is the offset from the letter, so this relies on the letter codes
    // starting at 0 and running in alphabetical order: code 2 gives 'c', or 'C' with Shift. Shift
    // changes letters only; the keys below give the same byte either way.
    if (key <= INPDevice::kKeyZ)
        return static_cast<uint8_t>((shift ? 'A' : 'a') + key);
    if (key == INPDevice::kKeySpace)
        return 0x20;
    if (key >= INPDevice::kKey0 && key <= INPDevice::kKey9)
        return static_cast<uint8_t>('0' + key - INPDevice::kKey0);
    if (key >= INPDevice::kKeyNumPad0 && key <= INPDevice::kKeyNumPad9)
        return static_cast<uint8_t>('0' + key - INPDevice::kKeyNumPad0);
    // The table starts at the first character key, so key 78 reads entry 1.
    if (key >= kHUDCharacterKeyFirst && key <= kHUDCharacterKeyLast)
        return kHUDCharacterKeyBytes[key - kHUDCharacterKeyFirst];
    return 0;
}

// The cursor and deletion keys both encodings share; false for any other key.
bool HUDEditApplyEditingKey(HUDElement* edit, uint32_t key)
{
    // True means the key was used up here, which is how the event path knows not to insert a
    // character for it as well.
    switch (key)
    {
    case INPDevice::kKeyRight:
        edit->EditIncreaseCursorPos();
        return true;
    case INPDevice::kKeyLeft:
        edit->EditDecreaseCursorPos();
        return true;
    case INPDevice::kKeyHome:
        edit->EditSetCursorPos(0);
        return true;
    case INPDevice::kKeyEnd:
        // The cursor holds the length at 65,535.
        edit->EditSetCursorPos(edit->sText.GetLength());
        return true;
    case INPDevice::kKeyDelete:
        edit->EditRemoveCharAfterCursor();
        return true;
    case INPDevice::kKeyBackspace:
        edit->EditRemoveCharBeforeCursor();
        return true;
    default:
        return false;
    }
}

// Keys that never insert in a UTF-8 edit field, whatever character they carry.
bool HUDEditIsSilentKey(uint32_t key)
{
    // The first test takes in every code from left Control to Down, so it depends on the order of
    // the key codes in INPDevice.
    return (key >= INPDevice::kKeyLControl && key <= INPDevice::kKeyDown) || key == INPDevice::kKeyPageUp ||
           key == INPDevice::kKeyPageDown || key == INPDevice::kKeyTab || key == INPDevice::kKeyLAlt ||
           key == INPDevice::kKeyRAlt;
}
} // namespace

bool HUDTree::IsShiftDown() const
{
    // Read from the keys that are down, whereas the keys that insert are looked up among the
    // pressed ones.
    return HUDKeyIn(aKeysDown, INPDevice::kKeyLShift) || HUDKeyIn(aKeysDown, INPDevice::kKeyRShift);
}

void HUDTree::UpdateFromKeyboard(HUDElement* focused)
{
    // These actions are queued for any component type. In an edit field Left and Right therefore
    // both queue their action and move the cursor further down.
    const struct
    {
        uint32_t iKey;
        HUDAction* pAction;
    } arrows[] = {{INPDevice::kKeyUp, focused->pOnKeyUpAction},
                  {INPDevice::kKeyDown, focused->pOnKeyDownAction},
                  {INPDevice::kKeyRight, focused->pOnKeyRightAction},
                  {INPDevice::kKeyLeft, focused->pOnKeyLeftAction}};
    for (const auto& arrow : arrows)
        if (HUDKeyIn(aKeysPressed, arrow.iKey))
            QueueInputAction(arrow.pAction);

    // Return confirms: a button's on-clicked (never its on-click), an edit's on-changed.
    if (HUDKeyIn(aKeysPressed, INPDevice::kKeyReturn) && (focused->eType == HUDElement::kComponentTypeButton ||
                                                          focused->eType == HUDElement::kComponentTypeEdit))
        QueueInputAction(focused->pKindActionB);

    if (focused->eType == HUDElement::kComponentTypeEdit)
    {
        INPDevice* input = Kernel::GetInstance()->GetINPDevice();
        // Events keep the typing order and can repeat a key. The pressed-key set holds each key at
        // most once, so it serves only when there is no device or the device does not handle the
        // queue.
        if (input && input->IsKeyboardEventQueueHandled())
            UpdateEditFromKeyboardEvents(focused);
        else
            UpdateEditFromKeyboardState(focused);
    }
    else if (focused->eType == HUDElement::kComponentTypeList &&
             (focused->iKindFlags & HUDElement::kKindFlagListMouseWheel) != 0)
    {
        // Only the sign of the wheel counts: a value of 3 scrolls the list once, as 1 does.
        if (iMouseWheel > 0)
            focused->ListScrollUp();
        else if (iMouseWheel < 0)
            focused->ListScrollDown();
    }
}

void HUDTree::UpdateEditFromKeyboardEvents(HUDElement* edit)
{
    // Shift is judged from the state at the end of the snapshot, for every event.
    const bool shift = IsShiftDown();
    const bool utf8 = edit->eTextEncoding == HUDElement::kEncodingUTF8;
    for (const INPDevice::KeyboardEvent& event : aKeyboardEvents)
    {
        // The order of the two tests matters: a release must be skipped before the editing key is
        // applied, or one keystroke would delete or move twice.
        if (!event.bDown || HUDEditApplyEditingKey(edit, event.iKey))
            continue;
        if (utf8)
        {
            // Space is recognised by its key, so it is inserted even if the event carries no
            // character.
            if (event.iKey == INPDevice::kKeySpace)
                edit->EditAddCharAfterCursor(' ');
            else if (!HUDEditIsSilentKey(event.iKey) && event.iCharacter != 0)
            {
                // Three bytes are the most a 16-bit character needs in UTF-8; the euro sign,
                // U+20AC, takes all three.
                unsigned char bytes[3];
                const int count = Unicode::UCS2toUTF8(event.iCharacter, bytes);
                edit->EditAddCharAfterCursor(bytes, static_cast<unsigned char>(count));
            }
        }
        else if (const uint8_t byte = HUDKeyByte(event.iKey, shift))
        {
            // The cast keeps the bit pattern: 0xE9 is still that byte in the text where char is
            // signed.
            edit->EditAddCharAfterCursor(static_cast<char>(byte));
        }
    }
}

void HUDTree::UpdateEditFromKeyboardState(HUDElement* edit)
{
    const bool shift = IsShiftDown();
    // A fixed order, whatever order the keys went down in.
    for (uint32_t key = INPDevice::kKeyA; key <= INPDevice::kKeyZ; ++key)
        if (HUDKeyIn(aKeysPressed, key))
            edit->EditAddCharAfterCursor(static_cast<char>(HUDKeyByte(key, shift)));
    // The main and the number pad key of a digit share one test, so pressing both in the same
    // snapshot inserts the digit once.
    for (uint32_t digit = 0; digit < 10; ++digit)
        if (HUDKeyIn(aKeysPressed, INPDevice::kKey0 + digit) || HUDKeyIn(aKeysPressed, INPDevice::kKeyNumPad0 + digit))
            edit->EditAddCharAfterCursor(static_cast<char>('0' + digit));
    if (HUDKeyIn(aKeysPressed, INPDevice::kKeySpace))
        edit->EditAddCharAfterCursor(' ');
    for (uint32_t key = kHUDCharacterKeyFirst; key <= kHUDCharacterKeyLast; ++key)
        if (const uint8_t byte = HUDKeyByte(key, shift); byte != 0 && HUDKeyIn(aKeysPressed, key))
            edit->EditAddCharAfterCursor(static_cast<char>(byte));
    // Insertions are done by now, so deletions and cursor moves act on the text with the new
    // characters in it. Home comes last and wins over End when both are pressed.
    for (uint32_t key : {INPDevice::kKeyBackspace, INPDevice::kKeyDelete, INPDevice::kKeyLeft, INPDevice::kKeyRight,
                         INPDevice::kKeyEnd, INPDevice::kKeyHome})
        if (HUDKeyIn(aKeysPressed, key))
            HUDEditApplyEditingKey(edit, key);
}

} // namespace Quarrion::EngineCore
