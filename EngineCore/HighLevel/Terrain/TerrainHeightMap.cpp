/*
 * Holds a rectangular grid of floats as a saveable resource, offers editing, range and bilinear
 * queries on it, and reads and writes its file. The width, the height and the value array change
 * together: resizing and loading zero both dimensions before reallocating and set them again once
 * the values are in place, so a failed allocation leaves a consistent empty map. Load reads the
 * header fields into locals and checks them first, which keeps the old contents through a rejected
 * file.
 */
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"

#include "EngineCore/HighLevel/Terrain/TerrainBilinearSpan.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <limits>

namespace Quarrion::EngineCore
{

TerrainHeightMap::TerrainHeightMap()
    : Resource(kTypeHeightMap)
{
    AddFlags(kFlagSaveable);
}

bool TerrainHeightMap::Create(TerrainHeightMap** map)
{
    *map = new (kMemoryCategoryDefault, __FILE__, __LINE__) TerrainHeightMap();
    if (*map)
        return true;
    Log::Error(0, "Not enougth memory to allocate height map.");
    return false;
}

// Goes through a typed pointer because a Resource*& cannot be passed as a TerrainHeightMap**. The
// result is assigned on failure too, so the caller receives null.
bool TerrainHeightMap::Create(Resource*& resource)
{
    TerrainHeightMap* map = nullptr;
    const bool created = Create(&map);
    resource = map;
    return created;
}

bool TerrainHeightMap::SetSize(uint16_t width, uint16_t height)
{
    if (width == iWidth && height == iHeight)
        return true;
    aValues.RemoveAll(true);
    iWidth = iHeight = 0;
    // Widened before multiplying; even 65535 x 65535 fits in 32 bits.
    const uint32_t count = uint32_t(width) * height;
    if (count != 0)
    {
        if (aValues.AddEmpty(count, false) == Array<float>::kInvalidIndex)
        {
            aValues.RemoveAll(true);
            return false;
        }
        std::fill_n(aValues.GetItems(), count, 0.0f);
    }
    iWidth = width;
    iHeight = height;
    return true;
}

bool TerrainHeightMap::SetUnitSize(uint16_t unitSize)
{
    iUnitSize = unitSize;
    return true;
}

void TerrainHeightMap::SetValue(uint16_t x, uint16_t y, float value)
{
    if (x < iWidth && y < iHeight)
        aValues[uint32_t(y) * iWidth + x] = value;
}

void TerrainHeightMap::Clear(float value)
{
    std::fill_n(aValues.GetItems(), aValues.GetCount(), value);
}

// A non-number fails both comparisons and is skipped.
void TerrainHeightMap::FindValueRange(float& lowest, float& highest) const
{
    lowest = std::numeric_limits<float>::max();
    highest = std::numeric_limits<float>::min();
    for (float value : aValues)
    {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
}

float TerrainHeightMap::GetInterpolatedValue(float u, float v) const
{
    if (iWidth == 0 || iHeight == 0 || aValues.GetCount() == 0)
        return 1.0f;
    // The scale is the full width, not width - 1 as in TerrainGeometryMap: with width 4, u = 0.5
    // falls on value 2.
    const TerrainBilinearSpan su = TerrainBilinearSpan::Compute(iWidth, float(iWidth), u);
    const TerrainBilinearSpan sv = TerrainBilinearSpan::Compute(iHeight, float(iHeight), v);
    auto at = [&](uint32_t x, uint32_t y) { return aValues[y * iWidth + x]; };
    return sv.fLowWeight * (su.fLowWeight * at(su.iLow, sv.iLow) + su.fHighWeight * at(su.iHigh, sv.iLow)) +
           sv.fHighWeight * (su.fLowWeight * at(su.iLow, sv.iHigh) + su.fHighWeight * at(su.iHigh, sv.iHigh));
}

bool TerrainHeightMap::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    uint16_t width = 0, height = 0, unitSize = 0;
    uint8_t reserved[2] = {0, 0};
    uint32_t count = 0;
    file >> width >> height >> unitSize >> reserved[0] >> reserved[1] >> count;
    // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
    // overflowing and passing the test.
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / sizeof(float))
    {
        Log::WarningF(kLogCategoryLoadSave, "Height map '%s' : its values do not fit in the file",
                      GetName().GetBuffer());
        file.Close();
        return false;
    }
    // The values are indexed by width and height, so a different count would leave cells without a
    // value or values without a cell.
    if (count != uint32_t(width) * height)
    {
        Log::WarningF(kLogCategoryLoadSave, "Height map '%s' : %u values for a %u x %u map", GetName().GetBuffer(),
                      count, uint32_t(width), uint32_t(height));
        file.Close();
        return false;
    }
    // The values are replaced only once the file is known to hold them all.
    aValues.RemoveAll(true);
    iWidth = iHeight = 0;
    if (count != 0 && aValues.AddEmpty(count, false) == Array<float>::kInvalidIndex)
    {
        aValues.RemoveAll(true);
        Log::Error(kLogCategoryLoadSave, "Not enougth memory to load height map.");
        file.Close();
        return false;
    }
    if (count != 0)
        file.ReadBuffer(aValues.GetItems(), sizeof(float), count);
    file.Close();
    iWidth = width;
    iHeight = height;
    iUnitSize = unitSize;
    aReserved[0] = reserved[0];
    aReserved[1] = reserved[1];
    RemoveFlags(kFlagModified);
    return true;
}

// Emptying first means a failed load leaves an empty map, where Load alone would have kept the
// previous values.
bool TerrainHeightMap::Reload()
{
    aValues.RemoveAll(true);
    iWidth = iHeight = 0;
    return Load();
}

bool TerrainHeightMap::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    // The order and widths must match what Load extracts. The count repeats width x height, and
    // Load rejects the file if they disagree.
    file << iWidth << iHeight << iUnitSize << aReserved[0] << aReserved[1] << aValues.GetCount();
    for (float value : aValues)
        file << value;
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
