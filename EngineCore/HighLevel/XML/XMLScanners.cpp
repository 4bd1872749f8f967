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

char* _tcsenistr(const char* s, const char* sub, int n, int escape)
{
    if (!s)
        return nullptr;
    const char esc = static_cast<char>(escape);
    // A position whose character is neither the escape character nor sub's first
    // character in either case cannot match: the comparison would fail at once.
    const int32_t* lower = *__ctype_tolower_loc();
    const int first = n > 0 ? lower[static_cast<unsigned char>(sub[0])] : 0;
    bool escaped = false;
    const char* p = s;
    for (; *p; ++p)
    {
        // Characters that are neither the escape character nor a possible start are
        // passed over in a tight loop (with no escape character, esc is the NUL, which
        // ends the loop as well).
        if (n > 0 && !escaped)
        {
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
        if (_tcsenicmp(p, sub, n, escape) == 0)
            break;
    }
    return const_cast<char*>(p);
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
