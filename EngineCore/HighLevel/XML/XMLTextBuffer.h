#pragma once

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

class String;
class XMLEntityTable;

// Working text of the XML reader and writer: a growable run of bytes that keeps short
// texts in place and moves to doubling allocator blocks beyond that, so that building
// a large dump costs a logarithmic number of copies rather than one per piece. The
// result becomes a String in one step at the end.
class XMLTextBuffer
{
public:
    XMLTextBuffer() = default;
    ~XMLTextBuffer();
    XMLTextBuffer(const XMLTextBuffer&) = delete;
    XMLTextBuffer& operator=(const XMLTextBuffer&) = delete;

    // The writer calls the three forms below for nearly every byte of a dump: they are
    // always inlined, so that their speed does not hang on how many other sources the
    // compiler sees at once (in a batched build it stops inlining them on its own).
    [[gnu::always_inline]] void Append(const char* text, uint32_t length)
    {
        // Most pieces fit the room already there: no call.
        if (length <= iCapacity - iLength)
        {
            if (length)
                std::memcpy(pData + iLength, text, length);
            iLength += length;
        }
        else
            AppendSlow(text, length);
    }
    void Append(const char* text);
    [[gnu::always_inline]] void Append(char c)
    {
        if (iLength < iCapacity)
            pData[iLength++] = c;
        else
            AppendSlow(&c, 1);
    }
    // Appends count copies of c. An indentation is a few tabs: with room for a block
    // of sixteen they are written as one block of constant size (the bytes past the new
    // end are room the text has not taken yet), without a library call.
    [[gnu::always_inline]] void AppendRepeated(char c, uint32_t count)
    {
        if (count <= kRepeatBlock && kRepeatBlock <= iCapacity - iLength)
        {
            std::memset(pData + iLength, c, kRepeatBlock);
            iLength += count;
        }
        else
            AppendRepeatedSlow(c, count);
    }
    // Appends [begin, end) with every entity character of table replaced by its
    // reference text.
    void AppendEscaped(const char* begin, const char* end, const XMLEntityTable* table);
    // Appends [begin, end) with every complete reference of table replaced by its
    // character.
    void AppendResolved(const char* begin, const char* end, const XMLEntityTable* table);

    const char* GetData() const { return pData; }
    uint32_t GetLength() const { return iLength; }
    // The byte before the end, or 0 when the text is empty.
    char Last() const { return iLength ? pData[iLength - 1] : '\0'; }

    // Makes out a copy of the text (the empty String when there is none).
    void CopyTo(String* out) const;

    // Makes room for extra more bytes. False when the allocator refused, in which case
    // the text stops growing (the writer cannot fail, so it returns what it has).
    bool Reserve(uint32_t extra);

private:
    static constexpr uint32_t kInlineSize = 256;
    static constexpr uint32_t kRepeatBlock = 16;

    // Append when the room may not suffice.
    void AppendSlow(const char* text, uint32_t length);
    void AppendRepeatedSlow(char c, uint32_t count);
    // Makes aEscaped the entity characters of table, unless it holds them already.
    void LearnEscapes(const XMLEntityTable* table);

    char aInline[kInlineSize];
    char* pData = aInline;
    uint32_t iLength = 0;
    uint32_t iCapacity = kInlineSize;
    // The entity characters of the table AppendEscaped last used, one flag a byte value:
    // a writer escapes every value of a dump with one table, which does not change while
    // the dump is written (and a buffer serves one write), so they are read only once.
    const XMLEntityTable* pEscapeTable = nullptr;
    bool aEscaped[256];
};

} // namespace Quarrion::EngineCore
