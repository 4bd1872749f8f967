/*
 * Fills terrain geometry maps with known or seeded heights and normals, then checks their stored
 * records, interpolation, normals and relaxed UVs. Record tests write a map through the fixture's
 * Save, decode the bytes with an embedded Python script and load them back, so the writer and the
 * reader are judged against an independent decoder. Save also changes the map it is given,
 * rounding heights and replacing the encoding flags, so comparisons with the source map have to
 * come after it. Further records are built byte by byte to reach an old version or a damaged
 * count. Cells are addressed row by row, as j * size + i.
 */
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

#include "TerrainRecordTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::TemporaryFolder;

// Decodes one geometry map record: prints flags, base, count, then per cell the decoded
// height (float32) and the stored normal bytes (or "-" when absent).
constexpr const char* kDecoder = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
version, size, unit, flags, reserved = struct.unpack_from('<5B', data, 0)
pos = 5
base = 0.0
if flags & 3:
    base = struct.unpack_from('<f', data, pos)[0]; pos += 4
count = struct.unpack_from('<H', data, pos)[0]; pos += 2
print(version, size, unit, flags, reserved, repr(base), count)
f32 = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]
for c in range(count):
    if flags & 1:
        h = f32(f32(data[pos] * f32(0.01)) + base); pos += 1
    elif flags & 2:
        h = f32(f32(struct.unpack_from('<H', data, pos)[0] * f32(0.01)) + base); pos += 2
    else:
        h = struct.unpack_from('<f', data, pos)[0]; pos += 4
    border = size == 0 or c % size in (0, size - 1) or c // size in (0, size - 1)
    if not (flags & 8) or border:
        x, z = struct.unpack_from('<bb', data, pos); pos += 2
        print(repr(h), x, z)
    else:
        print(repr(h), '-', '-')
assert pos == len(data), (pos, len(data))
)";

// When RunPython gives no value the text is "failed", which matches no expected output. The
// script's closing assert on leftover bytes also rejects a record that is too long, not just one
// that is too short.
std::string Decode(const TemporaryFolder& folder, const std::string& path)
{
    return RunPython(folder, kDecoder, {path}).value_or("failed");
}

using TerrainGeometryMapTest = TerrainRecordFixture;

// The y component is 1 before normalising, so the vector cannot be zero and points upwards, which
// matters because version 1 records drop y. The two component calls may be evaluated in either
// order, so tests should compare against the map itself instead of fixed numbers.
TerrainGeometryMap MakeMap(uint8_t size, float low, float high, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> height(low, high), component(-1.0f, 1.0f);
    TerrainGeometryMap map;
    EXPECT_TRUE(map.SetSize(size));
    for (uint8_t j = 0; j < size; ++j)
        for (uint8_t i = 0; i < size; ++i)
        {
            map.SetHeight(i, j, height(random));
            map.SetNormal(i, j, Vector3(component(random), 1.0f, component(random)).Normalize());
        }
    return map;
}

