/*
 * Saves, loads, copies and edits a shape's per-level records, flags and lightmap size. Save writes
 * a version byte first, and Load uses it to decide which later fields to read. Load appends
 * records to the list, so loading into an object that already has some keeps them in front.
 * SetLODCount sizes the list, and the two index setters change only records that already exist.
 */
#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kShapeEditionFormat = 3;
constexpr uint8_t kShapeEditionFirstFormatWithRecords = 2;
constexpr uint8_t kShapeEditionFirstFormatWithLightmap = 3;
} // namespace

bool ObjectShapeEditionData::Save(File& file) const
{
    // SetLODCount keeps the list within the count byte, so the records written are
    // exactly the ones the count announces.
    uint8_t count = static_cast<uint8_t>(aLODSettings.GetCount() > 255 ? 255 : aLODSettings.GetCount());
    file << kShapeEditionFormat << count;
    for (uint32_t i = 0; i < count; ++i)
        file << aLODSettings[i].iScreenSize << aLODSettings[i].iFactor;
    file << iFlags << iCustomLightmapWidth << iCustomLightmapHeight;
    return true;
}

bool ObjectShapeEditionData::Load(File& file)
{
    uint8_t version = 0;
    file >> version;
    if (version < kShapeEditionFirstFormatWithRecords)
        return !file.IsDamaged();
    uint8_t count = 0;
    file >> count;
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        LODSetting setting;
        file >> setting.iScreenSize >> setting.iFactor;
        // A record cut short by the file's end is dropped, so the list gains only records that
        // were read whole.
        if (!file.IsDamaged())
            aLODSettings.Add(setting);
    }
    if (version >= kShapeEditionFirstFormatWithLightmap)
        file >> iFlags >> iCustomLightmapWidth >> iCustomLightmapHeight;
    return !file.IsDamaged();
}

bool ObjectShapeEditionData::Copy(const ObjectShapeEditionData& other)
{
    aLODSettings.Copy(other.aLODSettings);
    iFlags = other.iFlags;
    iCustomLightmapWidth = other.iCustomLightmapWidth;
    iCustomLightmapHeight = other.iCustomLightmapHeight;
    return true;
}

void ObjectShapeEditionData::SetLODCount(uint8_t count)
{
    // Going from 5 records to 2 removes 3 starting at index 2, so the first two keep their values.
    if (aLODSettings.GetCount() > count)
        aLODSettings.RemoveAt(count, aLODSettings.GetCount() - count);
    // A failed Add leaves the count short, so the return is what prevents an endless loop.
    while (aLODSettings.GetCount() < count)
        if (aLODSettings.Add(LODSetting()) == Array<LODSetting>::kInvalidIndex)
            return;
}

void ObjectShapeEditionData::SetLODScreenSizeAt(uint8_t index, uint8_t size)
{
    if (index < aLODSettings.GetCount())
        aLODSettings[index].iScreenSize = size;
}

void ObjectShapeEditionData::SetLODFactorAt(uint8_t index, uint8_t factor)
{
    if (index < aLODSettings.GetCount())
        aLODSettings[index].iFactor = factor;
}

} // namespace Quarrion::EngineCore
