#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferStorage.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A buffer of 16- or 32-bit vertex indices. Reference counted.
//
// This is the least form of the buffer until meshes are built: it keeps the
// system-memory copy only (no hardware buffer, handle 0).
class GFXIndexBuffer : public RefCounter
{
public:
    // A new buffer (one reference) of count zeroed indices of indexSize bytes (2 or 4)
    // into buffer; false, buffer null, for another size, a count of 0 or when memory
    // runs out.
    static bool Create(uint8_t indexSize, uint8_t usage, uint32_t count, GFXIndexBuffer** buffer);

    // Locks count indices from first (count 0: the rest); false when the range is empty
    // or lies past the end, or the buffer is locked already.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option);
    void Unlock() { oStorage.Unlock(); }
    uint8_t* GetLockedData() const { return oStorage.GetLockedData(); }

    uint32_t GetIndexCount() const { return oStorage.GetCount(); }
    uint8_t GetIndexSize() const { return iIndexSize; }
    uint8_t GetUsage() const { return eUsage; }
    uint32_t GetHardwareHandle() const { return 0; }

protected:
    GFXIndexBuffer() = default;
    ~GFXIndexBuffer() override = default;

private:
    GFXBufferStorage oStorage;
    uint8_t iIndexSize = 0;
    uint8_t eUsage = 0;
};

} // namespace Quarrion::EngineCore
