#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

bool GFXIndexBuffer::Create(uint8_t indexSize, uint8_t usage, uint32_t count, GFXIndexBuffer** buffer)
{
    *buffer = nullptr;
    if (indexSize != 2 && indexSize != 4)
        return false;
    GFXIndexBuffer* created = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXIndexBuffer();
    if (!created)
        return false;
    if (!created->oStorage.Allocate(count, indexSize))
    {
        created->Release();
        return false;
    }
    created->iIndexSize = indexSize;
    created->eUsage = usage;
    *buffer = created;
    return true;
}

bool GFXIndexBuffer::Lock(uint8_t /*mode*/, uint32_t first, uint32_t count, uint8_t /*option*/)
{
    return oStorage.Lock(first, count);
}

} // namespace Quarrion::EngineCore
