#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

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
