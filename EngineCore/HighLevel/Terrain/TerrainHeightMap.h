#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A height map (resource type 23, "HeightMaps/<name>.hmp"): a width x height grid of
// float values, value (x, y) at index y x width + x, which terrain geometry modifiers
// refer to. The map is empty when width and height are both 0; otherwise it holds
// exactly width x height values.
//
// The file: the resource header (version 0), u16 width, height and unit size, two
// reserved bytes kept as read, a u32 value count, then the f32 values.
class TerrainHeightMap : public Resource
{
public:
    static constexpr unsigned char kFileVersion = 0;

    TerrainHeightMap();

    // A new empty map with one reference for the caller; false, logged, when memory
    // runs out (the pointer then receives null).
    static bool Create(TerrainHeightMap** map);
    // The resource factory's create function of type 23.
    static bool Create(Resource*& resource);

    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    uint16_t GetUnitSize() const { return iUnitSize; }
    uint8_t GetReservedByte(uint32_t index) const { return aReserved[index & 1]; }
    const float* GetValues() const { return aValues.GetItems(); }
    uint32_t GetValueCount() const { return aValues.GetCount(); }

    // Replaces the values by width x height zeros (nothing when the size is already
    // that); false, the map emptied, when memory runs out.
    bool SetSize(uint16_t width, uint16_t height);
    bool SetUnitSize(uint16_t unitSize);
    // A value outside the grid is ignored.
    void SetValue(uint16_t x, uint16_t y, float value);
    // Every value gets value.
    void Clear(float value);
    // The lowest and highest values, from the start values 3.4028235e38 and
    // 1.1754944e-38 (the smallest positive normal float): an empty or wholly negative
    // map reports the latter as its highest value.
    void FindValueRange(float& lowest, float& highest) const;
    // The bilinear value at fractions (u, v) of the map, value x sitting at u = x /
    // width; 1.0 on an empty map.
    float GetInterpolatedValue(float u, float v) const;

    // Load fails on a missing or malformed file or a value count that differs from
    // width x height, leaving the map unchanged (emptied only when memory runs out for
    // the values). Reload empties the map first. Load and Save clear the modified flag.
    bool Load() override;
    bool Reload() override;
    bool Save() override;

protected:
    ~TerrainHeightMap() override = default;

private:
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint16_t iUnitSize = 1;
    uint8_t aReserved[2] = {0, 0};
    Array<float, kMemoryCategoryTerrain> aValues;
};

} // namespace Quarrion::EngineCore
