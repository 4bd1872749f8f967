// The material file (".mat"): read in every version from 1 to 20, written in version
// 20. Reader and writer walk the same field order; a version gate reads the same in
// both.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialMapKinds.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr unsigned char kMaterialFileVersion = 20;

// One stored map name: its slot, its kind, the resource type it names and the warning
// for a name that finds nothing. In the order of the file.
struct MaterialMapName
{
    GFXMaterial::MapSlot eSlot;
    uint8_t iKind;
    Resource::Type eType;
    const char* pWarning;
};
constexpr const char* kMaterialMissingTexture = "Could not load texture : '%s'";
constexpr const char* kMaterialMissingClip = "Could not load texture clip : '%s'";
constexpr const char* kMaterialMissingRenderMap = "Could not load render map : '%s'";
constexpr const char* kMaterialMissingPixelMap = "Could not load pixel map : '%s'";
constexpr const char* kMaterialMissingMovie = "Could not load movie : '%s'";
constexpr MaterialMapName kMaterialMapNames[] = {
    {GFXMaterial::kMapBase, GFXMaterial::kMapTypeTexture, Resource::kTypeTexture, kMaterialMissingTexture},
    {GFXMaterial::kMapBase, GFXMaterial::kMapTypeTextureClip, Resource::kTypeTextureClip, kMaterialMissingClip},
    {GFXMaterial::kMapBase, GFXMaterial::kMapTypeRenderMap, Resource::kTypeRenderMap, kMaterialMissingRenderMap},
    {GFXMaterial::kMapBase, GFXMaterial::kMapTypePixelMap, Resource::kTypePixelMap, kMaterialMissingPixelMap},
    {GFXMaterial::kMapBase, GFXMaterial::kMapTypeMovie, Resource::kTypeMovie, kMaterialMissingMovie},
    {GFXMaterial::kMapEffect, GFXMaterial::kMapTypeTexture, Resource::kTypeTexture, kMaterialMissingTexture},
    {GFXMaterial::kMapEffect, GFXMaterial::kMapTypeTextureClip, Resource::kTypeTextureClip, kMaterialMissingClip},
    {GFXMaterial::kMapEffect, GFXMaterial::kMapTypeRenderMap, Resource::kTypeRenderMap, kMaterialMissingRenderMap},
    {GFXMaterial::kMapEffect, GFXMaterial::kMapTypePixelMap, Resource::kTypePixelMap, kMaterialMissingPixelMap},
    {GFXMaterial::kMapEffect, GFXMaterial::kMapTypeMovie, Resource::kTypeMovie, kMaterialMissingMovie},
    {GFXMaterial::kMapNormal, GFXMaterial::kMapTypeTexture, Resource::kTypeTexture, kMaterialMissingTexture},
    {GFXMaterial::kMapNormal, GFXMaterial::kMapTypeTextureClip, Resource::kTypeTextureClip, kMaterialMissingClip},
    {GFXMaterial::kMapSpecular, GFXMaterial::kMapTypeTexture, Resource::kTypeTexture, kMaterialMissingTexture},
    {GFXMaterial::kMapSpecular, GFXMaterial::kMapTypeTextureClip, Resource::kTypeTextureClip, kMaterialMissingClip},
};

// Whether the flags say the slot's name of that kind is stored: its kind bit, and for
// a texture no other kind bit of the slot.
bool MaterialHasStoredName(uint32_t flags, uint32_t flags2, const MaterialMapName& entry)
{
    const GFXMaterialMapKinds kinds = GFXMaterialKindsOf(entry.eSlot);
    bool present = false;
    bool others = false;
    for (uint32_t i = 0; i < kinds.iCount; ++i)
    {
        const bool set = (flags & kinds.pKinds[i].iFlags) || (flags2 & kinds.pKinds[i].iFlags2);
        if (kinds.pKinds[i].iType == entry.iKind)
            present = set;
        else
            others = others || set;
    }
    return present && (entry.iKind != GFXMaterial::kMapTypeTexture || !others);
}

