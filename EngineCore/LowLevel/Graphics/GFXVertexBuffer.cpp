#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Quarrion::EngineCore
{

namespace
{
struct FormatLayout
{
    uint8_t eFormat;
    uint8_t iStride;
    uint8_t iPosition;
    uint8_t iNormal;
    uint8_t iTexCoord0;
    uint8_t iTexCoord1;
    uint8_t iColor;
};

constexpr uint8_t kNo = GFXVertexBuffer::kNoElement;
// Position and normal 3 floats each, texture coordinates 2 floats, colour 4 bytes.
// The reversed formats hold the elements of their twin in the opposite order.
constexpr FormatLayout kLayouts[] = {
    {GFXVertexBuffer::kVertexFormatPositionNormalTexture, 32, 0, 12, 24, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatPositionColor, 16, 0, kNo, kNo, kNo, 12},
    {GFXVertexBuffer::kVertexFormatPositionColorTexture, 24, 0, kNo, 16, kNo, 12},
    {GFXVertexBuffer::kVertexFormatPositionNormalColorTexture2, 44, 0, 12, 28, 36, 24},
    {GFXVertexBuffer::kVertexFormatTextureColorPosition, 24, 12, kNo, 0, kNo, 8},
    {GFXVertexBuffer::kVertexFormatTexture2ColorNormalPosition, 44, 32, 20, 8, 0, 16},
    {GFXVertexBuffer::kVertexFormatColorPosition, 16, 4, kNo, kNo, kNo, 0},
    {GFXVertexBuffer::kVertexFormatPositionTexture, 20, 0, kNo, 12, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatTexturePosition, 20, 8, kNo, 0, kNo, kNo},
};

} // namespace

bool GFXVertexBuffer::Create(uint8_t format, uint8_t usage, uint32_t count, GFXVertexBuffer** buffer)
{
    *buffer = nullptr;
    const FormatLayout* layout = nullptr;
    for (const FormatLayout& candidate : kLayouts)
        if (candidate.eFormat == format)
            layout = &candidate;
    if (!layout)
        return false;
    GFXVertexBuffer* created = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXVertexBuffer();
    if (!created)
        return false;
    if (!created->oStorage.Allocate(count, layout->iStride))
    {
        created->Release();
        return false;
    }
    created->eVertexFormat = format;
    created->eUsage = usage;
    created->iStride = layout->iStride;
    created->iPositionOffset = layout->iPosition;
    created->iNormalOffset = layout->iNormal;
    created->iTexCoord0Offset = layout->iTexCoord0;
    created->iTexCoord1Offset = layout->iTexCoord1;
    created->iColorOffset = layout->iColor;
    GFXDevice* device = GFXDevice::GetCurrentDevice();
    if (device && device->GetCaps().bVertexBufferObject &&
        !device->CreateHardwareVertexBuffer(created->iHardwareHandle, format, count * layout->iStride, usage))
    {
        created->Release();
        return false;
    }
    *buffer = created;
    return true;
}

GFXVertexBuffer::~GFXVertexBuffer()
{
    if (GFXDevice* device = GFXDevice::GetCurrentDevice())
        device->DestroyHardwareVertexBuffer(iHardwareHandle);
}

bool GFXVertexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option)
{
    if (!oStorage.Lock(first, count))
        return false;
    eLockMode = mode;
    eLockOption = option;
    return true;
}

void GFXVertexBuffer::Unlock()
{
    if (!IsLocked())
        return;
    GFXDevice* device = GFXDevice::GetCurrentDevice();
    if (eLockMode != kLockModeRead && iHardwareHandle != 0 && device)
        device->UpdateHardwareVertexBuffer(iHardwareHandle, oStorage.GetLockedFirst() * iStride,
                                           oStorage.GetLockedCount() * iStride, oStorage.GetLockedData(),
                                           eLockOption == kLockOptionDiscard ? 1 : 0);
    oStorage.Unlock();
}

} // namespace Quarrion::EngineCore
