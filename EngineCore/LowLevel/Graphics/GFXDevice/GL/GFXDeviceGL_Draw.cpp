#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Quarrion::EngineCore
{

void GFXDevice::DrawPrimitives_GL()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    context->ApplyChanges();
    const InputDatas& in = oInputDatas;
    GFXVertexBuffer* source = in.pVertexSource;
    if (!source)
        return;
    static constexpr GLenum kModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                                        GL_LINES,     GL_LINE_STRIP,     GL_QUADS};
    if (in.iPrimitiveType > 5)
    {
        Log::Warning(kLogCategoryRendering, "Unsupported Primitive Type");
        return;
    }
    const GLenum mode = kModes[in.iPrimitiveType];
    // Every stream bound for this source (the geometry and the colour, tangent and
    // lightmap sources) must hold each vertex the draw reads.
    const uint32_t streamVertexCount =
        oDrawState.pStreamSource == source ? oDrawState.iStreamVertexCount : source->GetVertexCount();
    if (GFXIndexBuffer* indices = in.pIndexSource)
    {
        GLenum type = 0;
        if (indices->GetIndexSize() == 2)
            type = GL_UNSIGNED_SHORT;
        else if (indices->GetIndexSize() == 4)
            type = GL_UNSIGNED_INT;
        else
        {
            Log::Warning(kLogCategoryRendering, "Bad Index Size");
            return;
        }
        // The in-use count: refilled buffers (culling trees, streamed batches) hold
        // stale entries past it.
        const uint32_t count = indices->GetInUseCount();
        if (count == 0)
            return;
        // Indices from a pack may name vertices the streams do not have; a streamed
        // buffer's range is measured here once per refill.
        uint32_t lowest = 0;
        uint32_t highest = 0;
        if (!indices->GetDrawnIndexRange(lowest, highest) || highest >= streamVertexCount)
        {
            Log::WarningF(kLogCategoryRendering, "Index %u out of the %u vertices of the source : draw skipped",
                          highest, streamVertexCount);
            return;
        }
        if (const uint32_t handle = indices->GetHardwareHandle(); handle != 0)
            context->DrawIndexedPrimitiveBuffer(mode, 0, count, type, handle, lowest, highest);
        else
            context->DrawIndexedPrimitivePointer(mode, 0, count, type, indices->GetData(), lowest, highest);
        return;
    }
    // An open batch draws the range it wrote into its streaming buffer (next free vertex
    // first, batch start second).
    const StreamingBuffer* batch = nullptr;
    const StreamingBuffer* buffers = oInternalDatas.aStreamingBuffers;
    if (bIn2D && buffers[kStreaming2D].pBuffer == source)
        batch = &buffers[kStreaming2D];
    else if (bInParticles)
        batch = &buffers[kStreamingParticles];
    else if (bInTrails)
        batch = &buffers[kStreamingTrails];
    else if (bInGrass)
        batch = &buffers[kStreamingGrass];
    else if (bInCurves)
        batch = &buffers[kStreamingCurves];
    uint32_t first = 0;
    uint32_t end = source->GetInUseCount() < streamVertexCount ? source->GetInUseCount() : streamVertexCount;
    if (batch)
    {
        first = batch->aCursor[1];
        end = batch->aCursor[0];
    }
    if (end > first)
        context->DrawPrimitive(mode, first, end - first);
}

} // namespace Quarrion::EngineCore