// Versions before 12 store specular power and opacity as fractions: 0..1 becomes
// 0..255, truncated.
uint8_t MaterialFractionToByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 1.0f ? 255 : static_cast<uint8_t>(value * 255.0f);
}

// Colours are stored as their red, green, blue and alpha bytes.
void MaterialLoadColor(File& file, GFXColor& color)
{
    uint8_t bytes[4] = {};
    file >> bytes[0] >> bytes[1] >> bytes[2] >> bytes[3];
    color.SetRGBA((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3]);
}

void MaterialSaveColor(File& file, GFXColor color)
{
    const uint32_t rgba = color.GetRGBA();
    file << static_cast<uint8_t>(rgba >> 24) << static_cast<uint8_t>(rgba >> 16) << static_cast<uint8_t>(rgba >> 8)
         << static_cast<uint8_t>(rgba);
}

void MaterialLoadModifier(File& file, unsigned char version, GFXMaterial::TextureMappingModifier& modifier)
{
    // Older files keep the creation values of what they do not store.
    modifier = GFXMaterial::TextureMappingModifier();
    if (version >= 9)
        file >> modifier.iType;
    if (version >= 10)
        file >> modifier.iFlags;
    file >> modifier.oUOffset >> modifier.oVOffset >> modifier.oUScale >> modifier.oVScale >> modifier.oExtra;
}

void MaterialSaveModifier(File& file, const GFXMaterial::TextureMappingModifier& modifier)
{
    file << modifier.iType << modifier.iFlags << modifier.oUOffset << modifier.oVOffset << modifier.oUScale
         << modifier.oVScale << modifier.oExtra;
}

// Normal and specular maps are only of use to fragment programs; the editor shows them
// whatever the device.
bool MaterialResolvesDetailMaps()
{
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel)
        return false;
    if (kernel->GetMode() == Kernel::kModeEditor)
        return true;
    const GFXDevice* device = kernel->GetGFXDevice();
    return device && device->IsInitialized() && device->GetCaps().bARBFragmentProgram;
}
} // namespace

bool GFXMaterial::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kMaterialFileVersion))
        return false;
    LoadSettings(file, version);
    LoadMapNames(file);
    LoadModifiers(file, version);
    if (version >= 18 && !file.IsDamaged())
        MaterialLoadColor(file, oFresnelColor);
    // Older files wrote depth whatever their flag said.
    if (version <= 11)
        iFlags |= kFlagDepthWrite;
    const bool damaged = file.IsDamaged();
    file.Close();
    RemoveFlags(kFlagModified);
    if (damaged)
    {
        Log::WarningF(kLogCategoryLoadSave, "Material '%s' : the file ends inside its fields", GetName().GetBuffer());
        return false;
    }
    return true;
}

void GFXMaterial::LoadSettings(File& file, unsigned char version)
{
    if (version <= 5)
    {
        uint32_t legacy = 0;
        file >> legacy;
        iTextureEffectType = 1;
    }
    else
    {
        file >> iTextureEffectType;
        // Versions 6 and 7 counted the effect types from 0.
        if (version <= 7)
            ++iTextureEffectType;
    }
    if (version >= 14)
        file >> aEffectParameters[0] >> aEffectParameters[1] >> aEffectParameters[2] >> aEffectParameters[3];
    // Before version 19 only the distortion read its intensity.
    if (version <= 18 && iTextureEffectType != 5)
        aEffectParameters[0] = 1.0f;
    file >> iFlags;
    if (version >= 20)
        file >> iFlags2;
    MaterialLoadColor(file, oEmissive);
    MaterialLoadColor(file, oAmbient);
    MaterialLoadColor(file, oDiffuse);
    MaterialLoadColor(file, oSpecular);
    if (version >= 12)
        file >> iSpecularPower >> iOpacity;
    else
    {
        float power = 0.0f;
        float opacity = 0.0f;
        file >> power >> opacity;
        iSpecularPower = MaterialFractionToByte(power);
        iOpacity = MaterialFractionToByte(opacity);
    }
    if (version >= 11)
        file >> iRenderOrderKey;
    if (version >= 12)
        file >> iDepthOffset;
    if (version >= 15)
        file >> iOpacityThreshold;
    if (version >= 17)
        file >> iSurfaceID;
    if (version >= 16)
        file >> aEffectParameters[4];
    if (version >= 4)
        file >> iTextureAddressingMode >> iTextureFilteringMode;
}

