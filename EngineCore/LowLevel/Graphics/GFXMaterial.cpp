#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

namespace Quarrion::EngineCore
{

bool GFXMaterial::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryDefault, __FILE__, __LINE__) GFXMaterial();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate material");
    return resource != nullptr;
}

bool GFXMaterial::Load()
{
    return GFXRefuseResourceFile(*this, "Material", "material", true);
}

bool GFXMaterial::Save()
{
    return GFXRefuseResourceFile(*this, "Material", "material", false);
}

} // namespace Quarrion::EngineCore
