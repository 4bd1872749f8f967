/*
 * Checks how a terrain is saved to its binary block and loaded back, and how the chunk tree record
 * inside that block is read by itself. The first fixture furnishes a terrain, moves blocks between
 * files and strings, and runs a Python script that decodes current blocks and writes old ones, so
 * the C++ reader and writer are not tested against each other alone. The second fixture derives
 * from it and feeds hand-built tree records straight to LoadChunkTree. Test bodies follow one
 * path: build or write bytes, load them into a fresh Terrain, then compare fields, node links or a
 * second save. Damaged input is expected to load without an error result, keeping what could be
 * read or rebuilding the tree from the chunks.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "Support/ByteWriter.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"
#include "TerrainTreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The first argument picks what the script does: "dump" prints the block at a path as text,
// "write" makes a block of a given older version at a path.
const std::string kBlockScript = QUARRION_SOURCE_DIR + "/Tests/EngineCore/HighLevel/Terrain/terrain_blocks.py";

// The helpers that return a value use EXPECT, because gtest's ASSERT macros need a function
// returning void. A failed step is therefore recorded while the test runs on with whatever the
// helper returns.
class TerrainDataBlock : public TerrainTreeFixture
{
protected:
    // Saves to a fresh file and returns its path. The result of Save is compared with expected, so
    // a test of a refused save passes false and can still read the file afterwards; it is closed
    // in both cases, before a caller opens it again.
    std::string SaveBlock(Terrain& terrain, bool expected = true)
    {
        const std::string path = oFolder.Join("saved" + std::to_string(iCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_EQ(terrain.Save(file), expected);
        EXPECT_TRUE(file.Close());
        return path;
    }
    // Loads the file into the terrain; true when every byte was read.
    bool LoadBlock(const std::string& path, Terrain& terrain)
    {
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
        EXPECT_TRUE(terrain.Load(file));
        // Both halves are needed: a reader that skips a field stops short of the end, while one
        // that reads too much may stand at the end but marks the file as damaged. Load returning
        // true says neither.
        return file.GetCursor() == file.GetStream().GetDataSize() && !file.IsDamaged();
    }
    // Takes its number from the same counter as SaveBlock, so a test can mix saved and handmade
    // blocks without one overwriting another.
    std::string WriteBlock(const std::string& bytes)
    {
        return oFolder.WriteFile("block" + std::to_string(iCount++), bytes);
    }
    // Binary mode keeps the bytes exact for the comparison of two saves. A file that cannot be
    // opened gives an empty string, just as an empty file does.
    static std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::string Python(const std::vector<std::string>& arguments)
    {
        // The script path and the arguments go through a shell in single quotes, so spaces
        // survive, but none of them may contain a single quote.
        std::string command = "/usr/bin/python3 '" + kBlockScript + "'";
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        // No output at all fails the test with the command as the message, and the caller then
        // gets an empty string. Callers that use "write" ignore the text and rely on this check.
        std::optional<std::string> output = Quarrion::Tests::RunCommand(command);
        EXPECT_TRUE(output.has_value()) << command;
        return output.value_or("");
    }

    // A 2 x 2 terrain holding every element the block stores.
    void Furnish(Terrain& terrain)
    {
        // The heights mix two slopes with a sine of x * z, so neighbouring samples and chunks
        // differ and a swapped or shifted sample shows up in the comparison.
        MakeGridTerrain(terrain, 2, 2, 8.0f, 5,
                        [](float x, float z) { return 0.37f * x + 0.213f * z + 0.5f * std::sin(x * z); });
        for (uint32_t c = 0; c < 4; ++c)
        {
            // The chunk index is part of each map name, so a name that lands on the wrong chunk is
            // noticed: chunk 3 must come back with Albedo3, Normal3 and Light3.
            const std::string n = std::to_string(c);
            terrain.SetChunkAlbedoMapNameAt(c, String(("Albedo" + n).c_str()));
            terrain.SetChunkNormalMapNameAt(c, String(("Normal" + n).c_str()));
            terrain.SetChunkLightMapNameAt(c, String(("Light" + n).c_str()));
        }
        terrain.SetFlags(Terrain::kFlagBorderNormalsOnly | Terrain::kFlagShadowReceiver);
        terrain.SetChunkSize(8);
        terrain.SetChunkTextureSize(256);
        terrain.SetMaterialEmissive(GFXColor(0x01020304u));
        terrain.SetMaterialAmbient(GFXColor(0x05060708u));
        terrain.SetMaterialDiffuse(GFXColor(0x090A0B0Cu));
        terrain.SetMaterialSpecular(GFXColor(0x0D0E0F10u));

        uint32_t modifier = 0;
        ASSERT_TRUE(terrain.AddGeometryModifier(modifier));
        terrain.SetGeometryModifierTypeAt(modifier, 2);
        terrain.SetGeometryModifierOperatorTypeAt(modifier, 1);
        terrain.SetGeometryModifierSoftnessAt(modifier, 0.75f);
        terrain.SetGeometryModifierParameterAt(modifier, 5, 3.5f);
        // The height map is registered under its name because the block holds the name, and
        // loading has to find the same resource again. Slot 1 is used and slot 0 left empty, so
        // the slot position is tested too.
        terrain.SetGeometryModifierResourceAt(modifier, 1, Register<TerrainHeightMap>("Hills"));
        // Chunk 3 is added before chunk 1 on purpose of order: the dump test expects "affected 3/2
        // 1/0", which is the order of adding and not of index. Chunk 1 keeps a mask of size 0.
        terrain.AddGeometryModifierAffectedChunkAt(modifier, 3);
        terrain.AddGeometryModifierAffectedChunkAt(modifier, 1);
        TerrainMaskMap& mask = *terrain.GetGeometryModifierAt(modifier)->hMasks.Get(3);
        ASSERT_TRUE(mask.SetSize(2));
        mask.SetValue(1, 0, 9);

        // One variable serves the three kinds of layer, as each Add call writes the new index into
        // it. On a fresh terrain that is 0 for each kind, which is the index the comparisons and
        // the dump use.
        uint32_t layer = 0;
        ASSERT_TRUE(terrain.AddMaterialLayer(layer));
        terrain.SetMaterialLayerNameAt(layer, String("Rock"));
        terrain.SetMaterialLayerAlbedoMapNameAt(layer, String("RockAlbedo"));
        ASSERT_TRUE(terrain.AddChunkMaterialLayerInfluence(2, layer));
        ASSERT_TRUE(terrain.AddVegetationLayer(layer));
        terrain.SetVegetationLayerGrassSizeAt(layer, Vector2(0.5f, 1.5f));
        terrain.SetVegetationLayerGrassViewDistanceAt(layer, 40.0f);
        // Two chunks that are not neighbours in index get the layer, and the anchor's z is the
        // chunk index, so anchors exchanged between chunks would compare unequal.
        for (uint32_t c : {0u, 3u})
        {
            ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(c, layer));
            ASSERT_TRUE(terrain.AddChunkVegetationAnchor(c, layer, Vector3(1.0f, 0.5f, float(c)), Vector3(1, 0, 0),
                                                         Vector3(0, 1, 0), Vector3(0, 0, 1), 0.5f,
                                                         GFXColor(0x80FF40FFu)));
        }
        ASSERT_TRUE(terrain.AddRoadLayer(layer));
        terrain.SetRoadLayerNameAt(layer, String("Path"));
        uint32_t curve = 0;
        ASSERT_TRUE(terrain.AddRoadLayerCurveAt(layer, curve));
        ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(0, 0, 0)));
        ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(16, 0, 16)));
        // Built last, when the chunks have their heights and map names, since the nodes carry
        // boxes and names of their own. A failed ASSERT above returns from Furnish alone, so the
        // calling test would go on with a terrain that has no tree.
        ASSERT_TRUE(terrain.RebuildChunkTree());
    }

    // Makes file names unique within one test; gtest creates a new fixture object for each test,
    // so the count starts again at 0.
    int iCount = 0;
};

// Compares two terrains field by field, stopping with ASSERT where a differing count would make
// later indexing invalid. Both terrains need at least one layer of each kind and a first road
// curve with two points, because those are read without a check. Some fields, such as the ambient
// and diffuse colours, are not compared here; the byte comparison of two saves covers them.
void ExpectSameTerrain(const Terrain& a, const Terrain& b)
{
    ASSERT_EQ(a.GetChunkCount(), b.GetChunkCount());
    EXPECT_EQ(a.GetBoundingBox().min, b.GetBoundingBox().min);
    EXPECT_EQ(a.GetBoundingBox().max, b.GetBoundingBox().max);
    EXPECT_EQ(a.GetGridWidth(), b.GetGridWidth());
    EXPECT_EQ(a.GetGridHeight(), b.GetGridHeight());
    EXPECT_EQ(a.GetChunkSize(), b.GetChunkSize());
    EXPECT_EQ(a.GetChunkTextureSize(), b.GetChunkTextureSize());
    EXPECT_EQ(a.GetFlags(), b.GetFlags());
    EXPECT_EQ(a.GetMaterialEmissive().GetRGBA(), b.GetMaterialEmissive().GetRGBA());
    EXPECT_EQ(a.GetMaterialSpecular().GetRGBA(), b.GetMaterialSpecular().GetRGBA());
    for (uint32_t c = 0; c < a.GetChunkCount(); ++c)
    {
        const TerrainChunk& x = *a.GetChunkAt(c);
        const TerrainChunk& y = *b.GetChunkAt(c);
        EXPECT_EQ(x.GetBoundingBox().min, y.GetBoundingBox().min) << c;
        EXPECT_EQ(x.GetBoundingBox().max, y.GetBoundingBox().max) << c;
        EXPECT_EQ(x.GetObject()->ComputeGlobalTranslation(), y.GetObject()->ComputeGlobalTranslation());
        EXPECT_STREQ(x.GetLightTextureName().GetBuffer(), y.GetLightTextureName().GetBuffer());
        const TerrainGeometryMap& mx = x.GetGeometryMap();
        const TerrainGeometryMap& my = y.GetGeometryMap();
        ASSERT_EQ(mx.GetSize(), my.GetSize());
        // Walks the cells as one flat array: a map of size 5 has 25 of them.
        for (uint32_t k = 0; k < uint32_t(mx.GetSize()) * mx.GetSize(); ++k)
        {
            // Heights may differ by up to 1e-4 after the round trip, while boxes, positions and
            // sizes in this function must match exactly.
            EXPECT_NEAR(mx.GetCells()[k].fHeight, my.GetCells()[k].fHeight, 1e-4f) << c << " " << k;
        }
        ASSERT_EQ(x.GetVegetationInfos().GetCount(), y.GetVegetationInfos().GetCount());
        for (uint32_t e = 0; e < x.GetVegetationInfos().GetCount(); ++e)
        {
            const auto& ax = x.GetVegetationInfos().GetAt(e)->aAnchors;
            const auto& ay = y.GetVegetationInfos().GetAt(e)->aAnchors;
            ASSERT_EQ(ax.GetCount(), ay.GetCount());
            for (uint32_t i = 0; i < ax.GetCount(); ++i)
            {
                EXPECT_EQ(ax[i].vPosition, ay[i].vPosition);
                EXPECT_EQ(ax[i].oColor.GetRGBA(), ay[i].oColor.GetRGBA());
            }
        }
        EXPECT_EQ(x.GetMaterialInfos().GetCount(), y.GetMaterialInfos().GetCount());
    }
    ASSERT_EQ(a.GetGeometryModifierCount(), b.GetGeometryModifierCount());
    for (uint32_t m = 0; m < a.GetGeometryModifierCount(); ++m)
    {
        const Terrain::GeometryModifier& x = *a.GetGeometryModifierAt(m);
        const Terrain::GeometryModifier& y = *b.GetGeometryModifierAt(m);
        EXPECT_EQ(x.iType, y.iType);
        EXPECT_EQ(x.fSoftness, y.fSoftness);
        EXPECT_EQ(x.aParameters[5], y.aParameters[5]);
        // Both terrains have to refer to the same registered resource, which holds when the loader
        // resolved the stored name instead of making an object of its own.
        EXPECT_EQ(x.oResources.Get(1), y.oResources.Get(1));
        ASSERT_EQ(x.aAffectedChunks.GetCount(), y.aAffectedChunks.GetCount());
        for (uint32_t i = 0; i < x.aAffectedChunks.GetCount(); ++i)
        {
            EXPECT_EQ(x.aAffectedChunks[i], y.aAffectedChunks[i]);
            // An affected chunk must have a mask entry, even one of size 0, since the result of
            // Get is used directly. Sizes are compared here, not the values in the cells.
            EXPECT_EQ(const_cast<Terrain::GeometryModifier&>(x).hMasks.Get(x.aAffectedChunks[i])->GetSize(),
                      const_cast<Terrain::GeometryModifier&>(y).hMasks.Get(y.aAffectedChunks[i])->GetSize());
        }
    }
    ASSERT_EQ(a.GetMaterialLayerCount(), b.GetMaterialLayerCount());
    ASSERT_EQ(a.GetVegetationLayerCount(), b.GetVegetationLayerCount());
    ASSERT_EQ(a.GetRoadLayerCount(), b.GetRoadLayerCount());
    EXPECT_STREQ(a.GetMaterialLayerAt(0)->GetName().GetBuffer(), b.GetMaterialLayerAt(0)->GetName().GetBuffer());
    EXPECT_EQ(a.GetVegetationLayerAt(0)->GetGrassSize(), b.GetVegetationLayerAt(0)->GetGrassSize());
    EXPECT_EQ(a.GetRoadLayerAt(0)->GetCurves()[0].GetPointAt(1), b.GetRoadLayerAt(0)->GetCurves()[0].GetPointAt(1));
    const TerrainChunkTree& ta = a.GetChunkTree();
    const TerrainChunkTree& tb = b.GetChunkTree();
    // Nodes are compared by index, so the order in which they are stored counts as well as the
    // shape of the tree.
    ASSERT_EQ(ta.GetNodeCount(), tb.GetNodeCount());
    EXPECT_EQ(ta.GetDepth(), tb.GetDepth());
    ASSERT_EQ(ta.GetRoots().GetCount(), tb.GetRoots().GetCount());
    for (uint32_t n = 0; n < ta.GetNodeCount(); ++n)
    {
        const TerrainChunkTree::Node& x = ta.GetNodeAt(n);
        const TerrainChunkTree::Node& y = tb.GetNodeAt(n);
        EXPECT_EQ(x.iChunk, y.iChunk);
        EXPECT_EQ(x.iParent, y.iParent);
        EXPECT_EQ(x.oBox.min, y.oBox.min) << n;
        EXPECT_EQ(x.oBox.max, y.oBox.max) << n;
        EXPECT_EQ(x.iLevel, y.iLevel);
        // A built leaf has no light map name; a loaded one takes its chunk's.
        const uint32_t kinds = x.IsLeaf() ? 2 : 3;
        for (uint32_t kind = 0; kind < kinds; ++kind)
            EXPECT_STREQ(x.aMapNames[kind].GetBuffer(), y.aMapNames[kind].GetBuffer());
    }
}

TEST_F(TerrainDataBlock, ATerrainComesBackAsItStoodAfterSavingAndSavesAgainToTheSameBytes)
{
    Terrain saved;
    Furnish(saved);
    // The loaded tree has its root meshes built (their flag is stored): the saved one
    // gets them too.
    for (uint32_t root : saved.GetChunkTree().GetRoots())
        saved.GetChunkTree().BuildNodeMesh(root);
    const std::string first = SaveBlock(saved);
    // Furnish sets this flag on the terrain; once Save has returned, the geometry map of each
    // chunk must carry it too.
    for (uint32_t c = 0; c < saved.GetChunkCount(); ++c)
        EXPECT_EQ(saved.GetChunkAt(c)->GetGeometryMap().GetFlags() & TerrainGeometryMap::kFlagBorderNormalsOnly,
                  TerrainGeometryMap::kFlagBorderNormalsOnly);
    Terrain loaded;
    ASSERT_TRUE(LoadBlock(first, loaded));
    ExpectSameTerrain(saved, loaded);
    // The influence of the material layer is held on both sides: the layer knows chunk 2 and the
    // chunk knows layer 0. Loading has to restore the two links, as later edits may start from
    // either.
    EXPECT_NE(loaded.GetMaterialLayerAt(0)->GetChunks().GetMask(2), nullptr);
    EXPECT_NE(loaded.GetChunkAt(2)->GetMaterialInfos().Get(0), nullptr);
    EXPECT_STREQ(loaded.GetGeometryModifierAt(0)->oResources.Get(1)->GetName().GetBuffer(), "Hills");
    // Saving the loaded terrain again catches stored values that ExpectSameTerrain does not look
    // at, because any that changed on loading would alter the bytes.
    const std::string second = SaveBlock(loaded);
    EXPECT_EQ(ReadBytes(first), ReadBytes(second));
}

TEST_F(TerrainDataBlock, AnIndependentReaderDecodesTheSavedBlockFieldByField)
{
    Terrain terrain;
    Furnish(terrain);
    // Replaces the two flags set by Furnish with one, so this block takes the other way of writing
    // normals than the round trip does. The dump ends with "flags 4" for that reason.
    terrain.SetFlags(Terrain::kFlagShadowReceiver);
    const std::string dump = Python({"dump", SaveBlock(terrain)});
    // Fragments are searched for instead of the whole text, which leaves out values such as
    // computed heights and boxes. In "chunks 0/0 3/0" each pair is a chunk index and its mask
    // size. The leaves stand in the order 0, 2, 1, 3, so the tree's node order is not the chunk
    // order.
    for (const char* line : {"version 36\nbox 0 ", " grid 2 2 chunks 4 size 8 texture 256\n",
                             "names Albedo3,Normal3,Light3 entries 0:1\n",
                             "modifier 2 1 0 1 0.75 ", " 3.5 0 0 slots 0: 23:Hills affected 3/2 1/0\n",
                             "colours 01020304 05060708 090a0b0c 0d0e0f10\n", "material RockAlbedo  chunks 2/0 name Rock",
                             "vegetation 0 0.5 1.5 40 ", "chunks 0/0 3/0 name \n", "road Path curves 2 keys \n",
                             "tree roots 0 nodes inner(0 ", "|,,|1,2,3,4) leaf(0) leaf(2) leaf(1) leaf(3)\nflags 4\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    // The flag 0x40 is clear: every geometry map is written with all its normals.
    EXPECT_EQ(dump.find("map 1 5 9"), std::string::npos) << dump;
}

// Loads blocks of versions on both sides of the points where a field appears. The expectations
// place masks at 13, softness at 14, light map names at 18, the extra byte at 19 and the chunk
// size at 31; below its version a field must have its default. A change to one of these conditions
// in the loader shows up as a wrong value or as bytes left over.
TEST_F(TerrainDataBlock, OlderVersionsAreReadByTheirGates)
{
    struct Case
    {
        uint8_t iVersion;
        uint32_t iFlags;
        uint32_t iEmissive;
        bool bRoads;
        uint8_t iMaskSize;
    };
    // 21 and older add flag 0x10 to whatever they store (0x25); 16 stores none.
    const Case cases[] = {{9, 0x10, 0x000000FF, false, 0},   {11, 0x10, 0x000000FF, false, 0},
                          {12, 0x10, 0x000000FF, false, 0},  {16, 0x10, 0x000000FF, false, 2},
                          {17, 0x35, 0x000000FF, false, 2},  {21, 0x35, 0x000000FF, false, 2},
                          {25, 0x25, 0x000000FF, false, 2},  {31, 0x25, 0x11223344, false, 2},
                          {32, 0x25, 0x11223344, true, 2}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(int(test.iVersion));
        // Named by version instead of by the counter, which works because each version occurs once
        // in the table.
        const std::string path = oFolder.Join("v" + std::to_string(test.iVersion));
        Python({"write", std::to_string(test.iVersion), path});
        Terrain terrain;
        EXPECT_TRUE(LoadBlock(path, terrain)) << "bytes left unread or read past the end";
        ASSERT_EQ(terrain.GetChunkCount(), 4u);
        // The stored box and grid (-99..99, 7 x 7) give way to the chunks'.
        EXPECT_EQ(terrain.GetBoundingBox().min, Vector3(0, 0, 0));
        // Two chunks of 8 units along x and z give 16, whatever box the file claims.
        EXPECT_EQ(terrain.GetBoundingBox().max, Vector3(16, 4, 16));
        EXPECT_EQ(terrain.GetGridWidth(), 2u);
        EXPECT_EQ(terrain.GetGridHeight(), 2u);
        EXPECT_EQ(terrain.GetChunkSize(), test.iVersion >= 31 ? 16u : 32u);
        // From 17 on the file stores 0x25. Versions 17 and 21 then gain 0x10, giving 0x35, while
        // 25 keeps 0x25 and versions before 17 end up with 0x10 alone.
        EXPECT_EQ(terrain.GetFlags(), test.iFlags);
        EXPECT_EQ(terrain.GetMaterialEmissive().GetRGBA(), test.iEmissive);
        EXPECT_EQ(terrain.GetMaterialAmbient().GetRGBA(), 0x55667788u);
        EXPECT_EQ(terrain.GetRoadLayerCount(), test.bRoads ? 1u : 0u);
        const TerrainChunk& chunk = *terrain.GetChunkAt(1);
        EXPECT_EQ(chunk.GetFlags(), 0x100u);
        EXPECT_STREQ(chunk.GetLightTextureName().GetBuffer(), test.iVersion >= 18 ? "L1" : "");
        EXPECT_EQ(chunk.GetVegetationInfos().GetAt(0)->aAnchors[0].oColor.GetRGBA(), 0x102030C8u);
        const Terrain::GeometryModifier& modifier = *terrain.GetGeometryModifierAt(0);
        EXPECT_EQ(modifier.iExtraByte, test.iVersion >= 19 ? 7 : 0);
        // The file holds 0.25 from version 14 on; 0.5 is the value a modifier has when nothing is
        // stored.
        EXPECT_EQ(modifier.fSoftness, test.iVersion >= 14 ? 0.25f : 0.5f);
        ASSERT_EQ(modifier.aAffectedChunks.GetCount(), 2u);
        // Below version 13 the entry for the chunk still has to exist, with size 0, since the
        // affected chunks are listed without masks.
        EXPECT_EQ(const_cast<Terrain::GeometryModifier&>(modifier).hMasks.Get(3)->GetSize(),
                  test.iVersion >= 13 ? 2u : 0u);
        EXPECT_NE(terrain.GetChunkAt(0)->GetMaterialInfos().Get(0), nullptr);
        EXPECT_EQ(terrain.GetChunkAt(1)->GetMaterialInfos().GetCount(), 0u);
        const TerrainChunkTree& tree = terrain.GetChunkTree();
        // The count and depth hold for both sources of the tree: the stored record from version 12
        // on, and the tree built from a 2 x 2 grid before that, one root over four leaves.
        ASSERT_EQ(tree.GetNodeCount(), 5u);
        EXPECT_EQ(tree.GetDepth(), 2u);
        const TerrainChunkTree::Node& root = tree.GetNodeAt(tree.GetRoots()[0]);
        if (test.iVersion >= 12)
        {
            // The stored record, its light map name from 18 on; the leaves take theirs
            // from their chunks, and the failure flag stored on leaf 2 is cleared.
            EXPECT_STREQ(root.aMapNames[TerrainChunkTree::kMapAlbedo].GetBuffer(), "RA");
            EXPECT_STREQ(root.aMapNames[TerrainChunkTree::kMapLight].GetBuffer(), test.iVersion > 17 ? "RL" : "");
            EXPECT_STREQ(tree.GetNodeAt(2).aMapNames[TerrainChunkTree::kMapLight].GetBuffer(), chunk.GetLightTextureName().GetBuffer());
            EXPECT_EQ(tree.GetNodeAt(2).iFlags, uint32_t(TerrainChunkTree::Node::kFlagMeshNeeded));
            EXPECT_EQ(root.oBox.max, Vector3(16, 4, 16));
        }
        else
            EXPECT_STREQ(root.aMapNames[TerrainChunkTree::kMapAlbedo].GetBuffer(), "");
    }
}

// A version-13 block: no chunks, one modifier naming chunk 1 twice with a mask each,
// the three material colours and no layers, an empty tree.
TEST_F(TerrainDataBlock, ARepeatedModifierChunkHasItsMaskReadAndDropped)
{
    using Quarrion::Tests::ByteWriter;
    ByteWriter chunks;
    // Six floats of box followed by three 16-bit zeros, the grid and the chunk count. The modifier
    // below can therefore name chunk 1 although the terrain has no chunks.
    chunks.F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).U16(0).U16(0).U16(0);
    ByteWriter modifiers;
    modifiers.U16(1).U8(1).U8(0).F32(1).F32(0).F32(0).F32(0).F32(0);
    for (int p = 0; p < 8; ++p)
        modifiers.F32(0);
    // After two empty bytes come two affected chunks. The first is chunk 1 with mask size 2 and 2
    // * 2 = 4 cell bytes, the second is chunk 1 again with size 3 and 3 * 3 = 9 bytes, written as
    // 4 + 4 + 1. These 9 bytes have to be consumed although the mask is not kept.
    modifiers.U8(0).U8(0).U16(2).U16(1).U8(2).U32(0x04030201).U16(1).U8(3).U32(0).U32(0).U8(0);
    ByteWriter material;
    material.U32(0x01010101).U32(0x02020202).U32(0x03030303).U16(0);
    ByteWriter block;
    // The sections must stand in this order. A road section is absent because roads are expected
    // from version 32 on, and the last four zero bytes are the tree's root count and node count.
    block.U8(13).Section(chunks).Section(modifiers).Section(material).Section(ByteWriter().U16(0)).Section(
        ByteWriter().U32(0));
    Terrain terrain;
    EXPECT_TRUE(LoadBlock(WriteBlock(block.sBytes), terrain));
    ASSERT_EQ(terrain.GetGeometryModifierCount(), 1u);
    Terrain::GeometryModifier& modifier = *terrain.GetGeometryModifierAt(0);
    ASSERT_EQ(modifier.aAffectedChunks.GetCount(), 1u);
    EXPECT_EQ(modifier.hMasks.Get(1)->GetSize(), 2u);
    // 0x04030201 is stored low byte first, so the cells are 1, 2, 3, 4 and cell (1, 1), at 1 * 2 +
    // 1 = 3, holds 4. The second mask is filled with zeros, so a 0 here would mean it replaced the
    // first.
    EXPECT_EQ(modifier.hMasks.Get(1)->GetValue(1, 1), 4u);
    // The third colour comes after the dropped mask in the block, so a right value shows that
    // reading stayed in step.
    EXPECT_EQ(terrain.GetMaterialSpecular().GetRGBA(), 0x03030303u);
}

TEST_F(TerrainDataBlock, ATerrainWhoseIndicesDoNotFitSixteenBitsIsNotSaved)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 1, 1, 8.0f, 3);
    uint32_t layer = 0;
    ASSERT_TRUE(terrain.AddVegetationLayer(layer));
    // 70000 is above 65535, the largest index sixteen bits can hold. It is put straight into the
    // layer's chunk list, since the terrain itself has one chunk.
    ASSERT_TRUE(terrain.GetVegetationLayerAt(layer)->GetChunks().Add(70000));
    // Save must return false and leave the file empty, so a refused save does not produce half a
    // block.
    EXPECT_TRUE(ReadBytes(SaveBlock(terrain, false)).empty());
}

TEST_F(TerrainDataBlock, DamagedBlocksLoadWhatTheyHoldAndNothingMore)
{
    Terrain furnished;
    Furnish(furnished);
    const std::string whole = ReadBytes(SaveBlock(furnished));
    // The cuts run from an empty file through the first few bytes to one that lacks just its last
    // four.
    for (size_t cut : {size_t(0), size_t(1), size_t(5), whole.size() / 3, whole.size() / 2, whole.size() - 4})
    {
        SCOPED_TRACE(cut);
        Terrain terrain;
        // The result is ignored because a cut block may well count as damaged. LoadBlock still
        // expects Load itself to return true, and the limits below are the counts of the uncut
        // terrain.
        LoadBlock(WriteBlock(whole.substr(0, cut)), terrain);
        EXPECT_LE(terrain.GetChunkCount(), 4u);
        EXPECT_LE(terrain.GetChunkTree().GetNodeCount(), 5u);
    }
}

// ---------------------------------------------------------------------------------
// The chunk tree record

class TerrainChunkTreeRecord : public TerrainDataBlock
{
protected:
    // Loads record as the tree of a one-row terrain of chunks.
    void LoadTree(Terrain& terrain, uint32_t chunks, const std::string& record, uint8_t version = 36)
    {
        // The chunks get their map names before the record is read, because leaves take their
        // names from them. The letter and index make the source visible: a leaf of chunk 3 must
        // show A3 and L3.
        MakeGridTerrain(terrain, chunks, 1, 8.0f, 3);
        for (uint32_t c = 0; c < chunks; ++c)
        {
            terrain.SetChunkAlbedoMapNameAt(c, String(("A" + std::to_string(c)).c_str()));
            terrain.SetChunkLightMapNameAt(c, String(("L" + std::to_string(c)).c_str()));
        }
        // Section puts the length in front of the record, which SavedTree strips again, so both
        // helpers deal in the bare record.
        const std::string path = WriteBlock(Quarrion::Tests::ByteWriter().Section(record).sBytes);
        File file;
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
        terrain.ComputeBoundingBox();
        // True is expected for damaged records as well, as the loader then falls back to a tree
        // built from the chunks.
        EXPECT_TRUE(terrain.LoadChunkTree(file, version));
    }
    std::string SavedTree(Terrain& terrain)
    {
        const std::string path = oFolder.Join("tree" + std::to_string(iCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(terrain.SaveChunkTree(file));
        EXPECT_TRUE(file.Close());
        // Drops the four bytes of section length. A file shorter than that would make substr
        // throw.
        return ReadBytes(path).substr(4);
    }
};

TEST_F(TerrainChunkTreeRecord, AnEmptyTreeIsFourZeroBytes)
{
    Terrain terrain;
    // Two 16-bit zeros: no roots and no nodes.
    EXPECT_EQ(SavedTree(terrain), std::string(4, '\0'));
    Terrain loaded;
    LoadTree(loaded, 0, std::string(4, '\0'));
    EXPECT_EQ(loaded.GetChunkTree().GetNodeCount(), 0u);
    EXPECT_EQ(loaded.GetChunkTree().GetDepth(), 0u);
}

TEST_F(TerrainChunkTreeRecord, AOneChunkTreeIsEighteenBytesAndTakesItsNamesFromTheChunk)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 1, 1, 8.0f, 3);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    const std::string record = SavedTree(terrain);
    // 2 + 2 + 2 + 4 + 4 + 4 = 18 bytes: root count, node index of the root, node count, then the
    // node's parent, chunk and flags. 0xFFFFFFFF stands for no parent. A leaf stores neither box
    // nor names, which is why the names are checked against the chunk below.
    const std::string expected = Quarrion::Tests::ByteWriter().U16(1).U16(0).U16(1).U32(0xFFFFFFFF).U32(0).U32(2).sBytes;
    EXPECT_EQ(record, expected);
    Terrain loaded;
    LoadTree(loaded, 1, expected);
    const TerrainChunkTree& tree = loaded.GetChunkTree();
    ASSERT_EQ(tree.GetNodeCount(), 1u);
    EXPECT_EQ(tree.GetNodeAt(0).iChunk, 0u);
    // A leaf uses its chunk's own object instead of creating one.
    EXPECT_EQ(tree.GetNodeAt(0).pObject, loaded.GetChunkAt(0)->GetObject());
    EXPECT_STREQ(tree.GetNodeAt(0).aMapNames[TerrainChunkTree::kMapAlbedo].GetBuffer(), "A0");
    EXPECT_STREQ(tree.GetNodeAt(0).aMapNames[TerrainChunkTree::kMapLight].GetBuffer(), "L0");
    EXPECT_EQ(tree.GetDepth(), 1u);
}

// Four leaves under one root over a 4 x 1 row, as stored by the writer, with the given
// changes.
std::string FourLeafTree(uint32_t child3 = 4, uint32_t leafChunk3 = 3, uint32_t rootFlags = 0x0C,
                         uint16_t nodeCount = 5, uint32_t rootParent = 0xFFFFFFFF, uint32_t leafParent2 = 0)
{
    Quarrion::Tests::ByteWriter record;
    record.U16(1).U16(0).U16(nodeCount);
    // The root is node 0. 0xFFFFFFFF in the chunk field marks it as an inner node, and just such
    // nodes go on with a box, three map names and four child indices.
    record.U32(rootParent).U32(0xFFFFFFFF).U32(rootFlags);
    record.F32(0).F32(0).F32(0).F32(32).F32(1).F32(8).Text("RA").Text("RN").Text("RL");
    record.U32(1).U32(2).U32(3).U32(child3);
    // Leaf c is node c + 1 and takes 12 bytes: parent, chunk and flags. So leafParent2 changes
    // node 2 and leafChunk3 changes node 4. Node 2 also stores the failure flag 0x04, which
    // loading has to clear.
    for (uint32_t c = 0; c < 4; ++c)
        record.U32(c == 1 ? leafParent2 : 0).U32(c == 3 ? leafChunk3 : c).U32(c == 1 ? 0x04 : 0);
    return record.sBytes;
}

TEST_F(TerrainChunkTreeRecord, StoredFailureFlagsAreClearedAndOnlyTheRootGetsItsMesh)
{
    Terrain terrain;
    LoadTree(terrain, 4, FourLeafTree());
    const TerrainChunkTree& tree = terrain.GetChunkTree();
    ASSERT_EQ(tree.GetNodeCount(), 5u);
    EXPECT_EQ(tree.GetNodeAt(2).iFlags, uint32_t(TerrainChunkTree::Node::kFlagMeshNeeded));
    EXPECT_NE(GetNodeSubset(tree, 0), nullptr);
    EXPECT_EQ(GetNodeSubset(tree, 2), nullptr);
    EXPECT_STREQ(tree.GetNodeAt(0).aMapNames[TerrainChunkTree::kMapLight].GetBuffer(), "RL");
    // The object of the root sits at the middle of its box in x and z, 32 / 2 = 16 and 8 / 2 = 4,
    // with y at 0.
    EXPECT_EQ(tree.GetNodeAt(0).pObject->ComputeGlobalTranslation(), Vector3(16, 0, 4));
    EXPECT_EQ(tree.GetNodeAt(0).iLevel, 1u);
    EXPECT_STREQ(tree.GetNodeAt(4).aMapNames[TerrainChunkTree::kMapAlbedo].GetBuffer(), "A3");
}

TEST_F(TerrainChunkTreeRecord, ABadRecordIsDroppedAndTheTreeBuiltFromTheChunks)
{
    struct Case
    {
        const char* pName;
        std::string sRecord;
    };
    const std::string whole = FourLeafTree();
    // Nodes run from 0 to 4 and chunks from 0 to 3, so child 9 and chunk 4 are out of range. Child
    // 3 given twice also leaves node 4 without a way to it. 900 nodes need at least 900 * 12 =
    // 10800 bytes, far more than the record has. Parent links must agree with child links in both
    // directions, which the four parent cases break one at a time.
    const Case cases[] = {{"child out of range", FourLeafTree(9)},
                          {"child looping to the root", FourLeafTree(0)},
                          {"child reached twice", FourLeafTree(3)},
                          {"leaf chunk past the count", FourLeafTree(4, 4)},
                          {"node count past the bytes", FourLeafTree(4, 3, 0, 900)},
                          {"root its own parent", FourLeafTree(4, 3, 0x0C, 5, 0)},
                          {"root naming a leaf as its parent", FourLeafTree(4, 3, 0x0C, 5, 3)},
                          {"leaf naming a sibling as its parent", FourLeafTree(4, 3, 0x0C, 5, 0xFFFFFFFF, 1)},
                          {"leaf naming no parent", FourLeafTree(4, 3, 0x0C, 5, 0xFFFFFFFF, 0xFFFFFFFF)},
                          {"cut short", whole.substr(0, whole.size() - 3)}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.pName);
        Terrain terrain;
        // Created before loading so that it catches the warning, and anew for each case so that
        // the count of 1 belongs to that case.
        Quarrion::Tests::LogLines log;
        LoadTree(terrain, 4, test.sRecord);
        EXPECT_EQ(log.Count('w', kLogCategoryLoadSave,
                            "Terrain quadtree record is damaged: the tree is built from the chunks."),
                  1u);
        // Build's tree over a 4 x 1 row: four leaf roots, no stored name.
        const TerrainChunkTree& tree = terrain.GetChunkTree();
        // The stored record would give five nodes and one root, so four of each shows that nothing
        // of it was kept.
        EXPECT_EQ(tree.GetNodeCount(), 4u);
        EXPECT_EQ(tree.GetRoots().GetCount(), 4u);
    }
}

TEST_F(TerrainChunkTreeRecord, ARootThatIsItsOwnParentIsRefusedAndTheFrameEnds)
{
    // Every walk from a node up to its root would loop on such a record.
    Terrain terrain;
    LoadTree(terrain, 4, FourLeafTree(4, 3, 0x0C, 5, 0));
    for (uint32_t n = 0; n < terrain.GetChunkTree().GetNodeCount(); ++n)
        EXPECT_NE(terrain.GetChunkTree().GetNodeAt(n).iParent, n);
    Object* camera = MakeCamera(Vector3(16, 10, 40));
    ASSERT_NE(camera, nullptr);
    // Two updates, so the second also runs on the state the first one left behind. The test passes
    // by returning at all, and the node count shows the tree is still the built one.
    terrain.Update(camera);
    terrain.Update(camera);
    EXPECT_EQ(terrain.GetChunkTree().GetNodeCount(), 4u);
}

TEST_F(TerrainChunkTreeRecord, VersionSeventeenInnerNodesHaveNoLightMapName)
{
    std::string record = FourLeafTree();
    // Encodes the name the same way as the record does, so the erase removes its whole field and
    // not just the letters. Anything left behind would shift the child indices that follow.
    const std::string light = Quarrion::Tests::ByteWriter().Text("RL").sBytes;
    record.erase(record.find(light), light.size());
    Terrain terrain;
    LoadTree(terrain, 4, record, 17);
    const TerrainChunkTree& tree = terrain.GetChunkTree();
    ASSERT_EQ(tree.GetNodeCount(), 5u);
    EXPECT_STREQ(tree.GetNodeAt(0).aMapNames[TerrainChunkTree::kMapLight].GetBuffer(), "");
    // The leaf still has a light map name in version 17, because it comes from chunk 1 and not
    // from the record.
    EXPECT_STREQ(tree.GetNodeAt(2).aMapNames[TerrainChunkTree::kMapLight].GetBuffer(), "L1");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
