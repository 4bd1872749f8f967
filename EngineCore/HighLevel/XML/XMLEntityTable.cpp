/*
 * Converts between special characters and their XML references by linear search over a small table
 * of rows. The lookups return pointers into those rows, so a result stays usable only as long as
 * the rows do. Both String converters first scan for something to replace and only then build the
 * result in a separate buffer.
 */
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

// The constexpr constructor lets this be initialized at compile time, so static initializers
// elsewhere can already use it.
XMLEntityTable entityDefault(aEntityTable);

DisplayOptions optDefault;

const char* XMLEntityTable::GetEntityAt(unsigned index) const
{
    if (index >= count)
        return nullptr;
    // Row 0 read as text from here gives "&&amp;".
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
    // The strlen bound makes a cut-off reference such as "&am" fail on length.
    const XmlEntity* row = MatchReference(text, text + std::strlen(text));
    return row ? &row->entity : nullptr;
}

int XMLEntityTable::GetEntityCount(const char* text) const
{
    if (!text)
        return 0;
    int found = 0;
    // Existing references are not recognized: "&lt;" counts 1, for its '&'.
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
    // begin and end point into in, which may be out, so out is written last.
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
