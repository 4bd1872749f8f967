#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Quarrion::EngineCore
{

GFXTextureClip::~GFXTextureClip()
{
    for (uint32_t i = 0; i < aFrames.GetCount(); ++i)
        aFrames[i]->Release();
}

bool GFXTextureClip::AddFrame(GFXTexture* texture)
{
    if (!texture)
        return false;
    texture->AddRef();
    aFrames.Add(texture);
    return true;
}

GFXTexture* GFXTextureClip::GetTextureAtTime(float time) const
{
    const uint32_t count = aFrames.GetCount();
    if (count == 0)
        return nullptr;
    const float fraction = time - std::floor(time);
    auto index = static_cast<uint32_t>(fraction * static_cast<float>(count));
    return aFrames[index < count ? index : count - 1];
}

bool GFXTextureClip::Load()
{
    return GFXRefuseResourceFile(*this, "Texture clip", "texture clip", true);
}

bool GFXTextureClip::Save()
{
    return GFXRefuseResourceFile(*this, "Texture clip", "texture clip", false);
}

} // namespace Quarrion::EngineCore
