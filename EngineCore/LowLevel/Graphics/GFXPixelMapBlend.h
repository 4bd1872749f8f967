#pragma once

// The pixel arithmetic of GFXPixelMap, inline for its drawing loops. A slot is a
// GFXColor whose four bytes in memory are R, G, B, A.
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

// 1/255 as the blend and filter arithmetic uses it, in single precision.
constexpr float kGFXPixelMapUnit = 0.003921569f;

// The slot holding a colour 0xRRGGBBAA: its bytes reversed in memory.
inline GFXColor GFXPixelMapSlot(uint32_t rgba)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                              static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
    uint32_t slot;
    std::memcpy(&slot, bytes, 4);
    return GFXColor(slot);
}

// The colour 0xRRGGBBAA a slot holds.
inline uint32_t GFXPixelMapColor(GFXColor slot)
{
    uint8_t bytes[4];
    const uint32_t value = slot.GetRGBA();
    std::memcpy(bytes, &value, 4);
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// trunc((a / 255) x (b / 255) x 255) in single precision, within 0...255.
inline uint8_t GFXPixelMapProduct(uint32_t a, uint32_t b)
{
    const float product = (static_cast<float>(a) * kGFXPixelMapUnit) * (static_cast<float>(b) * kGFXPixelMapUnit) *
                          255.0f;
    if (!(product > 0.0f))
        return 0;
    return product >= 255.0f ? 255 : static_cast<uint8_t>(product);
}

// A slot's channels multiplied by a colour's (0xRRGGBBAA).
inline GFXColor GFXPixelMapTint(GFXColor slot, uint32_t rgba)
{
    uint8_t bytes[4];
    uint32_t value = slot.GetRGBA();
    std::memcpy(bytes, &value, 4);
    bytes[0] = GFXPixelMapProduct(bytes[0], rgba >> 24);
    bytes[1] = GFXPixelMapProduct(bytes[1], (rgba >> 16) & 0xFF);
    bytes[2] = GFXPixelMapProduct(bytes[2], (rgba >> 8) & 0xFF);
    bytes[3] = GFXPixelMapProduct(bytes[3], rgba & 0xFF);
    std::memcpy(&value, bytes, 4);
    return GFXColor(value);
}

// Blends the slot value into the four bytes at target by the blend mode.
inline void GFXPixelMapBlend(uint8_t* target, GFXColor value, uint8_t mode)
{
    uint8_t source[4];
    const uint32_t bits = value.GetRGBA();
    std::memcpy(source, &bits, 4);
    switch (mode)
    {
    case GFXPixelMap::kBlendModeDecal:
    {
        const int alpha = source[3];
        if (alpha == 0)
            return;
        if (alpha == 255)
        {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            return;
        }
        // Integer division truncates toward zero, also for a negative difference.
        for (int c = 0; c < 3; ++c)
            target[c] = static_cast<uint8_t>(target[c] + (alpha * (int{source[c]} - int{target[c]})) / 255);
        return;
    }
    case GFXPixelMap::kBlendModeReplace: std::memcpy(target, source, 4); return;
    case GFXPixelMap::kBlendModeModulate:
        for (int c = 0; c < 4; ++c)
            target[c] = GFXPixelMapProduct(source[c], target[c]);
        return;
    case GFXPixelMap::kBlendModeAdd:
        for (int c = 0; c < 4; ++c)
        {
            const int sum = int{source[c]} + int{target[c]};
            target[c] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
        }
        return;
    default: return;
    }
}

} // namespace Quarrion::EngineCore
