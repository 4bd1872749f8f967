/*
 * Checks terrain height maps as named resources: their value grid, their sampling, and the .hmp
 * files they are saved to and loaded from. Maps come from the kernel's resource factory, and the
 * fixture points the kernel's work path at a temporary folder, so a resource name leads to a file
 * under Resources/HeightMaps there. Python reads a file the engine wrote and writes another for
 * the engine to load, which tests the two directions separately. Each test gives its references
 * back with Release.
 */
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "TerrainRecordTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::RunPython;

class TerrainHeightMapTest : public TerrainRecordFixture
{
protected:
    void SetUp() override
    {
        TerrainRecordFixture::SetUp();
        // Save and Load take no path, so this setting is what makes them meet the files that
        // FilePath names.
        Kernel::GetInstance()->SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    }
    // A map made by the factory under a name (one reference for the caller).
    TerrainHeightMap* Make(const char* name)
    {
        Resource* resource =
            Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeHeightMap);
        EXPECT_NE(resource, nullptr);
        EXPECT_EQ(resource ? resource->GetType() : 0u, Resource::kTypeHeightMap);
        resource->SetName(String(name));
        // The cast relies on the type check above, since the factory hands back the base class.
        return static_cast<TerrainHeightMap*>(resource);
    }
    std::string FilePath(const char* name) { return oFolder.Join(std::string("Resources/HeightMaps/") + name + ".hmp"); }
};

TEST_F(TerrainHeightMapTest, EmptyAndNegativeMapsReportTheStartValues)
{
    TerrainHeightMap* map = Make("Empty");
    // An empty map samples as 1, unlike a geometry map, which gives 0.
    EXPECT_EQ(map->GetInterpolatedValue(0.4f, 0.6f), 1.0f);
    EXPECT_EQ(map->GetUnitSize(), 1);
    EXPECT_TRUE(map->GetFlags() & Resource::kFlagSaveable);
    float lowest = 0.0f, highest = 0.0f;
    map->FindValueRange(lowest, highest);
    EXPECT_EQ(lowest, 3.4028235e38f);
    EXPECT_EQ(highest, 1.1754944e-38f);
    ASSERT_TRUE(map->SetSize(2, 2));
    map->Clear(-5.0f);
    map->SetValue(1, 0, -2.0f);
    map->FindValueRange(lowest, highest);
    EXPECT_EQ(lowest, -5.0f);
    // Both values in use are negative, so the highest stays at its start, the smallest positive
    // normal float, and does not become -2.
    EXPECT_EQ(highest, std::numeric_limits<float>::min());
    map->Release();
}

// A fraction is scaled by the width 4, not by 3. At 0.9 that gives 3.6: cell 3 has no right
// neighbour, so its own 20 is the result, where scaling by 3 would give 2.7 and a blend of 17. At
// 0.7 it gives 2.8, so cells 2 and 3 mix as 0.2 and 0.8 to 18.
TEST_F(TerrainHeightMapTest, SamplesOverTheWidthNotTheLastIndex)
{
    TerrainHeightMap* map = Make("Sampled");
    ASSERT_TRUE(map->SetSize(4, 2));
    EXPECT_EQ(map->GetValueCount(), 8u);
    for (uint16_t y = 0; y < 2; ++y)
    {
        // Both rows get the same values, so the blend in y cannot change the result.
        map->SetValue(2, y, 10.0f);
        map->SetValue(3, y, 20.0f);
    }
    EXPECT_FLOAT_EQ(map->GetInterpolatedValue(0.9f, 0.3f), 20.0f);
    EXPECT_NEAR(map->GetInterpolatedValue(0.7f, 0.3f), 0.2f * 10.0f + 0.8f * 20.0f, 1e-4f);
    // Cells outside the grid are ignored rather than written past the values.
    map->SetValue(4, 0, 99.0f);
    map->SetValue(0, 2, 99.0f);
    float lowest = 0.0f, highest = 0.0f;
    map->FindValueRange(lowest, highest);
    // Without the bounds check (4, 0) would fall on index 4, the start of row 1, and (0, 2) on
    // index 8, just past the 8 values.
    EXPECT_EQ(highest, 20.0f);
    // The same size keeps the values; another one zeroes them.
    ASSERT_TRUE(map->SetSize(4, 2));
    EXPECT_EQ(map->GetValues()[3], 20.0f);
    ASSERT_TRUE(map->SetSize(3, 3));
    EXPECT_EQ(map->GetValues()[8], 0.0f);
    map->Release();
}

