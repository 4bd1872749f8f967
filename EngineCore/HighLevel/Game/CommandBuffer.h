#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Quarrion::EngineCore
{

// A growable byte buffer with a read cursor: records are appended at the end and read
// back in order by moving the cursor forward. The message manager keeps its queues in
// command buffers; HUD action code, queued script commands and network payloads use
// the same conventions.
//
// Values are stored in the host's byte order, unaligned and back to back: bytes, u16,
// u32 and f32 as their raw bytes; a text as a u32 length that counts its NUL, then the
// characters and the NUL.
//
// Guarantees:
// - Appending never moves the cursor. Emptying keeps the storage for reuse.
// - Every read checks that the whole value lies before the end of the data. A read
//   that does not fit fails: it returns false, leaves its target untouched and puts
//   the cursor at the end of the data, so a reader that walks records stops there.
//   No read ever looks outside the data.
// - A pointer into the data (a text read) stays valid only until the next append,
//   insertion or removal.
// No lock: the owner serialises access.
class CommandBuffer
{
public:
    CommandBuffer() = default;
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // The bytes, for appending (Buffer::AddData), patching (WriteDataAt), inserting
    // (InsertHoleAt) and dropping consumed bytes from the front (RemoveLeft).
    Buffer& GetBuffer() { return oBuffer; }
    const Buffer& GetBuffer() const { return oBuffer; }
    uint32_t GetDataSize() const { return oBuffer.GetDataSize(); }
    const uint8_t* GetData() const { return oBuffer.GetData(); }

    // Appends the raw bytes of a value; false when the storage cannot grow.
    template <typename T>
    bool Write(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are stored as their bytes");
        return oBuffer.AddData(sizeof(T), &value);
    }
    // Appends the u32 length of the text plus one, then the characters and the NUL.
    // Null is written as the empty text. False when the storage cannot grow (nothing
    // is appended then).
    bool Write_string(const char* text);

    // Reads a value at the cursor and moves past it.
    template <typename T>
    bool Read(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are stored as their bytes");
        if (!CanRead(sizeof(T)))
            return Fail();
        std::memcpy(&value, oBuffer.GetData() + iCursor, sizeof(T));
        iCursor += sizeof(T);
        return true;
    }
    // Reads a text: its u32 length L (NUL included), then L bytes. The text is handed
    // out in place: text points into the data, length is L. A length of 0 reads as the
    // empty text. Fails when the L bytes do not fit or do not end with the NUL.
    bool Read_string(const char*& text, uint32_t& length);
    // Moves the cursor over n bytes; fails as a read when they do not fit.
    bool Skip(uint32_t n);

    uint32_t GetCursor() const { return iCursor; }
    // Any offset may be set; reads beyond the data then fail.
    void SetCursor(uint32_t offset) { iCursor = offset; }
    // The cursor has reached the end when it is not below the data size.
    bool IsAtEnd() const { return iCursor >= oBuffer.GetDataSize(); }
    // True when n bytes lie between the cursor and the end of the data.
    bool CanRead(uint32_t n) const
    {
        return iCursor <= oBuffer.GetDataSize() && n <= oBuffer.GetDataSize() - iCursor;
    }

    // Data size 0 and cursor 0; the storage stays.
    void Empty()
    {
        oBuffer.SetDataSize(0);
        iCursor = 0;
    }
    bool Reserve(uint32_t n) { return oBuffer.Reserve(n); }

private:
    bool Fail()
    {
        iCursor = oBuffer.GetDataSize();
        return false;
    }

    Buffer oBuffer;
    uint32_t iCursor = 0;
};

} // namespace Quarrion::EngineCore
