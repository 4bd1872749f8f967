#include "EngineCore/HighLevel/Terrain/TerrainLayerChunks.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <vector>

namespace Quarrion::EngineCore
{

bool TerrainLayerChunks::Add(uint32_t chunk)
{
    if (!hMasks.AddEmpty(chunk))
        return false;
    if (aList.Add(chunk) == Array<uint32_t>::kInvalidIndex)
    {
        hMasks.Remove(chunk);
        return false;
    }
    return true;
}

void TerrainLayerChunks::Remove(uint32_t chunk)
{
    hMasks.Remove(chunk);
    for (uint32_t i = 0; i < aList.GetCount(); ++i)
        if (aList[i] == chunk)
        {
            aList.RemoveAt(i, 1);
            return;
        }
}

void TerrainLayerChunks::RemoveAll()
{
    aList.RemoveAll(true);
    hMasks.RemoveAll(true);
}

bool TerrainLayerChunks::Save(File& file, bool withMasks)
{
    file << uint16_t(aList.GetCount());
    for (uint32_t chunk : aList)
    {
        file << uint16_t(chunk);
        if (withMasks)
        {
            TerrainMaskMap* mask = hMasks.Get(chunk);
            if (mask)
                mask->Save(file);
            else
                file << uint8_t(0);
        }
    }
    return !file.HasWriteError();
}

bool TerrainLayerChunks::Load(File& file, bool withMasks)
{
    uint16_t count = 0;
    file >> count;
    // Each entry takes its index and, with masks, at least the mask's size byte.
    const uint32_t entryBytes = withMasks ? 3u : 2u;
    if (file.IsDamaged() || uint32_t(count) * entryBytes > file.GetBytesLeftInSection())
    {
        Log::Warning(kLogCategoryLoadSave, "Terrain layer chunk list is truncated.");
        return false;
    }
    // The chunks and their masks are read in file order, then the masks go into their
    // sorted table by ascending index at once: inserting each as it comes would move
    // the table's tail once per chunk. The list keeps the file's order.
    std::vector<bool> listed(size_t(0xFFFF) + 1, false);
    for (uint32_t i = 0; i < hMasks.GetCount(); ++i)
        if (*hMasks.GetKeyAt(i) < listed.size())
            listed[*hMasks.GetKeyAt(i)] = true;
    std::vector<uint16_t> read;
    Array<TerrainMaskMap, kMemoryCategoryTerrain> masks;
    bool whole = true;
    for (uint32_t c = 0; c < count; ++c)
    {
        uint16_t chunk = 0;
        file >> chunk;
        bool added = !listed[chunk];
        // Without room for its mask a chunk is not added, as when the list is full.
        if (added && withMasks && masks.AddEmpty(1, true) == Array<TerrainMaskMap>::kInvalidIndex)
            added = false;
        if (added)
        {
            listed[chunk] = true;
            read.push_back(chunk);
        }
        if (!withMasks)
            continue;
        // A repeated index keeps its first mask; the repeat's record is read and dropped.
        TerrainMaskMap dropped;
        TerrainMaskMap* mask = added ? &masks[masks.GetCount() - 1] : &dropped;
        if (!mask->Load(file))
        {
            whole = false;
            break;
        }
    }
    std::vector<uint32_t> order(read.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&read](uint32_t a, uint32_t b) { return read[a] < read[b]; });
    std::vector<bool> placed(read.size(), false);
    for (uint32_t i : order)
    {
        if (!hMasks.AddEmpty(read[i]))
            continue;
        placed[i] = true;
        if (withMasks)
            *hMasks.Get(read[i]) = masks[i];
    }
    for (uint32_t i = 0; i < read.size(); ++i)
        if (placed[i] && aList.Add(read[i]) == Array<uint32_t>::kInvalidIndex)
            hMasks.Remove(read[i]);
    return whole && !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
