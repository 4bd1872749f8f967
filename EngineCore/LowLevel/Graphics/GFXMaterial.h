#pragma once

#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXTextureClip;
class MOVMovie;

// A material (resource type 3, ".mat" files in "Materials/"): how the shapes that use
// it are drawn. It holds two flags words (switches and the kind of each map), texture
// settings, colours, opacity, the four map slots (base, effect, normal, specular) and
// the texture-coordinate modifiers of the base and effect maps. The graphics device,
// the renderer and the scene's ray casts read the fields; the material draws nothing.
//
// Guarantees:
// - A slot holds at most one map, with one reference, and exactly the kind bit of that
//   map is set among the slot's kind bits; an empty slot has none of them set.
// - Flags bits 8 and 9 are set exactly when the base and effect modifiers exist.
// - Load reads every version of the file from 1 to 20; Save writes version 20. Map
//   names are looked up under the kernel's pack name; a missing map is a warning and
//   an empty slot, and the material still loads.
// Main thread only.
class GFXMaterial : public Resource
{
public:
    enum TextureMapType : uint8_t
    {
        kMapTypeNone = 0,
        kMapTypeTexture = 1,
        kMapTypeTextureClip = 2,
        kMapTypeRenderMap = 3,
        kMapTypeMovie = 4,
        kMapTypePixelMap = 5,
    };
    enum Flag : uint32_t
    {
        kFlagBaseMapTexture = 0x1,
        kFlagEffectMapTexture = 0x2,
        kFlagNormalMapTexture = 0x4,
        kFlagSpecularMapTexture = 0x8,
        kFlagSharpDynamicLighting = 0x10,
        kFlagDepthWrite = 0x20,
        kFlagAdditive = 0x40,
        kFlagDoubleSided = 0x80,
        kFlagBaseMapModifier = 0x100,
        kFlagEffectMapModifier = 0x200,
        kFlagFog = 0x400,
        kFlagPreLightingReceiver = 0x800,
        kFlagDynamicLightingReceiver = 0x1000,
        kFlagDynamicShadowCaster = 0x2000,
        kFlagDynamicShadowReceiver = 0x4000,
        kFlagPreLightingShadowCaster = 0x8000,
        kFlagLightMapPreLighting = 0x10000,
        kFlagBaseMapClip = 0x20000,
        kFlagEffectMapClip = 0x40000,
        kFlagPerPixelLighting = 0x80000,
        kFlagNormalMapClip = 0x100000,
        kFlagSpecularMapClip = 0x200000,
        kFlagOutline = 0x400000,
        kFlagNormalMapBaseUV = 0x800000,
        kFlagSpecularMapBaseUV = 0x1000000,
        kFlagBaseMapRenderMap = 0x2000000,
        kFlagEffectMapRenderMap = 0x4000000,
        kFlagBaseMapMovie = 0x8000000,
        kFlagBaseMapAlphaMode = 0x30000000,
        kFlagFresnelOpacity = 0x40000000,
        kFlagInverseFresnelOpacity = 0x80000000,
    };
    // The second flags word.
    enum Flag2 : uint32_t
    {
        kFlag2ZShellForTransparency = 0x1,
        kFlag2BaseMapPixelMap = 0x2,
        kFlag2EffectMapMovie = 0x4,
        kFlag2EffectMapPixelMap = 0x8,
    };
    // The four maps a material can hold.
    enum MapSlot : uint8_t
    {
        kMapBase = 0,
        kMapEffect,
        kMapNormal,
        kMapSpecular,
        kMapSlotCount
    };
    enum TextureAlphaMode : uint8_t
    {
        kAlphaModeBlend = 0,
        kAlphaModeTest = 1,
        kAlphaModeEffectIntensity = 2,
        kAlphaModeIgnore = 3,
    };
    enum PreLightingType : uint8_t
    {
        kPreLightingVertexColors = 1,
        kPreLightingLightMap = 2,
    };
    static constexpr uint32_t kEffectParameterCount = 5;

    // How the texture coordinates of a map move: the coordinate generation type (0
    // keeps the mesh's), the mask of the waves in use (0x1 U offset, 0x2 V offset, 0x4
    // U scale, 0x8 V scale), the four waves and a fifth that is kept but not drawn.
    struct TextureMappingModifier
    {
        enum ModifierFlag : uint8_t
        {
            kFlagUOffset = 0x1,
            kFlagVOffset = 0x2,
            kFlagUScale = 0x4,
            kFlagVScale = 0x8,
        };
        uint8_t iType = 0;
        uint8_t iFlags = 0;
        Wave oUScale = ScaleWave();
        Wave oVScale = ScaleWave();
        Wave oUOffset;
        Wave oVOffset;
        Wave oExtra;

    private:
        static Wave ScaleWave()
        {
            Wave wave;
            wave.base = 1.0f;
            return wave;
        }
    };

    GFXMaterial();

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    // The flags words. Setting them keeps the map-kind and modifier bits, which follow
    // the maps and modifiers the material holds.
    uint32_t GetMaterialFlags() const { return iFlags; }
    void SetMaterialFlags(uint32_t flags);
    uint32_t GetFlags2() const { return iFlags2; }
    void SetFlags2(uint32_t flags);

