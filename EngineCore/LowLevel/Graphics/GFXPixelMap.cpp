#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

namespace Quarrion::EngineCore
{

bool GFXPixelMap::Load()
{
    return GFXRefuseResourceFile(*this, "Pixel map", "pixel map", true);
}

bool GFXPixelMap::Save()
{
    return GFXRefuseResourceFile(*this, "Pixel map", "pixel map", false);
}

} // namespace Quarrion::EngineCore
