#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class ArenaBlock;

// The engine's text value: an 8-bit, NUL-terminated text with its byte count kept
// beside it, in a buffer from the StringManager. Every String owns its buffer (no
// sharing); copying copies the text.
//
// Guarantees:
// - The size counts the terminating NUL; the empty String has size 0 and no buffer.
//   A size of 1 (only the NUL) remains after every character was removed in place;
//   tests for emptiness treat sizes 0 and 1 alike.
// - Operations that change the text take a buffer of exactly the new size and give
//   the old one back; the in-place ones (RemoveData, Replace, Reverse) keep it.
//   Appending is the exception: it writes in place while the buffer has room (a pool
//   slot is 16, 32 or 64 bytes), and a text growing past 64 bytes by appends takes
//   half as much room again ahead.
// - A source text may lie in the String's own buffer (appending or assigning a String
//   to itself, or a piece of itself): the old buffer is given back only after copying.
// - When the StringManager has no buffer to give, the String is left as it was (a
//   constructor gives the empty String). Nothing here logs or throws.
// - Positions and counts past the end of the text are cut to the text.
// - A reader that builds many strings at once may hand a String a buffer cut from an
//   ArenaBlock (TakeArenaText, AdoptArenaText); such a buffer goes back to its block,
//   never to the StringManager, and everything else behaves the same.
// - Formatting goes through a per-thread scratch buffer: a result longer than 2047
//   characters is cut there, never written past it.
// Characters are bytes (Windows-1252 where a code page matters); case-insensitive
// operations use the C library's toupper, word tests its alphanumeric class.
class String
{
public:
    // Index or position of nothing, and "up to the end of the text" as an end argument.
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    // Capacity of the per-thread formatting scratch buffer (text plus NUL).
    static constexpr uint32_t kFormatBufferSize = 2048;

    String() = default;
    String(const String& other);
    // Null or empty gives the empty String.
    String(const char* text);
    // The decimal text of the value, with '-' for negative values.
    explicit String(int value);
    // The value in the given radix (2 to 16, lower-case digits, no prefix). A radix
    // outside 2 to 16 gives the empty String.
    String(unsigned int value, unsigned char radix);
    // The value formatted with "%f".
    explicit String(float value);
    ~String() { Empty(); }

    String& operator=(const String& other);
    String& operator=(const char* text);
    // printf-style formatting, then assignment of the result (cut to 2047 characters).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Gives the buffer back; size 0 afterwards.
    void Empty()
    {
        if (pBuffer)
            ReleaseBuffer();
        pBuffer = nullptr;
        iSize = 0;
    }

    // Size including the terminating NUL; 0 for the empty String.
    uint32_t GetSize() const { return iSize; }
    // Number of characters.
    uint32_t GetLength() const { return iSize ? iSize - 1 : 0; }
    bool IsEmpty() const { return iSize <= 1; }
    // The text; the empty text for the empty String, never null.
    const char* GetBuffer() const { return pBuffer ? pBuffer : ""; }

    // A buffer for a text of size bytes (NUL included) cut from block, for
    // AdoptArenaText; null when the block has no room left for it.
    static char* TakeArenaText(ArenaBlock* block, uint32_t size);
    // Gives the current buffer back and keeps buffer, from TakeArenaText, holding a text
    // of size bytes (NUL included, size at least 1).
    void AdoptArenaText(char* buffer, uint32_t size)
    {
        if (pBuffer)
            ReleaseBuffer();
        pBuffer = buffer;
        iSize = size;
        bArena = true;
    }
    // The buffer when it was cut from an ArenaBlock, else null: for an owner that gives
    // the piece back itself (with ArenaBlock::Release) and then drops the String unused.
    const char* GetArenaText() const { return bArena ? pBuffer : nullptr; }
    // Leaves the String empty without giving its ArenaBlock buffer back, for an owner that
    // has given the piece back itself; nothing happens to any other buffer.
    void ForgetArenaText()
    {
        if (!bArena)
            return;
        pBuffer = nullptr;
        iSize = 0;
        bArena = false;
    }

    String& operator+=(char c);
    String& operator+=(const String& other);
    String& operator+=(const char* text);
    // Same as operator+=(const char*).
    void AddData(const char* text);
    // Appends exactly count bytes of text (which must hold them), then a NUL. Does
    // nothing when count is 0, text is null or text begins with NUL.
    void AddData(unsigned int count, const char* text);
    // Inserts other's text before position pos (cut to the length).
    void InsertData(const String& other, unsigned int pos);
    // In place: removes count characters from pos.
    void RemoveData(unsigned int pos, unsigned int count);
    // In place: every occurrence of from becomes to.
    void Replace(char from, char to);
    // In place: the characters in reverse order.
    void Reverse();
    // Removes the leading (trailing) characters that belong to set. A text made only
    // of set characters becomes the empty String (size 0).
    void TrimLeft(const char* set);
    void TrimRight(const char* set);
    String operator+(const String& other) const;

