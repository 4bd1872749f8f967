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
    for (Resource* map : aMaps)
        if (map)
            map->Release();
    Memory::Free(pBaseMapModifier, true);
    Memory::Free(pEffectMapModifier, true);
}

bool GFXMaterial::CreateModifier(TextureMappingModifier*& modifier)
{
    return modifier || Memory::Alloc(modifier, true, __FILE__, __LINE__, kMemoryCategoryTextures);
}

namespace
{
// The flag bits of each map kind per slot: first flags word, second flags word.
struct MapKindBits
{
    uint8_t iType;
    uint32_t iFlags;
    uint32_t iFlags2;
};
constexpr MapKindBits kBaseKinds[] = {
    {GFXMaterial::kMapTypeTexture, GFXMaterial::kFlagBaseMapTexture, 0},
    {GFXMaterial::kMapTypeTextureClip, GFXMaterial::kFlagBaseMapClip, 0},
    {GFXMaterial::kMapTypeRenderMap, GFXMaterial::kFlagBaseMapRenderMap, 0},
    {GFXMaterial::kMapTypeMovie, GFXMaterial::kFlagBaseMapMovie, 0},
    {GFXMaterial::kMapTypePixelMap, 0, GFXMaterial::kFlag2BaseMapPixelMap},
};
constexpr MapKindBits kEffectKinds[] = {
    {GFXMaterial::kMapTypeTexture, GFXMaterial::kFlagEffectMapTexture, 0},
    {GFXMaterial::kMapTypeTextureClip, GFXMaterial::kFlagEffectMapClip, 0},
    {GFXMaterial::kMapTypeRenderMap, GFXMaterial::kFlagEffectMapRenderMap, 0},
    {GFXMaterial::kMapTypeMovie, 0, GFXMaterial::kFlag2EffectMapMovie},
    {GFXMaterial::kMapTypePixelMap, 0, GFXMaterial::kFlag2EffectMapPixelMap},
};
constexpr MapKindBits kNormalKinds[] = {
    {GFXMaterial::kMapTypeTexture, GFXMaterial::kFlagNormalMapTexture, 0},
    {GFXMaterial::kMapTypeTextureClip, GFXMaterial::kFlagNormalMapClip, 0},
};
constexpr MapKindBits kSpecularKinds[] = {
    {GFXMaterial::kMapTypeTexture, GFXMaterial::kFlagSpecularMapTexture, 0},
    {GFXMaterial::kMapTypeTextureClip, GFXMaterial::kFlagSpecularMapClip, 0},
};

struct SlotKinds
{
    const MapKindBits* pKinds;
    uint32_t iCount;
};
SlotKinds KindsOf(uint8_t slot)
{
    switch (slot)
    {
    case GFXMaterial::kMapBase: return {kBaseKinds, 5};
    case GFXMaterial::kMapEffect: return {kEffectKinds, 5};
    case GFXMaterial::kMapNormal: return {kNormalKinds, 2};
    case GFXMaterial::kMapSpecular: return {kSpecularKinds, 2};
    default: return {nullptr, 0};
    }
}
} // namespace

bool GFXMaterial::SetMap(MapSlot slot, Resource* map, uint8_t mapType)
{
    const SlotKinds kinds = KindsOf(slot);
    const MapKindBits* chosen = nullptr;
    for (uint32_t i = 0; i < kinds.iCount; ++i)
        if (kinds.pKinds[i].iType == mapType)
            chosen = &kinds.pKinds[i];
    if (!kinds.pKinds || (map && !chosen))
        return false;
    for (uint32_t i = 0; i < kinds.iCount; ++i)
    {
        iFlags &= ~kinds.pKinds[i].iFlags;
        iFlags2 &= ~kinds.pKinds[i].iFlags2;
    }
    if (map != aMaps[slot])
    {
        if (map)
            map->AddRef();
        if (aMaps[slot])
            aMaps[slot]->Release();
        aMaps[slot] = map;
    }
    if (map)
    {
        iFlags |= chosen->iFlags;
        iFlags2 |= chosen->iFlags2;
    }
    return true;
}

uint8_t GFXMaterial::GetMapType(MapSlot slot) const
{
    const SlotKinds kinds = KindsOf(slot);
    for (uint32_t i = 0; i < kinds.iCount; ++i)
        if ((iFlags & kinds.pKinds[i].iFlags) || (iFlags2 & kinds.pKinds[i].iFlags2))
            return kinds.pKinds[i].iType;
    return kMapTypeNone;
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
