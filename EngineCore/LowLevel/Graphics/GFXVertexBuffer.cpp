#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"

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
    uint8_t iColor;
};

constexpr uint8_t kNo = GFXVertexBuffer::kNoElement;
// Position 3 floats, normal 3 floats, texture coordinates 2 floats, colour 4 bytes.
constexpr FormatLayout kLayouts[] = {
    {GFXVertexBuffer::kVertexFormatPositionNormalTexture, 32, 0, 12, 24, kNo},
    {GFXVertexBuffer::kVertexFormatPositionColor, 16, 0, kNo, kNo, 12},
    {GFXVertexBuffer::kVertexFormatPositionColorTexture, 24, 0, kNo, 16, 12},
    {GFXVertexBuffer::kVertexFormatPositionTexture, 20, 0, kNo, 12, kNo},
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
    created->iColorOffset = layout->iColor;
    *buffer = created;
    return true;
}

bool GFXVertexBuffer::Lock(uint8_t /*mode*/, uint32_t first, uint32_t count, uint8_t /*option*/)
{
    return oStorage.Lock(first, count);
}

} // namespace Quarrion::EngineCore