// Save chooses the encoding from the spread of heights in steps of 0.01: flag 0x01 for one byte
// per height, 0x02 for two bytes, neither for raw floats. A spread of 2 needs about 200 steps and
// fits a byte, 290 needs about 29000 and fits 16 bits, while 900 needs about 90000 and exceeds
// 65535.
TEST_F(TerrainGeometryMapTest, RecordsPickTheirHeightEncodingAndPythonDecodesThem)
{
    // The fourth case spans at most 1, yet expects two bytes: ComputeMaxHeight starts just above 0
    // and negative heights do not raise it, so the spread runs from about -3 to 0, some 300 steps.
    // The bits 0x08 and 0x40 have to come through unchanged, giving 0x40 + 0x08 + 0x02 = 0x4A.
    const struct
    {
        float low, high;
        uint8_t extraFlags, expectedFlags;
    } cases[] = {
        {10.0f, 12.0f, 0, 0x01},       {10.0f, 300.0f, 0, 0x02},  {-500.0f, 400.0f, 0x08, 0x08},
        {-3.0f, -2.0f, 0x08 | 0x40, 0x4A}, {0.0f, 5000.0f, 0x08, 0x08}, {0.0f, 2.0f, 0x08, 0x09},
    };
    for (const auto& c : cases)
    {
        TerrainGeometryMap map = MakeMap(5, c.low, c.high, 7);
        // Both encoding bits go in set, so the expected flags come out only if Save clears stale
        // bits before it picks an encoding.
        map.SetFlags(c.extraFlags | 0x03);
        map.SetReservedByte(9);
        map.SetUnitSize(4);
        const std::string path = Save(map);
        EXPECT_EQ(map.GetFlags(), c.expectedFlags);
        std::istringstream decoded(Decode(oFolder, path));
        int version, size, unit, flags, reserved, count;
        float base;
        decoded >> version >> size >> unit >> flags >> reserved >> base >> count;
        EXPECT_EQ(version, 1);
        EXPECT_EQ(size, 5);
        EXPECT_EQ(unit, 4);
        EXPECT_EQ(flags, c.expectedFlags) << c.low;
        EXPECT_EQ(reserved, 9);
        ASSERT_EQ(count, 25);
        // Packed heights are offsets from a base, which is the lowest height of the map as Save
        // left it. Raw floats have no base in the record, and the decoder then prints 0.0.
        if (c.expectedFlags & 0x03)
        {
            EXPECT_EQ(base, map.ComputeMinHeight());
        }
        // Normals are read as text because the decoder prints a dash for a normal the record
        // leaves out. The loop has to take all three words of a cell, or the next cell's height
        // would be read from the wrong place.
        for (int k = 0; k < count; ++k)
        {
            const TerrainGeometryMap::Cell& cell = map.GetCells()[k];
            float height;
            std::string x, z;
            decoded >> height >> x >> z;
            EXPECT_NEAR(height, cell.fHeight, 2e-3f * std::max(1.0f, std::fabs(cell.fHeight))) << k;
            // In the 5 x 5 grid cell 12 is row 2, column 2 and so interior, while cell 14 is in
            // column 4 and on the border. Under 0x08 the 16 border cells keep their normals and
            // the 9 interior ones are left out.
            const bool border = k % 5 == 0 || k % 5 == 4 || k / 5 == 0 || k / 5 == 4;
            if ((c.expectedFlags & 0x08) && !border)
            {
                EXPECT_EQ(x + z, "--") << k;
            }
            else
            {
                EXPECT_EQ(x, std::to_string(cell.aNormal[0])) << k;
                EXPECT_EQ(z, std::to_string(cell.aNormal[2])) << k;
            }
        }
        // The record reads back to the rounded map (interior normals recomputed with 0x08).
        TerrainGeometryMap loaded;
        bool whole = false;
        ASSERT_TRUE(Load(ReadWholeFile(path), loaded, &whole));
        EXPECT_TRUE(whole);
        ASSERT_EQ(loaded.GetSize(), 5);
        EXPECT_EQ(loaded.GetFlags(), c.expectedFlags);
        EXPECT_EQ(loaded.GetUnitSize(), 4);
        EXPECT_EQ(loaded.GetReservedByte(), 9);
        // The slack covers rebuilding base + step * 0.01 in float32. It grows with the height, to
        // about 0.03 at 300.
        for (int k = 0; k < 25; ++k)
            EXPECT_NEAR(loaded.GetCells()[k].fHeight, map.GetCells()[k].fHeight, 1e-4f * std::max(1.0f, std::fabs(map.GetCells()[k].fHeight)));
    }
}

TEST_F(TerrainGeometryMapTest, HalfHundredthsRoundDownAndEmptyMapsWriteTheLargestBase)
{
    TerrainGeometryMap map;
    ASSERT_TRUE(map.SetSize(1));
    // 1.005 lies half a step between 1.00 and 1.01, and the lower one is expected, both in the
    // saved map itself and in what is loaded from the record.
    map.SetHeight(0, 0, 1.005f);
    const std::string path = Save(map);
    EXPECT_EQ(map.GetCells()[0].fHeight, 1.0f);
    TerrainGeometryMap loaded;
    ASSERT_TRUE(Load(ReadWholeFile(path), loaded));
    EXPECT_EQ(loaded.GetCells()[0].fHeight, 1.0f);

    TerrainGeometryMap empty;
    // No cell lowers the minimum from its start value, the largest finite float, so that value is
    // written as the base although the count is 0. The flags read 1, the one-byte encoding, and
    // the unit size is 1 by default.
    EXPECT_EQ(Decode(oFolder, Save(empty)), "1 0 1 1 0 3.4028234663852886e+38 0\n");
}

