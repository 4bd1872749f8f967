/*
 * Builds up XML text in one contiguous block that starts inside the object and moves to allocated
 * memory when it fills. The append functions here go through Reserve before writing past the
 * current room, then copy at iLength and advance it. When room is refused, the piece is dropped
 * whole and what was already written stays. AppendEscaped keeps a flag per byte value for the
 * table it last saw, so plain characters need no table search.
 */
#include "EngineCore/HighLevel/XML/XMLTextBuffer.h"

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Lengths past this are not kept: the text then stops growing.
constexpr uint32_t kMaxLength = 0xFFFFFFF0u;
}

XMLTextBuffer::~XMLTextBuffer()
{
    if (pData != aInline)
        Memory::OptimizedFree(pData, iCapacity);
}

bool XMLTextBuffer::Reserve(uint32_t extra)
{
    // Added in 64 bits so that a huge extra cannot wrap round and pass for a small one.
    uint64_t needed = uint64_t(iLength) + extra;
    if (needed <= iCapacity)
        return true;
    if (needed > kMaxLength)
        return false;
    uint64_t capacity = iCapacity;
    // With 250 bytes held and 20 more wanted, needed is 270 and 256 doubles once to 512.
    while (capacity < needed)
        capacity *= 2;
    if (capacity > kMaxLength)
        capacity = kMaxLength;
    char* data = static_cast<char*>(
        Memory::OptimizedMalloc(static_cast<uint32_t>(capacity), kMemoryCategoryDefault, __FILE__, __LINE__));
    if (!data)
        return false;
    std::memcpy(data, pData, iLength);
    if (pData != aInline)
        Memory::OptimizedFree(pData, iCapacity);
    pData = data;
    iCapacity = static_cast<uint32_t>(capacity);
    return true;
}

void XMLTextBuffer::AppendSlow(const char* text, uint32_t length)
{
    if (length == 0 || !Reserve(length))
        return;
    std::memcpy(pData + iLength, text, length);
    iLength += length;
}

void XMLTextBuffer::Append(const char* text)
{
    Append(text, static_cast<uint32_t>(std::strlen(text)));
}

void XMLTextBuffer::AppendRepeatedSlow(char c, uint32_t count)
{
    if (count == 0 || !Reserve(count))
        return;
    std::memset(pData + iLength, c, count);
    iLength += count;
}

void XMLTextBuffer::LearnEscapes(const XMLEntityTable* table)
{
    if (table == pEscapeTable)
        return;
    std::memset(aEscaped, 0, sizeof(aEscaped));
    for (uint32_t i = 0; i < table->count; ++i)
        aEscaped[static_cast<unsigned char>(table->entries[i].entity)] = true;
    pEscapeTable = table;
}

void XMLTextBuffer::AppendEscaped(const char* begin, const char* end, const XMLEntityTable* table)
{
    LearnEscapes(table);
    // Runs of ordinary characters go in one piece.
    const char* run = begin;
    // For "a<b" with '<' in the table, this appends "a", then the reference text, and leaves "b"
    // for the final Append.
    for (const char* p = begin; p < end; ++p)
    {
        if (!aEscaped[static_cast<unsigned char>(*p)])
            continue;
        const XmlEntity* row = table->FindEntity(*p);
        Append(run, static_cast<uint32_t>(p - run));
        Append(row->reference, row->length);
        run = p + 1;
    }
    Append(run, static_cast<uint32_t>(end - run));
}

void XMLTextBuffer::AppendResolved(const char* begin, const char* end, const XMLEntityTable* table)
{
    // Resolving never lengthens the text.
    if (Reserve(static_cast<uint32_t>(end - begin)))
        iLength += table->Resolve(begin, end, pData + iLength);
}

void XMLTextBuffer::CopyTo(String* out) const
{
    out->Empty();
    out->AddData(iLength, pData);
}

} // namespace Quarrion::EngineCore
