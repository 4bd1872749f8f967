#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cstring>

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
    GFXDevice* device = GFXDevice::GetCurrentDevice();
    if (device && device->GetCaps().bVertexBufferObject &&
        !device->CreateHardwareIndexBuffer(created->iHardwareHandle, indexSize, count * indexSize, usage))
    {
        created->Release();
        return false;
    }
    *buffer = created;
    return true;
}

GFXIndexBuffer::~GFXIndexBuffer()
{
    if (GFXDevice* device = GFXDevice::GetCurrentDevice())
        device->DestroyHardwareIndexBuffer(iHardwareHandle);
}

bool GFXIndexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option)
{
    if (!oStorage.Lock(first, count))
        return false;
    eLockMode = mode;
    eLockOption = option;
    return true;
}

void GFXIndexBuffer::Unlock()
{
    if (!oStorage.GetLockedData())
        return;
    if (eLockMode != GFXVertexBuffer::kLockModeRead)
    {
        GFXDevice* device = GFXDevice::GetCurrentDevice();
        if (iHardwareHandle != 0 && device)
            device->UpdateHardwareIndexBuffer(iHardwareHandle, oStorage.GetLockedFirst() * iIndexSize,
                                              oStorage.GetLockedCount() * iIndexSize, oStorage.GetLockedData(),
                                              eLockOption == GFXVertexBuffer::kLockOptionDiscard ? 1 : 0);
        MeasureIndices();
    }
    oStorage.Unlock();
}

void GFXIndexBuffer::MeasureIndices()
{
    const uint8_t* data = oStorage.GetData();
    uint32_t lowest = UINT32_MAX;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < oStorage.GetCount(); ++i)
    {
        uint32_t index = 0;
        if (iIndexSize == 2)
        {
            uint16_t value;
            std::memcpy(&value, data + i * 2, 2);
            index = value;
        }
        else
            std::memcpy(&index, data + i * 4, 4);
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    iMinIndex = lowest;
    iMaxIndex = highest;
}

} // namespace Quarrion::EngineCore