// Version 0 stores a normal's y, which is kept with its sign. Version 1 rebuilds y from x and z
// for a length of 127; the sign is not stored, so the rebuilt normal cannot point down.
TEST_F(TerrainGeometryMapTest, OlderAndNewerRecordsLoadWithUpwardNormals)
{
    // A 2 x 2 map of float heights; version 0 stores three normal bytes, version 1 two.
    ByteWriter v0, v1;
    // Flags without 0x01 or 0x02 mean raw float heights and no base, so the cell count follows the
    // five header bytes directly.
    v0.U8(0).U8(2).U8(1).U8(0x10).U8(3).U16(4);
    v1.U8(1).U8(2).U8(1).U8(0).U8(0).U16(4);
    const int8_t normals[4][3] = {{0, 127, 0}, {10, -120, 20}, {100, 5, 100}, {-127, 0, 0}};
    for (int c = 0; c < 4; ++c)
    {
        // The cast to uint8_t keeps the bit pattern: -120 is written as 136 and reads back as -120
        // in a signed byte.
        v0.F32(float(c)).U8(uint8_t(normals[c][0])).U8(uint8_t(normals[c][1])).U8(uint8_t(normals[c][2]));
        v1.F32(float(c)).U8(uint8_t(normals[c][0])).U8(uint8_t(normals[c][2]));
    }
    TerrainGeometryMap old, current;
    ASSERT_TRUE(Load(v0.sBytes, old));
    ASSERT_TRUE(Load(v1.sBytes, current));
    EXPECT_EQ(old.GetFlags(), 0x10);
    EXPECT_EQ(old.GetReservedByte(), 3);
    // For (10, 20), 127 * 127 - 100 - 400 = 15629, whose root is about 125. For (100, 100) the
    // difference is 16129 - 20000, below zero, and y becomes 0 instead of the root of a negative
    // number.
    const int8_t rebuiltY[4] = {127, 125, 0, 0};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(old.GetCells()[c].fHeight, float(c));
        EXPECT_EQ(old.GetCells()[c].aNormal[1], normals[c][1]);
        EXPECT_EQ(current.GetCells()[c].aNormal[0], normals[c][0]);
        EXPECT_EQ(current.GetCells()[c].aNormal[1], rebuiltY[c]) << c;
        EXPECT_EQ(current.GetCells()[c].aNormal[2], normals[c][2]);
    }
}

TEST_F(TerrainGeometryMapTest, BorderNormalsOnlyStoresEightOfNineAndRecomputesTheCentre)
{
    TerrainGeometryMap map = MakeMap(3, 0.0f, 1.0f, 3);
    // A height range of at most 1 fits in bytes, so Save adds 0x01 to this flag and the record
    // gets a base.
    map.SetFlags(0x08);
    const std::string bytes = ReadWholeFile(Save(map));
    // Header, base, count, nine 8-bit heights and eight pairs of normal bytes.
    EXPECT_EQ(bytes.size(), 5u + 4u + 2u + 9u + 16u);
    TerrainGeometryMap loaded;
    ASSERT_TRUE(Load(bytes, loaded));
    // The reference is computed from the loaded heights, not from the source map's, because
    // decoding may shift them slightly and a normal byte could then differ by one.
    TerrainGeometryMap expected;
    ASSERT_TRUE(expected.Copy(loaded));
    expected.ComputeNormals(true);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(loaded.GetCells()[4].aNormal[k], expected.GetCells()[4].aNormal[k]);
    // A corner keeps its stored byte; recomputing the border as well would replace the random
    // normal.
    EXPECT_EQ(loaded.GetCells()[0].aNormal[0], map.GetCells()[0].aNormal[0]);
}