void GFXMaterial::LoadMapNames(File& file)
{
    const bool resolveDetailMaps = MaterialResolvesDetailMaps();
    bool named[kMapSlotCount] = {};
    for (const MaterialMapName& entry : kMaterialMapNames)
    {
        // The flags as they stand: a map just set or emptied changes its slot's bits.
        if (file.IsDamaged() || !MaterialHasStoredName(iFlags, iFlags2, entry))
            continue;
        String name;
        file.GetSecureString(name, file.GetBytesLeftInSection());
        if (file.IsDamaged())
            break;
        named[entry.eSlot] = true;
        if ((entry.eSlot == kMapNormal || entry.eSlot == kMapSpecular) && !resolveDetailMaps)
        {
            SetMap(entry.eSlot, nullptr, entry.iKind);
            continue;
        }
        Resource* map = GFXGetPackResource(entry.eType, name);
        SetMap(entry.eSlot, map, entry.iKind);
        if (map)
            map->Release();
        else
            Log::WarningF(kLogCategoryLoadSave, entry.pWarning, name.GetBuffer());
    }
    // A slot the file names nothing for is empty, whatever it held before.
    for (uint8_t slot = 0; slot < kMapSlotCount; ++slot)
        if (!named[slot])
            SetMap(static_cast<MapSlot>(slot), nullptr, kMapTypeNone);
}

void GFXMaterial::LoadModifiers(File& file, unsigned char version)
{
    const uint32_t stored = version >= 7 && !file.IsDamaged() ? iFlags : 0;
    struct
    {
        TextureMappingModifier*& pModifier;
        uint32_t iBit;
    } modifiers[] = {{pBaseMapModifier, kFlagBaseMapModifier}, {pEffectMapModifier, kFlagEffectMapModifier}};
    for (auto& modifier : modifiers)
    {
        // A modifier exists exactly when its bit is set.
        if ((stored & modifier.iBit) && CreateModifier(modifier.pModifier, modifier.iBit))
            MaterialLoadModifier(file, version, *modifier.pModifier);
        else
            DestroyModifier(modifier.pModifier, modifier.iBit);
    }
}

bool GFXMaterial::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kMaterialFileVersion))
        return false;
    file << iTextureEffectType << aEffectParameters[0] << aEffectParameters[1] << aEffectParameters[2]
         << aEffectParameters[3] << iFlags << iFlags2;
    MaterialSaveColor(file, oEmissive);
    MaterialSaveColor(file, oAmbient);
    MaterialSaveColor(file, oDiffuse);
    MaterialSaveColor(file, oSpecular);
    file << iSpecularPower << iOpacity << iRenderOrderKey << iDepthOffset << iOpacityThreshold << iSurfaceID
         << aEffectParameters[4] << iTextureAddressingMode << iTextureFilteringMode;
    SaveMapNames(file);
    if (pBaseMapModifier)
        MaterialSaveModifier(file, *pBaseMapModifier);
    if (pEffectMapModifier)
        MaterialSaveModifier(file, *pEffectMapModifier);
    MaterialSaveColor(file, oFresnelColor);
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

void GFXMaterial::SaveMapNames(File& file) const
{
    for (const MaterialMapName& entry : kMaterialMapNames)
        if (MaterialHasStoredName(iFlags, iFlags2, entry))
            file << GFXGetRecordName(aMaps[entry.eSlot]);
}

} // namespace Quarrion::EngineCore
