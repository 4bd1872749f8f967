/*
 * Owns and edits the bytes of a text whose size counts its NUL, so size 0 means no text at all and
 * size 1 an empty one. An edit that needs a different buffer fills a new one from the old text
 * first and then hands it to Adopt, which gives the old one back; this is why a source may lie
 * inside the String being changed, and why a failed allocation leaves the text as it was. Buffers
 * come from StringManager or from a shared arena block, and bArena tells ReleaseBuffer which way
 * to return one. The search, match and number tests at the end only read the text.
 */
#include "EngineCore/LowLevel/Core/String.h"

#include "EngineCore/LowLevel/Core/StringManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
const char kDigits[] = "0123456789abcdef";

// Every thread formats into its own scratch buffer, so worker threads can format
// beside the main thread.
thread_local char aFormatBuffer[String::kFormatBufferSize];

void CopyBytes(char* destination, const char* source, uint32_t count)
{
    // memcpy must not be given a null pointer even for zero bytes, and a String without text may
    // have no buffer.
    if (count)
        std::memcpy(destination, source, count);
}

// Copies count bytes; short texts (most names and keys) without a library call. Every
// byte is read before any is written, so the ranges may overlap up to 16 bytes.
inline void CopyText(char* destination, const char* source, uint32_t count)
{
    if (count > 16)
    {
        std::memmove(destination, source, count);
        return;
    }
    // Two fixed-size blocks that may overlap cover the whole range: for 11 bytes the head is bytes
    // 0 to 7 and the tail bytes 3 to 10. Both are loaded before either is stored, which keeps
    // overlapping ranges correct.
    if (count >= 8)
    {
        uint64_t head, tail;
        std::memcpy(&head, source, 8);
        std::memcpy(&tail, source + count - 8, 8);
        std::memcpy(destination, &head, 8);
        std::memcpy(destination + count - 8, &tail, 8);
    }
    else if (count >= 4)
    {
        uint32_t head, tail;
        std::memcpy(&head, source, 4);
        std::memcpy(&tail, source + count - 4, 4);
        std::memcpy(destination, &head, 4);
        std::memcpy(destination + count - 4, &tail, 4);
    }
    else if (count)
    {
        // One to three bytes without a further branch: for count 1 all three indices are 0, for
        // count 2 they are 0, 1, 1, and for count 3 they are 0, 1, 2.
        char first = source[0], middle = source[count / 2], last = source[count - 1];
        destination[0] = first;
        destination[count / 2] = middle;
        destination[count - 1] = last;
    }
}