    // Switches: each sets or clears one flag bit.
    bool GetUseDepthWrite() const { return (iFlags & kFlagDepthWrite) != 0; }
    void SetUseDepthWrite(bool use) { SetFlag(kFlagDepthWrite, use); }
    void SetNormalMapUseBaseMapUVs(bool use) { SetFlag(kFlagNormalMapBaseUV, use); }
    void SetSpecularMapUseBaseMapUVs(bool use) { SetFlag(kFlagSpecularMapBaseUV, use); }
    void SetUseAdditiveBlending(bool use) { SetFlag(kFlagAdditive, use); }
    void SetDoubleSided(bool use) { SetFlag(kFlagDoubleSided, use); }
    void SetUseFog(bool use) { SetFlag(kFlagFog, use); }
    void SetPreLightingReceiver(bool use) { SetFlag(kFlagPreLightingReceiver, use); }
    void SetDynLightingReceiver(bool use) { SetFlag(kFlagDynamicLightingReceiver, use); }
    void SetDynLightingShadowCaster(bool use) { SetFlag(kFlagDynamicShadowCaster, use); }
    void SetDynLightingShadowReceiver(bool use) { SetFlag(kFlagDynamicShadowReceiver, use); }
    void SetPreLightingShadowCaster(bool use) { SetFlag(kFlagPreLightingShadowCaster, use); }
    void SetUsePerPixelDynLighting(bool use) { SetFlag(kFlagPerPixelLighting, use); }
    void SetUseSharpDynLighting(bool use) { SetFlag(kFlagSharpDynamicLighting, use); }
    void SetUseOutline(bool use) { SetFlag(kFlagOutline, use); }
    void SetUseZShellForTransparency(bool use);
    // True sets bit 30; false clears bits 30 and 31.
    void SetUseFresnelOpacity(bool use);
    // True sets bits 30 and 31; false clears bit 31 only.
    void SetUseFresnelInvOpacity(bool use);
    // Type 2 (light map) sets flag bit 16; any other value clears it.
    void SetPreLightingType(uint8_t type) { SetFlag(kFlagLightMapPreLighting, type == kPreLightingLightMap); }
    // Base-map alpha mode (flag bits 28-29), TextureAlphaMode.
    uint8_t GetBaseMapAlphaMode() const { return static_cast<uint8_t>((iFlags >> 28) & 0x3); }
    void SetBaseMapAlphaMode(uint8_t mode);

    uint8_t GetTextureAddressingMode() const { return iTextureAddressingMode; }
    void SetTextureAddressingMode(uint8_t mode);
    uint8_t GetTextureFilteringMode() const { return iTextureFilteringMode; }
    void SetTextureFilteringMode(uint8_t mode);
    uint8_t GetTextureEffectType() const { return iTextureEffectType; }
    void SetTextureEffectType(uint8_t type);
    // Texture effect parameters 0 to 4; parameter 0 is the effect intensity. Another
    // index reads 0 and changes nothing.
    float GetTextureEffectParameter(uint32_t index) const
    {
        return index < kEffectParameterCount ? aEffectParameters[index] : 0.0f;
    }
    void SetTextureEffectParameter(uint32_t index, float value);

    // Fields without a setter of their own in files' terms, set by Load and directly.
    uint8_t GetRenderOrderKey() const { return iRenderOrderKey; }
    void SetRenderOrderKey(uint8_t key) { iRenderOrderKey = key; }
    uint8_t GetDepthOffset() const { return iDepthOffset; }
    void SetDepthOffset(uint8_t offset) { iDepthOffset = offset; }
    // The ID the scene's ray casts report for a hit on static geometry drawn with this
    // material, and filter on (0 by default).
    uint8_t GetSurfaceID() const { return iSurfaceID; }
    void SetSurfaceID(uint8_t id) { iSurfaceID = id; }
    // Opacity (255 opaque), alpha-test threshold and shininess (0..255 meaning 0..128).
    uint8_t GetOpacity() const { return iOpacity; }
    void SetOpacity(uint8_t opacity) { iOpacity = opacity; }
    uint8_t GetOpacityThreshold() const { return iOpacityThreshold; }
    void SetOpacityThreshold(uint8_t threshold) { iOpacityThreshold = threshold; }
    uint8_t GetSpecularPower() const { return iSpecularPower; }
    void SetSpecularPower(uint8_t power) { iSpecularPower = power; }

    GFXColor GetEmissive() const { return oEmissive; }
    GFXColor GetAmbient() const { return oAmbient; }
    GFXColor GetDiffuse() const { return oDiffuse; }
    GFXColor GetSpecular() const { return oSpecular; }
    void SetEmissive(GFXColor color) { oEmissive = color; }
    void SetAmbient(GFXColor color) { oAmbient = color; }
    void SetDiffuse(GFXColor color) { oDiffuse = color; }
    void SetSpecular(GFXColor color) { oSpecular = color; }
    // The fresnel colour; its alpha byte is its strength, 0 switching it off.
    GFXColor GetFresnelColor() const { return oFresnelColor; }
    void SetFresnelColor(GFXColor color) { oFresnelColor = color; }

