#pragma once

// The map kinds each slot of a GFXMaterial can hold and their bits in the two flags
// words, for the material's sources.
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

struct GFXMaterialMapKind
{
    uint8_t iType;    // GFXMaterial::TextureMapType
    uint32_t iFlags;  // its bit in the first flags word, or 0
    uint32_t iFlags2; // its bit in the second flags word, or 0
};

struct GFXMaterialMapKinds
{
    const GFXMaterialMapKind* pKinds;
    uint32_t iCount;
};

inline constexpr GFXMaterialMapKind kGFXMaterialBaseKinds[] = {
    {GFXMaterial::kMapTypeTexture, GFXMaterial::kFlagBaseMapTexture, 0},
    {GFXMaterial::kMapTypeTextureClip, GFXMaterial::kFlagBaseMapClip, 0},
    {GFXMaterial::kMapTypeRenderMap, GFXMaterial::kFlagBaseMapRenderMap, 0},
    {GFXMaterial::kMapTypeMovie, GFXMaterial::kFlagBaseMapMovie, 0},
    {GFXMaterial::kMapTypePixelMap, 0, GFXMaterial::kFlag2BaseMapPixelMap},
};
inline constexpr GFXMaterialMapKind kGFXMaterialEffectKinds[] = {
    {GFXMaterial::kMapTypeTexture, GFXMaterial::kFlagEffectMapTexture, 0},
    {GFXMaterial::kMapTypeTextureClip, GFXMaterial::kFlagEffectMapClip, 0},
    {GFXMaterial::kMapTypeRenderMap, GFXMaterial::kFlagEffectMapRenderMap, 0},
    {GFXMaterial::kMapTypeMovie, 0, GFXMaterial::kFlag2EffectMapMovie},
    {GFXMaterial::kMapTypePixelMap, 0, GFXMaterial::kFlag2EffectMapPixelMap},
};
inline constexpr GFXMaterialMapKind kGFXMaterialNormalKinds[] = {
    {GFXMaterial::kMapTypeTexture, GFXMaterial::kFlagNormalMapTexture, 0},
    {GFXMaterial::kMapTypeTextureClip, GFXMaterial::kFlagNormalMapClip, 0},
};
inline constexpr GFXMaterialMapKind kGFXMaterialSpecularKinds[] = {
    {GFXMaterial::kMapTypeTexture, GFXMaterial::kFlagSpecularMapTexture, 0},
    {GFXMaterial::kMapTypeTextureClip, GFXMaterial::kFlagSpecularMapClip, 0},
};

inline GFXMaterialMapKinds GFXMaterialKindsOf(uint8_t slot)
{
    switch (slot)
    {
    case GFXMaterial::kMapBase: return {kGFXMaterialBaseKinds, 5};
    case GFXMaterial::kMapEffect: return {kGFXMaterialEffectKinds, 5};
    case GFXMaterial::kMapNormal: return {kGFXMaterialNormalKinds, 2};
    case GFXMaterial::kMapSpecular: return {kGFXMaterialSpecularKinds, 2};
    default: return {nullptr, 0};
    }
}

} // namespace Quarrion::EngineCore
