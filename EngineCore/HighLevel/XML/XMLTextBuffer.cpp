#include "EngineCore/HighLevel/XML/XMLTextBuffer.h"

#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Quarrion::EngineCore
{

XMLTextBuffer::~XMLTextBuffer()
{
    if (pData != aInline)
        Memory::OptimizedFree(pData, iCapacity);
}

bool XMLTextBuffer::Reserve(uint32_t extra)
{
    uint64_t needed = uint64_t(iLength) + extra;
    if (needed <= iCapacity)
        return true;
    uint64_t capacity = iCapacity;
    while (capacity < needed)
        capacity *= 2;
    if (capacity > 0xFFFFFFF0u)
        capacity = 0xFFFFFFF0u;
    if (capacity < needed)
        return false;
    char* data = static_cast<char*>(Memory::OptimizedMalloc(static_cast<uint32_t>(capacity), kMemoryCategoryDefault, __FILE__, __LINE__));
    if (!data)
        return false;
    std::memcpy(data, pData, iLength);
    if (pData != aInline)
        Memory::OptimizedFree(pData, iCapacity);
    pData = data;
    iCapacity = static_cast<uint32_t>(capacity);
    return true;
}

void XMLTextBuffer::Append(const char* text, uint32_t length)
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

void XMLTextBuffer::Append(char c)
{
    if (iLength < iCapacity || Reserve(1))
        pData[iLength++] = c;
}

void XMLTextBuffer::AppendRepeated(char c, uint32_t count)
{
    if (count == 0 || !Reserve(count))
        return;
    std::memset(pData + iLength, c, count);
    iLength += count;
}

void XMLTextBuffer::AppendEscaped(const char* begin, const char* end, const XMLEntityTable* table)
{
    // Runs of ordinary characters go in one piece.
    const char* run = begin;
    for (const char* p = begin; p < end; ++p)
    {
        const XmlEntity* row = table->FindEntity(*p);
        if (!row)
            continue;
        Append(run, static_cast<uint32_t>(p - run));
        Append(row->reference, row->length);
        run = p + 1;
    }
    Append(run, static_cast<uint32_t>(end - run));
}

void XMLTextBuffer::AppendResolved(const char* begin, const char* end, const XMLEntityTable* table)
{
    const char* run = begin;
    const char* p = begin;
    while (p < end)
    {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
        if (!amp)
            break;
        const XmlEntity* row = table->MatchReference(amp, end);
        if (!row)
        {
            p = amp + 1;
            continue;
        }
        Append(run, static_cast<uint32_t>(amp - run));
        Append(row->entity);
        p = amp + row->length;
        run = p;
    }
    Append(run, static_cast<uint32_t>(end - run));
}

void XMLTextBuffer::CopyTo(String* out) const
{
    out->Empty();
    out->AddData(iLength, pData);
}

} // namespace Quarrion::EngineCore
