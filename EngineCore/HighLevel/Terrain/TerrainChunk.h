#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// One square piece of a terrain's ground: its bounding box and its height samples.
//
// This is the least form of the chunk until the terrain subsystem is built: no scene
// object, geometry map, textures or vegetation; the heights are a plain grid of R x R
// samples laid over the box's x and z extent, stored column by column (sample
// k * R + r for column k along x, row r along z).
class TerrainChunk
{
public:
    TerrainChunk() = default;

    const Box& GetBoundingBox() const { return oBoundingBox; }
    void SetBoundingBox(const Box& box) { oBoundingBox = box; }
    // Takes resolution x resolution heights, column by column; false (keeping the old
    // samples) for a resolution below 2 or when memory runs out.
    bool SetHeightSamples(uint8_t resolution, const float* heights);
    uint8_t GetHeightSampleResolution() const { return iResolution; }
    // The height at (x, z) interpolated between the four samples around it; false
    // without samples or outside the box's x and z extent.
    bool GetHeight(float x, float z, float& height) const;

private:
    Box oBoundingBox;
    uint8_t iResolution = 0;
    Array<float, kMemoryCategoryTerrain> aHeights;
};

} // namespace Quarrion::EngineCore
