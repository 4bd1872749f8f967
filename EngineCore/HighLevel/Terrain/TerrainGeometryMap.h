#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
struct TerrainBilinearSpan;

// The height field of one terrain chunk: a square grid of size x size cells, each a
// height and a unit normal packed in three signed bytes (127 x component, truncated).
// Cell (i, j) lives at index j x size + i, i running along world Z and j along world X,
// so the samples of a column of constant X follow each other. An optional grid of
// relaxed texture coordinates, laid out like the cells, serves terrain tools; it is
// never stored.
class TerrainGeometryMap
{
public:
    enum Flag : uint8_t
    {
        kFlagHeights8Bits = 0x01,      // the record stores heights as u8 hundredths above a base
        kFlagHeights16Bits = 0x02,     // the record stores heights as u16 hundredths above a base
        kFlagBorderNormalsOnly = 0x08, // the record stores the normals of border cells only
    };

    struct Cell
    {
        float fHeight = 0.0f;
        int8_t aNormal[3] = {0, 0, 0};
    };

    // Replaces the cells by size x size zeroed ones (nothing when the size is already
    // that); false, the map emptied, when memory runs out. The relaxed UVs stay.
    bool SetSize(uint8_t size);
    uint8_t GetSize() const { return iSize; }
    bool SetUnitSize(uint8_t unitSize);
    uint8_t GetUnitSize() const { return iUnitSize; }
    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    uint8_t GetReservedByte() const { return iReserved; }
    void SetReservedByte(uint8_t value) { iReserved = value; }

    // Cell writers; a cell outside the grid is ignored.
    void SetHeight(uint8_t i, uint8_t j, float height);
    void SetNormal(uint8_t i, uint8_t j, const Vector3& normal);
    // Nothing while the relaxed grid is empty.
    void SetRelaxedUV(uint8_t i, uint8_t j, const Vector2& uv);
    // Every cell gets that height and normal.
    void Clear(float height, const Vector3& normal);
    // Copies size, unit size, flags, reserved byte and cells; the relaxed UVs stay.
    bool Copy(const TerrainGeometryMap& other);

    // The cells in storage order (size x size of them).
    const Cell* GetCells() const { return aCells.GetItems(); }
    uint32_t GetCellCount() const { return aCells.GetCount(); }
    float GetHeight(uint8_t i, uint8_t j) const { return aCells[uint32_t(j) * iSize + i].fHeight; }
    // The decoded normal of a cell (bytes / 127).
    Vector3 GetNormal(uint8_t i, uint8_t j) const;
    const Vector2* GetRelaxedUVs() const { return aRelaxedUVs.GetItems(); }
    uint32_t GetRelaxedUVCount() const { return aRelaxedUVs.GetCount(); }

    // Bilinear samples at fractions u (along i) and v (along j) of the chunk, 0 the
    // first cell and 1 the last.
    float GetInterpolatedHeight(float u, float v) const;
    Vector3 GetInterpolatedNormal(float u, float v) const;
    // Both of the above from one pair of spans (the terrain's height-and-normal query).
    void GetInterpolatedHeightAndNormal(float u, float v, float& height, Vector3& normal) const;
    Vector2 GetInterpolatedRelaxedUV(float u, float v) const;

    float ComputeMinHeight() const;
    // Starts from the smallest positive normal float, so an empty or wholly negative
    // map reports that value; the record's height span relies on it.
    float ComputeMaxHeight() const;
    // Normals from the heights; interiorOnly keeps the border cells' normals.
    void ComputeNormals(bool interiorOnly);
    // Arc-length texture coordinates smoothed by that many passes.
    bool ComputeRelaxedUVs(uint16_t iterations);

    // The geometry map record. Save rounds the heights to hundredths in place. Load
    // expects a new map; false when the cells cannot be allocated or the record is
    // damaged.
    bool Save(File& file);
    bool Load(File& file);

private:
    // The four cells around a point: low and high along u, then along v.
    struct CellQuad
    {
        const Cell* p00;
        const Cell* p10;
        const Cell* p01;
        const Cell* p11;
    };
    TerrainBilinearSpan ComputeSpan(float fraction) const;
    CellQuad GetCellQuad(const TerrainBilinearSpan& su, const TerrainBilinearSpan& sv) const;
    static float BlendHeight(const CellQuad& quad, const TerrainBilinearSpan& su, const TerrainBilinearSpan& sv);
    static Vector3 BlendNormal(const CellQuad& quad, const TerrainBilinearSpan& su, const TerrainBilinearSpan& sv);
    bool IsInside(uint8_t i, uint8_t j) const { return i < iSize && j < iSize; }
    float HeightClamped(int i, int j) const;

    uint8_t iSize = 0;
    uint8_t iUnitSize = 1;
    uint8_t iFlags = 0;
    uint8_t iReserved = 0;
    Array<Cell, kMemoryCategoryTerrain> aCells;
    Array<Vector2, kMemoryCategoryTerrain> aRelaxedUVs;
};

} // namespace Quarrion::EngineCore
