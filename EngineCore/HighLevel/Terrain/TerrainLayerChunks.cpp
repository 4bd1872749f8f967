#include "EngineCore/HighLevel/Terrain/TerrainLayerChunks.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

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
    for (uint32_t c = 0; c < count; ++c)
    {
        uint16_t chunk = 0;
        file >> chunk;
        const bool added = Add(chunk);
        if (!withMasks)
            continue;
        // A repeated index keeps its first mask; the repeat's record is read and dropped.
        TerrainMaskMap dropped;
        TerrainMaskMap* mask = added ? hMasks.Get(chunk) : &dropped;
        if (!mask->Load(file))
            return false;
    }
    return !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
