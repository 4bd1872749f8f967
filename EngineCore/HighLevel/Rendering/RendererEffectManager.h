#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;
class Object;
class Renderer;
class Scene;

// The renderer's fade and mask settings, read by the renderer at the end of every
// frame. They persist across frames until changed; nothing in the player changes
// them, so fade and mask stay off unless a host sets them.
class RendererEffectManager
{
public:
    enum FadeMode : uint32_t
    {
        kFadeModeNone = 0,
        kFadeModeColor = 1, // the fade colour blended over the frame by the fade factor
        // Any other value leaves the frame undrawn.
    };
    enum MaskMode : uint32_t
    {
        kMaskModeNone = 0,
        kMaskModeHorizontalBars = 1,
        kMaskModeVerticalBars = 2,
        // Any other value draws nothing.
    };

    RendererEffectManager() = default;
    RendererEffectManager(const RendererEffectManager&) = delete;
    RendererEffectManager& operator=(const RendererEffectManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Each setter stores its value and answers true.
    bool SetFadeMode(FadeMode mode);
    bool SetFadeFactor(float factor);
    bool SetFadeColor(GFXColor color);
    bool SetMaskMode(MaskMode mode);
    // Accepted for the interface's sake: nothing is stored; true.
    bool SetFadeTexture(GFXTexture* texture);
    bool SetFadeCamera(Object* camera);
    bool SetFadeScene(Scene* scene);
    bool SetMaskFactor(float factor);

    FadeMode GetFadeMode() const { return eFadeMode; }
    MaskMode GetMaskMode() const { return eMaskMode; }
    GFXColor GetFadeColor() const { return oFadeColor; }
    float GetFadeFactor() const { return fFadeFactor; }

private:
    Renderer* pRenderer = nullptr;
    FadeMode eFadeMode = kFadeModeNone;
    MaskMode eMaskMode = kMaskModeNone;
    GFXColor oFadeColor{0};
    float fFadeFactor = 0.0f;
};

} // namespace Quarrion::EngineCore
