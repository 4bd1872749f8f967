#include "EngineCore/LowLevel/Graphics/GFXBufferStorage.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

GFXBufferStorage::~GFXBufferStorage()
{
    Memory::FreeArray(pData, false);
}

bool GFXBufferStorage::Allocate(uint32_t count, uint32_t elementSize)
{
    uint64_t size = static_cast<uint64_t>(count) * elementSize;
    if (count == 0 || elementSize == 0 || size > UINT32_MAX - Memory::kArrayHeaderSize)
        return false;
    uint8_t* data = nullptr;
    if (!Memory::AllocArray(data, static_cast<uint32_t>(size), false, __FILE__, __LINE__, kMemoryCategoryMeshes))
        return false;
    std::memset(data, 0, static_cast<size_t>(size));
    Memory::FreeArray(pData, false);
    pData = data;
    pLocked = nullptr;
    iCount = count;
    iElementSize = elementSize;
    return true;
}

bool GFXBufferStorage::Lock(uint32_t first, uint32_t count)
{
    if (pLocked || first >= iCount)
        return false;
    if (count == 0)
        count = iCount - first;
    if (count > iCount - first)
        return false;
    pLocked = pData + static_cast<size_t>(first) * iElementSize;
    iLockedFirst = first;
    iLockedCount = count;
    return true;
}

} // namespace Quarrion::EngineCore
