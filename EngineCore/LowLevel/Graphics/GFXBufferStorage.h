#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// The system-memory copy of a vertex or index buffer: count elements of a fixed size,
// zeroed when made, and the range locked for access. Freed with its owner.
class GFXBufferStorage
{
public:
    GFXBufferStorage() = default;
    ~GFXBufferStorage();
    GFXBufferStorage(const GFXBufferStorage&) = delete;
    GFXBufferStorage& operator=(const GFXBufferStorage&) = delete;

    // Makes the zeroed block; false for a count of 0, a size that does not fit 32 bits
    // or when memory runs out.
    bool Allocate(uint32_t count, uint32_t elementSize);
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
    // The whole block, null before Allocate.
    uint8_t* GetData() const { return pData; }

private:
    uint8_t* pData = nullptr;
    uint8_t* pLocked = nullptr;
    uint32_t iLockedFirst = 0;
    uint32_t iLockedCount = 0;
    uint32_t iCount = 0;
    uint32_t iElementSize = 0;
};

} // namespace Quarrion::EngineCore
