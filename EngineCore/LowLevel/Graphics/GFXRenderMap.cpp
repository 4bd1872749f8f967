#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Quarrion::EngineCore
{

GFXRenderMap::~GFXRenderMap()
{
    SetTexture(nullptr);
}

void GFXRenderMap::SetTexture(GFXTexture* texture)
{
    if (texture == pTexture)
        return;
    if (texture)
        texture->AddRef();
    if (pTexture)
        pTexture->Release();
    pTexture = texture;
}

bool GFXRenderMap::Load()
{
    Log::WarningF(kLogCategoryLoadSave, "Render map '%s' cannot be read : render maps are not supported yet",
                  GetName().GetBuffer());
    return false;
}

bool GFXRenderMap::Save()
{
    Log::WarningF(kLogCategoryLoadSave, "Render map '%s' cannot be written : render maps are not supported yet",
                  GetName().GetBuffer());
    return false;
}

} // namespace Quarrion::EngineCore
