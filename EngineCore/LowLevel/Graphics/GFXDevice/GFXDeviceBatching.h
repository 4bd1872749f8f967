#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstdint>

// What the device's drawing over the render-state cache (2D, text, particles, trails,
// grass, curves, effects, shadows, ocean) shares inside the device: the cursor words of
// a streaming buffer, the primitive types it draws, stage set-ups more than one bracket
// makes, texture-space matrices and program locals.
namespace Quarrion::EngineCore::GFXBatching
{

// The two cursor words of a streaming buffer.
constexpr uint32_t kNextFree = 0;
constexpr uint32_t kBatchStart = 1;

// The device's primitive types.
enum PrimitiveType : uint32_t
{
    kTriangleList = 0,
    kTriangleStrip = 1,
    kTriangleFan = 2,
    kLineList = 3,
    kLineStrip = 4,
    kQuadList = 5,
};

// Whether a material colour has any red, green or blue: a black diffuse and specular
// leave nothing for lighting to do.
inline bool HasRGB(GFXColor color)
{
    return (color.GetRGBA() & 0xFFFFFF00u) != 0;
}

// Stages from first up to the device's unit count get no texture, which marks them for
// the cache to turn off.
inline void ClearStagesFrom(GFXDeviceContext* context, uint32_t first, uint32_t unitCount)
{
    for (uint32_t stage = first; stage < unitCount && stage < GFXDeviceContext::kStageCount; ++stage)
        context->SetStageTexture(stage, 0, false, false);
}

// Stage 1 of a 2D draw on the combiner path: a modulating draw (blend mode 1) fades
// towards white as its alpha falls, so that its transparent parts leave the frame
// unchanged; any other mode uses no second stage.
inline void Setup2DSecondStage(GFXDeviceContext* context, const GFXTexture* white, uint8_t blendMode)
{
    if (blendMode != 1)
    {
        context->SetStageTexture(1, 0, false, false);
        return;
    }
    context->SetStageTexture(1, white->GetHardwareHandle(), !white->IsPowerOfTwo(), false);
    context->SetStageColorOp(1, GFXDeviceContext::kOpInterpolate, GFXDeviceContext::kArgPrevious,
                             GFXDeviceContext::kArgTexture, GFXDeviceContext::kArgPrevious);
    context->SetStageAlphaOp(1, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgPrevious, 0, 0);
}

// Scale (sx, sy, 1), then offset (ox, oy, 0): with projected coordinates the offset is
// a multiple of w, so scale and offset 0.5 map -w..w to 0..w.
inline Matrix44 ScaleOffsetMatrix(float sx, float sy, float ox, float oy)
{
    Matrix44 matrix;
    matrix.m[0] = sx;
    matrix.m[5] = sy;
    matrix.m[12] = ox;
    matrix.m[13] = oy;
    return matrix;
}

// The four rows of a column-major matrix, one after another: the planes S, T, R, Q of
// coordinate generation, or the rows a program takes as four locals.
inline void MatrixRows(const Matrix44& matrix, float rows[16])
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            rows[4 * row + column] = matrix.m[4 * column + row];
}

// One local parameter of the bound vertex or fragment program.
inline void SetProgramLocal(GFXDeviceContext* context, bool vertex, uint32_t index, float x, float y, float z,
                            float w)
{
    const float value[4] = {x, y, z, w};
    if (vertex)
        context->SetVertexProgramLocal(index, value, 0);
    else
        context->SetFragmentProgramLocal(index, value, 0);
}

} // namespace Quarrion::EngineCore::GFXBatching
