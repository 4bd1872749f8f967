#pragma once

#include <cstdint>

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
