/*
 * Keeps a terrain chunk's heights and packed normals, samples them bilinearly, derives normals and
 * relaxed texture coordinates from the heights, and moves the cells to and from a compact record.
 * The sampling queries turn each fraction into a span, gather the four surrounding cells and blend
 * them. ComputeNormals must follow height edits for the normals to match, and ComputeRelaxedUVs
 * reads those normals, so it comes after. Save picks the narrowest height encoding for the span
 * and drops the normals' y byte; Load undoes both and calls ComputeNormals when interior normals
 * were left out.
 */
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

#include "EngineCore/HighLevel/Terrain/TerrainBilinearSpan.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quarrion::EngineCore
{

namespace
{

// Save writes this version, whose normals carry x and z only; Load also reads version 0, which
// stores y as well.
constexpr uint8_t kGeometryMapRecordVersion = 1;
constexpr float kGeometryLowestStart = std::numeric_limits<float>::max();
// The running maximum starts at the smallest positive normal float, not the most
// negative one: stored chunks measure their height span from it.
constexpr float kGeometryHighestStart = std::numeric_limits<float>::min();
constexpr float kGeometryNormalByteScale = 0.007874016f;
constexpr float kGeometryOneThird = 0.33333334f;

Vector3 DecodeGeometryNormal(const int8_t bytes[3])
{
    return {bytes[0] * kGeometryNormalByteScale, bytes[1] * kGeometryNormalByteScale,
            bytes[2] * kGeometryNormalByteScale};
}

// Truncates toward zero, so 0.7 gives 88.9 and then 88. The range tests come before the cast
// because converting an out-of-range float to int8_t is undefined. The negated comparison also
// catches a non-number, which fails the second test too and becomes 0.
int8_t EncodeNormalComponent(float component)
{
    const float scaled = 127.0f * component;
    if (!(scaled > -127.0f))
        return scaled < 0.0f ? int8_t(-127) : int8_t(0);
    if (scaled > 127.0f)
        return 127;
    return static_cast<int8_t>(scaled);
}

// A whole number of hundredths in [0, maximum]; a non-number gives 0.
uint32_t GeometryHeightSteps(float height, float base, uint32_t maximum)
{
    const float steps = std::floor((height - base) * 100.0f + 0.5f);
    if (!(steps > 0.0f))
        return 0;
    // Compared as floats before the cast, so a height far above the base saturates instead of
    // overflowing the integer. A height of 12.5 over a base of 10 gives 250 steps.
    return steps >= float(maximum) ? maximum : static_cast<uint32_t>(steps);
}

bool IsGeometryBorderCell(uint32_t index, uint32_t size)
{
    // A map without a size counts every cell as a border cell.
    if (size == 0)
        return true;
    // With size 3, index 4 is cell (1, 1), the only interior one; index 5 is (2, 1), on the
    // border.
    const uint32_t i = index % size, j = index / size;
    return i == 0 || j == 0 || i == size - 1 || j == size - 1;
}

} // namespace

bool TerrainGeometryMap::SetSize(uint8_t size)
{
    if (size == iSize)
        return true;
    aCells.RemoveAll(true);
    // Zeroed before the allocation so that a failure leaves size and cells agreeing on an empty
    // map. The largest size, 255, makes 65025 cells, which still fits the 16-bit count of the
    // record.
    iSize = 0;
    const uint32_t count = uint32_t(size) * size;
    if (count != 0 && aCells.AddEmpty(count, true) == Array<Cell>::kInvalidIndex)
    {
        aCells.RemoveAll(true);
        return false;
    }
    iSize = size;
    return true;
}

bool TerrainGeometryMap::SetUnitSize(uint8_t unitSize)
{
    iUnitSize = unitSize;
    return true;
}

void TerrainGeometryMap::SetHeight(uint8_t i, uint8_t j, float height)
{
    if (IsInside(i, j))
        aCells[uint32_t(j) * iSize + i].fHeight = height;
}

void TerrainGeometryMap::SetNormal(uint8_t i, uint8_t j, const Vector3& normal)
{
    if (!IsInside(i, j))
        return;
    Cell& cell = aCells[uint32_t(j) * iSize + i];
    cell.aNormal[0] = EncodeNormalComponent(normal.x);
    cell.aNormal[1] = EncodeNormalComponent(normal.y);
    cell.aNormal[2] = EncodeNormalComponent(normal.z);
}

void TerrainGeometryMap::SetRelaxedUV(uint8_t i, uint8_t j, const Vector2& uv)
{
    // The index is also tested against the relaxed grid's own count, since SetSize and Copy change
    // the cells without touching that grid.
    const uint32_t index = uint32_t(j) * iSize + i;
    if (IsInside(i, j) && index < aRelaxedUVs.GetCount())
        aRelaxedUVs[index] = uv;
}

void TerrainGeometryMap::Clear(float height, const Vector3& normal)
{
    for (uint32_t j = 0; j < iSize; ++j)
        for (uint32_t i = 0; i < iSize; ++i)
        {
            SetHeight(uint8_t(i), uint8_t(j), height);
            SetNormal(uint8_t(i), uint8_t(j), normal);
        }
}

// Cells are copied first and the scalar fields only after that succeeds. On failure the map
// becomes empty rather than keeping a size that no longer matches its cells.
bool TerrainGeometryMap::Copy(const TerrainGeometryMap& other)
{
    if (&other == this)
        return true;
    if (!aCells.Copy(other.aCells))
    {
        aCells.RemoveAll(true);
        iSize = 0;
        return false;
    }
    iSize = other.iSize;
    iUnitSize = other.iUnitSize;
    iFlags = other.iFlags;
    iReserved = other.iReserved;
    return true;
}

// Does no bounds check, unlike the cell writers: i and j must both be below the size.
Vector3 TerrainGeometryMap::GetNormal(uint8_t i, uint8_t j) const
{
    return DecodeGeometryNormal(aCells[uint32_t(j) * iSize + i].aNormal);
}

// The queries run per sample point, many times a frame: their small steps are forced
// inline, which the compiler otherwise declines for some of them.
[[gnu::always_inline]] inline TerrainBilinearSpan TerrainGeometryMap::ComputeSpan(float fraction) const
{
    return TerrainBilinearSpan::Compute(iSize, float(iSize - 1u), fraction);
}

// The v span picks the rows and the u span the cells within them: with size 4, v low 2 and u low 1
// give index 9. The pointers refer into aCells and hold only until the cells are reallocated.
[[gnu::always_inline]] inline TerrainGeometryMap::CellQuad TerrainGeometryMap::GetCellQuad(const TerrainBilinearSpan& su,
                                                             const TerrainBilinearSpan& sv) const
{
    const Cell* cells = aCells.GetItems();
    const uint32_t low = sv.iLow * iSize, high = sv.iHigh * iSize;
    return {cells + low + su.iLow, cells + low + su.iHigh, cells + high + su.iLow, cells + high + su.iHigh};
}

// Blends along u inside each row, then between the rows along v. Heights 10 and 20 in the low row,
// 30 and 40 in the high one, with u weights 0.75 and 0.25 and equal v weights, give 12.5 and 32.5,
// then 22.5.
[[gnu::always_inline]] inline float TerrainGeometryMap::BlendHeight(const CellQuad& quad, const TerrainBilinearSpan& su,
                                      const TerrainBilinearSpan& sv)
{
    return sv.fLowWeight * (su.fLowWeight * quad.p00->fHeight + su.fHighWeight * quad.p10->fHeight) +
           sv.fHighWeight * (su.fLowWeight * quad.p01->fHeight + su.fHighWeight * quad.p11->fHeight);
}

[[gnu::always_inline]] inline Vector3 TerrainGeometryMap::BlendNormal(const CellQuad& quad, const TerrainBilinearSpan& su,
                                        const TerrainBilinearSpan& sv)
{
    auto at = [](const Cell* cell) { return DecodeGeometryNormal(cell->aNormal); };
    Vector3 normal = (at(quad.p00) * su.fLowWeight + at(quad.p10) * su.fHighWeight) * sv.fLowWeight +
                     (at(quad.p01) * su.fLowWeight + at(quad.p11) * su.fHighWeight) * sv.fHighWeight;
    // A weighted mean of unit vectors that differ is shorter than 1, and the packed bytes are
    // truncated besides, so the length has to be restored.
    return normal.Normalize();
}

float TerrainGeometryMap::GetInterpolatedHeight(float u, float v) const
{
    if (iSize == 0)
        return 0.0f;
    const TerrainBilinearSpan su = ComputeSpan(u), sv = ComputeSpan(v);
    return BlendHeight(GetCellQuad(su, sv), su, sv);
}

Vector3 TerrainGeometryMap::GetInterpolatedNormal(float u, float v) const
{
    if (iSize == 0)
        return {0.0f, 1.0f, 0.0f};
    const TerrainBilinearSpan su = ComputeSpan(u), sv = ComputeSpan(v);
    return BlendNormal(GetCellQuad(su, sv), su, sv);
}

// Each of the four cells holds both its height and its normal bytes: they are found
// once and read together.
void TerrainGeometryMap::GetInterpolatedHeightAndNormal(float u, float v, float& height, Vector3& normal) const
{
    if (iSize == 0)
    {
        height = 0.0f;
        normal = {0.0f, 1.0f, 0.0f};
        return;
    }
    const TerrainBilinearSpan su = ComputeSpan(u), sv = ComputeSpan(v);
    const CellQuad quad = GetCellQuad(su, sv);
    height = BlendHeight(quad, su, sv);
    normal = BlendNormal(quad, su, sv);
}

Vector2 TerrainGeometryMap::GetInterpolatedRelaxedUV(float u, float v) const
{
    // The relaxed grid can be empty or left over from another size; indexing it with the current
    // iSize is valid only when both counts agree.
    if (iSize == 0 || aRelaxedUVs.GetCount() != aCells.GetCount())
        return {0.0f, 0.0f};
    const TerrainBilinearSpan su = ComputeSpan(u), sv = ComputeSpan(v);
    auto at = [&](uint32_t i, uint32_t j) { return aRelaxedUVs[j * iSize + i]; };
    const Vector2 low = at(su.iLow, sv.iLow) * su.fLowWeight + at(su.iHigh, sv.iLow) * su.fHighWeight;
    const Vector2 high = at(su.iLow, sv.iHigh) * su.fLowWeight + at(su.iHigh, sv.iHigh) * su.fHighWeight;
    return low * sv.fLowWeight + high * sv.fHighWeight;
}

// An empty map returns the start value, the largest float, so callers should look at the cell
// count before using the result.
float TerrainGeometryMap::ComputeMinHeight() const
{
    float lowest = kGeometryLowestStart;
    for (uint32_t c = 0; c < aCells.GetCount(); ++c)
        lowest = std::min(lowest, aCells[c].fHeight);
    return lowest;
}

float TerrainGeometryMap::ComputeMaxHeight() const
{
    float highest = kGeometryHighestStart;
    for (uint32_t c = 0; c < aCells.GetCount(); ++c)
        highest = std::max(highest, aCells[c].fHeight);
    return highest;
}

// Repeats the edge heights for neighbours outside the grid. The map must hold at least one cell,
// as the upper limit would otherwise be -1.
float TerrainGeometryMap::HeightClamped(int i, int j) const
{
    const int last = int(iSize) - 1;
    i = std::clamp(i, 0, last);
    j = std::clamp(j, 0, last);
    return aCells[uint32_t(j) * iSize + uint32_t(i)].fHeight;
}

// Sums the cross products of neighbouring edge directions around each cell, two triangles per
// quadrant, and normalizes the sum. Only heights are read and only normals written, so the
// visiting order does not matter. With an empty map, or interiorOnly on a size below 3, the loops
// do not run.
void TerrainGeometryMap::ComputeNormals(bool interiorOnly)
{
    const int border = interiorOnly ? 1 : 0;
    const int last = int(iSize) - 1;
    const float unit = float(iUnitSize);
    for (int j = border; j <= last - border; ++j)
        for (int i = border; i <= last - border; ++i)
        {
            const float h = HeightClamped(i, j);
            // Unit vector from the cell to a neighbour: dj moves along X and di along Z, matching
            // the storage layout. Normalizing the edges makes a triangle count by the sine of its
            // angle at the cell, not by its area.
            auto e = [&](int di, int dj)
            {
                return Vector3(float(dj) * unit, HeightClamped(i + di, j + dj) - h, float(di) * unit).Normalize();
            };
            Vector3 sum(0.0f, 0.0f, 0.0f);
            // Each quadrant joins only if its neighbours exist, so a corner of a larger map sums
            // two triangles and an inner cell eight. The operand order matters: on level ground
            // every product here points up, and swapping one pair would make it cancel others.
            if (i > 0 && j < last)
                sum += e(0, 1).Cross(e(-1, 1)) + e(-1, 1).Cross(e(-1, 0));
            if (i > 0 && j > 0)
                sum += e(-1, 0).Cross(e(-1, -1)) + e(-1, -1).Cross(e(0, -1));
            if (i < last && j < last)
                sum += e(1, 1).Cross(e(0, 1)) + e(1, 0).Cross(e(1, 1));
            if (i < last && j > 0)
                sum += e(1, -1).Cross(e(1, 0)) + e(0, -1).Cross(e(1, -1));
            // Divided by the length (not multiplied by its inverse) so that level ground
            // gives exactly 1 and the byte 127.
            const float squared = sum.GetSquaredLength();
            const float length = std::sqrt(squared);
            // A vanishing sum, as on a map of one cell where no quadrant qualifies, stores a zero
            // normal instead of dividing by zero.
            const Vector3 normal = squared > Math_k_fSqrEps ? Vector3(sum.x / length, sum.y / length, sum.z / length)
                                                            : Vector3(0, 0, 0);
            SetNormal(uint8_t(i), uint8_t(j), normal);
        }
}

// Lays u and v out by distance along the surface, then smooths them with a bias toward steeper
// neighbours. On failure the relaxed grid is left empty, which GetInterpolatedRelaxedUV answers
// with zeros. An empty map succeeds with an empty grid.
bool TerrainGeometryMap::ComputeRelaxedUVs(uint16_t iterations)
{
    struct Triple
    {
        float u, v, w;
    };
    const uint32_t size = iSize, count = size * size;
    aRelaxedUVs.RemoveAll(true);
    Array<Triple, kMemoryCategoryDefault> before, after;
    if (count == 0)
        return true;
    if (aRelaxedUVs.AddEmpty(count, true) == Array<Vector2>::kInvalidIndex ||
        before.AddEmpty(count, true) == Array<Triple>::kInvalidIndex)
    {
        aRelaxedUVs.RemoveAll(true);
        return false;
    }
    // Heights are expressed in cell widths, so the horizontal part of a step is exactly 1. A rise
    // of 0.75 then gives a step length of 1.25.
    for (uint32_t c = 0; c < count; ++c)
        before[c].w = aCells[c].fHeight / float(iUnitSize);
    auto step = [&](uint32_t from, uint32_t to)
    {
        const float dw = before[to].w - before[from].w;
        return std::sqrt(dw * dw + 1.0f);
    };
    // Arc lengths along i (lines of constant j), then along j (lines of constant i),
    // the w values still the scaled heights.
    Array<float, kMemoryCategoryDefault> running;
    // Two grids in one array: the first count entries hold the lengths along i, the second count
    // those along j.
    if (running.AddEmpty(count * 2, true) == Array<float>::kInvalidIndex)
    {
        aRelaxedUVs.RemoveAll(true);
        return false;
    }
    for (uint32_t line = 0; line < size; ++line)
    {
        float alongI = 0.0f, alongJ = 0.0f;
        running[line * size] = 0.0f;
        running[count + line] = 0.0f;
        for (uint32_t k = 1; k < size; ++k)
        {
            alongI += step(line * size + k - 1, line * size + k);
            running[line * size + k] = alongI;
            alongJ += step((k - 1) * size + line, k * size + line);
            running[count + k * size + line] = alongJ;
        }
        // The division waits for a second loop because a line's total length is known only once
        // the line is finished. A size of 1 has zero length and gets 0.
        for (uint32_t k = 0; k < size; ++k)
        {
            before[line * size + k].u = alongI > 0.0f ? running[line * size + k] / alongI : 0.0f;
            before[k * size + line].v = alongJ > 0.0f ? running[count + k * size + line] / alongJ : 0.0f;
        }
    }
    // From here w means steepness, about 0 on level ground and 1 on a vertical face. It can be
    // overwritten only now, since the step lengths above needed the heights.
    for (uint32_t c = 0; c < count; ++c)
        before[c].w = 1.0f - aCells[c].aNormal[1] * kGeometryNormalByteScale;
    // Gives both grids the same border values; the passes write interior cells only, so the border
    // stays fixed and anchors the smoothing.
    if (!after.Copy(before))
    {
        aRelaxedUVs.RemoveAll(true);
        return false;
    }
    for (uint16_t pass = 0; pass < iterations && size > 2; ++pass)
    {
        for (uint32_t j = 1; j + 1 < size; ++j)
            for (uint32_t i = 1; i + 1 < size; ++i)
            {
                const Triple& a = before[j * size + i];
                const Triple& l = before[j * size + i - 1];
                const Triple& r = before[j * size + i + 1];
                const Triple& d = before[(j - 1) * size + i];
                const Triple& t = before[(j + 1) * size + i];
                // Signed square of the steepness difference, positive when the higher-index
                // neighbour is steeper. With 0.5 against 0.1, s is 0.16 and the weights become
                // 1.16 and 0.84, still adding up to 2, so the average stays normalized.
                const float s = (r.w - l.w) * std::fabs(r.w - l.w);
                const float q = (t.w - d.w) * std::fabs(t.w - d.w);
                Triple& b = after[j * size + i];
                b.u = (2.0f * a.u + 0.5f * ((1.0f - s) * l.u + (1.0f + s) * r.u)) * kGeometryOneThird;
                b.v = (2.0f * a.v + 0.5f * ((1.0f - q) * d.v + (1.0f + q) * t.v)) * kGeometryOneThird;
                b.w = (2.0f * a.w + 0.25f * ((1.0f - s) * l.w + (1.0f + s) * r.w + (1.0f - q) * d.w + (1.0f + q) * t.w)) *
                      kGeometryOneThird;
            }
        // Copied back only after the whole pass, so each cell averages values of the previous pass
        // and the result does not depend on the loop order.
        for (uint32_t c = 0; c < count; ++c)
            before[c] = after[c];
    }
    auto clampUnit = [](float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; };
    for (uint32_t c = 0; c < count; ++c)
        aRelaxedUVs[c] = Vector2(clampUnit(before[c].u), clampUnit(before[c].v));
    return true;
}

// Rounds the heights first, so that the span, the base and the steps all come from the values that
// Load will reproduce, up to float rounding.
bool TerrainGeometryMap::Save(File& file)
{
    float lowest = kGeometryLowestStart, highest = kGeometryHighestStart;
    for (uint32_t c = 0; c < aCells.GetCount(); ++c)
    {
        float& height = aCells[c].fHeight;
        const float scaled = 100.0f * height;
        float hundredths = std::floor(scaled);
        // An exact half rounds down.
        if (scaled - hundredths > 0.5f)
            hundredths += 1.0f;
        height = hundredths * 0.01f;
        lowest = std::min(lowest, height);
        highest = std::max(highest, height);
    }
    // Both encoding bits are recomputed on each save, as edits may have widened or narrowed the
    // span; the other flags survive.
    iFlags = uint8_t(iFlags & ~(kFlagHeights8Bits | kFlagHeights16Bits));
    // Heights from 10 to 12.5 span 250 and take 8-bit steps. For a map from -10 to -5 the maximum
    // stays near 0, so the span is 1000 and 16-bit steps are used.
    const float span = std::max(0.0f, (highest - lowest) * 100.0f);
    // Truncated spans up to 254 fit 8-bit steps, up to 65534 16-bit steps.
    if (!(span >= 255.0f))
        iFlags |= kFlagHeights8Bits;
    else if (span < 65535.0f)
        iFlags |= kFlagHeights16Bits;

    file << kGeometryMapRecordVersion << iSize << iUnitSize << iFlags << iReserved;
    if (iFlags & (kFlagHeights8Bits | kFlagHeights16Bits))
        file << lowest;
    const uint32_t count = aCells.GetCount();
    file << uint16_t(count);
    for (uint32_t c = 0; c < count; ++c)
    {
        const Cell& cell = aCells[c];
        if (iFlags & kFlagHeights8Bits)
            file << uint8_t(GeometryHeightSteps(cell.fHeight, lowest, 0xFF));
        else if (iFlags & kFlagHeights16Bits)
            file << uint16_t(GeometryHeightSteps(cell.fHeight, lowest, 0xFFFF));
        else
            file << cell.fHeight;
        // The y byte is left out because Load rebuilds it from x and z, assuming unit length and a
        // non-negative y.
        if (!(iFlags & kFlagBorderNormalsOnly) || IsGeometryBorderCell(c, iSize))
            file << cell.aNormal[0] << cell.aNormal[2];
    }
    return !file.HasWriteError();
}

// A truncated record is refused before the map is touched, while an allocation failure leaves it
// without cells. The field order must mirror Save.
bool TerrainGeometryMap::Load(File& file)
{
    uint8_t version = 0, size = 0, unitSize = 0, flags = 0, reserved = 0;
    file >> version >> size >> unitSize >> flags >> reserved;
    float base = 0.0f;
    const bool steps8 = (flags & kFlagHeights8Bits) != 0;
    // The 8-bit flag wins when both are set, so exactly one height width applies to the whole
    // record.
    const bool steps16 = !steps8 && (flags & kFlagHeights16Bits) != 0;
    if (steps8 || steps16)
        file >> base;
    uint16_t count = 0;
    file >> count;
    if (file.IsDamaged())
    {
        Log::Warning(kLogCategoryLoadSave, "Terrain geometry map record is truncated.");
        return false;
    }
    // Every byte the cells promise must be in the section before anything is reserved.
    const bool borderNormalsOnly = (flags & kFlagBorderNormalsOnly) != 0;
    const uint32_t heightBytes = steps8 ? 1u : steps16 ? 2u : 4u;
    const uint32_t normalBytes = version == 0 ? 3u : 2u;
    uint64_t needed = 0;
    // Uses the size read from the record, as iSize still describes the old cells. The sum follows
    // the same border test as the reading loop below; if they differed, the check would not cover
    // what is read.
    for (uint32_t c = 0; c < count; ++c)
        needed += heightBytes + (!borderNormalsOnly || IsGeometryBorderCell(c, size) ? normalBytes : 0u);
    if (needed > file.GetBytesLeftInSection())
    {
        Log::Warning(kLogCategoryLoadSave, "Terrain geometry map record is truncated.");
        return false;
    }
    aCells.RemoveAll(true);
    iSize = 0;
    if (!aCells.Grow(count))
    {
        Log::Error(kLogCategoryLoadSave, "Not enough memory to load a terrain geometry map.");
        return false;
    }
    iUnitSize = unitSize;
    iFlags = flags;
    iReserved = reserved;
    for (uint32_t c = 0; c < count; ++c)
    {
        Cell cell;
        if (steps8)
        {
            uint8_t step = 0;
            file >> step;
            cell.fHeight = float(step) * 0.01f + base;
        }
        else if (steps16)
        {
            uint16_t step = 0;
            file >> step;
            cell.fHeight = float(step) * 0.01f + base;
        }
        else
            file >> cell.fHeight;
        if (!borderNormalsOnly || IsGeometryBorderCell(c, size))
        {
            file >> cell.aNormal[0];
            if (version == 0)
                file >> cell.aNormal[1];
            file >> cell.aNormal[2];
            if (version != 0)
            {
                // Stored normals point up; a radicand below zero (never written) counts as 0.
                const int x = cell.aNormal[0], z = cell.aNormal[2];
                // Solves x² + y² + z² = 127² for y, truncated like the other bytes: x 88 and z 0
                // leave 8385, whose root gives 91.
                cell.aNormal[1] = int8_t(std::sqrt(float(std::max(0, 16129 - x * x - z * z))));
            }
        }
        aCells.Add(cell);
    }
    // Tested after the cells are read, so the file position is already past them and the caller
    // can go on with what follows. The result is therefore true, with an empty map.
    if (count != uint32_t(size) * size)
    {
        Log::WarningF(kLogCategoryLoadSave, "Terrain geometry map holds %u cells instead of %u: map emptied.",
                      uint32_t(count), uint32_t(size) * size);
        aCells.RemoveAll(true);
        return true;
    }
    // Must precede ComputeNormals, which takes its loop limits and cell indices from iSize. That
    // call fills the interior normals, still zero here, and keeps the stored border ones.
    iSize = size;
    if (borderNormalsOnly)
        ComputeNormals(true);
    return true;
}

} // namespace Quarrion::EngineCore
