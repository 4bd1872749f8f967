#include "EngineCore/HighLevel/XML/XMLScanners.h"

#include "EngineCore/LowLevel/Core/String.h"

#include <cctype>
#include <ctype.h>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// std::tolower through the C library's table of the current locale, without a call
// per character.
int Lower(char c)
{
    return (*__ctype_tolower_loc())[static_cast<unsigned char>(c)];
}

// The running locale's case tables, read once per search.
struct CaseTables
{
    const int32_t* lower = *__ctype_tolower_loc();
    const int32_t* upper = *__ctype_toupper_loc();
};

// True when the only bytes whose lower-case form is the byte lowered are lowered itself
// and its upper-case form, in the tables. Worked out once per table, for every byte, on
// each thread.
bool OnlyCasePair(int lowered, const CaseTables& tables)
{
    const int32_t* lower = tables.lower;
    const int32_t* upper = tables.upper;
    thread_local const int32_t* sTable = nullptr;
    thread_local bool sOthers[256];
    if (sTable != lower)
    {
        for (bool& others : sOthers)
            others = false;
        for (int c = 0; c < 256; ++c)
        {
            const int to = lower[c];
            if (to >= 0 && to < 256 && c != to && c != (upper[to] & 0xFF))
                sOthers[to] = true;
        }
        sTable = lower;
    }
    return lowered < 0 || lowered >= 256 ? false : !sOthers[lowered];
}

// True when c compares case-insensitively with itself only, in the running locale's
// tables: its lower-case and upper-case forms are c itself and no other byte lowers to it.
bool IsCaseless(unsigned char c, const CaseTables& tables)
{
    return tables.lower[c] == c && tables.upper[c] == c && OnlyCasePair(c, tables);
}

// _tcsenistr for a sub whose n bytes are caseless (IsCaseless), none of them the NUL
// or the escape character: such a sub matches at a position exactly where its bytes
// stand there, as long as no escape character comes first. The scan passes whole blocks
// to the possible starts; at the first escape character it leaves the rest to the
// general search, which starts there in the same state (nothing escaped).
template <typename General>
char* FindCaseless(const char* s, const char* sub, int n, char esc, General general)
{
    const char first = sub[0];
    for (const char* p = s;; ++p)
    {
        p = XMLFindByFour<true>(p, '\0', esc, first, first);
        if (!*p)
            return const_cast<char*>(p);
        if (*p == esc)
            return general(p);
        int i = 1;
        for (; i < n; ++i)
        {
            // A NUL is no byte of sub: the comparison fails there, as it would in the
            // general search, and the scan then ends at it.
            if (p[i] == esc && esc)
                return general(p);
            if (p[i] != sub[i])
                break;
        }
        if (i == n)
            return const_cast<char*>(p);
    }
}

// Whether _tcsenicmp(a, b, n, esc) gives 0, decided without it while the characters of a
// compared hold neither esc nor the NUL: 0 when they match, 1 when they do not, -1 when
// such a character comes first and _tcsenicmp has to decide.
[[gnu::always_inline]] inline int CompareWithoutEscape(const char* a, const char* b, int n, char esc,
                                                       const int32_t* lower)
{
    for (int i = 0; i < n; ++i)
    {
        const char c = a[i];
        if (c == esc || !c)
            return -1;
        if (c != b[i] && lower[static_cast<unsigned char>(c)] != lower[static_cast<unsigned char>(b[i])])
            return 1;
    }
    return 0;
}

}

char* _tcsechr(const char* s, int c, int escape)
{
    if (!s)
        return nullptr;
    const char target = static_cast<char>(c);
    const char esc = static_cast<char>(escape);
    if (!escape)
    {
        const char* found = std::strchr(s, target);
        return const_cast<char*>(found ? found : s + std::strlen(s));
    }
    // The runs between tags are short: a plain loop beats a library scan's set-up.
    for (;; ++s)
    {
        const char ch = *s;
        if (ch == esc)
        {
            ++s; // the escape character; the character it protects is skipped below
            if (!*s)
                return const_cast<char*>(s);
        }
        else if (ch == target || !ch)
            return const_cast<char*>(s);
    }
}

char* _tcsepbrk(const char* s, const char* set, int escape)
{
    if (!s)
        return nullptr;
    const char esc = static_cast<char>(escape);
    const char* p = s;
    for (; *p; ++p)
    {
        if (escape && *p == esc && (p == s || p[-1] != esc))
            continue;
        if (std::strchr(set, *p))
            break;
    }
    return const_cast<char*>(p);
}

