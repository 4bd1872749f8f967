/*
 * Checks that material, vegetation and road layers load from records of many data block versions
 * and are saved in the newest form. A Python script builds the records field by field, adding or
 * leaving out fields by version, so the reader is tested against a separate description of the
 * layout. Build turns specs into bytes, LoadVersioned feeds them to a layer along with the
 * version, and the getters show stored values or defaults. Loading a record and comparing the
 * output of Save with the expected bytes covers the writer.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"

#include "TerrainRecordTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;

// Writes layer records of older data block versions, field by field as the record
// tables give them. Arguments: the output folder, then specs "kind:version:variant",
// each written to <folder>/<kind>_<version>_<variant>. Variants: material "full"
// stores chunk 9's mask as 2 x 2 bytes of 255 ("empty" as the byte 0) and "repeat"
// lists chunk 5 twice; vegetation variants are the layer type.
constexpr const char* kLayerBuilder = R"(
import struct, sys
def s(text): return struct.pack('<I', len(text)) + text.encode()
def f(*values): return struct.pack('<%df' % len(values), *values)
def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def mask(values): return u8(0) if not values else u8(2) + bytes(values)
def material(v, variant):
    b = u8(7)
    if v >= 6: b += u8(3)
    b += u8(0x4C) + s('Alb') + s('Nrm') + f(0.5, 0.25) + f(2, 3)
    if v <= 3: b += u32(0xDEADBEEF) * 3
    if v >= 7: b += f(0.1, 0.9, 0.2)
    if v >= 8: b += f(0.3)
    if v >= 24: b += f(-5, 50, 1, 2) + f(0.75)
    if v >= 25: b += u16(4)
    entries = [(5, [1, 2, 3, 4]), (9, [255] * 4 if variant == 'full' else [])]
    if variant == 'repeat': entries.insert(1, (5, [9, 9, 9, 9]))
    b += u16(len(entries))
    for index, values in entries:
        b += u16(index)
        if v >= 28: b += mask(values)
    if v >= 15: b += s('Mat')
    if v >= 16: b += u32(0x11223344)
    return b
def vegetation(v, variant):
    t = int(variant)
    b = u8(t) + u8(0x06) + u32(0x10203040) + f(2, 3) + f(100, 0.5, 0.25)
    if v >= 2: b += f(0.1, 0.8)
    if v >= 21: b += f(0.2, 0.7)
    if v >= 29: b += f(-1, 2, 3, 4)
    if v >= 3: b += f(0.4, 2.5)
    if v >= 20: b += f(0.3, 0.6)
    if v >= 33: b += f(0.9)
    if t in (0, 1): b += s('')
    b += u16(1) + u16(3)
    if v >= 27: b += mask([0, 128, 255, 7])
    if v >= 36: b += s('Veg')
    return b
def road(v, variant):
    b = s('Road') + u8(1) + u8(0x12) + s('A') + s('B') + f(1.5) + u32(0x55667788)
    if v >= 35: b += f(3, 9)
    b += u16(2)
    b += u8(int(variant)) + u16(2) + f(1, 2, 3, 4, 5, 6)
    b += u8(3) + u16(1) + f(7, 8, 9)
    b += u16(2) + u16(7) + u16(8)
    return b
kinds = {'material': material, 'vegetation': vegetation, 'road': road}
for spec in sys.argv[2:]:
    kind, version, variant = spec.split(':')
    open('%s/%s_%s_%s' % (sys.argv[1], kind, version, variant), 'wb').write(kinds[kind](int(version), variant))
)";

class TerrainLayerRecordTest : public TerrainRecordFixture
{
protected:
    // The records of the specs, built by Python, as bytes.
    std::vector<std::string> Build(const std::vector<std::string>& specs)
    {
        // The folder goes first, as the script takes its first argument for the output folder and
        // the rest for specs.
        std::vector<std::string> arguments{oFolder.GetPathWithSlash()};
        arguments.insert(arguments.end(), specs.begin(), specs.end());
        EXPECT_TRUE(RunPython(oFolder, kLayerBuilder, arguments).has_value());
        std::vector<std::string> records;
        // The loop works on a copy of each spec, which it turns into the script's file name:
        // "road:35:2" becomes road_35_2. Records come back in the order of the specs, so callers
        // can pair them by index.
        for (std::string spec : specs)
        {
            for (char& c : spec)
                c = c == ':' ? '_' : c;
            records.push_back(ReadWholeFile(oFolder.Join(spec)));
        }
        return records;
    }
};

TEST_F(TerrainLayerRecordTest, MaterialLayersReadEachVersionsFields)
{
    // The versions sit around points where the layout changes: 3 still has three extra words, 5
    // has neither those nor the operator, 7 lacks the fourth slope float, 24 has no relaxing
    // iterations, 27 lists chunks without masks, and 36 is the newest.
    const std::vector<int> versions{3, 5, 7, 24, 27, 28, 36};
    std::vector<std::string> specs;
    for (int version : versions)
        specs.push_back("material:" + std::to_string(version) + ":plain");
    const std::vector<std::string> records = Build(specs);
    for (size_t k = 0; k < versions.size(); ++k)
    {
        const int v = versions[k];
        SCOPED_TRACE(v);
        TerrainMaterialLayer layer;
        bool whole = false;
        // The version is passed beside the bytes because the record itself does not contain it;
        // with a wrong one the fields would be read from the wrong places.
        ASSERT_TRUE(LoadVersioned(records[k], layer, uint8_t(v), whole));
        EXPECT_TRUE(whole);
        EXPECT_EQ(layer.GetExtraByte(), 7);
        // A field that the version lacks has to keep the layer's default, while the fields after
        // it still line up.
        EXPECT_EQ(layer.GetOperator(), v >= 6 ? 3 : 0);
        EXPECT_EQ(layer.GetFlags(), 0x4C);
        EXPECT_EQ(std::string(layer.GetNormalMapName().GetBuffer()), "Nrm");
        EXPECT_EQ(layer.GetUVScale().y, 3.0f);
        // Version 7 stores three slope floats and version 8 adds the fourth, so entries 1 and 3
        // switch from default to stored at different versions.
        EXPECT_EQ(layer.GetSlopeRange()[1], v >= 7 ? 0.9f : 1.0f);
        EXPECT_EQ(layer.GetSlopeRange()[3], v >= 8 ? 0.3f : 0.0f);
        EXPECT_EQ(layer.GetHeightRange()[0], v >= 24 ? -5.0f : -10000.0f);
        EXPECT_EQ(layer.GetHeightRange()[1], v >= 24 ? 50.0f : 10000.0f);
        EXPECT_EQ(layer.GetSoftness(), v >= 24 ? 0.75f : 0.0f);
        EXPECT_EQ(layer.GetRelaxingIterations(), v >= 25 ? 4 : 0);
        // In version 3 twelve more bytes follow the UV scale. The reader must pass over them, or
        // this count and all that comes after it would be wrong.
        ASSERT_EQ(layer.GetChunks().GetList().GetCount(), 2u);
        EXPECT_EQ(layer.GetChunks().GetList()[1], 9u);
        ASSERT_NE(layer.GetChunks().GetMask(5), nullptr);
        // Before version 28 a chunk is a bare index, and it still gets a mask, of size 0.
        EXPECT_EQ(layer.GetChunks().GetMask(5)->GetSize(), v >= 28 ? 2 : 0);
        EXPECT_EQ(std::string(layer.GetName().GetBuffer()), v >= 15 ? "Mat" : "");
        EXPECT_EQ(layer.GetColor().GetRGBA(), v >= 16 ? 0x11223344u : 0xFFFFFFFFu);
    }
    // The newest form is what Save writes, byte for byte.
    TerrainMaterialLayer layer;
    bool whole = false;
    // Chunk 9 already has the one-byte mask in this record, so Save has nothing to shorten and the
    // bytes can be equal.
    ASSERT_TRUE(LoadVersioned(records.back(), layer, 36, whole));
    EXPECT_EQ(ReadWholeFile(Save(layer)), records.back());
}

TEST_F(TerrainLayerRecordTest, FullMasksAreWrittenAsTheByteZeroAndRepeatsAreDropped)
{
    const std::vector<std::string> records =
        Build({"material:36:full", "material:36:empty", "material:28:repeat", "material:27:repeat"});
    TerrainMaterialLayer full;
    bool whole = false;
    ASSERT_TRUE(LoadVersioned(records[0], full, 36, whole));
    EXPECT_EQ(full.GetChunks().GetMask(9)->GetSize(), 2);
    // The two records differ only in chunk 9's mask, so equality shows that four bytes of 255
    // became the byte 0. Save also shrinks the mask in the layer itself, which is why its size is
    // 2 before this line and 0 after it.
    EXPECT_EQ(ReadWholeFile(Save(full)), records[1]);
    EXPECT_EQ(full.GetChunks().GetMask(9)->GetSize(), 0);

    // Record 2 has masks and record 3 has none. A repeated chunk adds neither a list entry nor a
    // mask, but its mask bytes still have to be consumed: the name "Mat" comes after them and
    // would be misread otherwise.
    for (int k : {2, 3})
    {
        TerrainMaterialLayer repeated;
        ASSERT_TRUE(LoadVersioned(records[size_t(k)], repeated, uint8_t(k == 2 ? 28 : 27), whole));
        EXPECT_TRUE(whole);
        EXPECT_EQ(repeated.GetChunks().GetList().GetCount(), 2u);
        EXPECT_EQ(repeated.GetChunks().GetMasks().GetCount(), 2u);
        EXPECT_EQ(std::string(repeated.GetName().GetBuffer()), "Mat");
    }
    TerrainMaterialLayer first;
    ASSERT_TRUE(LoadVersioned(records[2], first, 28, whole));
    // The first entry for chunk 5 wins: its mask starts with 1, the repeated one's with 9.
    EXPECT_EQ(first.GetChunks().GetMask(5)->GetValue(0, 0), 1);
}

TEST_F(TerrainLayerRecordTest, VegetationLayersReadEachVersionsFields)
{
    const std::vector<int> versions{2, 3, 28, 29, 32, 35, 36};
    std::vector<std::string> specs;
    for (int version : versions)
        specs.push_back("vegetation:" + std::to_string(version) + ":0");
    // This goes last, at index versions.size(), so the loop over the versions does not reach it
    // and the byte comparison can address it.
    specs.push_back("vegetation:36:2");
    const std::vector<std::string> records = Build(specs);
    for (size_t k = 0; k < versions.size(); ++k)
    {
        const int v = versions[k];
        SCOPED_TRACE(v);
        TerrainVegetationLayer layer;
        bool whole = false;
        ASSERT_TRUE(LoadVersioned(records[k], layer, uint8_t(v), whole));
        EXPECT_TRUE(whole);
        EXPECT_EQ(layer.GetFlags(), 0x06);
        EXPECT_EQ(layer.GetGrassColor().GetRGBA(), 0x10203040u);
        EXPECT_EQ(layer.GetGrassDensity(), 0.25f);
        EXPECT_EQ(layer.GetGrassSlopeRange()[1], 0.8f);
        // The second slope pair arrives with version 21, so versions 2 and 3 show the default here
        // although entry 1 above is already stored.
        EXPECT_EQ(layer.GetGrassSlopeRange()[3], v >= 21 ? 0.7f : 0.0f);
        EXPECT_EQ(layer.GetGrassHeightRange()[0], v >= 29 ? -1.0f : -10000.0f);
        // A version 2 record goes from the first slope pair to the texture name, so the wind,
        // light map and scale fields all show defaults there, such as 0.2 and 1.0 for the wind.
        EXPECT_EQ(layer.GetWindAmplitude(), v >= 3 ? 0.4f : 0.2f);
        EXPECT_EQ(layer.GetWindSpeed(), v >= 3 ? 2.5f : 1.0f);
        EXPECT_EQ(layer.GetLightMapMix(), v >= 20 ? 0.6f : 0.0f);
        EXPECT_EQ(layer.GetScaleRandomFactor(), v >= 33 ? 0.9f : 0.7f);
        EXPECT_EQ(layer.GetGrassTexture(), nullptr);
        EXPECT_EQ(layer.GetMaxVisibleInstances(), 1000000u);
        EXPECT_EQ(layer.GetGrassTextureFilteringMode(), 1);
        ASSERT_NE(layer.GetChunks().GetMask(3), nullptr);
        // From version 27 on the chunk index is followed by a 2 x 2 mask; older records leave the
        // mask at size 0.
        EXPECT_EQ(layer.GetChunks().GetMask(3)->GetSize(), v >= 27 ? 2 : 0);
        EXPECT_EQ(std::string(layer.GetName().GetBuffer()), v >= 36 ? "Veg" : "");
    }
    // Types 0 and 2 write the newest form byte for byte; type 2 has no resource name.
    for (size_t k : {versions.size() - 1, versions.size()})
    {
        TerrainVegetationLayer layer;
        bool whole = false;
        ASSERT_TRUE(LoadVersioned(records[k], layer, 36, whole));
        EXPECT_TRUE(whole);
        EXPECT_EQ(ReadWholeFile(Save(layer)), records[k]);
    }
    // Even an empty name takes a four-byte length, which is the whole difference between the two
    // records.
    EXPECT_EQ(records.back().size() + 4, records[versions.size() - 1].size());
}

TEST_F(TerrainLayerRecordTest, RoadLayersKeepDefaultWidthsBeforeVersion35AndReadCatmullRomCurves)
{
    // The last part of a road spec is the type byte of the first curve; the second curve has type
    // 3 in all of them. Types 0 and 2 also have to load as Catmull-Rom curves.
    const std::vector<std::string> records = Build({"road:34:0", "road:35:2", "road:36:3"});
    for (int k = 0; k < 2; ++k)
    {
        TerrainRoadLayer road;
        bool whole = false;
        ASSERT_TRUE(LoadVersioned(records[size_t(k)], road, uint8_t(k == 0 ? 34 : 35), whole));
        EXPECT_TRUE(whole);
        EXPECT_EQ(std::string(road.GetName().GetBuffer()), "Road");
        EXPECT_EQ(road.GetFlags(), 0x12);
        EXPECT_EQ(std::string(road.GetStoredName(1).GetBuffer()), "B");
        EXPECT_EQ(road.GetStoredValue(), 1.5f);
        // Version 34 has no widths, so the defaults 2 and 8 remain, while version 35 stores 3 and
        // 9.
        EXPECT_EQ(road.GetInnerWidth(), k == 0 ? 2.0f : 3.0f);
        EXPECT_EQ(road.GetOuterWidth(), k == 0 ? 8.0f : 9.0f);
        ASSERT_EQ(road.GetCurves().GetCount(), 2u);
        for (const Curve3& curve : road.GetCurves())
            EXPECT_EQ(curve.GetType(), Curve3::kCurveTypeCatmullRom);
        // Points are three floats each, so the values 1 to 6 make (1, 2, 3) and (4, 5, 6), and
        // point 1 has z = 6.
        EXPECT_EQ(road.GetCurves()[0].GetPointAt(1).z, 6.0f);
        EXPECT_EQ(road.GetCurves()[1].GetPointCount(), 1u);
        ASSERT_EQ(road.GetKeys().GetCount(), 2u);
        EXPECT_EQ(road.GetKeys()[1], 8u);
    }
    TerrainRoadLayer road;
    bool whole = false;
    // A version 35 record can be read as 36 because the builder lays out roads the same way for
    // both. The curve loaded from type 2 is written as type 3, which makes the output equal to the
    // third record.
    ASSERT_TRUE(LoadVersioned(records[1], road, 36, whole));
    EXPECT_EQ(ReadWholeFile(Save(road)), records[2]);
}

TEST_F(TerrainLayerRecordTest, TruncatedAndOversizedRecordsFail)
{
    const std::vector<std::string> records = Build({"material:36:plain", "vegetation:36:0", "road:36:3"});
    // Cutting one byte damages just the last field: the material's colour, the vegetation layer's
    // name or the road's second key. The longer cuts end the data further up, so a failed read has
    // to reach the result from different places.
    for (size_t cut : {size_t(1), size_t(20), size_t(40)})
    {
        TerrainMaterialLayer material;
        TerrainVegetationLayer vegetation;
        TerrainRoadLayer road;
        bool whole = false;
        EXPECT_FALSE(LoadVersioned(records[0].substr(0, records[0].size() - cut), material, 36, whole)) << cut;
        EXPECT_FALSE(LoadVersioned(records[1].substr(0, records[1].size() - cut), vegetation, 36, whole)) << cut;
        EXPECT_FALSE(LoadVersioned(records[2].substr(0, records[2].size() - cut), road, 36, whole)) << cut;
    }
    // A road curve promising more points than the record holds.
    ByteWriter road;
    // Everything up to the curve is complete, widths included. The curve then promises 0xFFFF
    // points, which at 12 bytes each need 786420 bytes, while a single float of 4 bytes is left.
    road.Text("R").U8(0).U8(0).Text("").Text("").F32(0).U32(0).F32(1).F32(2).U16(1).U8(3).U16(0xFFFF).F32(1);
    TerrainRoadLayer layer;
    bool whole = false;
    EXPECT_FALSE(LoadVersioned(road.sBytes, layer, 36, whole));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
