/*
 * Keeps a square grid of strength bytes, resizes it, samples it bilinearly and moves it to and
 * from a file. Size and value array change together: size 0 goes with no values, and sampling then
 * gives full strength. SetSize has to make the grid before SetValue has any effect, and Load also
 * goes through it before reading the values straight into the array. Save can change the mask,
 * since a grid holding nothing but 255 is dropped to size 0.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"

#include "EngineCore/HighLevel/Terrain/TerrainBilinearSpan.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

bool TerrainMaskMap::SetSize(uint8_t size)
{
    if (size == iSize)
        return true;
    // The size stays 0 until the new values exist, so a failed allocation leaves a consistent
    // empty mask.
    aValues.RemoveAll(true);
    iSize = 0;
    const uint32_t count = uint32_t(size) * size;
    if (count == 0)
        return true;
    const uint32_t first = aValues.AddEmpty(count, false);
    if (first == Array<uint8_t>::kInvalidIndex)
    {
        aValues.RemoveAll(true);
        return false;
    }
    std::fill_n(aValues.GetItems(), count, uint8_t(0));
    iSize = size;
    return true;
}

void TerrainMaskMap::SetValue(uint8_t i, uint8_t j, uint8_t value)
{
    if (i < iSize && j < iSize)
        aValues[uint32_t(j) * iSize + i] = value;
}

uint8_t TerrainMaskMap::GetValue(uint8_t i, uint8_t j) const
{
    return i < iSize && j < iSize ? aValues[uint32_t(j) * iSize + i] : uint8_t(0);
}

float TerrainMaskMap::GetInterpolatedValue(float u, float v) const
{
    if (iSize == 0)
        return 1.0f;
    const TerrainBilinearSpan su = TerrainBilinearSpan::Compute(iSize, float(iSize), u);
    const TerrainBilinearSpan sv = TerrainBilinearSpan::Compute(iSize, float(iSize), v);
    auto at = [&](uint32_t i, uint32_t j) { return float(aValues[j * iSize + i]); };
    // Blends along u within two rows, then along v between them. The last factor is about 1/255,
    // so four values of 255 under weights that sum to 1 give about 1.
    return (sv.fLowWeight * (su.fLowWeight * at(su.iLow, sv.iLow) + su.fHighWeight * at(su.iHigh, sv.iLow)) +
            sv.fHighWeight * (su.fLowWeight * at(su.iLow, sv.iHigh) + su.fHighWeight * at(su.iHigh, sv.iHigh))) *
           0.003921569f;
}

bool TerrainMaskMap::Save(File& file)
{
    const uint32_t count = aValues.GetCount();
    if (iSize != 0)
    {
        const uint8_t* values = aValues.GetItems();
        // Sampling gives 1 for an empty mask too, so the values can go and the record shrinks to
        // its size byte.
        if (count == 0 || std::all_of(values, values + count, [](uint8_t value) { return value == 255; }))
        {
            aValues.RemoveAll(true);
            iSize = 0;
        }
    }
    file << iSize;
    if (iSize != 0)
        file.WriteBuffer(aValues.GetItems(), 1, aValues.GetCount());
    return !file.HasWriteError();
}

bool TerrainMaskMap::Load(File& file)
{
    uint8_t size = 0;
    file >> size;
    const uint32_t count = uint32_t(size) * size;
    if (file.IsDamaged() || count > file.GetBytesLeftInSection())
    {
        Log::Warning(kLogCategoryLoadSave, "Terrain mask map record is truncated.");
        SetSize(0);
        return false;
    }
    if (!SetSize(size))
    {
        // The values are skipped so that the owning record stays aligned.
        Log::Warning(kLogCategoryLoadSave, "Not enough memory to load a terrain mask: mask left empty.");
        uint8_t skipped[256];
        // A size of 20 leaves 400 bytes to skip, read as 256 and then 144.
        for (uint32_t left = count; left > 0;)
        {
            const uint32_t piece = std::min<uint32_t>(left, sizeof(skipped));
            file.ReadBuffer(skipped, 1, piece);
            left -= piece;
        }
        return true;
    }
    if (count != 0)
        file.ReadBuffer(aValues.GetItems(), 1, count);
    return true;
}

} // namespace Quarrion::EngineCore
