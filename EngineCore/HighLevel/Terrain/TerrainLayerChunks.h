#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// The chunks a material or vegetation layer covers: their indices in insertion order
// and one mask per index. Every index of the list has a mask and occurs once. Indices
// are held as u32 and stored as u16.
class TerrainLayerChunks
{
public:
    const Array<uint32_t, kMemoryCategoryTerrain>& GetList() const { return aList; }
    IntegerHashTable<TerrainMaskMap, kMemoryCategoryTerrain>& GetMasks() { return hMasks; }
    const IntegerHashTable<TerrainMaskMap, kMemoryCategoryTerrain>& GetMasks() const { return hMasks; }
    // The chunk's mask, or null when the layer does not cover it.
    TerrainMaskMap* GetMask(uint32_t chunk) { return hMasks.Get(chunk); }
    // Appends the chunk with an empty (full) mask; false when it is listed already or
    // memory runs out.
    bool Add(uint32_t chunk);
    // Takes the chunk and its mask out, keeping the order of the rest; nothing when
    // the chunk is not listed.
    void Remove(uint32_t chunk);
    void RemoveAll();

    // The u16 count, then per chunk its u16 index followed, with withMasks, by its mask
    // map record. Save may empty full masks. Load reads a repeated index's mask and
    // drops it; false on a record that runs past its section.
    bool Save(File& file, bool withMasks);
    bool Load(File& file, bool withMasks);

private:
    Array<uint32_t, kMemoryCategoryTerrain> aList;
    IntegerHashTable<TerrainMaskMap, kMemoryCategoryTerrain> hMasks;
};

} // namespace Quarrion::EngineCore
