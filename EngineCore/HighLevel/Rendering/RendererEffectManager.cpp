/*
 * Stores fade and mask settings for whoever reads them later: four setters overwrite one field
 * each without checking the value, so an out-of-range factor or mode is kept as given, while the
 * other four ignore their argument and change nothing.
 */
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"

namespace Quarrion::EngineCore
{

bool RendererEffectManager::SetFadeMode(FadeMode mode)
{
    eFadeMode = mode;
    return true;
}

bool RendererEffectManager::SetFadeFactor(float factor)
{
    fFadeFactor = factor;
    return true;
}

bool RendererEffectManager::SetFadeColor(GFXColor color)
{
    oFadeColor = color;
    return true;
}

bool RendererEffectManager::SetMaskMode(MaskMode mode)
{
    eMaskMode = mode;
    return true;
}

bool RendererEffectManager::SetFadeTexture(GFXTexture* /*texture*/)
{
    return true;
}

bool RendererEffectManager::SetFadeCamera(Object* /*camera*/)
{
    return true;
}

bool RendererEffectManager::SetFadeScene(Scene* /*scene*/)
{
    return true;
}

bool RendererEffectManager::SetMaskFactor(float /*factor*/)
{
    return true;
}

} // namespace Quarrion::EngineCore
