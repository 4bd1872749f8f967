#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// The height field of one terrain chunk: a square grid of size x size cells, each a
// height and a unit normal packed in three signed bytes. Cell (i, j) lives at index
// j x size + i, i running along world Z and j along world X, so the samples of a column
// of constant X follow each other.
//
// This is the least form of the map until terrains are built: heights are written in
// code and read as cells; normals are stored but not computed, and the map has no
// record.
class TerrainGeometryMap
{
public:
    struct Cell
    {
        float fHeight = 0.0f;
        int8_t aNormal[3] = {0, 127, 0};
    };

    // Replaces the cells by size x size flat ones; false (map emptied) when memory
    // runs out.
    bool SetSize(uint8_t size);
    uint8_t GetSize() const { return iSize; }
    // Nothing when size is 0 or the cell lies outside.
    void SetHeight(uint8_t i, uint8_t j, float height);
    // The cells in storage order (size x size of them).
    const Cell* GetCells() const { return aCells.GetItems(); }

private:
    uint8_t iSize = 0;
    Array<Cell, kMemoryCategoryTerrain> aCells;
};

} // namespace Quarrion::EngineCore