TEST_F(TerrainGeometryMapTest, DamagedRecordsFailOrEmptyTheMapWhileStayingAligned)
{
    // Cell count 5 on a 2 x 2 map: read through, then emptied.
    ByteWriter odd;
    // All five cells are present, each a 4-byte height and two normal bytes, so the reader can
    // consume 30 bytes and leave following data aligned even though 5 is not 2 * 2.
    odd.U8(1).U8(2).U8(1).U8(0).U8(0).U16(5);
    for (int c = 0; c < 5; ++c)
        odd.F32(1.0f).U8(0).U8(0);
    TerrainGeometryMap map;
    bool whole = false;
    EXPECT_TRUE(Load(odd.sBytes, map, &whole));
    EXPECT_TRUE(whole);
    EXPECT_EQ(map.GetSize(), 0);
    EXPECT_EQ(map.GetCellCount(), 0u);
    // A count promising more than the bytes left fails before any reservation.
    ByteWriter truncated;
    // 65025 is 255 * 255, so the count agrees with the size and the missing bytes are the reason
    // to fail: the cells need 65025 * 6 = 390150 bytes and 4 are there.
    truncated.U8(1).U8(255).U8(1).U8(0).U8(0).U16(65025).F32(1.0f);
    TerrainGeometryMap other;
    EXPECT_FALSE(Load(truncated.sBytes, other));
    EXPECT_EQ(other.GetCellCount(), 0u);
}

// Bilinear reference in float32, the same operations in the same order.
constexpr const char* kInterpolation = R"(
import struct, sys
f = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]
lines = open(sys.argv[1]).read().split('\n')
size = int(lines[0]); values = [float(x) for x in lines[1].split()]
def span(t):
    m = size - 1
    fu = f(m * t)
    lo = min(int(fu), m); hi = min(lo + 1, m)
    if lo == hi: return lo, hi, 0.0, 1.0
    a = f(fu - lo)
    return lo, hi, f(1 - a), a
for line in lines[2:]:
    if not line: continue
    u, v = (float(x) for x in line.split())
    i0, i1, wa0, wa1 = span(u); j0, j1, wb0, wb1 = span(v)
    V = lambda i, j: values[j * size + i]
    low = f(f(wa0 * V(i0, j0)) + f(wa1 * V(i1, j0)))
    high = f(f(wa0 * V(i0, j1)) + f(wa1 * V(i1, j1)))
    print(repr(f(f(wb0 * low) + f(wb1 * high))))
)";

TEST_F(TerrainGeometryMapTest, InterpolatedHeightsMatchAFloat32Reference)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    // Size 1 takes the path of the script where both sample cells are the same and the weights are
    // 0 and 1; the larger sizes blend between neighbours.
    for (uint8_t size : {1, 2, 5, 17})
    {
        TerrainGeometryMap map = MakeMap(size, -50.0f, 50.0f, size);
        std::ostringstream input, ours;
        input << int(size) << "\n";
        char text[64];
        for (uint32_t c = 0; c < map.GetCellCount(); ++c)
        {
            // Nine significant digits restore a float32 exactly, so the script starts from the
            // same heights and fractions as the engine.
            std::snprintf(text, sizeof(text), "%.9g ", map.GetCells()[c].fHeight);
            input << text;
        }
        input << "\n";
        for (int q = 0; q < 40; ++q)
        {
            // The first query is the far corner, which random fractions would hardly hit. There
            // the cell index reaches size - 1 and its neighbour has to stay inside the grid.
            const float u = q == 0 ? 1.0f : fraction(random), v = q == 0 ? 1.0f : fraction(random);
            std::snprintf(text, sizeof(text), "%.9g %.9g\n", u, v);
            input << text;
            std::snprintf(text, sizeof(text), "%.9g\n", map.GetInterpolatedHeight(u, v));
            ours << text;
        }
        const std::string path = oFolder.WriteFile("heights", input.str());
        std::istringstream reference(RunPython(oFolder, kInterpolation, {path}).value_or(""));
        std::istringstream mine(ours.str());
        for (int q = 0; q < 40; ++q)
        {
            double expected = 0, got = 0;
            // An empty result from a failed script run stops the test here, before meaningless
            // zeros are compared.
            ASSERT_TRUE(bool(reference >> expected)) << int(size);
            mine >> got;
            EXPECT_NEAR(got, expected, 1e-4 * std::max(1.0, std::fabs(expected))) << int(size) << " " << q;
        }
        EXPECT_EQ(map.GetInterpolatedHeight(1.0f, 1.0f), map.GetCells()[map.GetCellCount() - 1].fHeight);
    }
}

