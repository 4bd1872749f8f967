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