char Upper(char c)
{
    // The cast to unsigned char is needed: toupper is undefined for negative values other than
    // EOF, and a plain char of 0x80 or more may be negative.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool IsAlphanumeric(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool SameCharacter(char a, char b, bool caseSensitive)
{
    return a == b || (!caseSensitive && Upper(a) == Upper(b));
}

// Both ranges must hold length bytes; no NUL is looked for.
bool SameText(const char* a, const char* b, uint32_t length, bool caseSensitive)
{
    if (caseSensitive)
        return std::memcmp(a, b, length) == 0;
    for (uint32_t i = 0; i < length; ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

bool InSet(char c, const char* set, uint32_t setLength, bool caseSensitive)
{
    // The set is given by length, so its own NUL is not a member and a NUL character is not found
    // in it.
    if (caseSensitive)
        return std::memchr(set, static_cast<unsigned char>(c), setLength) != nullptr;
    for (uint32_t i = 0; i < setLength; ++i)
        if (Upper(set[i]) == Upper(c))
            return true;
    return false;
}

// Writes value in radix (2 to 16), most significant digit first, NUL-terminated;
// returns the number of digits. out needs room for 33 bytes.
uint32_t WriteDigits(uint32_t value, char* out, uint32_t radix)
{
    char reversed[32];
    uint32_t count = 0;
    // The loop runs at least once so that 0 gives "0". Digits come out lowest first: 26 in radix
    // 16 stores 'a', then '1', and the copy below turns them round to "1a".
    do
    {
        reversed[count++] = kDigits[value % radix];
        value /= radix;
    } while (value);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    out[count] = '\0';
    return count;
}

// The value of a checked integer text ("-" and decimal digits, or "0x" and hex
// digits) as a 32-bit strtoul gives it: a negative text gives the two's complement of
// its magnitude, a magnitude beyond 32 bits gives 0xFFFFFFFF.
uint32_t ParseUnsigned32(const char* text, bool hex)
{
    bool negative = false;
    if (hex)
        text += 2;
    else if (*text == '-')
    {
        negative = true;
        ++text;
    }
    uint64_t magnitude = 0;
    for (; *text; ++text)
    {
        uint32_t digit = IsDigit(*text) ? static_cast<uint32_t>(*text - '0') : static_cast<uint32_t>(*text - 'A' + 10);
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        // Tested after each digit, so the magnitude is at most 32 bits wide before the next
        // multiplication and the 64-bit product cannot overflow. The minus sign no longer matters
        // once this limit is passed.
        if (magnitude > 0xFFFFFFFFull)
            return 0xFFFFFFFF;
    }
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}
}

char* _itoa(int value, char* out, int radix)
{
    if (radix < 2 || radix > 16)
    {
        out[0] = '\0';
        return out;
    }
    char* digits = out;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0)
    {
        // Negated as unsigned because the lowest int has no positive counterpart: -2147483648
        // becomes the magnitude 2147483648, where negating the int would overflow.
        magnitude = 0u - magnitude;
        if (radix == 10)
            *digits++ = '-';
    }
    WriteDigits(magnitude, digits, static_cast<uint32_t>(radix));
    return out;
}

// Swaps inwards from both ends; last points at the last character itself, not past it.
void strreverse(char* first, char* last)
{
    while (first < last)
    {
        char c = *first;
        *first++ = *last;
        *last-- = c;
    }
}

// ---------------------------------------------------------------------------------
// Construction and assignment

String::String(const String& other)
{
    // Size 0 has no buffer to copy from, so the new String stays without one too.
    if (other.iSize)
        Create(other.pBuffer, other.iSize);
}

String::String(const char* text)
{
    if (text && *text)
        Create(text, static_cast<uint32_t>(std::strlen(text)) + 1);
}

// For constructors only: it does not release a held buffer, so calling it on a String with text
// would leak that text. When no buffer can be had, the String stays as its members were
// initialised.
void String::Create(const char* text, uint32_t size)
{
    char* buffer = TakeBuffer(size);
    if (!buffer)
        return;
    CopyText(buffer, text, size - 1);
    buffer[size - 1] = '\0';
    pBuffer = buffer;
    iSize = size;
}

String::String(int value)
{
    // Room for "-2147483648", which is 11 characters, and the NUL.
    char text[12];
    *this = _itoa(value, text, 10);
}

String::String(unsigned int value, unsigned char radix)
{
    if (radix < 2 || radix > 16)
        return;
    // Radix 2 is the longest case: 32 digits and the NUL.
    char text[33];
    uint32_t length = WriteDigits(value, text, radix);
    Assign(text, length + 1);
}

String::String(float value)
{
    // The longest "%f" text of a float (-3.4e38) is 47 characters.
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    *this = text;
}

String& String::operator=(const String& other)
{
    // Text and size are passed on together, so the length is not measured again.
    if (this != &other)
        Assign(other.pBuffer, other.iSize);
    return *this;
}

String& String::operator=(const char* text)
{
    if (!text || !*text)
        Empty();
    else
        Assign(text, static_cast<uint32_t>(std::strlen(text)) + 1);
    return *this;
}

void String::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The text is built in the scratch buffer before this String changes, so an argument may point
    // at this String's own text. A result longer than the scratch buffer is cut to fit by
    // vsnprintf.
    int written = std::vsnprintf(aFormatBuffer, sizeof(aFormatBuffer), format, arguments);
    va_end(arguments);
    // On a formatting error the scratch content cannot be relied on, so the String becomes empty.
    if (written < 0)
        aFormatBuffer[0] = '\0';
    *this = aFormatBuffer;
}

// Gives the buffer back but leaves pBuffer and iSize as they are, so the caller must set both
// straight afterwards; otherwise a second call would release the same buffer again.
void String::ReleaseBuffer()
{
    if (!pBuffer)
        return;
    if (bArena)
    {
        // TakeArenaText stored the block's address in the bytes just before the text. It is read
        // with memcpy because a piece need not be aligned for a pointer.
        ArenaBlock* block;
        std::memcpy(&block, pBuffer - sizeof(block), sizeof(block));
        block->Release(1);
        bArena = false;
    }
    else
        StringManager::GetInstance().ReleaseBuffer(iSize, pBuffer);
}

