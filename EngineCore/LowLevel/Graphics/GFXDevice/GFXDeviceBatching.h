#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstdint>

// What the device's batched drawing (2D, text, particles, trails, grass, curves)
// shares inside the device: the cursor words of a streaming buffer, the primitive
// types it draws, and stage set-ups more than one bracket makes.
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

} // namespace Quarrion::EngineCore::GFXBatching
