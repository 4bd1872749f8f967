#pragma once

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

class String;

// One row of an entity table: the character, its reference text (NUL-terminated and
// NUL-padded) and the length of that text. The character is the row's first byte and
// the reference follows it, so a row read as text is the character then its reference.
struct XmlEntity
{
    char entity;
    char reference[11];
    uint32_t length;
};

// The five predefined entities, in the order the converters try them: & " ' < >.
extern XmlEntity aEntityTable[5];

// A table of entities shared by the XML reader (which resolves references with it)
// and the writer (which escapes with it). The table does not own its rows.
class XMLEntityTable
{
public:
    // Uses the rows given and counts five of them.
    constexpr explicit XMLEntityTable(XmlEntity* rows) : entries(rows), count(5) {}

    int GetSize() const { return static_cast<int>(count); }
    // Row index (entity character then reference text), or null past the count.
    const char* GetEntityAt(unsigned index) const;
    // The row whose character is ch, or null.
    const char* GetEntity(int ch) const;
    // When text begins with '&': the first row whose whole reference text begins
    // text; null otherwise or when none matches.
    const char* GetReference(const char* text) const;
    // How many characters of text are entity characters of the table; 0 for null.
    int GetEntityCount(const char* text) const;

    // out = in with every entity character replaced by its reference ('&' always
    // becomes "&amp;"). in and out may be the same String.
    void Entity2Ref(const String& in, String* out);
    // out = in with every complete reference (its ';' included, compared
    // case-sensitively, rows tried in order) replaced by its character. An '&' that
    // starts no reference stays. in and out may be the same String.
    void Ref2Entity(const String& in, String* out);

    // The row that matches the reference standing at text (which begins with '&'),
    // or null. text needs no terminator beyond end.
    const XmlEntity* MatchReference(const char* text, const char* end) const;
    // Writes [begin, end) with every complete reference replaced by its character to out
    // (room for end - begin bytes) and returns the length written.
    uint32_t Resolve(const char* begin, const char* end, char* out) const;
    // The row of character c, or null.
    const XmlEntity* FindEntity(char c) const;

    XmlEntity* entries;
    uint32_t count;
};

[[gnu::always_inline]] inline const XmlEntity* XMLEntityTable::MatchReference(const char* text, const char* end) const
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

[[gnu::always_inline]] inline uint32_t XMLEntityTable::Resolve(const char* begin, const char* end, char* out) const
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

// The default entity table, over aEntityTable.
extern XMLEntityTable entityDefault;

// Settings of the XML writer.
struct DisplayOptions
{
    // Start every node on a new line ("\r\n") indented by indent tabs.
    bool newLines = true;
    // Escape entity characters in element text and attribute values.
    bool escapeEntities = true;
    // Written around non-empty attribute values.
    char quoteChar = '"';
    // Table used for escaping; null writes values unescaped.
    XMLEntityTable* entityTable = &entityDefault;
    // Depth of the node written first: the tabs before it. The writer only reads it.
    uint32_t indent = 0;
};

// The shared writer settings every XML object dumps with. The writer never changes
// them, so dumps may run on several threads at once.
extern DisplayOptions optDefault;

} // namespace Quarrion::EngineCore