TEST_F(TerrainHeightMapTest, FileRoundTripsThroughPython)
{
    TerrainHeightMap* map = Make("Small");
    ASSERT_TRUE(map->SetSize(3, 2));
    ASSERT_TRUE(map->SetUnitSize(7));
    // Quarter steps are exact in binary, so the numbers Python prints can be compared as text.
    for (uint16_t y = 0; y < 2; ++y)
        for (uint16_t x = 0; x < 3; ++x)
            map->SetValue(x, y, float(x) + 0.25f * float(y) - 1.0f);
    // The flag is set by hand so that the check after Save shows it was cleared.
    map->AddFlags(Resource::kFlagModified);
    std::filesystem::create_directories(oFolder.Join("Resources/HeightMaps"));
    EXPECT_TRUE(map->Save());
    EXPECT_FALSE(map->HasBeenModified());
    map->Release();

    // Reads the file written above, then writes another for the engine to read.
    const char* script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
n, = struct.unpack_from('<I', data, 0)
tag = data[4:4 + n].decode(); pos = 4 + n
version = data[pos]; pos += 1
w, h, unit, r0, r1, count = struct.unpack_from('<3H2BI', data, pos); pos += 12
values = struct.unpack_from('<%df' % count, data, pos); pos += 4 * count
assert pos == len(data)
print(tag, version, w, h, unit, r0, r1, count, ' '.join(repr(v) for v in values))
out = struct.pack('<I3sB', 3, b'TwP', 0) + struct.pack('<3H2BI', 2, 2, 5, 9, 8, 4)
out += struct.pack('<4f', 1.5, -2.0, 3.25, 4.0)
open(sys.argv[2], 'wb').write(out)
)";
    // Python's file carries the tag TwP and non-zero reserved bytes, where the engine wrote TwX
    // and zeros. The loader is expected to take this tag and to keep the reserved bytes.
    const std::string out = RunPython(oFolder, script, {FilePath("Small"), FilePath("Python")}).value_or("");
    EXPECT_EQ(out, "TwX 0 3 2 7 0 0 6 -1.0 0.0 1.0 -0.75 0.25 1.25\n");

    Resource* loaded = Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeHeightMap,
                                                                               String("Python"));
    ASSERT_NE(loaded, nullptr);
    TerrainHeightMap* python = static_cast<TerrainHeightMap*>(loaded);
    EXPECT_EQ(python->GetWidth(), 2);
    EXPECT_EQ(python->GetHeight(), 2);
    EXPECT_EQ(python->GetUnitSize(), 5);
    EXPECT_EQ(python->GetReservedByte(0), 9);
    EXPECT_EQ(python->GetReservedByte(1), 8);
    // Values run row by row, so index 2 in a map 2 wide is cell (0, 1).
    EXPECT_EQ(python->GetValues()[2], 3.25f);
    EXPECT_EQ(python->GetInterpolatedValue(0.0f, 0.0f), 1.5f);
    loaded->Release();
}

TEST_F(TerrainHeightMapTest, MalformedFilesFailAndLeaveTheMap)
{
    struct Case
    {
        const char* sName;
        std::string sBytes;
    };
    // The records hold 3 values for 2 x 2 cells, 1 value where 2 are promised, a huge count
    // without data, an end inside the header, and an unknown tag on an otherwise complete record.
    // The huge count times 4 bytes does not fit in 32 bits, so a size check has to avoid that
    // overflow.
    const Case cases[] = {
        {"Mismatch", ByteWriter().Header("TwX", 0).U16(2).U16(2).U16(1).U8(0).U8(0).U32(3).F32(1).F32(2).F32(3).sBytes},
        {"Short", ByteWriter().Header("TwX", 0).U16(2).U16(1).U16(1).U8(0).U8(0).U32(2).F32(1).sBytes},
        {"Huge", ByteWriter().Header("TwX", 0).U16(1).U16(1).U16(1).U8(0).U8(0).U32(0xFFFFFFFFu).sBytes},
        {"Header", ByteWriter().Header("TwX", 0).U16(2).sBytes},
        {"Tag", ByteWriter().Header("Bad", 0).U16(1).U16(1).U16(1).U8(0).U8(0).U32(1).F32(1).sBytes},
    };
    for (const Case& entry : cases)
    {
        oFolder.WriteFile(std::string("Resources/HeightMaps/") + entry.sName + ".hmp", entry.sBytes);
        TerrainHeightMap* map = Make(entry.sName);
        // The map holds a value before loading, so a loader that resized or filled it before
        // noticing the bad data would be caught.
        ASSERT_TRUE(map->SetSize(1, 1));
        map->SetValue(0, 0, 42.0f);
        EXPECT_FALSE(map->Load()) << entry.sName;
        EXPECT_EQ(map->GetValueCount(), 1u) << entry.sName;
        EXPECT_EQ(map->GetValues()[0], 42.0f) << entry.sName;
        map->Release();
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
