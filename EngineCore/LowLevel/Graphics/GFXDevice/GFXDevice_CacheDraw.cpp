#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

// The pieces that the bracketed drawing (effects, shadows, ocean, editor helpers) uses
// to draw straight over the render-state cache: the device's matrices, the streams of
// the current sources, the primitives of the current sources and the cleanup after.
namespace Quarrion::EngineCore
{

namespace
{
constexpr GLenum kPrimitiveModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                                      GL_LINES,     GL_LINE_STRIP,      GL_QUADS};
} // namespace

void GFXDevice::LoadDrawMatrices(GFXDeviceContext* context) const
{
    context->SetProjectionMatrix(oInputDatas.mProjMatrix);
    context->SetViewMatrix(oInputDatas.mViewMatrix);
    context->SetModelMatrix(oInputDatas.mModelMatrix);
}

void GFXDevice::BindSourceStreams(GFXDeviceContext* context) const
{
    for (uint32_t stream = 0; stream < GFXDeviceContext::kStreamCount; ++stream)
        context->SetStream(stream, nullptr, 0, 0, 0);
    const GFXVertexBuffer* source = oInputDatas.pVertexSource;
    const GFXVertexBuffer* colors = oInputDatas.pColorSource;
    auto bind = [context](uint32_t stream, const GFXVertexBuffer* buffer, uint8_t offset) {
        if (offset == GFXVertexBuffer::kNoElement)
            return;
        if (buffer->GetHardwareHandle() != 0)
            context->SetStream(stream, nullptr, buffer->GetHardwareHandle(), buffer->GetStride(), offset);
        else
            context->SetStream(stream, buffer->GetData(), 0, buffer->GetStride(), offset);
    };
    if (source)
    {
        bind(GFXDeviceContext::kStreamPositions, source, source->GetPositionOffset());
        bind(GFXDeviceContext::kStreamNormals, source, source->GetNormalOffset());
        bind(GFXDeviceContext::kStreamTexCoordsA, source, source->GetTexCoord0Offset());
        bind(GFXDeviceContext::kStreamTexCoordsB, source, source->GetTexCoord1Offset());
    }
    const bool vertexColors = source && colors && colors->HasColor();
    if (vertexColors)
        bind(GFXDeviceContext::kStreamColors, colors, colors->GetColorOffset());
    context->SetColorMaterial(vertexColors);
}

void GFXDevice::IssueSourcePrimitives(GFXDeviceContext* context)
{
    context->ApplyChanges();
    const GFXVertexBuffer* source = oInputDatas.pVertexSource;
    if (!source)
        return;
    if (oInputDatas.iPrimitiveType >= sizeof(kPrimitiveModes) / sizeof(kPrimitiveModes[0]))
    {
        Log::Warning(kLogCategoryRendering, "Unsupported Primitive Type");
        return;
    }
    const GLenum mode = kPrimitiveModes[oInputDatas.iPrimitiveType];
    const GFXIndexBuffer* indices = oInputDatas.pIndexSource;
    if (!indices)
    {
        context->DrawPrimitive(mode, 0, source->GetVertexCount());
        return;
    }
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
    // Indices from a pack or a script may name vertices the source does not have.
    if (indices->GetIndexCount() != 0 && indices->GetMaxIndex() >= source->GetVertexCount())
    {
        Log::WarningF(kLogCategoryRendering, "Index %u past the %u vertices of the source: draw skipped",
                      indices->GetMaxIndex(), source->GetVertexCount());
        return;
    }
    if (indices->GetHardwareHandle() != 0)
        context->DrawIndexedPrimitiveBuffer(mode, 0, indices->GetIndexCount(), type, indices->GetHardwareHandle(),
                                            indices->GetMinIndex(), indices->GetMaxIndex());
    else
        context->DrawIndexedPrimitivePointer(mode, 0, indices->GetIndexCount(), type, indices->GetData(),
                                             indices->GetMinIndex(), indices->GetMaxIndex());
}

void GFXDevice::ClearDrawPrograms(GFXDeviceContext* context)
{
    context->SetVertexProgram(0);
    context->SetFragmentProgram(0);
    context->SetColorMaterial(false);
}

bool GFXDevice::UseSpecialFragmentProgram(uint32_t id)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return false;
    IntegerHashTable<FragmentProgram>& programs = oInternalDatas.oSpecialFragmentPrograms;
    const FragmentProgram* program = programs.Get(id);
    if (!program && CreateSpecialFragmentProgram(id))
        program = programs.Get(id);
    if (program && program->iHandle == kFailedProgramHandle)
        program = nullptr;
    context->SetFragmentProgram(program ? program->iHandle : 0);
    return program != nullptr;
}

bool GFXDevice::IsSfx2D(const GFXTexture* texture) const
{
    return texture->IsPowerOfTwo() || oCaps.bScreenSized2DTextures;
}

} // namespace Quarrion::EngineCore
