#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Renderer;

// The renderer's fade and mask settings. Fades and masks are not drawn yet: the modes
// stay 0 (no fade, no mask) until a game sets them, and the renderer reads them every
// frame.
class RendererEffectManager
{
public:
    RendererEffectManager() = default;
    RendererEffectManager(const RendererEffectManager&) = delete;
    RendererEffectManager& operator=(const RendererEffectManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    // 0 none, 1 a colour blended over the frame; any other value leaves frames undrawn.
    uint8_t GetFadeMode() const { return iFadeMode; }
    void SetFadeMode(uint8_t mode) { iFadeMode = mode; }
    GFXColor GetFadeColor() const { return oFadeColor; }
    void SetFadeColor(GFXColor color) { oFadeColor = color; }
    float GetFadeFactor() const { return fFadeFactor; }
    void SetFadeFactor(float factor) { fFadeFactor = factor; }
    // 0 no mask.
    uint8_t GetMaskMode() const { return iMaskMode; }
    void SetMaskMode(uint8_t mode) { iMaskMode = mode; }

private:
    Renderer* pRenderer = nullptr;
    uint8_t iFadeMode = 0;
    uint8_t iMaskMode = 0;
    GFXColor oFadeColor{0x000000FF};
    float fFadeFactor = 0.0f;
};

} // namespace Quarrion::EngineCore
