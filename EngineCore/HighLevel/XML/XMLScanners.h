#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A scan that reads whole blocks of the text, some bytes past its terminating NUL
// included, and only uses those before it. Under AddressSanitizer or ThreadSanitizer,
// which report any read past the text's end (the bytes there may belong to a freed
// block), such a scan is kept out of line and out of their checks, so that the tests
// run the same steps.
#if defined(__SANITIZE_ADDRESS__)
#define QUARRION_XML_PAST_END_READ [[gnu::noinline]] __attribute__((no_sanitize_address)) inline
#elif defined(__SANITIZE_THREAD__)
#define QUARRION_XML_PAST_END_READ [[gnu::noinline]] __attribute__((no_sanitize_thread)) inline
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARRION_XML_PAST_END_READ [[gnu::noinline]] __attribute__((no_sanitize_address)) inline
#elif __has_feature(thread_sanitizer)
#define QUARRION_XML_PAST_END_READ [[gnu::noinline]] __attribute__((no_sanitize_thread)) inline
#endif
#endif
#if !defined(QUARRION_XML_PAST_END_READ)
#define QUARRION_XML_PAST_END_READ [[gnu::always_inline]] inline
#endif

namespace Quarrion::EngineCore
{

// Bytes tested one by one before the block scans (XMLScanInBlocks) of names and of white
// space, which are mostly shorter. Text runs and values keep the block scans from their
// first byte: testing a byte against four stops one by one costs more than it saves.
constexpr uint32_t kNameLead = 16;
constexpr uint32_t kBlankLead = 8;

// The size of the smallest page: a read that stays inside one can never fault where its
// first byte could be read.
constexpr uintptr_t kXMLReadPage = 4096;

// True when the size bytes at s lie in one page.
inline bool XMLInOnePage(const char* s, uintptr_t size)
{
    return (reinterpret_cast<uintptr_t>(s) & (kXMLReadPage - 1)) <= kXMLReadPage - size;
}

#if defined(__SSE2__)
// The first byte at or after s that stops(byte) holds for; the scan must meet one at the
// terminating NUL at the latest. Sixteen bytes are tested at once wherever they lie in
// one page, up to a page's end one by one: candidates(block) gives the mask of the bytes
// of the block that may stop, all of those that do among them. With kDecide, each
// candidate in turn is decided by stops; without, the first candidate stops.
//
// The first kLead bytes are tested one by one first. Most runs the reader scans are a few
// bytes long: a loop whose branches the processor predicts goes on to what follows the
// run at once, where a block test makes everything after it wait for the block's load,
// comparisons and mask.
template <bool kDecide, uint32_t kLead = 0, typename Candidates, typename Stops>
QUARRION_XML_PAST_END_READ const char* XMLScanInBlocks(const char* s, Candidates candidates, Stops stops)
{
    // Byte by byte the scan never reads past the terminating NUL, which always stops.
    for (uint32_t i = 0; i < kLead; ++i)
        if (stops(s[i]))
            return s + i;
    s += kLead;
    for (;;)
    {
        if (!XMLInOnePage(s, 16))
        {
            if (stops(*s))
                return s;
            ++s;
            continue;
        }
        for (unsigned mask = candidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))); mask; mask &= mask - 1)
        {
            const char* candidate = s + __builtin_ctz(mask);
            if (!kDecide || stops(*candidate))
                return candidate;
        }
        s += 16;
    }
}
#endif

// The first byte at or after s that is one of a, b, c and d (kMember true), or that is
// none of them (false); the scan must meet such a byte at the terminating NUL at the
// latest. Sixteen bytes are tested at once wherever they lie in one page.
template <bool kMember, uint32_t kLead = 0>
QUARRION_XML_PAST_END_READ const char* XMLFindByFour(const char* s, char a, char b, char c, char d)
{
    const auto stops = [=](char ch) { return (ch == a || ch == b || ch == c || ch == d) == kMember; };
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    const __m128i third = _mm_set1_epi8(c);
    const __m128i fourth = _mm_set1_epi8(d);
    const auto candidates = [=](__m128i block)
    {
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(block, second)),
                                          _mm_or_si128(_mm_cmpeq_epi8(block, third), _mm_cmpeq_epi8(block, fourth)));
        const unsigned members = static_cast<unsigned>(_mm_movemask_epi8(hits));
        return kMember ? members : members ^ 0xFFFFu;
    };
    return XMLScanInBlocks<false, kLead>(s, candidates, stops);
