#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

bool TerrainChunk::SetHeightSamples(uint8_t resolution, const float* heights)
{
    if (resolution < 2 || !heights)
        return false;
    Array<float, kMemoryCategoryTerrain> samples;
    uint32_t count = static_cast<uint32_t>(resolution) * resolution;
    if (samples.AddEmpty(count, false) == Array<float>::kInvalidIndex)
        return false;
    std::copy(heights, heights + count, samples.GetItems());
    aHeights = samples;
    iResolution = resolution;
    return aHeights.GetCount() == count;
}

bool TerrainChunk::GetHeight(float x, float z, float& height) const
{
    if (iResolution < 2 || !(x >= oBoundingBox.min.x && x <= oBoundingBox.max.x) ||
        !(z >= oBoundingBox.min.z && z <= oBoundingBox.max.z))
        return false;
    float sizeX = oBoundingBox.max.x - oBoundingBox.min.x;
    float sizeZ = oBoundingBox.max.z - oBoundingBox.min.z;
    float last = static_cast<float>(iResolution - 1);
    float u = sizeX > 0.0f ? (x - oBoundingBox.min.x) / sizeX * last : 0.0f;
    float v = sizeZ > 0.0f ? (z - oBoundingBox.min.z) / sizeZ * last : 0.0f;
    uint32_t column = std::min(static_cast<uint32_t>(u), static_cast<uint32_t>(iResolution - 2));
    uint32_t row = std::min(static_cast<uint32_t>(v), static_cast<uint32_t>(iResolution - 2));
    float fu = u - column;
    float fv = v - row;
    auto sample = [&](uint32_t k, uint32_t r) { return aHeights[k * iResolution + r]; };
    float near = sample(column, row) * (1.0f - fv) + sample(column, row + 1) * fv;
    float far = sample(column + 1, row) * (1.0f - fv) + sample(column + 1, row + 1) * fv;
    height = near * (1.0f - fu) + far * fu;
    return true;
}

} // namespace Quarrion::EngineCore
