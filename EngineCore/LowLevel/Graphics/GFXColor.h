#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// A colour packed in one 32-bit value 0xRRGGBBAA: red in the top byte, alpha in the
// bottom byte. A plain value, copied by its bytes. Files store the packed value as a
// little-endian u32, so its bytes read A, B, G, R.
class GFXColor
{
public:
    constexpr GFXColor() = default;
    constexpr explicit GFXColor(uint32_t rgba) : iRGBA(rgba) {}

    constexpr uint32_t GetRGBA() const { return iRGBA; }
    constexpr void SetRGBA(uint32_t rgba) { iRGBA = rgba; }

    constexpr bool operator==(const GFXColor& other) const { return iRGBA == other.iRGBA; }
    constexpr bool operator!=(const GFXColor& other) const { return iRGBA != other.iRGBA; }

private:
    uint32_t iRGBA = 0;
};

} // namespace Quarrion::EngineCore