TEST_F(TerrainGeometryMapTest, InterpolationEdges)
{
    // With no cells there is nothing to sample, so fixed answers are expected: height 0, the up
    // normal and UV (0, 0). The minimum and maximum keep their start values, the largest float and
    // the smallest positive normal one, which leaves the minimum above the maximum.
    TerrainGeometryMap empty;
    EXPECT_EQ(empty.GetInterpolatedHeight(0.3f, 0.3f), 0.0f);
    EXPECT_EQ(empty.GetInterpolatedNormal(0.3f, 0.3f), Vector3(0, 1, 0));
    EXPECT_EQ(empty.GetInterpolatedRelaxedUV(0.3f, 0.3f), Vector2(0, 0));
    EXPECT_EQ(empty.ComputeMinHeight(), 3.4028235e38f);
    EXPECT_EQ(empty.ComputeMaxHeight(), 1.1754944e-38f);

    TerrainGeometryMap map;
    ASSERT_TRUE(map.SetSize(3));
    map.Clear(-2.0f, Vector3(0, 1, 0));
    // Heights below zero cannot raise the maximum from its tiny positive start, so the result is
    // not the true top of a map lying wholly below 0.
    EXPECT_EQ(map.ComputeMaxHeight(), 1.1754944e-38f);
    EXPECT_EQ(map.ComputeMinHeight(), -2.0f);
    map.SetHeight(1, 1, 6.0f);
    // 0.5 * (3 - 1) = 1 lands right on cell (1, 1), so no neighbour is mixed in.
    EXPECT_EQ(map.GetInterpolatedHeight(0.5f, 0.5f), 6.0f);
    // Blended normals that cancel give the zero vector.
    map.SetNormal(0, 0, Vector3(1, 0, 0));
    map.SetNormal(1, 0, Vector3(-1, 0, 0));
    // u = 0.25 is half way between cells 0 and 1, giving 0.5 * 1 + 0.5 * -1 = 0. Normalising must
    // not divide by that zero length.
    EXPECT_EQ(map.GetInterpolatedNormal(0.25f, 0.0f), Vector3(0, 0, 0));
    EXPECT_NEAR(map.GetInterpolatedNormal(0.0f, 0.0f).x, 1.0f, 1e-6f);
    // Writes outside the grid are ignored.
    map.SetHeight(3, 0, 9.0f);
    map.SetNormal(0, 200, Vector3(1, 0, 0));
    // Without a range check, column 3 of row 0 would be index 3, the first cell of row 1, and the
    // maximum would rise to 9.
    EXPECT_EQ(map.ComputeMaxHeight(), 6.0f);

    TerrainGeometryMap single;
    ASSERT_TRUE(single.SetSize(1));
    single.SetHeight(0, 0, 4.5f);
    for (float t : {0.0f, 0.4f, 1.0f})
        EXPECT_EQ(single.GetInterpolatedHeight(t, 1.0f - t), 4.5f);
}