    // Modifiers: each creation makes the record with its creation values when there is
    // none and sets its flag bit; false when memory runs out. Destruction frees it and
    // clears the bit.
    bool CreateBaseMapModifier() { return CreateModifier(pBaseMapModifier, kFlagBaseMapModifier); }
    bool CreateEffectMapModifier() { return CreateModifier(pEffectMapModifier, kFlagEffectMapModifier); }
    void DestroyBaseMapModifier() { DestroyModifier(pBaseMapModifier, kFlagBaseMapModifier); }
    void DestroyEffectMapModifier() { DestroyModifier(pEffectMapModifier, kFlagEffectMapModifier); }
    TextureMappingModifier* GetBaseMapModifier() const { return pBaseMapModifier; }
    TextureMappingModifier* GetEffectMapModifier() const { return pEffectMapModifier; }

    // The map setters: null empties the slot. A map of another kind in the slot is
    // released first; the same map again changes nothing.
    void SetBaseMap(GFXTexture* map);
    void SetBaseMapClip(GFXTextureClip* map);
    void SetBaseRenderMap(GFXRenderMap* map);
    void SetBasePixelMap(GFXPixelMap* map);
    void SetBaseMapMovie(MOVMovie* map);
    void SetEffectMap(GFXTexture* map);
    void SetEffectMapClip(GFXTextureClip* map);
    void SetEffectRenderMap(GFXRenderMap* map);
    void SetEffectPixelMap(GFXPixelMap* map);
    void SetEffectMapMovie(MOVMovie* map);
    void SetNormalMap(GFXTexture* map);
    void SetNormalMapClip(GFXTextureClip* map);
    void SetSpecularMap(GFXTexture* map);
    void SetSpecularMapClip(GFXTextureClip* map);
    // The same by slot and kind (TextureMapType): false, with nothing changed, for a
    // kind the slot cannot hold (normal and specular maps are textures or clips).
    bool SetMap(MapSlot slot, Resource* map, uint8_t mapType);
    Resource* GetMap(MapSlot slot) const { return slot < kMapSlotCount ? aMaps[slot] : nullptr; }
    // The kind of the map held in the slot, read from the flag bits (0 for none).
    uint8_t GetMapType(MapSlot slot) const;

    // The texture to bind for the base or effect map at a time in seconds: a clip's
    // frame at that time, a movie's current texture, a render or pixel map's texture,
    // the texture itself; null for an empty slot.
    GFXTexture* GetBaseMap(float time) const { return GetMapTexture(kMapBase, time); }
    GFXTexture* GetEffectMap(float time) const { return GetMapTexture(kMapEffect, time); }
    // The normal or specular texture: a clip's first frame (null for an empty clip).
    GFXTexture* GetNormalMap() const { return GetMapTexture(kMapNormal, 0.0f); }
    GFXTexture* GetSpecularMap() const { return GetMapTexture(kMapSpecular, 0.0f); }

    // Lists the maps (of the type asked, kTypeAll for any) that the list lacks, and what
    // clips, render maps and movies of the slots refer to in turn. True when anything
    // was added.
    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;
    bool Load() override;
    // Empties the slots, frees the modifiers and loads again.
    bool Reload() override;
    bool Save() override;

protected:
    ~GFXMaterial() override;

private:
    void SetFlag(uint32_t bit, bool on)
    {
        iFlags = on ? (iFlags | bit) : (iFlags & ~bit);
        AddFlags(kFlagModified);
    }
    bool CreateModifier(TextureMappingModifier*& modifier, uint32_t bit);
    void DestroyModifier(TextureMappingModifier*& modifier, uint32_t bit);
    GFXTexture* GetMapTexture(MapSlot slot, float time) const;
    // The file's steps (GFXMaterial_File.cpp), in the order of the file.
    void LoadSettings(File& file, unsigned char version);
    void LoadMapNames(File& file);
    void LoadModifiers(File& file, unsigned char version);
    void SaveMapNames(File& file) const;

    uint32_t iFlags = kFlagDepthWrite;
    uint32_t iFlags2 = kFlag2ZShellForTransparency;
    uint8_t iTextureAddressingMode = 0;
    uint8_t iTextureFilteringMode = 1;
    uint8_t iTextureEffectType = 1;
    uint8_t iRenderOrderKey = 127;
    uint8_t iDepthOffset = 0;
    uint8_t iSpecularPower = 128;
    uint8_t iOpacity = 255;
    uint8_t iOpacityThreshold = 0;
    GFXColor oEmissive{0x000000FF};
    GFXColor oAmbient{0x3F3F3FFF};
    GFXColor oDiffuse{0x7F7F7FFF};
    GFXColor oSpecular{0x000000FF};
    GFXColor oFresnelColor{0};
    Resource* aMaps[kMapSlotCount] = {};
    TextureMappingModifier* pBaseMapModifier = nullptr;
    TextureMappingModifier* pEffectMapModifier = nullptr;
    float aEffectParameters[kEffectParameterCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t iSurfaceID = 0;
};

} // namespace Quarrion::EngineCore
