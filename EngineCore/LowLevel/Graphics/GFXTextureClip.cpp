#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

namespace Quarrion::EngineCore
{

bool GFXTextureClip::Load()
{
    return GFXRefuseResourceFile(*this, "Texture clip", "texture clip", true);
}

bool GFXTextureClip::Save()
{
    return GFXRefuseResourceFile(*this, "Texture clip", "texture clip", false);
}

} // namespace Quarrion::EngineCore
