/*
 * Stores and reads back length-prefixed texts, and skips bytes, in a command buffer; the length
 * read decides how far the cursor moves.
 */
#include "EngineCore/HighLevel/Game/CommandBuffer.h"

namespace Quarrion::EngineCore
{

bool CommandBuffer::Write_string(const char* text)
{
    if (!text)
        text = "";
    uint64_t length = std::strlen(text) + 1;
    // Summed in 64 bits so that a huge length cannot wrap past the capacity test. "ab" has length
    // 3 and adds 7 bytes.
    uint64_t total = uint64_t(oBuffer.GetDataSize()) + sizeof(uint32_t) + length;
    // One growth for the whole text, so a failure appends nothing.
    if (total > Buffer::kMaxCapacity || !oBuffer.Reserve(static_cast<uint32_t>(total)))
        return false;
    uint32_t size = static_cast<uint32_t>(length);
    return oBuffer.AddData(sizeof(uint32_t), &size) && oBuffer.AddData(size, text);
}

bool CommandBuffer::Read_string(const char*& text, uint32_t& length)
{
    uint32_t start = iCursor;
    uint32_t size;
    if (!Read(size))
        return false;
    // Handled apart because the NUL test below reads byte size - 1, which needs at least one byte.
    if (size == 0)
    {
        text = "";
        length = 0;
        return true;
    }
    if (!CanRead(size) || oBuffer.GetData()[iCursor + size - 1] != 0)
    {
        iCursor = start;
        return Fail();
    }
    text = reinterpret_cast<const char*>(oBuffer.GetData() + iCursor);
    length = size;
    iCursor += size;
    return true;
}

bool CommandBuffer::Skip(uint32_t n)
{
    if (!CanRead(n))
        return Fail();
    iCursor += n;
    return true;
}

} // namespace Quarrion::EngineCore
