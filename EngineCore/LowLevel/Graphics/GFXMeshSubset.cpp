#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Quarrion::EngineCore
{

GFXMeshSubset::~GFXMeshSubset()
{
    SetVB(nullptr);
    SetIB(nullptr);
}

void GFXMeshSubset::SetVB(GFXVertexBuffer* buffer)
{
    SwapReference(pVB, buffer);
}

void GFXMeshSubset::SetIB(GFXIndexBuffer* buffer)
{
    SwapReference(pIB, buffer);
}

float GFXMeshSubset::ComputeTriangleArea(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const float corners[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    return Math::Calculate3DPolygonArea(corners, 3);
}

bool GFXMeshSubset::ReadTriangleList(Vector3* positions, uint32_t* indices, uint32_t& indexCount) const
{
    if (!pVB || pVB->GetPositionOffset() == GFXVertexBuffer::kNoElement ||
        !pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return false;
    const uint32_t vertexCount = pVB->GetVertexCount();
    const uint8_t* vertex = pVB->GetLockedData() + pVB->GetPositionOffset();
    for (uint32_t i = 0; i < vertexCount; ++i, vertex += pVB->GetStride())
        std::memcpy(&positions[i], vertex, sizeof(Vector3));
    if (pIB && pIB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        indexCount = pIB->GetIndexCount();
        const uint8_t* data = pIB->GetLockedData();
        for (uint32_t i = 0; i < indexCount; ++i)
        {
            if (pIB->GetIndexSize() == 2)
            {
                uint16_t index;
                std::memcpy(&index, data + 2 * i, sizeof index);
                indices[i] = index;
            }
            else
                std::memcpy(&indices[i], data + 4 * i, sizeof(uint32_t));
        }
        pIB->Unlock();
    }
    else
    {
        indexCount = vertexCount;
        for (uint32_t i = 0; i < vertexCount; ++i)
            indices[i] = i;
    }
    pVB->Unlock();
    return true;
}

bool GFXMeshSubset::CheckNullAreaPolygons()
{
    iFlags |= kFlagNoNullAreaPolygons;
    if (!pVB)
        return false;
    const uint32_t vertexCount = pVB->GetVertexCount();
    const uint32_t indexRoom = pIB && pIB->GetIndexCount() > vertexCount ? pIB->GetIndexCount() : vertexCount;
    Array<Vector3> positions;
    Array<uint32_t> indices;
    uint32_t indexCount = 0;
    if (positions.AddEmpty(vertexCount, true) == Array<Vector3>::kInvalidIndex ||
        indices.AddEmpty(indexRoom, true) == Array<uint32_t>::kInvalidIndex ||
        !ReadTriangleList(positions.GetItems(), indices.GetItems(), indexCount))
        return false;
    for (uint32_t i = 0; i + 3 <= indexCount; i += 3)
    {
        // An index past the vertices names no position: such a triangle has no area.
        if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount || indices[i + 2] >= vertexCount ||
            !(ComputeTriangleArea(positions[indices[i]], positions[indices[i + 1]], positions[indices[i + 2]]) >=
              kMinimumTriangleArea))
        {
            iFlags &= ~static_cast<uint32_t>(kFlagNoNullAreaPolygons);
            return true;
        }
    }
    return false;
}

} // namespace Quarrion::EngineCore
