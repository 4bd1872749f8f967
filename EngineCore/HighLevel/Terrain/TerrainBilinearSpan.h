#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Quarrion::EngineCore
{

// The two neighbouring entries and their weights along one coordinate of a terrain
// grid of count entries, at fraction x scale (the geometry map scales by count - 1,
// masks and height maps by count). At the last entry the whole weight goes to it.
struct TerrainBilinearSpan
{
    uint32_t iLow;
    uint32_t iHigh;
    float fLowWeight;
    float fHighWeight;

    [[gnu::always_inline]] static TerrainBilinearSpan Compute(uint32_t count, float scale, float fraction)
    {
        const uint32_t last = count - 1u;
        const float scaled = scale * fraction;
        const float whole = std::floor(scaled);
        // Fractions are kept within [0, 1] by callers; the entries stay inside regardless.
        const uint32_t low = whole > 0.0f ? (whole < float(last) ? uint32_t(whole) : last) : 0u;
        const uint32_t high = std::min(low + 1u, last);
        if (low == high)
            return {low, high, 0.0f, 1.0f};
        const float a = scaled - float(low);
        return {low, high, 1.0f - a, a};
    }
};

} // namespace Quarrion::EngineCore
