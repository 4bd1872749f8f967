/*
 * Merges small mesh subsets into shared streamed buffers, moving their vertices by the device's
 * model matrix on the CPU so that they can be drawn together. The buffers have to be created
 * first; the first subset added then chooses the vertex buffer, and whether indices are used, for
 * the whole batch. The buffers' in-use counts serve as write positions: each added subset goes in
 * behind the last one and advances them. Once the batch is drawn, clearing it resets the counts
 * and frees the choice for the next batch.
 */
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{
namespace
{

// Sorts model matrices by the work a vertex needs: an added offset, a full transform with normals
// brought back to unit length, or a full transform alone.
enum BatchMatrixClass
{
    kBatchTranslationOnly,
    kBatchScaled,
    kBatchRotated,
};

// The upper 3x3 part must equal the identity exactly to count as translation only. Otherwise the
// determinant decides: a uniform scale of 2 gives 8 and is scaled, a pure rotation gives 1 within
// the tolerance, and a mirroring with -1 also counts as scaled.
BatchMatrixClass BatchClassifyMatrix(const Matrix44& m)
{
    if (m.m[0] == 1.0f && m.m[1] == 0.0f && m.m[2] == 0.0f && m.m[4] == 0.0f && m.m[5] == 1.0f && m.m[6] == 0.0f &&
        m.m[8] == 0.0f && m.m[9] == 0.0f && m.m[10] == 1.0f)
        return kBatchTranslationOnly;
    const float determinant = m.m[0] * (m.m[5] * m.m[10] - m.m[9] * m.m[6]) -
                              m.m[4] * (m.m[1] * m.m[10] - m.m[9] * m.m[2]) +
                              m.m[8] * (m.m[1] * m.m[6] - m.m[5] * m.m[2]);
    return std::fabs(determinant - 1.0f) >= 1e-6f ? kBatchScaled : kBatchRotated;
}

// Copying bytes avoids any alignment demand on the vertex data, but relies on x, y and z lying
// next to each other in Vector3.
Vector3 BatchRead(const uint8_t* vertex, uint8_t offset)
{
    Vector3 value;
    std::memcpy(&value.x, vertex + offset, sizeof(float) * 3);
    return value;
}

void BatchWrite(uint8_t* vertex, uint8_t offset, const Vector3& value)
{
    std::memcpy(vertex + offset, &value.x, sizeof(float) * 3);
}

// Takes the pointer by reference so that it ends up null: a repeated release does nothing, and
// BatchCreateVB sees that the buffer must be made again.
void BatchReleaseVB(GFXVertexBuffer*& buffer)
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}

// An existing buffer is kept, so repeated calls do not leak. After a failure the pointer is null,
// which AddToCurrentBatch treats like a format that cannot be batched.
bool BatchCreateVB(uint8_t format, uint32_t capacity, GFXVertexBuffer*& buffer)
{
    if (buffer)
        return true;
    if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStreamed, capacity, &buffer))
    {
        buffer = nullptr;
        return false;
    }
    buffer->SetInUseCount(0);
    return true;
}

} // namespace

// Returns true even if a buffer could not be created. The gap shows later: without its vertex
// buffer a subset is refused, and without the index buffer indexed subsets are expanded into plain
// vertices.
bool Renderer::CreateBatchingBuffers()
{
    if (!pBatchIB)
    {
        if (GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStreamed, iBatchIndexCapacity, &pBatchIB))
            pBatchIB->SetInUseCount(0);
        else
            pBatchIB = nullptr;
    }
    if (pDevice && pDevice->GetCaps().bCompactStreamingLayout)
    {
        BatchCreateVB(GFXVertexBuffer::kVertexFormatTextureNormalPosition, iBatchVertexCapacity, pBatchVB17);
        BatchCreateVB(GFXVertexBuffer::kVertexFormatTextureColorNormalPosition, iBatchVertexCapacity, pBatchVB18);
    }
    else
    {
        BatchCreateVB(GFXVertexBuffer::kVertexFormatPositionNormalTexture, iBatchVertexCapacity, pBatchVB1);
        BatchCreateVB(GFXVertexBuffer::kVertexFormatPositionNormalColorTexture, iBatchVertexCapacity, pBatchVB15);
    }
    return true;
}

// The two current pointers are aliases of buffers released above, so they are set to null without
// a release of their own.
void Renderer::DestroyBatchingBuffers()
{
    if (pBatchIB)
        pBatchIB->Release();
    pBatchIB = nullptr;
    BatchReleaseVB(pBatchVB1);
    BatchReleaseVB(pBatchVB15);
    BatchReleaseVB(pBatchVB8);
    BatchReleaseVB(pBatchVB17);
    BatchReleaseVB(pBatchVB18);
    pCurrentBatchVB = nullptr;
    pCurrentBatchIB = nullptr;
}

