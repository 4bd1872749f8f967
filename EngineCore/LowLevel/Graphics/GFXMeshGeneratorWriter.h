#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

// The mesh generator's output: a vertex buffer of format 1 for a fixed count of
// vertices, written in order through one write window over the whole buffer, then
// handed to a subset. Writes past the count are dropped; a buffer that cannot be
// opened (no vertices) stays zero-filled. A buffer never attached is released.
class GFXGeneratedVertexWriter
{
public:
    GFXGeneratedVertexWriter() = default;
    ~GFXGeneratedVertexWriter()
    {
        if (pBuffer)
        {
            Close();
            pBuffer->Release();
        }
    }
    GFXGeneratedVertexWriter(const GFXGeneratedVertexWriter&) = delete;
    GFXGeneratedVertexWriter& operator=(const GFXGeneratedVertexWriter&) = delete;

    // Creates the buffer and opens it for writing; false when it cannot be created.
    bool Begin(uint32_t count)
    {
        if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture,
                                     GFXVertexBuffer::kUsageStatic, count, &pBuffer))
            return false;
        iCapacity = count;
        bOpen = count > 0 && pBuffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
        return true;
    }
    bool IsOpen() const { return bOpen; }

    void Put(const Vector3& position, float u, float v, const Vector3& normal = Vector3(0.0f, 0.0f, 0.0f))
    {
        if (!bOpen || iWritten >= iCapacity)
            return;
        uint8_t* vertex = pBuffer->GetLockedData() + static_cast<size_t>(iWritten) * pBuffer->GetStride();
        const float uv[2] = {u, v};
        std::memcpy(vertex + pBuffer->GetPositionOffset(), &position, sizeof(Vector3));
        std::memcpy(vertex + pBuffer->GetNormalOffset(), &normal, sizeof(Vector3));
        std::memcpy(vertex + pBuffer->GetTexCoord0Offset(), uv, sizeof(uv));
        ++iWritten;
    }

    // Closes the window and hands the buffer to subset with its primitive type; the
    // subset keeps its own reference.
    void Attach(GFXMeshSubset* subset, uint32_t primitiveType)
    {
        Close();
        subset->SetVB(pBuffer);
        subset->SetPrimitiveType(primitiveType);
        pBuffer->Release();
        pBuffer = nullptr;
    }

private:
    void Close()
    {
        if (bOpen)
            pBuffer->Unlock();
        bOpen = false;
    }

    GFXVertexBuffer* pBuffer = nullptr;
    uint32_t iCapacity = 0;
    uint32_t iWritten = 0;
    bool bOpen = false;
};

} // namespace Quarrion::EngineCore
