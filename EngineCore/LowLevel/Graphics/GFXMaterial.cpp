/*
 * Keeps a material's two flags words in step with the maps and modifiers it owns, and turns a map
 * slot into the texture to draw with. The typed map setters funnel into SetMap, which finds the
 * kind in the slot's table, exchanges the references and rewrites the kind bits. GetMapType reads
 * those bits back, and GetMapTexture casts the slot's untyped pointer by that answer, so bits and
 * pointer must change together. A setter that accepts its value raises kFlagModified, even when
 * that value was already held.
 */
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialMapKinds.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Quarrion::EngineCore
{

GFXMaterial::GFXMaterial()
    : Resource(kTypeMaterial)
{
    AddFlags(kFlagSaveable);
}

bool GFXMaterial::Create(Resource*& resource)
{
    // Written before the test, so a false result comes with a null pointer in resource.
    resource = new (kMemoryCategoryDefault, __FILE__, __LINE__) GFXMaterial();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate material");
    return resource != nullptr;
}

GFXMaterial::~GFXMaterial()
{
    // Each filled slot owns one reference, given back here; the modifiers below are not counted
    // and are freed outright.
    for (Resource*& map : aMaps)
        if (map)
            map->Release();
    Memory::Free(pBaseMapModifier, true);
    Memory::Free(pEffectMapModifier, true);
}

// ---------------------------------------------------------------------------------
// Switches and values

namespace
{
// The bits of each flags word that record what the material holds.
constexpr uint32_t kMaterialHeldBits = GFXMaterial::kFlagBaseMapTexture | GFXMaterial::kFlagEffectMapTexture |
                                       GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagSpecularMapTexture |
                                       GFXMaterial::kFlagBaseMapModifier | GFXMaterial::kFlagEffectMapModifier |
                                       GFXMaterial::kFlagBaseMapClip | GFXMaterial::kFlagEffectMapClip |
                                       GFXMaterial::kFlagNormalMapClip | GFXMaterial::kFlagSpecularMapClip |
                                       GFXMaterial::kFlagBaseMapRenderMap | GFXMaterial::kFlagEffectMapRenderMap |
                                       GFXMaterial::kFlagBaseMapMovie;
constexpr uint32_t kMaterialHeldBits2 =
    GFXMaterial::kFlag2BaseMapPixelMap | GFXMaterial::kFlag2EffectMapMovie | GFXMaterial::kFlag2EffectMapPixelMap;
} // namespace

void GFXMaterial::SetMaterialFlags(uint32_t flags)
{
    // Held bits come from the current word, the rest from the caller. With iFlags 0x21 (base
    // texture, depth write), asking for 0x82 gives 0x81: double-sided goes on, depth write goes
    // off, the base texture bit stays and the effect texture bit is ignored. Letting it through
    // would announce a map the slot does not hold.
    iFlags = (flags & ~kMaterialHeldBits) | (iFlags & kMaterialHeldBits);
    AddFlags(kFlagModified);
}

void GFXMaterial::SetFlags2(uint32_t flags)
{
    iFlags2 = (flags & ~kMaterialHeldBits2) | (iFlags2 & kMaterialHeldBits2);
    AddFlags(kFlagModified);
}

void GFXMaterial::SetUseZShellForTransparency(bool use)
{
    // Written out by hand because SetFlag reaches only the first flags word.
    iFlags2 = use ? (iFlags2 | kFlag2ZShellForTransparency) : (iFlags2 & ~kFlag2ZShellForTransparency);
    AddFlags(kFlagModified);
}

void GFXMaterial::SetUseFresnelOpacity(bool use)
{
    // Switching off takes the inverse bit along, so neither fresnel setter leaves bit 31 set
    // without bit 30.
    if (use)
        SetFlag(kFlagFresnelOpacity, true);
    else
        SetFlag(kFlagFresnelOpacity | kFlagInverseFresnelOpacity, false);
}

void GFXMaterial::SetUseFresnelInvOpacity(bool use)
{
    if (use)
        SetFlag(kFlagFresnelOpacity | kFlagInverseFresnelOpacity, true);
    else
        SetFlag(kFlagInverseFresnelOpacity, false);
}

void GFXMaterial::SetBaseMapAlphaMode(uint8_t mode)
{
    // Both bits are cleared first, since or-ing mode 1 over mode 2 would give 3. The mask keeps a
    // larger mode out of the fresnel bits above: 5 is stored as 1.
    iFlags = (iFlags & ~uint32_t{kFlagBaseMapAlphaMode}) | ((mode & 0x3u) << 28);
    AddFlags(kFlagModified);
}

void GFXMaterial::SetTextureAddressingMode(uint8_t mode)
{
    iTextureAddressingMode = mode;
    AddFlags(kFlagModified);
}

void GFXMaterial::SetTextureFilteringMode(uint8_t mode)
{
    iTextureFilteringMode = mode;
    AddFlags(kFlagModified);
}

void GFXMaterial::SetTextureEffectType(uint8_t type)
{
    iTextureEffectType = type;
    AddFlags(kFlagModified);
}

void GFXMaterial::SetTextureEffectParameter(uint32_t index, float value)
{
    if (index >= kEffectParameterCount)
        return;
    aEffectParameters[index] = value;
    AddFlags(kFlagModified);
}

// ---------------------------------------------------------------------------------
// Modifiers

bool GFXMaterial::CreateModifier(TextureMappingModifier*& modifier, uint32_t bit)
{
    // An existing record is kept with its values, so asking twice neither leaks nor resets it. The
    // bit is set only once a record exists.
    if (!modifier && !Memory::Alloc(modifier, true, __FILE__, __LINE__, kMemoryCategoryTextures))
        return false;
    SetFlag(bit, true);
    return true;
}

void GFXMaterial::DestroyModifier(TextureMappingModifier*& modifier, uint32_t bit)
{
    Memory::Free(modifier, true);
    // CreateModifier takes a non-null pointer for a live record, so a stale one would be handed
    // out again.
    modifier = nullptr;
    SetFlag(bit, false);
}

// ---------------------------------------------------------------------------------
// Maps

bool GFXMaterial::SetMap(MapSlot slot, Resource* map, uint8_t mapType)
{
    const GFXMaterialMapKinds kinds = GFXMaterialKindsOf(slot);
    const GFXMaterialMapKind* chosen = nullptr;
    for (uint32_t i = 0; i < kinds.iCount; ++i)
        if (kinds.pKinds[i].iType == mapType)
            chosen = &kinds.pKinds[i];
    // Null needs no matching kind, which is why SetBaseMap(nullptr) also empties a slot holding a
    // clip or a movie. Refusals come before the first write, so false leaves the material
    // untouched.
    if (!kinds.pKinds || (map && !chosen))
        return false;
    // Whatever the slot held, of this kind or another, gives way; the same map stays.
    for (uint32_t i = 0; i < kinds.iCount; ++i)
    {
        // A kind's bit may live in either word, so both are cleared: a base slot going from
        // texture to pixel map loses 0x1 in iFlags and gains 0x2 in iFlags2.
        iFlags &= ~kinds.pKinds[i].iFlags;
        iFlags2 &= ~kinds.pKinds[i].iFlags2;
    }
    if (map != aMaps[slot])
    {
        // The new map is held before the old one is let go, in case the old one has the last
        // reference to it, as a clip might to one of its frames.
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
    AddFlags(kFlagModified);
    return true;
}

void GFXMaterial::SetBaseMap(GFXTexture* map)
{
    // SetMap cannot tell whether a map is of the kind it is given; pairing parameter type and kind
    // here keeps the casts in GetMapTexture valid.
    SetMap(kMapBase, map, kMapTypeTexture);
}

void GFXMaterial::SetBaseMapClip(GFXTextureClip* map)
{
    SetMap(kMapBase, map, kMapTypeTextureClip);
}

void GFXMaterial::SetBaseRenderMap(GFXRenderMap* map)
{
    SetMap(kMapBase, map, kMapTypeRenderMap);
}

void GFXMaterial::SetBasePixelMap(GFXPixelMap* map)
{
    SetMap(kMapBase, map, kMapTypePixelMap);
}

void GFXMaterial::SetBaseMapMovie(MOVMovie* map)
{
    SetMap(kMapBase, map, kMapTypeMovie);
}

void GFXMaterial::SetEffectMap(GFXTexture* map)
{
    SetMap(kMapEffect, map, kMapTypeTexture);
}

void GFXMaterial::SetEffectMapClip(GFXTextureClip* map)
{
    SetMap(kMapEffect, map, kMapTypeTextureClip);
}

void GFXMaterial::SetEffectRenderMap(GFXRenderMap* map)
{
    SetMap(kMapEffect, map, kMapTypeRenderMap);
}

void GFXMaterial::SetEffectPixelMap(GFXPixelMap* map)
{
    SetMap(kMapEffect, map, kMapTypePixelMap);
}

void GFXMaterial::SetEffectMapMovie(MOVMovie* map)
{
    SetMap(kMapEffect, map, kMapTypeMovie);
}

void GFXMaterial::SetNormalMap(GFXTexture* map)
{
    SetMap(kMapNormal, map, kMapTypeTexture);
}

void GFXMaterial::SetNormalMapClip(GFXTextureClip* map)
{
    SetMap(kMapNormal, map, kMapTypeTextureClip);
}

void GFXMaterial::SetSpecularMap(GFXTexture* map)
{
    SetMap(kMapSpecular, map, kMapTypeTexture);
}

void GFXMaterial::SetSpecularMapClip(GFXTextureClip* map)
{
    SetMap(kMapSpecular, map, kMapTypeTextureClip);
}

uint8_t GFXMaterial::GetMapType(MapSlot slot) const
{
    const GFXMaterialMapKinds kinds = GFXMaterialKindsOf(slot);
    for (uint32_t i = 0; i < kinds.iCount; ++i)
        if ((iFlags & kinds.pKinds[i].iFlags) || (iFlags2 & kinds.pKinds[i].iFlags2))
            return kinds.pKinds[i].iType;
    return kMapTypeNone;
}

GFXTexture* GFXMaterial::GetMapTexture(MapSlot slot, float time) const
{
    Resource* map = GetMap(slot);
    if (!map)
        return nullptr;
    switch (GetMapType(slot))
    {
    case kMapTypeTexture: return static_cast<GFXTexture*>(map);
    case kMapTypeTextureClip:
    {
        const auto* clip = static_cast<const GFXTextureClip*>(map);
        // Normal and specular maps do not animate: a clip shows its first frame.
        return slot == kMapBase || slot == kMapEffect ? clip->GetTextureAtTime(time) : clip->GetFrame(0);
    }
    // Only a clip looks at time; the other holders are asked on each call, and nothing is cached
    // here.
    case kMapTypeRenderMap: return static_cast<GFXRenderMap*>(map)->GetTexture();
    case kMapTypeMovie: return static_cast<MOVMovie*>(map)->GetTexture();
    case kMapTypePixelMap: return static_cast<GFXPixelMap*>(map)->GetTexture();
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------
// References

bool GFXMaterial::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                            bool flag) const
{
    // Both calls below stand left of "|| added" so that they run even after something was added;
    // the other order would short-circuit and drop later maps.
    bool added = false;
    for (uint8_t slot = 0; slot < kMapSlotCount; ++slot)
    {
        const Resource* map = aMaps[slot];
        if (!map)
            continue;
        // Each map is listed under its own type: 1, 17, 22, 16 or 24.
        if (type == kTypeAll || type == map->GetType())
            added = map->AppendReference(references, onlyModified) || added;
        // Clips, render maps and movies refer to textures of their own.
        const uint8_t kind = GetMapType(static_cast<MapSlot>(slot));
        // Done even when the map's own type was not asked for: a search for textures passes over a
        // clip itself but still collects what it refers to.
        if (kind == kMapTypeTextureClip || kind == kMapTypeRenderMap || kind == kMapTypeMovie)
            added = map->SearchReferencedResources(type, references, onlyModified, flag) || added;
    }
    return added;
}

bool GFXMaterial::Reload()
{
    // Emptying through the setters drops pointer, reference and bits together. It happens before
    // Load runs, so a failed load does not bring the old maps back; colours and switches are not
    // reset here.
    SetBaseMap(nullptr);
    SetEffectMap(nullptr);
    SetNormalMap(nullptr);
    SetSpecularMap(nullptr);
    DestroyBaseMapModifier();
    DestroyEffectMapModifier();
    return Load();
}

} // namespace Quarrion::EngineCore
