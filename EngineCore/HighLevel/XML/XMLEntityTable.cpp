#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

#include "EngineCore/HighLevel/XML/XMLTextBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Quarrion::EngineCore
{

XmlEntity aEntityTable[5] = {
    {'&', "&amp;", 5},
    {'"', "&quot;", 6},
    {'\'', "&apos;", 6},
    {'<', "&lt;", 4},
    {'>', "&gt;", 4},
};

XMLEntityTable entityDefault(aEntityTable);

DisplayOptions optDefault;

const char* XMLEntityTable::GetEntityAt(unsigned index) const
{
    if (index >= count)
        return nullptr;
    return &entries[index].entity;
}

const char* XMLEntityTable::GetEntity(int ch) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].entity == static_cast<char>(ch))
            return &entries[i].entity;
    return nullptr;
}

const char* XMLEntityTable::GetReference(const char* text) const
{
    if (!text || *text != '&')
        return nullptr;
    const XmlEntity* row = MatchReference(text, text + std::strlen(text));
    return row ? &row->entity : nullptr;
}

int XMLEntityTable::GetEntityCount(const char* text) const
{
    if (!text)
        return 0;
    int found = 0;
    for (; *text; ++text)
        if (FindEntity(*text))
            ++found;
    return found;
}

const XmlEntity* XMLEntityTable::FindEntity(char c) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].entity == c)
            return &entries[i];
    return nullptr;
}

const XmlEntity* XMLEntityTable::MatchReference(const char* text, const char* end) const
{
    size_t available = static_cast<size_t>(end - text);
    for (uint32_t i = 0; i < count; ++i)
    {
        const XmlEntity& row = entries[i];
        // References are a few bytes long and mostly differ right after the '&': that
        // byte is compared first, then the rest, without a library call.
        if (row.length > available || (row.length > 1 && text[1] != row.reference[1]))
            continue;
        uint32_t matched = 0;
        while (matched < row.length && text[matched] == row.reference[matched])
            ++matched;
        if (matched == row.length)
            return &row;
    }
    return nullptr;
}

uint32_t XMLEntityTable::Resolve(const char* begin, const char* end, char* out) const
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    char* o = out;
    const char* p = begin;
    for (;;)
    {
        // The bytes before the next '&' go over eight at a time. A byte of word ^
        // ampersands is zero exactly where the text holds '&'; the lowest high bit of the
        // mask marks the first such byte (the text is read little-endian). Writing all
        // eight is safe: out has room for the whole run and o never runs ahead of p.
        bool found = false;
        while (end - p >= 8)
        {
            uint64_t word;
            std::memcpy(&word, p, 8);
            std::memcpy(o, &word, 8);
            const uint64_t x = word ^ (kOnes * '&');
            const uint64_t mask = (x - kOnes) & ~x & kHighs;
            if (mask)
            {
                const uint32_t before = static_cast<uint32_t>(__builtin_ctzll(mask)) / 8;
                p += before;
                o += before;
                found = true;
                break;
            }
            p += 8;
            o += 8;
        }
        if (!found)
            while (p < end && *p != '&')
                *o++ = *p++;
        if (p == end)
            return static_cast<uint32_t>(o - out);
        if (const XmlEntity* row = MatchReference(p, end))
        {
            *o++ = row->entity;
            p += row->length;
        }
        else
            *o++ = *p++;
    }
}

void XMLEntityTable::Entity2Ref(const String& in, String* out)
{
    const char* begin = in.GetBuffer();
    const char* end = begin + in.GetLength();
    const char* p = begin;
    while (p < end && !FindEntity(*p))
        ++p;
    if (p == end)
    {
        if (out != &in)
            *out = in;
        return;
    }
    XMLTextBuffer text;
    text.AppendEscaped(begin, end, this);
    text.CopyTo(out);
}

void XMLEntityTable::Ref2Entity(const String& in, String* out)
{
    const char* begin = in.GetBuffer();
    const char* end = begin + in.GetLength();
    if (!std::memchr(begin, '&', static_cast<size_t>(end - begin)))
    {
        if (out != &in)
            *out = in;
        return;
    }
    XMLTextBuffer text;
    text.AppendResolved(begin, end, this);
    text.CopyTo(out);
}

} // namespace Quarrion::EngineCore
