#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

bool Terrain::AddChunk(uint32_t& index)
{
    uint32_t added = aChunks.AddEmpty(1, true);
    if (added == Array<TerrainChunk>::kInvalidIndex)
        return false;
    aChunks[added].SetBoundingBox(Box(Vector3(-16, -16, -16), Vector3(16, 16, 16)));
    index = added;
    return true;
}

void Terrain::SetChunkBoundingBoxAt(uint32_t index, const Box& box)
{
    if (index < aChunks.GetCount())
        aChunks[index].SetBoundingBox(box);
}

void Terrain::ComputeBoundingBox()
{
    oBoundingBox = Box();
    for (uint32_t i = 0; i < aChunks.GetCount(); ++i)
    {
        const Box& box = aChunks[i].GetBoundingBox();
        if (i == 0)
        {
            oBoundingBox = box;
            continue;
        }
        oBoundingBox.min = Vector3(std::min(oBoundingBox.min.x, box.min.x), std::min(oBoundingBox.min.y, box.min.y),
                                   std::min(oBoundingBox.min.z, box.min.z));
        oBoundingBox.max = Vector3(std::max(oBoundingBox.max.x, box.max.x), std::max(oBoundingBox.max.y, box.max.y),
                                   std::max(oBoundingBox.max.z, box.max.z));
    }
}

bool Terrain::GetHeight(float x, float z, float& height) const
{
    if (!(x >= oBoundingBox.min.x && x <= oBoundingBox.max.x && z >= oBoundingBox.min.z && z <= oBoundingBox.max.z))
        return false;
    for (const TerrainChunk& chunk : aChunks)
        if (chunk.GetHeight(x, z, height))
            return true;
    return false;
}

} // namespace Quarrion::EngineCore