// Cuts a piece for size bytes of text out of the block and puts the block's address in front of
// it, so that ReleaseBuffer can find the block from the text pointer alone. Returns the place for
// the text, not the start of the piece, or null when the block cannot supply it.
char* String::TakeArenaText(ArenaBlock* block, uint32_t size)
{
    // Keeps the sum of the text size and the stored pointer from wrapping to a small request.
    if (size > UINT32_MAX - sizeof(block))
        return nullptr;
    char* piece = static_cast<char*>(block->Take(size + static_cast<uint32_t>(sizeof(block))));
    if (!piece)
        return nullptr;
    std::memcpy(piece, &block, sizeof(block));
    return piece + sizeof(block);
}

// May return null; the callers then return without touching the text they hold.
char* String::TakeBuffer(uint32_t size)
{
    return StringManager::GetInstance().GetBuffer(size);
}

void String::Adopt(char* buffer, uint32_t size)
{
    // This must come first: it needs the old pBuffer and iSize, and it clears bArena, so the new
    // buffer counts as one from StringManager. Whatever is still wanted from the old text must
    // have been copied by now.
    ReleaseBuffer();
    pBuffer = buffer;
    iSize = size;
}

// The size counts the NUL, but only size - 1 characters are read from text. The source therefore
// needs no NUL at that place, which lets the trim functions pass a part of a longer text.
void String::Assign(const char* text, uint32_t size)
{
    if (size == 0)
    {
        Empty();
        return;
    }
    if (size == iSize)
    {
        // Same size: the buffer is reused; the source may overlap it. A buffer of size 1
        // already holds just the NUL, and may be an empty text shared by many Strings: it
        // is not written.
        if (size > 1)
        {
            std::memmove(pBuffer, text, size - 1);
            pBuffer[size - 1] = '\0';
        }
        return;
    }
    char* buffer = TakeBuffer(size);
    if (!buffer)
        return;
    // The old buffer is still held here, so text may point into it.
    CopyText(buffer, text, size - 1);
    buffer[size - 1] = '\0';
    Adopt(buffer, size);
}

// ---------------------------------------------------------------------------------
// Appending and editing

void String::Append(const char* text, uint32_t length)
{
    uint32_t oldLength = GetLength();
    // The new size, both lengths plus the NUL, must fit in 32 bits; a longer result is refused
    // whole.
    if (length == 0 || length > 0xFFFFFFFEu - oldLength)
        return;
    uint32_t size = oldLength + length + 1;
    StringManager& manager = StringManager::GetInstance();
    // A text in an arena block is not grown in place: its piece was cut for its own size, and the
    // bytes after it may belong to another text. It moves to a StringManager buffer instead.
    if (!bArena && manager.GetRoom(pBuffer, iSize) >= size)
    {
        // The buffer has room (a pool slot, or a block grown ahead): the text grows in
        // place. A source inside the own text lies before the bytes written.
        CopyText(pBuffer + oldLength, text, length);
        pBuffer[size - 1] = '\0';
        iSize = size;
        return;
    }
    // A text that keeps growing past the pools gets half as much again ahead, so that
    // appending n pieces copies it a logarithmic number of times, not n times.
    uint32_t room = size;
    // A text that reaches 3000 bytes, if that is past kLargeSize, asks for 4500. The cap leaves
    // room for the block header within 32 bits, and the max keeps the request from falling below
    // the size needed now.
    if (oldLength && size > StringManager::kLargeSize)
        room = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(size) + size / 2,
                                                        std::max(size, 0xFFFFFFFFu - StringManager::kBlockHeaderSize)));
    char* buffer = TakeBuffer(room);
    if (!buffer)
        return;
    CopyText(buffer, pBuffer, oldLength);
    CopyText(buffer + oldLength, text, length);
    buffer[size - 1] = '\0';
    // Only the used size is recorded, not the room; the spare bytes are found again through
    // GetRoom at the next append.
    Adopt(buffer, size);
}

String& String::operator+=(char c)
{
    Append(&c, 1);
    return *this;
}

String& String::operator+=(const String& other)
{
    if (other.iSize > 1)
        Append(other.pBuffer, other.GetLength());
    return *this;
}

String& String::operator+=(const char* text)
{
    AddData(text);
    return *this;
}

void String::AddData(const char* text)
{
    if (text && *text)
        Append(text, static_cast<uint32_t>(std::strlen(text)));
}

