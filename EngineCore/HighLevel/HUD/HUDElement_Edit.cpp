/*
 * Edits the text of an edit box and moves its cursor, with positions and lengths counted in bytes,
 * not characters. In UTF-8 a step of the cursor covers a whole character, sized from its lead
 * byte; in other encodings it covers one byte. Moving, inserting and deleting first pull the
 * cursor back inside the text, then work from the byte it stands on. Insertion ends with a step
 * forward, and deleting backwards is a step back followed by a forward delete.
 */
#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include <algorithm>

namespace Quarrion::EngineCore
{
namespace
{
// The furthest byte position the 16-bit cursor can hold.
constexpr uint32_t kHUDEditMaxCursorPos = 0xFFFF;
} // namespace

// Gives 0 for bytes that cannot start a character: 0x80 to 0xBF, 0xFE and 0xFF. The cursor code
// relies on that 0 to walk back to a lead byte.
uint32_t HUDElement::GetUTF8SequenceLength(uint8_t leadByte)
{
    if (leadByte < 0x80)
        return 1;
    if ((leadByte & 0xE0) == 0xC0)
        return 2;
    if ((leadByte & 0xF0) == 0xE0)
        return 3;
    if ((leadByte & 0xF8) == 0xF0)
        return 4;
    if ((leadByte & 0xFC) == 0xF8)
        return 5;
    if ((leadByte & 0xFE) == 0xFC)
        return 6;
    return 0;
}

// A position of 70000 becomes 65535, or in UTF-8 the nearest lead byte at or before it.
uint16_t HUDElement::EditLimitCursorPos(uint32_t position) const
{
    if (position <= kHUDEditMaxCursorPos)
        return static_cast<uint16_t>(position);
    // Past what the cursor can hold: the nearest place it can, never inside a
    // character (a byte there exists, the text being longer than that).
    uint32_t limited = kHUDEditMaxCursorPos;
    if (eTextEncoding == kEncodingUTF8)
        while (limited > 0 && GetUTF8SequenceLength(EditGetByteAt(limited)) == 0)
            --limited;
    return static_cast<uint16_t>(limited);
}

// The length comes from the lead byte alone and can exceed the bytes left in the text, so callers
// cap it.
uint32_t HUDElement::EditGetCharLengthAtCursor() const
{
    return eTextEncoding == kEncodingUTF8 ? GetUTF8SequenceLength(EditGetByteAt(iEditCursorPos)) : 1;
}

void HUDElement::EditClampCursorToText()
{
    // The cast loses nothing, as it runs only when the length is below the 16-bit cursor.
    if (iEditCursorPos > EditGetTextLength())
        iEditCursorPos = static_cast<uint16_t>(EditGetTextLength());
}

void HUDElement::EditSetText(const String& text)
{
    // Setting the same text again leaves the cursor where it is; a new text moves it to the end.
    if (sText.IsSameText(text))
        return;
    sText = text;
    iEditCursorPos = EditLimitCursorPos(EditGetTextLength());
}

void HUDElement::EditSetTextEncoding(Encoding encoding)
{
    eTextEncoding = encoding;
}

void HUDElement::EditSetSecure(bool secure)
{
    if (secure)
        iKindFlags |= kKindFlagEditSecure;
    else
        iKindFlags &= static_cast<uint8_t>(~kKindFlagEditSecure);
}

void HUDElement::EditSetCursorPos(uint32_t position)
{
    uint32_t length = EditGetTextLength();
    iEditCursorPos = position < length ? EditLimitCursorPos(position) : EditLimitCursorPos(length);
}

void HUDElement::EditSetSelectionStart(uint16_t position)
{
    uint32_t length = EditGetTextLength();
    // Positions past the end collapse to one past the length: with 5 bytes of text, 5 stays and 9
    // becomes 6.
    iEditSelectionStart = static_cast<uint16_t>(position <= length ? position : length + 1);
}

void HUDElement::EditSetSelectionEnd(uint16_t position)
{
    uint32_t length = EditGetTextLength();
    iEditSelectionEnd = static_cast<uint16_t>(position <= length ? position : length + 1);
}

uint16_t HUDElement::EditFindNearestCursorPos(const Vector2& /*point*/) const
{
    return iEditCursorPos;
}

void HUDElement::EditIncreaseCursorPos()
{
    EditClampCursorToText();
    uint32_t length = EditGetTextLength();
    if (iEditCursorPos >= length)
        return;
    iEditCursorPos = EditLimitCursorPos(std::min(uint32_t{iEditCursorPos} + EditGetCharLengthAtCursor(), length));
}

void HUDElement::EditDecreaseCursorPos()
{
    EditClampCursorToText();
    if (iEditCursorPos == 0)
        return;
    --iEditCursorPos;
    if (eTextEncoding == kEncodingUTF8)
        while (iEditCursorPos > 0 && GetUTF8SequenceLength(EditGetByteAt(iEditCursorPos)) == 0)
            --iEditCursorPos;
}

void HUDElement::EditInsertBytes(const char* bytes, uint32_t count)
{
    EditClampCursorToText();
    uint32_t length = EditGetTextLength();
    String text = sText.Left(iEditCursorPos);
    text.AddData(count, bytes);
    text += sText.Mid(iEditCursorPos, length - iEditCursorPos);
    // A text that could not be made whole (no memory, a NUL byte) is not taken.
    if (text.GetLength() != length + count)
        return;
    sText = text;
    // The cursor moves only if the assignment took the whole text, and then by one character,
    // however many bytes were given.
    if (EditGetTextLength() == length + count)
        EditIncreaseCursorPos();
}

void HUDElement::EditAddCharAfterCursor(char c)
{
    if (EditGetTextLength() >= iEditTextMaxLength)
        return;
    EditInsertBytes(&c, 1);
}

void HUDElement::EditAddCharAfterCursor(const unsigned char* bytes, unsigned char count)
{
    // The limit is in bytes, and a character that does not fit whole is refused rather than cut.
    if (!bytes || count == 0 || EditGetTextLength() + count > iEditTextMaxLength)
        return;
    EditInsertBytes(reinterpret_cast<const char*>(bytes), count);
}

void HUDElement::EditRemoveCharAfterCursor()
{
    EditClampCursorToText();
    uint32_t length = EditGetTextLength();
    if (iEditCursorPos >= length)
        return;
    uint32_t count = std::min(EditGetCharLengthAtCursor(), length - iEditCursorPos);
    if (count > 0)
        sText.RemoveData(iEditCursorPos, count);
}

void HUDElement::EditRemoveCharBeforeCursor()
{
    EditClampCursorToText();
    if (iEditCursorPos == 0)
        return;
    // Stepping back first puts the cursor on the lead byte, so a two-byte character ending at byte
    // 3 is removed from byte 1.
    EditDecreaseCursorPos();
    EditRemoveCharAfterCursor();
}

} // namespace Quarrion::EngineCore