TEST_F(TerrainGeometryMapTest, NormalsOfLevelAndTiltedGround)
{
    TerrainGeometryMap level;
    ASSERT_TRUE(level.SetSize(4));
    level.ComputeNormals(false);
    for (uint32_t c = 0; c < 16; ++c)
        EXPECT_EQ(level.GetCells()[c].aNormal[1], 127) << c;
    TerrainGeometryMap single;
    ASSERT_TRUE(single.SetSize(1));
    // The normal is set upwards first so that the 0 below shows ComputeNormals wrote it: a lone
    // cell has no neighbours to span a surface, and its normal becomes zero.
    single.Clear(1.0f, Vector3(0, 1, 0));
    single.ComputeNormals(false);
    EXPECT_EQ(single.GetCells()[0].aNormal[1], 0);

    // Planes h = a x + b z (x along j, z along i), unit size 2.
    const float planes[][2] = {{0.3f, 0.0f}, {0.0f, -0.7f}, {0.5f, 0.25f}};
    // The plane's normal is (-a, 1, -b), stored in bytes scaled by 127. For a = 0.3 and b = 0 the
    // length is about 1.044, so x is about -36.5 and y about 121.6; a tolerance of 1 covers the
    // rounding to bytes.
    for (const auto& p : planes)
    {
        TerrainGeometryMap map;
        ASSERT_TRUE(map.SetSize(5));
        map.SetUnitSize(2);
        // The heights include the spacing of 2, so the slopes come out right only if
        // ComputeNormals takes the unit size into account; ignoring it would double them.
        for (uint8_t j = 0; j < 5; ++j)
            for (uint8_t i = 0; i < 5; ++i)
                map.SetHeight(i, j, p[0] * 2.0f * j + p[1] * 2.0f * i);
        map.ComputeNormals(false);
        const Vector3 analytic = Vector3(-p[0], 1.0f, -p[1]).Normalize() * 127.0f;
        // Border cells lack a neighbour on at least one side and are left out of the check.
        for (uint8_t j = 1; j < 4; ++j)
            for (uint8_t i = 1; i < 4; ++i)
            {
                const int8_t* n = map.GetCells()[j * 5 + i].aNormal;
                EXPECT_NEAR(n[0], analytic.x, 1.0f);
                EXPECT_NEAR(n[1], analytic.y, 1.0f);
                EXPECT_NEAR(n[2], analytic.z, 1.0f);
            }
    }
}

// A coordinate is the distance walked along the surface from the edge divided by the whole length
// of that row or column, so level ground gives even steps of 1/4 on a 5 x 5 map. Here x follows i
// and y follows j, while in the normals above x follows j.
TEST_F(TerrainGeometryMapTest, RelaxedUVsFollowTheArcLength)
{
    TerrainGeometryMap flat;
    ASSERT_TRUE(flat.SetSize(5));
    flat.Clear(2.0f, Vector3(0, 1, 0));
    ASSERT_TRUE(flat.ComputeRelaxedUVs(0));
    ASSERT_EQ(flat.GetRelaxedUVCount(), 25u);
    for (uint8_t j = 0; j < 5; ++j)
        for (uint8_t i = 0; i < 5; ++i)
        {
            const Vector2 uv = flat.GetRelaxedUVs()[j * 5 + i];
            EXPECT_NEAR(uv.x, i / 4.0f, 1e-6f);
            EXPECT_NEAR(uv.y, j / 4.0f, 1e-6f);
        }
    // Smoothing keeps a flat map's even spacing and the border.
    ASSERT_TRUE(flat.ComputeRelaxedUVs(5));
    EXPECT_NEAR(flat.GetRelaxedUVs()[2 * 5 + 1].x, 0.25f, 1e-6f);
    EXPECT_NEAR(flat.GetInterpolatedRelaxedUV(0.5f, 0.75f).y, 0.75f, 1e-6f);
    // A steep step stretches the coordinates across it.
    TerrainGeometryMap step;
    ASSERT_TRUE(step.SetSize(3));
    step.SetHeight(2, 0, 10.0f);
    ASSERT_TRUE(step.ComputeRelaxedUVs(0));
    // Row 0 has heights 0, 0, 10 at unit spacing. Its segments are 1 and sqrt(1 + 100), about
    // 10.05, so the middle cell sits at 1 / 11.05, about 0.09, instead of 0.5.
    EXPECT_NEAR(step.GetRelaxedUVs()[1].x, 1.0f / (1.0f + std::sqrt(101.0f)), 1e-5f);
    TerrainGeometryMap single;
    ASSERT_TRUE(single.SetSize(1));
    ASSERT_TRUE(single.ComputeRelaxedUVs(3));
    // A single cell has length 0 along both axes, and the expected (0, 0) rules out a division by
    // it.
    EXPECT_EQ(single.GetRelaxedUVs()[0], Vector2(0, 0));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