int _tcsenicmp(const char* a, const char* b, int n, int escape)
{
    const char esc = static_cast<char>(escape);
    bool escaped = false;
    for (int i = 0; i < n;)
    {
        if (escape && *a == esc && !escaped)
        {
            escaped = true;
            ++a;
            continue;
        }
        escaped = false;
        if (Lower(*a) != Lower(b[i]))
            return static_cast<unsigned char>(b[i]) < static_cast<unsigned char>(*a) ? 1 : -1;
        if (!*a)
            return 0; // both texts ended together
        ++a;
        ++i;
    }
    return 0;
}

namespace
{
// The search of _tcsenistr, character by character where a possible start or the escape
// character stands.
char* SearchEscaped(const char* s, const char* sub, int n, int escape, const CaseTables& tables)
{
    const int32_t* lower = tables.lower;
    const char esc = static_cast<char>(escape);
    // A position whose character is neither the escape character nor sub's first
    // character in either case cannot match: the comparison would fail at once.
    const int first = n > 0 ? lower[static_cast<unsigned char>(sub[0])] : 0;
    // The bytes whose lower-case form is first: mostly first itself and its upper-case
    // form only.
    const char firstByte = static_cast<char>(first);
    const char otherByte = static_cast<char>(tables.upper[static_cast<unsigned char>(firstByte)]);
    const bool pairOnly = OnlyCasePair(first, tables);
    bool escaped = false;
    const char* p = s;
    for (; *p; ++p)
    {
        // Characters that are neither the escape character nor a possible start are
        // passed over (with no escape character, esc is the NUL, which ends the scan as
        // well): many at once when the possible starts are a case pair.
        if (n > 0 && !escaped)
        {
            if (pairOnly)
                p = XMLFindByFour<true>(p, '\0', esc, firstByte, otherByte);
            while (*p && *p != esc && lower[static_cast<unsigned char>(*p)] != first)
                ++p;
            if (!*p)
                break;
        }
        if (escape && *p == esc && !escaped)
        {
            escaped = true;
            continue;
        }
        escaped = false;
        if (n > 0 && (!escape || *p != esc) && lower[static_cast<unsigned char>(*p)] != first)
            continue;
        const int compared = CompareWithoutEscape(p, sub, n, esc, lower);
        if (compared == 0 || (compared < 0 && _tcsenicmp(p, sub, n, escape) == 0))
            break;
    }
    return const_cast<char*>(p);
}
}

char* _tcsenistr(const char* s, const char* sub, int n, int escape)
{
    if (!s)
        return nullptr;
    const char esc = static_cast<char>(escape);
    const CaseTables tables;
    if (n > 0)
    {
        // The ends the reader looks for ("-->", "]]>", "?>", ">") are caseless: found by
        // their bytes.
        bool plain = true;
        for (int i = 0; i < n && plain; ++i)
            plain = sub[i] && sub[i] != esc && IsCaseless(static_cast<unsigned char>(sub[i]), tables);
        if (plain)
            return FindCaseless(s, sub, n, esc,
                                [&](const char* from) { return SearchEscaped(from, sub, n, escape, tables); });
    }
    return SearchEscaped(s, sub, n, escape, tables);
}

char* _tcseistr(const char* s, const char* sub, int escape)
{
    return _tcsenistr(s, sub, static_cast<int>(std::strlen(sub)), escape);
}

int _tcselen(int escape, const char* s, const char* end)
{
    if (!s)
        return 0;
    const char esc = static_cast<char>(escape);
    int length = 0;
    for (const char* p = s; *p && (!end || p < end); ++p)
        if (!(escape && *p == esc && (p == s || p[-1] != esc)))
            ++length;
    return length;
}

void _tcsecpy(char* dst, int escape, const char* s, const char* end)
{
    if (s)
    {
        const char esc = static_cast<char>(escape);
        for (const char* p = s; *p && (!end || p < end); ++p)
            if (!(escape && *p == esc && (p == s || p[-1] != esc)))
                *dst++ = *p;
    }
    *dst = '\0';
}

void _SetString(const char* begin, const char* end, String* out, bool trimSpaces, int)
{
    out->Empty();
    const char* first;
    const char* last;
    XMLTrimRun(begin, end, trimSpaces, &first, &last);
    out->AddData(static_cast<unsigned>(last - first), first);
}

} // namespace Quarrion::EngineCore
