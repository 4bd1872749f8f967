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
        kFlagDepthWrite = 0x20,
        kFlagPreLightingReceiver = 0x800,
        kFlagDynamicLightingReceiver = 0x1000,
        kFlagDynamicShadowCaster = 0x2000,
        kFlagDynamicShadowReceiver = 0x4000,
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
};

} // namespace Quarrion::EngineCore
