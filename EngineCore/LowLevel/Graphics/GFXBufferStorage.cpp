/*
 * Manages the system-memory block of a mesh buffer and, separately, its counterpart on the
 * graphics device. The storage obtains a new block before it releases the old one, so a failed
 * allocation leaves the contents as they were. Replacing, freeing or swapping a block also drops
 * the lock, whose pointer would otherwise lead into memory the storage no longer owns. The card
 * copy pairs its handle with the generation of the context that made it, and checks that
 * generation before handing the handle to a device.
 */
#include "EngineCore/LowLevel/Graphics/GFXBufferStorage.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
// A block of size bytes in the meshes' category, zeroed when asked; null when memory
// runs out.
uint8_t* AllocBufferBlock(uint32_t size, bool zeroed = true)
{
    uint8_t* data = nullptr;
    if (!Memory::AllocArray(data, size, false, __FILE__, __LINE__, kMemoryCategoryMeshes))
        return nullptr;
    if (zeroed)
        std::memset(data, 0, size);
    return data;
}
} // namespace

GFXBufferStorage::~GFXBufferStorage()
{
    Memory::FreeArray(pData, false);
}

bool GFXBufferStorage::FitsInBlock(uint32_t count, uint32_t elementSize)
{
    // The product is taken in 64 bits because it could wrap in 32: 65536 elements of 65536 bytes
    // would come out as 0 and pass. The array header needs its share of the 32-bit range too.
    return static_cast<uint64_t>(count) * elementSize <= UINT32_MAX - Memory::kArrayHeaderSize;
}

bool GFXBufferStorage::Allocate(uint32_t count, uint32_t elementSize, bool zeroed)
{
    if (!FitsInBlock(count, elementSize))
        return false;
    const uint32_t size = count * elementSize;
    uint8_t* data = nullptr;
    if (size != 0 && !(data = AllocBufferBlock(size, zeroed)))
        return false;
    Memory::FreeArray(pData, false);
    pData = data;
    Unlock();
    // Elements of size 0 have no block, so the count becomes 0 as well and Lock refuses every
    // range.
    iCount = size != 0 ? count : 0;
    iElementSize = elementSize;
    return true;
}

bool GFXBufferStorage::Resize(uint32_t count)
{
    // An unchanged count returns before Unlock, so a lock held by the caller survives.
    if (count == iCount)
        return true;
    if (!FitsInBlock(count, iElementSize))
        return false;
    const uint32_t size = count * iElementSize;
    uint8_t* data = nullptr;
    if (size != 0 && !(data = AllocBufferBlock(size)))
        return false;
    // Copies the shorter of the two sizes: growing from 4 to 6 elements of 12 bytes copies 48
    // bytes, and the other 24 stay zero from the allocation.
    if (data && pData)
        std::memcpy(data, pData, size < GetByteSize() ? size : GetByteSize());
    Memory::FreeArray(pData, false);
    pData = data;
    Unlock();
    iCount = size != 0 ? count : 0;
    return true;
}

void GFXBufferStorage::Free()
{
    Memory::FreeArray(pData, false);
    pData = nullptr;
    Unlock();
    iCount = 0;
}

void GFXBufferStorage::Swap(GFXBufferStorage& other)
{
    // Lock pointers are not exchanged, so keeping them would leave each storage pointing into the
    // other's block.
    Unlock();
    other.Unlock();
    std::swap(pData, other.pData);
    std::swap(iCount, other.iCount);
    std::swap(iElementSize, other.iElementSize);
}

bool GFXBufferStorage::RecordBytesPresent(const File& file, uint64_t size)
{
    return size <= file.GetBytesLeftInSection();
}

void GFXBufferStorage::SkipRecordBytes(File& file, uint64_t size)
{
    const uint32_t left = file.GetBytesLeftInSection();
    uint64_t remaining = size < left ? size : left;
    uint8_t chunk[4096];
    while (remaining > 0)
    {
        // Reads in pieces of at most one chunk: 10000 bytes go as 4096, 4096 and 1808.
        const uint32_t step = remaining < sizeof(chunk) ? static_cast<uint32_t>(remaining) : sizeof(chunk);
        file.ReadBuffer(chunk, 1, step);
        remaining -= step;
    }
}

bool GFXBufferStorage::Lock(uint32_t first, uint32_t count)
{
    if (pLocked || first >= iCount)
        return false;
    if (count == 0)
        count = iCount - first;
    // Comparing with the remainder avoids first + count, which could wrap. With 10 elements and
    // first = 8, a count of 3 exceeds the remaining 2 and is refused.
    if (count > iCount - first)
        return false;
    pLocked = pData + static_cast<size_t>(first) * iElementSize;
    iLockedFirst = first;
    iLockedCount = count;
    return true;
}

bool GFXBufferCardCopy::Make(uint32_t layout, uint32_t size, uint8_t usage)
{
    // The old copy goes first, so a refusal leaves no copy at all.
    Free();
    GFXDevice* device = GFXDevice::GetCurrentDevice();
    const bool granted = device && (eKind == kKindVertices
                                        ? device->CreateHardwareVertexBuffer(iHandle, layout, size, usage)
                                        : device->CreateHardwareIndexBuffer(iHandle, layout, size, usage));
    if (!granted)
    {
        iHandle = 0;
        return false;
    }
    iContext = device->GetContextGeneration();
    iSize = size;
    Memory::AddDeviceAlloc(kMemoryCategoryMeshes, size);
    return true;
}

void GFXBufferCardCopy::Free()
{
    if (iHandle == 0)
        return;
    if (GFXDevice* device = GFXDevice::GetCurrentDeviceOfContext(iContext))
    {
        if (eKind == kKindVertices)
            device->DestroyHardwareVertexBuffer(iHandle);
        else
            device->DestroyHardwareIndexBuffer(iHandle);
    }
    // Balances the amount Make added, even when the context is gone and no device call was made.
    Memory::RemoveDeviceAlloc(kMemoryCategoryMeshes, iSize);
    iHandle = iSize = iContext = 0;
}

uint32_t GFXBufferCardCopy::GetHandle() const
{
    return iHandle != 0 && GFXDevice::GetCurrentDeviceOfContext(iContext) ? iHandle : 0;
}

bool GFXBufferCardCopy::Update(uint32_t offset, uint32_t size, const void* data, uint8_t option) const
{
    GFXDevice* device = iHandle != 0 ? GFXDevice::GetCurrentDeviceOfContext(iContext) : nullptr;
    if (!device)
    {
        Memory::SynchronizeDataCacheRange(data, size);
        return false;
    }
    return eKind == kKindVertices ? device->UpdateHardwareVertexBuffer(iHandle, offset, size, data, option)
                                  : device->UpdateHardwareIndexBuffer(iHandle, offset, size, data, option);
}

} // namespace Quarrion::EngineCore