// Takes exactly count characters without measuring the text, so they must all be readable; Mid
// relies on this to copy from the middle of a text.
void String::AddData(unsigned int count, const char* text)
{
    if (count && text && *text)
        Append(text, count);
}

void String::InsertData(const String& other, unsigned int pos)
{
    if (other.iSize <= 1)
        return;
    if (iSize == 0)
    {
        *this = other;
        return;
    }
    uint32_t length = GetLength();
    uint32_t otherLength = other.GetLength();
    if (otherLength > 0xFFFFFFFEu - length)
        return;
    // A position past the end appends.
    if (pos > length)
        pos = length;
    uint32_t size = length + otherLength + 1;
    // Built in a fresh buffer, since the tail has to move and other may be this very String.
    // Inserting "XY" at 2 into "abcd" copies "ab", "XY" and "cd" into 7 bytes.
    char* buffer = TakeBuffer(size);
    if (!buffer)
        return;
    CopyBytes(buffer, pBuffer, pos);
    CopyBytes(buffer + pos, other.pBuffer, otherLength);
    CopyBytes(buffer + pos + otherLength, pBuffer + pos, length - pos);
    buffer[size - 1] = '\0';
    Adopt(buffer, size);
}

void String::RemoveData(unsigned int pos, unsigned int count)
{
    uint32_t length = GetLength();
    if (pos >= length)
        return;
    // Compared by subtraction, because pos + count could wrap for a large count.
    if (count > length - pos)
        count = length - pos;
    if (count == 0)
        return;
    // The + 1 takes the NUL along. Removing 2 characters at 1 from "hello" moves the 3 bytes of
    // "lo" and its NUL, and the size goes from 6 to 4.
    std::memmove(pBuffer + pos, pBuffer + pos + count, length - pos - count + 1);
    iSize -= count;
}

void String::Replace(char from, char to)
{
    uint32_t length = GetLength();
    for (uint32_t i = 0; i < length; ++i)
        if (pBuffer[i] == from)
            pBuffer[i] = to;
}

void String::Reverse()
{
    uint32_t length = GetLength();
    // A text of length 0 or 1 is left unwritten, as its buffer may be the shared empty one. The
    // reversal goes by bytes, so a character of several bytes does not survive it.
    if (length > 1)
        strreverse(pBuffer, pBuffer + length - 1);
}

// Removes leading characters that occur in set, compared with case. With a null or empty set,
// nothing is removed.
void String::TrimLeft(const char* set)
{
    if (!set || !*set || IsEmpty())
        return;
    uint32_t setLength = static_cast<uint32_t>(std::strlen(set));
    uint32_t length = GetLength();
    uint32_t skip = 0;
    while (skip < length && InSet(pBuffer[skip], set, setLength, true))
        ++skip;
    // When anything is skipped the size changes, so Assign copies the rest into another buffer
    // before the old one is released. If nothing is skipped, no buffer is touched.
    if (skip == length)
        Empty();
    else if (skip)
        Assign(pBuffer + skip, length - skip + 1);
}

void String::TrimRight(const char* set)
{
    if (!set || !*set || IsEmpty())
        return;
    uint32_t setLength = static_cast<uint32_t>(std::strlen(set));
    uint32_t length = GetLength();
    uint32_t keep = length;
    while (keep > 0 && InSet(pBuffer[keep - 1], set, setLength, true))
        --keep;
    if (keep == 0)
        Empty();
    else if (keep < length)
        Assign(pBuffer, keep + 1);
}

String String::operator+(const String& other) const
{
    String result(*this);
    result += other;
    return result;
}

// ---------------------------------------------------------------------------------
// Extraction

String String::Left(unsigned int count) const
{
    // A count beyond the length gives the whole text, since Mid limits it.
    return Mid(0, count);
}

String String::Mid(unsigned int pos, unsigned int count) const
{
    String result;
    uint32_t length = GetLength();
    // Limited before the subtraction below, which would wrap for a position past the end.
    if (pos > length)
        pos = length;
    if (count > length - pos)
        count = length - pos;
    result.AddData(count, GetBuffer() + pos);
    return result;
}

bool String::SplitAfterLastSlash(String& folder, String& name, bool dropSlash) const
{
    // On failure neither output is written. For "a/b/c" the slash is at 3: the folder is "a/b", or
    // "a/b/" when the slash is kept, and the name is "c".
    uint32_t slash = FindLast("/", 0, kNone, true, false);
    if (slash == kNone)
        return false;
    // Built first: either output may be this very String.
    String before = Left(dropSlash ? slash : slash + 1);
    String after = Mid(slash + 1, GetLength() - slash - 1);
    folder = before;
    name = after;
    return true;
}

