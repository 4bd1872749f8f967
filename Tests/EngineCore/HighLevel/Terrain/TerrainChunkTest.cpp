/*
 * Checks how a terrain chunk reads records of several versions, writes them back, sorts its
 * vegetation anchors for the camera and takes a mesh. Small records come from a Python script
 * through Build, large ones from ChunkWithEntries, and both go through LoadVersioned. The chunk
 * reaches its transform and its mesh through an object: the fixture gives oChunk one and takes it
 * back before the base teardown, while tests with chunks of their own call AttachObject where they
 * need it. Two tests compare load times of equally large records, so that work growing with the
 * square of the entry count is noticed.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "Support/GrowthTiming.h"
#include "TerrainRecordTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;

// Writes chunk records of older data block versions as the record table gives them.
// Arguments: the output folder, then specs "version:variant" written to
// <folder>/chunk_<version>_<variant>. Variant "sorted" lists the entries by ascending
// layer index; "repeat" lists layer 4 twice.
constexpr const char* kChunkBuilder = R"(
import struct, sys
def s(text): return struct.pack('<I', len(text)) + text.encode()
def f(*values): return struct.pack('<%df' % len(values), *values)
def chunk(v, variant):
    b = struct.pack('<I', 0x11F) + f(10, 20, 30) + f(-16, -1, -16) + f(16, 5, 16)
    # An empty geometry map record, as the engine writes one.
    b += struct.pack('<5B', 1, 0, 1, 1, 0) + f(3.4028235e38) + struct.pack('<H', 0)
    b += s('Alb') + s('Nrm')
    if v >= 18: b += s('Lit')
    def anchor(x, scale):
        a = f(x, 1, 2) + struct.pack('<9b', 127, 0, 0, 0, 127, 0, 0, 0, -127)
        if v < 30: a += struct.pack('<B', scale)
        return a + struct.pack('<I', 0x11223380)
    entries = [(4, [anchor(1, 0x40), anchor(2, 0x41)]), (1, [anchor(3, 0x42)])]
    if variant == 'sorted': entries.reverse()
    if variant == 'repeat': entries.append((4, [anchor(5, 0x43)]))
    b += struct.pack('<I', len(entries))
    for layer, anchors in entries:
        b += struct.pack('<II', layer, len(anchors)) + b''.join(anchors)
    return b
for spec in sys.argv[2:]:
    version, variant = spec.split(':')
    open('%s/chunk_%s_%s' % (sys.argv[1], version, variant), 'wb').write(chunk(int(version), variant))
)";

// Holds one chunk with an object for the tests that need no more, and the helpers that build
// records and anchors.
class TerrainChunkTest : public TerrainRecordFixture
{
protected:
    void SetUp() override
    {
        TerrainRecordFixture::SetUp();
        AttachObject(oChunk);
    }
    void TearDown() override
    {
        // The object goes before the kernel that made it.
        oChunk.SetObject(nullptr);
        TerrainRecordFixture::TearDown();
    }
    // The chunk keeps its own reference, so the one from CreateObject is released and the chunk is
    // left as the object's holder. A failed ASSERT here only leaves this helper; the calling test
    // goes on.
    void AttachObject(TerrainChunk& chunk)
    {
        Object* object = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeShape, 0);
        ASSERT_NE(object, nullptr);
        chunk.SetObject(object);
        object->Release();
    }
    // Runs the script once for all specs and returns the records in the order of the specs. A spec
    // such as "36:sorted" is read back from chunk_36_sorted.
    std::vector<std::string> Build(const std::vector<std::string>& specs)
    {
        std::vector<std::string> arguments{oFolder.GetPathWithSlash()};
        arguments.insert(arguments.end(), specs.begin(), specs.end());
        EXPECT_TRUE(RunPython(oFolder, kChunkBuilder, arguments).has_value());
        std::vector<std::string> records;
        // A copy of the spec, because its colon is replaced to form the file name.
        for (std::string spec : specs)
        {
            spec[spec.find(':')] = '_';
            records.push_back(ReadWholeFile(oFolder.Join("chunk_" + spec)));
        }
        return records;
    }
    // Adds anchors at those x offsets to the vegetation entry of layer 0.
    void AddAnchors(std::initializer_list<float> offsets)
    {
        // The entry has to exist before the loop, which dereferences what Get(0) returns.
        oChunk.GetVegetationInfos().AddEmpty(0);
        for (float x : offsets)
        {
            TerrainChunk::EntityAnchor anchor;
            anchor.vPosition = Vector3(x, 0.0f, 0.0f);
            oChunk.GetVegetationInfos().Get(0)->aAnchors.Add(anchor);
        }
    }
    // Reads the anchors in their present order; x alone identifies each one because AddAnchors
    // leaves y and z at 0. Entry 0 must exist.
    std::vector<float> AnchorOffsets()
    {
        std::vector<float> offsets;
        for (const TerrainChunk::EntityAnchor& anchor : oChunk.GetVegetationInfos().Get(0)->aAnchors)
            offsets.push_back(anchor.vPosition.x);
        return offsets;
    }

    TerrainChunk oChunk;
};

TEST_F(TerrainChunkTest, RecordsOfEachVersionLoadAndClearTheModifiedBits)
{
    // The versions lie on both sides of the two format changes: 18 adds the light map name, and 30
    // drops the scale byte of each anchor.
    const std::vector<int> versions{17, 18, 29, 30, 36};
    std::vector<std::string> specs;
    for (int version : versions)
        specs.push_back(std::to_string(version) + ":plain");
    const std::vector<std::string> records = Build(specs);
    for (size_t k = 0; k < versions.size(); ++k)
    {
        const int v = versions[k];
        SCOPED_TRACE(v);
        TerrainChunk chunk;
        AttachObject(chunk);
        bool whole = false;
        ASSERT_TRUE(LoadVersioned(records[k], chunk, uint8_t(v), whole));
        EXPECT_TRUE(whole);
        // The record holds 0x11F. Loading clears the bits 0x1E and keeps the others, which leaves
        // 0x101.
        EXPECT_EQ(chunk.GetFlags(), 0x101u);
        EXPECT_EQ(chunk.GetObject()->GetTransform().GetTranslation(), Vector3(10, 20, 30));
        EXPECT_EQ(chunk.GetBoundingBox().max, Vector3(16, 5, 16));
        EXPECT_EQ(chunk.GetGeometryMap().GetSize(), 0);
        EXPECT_EQ(std::string(chunk.GetNormalTextureName().GetBuffer()), "Nrm");
        EXPECT_EQ(std::string(chunk.GetLightTextureName().GetBuffer()), v >= 18 ? "Lit" : "");
        const auto& table = chunk.GetVegetationInfos();
        ASSERT_EQ(table.GetCount(), 2u);
        // The script writes layer 4 before layer 1, yet key 1 comes first: the table is kept by
        // ascending layer. Get looks up by layer, GetKeyAt by position.
        EXPECT_EQ(*table.GetKeyAt(0), 1u);
        const auto& anchors = table.Get(4)->aAnchors;
        ASSERT_EQ(anchors.GetCount(), 2u);
        EXPECT_EQ(anchors[1].vPosition, Vector3(2, 1, 2));
        // The last of the nine axis bytes; it must be read as signed to give -127 and not 129.
        EXPECT_EQ(anchors[1].aAxes[2][2], -127);
        // Before version 30 the scale byte takes the place of the colour's lowest byte. The second
        // anchor has scale 0x41, so 0x11223380 becomes 0x11223341.
        EXPECT_EQ(anchors[1].oColor.GetRGBA(), v >= 30 ? 0x11223380u : 0x11223341u);
    }
    // Save writes the newest form, entries by ascending layer index.
    TerrainChunk chunk;
    AttachObject(chunk);
    bool whole = false;
    // The sorted variant is needed for a byte comparison, because a record listing layer 4 first
    // would be saved in another order.
    ASSERT_TRUE(LoadVersioned(Build({"36:sorted"})[0], chunk, 36, whole));
    // Sets bit 0x02 on top of 0x101, then takes it away again so that the flags saved below are
    // those left by the load.
    chunk.SetGeometryModified(true);
    EXPECT_EQ(chunk.GetFlags(), 0x103u);
    chunk.SetGeometryModified(false);
    const std::string saved = ReadWholeFile(Save(chunk));
    std::string expected = Build({"36:sorted"})[0];
    // The flags are stored lowest byte first as 1F 01 00 00, so changing the first byte alone
    // turns 0x11F into 0x101.
    expected[0] = 0x01; // the modified bits were cleared by the load
    EXPECT_EQ(saved, expected);
}

TEST_F(TerrainChunkTest, RepeatedLayerEntriesAppendAndTruncatedRecordsFail)
{
    const std::string repeated = Build({"30:repeat"})[0];
    bool whole = false;
    ASSERT_TRUE(LoadVersioned(repeated, oChunk, 30, whole));
    EXPECT_TRUE(whole);
    ASSERT_EQ(oChunk.GetVegetationInfos().GetCount(), 2u);
    // Two anchors from the first entry of layer 4 and one from its repetition, which goes to the
    // end of the list and adds no third table entry.
    EXPECT_EQ(oChunk.GetVegetationInfos().Get(4)->aAnchors.GetCount(), 3u);
    EXPECT_EQ(oChunk.GetVegetationInfos().Get(4)->aAnchors[2].vPosition.x, 5.0f);

    // The last entry takes 4 + 4 + 25 = 33 bytes. Cutting 1 byte damages its colour, cutting 30
    // leaves 3 bytes of its layer index, and the last cut keeps only the record's first 8 bytes:
    // the flags and one coordinate.
    for (size_t cut : {size_t(1), size_t(30), repeated.size() - 8})
    {
        TerrainChunk chunk;
        AttachObject(chunk);
        EXPECT_FALSE(LoadVersioned(repeated.substr(0, repeated.size() - cut), chunk, 30, whole)) << cut;
    }
    // An anchor count the record cannot hold.
    std::string huge = repeated;
    // The last entry: its layer, its count, then one anchor of 25 bytes.
    const size_t countAt = huge.size() - 25 - 4;
    // Lowest byte first this is 0x0FFFFFFF, or 268435455 anchors, while the record has room for
    // one.
    huge.replace(countAt, 4, std::string("\xFF\xFF\xFF\x0F", 4));
    TerrainChunk chunk;
    AttachObject(chunk);
    EXPECT_FALSE(LoadVersioned(huge, chunk, 30, whole));
}

// A version 36 chunk record with an empty geometry map and one vegetation entry per
// layer index, in the order given, each with anchorsPerEntry anchors.
std::string ChunkWithEntries(const std::vector<uint32_t>& layers, uint32_t anchorsPerEntry = 0)
{
    ByteWriter record;
    // The same values, in the same order, as the script writes: flags, translation, then the box's
    // minimum and maximum.
    record.U32(0x11F).F32(10).F32(20).F32(30).F32(-16).F32(-1).F32(-16).F32(16).F32(5).F32(16);
    record.U8(1).U8(0).U8(1).U8(1).U8(0).F32(3.4028235e38f).U16(0);
    record.Text("Alb").Text("Nrm").Text("Lit");
    record.U32(uint32_t(layers.size()));
    for (uint32_t layer : layers)
    {
        record.U32(layer).U32(anchorsPerEntry);
        for (uint32_t a = 0; a < anchorsPerEntry; ++a)
        {
            // Position, axes and colour.
            record.F32(float(layer)).F32(float(a)).F32(0.0f);
            // Bytes 0, 4 and 8 are the diagonal of the three axes; 127 there and 0 elsewhere gives
            // one axis along each coordinate direction.
            for (int axis = 0; axis < 9; ++axis)
                record.U8(axis % 4 == 0 ? 127 : 0);
            record.U32(0x11223380);
        }
    }
    return record.sBytes;
}

TEST_F(TerrainChunkTest, EntriesRepeatingOneLayerLoadAboutAsFastAsDistinctLayers)
{
    // One-anchor entries that all name layer 0 append to one anchor list: growing it
    // once per entry by exactly one slot would copy the list each time.
    constexpr uint32_t kCount = 6000;
    std::vector<uint32_t> distinct(kCount), repeated(kCount, 0);
    for (uint32_t i = 0; i < kCount; ++i)
        distinct[i] = i;
    // Both records have 6000 entries of one anchor and the same number of bytes, so a difference
    // in time comes from how the entries are stored and not from reading them.
    const std::string records[] = {ChunkWithEntries(distinct, 1), ChunkWithEntries(repeated, 1)};
    const auto secondsToLoad = [&](int kind) {
        return Quarrion::Tests::ShortestSeconds([&] {
            // No object is attached: a record is expected to load whole without one.
            TerrainChunk chunk;
            bool whole = false;
            ASSERT_TRUE(LoadVersioned(records[kind], chunk, 36, whole));
            EXPECT_TRUE(whole);
            const auto& table = chunk.GetVegetationInfos();
            ASSERT_EQ(table.GetCount(), kind == 0 ? kCount : 1u);
            if (kind == 1)
            {
                // Every anchor, in file order.
                const auto& anchors = table.Get(0)->aAnchors;
                ASSERT_EQ(anchors.GetCount(), kCount);
                // The list may grow in larger steps while loading, but no spare slots may remain
                // afterwards.
                EXPECT_EQ(anchors.GetCapacity(), kCount);
                EXPECT_EQ(anchors[kCount - 1].vPosition.y, 0.0f);
            }
        });
    };
    const auto times = Quarrion::Tests::ShortestInTurns(4.0, 0.05, secondsToLoad);
    // The constant 0.05 s keeps timer noise from deciding when loads are very short: with 10 ms
    // for distinct layers the limit is 4 x 0.01 + 0.05 = 0.09 s.
    EXPECT_LT(times.fSecond, 4.0 * times.fFirst + 0.05)
        << times.fFirst << " s distinct, " << times.fSecond << " s repeated";
}

TEST_F(TerrainChunkTest, EntriesInDescendingOrderLoadAboutAsFastAsAscendingOnes)
{
    constexpr uint32_t kCount = 64000;
    std::vector<uint32_t> ascending(kCount), descending(kCount);
    for (uint32_t i = 0; i < kCount; ++i)
    {
        ascending[i] = i;
        // Runs from 63999 down to 0, so each new key is smaller than all those before it.
        descending[i] = kCount - 1 - i;
    }
    // The entries have no anchors, which leaves building the table as the main work that depends
    // on the order.
    const std::string records[] = {ChunkWithEntries(ascending), ChunkWithEntries(descending)};
    const auto secondsToLoad = [&](int order) {
        return Quarrion::Tests::ShortestSeconds([&] {
            TerrainChunk chunk;
            bool whole = false;
            ASSERT_TRUE(LoadVersioned(records[order], chunk, 36, whole));
            EXPECT_TRUE(whole);
            // The same table either way: every layer once, by ascending index.
            const auto& table = chunk.GetVegetationInfos();
            ASSERT_EQ(table.GetCount(), kCount);
            // This check runs inside the timed code, so it looks at 65 keys spread over the table
            // instead of all 64000.
            for (uint32_t i = 0; i < kCount; i += 997)
                EXPECT_EQ(*table.GetKeyAt(i), i);
        });
    };
    const auto times = Quarrion::Tests::ShortestInTurns(4.0, 0.05, secondsToLoad);
    // Inserting each key at the front of the table would make the descending load
    // quadratic: hundreds of times slower at this count.
    EXPECT_LT(times.fSecond, 4.0 * times.fFirst + 0.05)
        << times.fFirst << " s ascending, " << times.fSecond << " s descending";
}

TEST_F(TerrainChunkTest, VegetationSortsOnlyWhenTheCameraMovedEnough)
{
    // The chunk sits at (100, 0, 100) with a box 10 wide: its diagonal squared is 200.
    oChunk.GetObject()->GetTransform().SetTranslation(Vector3(100, 0, 100), Transform::kGlobalSpace);
    oChunk.SetBoundingBox({{95, 0, 95}, {105, 10, 105}});
    struct Move
    {
        const char* sWhat;
        Vector3 vFirst;
        Vector3 vSecond;
        bool bSortsAgain;
    };
    // Height does not count: the second row moves 0.005 along x and 3 up without a new sort. For
    // the far rows the squared moves are 10² + 1² = 101, below 200, and 20² = 400, above it. The
    // last row moves only 5² + 10² = 125, but its direction from the chunk turns from (15, 0) to
    // (10, 10), which is 45 degrees.
    const Move moves[] = {
        {"at the origin always", {0, 0, 0}, {0, 0, 0}, true},
        {"near, below 0.01", {101, 0, 101}, {101.005f, 3, 101}, false},
        {"near, beyond 0.01", {101, 0, 101}, {101.02f, 0, 101}, true},
        {"far, same direction, small move", {200, 0, 100}, {210, 0, 101}, false},
        {"far, same direction, beyond the diagonal", {200, 0, 100}, {220, 0, 100}, true},
        {"far, turned past the angle within the diagonal", {115, 0, 100}, {110, 0, 110}, true},
    };
    for (const Move& move : moves)
    {
        SCOPED_TRACE(move.sWhat);
        // The camera position of the last sort is kept in the entry, so each row starts with a new
        // entry and nothing carries over from the row before.
        oChunk.GetVegetationInfos().RemoveAll(true);
        AddAnchors({-3, 2, 4});
        oChunk.UpdateVegetationLayer(move.vFirst, 0);
        // Disorder the anchors: only a new sort puts them back.
        auto& anchors = oChunk.GetVegetationInfos().Get(0)->aAnchors;
        // Both camera positions of a row that sorts again must give this same order. With the
        // camera at x = 101 the anchors at 97, 102 and 104 are 4, 1 and 3 away along x, so the
        // order is -3, 4, 2, and it is the same at 101.02.
        const std::vector<float> sorted = AnchorOffsets();
        std::swap(anchors[0], anchors[2]);
        const std::vector<float> disordered = AnchorOffsets();
        oChunk.UpdateVegetationLayer(move.vSecond, 0);
        EXPECT_EQ(AnchorOffsets(), move.bSortsAgain ? sorted : disordered);
    }
    // After a sort the anchors run farthest first.
    oChunk.GetVegetationInfos().RemoveAll(true);
    AddAnchors({1, -4, 3, 0});
    // In the world the anchors stand at x = 101, 96, 103 and 100, which is 19, 24, 17 and 20 from
    // the camera.
    oChunk.UpdateVegetationLayer(Vector3(120, 0, 100), 0);
    EXPECT_EQ(AnchorOffsets(), (std::vector<float>{-4, 0, 1, 3}));
    const auto& anchors = oChunk.GetVegetationInfos().Get(0)->aAnchors;
    // The sort key is the squared distance, here from x = 120 to the anchor at 100 - 4 = 96.
    EXPECT_FLOAT_EQ(anchors[0].fSortKey, 24.0f * 24.0f);
    // An entry past the table and a chunk without an object are ignored.
    oChunk.UpdateVegetationLayer(Vector3(0, 0, 0), 5);
    TerrainChunk alone;
    alone.GetVegetationInfos().AddEmpty(0);
    alone.UpdateVegetationLayer(Vector3(0, 0, 0), 0);
    EXPECT_EQ(alone.GetVegetationInfos().Get(0)->vLastSortPosition, Vector3(0, 0, 0));
}

TEST_F(TerrainChunkTest, SetMeshPutsAShadowMaterialInSlotZero)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    GFXMesh* mesh = static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh));
    ASSERT_NE(mesh, nullptr);
    // The subset comes before SetMesh, because the checks below expect the mesh instance to have
    // at least one material slot.
    ASSERT_NE(mesh->CreateSubset(), nullptr);
    oChunk.SetMesh(mesh);
    GFXMeshInstance* instance = oChunk.GetObject()->GetShapeAttributes()->GetMeshInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetMesh(), mesh);
    ASSERT_GE(instance->GetMaterialCount(), 1u);
    GFXMaterial* material = instance->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    // The mask leaves only the two shadow flags, and both must be set; other flags of the material
    // are not judged.
    EXPECT_EQ(material->GetMaterialFlags() & (GFXMaterial::kFlagDynamicShadowCaster | GFXMaterial::kFlagDynamicShadowReceiver),
              uint32_t(GFXMaterial::kFlagDynamicShadowCaster | GFXMaterial::kFlagDynamicShadowReceiver));
    // The slot holds the only reference.
    EXPECT_EQ(material->GetRefCount(), 1u);
    // Without an object nothing happens.
    TerrainChunk alone;
    alone.SetMesh(mesh);
    // Gives back the test's own reference from CreateTemporaryResource, after the last use of the
    // mesh here.
    mesh->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