// The counts must be reset while the pointers still lead to the buffers; otherwise the next batch
// would append behind the old content. Call it only once the batch has been drawn.
void Renderer::ClearCurrentBatch()
{
    if (pCurrentBatchIB)
        pCurrentBatchIB->SetInUseCount(0);
    if (pCurrentBatchVB)
        pCurrentBatchVB->SetInUseCount(0);
    pCurrentBatchVB = nullptr;
    pCurrentBatchIB = nullptr;
}

// Two answers come back: the result says whether another subset would still fit, and
// bLastBatchAddRefused whether this one was left out. The flag starts as true so that each early
// return counts as a refusal.
bool Renderer::AddToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, GFXVertexBuffer* colors)
{
    bLastBatchAddRefused = true;
    if (!vertices)
        return false;
    // Only the first subset of a batch chooses the buffers. Later ones are written in that layout
    // whatever their own format, until ClearCurrentBatch.
    if (!pCurrentBatchVB)
    {
        switch (vertices->GetVertexFormat())
        {
        case GFXVertexBuffer::kVertexFormatPositionNormalTexture:
            // Colours from a separate buffer need a layout with a colour slot, hence the other
            // batch buffer.
            pCurrentBatchVB = colors ? pBatchVB15 : pBatchVB1;
            break;
        case GFXVertexBuffer::kVertexFormatPositionNormalColorTexture2:
            pCurrentBatchVB = pBatchVB8;
            break;
        case GFXVertexBuffer::kVertexFormatPositionNormalColorTexture:
            pCurrentBatchVB = pBatchVB15;
            break;
        case GFXVertexBuffer::kVertexFormatTextureNormalPosition:
            pCurrentBatchVB = colors ? pBatchVB18 : pBatchVB17;
            break;
        case GFXVertexBuffer::kVertexFormatTextureColorNormalPosition:
            pCurrentBatchVB = pBatchVB18;
            break;
        default:
            break;
        }
        // Reached for an unlisted format or a buffer that was not created. The pointer is still
        // null, so the next call chooses afresh.
        if (!pCurrentBatchVB)
            return false;
        pCurrentBatchIB = indices ? pBatchIB : nullptr;
    }
    GFXVertexBuffer* batch = pCurrentBatchVB;
    const uint32_t V = batch->GetInUseCount();
    const uint32_t I = pCurrentBatchIB ? pCurrentBatchIB->GetInUseCount() : 0;
    const uint32_t subsetIndexCount = indices ? indices->GetInUseCount() : 0;
    const bool deIndexed = indices && !pCurrentBatchIB;
    // An indexed subset in a batch without indices is expanded to one vertex per index: a quad
    // with 4 vertices and 6 indices takes 6 vertices. In the opposite case, a subset without
    // indices in an indexed batch gets one index per vertex.
    const uint32_t copied = deIndexed ? subsetIndexCount : vertices->GetVertexCount();
    const uint32_t written = (!indices || deIndexed) ? vertices->GetVertexCount() : subsetIndexCount;
    // Room for another subset: a quarter of each buffer left (768 of 1024 used).
    auto hasRoom = [this, batch]() {
        // The counts are read at the time of the call, so the final call sees the subset just
        // added. The comparison is strict: with a reserve of 256 and a capacity of 1024, 767 used
        // vertices pass and 768 do not.
        return (batch->GetInUseCount() + 8 * iBatchableSubsetVertexLimit) < iBatchVertexCapacity &&
               ((pCurrentBatchIB ? pCurrentBatchIB->GetInUseCount() : 0) + 8 * iBatchIndexLimitUnit) <
                   iBatchIndexCapacity;
    };
    // A subset that does not fit the room left is not cut: the caller draws the batch
    // and the subset alone.
    if (copied == 0 || V + copied > iBatchVertexCapacity || (pCurrentBatchIB && I + written > iBatchIndexCapacity))
        return hasRoom();
    bLastBatchAddRefused = false;

    if (pCurrentBatchIB && pCurrentBatchIB->Lock(GFXVertexBuffer::kLockModeWrite, I, written, 0))
    {
        uint8_t* out = pCurrentBatchIB->GetLockedData();
        // Source and batch may use different index sizes, so each index is read with one size and
        // written with the other.
        const uint8_t outSize = pCurrentBatchIB->GetIndexSize();
        if (indices)
        {
            if (indices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
            {
                const uint8_t* in = indices->GetLockedData();
                // Adding V makes the indices point at this subset's vertices inside the batch:
                // with 100 vertices already there, index 3 becomes 103.
                for (uint32_t k = 0; k < written; ++k)
                    GFXMeshSubset::WriteIndex(out, outSize, k,
                                              GFXMeshSubset::ReadIndex(in, indices->GetIndexSize(), k) + V);
                indices->Unlock();
            }
        }
        else
            for (uint32_t k = 0; k < written; ++k)
                GFXMeshSubset::WriteIndex(out, outSize, k, V + k);
        pCurrentBatchIB->Unlock();
        pCurrentBatchIB->SetInUseCount(I + written < iBatchIndexCapacity ? I + written : iBatchIndexCapacity);
    }

    // When both pointers name the same buffer it must not be locked twice; its colours are then
    // read from the vertex data itself.
    const bool separateColors = colors && colors != vertices;
    if (vertices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
    {
        if (!separateColors || colors->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
        {
            if (batch->Lock(GFXVertexBuffer::kLockModeWrite, V, copied, 0))
            {
                const uint8_t* indexData = deIndexed && indices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0)
                                               ? indices->GetLockedData()
                                               : nullptr;
                // The caller has to set the subset's model matrix on the device before adding it.
                // The positions are stored already transformed, so applying that matrix again at
                // draw time would move them twice.
                Matrix44 model;
                pDevice->GetModelMatrix(&model);
                const BatchMatrixClass matrixClass = BatchClassifyMatrix(model);
                Vector3 translation(model.m[12], model.m[13], model.m[14]);
                // Used only on the translation-only path: m[12] of 6 with w of 2 moves x by 3. A w
                // near zero gives no offset instead of a division by zero.
                const float w = model.m[15];
                if (std::fabs(w) >= 1e-6f)
                    translation = translation * (1.0f / w);
                else
                    translation = Vector3(0.0f, 0.0f, 0.0f);
                const uint8_t* source = vertices->GetLockedData();
                const uint8_t* colorData = separateColors ? colors->GetLockedData() : source;
                const GFXVertexBuffer* colorBuffer = separateColors ? colors : vertices;
                uint8_t* target = batch->GetLockedData();
                const bool batchColors = batch->HasColor();
                for (uint32_t k = 0; k < copied; ++k)
                {
                    uint32_t index = k;
                    if (deIndexed)
                        index = indexData ? GFXMeshSubset::ReadIndex(indexData, indices->GetIndexSize(), k) : 0;
                    // An index past the end of the source falls back to vertex 0, which keeps the
                    // read inside the locked data.
                    if (index >= vertices->GetVertexCount())
                        index = 0;
                    const uint8_t* in = source + size_t(index) * vertices->GetStride();
                    uint8_t* out = target + size_t(k) * batch->GetStride();
                    Vector3 position = BatchRead(in, vertices->GetPositionOffset());
                    Vector3 normal = BatchRead(in, vertices->GetNormalOffset());
                    if (matrixClass == kBatchTranslationOnly)
                        position += translation;
                    else
                    {
                        position = model.TransformVector34(position);
                        normal = model.TransformVector33(normal);
                        // A scale of 2 doubles a unit normal, so it is divided by its length
                        // again; a normal of almost no length becomes zero rather than being
                        // divided. Rotation keeps the length, which saves the square root.
                        if (matrixClass == kBatchScaled)
                            normal = normal.GetSquaredLength() <= 1e-10f ? Vector3(0.0f, 0.0f, 0.0f)
                                                                         : normal * (1.0f / normal.GetLength());
                    }
                    BatchWrite(out, batch->GetPositionOffset(), position);
                    BatchWrite(out, batch->GetNormalOffset(), normal);
                    if (batchColors)
                    {
                        // White stands in when the source has no colours or its colour buffer is
                        // shorter than the vertex buffer.
                        uint32_t color = 0xFFFFFFFF;
                        if (colorBuffer->HasColor() && index < colorBuffer->GetVertexCount())
                            std::memcpy(&color,
                                        colorData + size_t(index) * colorBuffer->GetStride() +
                                            colorBuffer->GetColorOffset(),
                                        sizeof(color));
                        std::memcpy(out + batch->GetColorOffset(), &color, sizeof(color));
                    }
                    std::memcpy(out + batch->GetTexCoord0Offset(), in + vertices->GetTexCoord0Offset(),
                                sizeof(float) * 2);
                }
                // The index buffer is unlocked only if its lock succeeded, which indexData being
                // set shows.
                if (indexData)
                    indices->Unlock();
                batch->Unlock();
                // Advancing the count makes the next subset start right behind this one.
                batch->SetInUseCount(V + copied < iBatchVertexCapacity ? V + copied : iBatchVertexCapacity);
            }
            if (separateColors)
                colors->Unlock();
        }
        vertices->Unlock();
    }
    return hasRoom();
}

} // namespace Quarrion::EngineCore
