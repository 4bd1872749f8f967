#pragma once

#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A material (resource type 3): how the subsets that use it are drawn: its flags word
// (0x20 depth write, 0x800 pre-lighting receiver, 0x1000 dynamic-lighting receiver,
// 0x2000 shadow caster, 0x4000 shadow receiver, 0x10000 lightmap pre-lighting), colours,
// maps and texture settings, and the surface ID of the static geometry it covers.
//
// This is the least form of the resource until materials are built: materials are made
// in code, with the fields the graphics device reads and the setters it uses on its own
// materials; they reference nothing, and material files are not read or written (Load,
// Reload and Save answer false with a warning).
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
        kFlagFog = 0x400,
        kFlagPreLightingReceiver = 0x800,
        kFlagDynamicLightingReceiver = 0x1000,
        kFlagDynamicShadowCaster = 0x2000,
        kFlagDynamicShadowReceiver = 0x4000,
        kFlagLightMapPreLighting = 0x10000,
        kFlagBaseMapClip = 0x20000,
        kFlagEffectMapClip = 0x40000,
        kFlagPerPixelLighting = 0x80000,
        kFlagNormalMapClip = 0x100000,
        kFlagSpecularMapClip = 0x200000,
        kFlagNormalMapBaseUV = 0x800000,
        kFlagSpecularMapBaseUV = 0x1000000,
        kFlagBaseMapRenderMap = 0x2000000,
        kFlagEffectMapRenderMap = 0x4000000,
        kFlagBaseMapMovie = 0x8000000,
        kFlagFresnelOpacity = 0x40000000,
        kFlagInverseFresnelOpacity = 0x80000000,
    };
    // The second flags word.
    enum Flag2 : uint32_t
    {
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

    // How the texture coordinates of a map move: a type byte, the flags of the waves in
    // use (0x1 U offset, 0x2 V offset, 0x4 U scale, 0x8 V scale) and the four waves.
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
        Wave oUScale;
        Wave oVScale;
        Wave oUOffset;
        Wave oVOffset;
    };

    GFXMaterial()
        : Resource(kTypeMaterial)
    {
    }

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    uint32_t GetMaterialFlags() const { return iFlags; }
    void SetMaterialFlags(uint32_t flags) { iFlags = flags; }
    uint32_t GetFlags2() const { return iFlags2; }
    bool GetUseDepthWrite() const { return (iFlags & kFlagDepthWrite) != 0; }
    void SetUseDepthWrite(bool use) { iFlags = use ? (iFlags | kFlagDepthWrite) : (iFlags & ~kFlagDepthWrite); }
    uint8_t GetTextureAddressingMode() const { return iTextureAddressingMode; }
    void SetTextureAddressingMode(uint8_t mode) { iTextureAddressingMode = mode; }
    uint8_t GetTextureFilteringMode() const { return iTextureFilteringMode; }
    void SetTextureFilteringMode(uint8_t mode) { iTextureFilteringMode = mode; }
    uint8_t GetTextureEffectType() const { return iTextureEffectType; }
    void SetTextureEffectType(uint8_t type) { iTextureEffectType = type; }
    // The ID the scene's ray casts report for a hit on static geometry drawn with this
    // material, and filter on (0 by default).
    uint8_t GetSurfaceID() const { return iSurfaceID; }
    void SetSurfaceID(uint8_t id) { iSurfaceID = id; }

    GFXColor GetEmissive() const { return oEmissive; }
    GFXColor GetAmbient() const { return oAmbient; }
    GFXColor GetDiffuse() const { return oDiffuse; }
    GFXColor GetSpecular() const { return oSpecular; }
    void SetEmissive(GFXColor color) { oEmissive = color; }
    void SetAmbient(GFXColor color) { oAmbient = color; }
    void SetDiffuse(GFXColor color) { oDiffuse = color; }
    void SetSpecular(GFXColor color) { oSpecular = color; }

    // Each makes the map's modifier (type 0, no waves) when there is none; false when
    // memory runs out.
    bool CreateBaseMapModifier() { return CreateModifier(pBaseMapModifier); }
    bool CreateEffectMapModifier() { return CreateModifier(pEffectMapModifier); }
    TextureMappingModifier* GetBaseMapModifier() const { return pBaseMapModifier; }
    TextureMappingModifier* GetEffectMapModifier() const { return pEffectMapModifier; }

    // Opacity (255 opaque), alpha-test threshold and shininess (0..255 meaning 0..128).
    uint8_t GetOpacity() const { return iOpacity; }
    void SetOpacity(uint8_t opacity) { iOpacity = opacity; }
    uint8_t GetOpacityThreshold() const { return iOpacityThreshold; }
    void SetOpacityThreshold(uint8_t threshold) { iOpacityThreshold = threshold; }
    uint8_t GetSpecularPower() const { return iSpecularPower; }
    void SetSpecularPower(uint8_t power) { iSpecularPower = power; }
    // Base-map alpha mode (flag bits 28-29): 0 blends, 1 tests, 2 is ignored.
    uint8_t GetBaseMapAlphaMode() const { return static_cast<uint8_t>((iFlags >> 28) & 0x3); }
    void SetBaseMapAlphaMode(uint8_t mode) { iFlags = (iFlags & ~0x30000000u) | ((mode & 0x3u) << 28); }
    // The fresnel colour; its alpha byte switches it on.
    GFXColor GetFresnelColor() const { return oFresnelColor; }
    void SetFresnelColor(GFXColor color) { oFresnelColor = color; }
    // Texture effect parameters; parameter 0 is the effect intensity.
    float GetTextureEffectParameter(uint32_t index) const { return index < 4 ? aEffectParameters[index] : 0.0f; }
    void SetTextureEffectParameter(uint32_t index, float value)
    {
        if (index < 4)
            aEffectParameters[index] = value;
    }
    // Stores a map (one reference; null clears) with its kind (TextureMapType) and sets
    // the kind's flag bits. Normal and specular maps are textures or clips; a kind the
    // slot cannot hold stores nothing and answers false.
    bool SetMap(MapSlot slot, Resource* map, uint8_t mapType);
    Resource* GetMap(MapSlot slot) const { return slot < kMapSlotCount ? aMaps[slot] : nullptr; }
    // The kind of the map held in the slot, read from the flag bits (0 for none).
    uint8_t GetMapType(MapSlot slot) const;

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXMaterial() override;

private:
    static bool CreateModifier(TextureMappingModifier*& modifier);

    uint32_t iFlags = 0;
    uint32_t iFlags2 = 0;
    uint8_t iTextureAddressingMode = 0;
    uint8_t iTextureFilteringMode = 2;
    uint8_t iTextureEffectType = 0;
    uint8_t iSurfaceID = 0;
    GFXColor oEmissive{0x000000FF};
    GFXColor oAmbient{0x7F7F7FFF};
    GFXColor oDiffuse{0x7F7F7FFF};
    GFXColor oSpecular{0x000000FF};
    TextureMappingModifier* pBaseMapModifier = nullptr;
    TextureMappingModifier* pEffectMapModifier = nullptr;
    uint8_t iOpacity = 255;
    uint8_t iOpacityThreshold = 0;
    uint8_t iSpecularPower = 0;
    GFXColor oFresnelColor{0};
    float aEffectParameters[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Resource* aMaps[kMapSlotCount] = {};
};

} // namespace Quarrion::EngineCore
