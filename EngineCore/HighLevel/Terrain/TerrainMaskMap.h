#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// How strongly a terrain layer or a geometry modifier acts over one chunk: a square
// grid of bytes (0 none, 255 full), value (i, j) at index j x size + i in the layout of
// the chunk's geometry map. An empty mask stands for full strength everywhere.
class TerrainMaskMap
{
public:
    // Replaces the values by size x size zeros (nothing when the size is already that);
    // false, the mask emptied, when memory runs out.
    bool SetSize(uint8_t size);
    uint8_t GetSize() const { return iSize; }
    // A value outside the grid is ignored (written) or 0 (read).
    void SetValue(uint8_t i, uint8_t j, uint8_t value);
    uint8_t GetValue(uint8_t i, uint8_t j) const;
    // The strength at chunk fractions (u, v), from 0 to 1; value i sits at u = i / size.
    float GetInterpolatedValue(float u, float v) const;

    // The mask map record. Save first empties a mask that is full everywhere. Load
    // fails only on a record whose values run past its section.
    bool Save(File& file);
    bool Load(File& file);

private:
    uint8_t iSize = 0;
    Array<uint8_t, kMemoryCategoryTerrain> aValues;
};

} // namespace Quarrion::EngineCore
