#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

namespace
{
}

bool GFXRefuseResourceFile(const Resource& resource, const char* kind, const char* kindInText, bool reading)
{
    Log::WarningF(kLogCategoryLoadSave, "%s '%s' cannot be %s : %s files are not supported yet", kind,
                  resource.GetName().GetBuffer(), reading ? "read" : "written", kindInText);
    return false;
}

} // namespace Quarrion::EngineCore
