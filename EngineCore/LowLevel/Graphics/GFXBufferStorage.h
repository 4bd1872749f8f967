#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// The system-memory copy of a vertex or index buffer: count elements of a fixed size,
// zeroed when made, and the range locked for access. A storage of 0 elements holds no
// block. Freed with its owner.
class GFXBufferStorage
{
public:
    GFXBufferStorage() = default;
    ~GFXBufferStorage();
    GFXBufferStorage(const GFXBufferStorage&) = delete;
    GFXBufferStorage& operator=(const GFXBufferStorage&) = delete;

    // Replaces the block by a zeroed one of count elements (count or size 0: no block,
    // true); left as it comes when not zeroed, for a caller that writes every byte at
    // once. False, with the old block kept, when the size does not fit 32 bits or
    // memory runs out.
    bool Allocate(uint32_t count, uint32_t elementSize, bool zeroed = true);
    // Gives the block count elements, keeping the first ones and zeroing the new ones.
    // False, with the old block kept, when the new one cannot be had.
    bool Resize(uint32_t count);
    // Frees the block; the element size stays.
    void Free();
    // Exchanges blocks, counts and element sizes with other; both end unlocked.
    void Swap(GFXBufferStorage& other);
    // Locks count elements from first (count 0: the rest); false when the range is
    // empty or lies past the end, or a range is locked already.
    bool Lock(uint32_t first, uint32_t count);
    void Unlock()
    {
        pLocked = nullptr;
        iLockedFirst = iLockedCount = 0;
    }
    // The first locked element, null while nothing is locked.
    uint8_t* GetLockedData() const { return pLocked; }
    // The locked range in elements (0, 0 while nothing is locked).
    uint32_t GetLockedFirst() const { return iLockedFirst; }
    uint32_t GetLockedCount() const { return iLockedCount; }
    uint32_t GetCount() const { return iCount; }
    uint32_t GetElementSize() const { return iElementSize; }
    uint32_t GetByteSize() const { return iCount * iElementSize; }
    // The whole block, null while there is none.
    uint8_t* GetData() const { return pData; }

    // Whether count elements of elementSize bytes make a block this storage can hold.
    static bool FitsInBlock(uint32_t count, uint32_t elementSize);
    // Whether the open section (or the file) still holds the size bytes of a record's
    // data: a record claiming more is refused before any storage is made for it.
    static bool RecordBytesPresent(const File& file, uint64_t size);
    // Moves the file past size bytes of a record that is not kept, at most to the end
    // of the open section (or of the file), so that the reader around it stays in step.
    static void SkipRecordBytes(File& file, uint64_t size);

private:
    uint8_t* pData = nullptr;
    uint8_t* pLocked = nullptr;
    uint32_t iLockedFirst = 0;
    uint32_t iLockedCount = 0;
    uint32_t iCount = 0;
    uint32_t iElementSize = 0;
};

// The card copy of a vertex or index buffer: the GL name the device of the current
// context granted, its byte size and the number of that context. A name from a context
// that has been shut down since means nothing (or another object) in the open one: it
// is forgotten, never deleted nor written.
class GFXBufferCardCopy
{
public:
    enum Kind : uint8_t
    {
        kKindVertices,
        kKindIndices,
    };

    explicit GFXBufferCardCopy(Kind kind)
        : eKind(kind)
    {
    }
    ~GFXBufferCardCopy() { Free(); }
    GFXBufferCardCopy(const GFXBufferCardCopy&) = delete;
    GFXBufferCardCopy& operator=(const GFXBufferCardCopy&) = delete;

    // Replaces the copy by a new one of size bytes from the device of the current
    // context (layout is the vertex format or the index size); false when refused.
    bool Make(uint32_t layout, uint32_t size, uint8_t usage);
    // Lets the copy go, deleting it only in the context that made it.
    void Free();
    // The GL name, 0 when there is none or its context is gone.
    uint32_t GetHandle() const;
    // Writes size bytes at offset with the lock option (1: the storage is renewed
    // first); without a copy, synchronises the data cache over them and answers false.
    bool Update(uint32_t offset, uint32_t size, const void* data, uint8_t option) const;

private:
    uint32_t iHandle = 0;
    uint32_t iSize = 0;
    uint32_t iContext = 0;
    Kind eKind;
};

} // namespace Quarrion::EngineCore
