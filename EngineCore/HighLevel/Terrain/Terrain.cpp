#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

namespace Quarrion::EngineCore
{

Terrain::~Terrain()
{
    for (TerrainChunk*& chunk : aChunks)
        Memory::Free(chunk, true);
    aChunks.RemoveAll(true);
}

TerrainChunk* Terrain::AddChunk()
{
    TerrainChunk* chunk = nullptr;
    if (!Memory::Alloc(chunk, true, __FILE__, __LINE__, kMemoryCategoryTerrain))
        return nullptr;
    if (aChunks.Add(chunk) == Array<TerrainChunk*>::kInvalidIndex)
    {
        Memory::Free(chunk, true);
        return nullptr;
    }
    return chunk;
}

} // namespace Quarrion::EngineCore
