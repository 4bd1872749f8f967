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

GFXMaterial::~GFXMaterial()
{
    Memory::Free(pBaseMapModifier, true);
    Memory::Free(pEffectMapModifier, true);
}

bool GFXMaterial::CreateModifier(TextureMappingModifier*& modifier)
{
    return modifier || Memory::Alloc(modifier, true, __FILE__, __LINE__, kMemoryCategoryTextures);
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
