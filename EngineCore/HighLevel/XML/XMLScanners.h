#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class String;

// The small text scanners of the XML reader, over NUL-terminated 8-bit text. escape is
// an escape character, 0 for none; an escape character only protects characters while
// scanning and is never removed from the text. A null text gives a null result unless
// stated otherwise. Every scan stops at the terminating NUL, never past it.

// True for the C library's white space in the "C" locale: space, tab, LF, VT, FF, CR.
inline bool IsXMLSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first character of s that is not white space, or the terminating NUL.
inline char* _tcsskip(const char* s)
{
    if (!s)
        return nullptr;
    while (IsXMLSpace(*s))
        ++s;
    return const_cast<char*>(s);
}
// The first c in s, or the terminating NUL. An escape character makes the scan skip the
// character after it, so an escaped c is not found.
char* _tcsechr(const char* s, int c, int escape);
// The first character of s that belongs to set, or the terminating NUL. An escape
// character that does not itself follow an escape character is never taken as a member
// of the set; the character after it is tested as usual.
char* _tcsepbrk(const char* s, const char* set, int escape);
// Compares the first n characters case-insensitively; unescaped escape characters in a
// are skipped without consuming a character of b. 0 when n characters matched;
// otherwise 1 when b's character at the mismatch is smaller than a's, else -1.
// a must not be null.
int _tcsenicmp(const char* a, const char* b, int n, int escape);
// The first position of s where the first n characters of sub match as _tcsenicmp
// compares (an unescaped escape character is never such a position), or the
// terminating NUL when there is none.
char* _tcsenistr(const char* s, const char* sub, int n, int escape);
// The same search for the whole of sub.
char* _tcseistr(const char* s, const char* sub, int escape);
// The number of characters from s up to end (null: the terminating NUL) or the NUL,
// whichever comes first, not counting unescaped escape characters. 0 for a null s.
int _tcselen(int escape, const char* s, const char* end);
// Copies the characters that _tcselen counts into dst and terminates it.
void _tcsecpy(char* dst, int escape, const char* s, const char* end);
// Makes *out the text run [begin, end), normalised: tabs, CRs and LFs at both ends are
// removed (spaces stop the removal), a run left with spaces only becomes empty, and with
// trimSpaces the spaces at both ends go too. escape is accepted and not used.
void _SetString(const char* begin, const char* end, String* out, bool trimSpaces, int escape);

// True for the white space that normalising a run removes at its ends.
inline bool XMLIsLineSpace(char c)
{
    return c == '\t' || c == '\r' || c == '\n';
}

// True for space, tab, CR and LF, in one test.
[[gnu::always_inline]] inline bool XMLIsBlank(char c)
{
    constexpr uint64_t kBlanks = (1ull << ' ') | (1ull << '\t') | (1ull << '\r') | (1ull << '\n');
    const auto code = static_cast<unsigned char>(c);
    return code <= ' ' && ((kBlanks >> code) & 1) != 0;
}

// True when [begin, end) holds a character other than space, tab, CR and LF.
inline bool XMLHoldsText(const char* begin, const char* end)
{
    for (; begin < end; ++begin)
        if (!XMLIsBlank(*begin))
            return true;
    return false;
}

// A set of bytes tested in constant time, for the scans the reader makes over and over.
class XMLCharSet
{
public:
    constexpr explicit XMLCharSet(const char* members) : aMember{}, aStop{}
    {
        for (; *members; ++members)
            aMember[static_cast<unsigned char>(*members)] = aStop[static_cast<unsigned char>(*members)] = true;
        aStop[0] = true;
    }
    // The set of every byte but the NUL and those of others.
    static constexpr XMLCharSet AllBut(const char* others)
    {
        XMLCharSet set("");
        for (int c = 1; c < 256; ++c)
            set.aMember[c] = set.aStop[c] = true;
        for (; *others; ++others)
            set.aMember[static_cast<unsigned char>(*others)] = set.aStop[static_cast<unsigned char>(*others)] = false;
        return set;
    }
    constexpr bool Has(char c) const { return aMember[static_cast<unsigned char>(c)]; }
    // True for the members and the NUL: where a scan over the set stops.
    constexpr bool Stops(char c) const { return aStop[static_cast<unsigned char>(c)]; }

    // The first character of s that belongs to the set, or the terminating NUL: what
    // _tcsepbrk(s, members, escape) gives whenever the escape character is not a member.
    [[gnu::always_inline]] const char* Find(const char* s) const
    {
        // Four characters a round: each is read only when none before it stopped.
        for (;; s += 4)
        {
            if (Stops(s[0]))
                return s;
            if (Stops(s[1]))
                return s + 1;
            if (Stops(s[2]))
                return s + 2;
            if (Stops(s[3]))
                return s + 3;
        }
    }

private:
    bool aMember[256];
    bool aStop[256];
};

// What ends or matters inside a text run or quoted value: the run's possible ends ('<'
// and both quotes), the NUL, the escape character and the reference character.
constexpr XMLCharSet kXMLRunStops("<\"'\\&");

// _tcsechr(s, c, '\\') for the end of a text run or quoted value (c is '<' or a quote:
// text runs and attribute values always honour '\\' as their escape character),
// also telling whether the text passed holds a '&': *ampersand is set then, never
// cleared.
[[gnu::always_inline]] inline const char* XMLFindRunEnd(const char* s, char c, bool* ampersand)
{
    for (;; ++s)
    {
        s = kXMLRunStops.Find(s);
        const char ch = *s;
        if (ch == c || !ch)
            return s;
        if (ch == '&')
            *ampersand = true;
        else if (ch == '\\')
        {
            ++s; // the character it protects is skipped, yet still belongs to the run
            if (!*s)
                return s;
            if (*s == '&')
                *ampersand = true;
        }
    }
}

// The bounds of the run [begin, end) normalised as _SetString normalises it; an empty
// result has *outBegin == *outEnd.
[[gnu::always_inline]] inline void XMLTrimRun(const char* begin, const char* end, bool trimSpaces, const char** outBegin, const char** outEnd)
{
    if (end <= begin)
    {
        *outBegin = *outEnd = begin;
        return;
    }
    // The usual run, neither starting nor ending with white space, stays as it is.
    if (!XMLIsBlank(*begin) && !XMLIsBlank(end[-1]))
    {
        *outBegin = begin;
        *outEnd = end;
        return;
    }
    while (end > begin && XMLIsLineSpace(end[-1]))
        --end;
    while (begin < end && XMLIsLineSpace(*begin))
        ++begin;
    const char* p = begin;
    while (p < end && *p == ' ')
        ++p;
    if (p == end)
        begin = end;
    else if (trimSpaces)
    {
        begin = p;
        while (end[-1] == ' ')
            --end;
    }
    *outBegin = begin;
    *outEnd = end;
}

} // namespace Quarrion::EngineCore
