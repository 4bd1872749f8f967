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
    uint8_t iTexCoord2;
    uint8_t iWeights;
    uint8_t iJoints;
    uint8_t iTangent;
};

constexpr uint8_t kNo = GFXVertexBuffer::kNoElement;
// Position and normal 3 floats each, texture coordinates 2 floats, colour, skin weights
// and joint indices 4 bytes each, tangent 4 floats. The reversed formats hold the
// elements of their twin in the opposite order.
constexpr FormatLayout kLayouts[] = {
    {GFXVertexBuffer::kVertexFormatPositionNormalTexture, 32, 0, 12, 24, kNo, kNo, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatPositionNormalTextureSkin, 40, 0, 12, 24, kNo, kNo, kNo, 32, 36, kNo},
    {GFXVertexBuffer::kVertexFormatColor, 4, kNo, kNo, kNo, kNo, 0, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatTangent, 16, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, 0},
    {GFXVertexBuffer::kVertexFormatPositionColor, 16, 0, kNo, kNo, kNo, 12, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatPositionColorTexture, 24, 0, kNo, 16, kNo, 12, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatTexture, 8, kNo, kNo, 0, kNo, kNo, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatPositionNormalColorTexture2, 44, 0, 12, 28, 36, 24, kNo, kNo, kNo, kNo},
    {9, 40, 0, 12, 24, 32, kNo, kNo, kNo, kNo, kNo},
    {10, 48, 0, 12, 24, 32, kNo, kNo, 40, 44, kNo},
    {11, 52, 0, 12, 28, 36, 24, 44, kNo, kNo, kNo},
    {12, 44, 0, 12, 28, kNo, 24, kNo, 36, 40, kNo},
    {13, 52, 0, 12, 28, 36, 24, kNo, 44, 48, kNo},
    {14, 60, 0, 12, 28, 36, 24, 44, 52, 56, kNo},
    {15, 36, 0, 12, 28, kNo, 24, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatTextureColorPosition, 24, 12, kNo, 0, kNo, 8, kNo, kNo, kNo, kNo},
    {17, 32, 20, 8, 0, kNo, kNo, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatTexture2ColorNormalPosition, 44, 32, 20, 8, 0, 16, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatColorPosition, 16, 4, kNo, kNo, kNo, 0, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatPositionTexture, 20, 0, kNo, 12, kNo, kNo, kNo, kNo, kNo, kNo},
    {GFXVertexBuffer::kVertexFormatTexturePosition, 20, 8, kNo, 0, kNo, kNo, kNo, kNo, kNo, kNo},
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
    created->iTexCoord2Offset = layout->iTexCoord2;
    created->iSkinWeightsOffset = layout->iWeights;
    created->iJointIndicesOffset = layout->iJoints;
    created->iTangentOffset = layout->iTangent;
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
    if (eLockMode != kLockModeRead && iSkinWeightsOffset != kNoElement)
        MeasureWeights();
    oStorage.Unlock();
}

void GFXVertexBuffer::MeasureWeights()
{
    const uint8_t* vertex = oStorage.GetData();
    uint8_t largest = 1;
    for (uint32_t i = 0; i < oStorage.GetCount(); ++i, vertex += iStride)
    {
        uint8_t count = 0;
        while (count < 4 && vertex[iSkinWeightsOffset + count] != 0)
            ++count;
        largest = count > largest ? count : largest;
    }
    iMaxWeightsPerVertex = largest;
}

} // namespace Quarrion::EngineCore
