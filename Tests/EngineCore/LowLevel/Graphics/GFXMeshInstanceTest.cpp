/*
 * Checks the per-subset lists of a mesh instance (colours, lightmap coordinates, materials and
 * overrides), both in memory and in their stored record. The fixture gives the instance a cube of
 * six subsets with six vertices each, which decides the indices and buffer lengths that count as
 * valid. Loading tests assemble a record byte by byte, write it to a temporary file and read it
 * back through File, so each repair, warning or refusal comes from a known byte. Buffers and
 * materials are reference counted; a test releases what it made, and some results are read through
 * its own reference after the instance has let go.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/ByteWriter.h"
#include "Support/LogCapture.h"
#include "Support/MeshBuilder.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::LogCapture;

// The version is not part of the record's bytes; it is handed to Load beside them. Helpers use
// this one unless a test asks for an older form.
constexpr uint8_t kCurrentVersion = 40;
constexpr uint32_t kCubeVertices = 6; // each face: two triangles, unindexed

// A stored vertex buffer record of the current form whose vertex i has all bytes i+1.
ByteWriter& AddVBRecord(ByteWriter& out, uint8_t format, uint8_t stride, uint32_t count)
{
    // Stride and format are passed separately, so a test can store a pair that does not fit
    // together. The stride also sets how many bytes follow.
    out.U32(0xFFFFFFFF).U8(1).U32(count).U8(stride).U8(format);
    // Vertex 0 is all ones and vertex 5 all sixes, so after a resize the bytes tell which vertices
    // were stored and which were added.
    for (uint32_t i = 0; i < count; ++i)
        for (uint8_t b = 0; b < stride; ++b)
            out.U8(static_cast<uint8_t>(i + 1));
    return out;
}

// Holds one instance already attached to the cube, along with helpers that turn record bytes into
// a load and a save back into bytes.
class MeshInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pMesh = new GFXMesh();
        // Warnings name the mesh, so this is where the "(Cube.msh)" in the expected texts comes
        // from.
        pMesh->SetName(String("Cube"));
        // One subset per face gives the valid subset indices 0 to 5; 6 is the first one past the
        // end.
        for (const auto& face : Quarrion::Tests::CubeFaces())
            ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*pMesh, face));
        oInstance.SetMesh(pMesh);
    }
    void TearDown() override { pMesh->Release(); }

    static GFXVertexBuffer* MakeVB(uint8_t format, uint32_t count)
    {
        GFXVertexBuffer* vb = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, count, &vb));
        return vb;
    }
    // Any non-zero preLighting also makes the material a receiver, so tests cannot set the type
    // and forget the flag. The caller owns the reference.
    static GFXMaterial* MakeMaterial(const char* name, uint8_t preLighting, uint8_t textureEffect)
    {
        auto* material = new GFXMaterial();
        material->SetName(String(name));
        material->SetPreLightingReceiver(preLighting != 0);
        material->SetPreLightingType(preLighting);
        material->SetTextureEffectType(textureEffect);
        return material;
    }
    // Copies every vertex under a read lock, so the result stays valid after the buffer changes or
    // goes away.
    static std::vector<uint8_t> Bytes(GFXVertexBuffer* vb)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(vb->GetVertexCount()) * vb->GetStride());
        EXPECT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone));
        std::memcpy(bytes.data(), vb->GetLockedData(), bytes.size());
        vb->Unlock();
        return bytes;
    }
    // The record's fields up to the colour part: flags, opacity, an empty mesh name (the
    // instance keeps its mesh) and no materials.
    static ByteWriter RecordHead()
    {
        ByteWriter out;
        out.U32(0).U8(200).Section(ByteWriter().Text("")).Section(ByteWriter().U32(0));
        return out;
    }
    // Loads into the fixture's own instance, so a second call in the same test replaces what the
    // first one left there.
    bool Load(const std::string& bytes, uint8_t version = kCurrentVersion)
    {
        File file;
        const std::string path = oFolder.WriteFile("load" + std::to_string(iFiles++), bytes);
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        return oInstance.Load(file, version);
    }
    // The file is closed before it is read back, so that all written bytes have reached it.
    std::string Save()
    {
        const std::string path = oFolder.Join("save" + std::to_string(iFiles++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(oInstance.Save(file));
        EXPECT_TRUE(file.Close());
        return Quarrion::Tests::ReadWholeFile(path);
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    // Counts loads and saves together, which gives each file in a test its own name.
    int iFiles = 0;
    GFXMesh* pMesh = nullptr;
    GFXMeshInstance oInstance;
};

TEST_F(MeshInstance, ColorListTakesOnlyColorBuffersAndEmptiesWithTheLastOne)
{
    GFXVertexBuffer* positions = MakeVB(GFXVertexBuffer::kVertexFormatPositionNormalTexture, kCubeVertices);
    GFXVertexBuffer* colors = MakeVB(GFXVertexBuffer::kVertexFormatColor, kCubeVertices);
    // The format is checked before the list grows: a refused buffer leaves the count at 0, with no
    // empty slots behind.
    oInstance.SetColorVB(2, positions);
    EXPECT_EQ(oInstance.GetColorVBCount(), 0u);
    EXPECT_FALSE(oInstance.GetStateFlags() & GFXMeshInstance::kStateFlagHasColors);

    oInstance.SetColorVB(2, colors);
    // Filling slot 2 makes the list three long, with slots 0 and 1 empty.
    EXPECT_EQ(oInstance.GetColorVBCount(), 3u);
    EXPECT_EQ(oInstance.GetColorVB(2), colors);
    // One reference is the test's, the other the instance's.
    EXPECT_EQ(colors->GetRefCount(), 2u);
    EXPECT_TRUE(oInstance.GetStateFlags() & GFXMeshInstance::kStateFlagHasColors);
    // A lightmap slot takes format 7 only.
    oInstance.SetLightMapVB(0, colors);
    EXPECT_FALSE(oInstance.HasLightMapVB(0));

    // Emptying the last used slot drops the whole list, not just that entry, and the state flag
    // goes with it.
    oInstance.SetColorVB(2, nullptr);
    EXPECT_EQ(oInstance.GetColorVBCount(), 0u);
    EXPECT_FALSE(oInstance.GetStateFlags() & GFXMeshInstance::kStateFlagHasColors);
    EXPECT_EQ(colors->GetRefCount(), 1u);
    positions->Release();
    colors->Release();
}

// The lists grow to the index they are given, so the index has to be checked before any memory is
// taken for it.
TEST_F(MeshInstance, SubsetIndicesPastTheMeshAreRefusedWithAWarning)
{
    LogCapture log;
    GFXVertexBuffer* colors = MakeVB(GFXVertexBuffer::kVertexFormatColor, kCubeVertices);
    auto* material = new GFXMaterial();
    oInstance.SetColorVB(6, colors);
    // 3000000000 is above the largest signed 32-bit value, so a signed comparison would see a
    // negative number and let it through.
    oInstance.SetMaterial(3000000000u, material);
    EXPECT_EQ(oInstance.GetColorVBCount(), 0u);
    EXPECT_EQ(oInstance.GetMaterialCount(), 0u);
    EXPECT_EQ(log.Warnings().size(), 2u);

    // Without a mesh the limit is 65536 subsets.
    GFXMeshInstance bare;
    bare.SetColorVB(65536, colors);
    EXPECT_EQ(bare.GetColorVBCount(), 0u);
    // The highest index allowed. It makes the list 65536 slots long although only one is filled.
    bare.SetColorVB(65535, colors);
    EXPECT_EQ(bare.GetColorVBCount(), 65536u);
    bare.ClearColorVBs();
    EXPECT_EQ(colors->GetRefCount(), 1u);
    material->Release();
    colors->Release();
}

// Both calls change the buffer in place, so the result is read through the test's own pointer.
TEST_F(MeshInstance, ColorsAndAlphaAreClearedApart)
{
    GFXVertexBuffer* colors = MakeVB(GFXVertexBuffer::kVertexFormatColor, 2);
    ASSERT_TRUE(colors->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    const uint8_t initial[] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::memcpy(colors->GetLockedData(), initial, sizeof(initial));
    colors->Unlock();
    oInstance.SetColorVB(1, colors);

    oInstance.ClearColorVBAlpha(1);
    // Clearing alpha writes 255, which is opaque, while clearing colour writes 0. Each leaves the
    // other's bytes alone.
    EXPECT_EQ(Bytes(colors), (std::vector<uint8_t>{10, 20, 30, 255, 50, 60, 70, 255}));
    oInstance.ClearColorVBColor(1);
    EXPECT_EQ(Bytes(colors), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
    // An empty slot or an index past the list changes nothing.
    oInstance.ClearColorVBColor(0);
    oInstance.ClearColorVBAlpha(9);
    colors->Release();
}

TEST_F(MeshInstance, LoadedColorsAreCheckedAgainstTheSubsets)
{
    LogCapture log;
    ByteWriter colorsPart;
    // The part starts with the slot count. Each slot then has one byte, 255 when a buffer record
    // follows and 0 when it is empty. Here slot 0 is right, slot 1 has two vertices instead of
    // six, and slot 2 is empty.
    colorsPart.U32(3).U8(255);
    AddVBRecord(colorsPart, GFXVertexBuffer::kVertexFormatColor, 4, kCubeVertices);
    colorsPart.U8(255);
    AddVBRecord(colorsPart, GFXVertexBuffer::kVertexFormatColor, 4, 2);
    colorsPart.U8(0);
    ByteWriter record = RecordHead();
    record.Section(colorsPart).Section(ByteWriter().U32(0));
    ASSERT_TRUE(Load(record.sBytes));
    ASSERT_EQ(oInstance.GetColorVBCount(), 3u);
    ASSERT_NE(oInstance.GetColorVB(1), nullptr);
    EXPECT_EQ(oInstance.GetColorVB(1)->GetVertexCount(), kCubeVertices);
    // The two stored vertices keep their ones and twos, and the four added to reach six are zero.
    EXPECT_EQ(Bytes(oInstance.GetColorVB(1)), (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                     0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(oInstance.GetColorVB(2), nullptr);
    ASSERT_EQ(log.Warnings().size(), 2u);
    EXPECT_EQ(log.Warnings()[1].sText, "Invalid mesh instance vertex colors : fixed (Cube.msh)");

    // A slot at or past the subset count is dropped.
    ByteWriter pastPart;
    // Eight slots with only number 7 filled. Its buffer has the right length, so the index alone
    // is what gets it dropped.
    pastPart.U32(8);
    for (int i = 0; i < 7; ++i)
        pastPart.U8(0);
    pastPart.U8(255);
    AddVBRecord(pastPart, GFXVertexBuffer::kVertexFormatColor, 4, kCubeVertices);
    ByteWriter past = RecordHead();
    past.Section(pastPart).Section(ByteWriter().U32(0));
    ASSERT_TRUE(Load(past.sBytes));
    EXPECT_EQ(oInstance.GetColorVB(7), nullptr);
    EXPECT_EQ(log.Warnings().back().sText, "Invalid mesh instance vertex colors : discarded (Cube.msh)");

    // A record whose stride is too small for its format is passed over: its slot stays
    // empty and the slots after it still load.
    ByteWriter unreadablePart;
    unreadablePart.U32(2).U8(255);
    // Two bytes per vertex cannot hold a four-byte colour. The 12 bytes of data still have to be
    // skipped, or slot 1 would be read from the wrong place.
    AddVBRecord(unreadablePart, GFXVertexBuffer::kVertexFormatColor, 2, kCubeVertices);
    unreadablePart.U8(255);
    AddVBRecord(unreadablePart, GFXVertexBuffer::kVertexFormatColor, 4, kCubeVertices);
    ByteWriter unreadable = RecordHead();
    unreadable.Section(unreadablePart).Section(ByteWriter().U32(0));
    ASSERT_TRUE(Load(unreadable.sBytes));
    EXPECT_EQ(oInstance.GetColorVB(0), nullptr);
    EXPECT_NE(oInstance.GetColorVB(1), nullptr);
    // The log covers all three loads, so the message is searched for among all warnings and its
    // position is left open.
    bool told = false;
    for (const LogCapture::Entry& entry : log.Warnings())
        told = told || entry.sText == "Could not load mesh instance vertex colors (Cube.msh)";
    EXPECT_TRUE(told);
}

TEST_F(MeshInstance, CurrentRecordSavesAgainByteForByteAndCopiesItsColors)
{
    // Saving empties the slots of every subset whose material does not use them, so
    // the lists run to the subset count.
    ByteWriter colorsPart;
    // Slot 0 is empty and slot 1 stored; the four zero bytes of U32(0) then stand for the empty
    // slots 2 to 5.
    colorsPart.U32(6).U8(0).U8(255);
    AddVBRecord(colorsPart, GFXVertexBuffer::kVertexFormatColor, 4, kCubeVertices);
    colorsPart.U32(0);
    ByteWriter lightPart;
    lightPart.U32(6).U8(255);
    AddVBRecord(lightPart, GFXVertexBuffer::kVertexFormatTexture, 8, kCubeVertices);
    // Five zero bytes for the empty slots 1 to 5, after the stored slot 0.
    lightPart.U32(0).U8(0);
    ByteWriter materialsPart;
    materialsPart.U32(2).U8(255).Text("Baked").U8(255).Text("Lit");
    ByteWriter record;
    // The stored mesh name is the one the fixture's mesh carries, so saving writes the same text
    // again.
    record.U32(0x13).U8(200).Section(ByteWriter().Text("Cube")).Section(materialsPart);
    record.Section(colorsPart).Section(lightPart);
    ASSERT_TRUE(Load(record.sBytes));
    EXPECT_TRUE(oInstance.HasLightMapVB(0));
    // Without a pack the names are not found; the materials are handed over instead,
    // so that saving keeps the colours and lightmap coordinates they use.
    GFXMaterial* baked = MakeMaterial("Baked", GFXMaterial::kPreLightingLightMap, 1);
    // Texture effect 3 matters here. In the Optimize cases below, effect 1 turns the alpha of a
    // vertex-lit subset opaque, which would change the stored bytes; effect 3 keeps them.
    GFXMaterial* lit = MakeMaterial("Lit", GFXMaterial::kPreLightingVertexColors, 3);
    oInstance.SetMaterial(0, baked);
    oInstance.SetMaterial(1, lit);
    EXPECT_EQ(Save(), record.sBytes);
    baked->Release();
    lit->Release();

    GFXMeshInstance copy;
    ASSERT_TRUE(copy.Copy(&oInstance));
    ASSERT_EQ(copy.GetColorVBCount(), 6u);
    EXPECT_EQ(copy.GetColorVB(0), nullptr);
    ASSERT_NE(copy.GetColorVB(1), nullptr);
    // A different buffer with equal bytes: clearing colours in one instance, which works in place,
    // cannot reach the other.
    EXPECT_NE(copy.GetColorVB(1), oInstance.GetColorVB(1));
    EXPECT_EQ(Bytes(copy.GetColorVB(1)), Bytes(oInstance.GetColorVB(1)));
    // Lightmap coordinates are not copied.
    EXPECT_FALSE(copy.HasLightMapVB(0));
}

// Each case puts a colour buffer, lightmap coordinates and a material on subset 2 of a new
// instance, then looks at what is left.
TEST_F(MeshInstance, OptimizeKeepsOnlyWhatTheMaterialsUse)
{
    struct Case
    {
        const char* name;
        uint8_t preLighting;
        uint8_t textureEffect;
        uint32_t colorCount;
        bool colorsKept;
        std::vector<uint8_t> firstColor; // vertex 0 after Optimize
        bool lightMapKept;
    };
    // Vertex lighting needs the colour bytes and texture effect 3 needs alpha; either need keeps
    // the buffer, and the half nobody uses is made neutral, (0, 0, 0) or 255. Lightmap coordinates
    // stay only under lightmap lighting. The last case would be kept but for its two vertices,
    // which do not match the subset's six.
    const Case cases[] = {
        {"vertex lit", GFXMaterial::kPreLightingVertexColors, 1, kCubeVertices, true, {9, 8, 7, 255}, false},
        {"vertex lit, alpha", GFXMaterial::kPreLightingVertexColors, 3, kCubeVertices, true, {9, 8, 7, 6}, false},
        {"unlit, alpha", 0, 3, kCubeVertices, true, {0, 0, 0, 6}, false},
        {"unlit", 0, 1, kCubeVertices, false, {}, false},
        {"lightmap lit", GFXMaterial::kPreLightingLightMap, 1, kCubeVertices, false, {}, true},
        {"wrong length", GFXMaterial::kPreLightingVertexColors, 1, 2, false, {}, false},
    };
    for (const Case& c : cases)
    {
        GFXMeshInstance instance;
        instance.SetMesh(pMesh);
        GFXVertexBuffer* colors = MakeVB(GFXVertexBuffer::kVertexFormatColor, c.colorCount);
        // Only the first vertex is written, and later only its four bytes are compared.
        ASSERT_TRUE(colors->Lock(GFXVertexBuffer::kLockModeWrite, 0, 1, GFXVertexBuffer::kLockOptionNone));
        const uint8_t color[] = {9, 8, 7, 6};
        std::memcpy(colors->GetLockedData(), color, sizeof(color));
        colors->Unlock();
        GFXVertexBuffer* uvs = MakeVB(GFXVertexBuffer::kVertexFormatTexture, kCubeVertices);
        GFXMaterial* material = MakeMaterial("M", c.preLighting, c.textureEffect);
        instance.SetMaterial(2, material);
        instance.SetColorVB(2, colors);
        instance.SetLightMapVB(2, uvs);
        instance.Optimize();
        EXPECT_EQ(instance.GetColorVB(2) != nullptr, c.colorsKept) << c.name;
        EXPECT_EQ(instance.GetColorVBCount() != 0, c.colorsKept) << c.name;
        // Read through the test's reference, which works even when the instance has dropped the
        // buffer.
        std::vector<uint8_t> first = Bytes(colors);
        first.resize(4);
        // The dropped cases have no expected colour; their firstColor is empty.
        if (c.colorsKept)
        {
            EXPECT_EQ(first, c.firstColor) << c.name;
        }
        EXPECT_EQ(instance.HasLightMapVB(2), c.lightMapKept) << c.name;
        // Slot 2 was the only one in use, so losing it must empty the list as well.
        EXPECT_EQ(instance.GetLightMapVBCount() != 0, c.lightMapKept) << c.name;
        material->Release();
        colors->Release();
        uvs->Release();
    }
}

TEST_F(MeshInstance, OldRecordMakesAMaterialShowingColoursTheirReceiver)
{
    // Records before version 4 store no materials (the instance keeps its own) and an
    // unwrapped colour list; version 1 stores no flags either.
    struct Case
    {
        uint8_t version;
        uint8_t colorByte;
        uint32_t dynamicFlag;
        bool upgraded;
    };
    // The third case has black colours, which show nothing, so the material is left alone. In the
    // fourth the material already receives dynamic light, and that keeps it from being changed.
    const Case cases[] = {{3, 9, 0, true}, {1, 9, 0, true}, {3, 0, 0, false},
                          {3, 9, GFXMaterial::kFlagDynamicLightingReceiver, false}};
    for (const Case& c : cases)
    {
        GFXMaterial* material = MakeMaterial("M", 0, 1);
        // The value serves only as a switch: any non-zero number turns the dynamic receiver on.
        if (c.dynamicFlag)
            material->SetDynLightingReceiver(true);
        // Starts from an unmodified material, so HasBeenModified afterwards reports what the load
        // did and not the setup above.
        material->RemoveFlags(Resource::kFlagModified);
        GFXMeshInstance instance;
        instance.SetMesh(pMesh);
        instance.SetMaterial(0, material);
        ByteWriter record;
        if (c.version > 1)
            record.U32(0x13);
        // One slot, marked as filled, then its buffer record. It is written out by hand because
        // AddVBRecord would fill in its own bytes, and here colour and alpha have to be chosen.
        record.U32(1).U8(255).U32(0xFFFFFFFF).U8(1).U32(kCubeVertices).U8(4).U8(3);
        for (uint32_t i = 0; i < kCubeVertices; ++i)
            record.U8(c.colorByte).U8(c.colorByte).U8(c.colorByte).U8(100);
        File file;
        const std::string path = oFolder.WriteFile("old" + std::to_string(iFiles++), record.sBytes);
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        ASSERT_TRUE(instance.Load(file, c.version));
        // Stored 0x13 comes back as 0x12: the lowest bit is dropped from old records. Version 1
        // has no flags to read, which leaves 0.
        EXPECT_EQ(instance.GetInstanceFlags(), c.version > 1 ? 0x12u : 0u);
        const bool receiver = (material->GetMaterialFlags() & GFXMaterial::kFlagPreLightingReceiver) != 0;
        EXPECT_EQ(receiver, c.upgraded) << int(c.version) << " " << int(c.colorByte);
        EXPECT_EQ(material->HasBeenModified(), c.upgraded);
        // Colours stay only on a receiver, with their alpha made opaque.
        ASSERT_EQ(instance.GetColorVB(0) != nullptr, c.upgraded);
        if (c.upgraded)
        {
            std::vector<uint8_t> first = Bytes(instance.GetColorVB(0));
            first.resize(4);
            // Alpha was stored as 100. Texture effect 1 has no use for it, so it becomes 255.
            EXPECT_EQ(first, (std::vector<uint8_t>{9, 9, 9, 255}));
        }
        instance.ClearMaterials();
        material->Release();
    }
}

TEST_F(MeshInstance, EveryRecordVersionReadsItsOwnParts)
{
    // Flags 0x13, opacity 0.5 (float form) or 200 (byte form), an empty mesh name (the
    // instance keeps its mesh), no materials, colours of two vertices for subset 0 and,
    // from version 23, lightmap coordinates for subset 0. Up to version 23 the load
    // optimises: without materials it keeps neither colours nor lightmap coordinates.
    const struct
    {
        // Opacity stays at 255 up to version 8, which stores none. Version 10 stores 0.5 as a
        // float, and 0.5 * 255 = 127.5 is cut to 127. Later versions store the byte 200 as it is.
        // The lowest flag bit is lost up to version 32 and survives in the current one.
        uint8_t iVersion;
        uint32_t iFlags;
        uint8_t iOpacity;
        bool bKept;
    } rows[] = {{1, 0, 255, false},     {4, 0x12, 255, false},   {5, 0x12, 255, false},
                {10, 0x12, 127, false},  {22, 0x12, 200, false},  {23, 0x12, 200, false},
                {32, 0x12, 200, true},   {kCurrentVersion, 0x13, 200, true}};
    for (const auto& row : rows)
    {
        const uint8_t v = row.iVersion;
        ByteWriter colors;
        colors.U32(1).U8(255);
        // Two vertices for a subset of six, so each version must also resize the buffer and give
        // the "fixed" warning.
        AddVBRecord(colors, GFXVertexBuffer::kVertexFormatColor, 4, 2);
        ByteWriter lightMap;
        lightMap.U32(1).U8(255);
        AddVBRecord(lightMap, GFXVertexBuffer::kVertexFormatTexture, 8, kCubeVertices);
        ByteWriter record;
        if (v > 1)
            record.U32(0x13);
        if (v > 10)
            record.U8(200);
        // Versions 11 to 14 have one more byte after the opacity, and 11 to 13 a second one.
        // Leaving one out would shift everything read after it.
        if (v > 10 && v <= 14)
            record.U8(0);
        if (v > 10 && v <= 13)
            record.U8(0);
        // The older float form, used in place of the byte: the first of the two values is the
        // opacity.
        if (v >= 9 && v <= 10)
            record.F32(0.5f).F32(0.0f);
        if (v >= 5)
            record.Section(ByteWriter().Text(""));
        // From version 4 on, materials and colours are sections of their own. Before that there is
        // no material part, and the colour list follows directly without a wrapper.
        if (v >= 4)
            record.Section(ByteWriter().U32(0)).Section(colors);
        else
            record.Raw(colors.sBytes.data(), colors.sBytes.size());
        // Version 22 has no lightmap part: what follows is not read as one.
        if (v >= 22)
            record.Section(lightMap);
        GFXMeshInstance instance;
        instance.SetMesh(pMesh);
        File file;
        const std::string path = oFolder.WriteFile("version" + std::to_string(iFiles++), record.sBytes);
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        LogCapture log;
        ASSERT_TRUE(instance.Load(file, v)) << int(v);
        EXPECT_EQ(instance.GetInstanceFlags(), row.iFlags) << int(v);
        EXPECT_EQ(instance.GetOpacity(), row.iOpacity) << int(v);
        // Only version 22 leaves bytes over: the lightmap section was added to its record, and the
        // load must not touch it.
        EXPECT_EQ(file.GetBytesLeftInSection() != 0, v == 22) << int(v);
        ASSERT_EQ(instance.GetColorVB(0) != nullptr, row.bKept) << int(v);
        // The colours and the lightmap share one expectation, since the optimising load drops both
        // and a later version keeps both.
        EXPECT_EQ(instance.HasLightMapVB(0), row.bKept) << int(v);
        if (row.bKept)
        {
            // The two stored colours were resized to the subset's six vertices.
            EXPECT_EQ(instance.GetColorVB(0)->GetVertexCount(), kCubeVertices);
        }
        bool fixed = false;
        for (const auto& warning : log.Warnings())
            fixed = fixed || warning.sText == "Invalid mesh instance vertex colors : fixed (Cube.msh)";
        EXPECT_TRUE(fixed) << int(v);
    }
}

TEST_F(MeshInstance, OverrideRecordsAppearOnDemandWithTheirDefaults)
{
    EXPECT_EQ(oInstance.GetOverride(0), nullptr);
    EXPECT_FALSE(oInstance.GetStateFlags() & GFXMeshInstance::kStateFlagHasOverrides);
    // Writing to subset 5 creates the records 0 to 5 in one go; the opacity call after it fills in
    // the same record.
    oInstance.SetOverriddenDiffuse(5, GFXColor(0x11223380));
    oInstance.SetOverriddenOpacity(5, 0.25f, 0.5f);
    ASSERT_EQ(oInstance.GetOverrideCount(), 6u);
    EXPECT_TRUE(oInstance.GetStateFlags() & GFXMeshInstance::kStateFlagHasOverrides);
    // Record 2 exists only because a higher one was asked for. Its scales have to start at 1,
    // since 0 would collapse the texture coordinates to a single point.
    const GFXMeshInstance::MaterialOverride* untouched = oInstance.GetOverride(2);
    EXPECT_EQ(untouched->oDiffuse.GetRGBA(), 0u);
    EXPECT_EQ(untouched->fOpacityFactor, 0.0f);
    EXPECT_EQ(untouched->vBaseMapUVScale.x, 1.0f);
    EXPECT_EQ(untouched->vEffectMapUVScale.y, 1.0f);
    EXPECT_EQ(untouched->vBaseMapUVOffset.x, 0.0f);
    const GFXMeshInstance::MaterialOverride* changed = oInstance.GetOverride(5);
    EXPECT_EQ(changed->oDiffuse.GetRGBA(), 0x11223380u);
    EXPECT_EQ(changed->fOpacity, 0.25f);
    EXPECT_EQ(changed->fOpacityFactor, 0.5f);

    // A subset past the mesh gets no record.
    LogCapture log;
    // Subset 6 is past the cube's last one, so the list keeps its six records and one warning is
    // logged.
    oInstance.SetOverriddenAlphaRef(6, 0.5f, 1.0f);
    EXPECT_EQ(oInstance.GetOverrideCount(), 6u);
    EXPECT_EQ(log.Warnings().size(), 1u);
}

TEST_F(MeshInstance, OverriddenMapsAreHeldAndLookedUpByKind)
{
    auto* texture = new GFXTexture();
    auto* other = new GFXTexture();
    auto* clip = new GFXTextureClip();
    ASSERT_TRUE(clip->AddTexture(texture));
    ASSERT_TRUE(clip->AddTexture(other));

    oInstance.SetOverriddenBaseMap(1, texture);
    EXPECT_EQ(oInstance.GetOverride(1)->eBaseMapKind, GFXMaterial::kMapTypeTexture);
    // A plain texture is returned as it is. The effect map of the same record is still unset and
    // gives null, and so does subset 4, which has no record.
    EXPECT_EQ(oInstance.GetOverriddenBaseMapTexture(1, 0.0f), texture);
    EXPECT_EQ(oInstance.GetOverriddenEffectMapTexture(1, 0.0f), nullptr);
    EXPECT_EQ(oInstance.GetOverriddenBaseMapTexture(4, 0.0f), nullptr);

    oInstance.SetOverriddenEffectMap(1, clip);
    EXPECT_EQ(oInstance.GetOverride(1)->eEffectMapKind, GFXMaterial::kMapTypeTextureClip);
    // The clip holds two textures: 0.25 falls to the first and 1.75 to the second.
    EXPECT_EQ(oInstance.GetOverriddenEffectMapTexture(1, 0.25f), texture);
    EXPECT_EQ(oInstance.GetOverriddenEffectMapTexture(1, 1.75f), other);

    // The cast selects the texture overload. A null map sets the kind back to none, but the record
    // itself stays.
    oInstance.SetOverriddenBaseMap(1, static_cast<GFXTexture*>(nullptr));
    EXPECT_EQ(oInstance.GetOverride(1)->eBaseMapKind, GFXMaterial::kMapTypeNone);
    EXPECT_EQ(oInstance.GetOverriddenBaseMapTexture(1, 0.0f), nullptr);

    // Copying leaves the target's overrides alone; clearing releases the maps.
    GFXMeshInstance copy;
    // An override of its own on the target shows whether Copy leaves it as it was: one record with
    // this colour must remain.
    copy.SetOverriddenSpecular(0, GFXColor(0xFFu));
    ASSERT_TRUE(copy.Copy(&oInstance));
    EXPECT_EQ(copy.GetOverrideCount(), 1u);
    EXPECT_EQ(copy.GetOverride(0)->oSpecular.GetRGBA(), 0xFFu);
    // Taken just before clearing, so the check asks for exactly one reference less, however many
    // the clip had.
    const uint32_t clipReferences = clip->GetRefCount();
    oInstance.ClearOverrides();
    EXPECT_EQ(oInstance.GetOverrideCount(), 0u);
    EXPECT_EQ(clip->GetRefCount(), clipReferences - 1);
    clip->Release();
    texture->Release();
    other->Release();
}

TEST_F(MeshInstance, RecordCutInsideABufferFailsToLoad)
{
    LogCapture log;
    ByteWriter lightPart;
    lightPart.U32(1).U8(255);
    AddVBRecord(lightPart, GFXVertexBuffer::kVertexFormatTexture, 8, kCubeVertices);
    // Takes away the last vertex's 8 bytes while the header still promises six vertices. The cut
    // is made before the part is wrapped into its section.
    lightPart.sBytes.resize(lightPart.sBytes.size() - 8);
    ByteWriter record = RecordHead();
    record.Section(ByteWriter().U32(0)).Section(lightPart);
    // Missing data fails the whole load, unlike a record with a bad stride, which is passed over.
    // No half-read buffer may be left in the slot.
    EXPECT_FALSE(Load(record.sBytes));
    EXPECT_FALSE(oInstance.HasLightMapVB(0));
    EXPECT_EQ(log.Warnings().back().sText, "Could not load mesh instance lightmap UVs.");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