String String::TrimAfterLastSlash(bool dropSlash, bool emptyIfNone) const
{
    uint32_t slash = FindLast("/", 0, kNone, true, false);
    if (slash == kNone)
        return emptyIfNone ? String() : *this;
    return Left(dropSlash ? slash : slash + 1);
}

// ---------------------------------------------------------------------------------
// Comparison

int String::CompareFast(const String& other) const
{
    // Shorter texts order first whatever their letters, so "b" comes before "aa". This suits keys
    // that only need some fixed order, not lists shown in alphabetical order. A String with no
    // text differs here from one with an empty text, while IsSameText takes them as equal.
    if (iSize != other.iSize)
        return iSize > other.iSize ? 1 : -1;
    if (iSize == 0)
        return 0;
    int result = std::memcmp(pBuffer, other.pBuffer, iSize);
    return (result > 0) - (result < 0);
}

bool String::IsSameText(const String& other) const
{
    const uint32_t length = GetLength();
    return length == other.GetLength() && std::memcmp(GetBuffer(), other.GetBuffer(), length) == 0;
}

int String::Compare(const String& other, bool caseSensitive) const
{
    if (caseSensitive)
    {
        int result = std::strcmp(GetBuffer(), other.GetBuffer());
        return (result > 0) - (result < 0);
    }
    // Upper-cased characters compare as signed bytes: 0x80 and up sort before ASCII.
    uint32_t la = GetLength();
    uint32_t lb = other.GetLength();
    uint32_t common = la < lb ? la : lb;
    for (uint32_t i = 0; i < common; ++i)
    {
        signed char a = static_cast<signed char>(Upper(pBuffer[i]));
        signed char b = static_cast<signed char>(Upper(other.pBuffer[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return (la > lb) - (la < lb);
}

bool String::operator==(const char* text) const
{
    // Null, "" and both kinds of empty String all count as equal here.
    if (IsEmpty())
        return !text || !*text;
    if (!text)
        return false;
    uint32_t length = GetLength();
    return std::strlen(text) == length && std::memcmp(pBuffer, text, length) == 0;
}

namespace
{
// BeginsBy and EndsBy: the piece's text equals the start (or the end) of the text.
bool HasEdge(const char* buffer, uint32_t size, const char* piece, uint32_t pieceSize, bool atEnd)
{
    // Sizes count the NUL, so equal sizes mean the whole texts must match. Size 0 is answered
    // first because there may be no buffer to compare.
    if (pieceSize == size)
        return size == 0 || std::memcmp(buffer, piece, size) == 0;
    if (pieceSize > size)
        return false;
    if (pieceSize <= 1)
        return true;
    // The text "file.png" has size 9 and the piece ".png" size 5, so the comparison starts at 4
    // and covers 4 characters; the piece's NUL is left out.
    uint32_t offset = atEnd ? size - pieceSize : 0;
    return std::memcmp(buffer + offset, piece, pieceSize - 1) == 0;
}
}

bool String::BeginsBy(const String& prefix) const
{
    return HasEdge(pBuffer, iSize, prefix.pBuffer, prefix.iSize, false);
}

bool String::EndsBy(const String& suffix) const
{
    return HasEdge(pBuffer, iSize, suffix.pBuffer, suffix.iSize, true);
}

// The pattern must cover the text from start to its end; '*' stands for any run of characters,
// also an empty one, and is the only wildcard. Matching "abcbc" against "*bc" first takes the "bc"
// at 1, finds text left over, goes back and succeeds with the "bc" at 3.
bool String::Match(const char* pattern, unsigned int start, bool caseSensitive) const
{
    if (!pattern || !*pattern || IsEmpty())
        return false;
    uint32_t length = GetLength();
    if (start > length)
        return false;
    // Greedy walk that goes back to the last '*' on a mismatch: the same answer as
    // trying every split point after each '*', in time proportional to text times
    // pattern instead of exponential in the number of '*'.
    const char* text = pBuffer + start;
    const char* textEnd = pBuffer + length;
    const char* p = pattern;
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    while (text < textEnd)
    {
        if (*p == '*')
        {
            while (*p == '*')
                ++p;
            if (!*p)
                return true;
            // Only the latest '*' is remembered. Earlier ones need no second try, as the leftmost
            // fit for their pieces leaves the most text for the rest.
            starPattern = p;
            starText = text;
            continue;
        }
        if (*p && SameCharacter(*p, *text, caseSensitive))
        {
            ++p;
            ++text;
            continue;
        }
        if (!starPattern)
            return false;
        // The '*' takes in one more character and the pattern after it is tried again from there.
        p = starPattern;
        text = ++starText;
    }
    // The text is used up, so what remains of the pattern may only be '*'.
    while (*p == '*')
        ++p;
    return *p == '\0';
}

// ---------------------------------------------------------------------------------
// Search

namespace
{
// The searches' shared rules for a String of size bytes (the text and its NUL). The
// window runs from start to e, where e is end, or the default end for kNone. False
// when the window holds nothing to search.
bool SearchWindow(uint32_t size, const char* what, uint32_t start, uint32_t end,
                  uint32_t defaultEnd, uint32_t& e)
{
    // Sizes 0 and 1 are refused before defaultEnd is used, so the callers may compute it as size -
    // 1 or size - 2 even where that wraps.
    if (!what || !*what || size <= 1 || start >= size)
        return false;
    e = end == String::kNone ? defaultEnd : end;
    return e < size && e >= start;
}

// The text occurs at n; with wholeWord, no letter or digit touches it (the character
// after it is only looked at when the match ends before e).
bool OccursAt(const char* buffer, uint32_t n, uint32_t e, const char* text, uint32_t textLength,
              bool caseSensitive, bool wholeWord)
{
    // The first character is compared alone to reject most positions cheaply. The caller must make
    // sure that textLength characters from n lie within the text.
    if (!SameCharacter(buffer[n], text[0], caseSensitive) || !SameText(buffer + n, text, textLength, caseSensitive))
        return false;
    if (!wholeWord)
        return true;
    return !(n > 0 && IsAlphanumeric(buffer[n - 1])) && !(n + textLength < e && IsAlphanumeric(buffer[n + textLength]));
}

uint32_t FindText(const char* buffer, uint32_t size, const char* text, uint32_t start, uint32_t end,
                  bool caseSensitive, bool wholeWord, bool fromEnd)
{
    uint32_t e;
    if (!SearchWindow(size, text, start, end, size - 1, e))
        return String::kNone;
    uint32_t textLength = static_cast<uint32_t>(std::strlen(text));
    // Without this test, last would fall before start, or wrap, and the loop bound would be far
    // too large.
    if (e - start < textLength)
        return String::kNone;
    uint32_t last = e - textLength;
    // Counting steps instead of positions lets both directions share the loop and keeps a backward
    // search from running below 0. In "a/b/c", a search for "/" from the end starts at 4 and finds
    // 3.
    for (uint32_t i = 0; i <= last - start; ++i)
    {
        uint32_t n = fromEnd ? last - i : start + i;
        if (OccursAt(buffer, n, e, text, textLength, caseSensitive, wholeWord))
            return n;
    }
    return String::kNone;
}
}

uint32_t String::FindFirst(const char* text, unsigned int start, unsigned int end, bool caseSensitive,
                           bool wholeWord) const
{
    return FindText(pBuffer, iSize, text, start, end, caseSensitive, wholeWord, false);
}

uint32_t String::FindLast(const char* text, unsigned int start, unsigned int end, bool caseSensitive,
                          bool wholeWord) const
{
    return FindText(pBuffer, iSize, text, start, end, caseSensitive, wholeWord, true);
}

uint32_t String::FindFirstOf(const char* set, unsigned int start, unsigned int end, bool caseSensitive) const
{
    uint32_t e;
    if (!SearchWindow(iSize, set, start, end, iSize - 1, e))
        return kNone;
    uint32_t setLength = static_cast<uint32_t>(std::strlen(set));
    // The end is exclusive here, as in FindText; in FindLastOf it is inclusive.
    for (uint32_t n = start; n < e; ++n)
        if (InSet(pBuffer[n], set, setLength, caseSensitive))
            return n;
    return kNone;
}

uint32_t String::FindLastOf(const char* set, unsigned int start, unsigned int end, bool caseSensitive) const
{
    uint32_t e;
    // The default end is the last character itself, size - 2, as position e is searched too.
    if (!SearchWindow(iSize, set, start, end, iSize - 2, e))
        return kNone;
    uint32_t setLength = static_cast<uint32_t>(std::strlen(set));
    // The decrement happens inside the test, so n can reach a start of 0 without wrapping: with e
    // = 2 the positions are 2, 1, 0.
    for (uint32_t n = e + 1; n-- > start;)
        if (InSet(pBuffer[n], set, setLength, caseSensitive))
            return n;
    return kNone;
}

// ---------------------------------------------------------------------------------
// Tests

bool String::IsInteger(unsigned int* out, bool allowMinus) const
{
    if (IsEmpty())
        return false;
    uint32_t length = GetLength();
    // A bare "0x" is too short to count as hex; it is tested as decimal and fails at the 'x'.
    bool hex = length >= 3 && pBuffer[0] == '0' && pBuffer[1] == 'x';
    if (hex)
    {
        // Hex digits beyond 9 must be upper case, which is also what ParseUnsigned32 relies on.
        for (uint32_t i = 2; i < length; ++i)
            if (!IsDigit(pBuffer[i]) && !(pBuffer[i] >= 'A' && pBuffer[i] <= 'F'))
                return false;
    }
    else
    {
        uint32_t i = allowMinus && pBuffer[0] == '-' ? 1 : 0;
        for (; i < length; ++i)
            if (!IsDigit(pBuffer[i]))
                return false;
    }
    // Written only when the text passed the test; a null out asks for the test alone. A value too
    // large for 32 bits still passes and is given as 0xFFFFFFFF.
    if (out)
        *out = ParseUnsigned32(pBuffer, hex);
    return true;
}

bool String::IsInt(unsigned int* out) const
{
    return IsInteger(out, true);
}

bool String::IsUint(unsigned int* out) const
{
    return IsInteger(out, false);
}

bool String::IsFloat(float* out) const
{
    if (IsEmpty())
        return false;
    uint32_t length = GetLength();
    if (!out)
    {
        // Without an output only the characters are tested, not their order. strchr also finds the
        // list's own NUL, so an embedded NUL needs the second test.
        for (uint32_t i = 0; i < length; ++i)
            if (!std::strchr("0123456789.+-eE", pBuffer[i]) || pBuffer[i] == '\0')
                return false;
        return true;
    }
    // Exponents stop growing here: far beyond what a float can show, and no overflow.
    const int kExponentLimit = 100000;
    float value = 0.0f;
    // Serves two purposes: in the whole part it is the factor 10 applied to the value so far, and
    // after a '.' it is the worth of the last digit, starting at 1 and shrinking tenfold per
    // digit. "12.5" goes 1, 12, then 12 + 5 * 0.1.
    float weight = 10.0f;
    int exponent = 0;
    bool fraction = false;
    bool hasExponent = false;
    bool negative = false;
    bool negativeExponent = false;
    for (uint32_t i = 0; i < length; ++i)
    {
        char c = pBuffer[i];
        if (c == '+')
            continue;
        if (c == '-')
        {
            if (hasExponent)
                negativeExponent = true;
            else if (value != 0.0f)
                return false;
            else
                negative = true;
        }
        else if (c == '.')
        {
            weight = 1.0f;
            fraction = true;
        }
        else if (c == 'e' || c == 'E')
        {
            hasExponent = true;
            weight = 1.0f;
            exponent = exponent < kExponentLimit ? exponent * 10 : kExponentLimit;
        }
        else if (IsDigit(c))
        {
            int digit = c - '0';
            // Below the limit the exponent is at most 99999, so the next step gives at most 999999
            // and fits an int.
            if (hasExponent)
                exponent = exponent < kExponentLimit ? exponent * 10 + digit : kExponentLimit;
            else if (fraction)
            {
                weight = static_cast<float>(weight * 0.1);
                value = value + static_cast<float>(digit) * weight;
            }
            else
                value = value * weight + static_cast<float>(digit);
        }
        else
            return false;
    }
    // The exponent is applied once at the end: "1.5e2" has gathered 1.5 and 2, and gives 150.
    if (hasExponent)
        value *= static_cast<float>(std::pow(10.0, negativeExponent ? -exponent : exponent));
    *out = negative ? -value : value;
    return true;
}

bool String::IsBoolean(bool* out) const
{
    bool value;
    // Only these exact lower-case words count; for any other text, out is left unwritten.
    if (*this == "true")
        value = true;
    else if (*this == "false")
        value = false;
    else
        return false;
    if (out)
        *out = value;
    return true;
}

} // namespace Quarrion::EngineCore
