#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferStorage.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A buffer of 16- or 32-bit vertex indices: a system-memory copy and, when the device
// of the current context has vertex buffer objects, a copy on the card that every write
// lock pushes its range into. It knows the smallest and largest index it holds.
// Reference counted.
class GFXIndexBuffer : public RefCounter
{
public:
    // A new buffer (one reference) of count zeroed indices of indexSize bytes (2 or 4)
    // into buffer; false, buffer null, for another size, a count of 0, or when memory
    // or the card's buffer cannot be had.
    static bool Create(uint8_t indexSize, uint8_t usage, uint32_t count, GFXIndexBuffer** buffer);

    // Locks count indices from first (count 0: the rest); false when the range is empty
    // or lies past the end, or the buffer is locked already. Mode and option as for
    // vertex buffers.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option);
    // Ends the lock; a write lock pushes its range to the card and measures the indices
    // again.
    void Unlock();
    uint8_t* GetLockedData() const { return oStorage.GetLockedData(); }

    uint32_t GetIndexCount() const { return oStorage.GetCount(); }
    uint8_t GetIndexSize() const { return iIndexSize; }
    uint8_t GetUsage() const { return eUsage; }
    uint32_t GetMinIndex() const { return iMinIndex; }
    uint32_t GetMaxIndex() const { return iMaxIndex; }
    const uint8_t* GetData() const { return oStorage.GetData(); }
    uint32_t GetHardwareHandle() const { return iHardwareHandle; }

protected:
    GFXIndexBuffer() = default;
    ~GFXIndexBuffer() override;

private:
    void MeasureIndices();

    GFXBufferStorage oStorage;
    uint32_t iHardwareHandle = 0;
    uint32_t iMinIndex = 0;
    uint32_t iMaxIndex = 0;
    uint8_t iIndexSize = 0;
    uint8_t eUsage = 0;
    uint8_t eLockMode = 0;
    uint8_t eLockOption = 0;
};

} // namespace Quarrion::EngineCore