#else
    while (!stops(*s))
        ++s;
    return s;
#endif
}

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
    // Every white space character lies at or below the space: one test passes the rest.
    while (static_cast<unsigned char>(*s) <= ' ' && IsXMLSpace(*s))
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

// The first byte at or after s other than space, tab, CR and LF (the terminating NUL at
// the latest).
[[gnu::always_inline]] inline const char* XMLSkipBlank(const char* s)
{
    return XMLFindByFour<false, kBlankLead>(s, ' ', '\t', '\r', '\n');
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
    constexpr explicit XMLCharSet(const char* members) : aMember{}, aStop{}, aHigh{}
    {
        uint32_t high = 0;
        for (; *members; ++members)
        {
            aMember[static_cast<unsigned char>(*members)] = aStop[static_cast<unsigned char>(*members)] = true;
            if (static_cast<unsigned char>(*members) > ' ')
            {
                if (high < kMaxHigh)
                    aHigh[high] = *members;
                ++high;
            }
        }
        aStop[0] = true;
        bBlocks = high <= kMaxHigh;
    }
    // The set of every byte but the NUL and those of others.
    static constexpr XMLCharSet AllBut(const char* others)
    {
        XMLCharSet set("");
        set.bBlocks = false;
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

    // Find for a set made mostly of white space, such as the ends of a name: whole blocks
    // of sixteen bytes are tested at once wherever they lie in one page, each byte up to
    // a space and the set's members above it (at most kMaxHigh of them) taken for a
    // possible stop, which the table then decides.
    QUARRION_XML_PAST_END_READ const char* FindInBlocks(const char* s) const
    {
#if defined(__SSE2__)
        if (bBlocks)
        {
            const __m128i space = _mm_set1_epi8(' ');
            const __m128i first = _mm_set1_epi8(aHigh[0]);
            const __m128i second = _mm_set1_epi8(aHigh[1]);
            const auto candidates = [=](__m128i block)
            {
                const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(block, space), block);
                const __m128i high = _mm_or_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(block, second));
                return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, high)));
            };
            return XMLScanInBlocks<true, kNameLead>(s, candidates, [this](char c) { return Stops(c); });
        }
#endif
        return Find(s);
    }

private:
    // The most members above the space that FindInBlocks tests for.
    static constexpr uint32_t kMaxHigh = 2;

    bool aMember[256];
    bool aStop[256];
    // The members above the space (unused places hold the NUL, a stop anyway), and
    // whether they are all there.
    char aHigh[kMaxHigh];
    bool bBlocks = false;
};

// The first byte at or after s that is c, the escape character '\\', the reference
// character '&' or the terminating NUL: what ends or matters inside a text run or
// quoted value.
[[gnu::always_inline]] inline const char* XMLFindRunStop(const char* s, char c)
{
    return XMLFindByFour<true>(s, c, '\\', '&', '\0');
}

// _tcsechr(s, c, '\\') for the end of a text run or quoted value (c is '<' or a quote:
// text runs and attribute values always honour '\\' as their escape character),
// also telling whether the text passed holds a '&': *ampersand is set then, never
// cleared.
[[gnu::always_inline]] inline const char* XMLFindRunEnd(const char* s, char c, bool* ampersand)
{
    for (;; ++s)
    {
        s = XMLFindRunStop(s, c);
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

// XMLTrimRun, telling whether what is left holds a character other than space, tab, CR
// and LF (XMLHoldsText): at once for the usual run, which starts with such a character.
[[gnu::always_inline]] inline bool XMLTrimValue(const char* begin, const char* end, bool trimSpaces, const char** outBegin, const char** outEnd)
{
    if (end > begin && !XMLIsBlank(*begin) && !XMLIsBlank(end[-1]))
    {
        *outBegin = begin;
        *outEnd = end;
        return true;
    }
    XMLTrimRun(begin, end, trimSpaces, outBegin, outEnd);
    return XMLHoldsText(*outBegin, *outEnd);
}

} // namespace Quarrion::EngineCore