    // The first count characters.
    String Left(unsigned int count) const;
    // The count characters from pos.
    String Mid(unsigned int pos, unsigned int count) const;
    // Splits at the last '/': folder gets the text before it (with the slash unless
    // dropSlash), name the text after it. False, outputs unchanged, without a '/'.
    bool SplitAfterLastSlash(String& folder, String& name, bool dropSlash) const;
    // The text before the last '/' (with the slash unless dropSlash); without a '/',
    // the empty String if emptyIfNone, else a copy.
    String TrimAfterLastSlash(bool dropSlash, bool emptyIfNone) const;

    // Orders by size first, then byte-wise: not alphabetical, but cheap. -1, 0 or 1.
    int CompareFast(const String& other) const;
    // Byte-wise (case-sensitive) or by upper-cased signed characters. -1, 0 or 1.
    int Compare(const String& other, bool caseSensitive) const;
    // An empty String equals null and the empty text.
    bool operator==(const char* text) const;
    // The same length and the same bytes, case-sensitively; every empty String (never
    // given a buffer, or emptied in place) is the same text as every other.
    bool IsSameText(const String& other) const;
    bool BeginsBy(const String& prefix) const;
    bool EndsBy(const String& suffix) const;
    // Wildcard match of the text from start against pattern, where '*' stands for any
    // run of characters; the whole remaining text must match. An empty String matches
    // nothing.
    bool Match(const char* pattern, unsigned int start, bool caseSensitive) const;

    // Searches in the window from start to end (kNone: the end of the text). Return
    // the index found or kNone. With wholeWord, a match must not touch a letter or
    // digit on either side.
    uint32_t FindFirst(const char* text, unsigned int start = 0, unsigned int end = kNone,
                       bool caseSensitive = true, bool wholeWord = false) const;
    uint32_t FindLast(const char* text, unsigned int start = 0, unsigned int end = kNone,
                      bool caseSensitive = true, bool wholeWord = false) const;
    // The first (last) character of the window that belongs to set. FindFirstOf's end
    // is exclusive, FindLastOf's inclusive (kNone: the last character).
    uint32_t FindFirstOf(const char* set, unsigned int start = 0, unsigned int end = kNone,
                         bool caseSensitive = true) const;
    uint32_t FindLastOf(const char* set, unsigned int start = 0, unsigned int end = kNone,
                        bool caseSensitive = true) const;

    // True when the whole text is a decimal integer (IsInt: an optional leading '-')
    // or "0x" followed by digits and upper-case A to F. The value goes to out when it
    // is not null; values beyond 32 bits give 0xFFFFFFFF.
    bool IsInt(unsigned int* out) const;
    bool IsUint(unsigned int* out) const;
    // With a null out, true when every character is a digit, '.', '+', '-', 'e' or
    // 'E'; with an out, converts (and refuses a '-' after the first digits).
    bool IsFloat(float* out) const;
    // True for exactly "true" and "false".
    bool IsBoolean(bool* out) const;

    // Text coders (Windows-1252 text). Each rewrites the String and returns it; each
    // works from a fixed table, so what an encoder writes its decoder reads back and
    // everything outside the tables passes unchanged. Nothing happens to an empty
    // String.
    // Writes quotes, '<', '>', '&' before '#' and the accented letters and signs of
    // the table as numeric references, and every second space of a run as "&#160;".
    String& HTMLEncode();
    // Replaces the numeric references the encoder writes and the named references of
    // the table, each with its ';', by their characters.
    String& HTMLDecode();
    // Writes space, "%&+/?[\]^`{|}~" as "%XX" escapes (upper-case hexadecimal).
    String& URLEncode();
    // Replaces those escapes (upper-case only) by their characters, in one pass.
    String& URLDecode();

private:
    // Takes a buffer of size bytes for a new text; null when none can be had.
    static char* TakeBuffer(uint32_t size);
    // Gives the current buffer back and keeps buffer (of size bytes) instead.
    void Adopt(char* buffer, uint32_t size);
    // Gives a String still empty a buffer of size bytes (at least 1) holding the first
    // size - 1 bytes of text and a NUL.
    void Create(const char* text, uint32_t size);
    // Replaces the text with the length bytes at text (which may lie in the own buffer).
    void Assign(const char* text, uint32_t length);
    // Appends length bytes of text (which may lie in the own buffer).
    void Append(const char* text, uint32_t length);
    bool IsInteger(unsigned int* out, bool allowMinus) const;
    // A text coder: writes the coded form of the length bytes at text to out (only
    // counting when out is null) and returns its length. Every replacement changes
    // the length, so an equal length means nothing was replaced.
    using Coder = uint64_t (*)(const char* text, uint32_t length, char* out);
    // Replaces the text with its coded form, in a buffer of exactly its size.
    String& Rewrite(Coder coder);

    // Gives the buffer back where it came from; the pointer is left dangling.
    void ReleaseBuffer();

    uint32_t iSize = 0;
    // The buffer was cut from an ArenaBlock (the block's address is stored in front of it).
    bool bArena = false;
    char* pBuffer = nullptr;
};

// Writes value in radix 2 to 16 (lower-case digits), with '-' only for a negative
// value in radix 10 (other radices write the magnitude); a radix outside 2 to 16
// writes the empty text. out needs room for 34 bytes. Returns out.
char* _itoa(int value, char* out, int radix);
// Reverses the bytes from first to last, both included.
void strreverse(char* first, char* last);

} // namespace Quarrion::EngineCore
