/*
 * Builds small terrains in memory, edits them through Terrain's own calls and checks how the cross
 * references between chunks, layers and geometry modifiers follow. Layers and chunks name each
 * other by index, so an edit on one side has to be mirrored on the other. The helpers at the top
 * copy tables and lists into vectors that can be compared whole, and one of them walks these
 * references in both directions. The tests first pin single edits with fixed numbers, then a
 * seeded random run applies many edits and repeats the relation check after each one.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "../Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"

#include <random>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using TerrainEditing = ObjectFixture;

// Copies the keys out by position, so the result has the table's own iteration order. Callers
// compare it with an ordered vector, which makes that order part of what they check.
std::vector<uint32_t> Keys(const IntegerHashTable<TerrainChunk::MaterialInfos, kMemoryCategoryTerrain>& table)
{
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        keys.push_back(*table.GetKeyAt(i));
    return keys;
}

// The same walk for the vegetation tables, which are a separate type because the stored value
// differs.
std::vector<uint32_t> Keys(const IntegerHashTable<TerrainChunk::VegetationInfos, kMemoryCategoryTerrain>& table)
{
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        keys.push_back(*table.GetKeyAt(i));
    return keys;
}

// Copies the chunk indices in list order, so a comparison also fails when the same chunks stand in
// another order.
std::vector<uint32_t> List(const TerrainLayerChunks& chunks)
{
    return std::vector<uint32_t>(chunks.GetList().begin(), chunks.GetList().end());
}

// An ASSERT in a helper returns only from the helper: when an AddChunk fails, the calling test is
// marked failed but carries on with fewer chunks. The new indices are dropped, as the tests count
// chunks from 0.
void AddChunks(Terrain& terrain, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t index = 0;
        ASSERT_TRUE(terrain.AddChunk(index));
    }
}

// The relations every edit but a material swap and a chunk removal keeps: a chunk
// index stands in a layer's (or modifier's) list exactly when its mask table has it
// and, for layers, when the chunk's table of that kind has the layer.
void ExpectTerrainRelations(const Terrain& terrain, const std::string& step)
{
    for (uint32_t l = 0; l < terrain.GetMaterialLayerCount(); ++l)
    {
        const TerrainLayerChunks& chunks = terrain.GetMaterialLayerAt(l)->GetChunks();
        // Equal counts close the gap left by the loop below, which only looks up masks for listed
        // chunks: a mask whose chunk is not in the list shows up here as a larger mask count.
        EXPECT_EQ(chunks.GetList().GetCount(), chunks.GetMasks().GetCount()) << step;
        for (uint32_t c : chunks.GetList())
        {
            EXPECT_NE(chunks.GetMasks().Get(c), nullptr) << step;
            // Has to stop the helper, since the next line goes through GetChunkAt with this index.
            ASSERT_LT(c, terrain.GetChunkCount()) << step;
            EXPECT_NE(terrain.GetChunkAt(c)->GetMaterialInfos().Get(l), nullptr) << step << " material " << l;
        }
    }
    for (uint32_t l = 0; l < terrain.GetVegetationLayerCount(); ++l)
    {
        const TerrainLayerChunks& chunks = terrain.GetVegetationLayerAt(l)->GetChunks();
        EXPECT_EQ(chunks.GetList().GetCount(), chunks.GetMasks().GetCount()) << step;
        for (uint32_t c : chunks.GetList())
        {
            EXPECT_NE(chunks.GetMasks().Get(c), nullptr) << step;
            ASSERT_LT(c, terrain.GetChunkCount()) << step;
            EXPECT_NE(terrain.GetChunkAt(c)->GetVegetationInfos().Get(l), nullptr) << step << " vegetation " << l;
        }
    }
    // The opposite direction: starting from each chunk's tables, the layer named by a key must
    // exist and hold a mask for that chunk. This catches entries left behind in a chunk after its
    // layer let go of it.
    for (uint32_t c = 0; c < terrain.GetChunkCount(); ++c)
    {
        for (uint32_t key : Keys(terrain.GetChunkAt(c)->GetMaterialInfos()))
        {
            ASSERT_LT(key, terrain.GetMaterialLayerCount()) << step;
            EXPECT_NE(terrain.GetMaterialLayerAt(key)->GetChunks().GetMasks().Get(c), nullptr) << step;
        }
        for (uint32_t key : Keys(terrain.GetChunkAt(c)->GetVegetationInfos()))
        {
            ASSERT_LT(key, terrain.GetVegetationLayerCount()) << step;
            EXPECT_NE(terrain.GetVegetationLayerAt(key)->GetChunks().GetMasks().Get(c), nullptr) << step;
        }
    }
    for (uint32_t m = 0; m < terrain.GetGeometryModifierCount(); ++m)
    {
        // No comparison with the chunk count here, because a modifier accepts chunk indices that
        // the terrain does not have. Only its list and its mask table are held against each other.
        const Terrain::GeometryModifier& modifier = *terrain.GetGeometryModifierAt(m);
        EXPECT_EQ(modifier.aAffectedChunks.GetCount(), modifier.hMasks.GetCount()) << step;
        for (uint32_t c : modifier.aAffectedChunks)
            EXPECT_NE(modifier.hMasks.Get(c), nullptr) << step;
    }
}

TEST_F(TerrainEditing, RemovingALayerRenumbersTheLaterLayersInTheChunks)
{
    Terrain terrain;
    AddChunks(terrain, 3);
    uint32_t index = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(terrain.AddMaterialLayer(index));
    // Chunk 0: layers 0 and 1; chunk 1: layers 1 and 2; chunk 2: layer 0 only.
    for (auto [chunk, layer] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 0}})
        ASSERT_TRUE(terrain.AddChunkMaterialLayerInfluence(chunk, layer));
    EXPECT_FALSE(terrain.AddChunkMaterialLayerInfluence(0, 1)); // twice: refused
    EXPECT_FALSE(terrain.AddChunkMaterialLayerInfluence(3, 1)); // no such chunk
    EXPECT_FALSE(terrain.AddChunkMaterialLayerInfluence(0, 3)); // no such layer
    // The refused calls above left no trace: layer 1 still lists chunks 0 and 1 once each, in the
    // order they were added.
    EXPECT_EQ(List(terrain.GetMaterialLayerAt(1)->GetChunks()), (std::vector<uint32_t>{0, 1}));

    // Layers 1 and 2 move down to 0 and 1. Chunk 0 held {0, 1}, loses 0 and keeps the old 1 as 0;
    // chunk 1 held {1, 2} and now has {0, 1}; chunk 2 held only the removed layer and ends up
    // empty.
    terrain.RemoveMaterialLayerAt(0);
    EXPECT_EQ(terrain.GetMaterialLayerCount(), 2u);
    EXPECT_EQ(Keys(terrain.GetChunkAt(0)->GetMaterialInfos()), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Keys(terrain.GetChunkAt(1)->GetMaterialInfos()), (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(Keys(terrain.GetChunkAt(2)->GetMaterialInfos()).empty());
    ExpectTerrainRelations(terrain, "after removing material layer 0");
    terrain.RemoveMaterialLayerAt(5); // past the count: nothing
    EXPECT_EQ(terrain.GetMaterialLayerCount(), 2u);

    // Vegetation keeps the anchors of the later layers under their new index.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(terrain.AddVegetationLayer(index));
    ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(1, 0));
    ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(1, 1));
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    // Only layer 1 gets an anchor, while chunk 1 is in both layers. Finding the anchor under key 0
    // after the removal therefore proves that the entry moved, and not that the old entry 0
    // survived.
    ASSERT_TRUE(terrain.AddChunkVegetationAnchor(1, 1, Vector3(3, 4, 5), x, y, z, 0.5f, GFXColor(0x11223344)));
    terrain.RemoveVegetationLayerAt(0);
    const TerrainChunk::VegetationInfos* infos = terrain.GetChunkAt(1)->GetVegetationInfos().Get(0);
    ASSERT_NE(infos, nullptr);
    ASSERT_EQ(infos->aAnchors.GetCount(), 1u);
    EXPECT_EQ(infos->aAnchors[0].vPosition, Vector3(3, 4, 5));
    // One entry left means that the old key 1 is gone too, so the anchors were moved and not
    // duplicated.
    EXPECT_EQ(terrain.GetChunkAt(1)->GetVegetationInfos().GetCount(), 1u);
    ExpectTerrainRelations(terrain, "after removing vegetation layer 0");
}

TEST_F(TerrainEditing, SwapsMoveVegetationAnchorsButNotMaterialTables)
{
    Terrain terrain;
    AddChunks(terrain, 2);
    uint32_t index = 0;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(terrain.AddVegetationLayer(index));
        ASSERT_TRUE(terrain.AddMaterialLayer(index));
    }
    // Kept as a pointer so that the test can tell which object stands at which index after the
    // swap.
    TerrainVegetationLayer* first = terrain.GetVegetationLayerAt(0);
    ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(0, 0));
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    ASSERT_TRUE(terrain.AddChunkVegetationAnchor(0, 0, Vector3(1, 2, 3), x, y, z, 1.0f, GFXColor(0xFFFFFFFF)));
    // An instance put in by hand, so that the count of 0 checked after the swap shows that
    // swapping empties the layer's instances.
    first->GetInstances().Add(GFXEntityAnchor());
    terrain.SwapVegetationLayers(0, 1);
    EXPECT_EQ(terrain.GetVegetationLayerAt(1), first);
    EXPECT_EQ(Keys(terrain.GetChunkAt(0)->GetVegetationInfos()), (std::vector<uint32_t>{1}));
    EXPECT_EQ(terrain.GetChunkAt(0)->GetVegetationInfos().Get(1)->aAnchors[0].vPosition, Vector3(1, 2, 3));
    EXPECT_EQ(first->GetInstances().GetCount(), 0u);
    ExpectTerrainRelations(terrain, "after swapping vegetation layers");
    terrain.SwapVegetationLayers(0, 2); // past the count: nothing
    EXPECT_EQ(terrain.GetVegetationLayerAt(1), first);

    // From here on the relations are not checked: after the swap the layer at index 1 lists chunk
    // 1, but that chunk's table still has key 0, so ExpectTerrainRelations would report a failure.
    ASSERT_TRUE(terrain.AddChunkMaterialLayerInfluence(1, 0));
    TerrainMaterialLayer* material = terrain.GetMaterialLayerAt(0);
    terrain.SwapMaterialLayers(0, 1);
    EXPECT_EQ(terrain.GetMaterialLayerAt(1), material);
    // The chunk's table still names the index the layer stood at.
    EXPECT_EQ(Keys(terrain.GetChunkAt(1)->GetMaterialInfos()), (std::vector<uint32_t>{0}));
}

TEST_F(TerrainEditing, AnchorsStoreAxesAsBytesAndTheScaleInTheAlpha)
{
    Terrain terrain;
    AddChunks(terrain, 1);
    uint32_t layer = 0;
    ASSERT_TRUE(terrain.AddVegetationLayer(layer));
    const Vector3 axis(0.5f, -1.0f, 1.0f);
    // Refused because chunk 0 is not yet under the influence of layer 0, so there is no entry to
    // hold the anchor.
    EXPECT_FALSE(terrain.AddChunkVegetationAnchor(0, 0, Vector3(), axis, axis, axis, 1.0f, GFXColor(0)));
    ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(0, 0));
    struct Case
    {
        float fScale;
        Vector3 vAxis;
        uint32_t iAlpha;
        int8_t aExpected[3];
    };
    // The scale is clamped to 0..1 and truncated to a byte: 0.5 * 255 = 127.5 gives 127. Axis
    // components are multiplied by 127 and truncated without a clamp, so values beyond 1 wrap: 1.5
    // * 127 = 190.5 is stored as byte 190, which reads as -66, and -2 * 127 = -254 leaves the byte
    // 2.
    const Case cases[] = {
        {2.0f, Vector3(0.5f, -1.0f, 1.0f), 255, {63, -127, 127}},
        {-0.5f, Vector3(0.0f, 0.0f, 0.0f), 0, {0, 0, 0}},
        {0.5f, Vector3(1.5f, -2.0f, 0.999f), 127, {int8_t(uint8_t(190)), int8_t(uint8_t(2)), 126}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(
            terrain.AddChunkVegetationAnchor(0, 0, Vector3(1, 2, 3), c.vAxis, c.vAxis, c.vAxis, c.fScale, GFXColor(0xA1B2C3D4)));
        // Each pass appends one anchor, so the newest is the last. It is looked up again every
        // time instead of keeping a reference across an add, which may move the array's elements.
        const TerrainChunk::EntityAnchor& anchor = terrain.GetChunkAt(0)->GetVegetationInfos().Get(0)->aAnchors[
            terrain.GetChunkAt(0)->GetVegetationInfos().Get(0)->aAnchors.GetCount() - 1];
        // The low byte of the given colour, 0xD4, is replaced by the scale; the other three bytes
        // stay as passed.
        EXPECT_EQ(anchor.oColor.GetRGBA(), 0xA1B2C300u | c.iAlpha) << c.fScale;
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(anchor.aAxes[2][k], c.aExpected[k]) << c.fScale << " component " << k;
    }
    // Clearing drops the anchors but keeps the layer's entry in the chunk, which is why the lookup
    // below can still be dereferenced.
    terrain.ClearChunkVegetationAnchorList(0, 0);
    EXPECT_EQ(terrain.GetChunkAt(0)->GetVegetationInfos().Get(0)->aAnchors.GetCount(), 0u);
}

TEST_F(TerrainEditing, RoadCurvesAreCatmullRomAndEditPointByPoint)
{
    Terrain terrain;
    uint32_t layer = 0, curve = 0;
    // There is no road layer yet, so index 0 is already out of range.
    EXPECT_FALSE(terrain.AddRoadLayerCurveAt(0, curve));
    ASSERT_TRUE(terrain.AddRoadLayer(layer));
    ASSERT_TRUE(terrain.AddRoadLayerCurveAt(layer, curve));
    // Refers into the layer's curve list and sees the later edits without a new lookup. It must
    // not be used once the curve is removed, so the last check goes through the terrain again.
    const Curve3& road = terrain.GetRoadLayerAt(layer)->GetCurves()[curve];
    EXPECT_EQ(road.GetType(), Curve3::kCurveTypeCatmullRom);
    for (float x : {0.0f, 1.0f, 2.0f})
        EXPECT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(x, 0, 0)));
    EXPECT_TRUE(terrain.SetRoadLayerCurvePointAt(layer, curve, 1, Vector3(1, 5, 0)));
    // Three points exist, so index 3 is one past the end: setting a point does not append one.
    EXPECT_FALSE(terrain.SetRoadLayerCurvePointAt(layer, curve, 3, Vector3()));
    EXPECT_EQ(road.GetPointAt(1), Vector3(1, 5, 0));
    // The bounds follow the edited point, whose Y went from 0 to 5.
    EXPECT_EQ(road.GetBounds().max.y, 5.0f);
    EXPECT_TRUE(terrain.RemoveRoadLayerCurvePointAt(layer, curve, 0));
    // Two points remain after the removal above, at indices 0 and 1, so 2 no longer exists.
    EXPECT_FALSE(terrain.RemoveRoadLayerCurvePointAt(layer, curve, 2));
    EXPECT_FALSE(terrain.RemoveRoadLayerCurvePointAt(layer, 1, 0));
    EXPECT_EQ(road.GetPointCount(), 2u);
    terrain.RemoveRoadLayerCurveAt(layer, curve);
    EXPECT_EQ(terrain.GetRoadLayerAt(layer)->GetCurves().GetCount(), 0u);
}

TEST_F(TerrainEditing, ModifiersKeepOneMaskPerAffectedChunk)
{
    Terrain terrain;
    uint32_t index = 0;
    ASSERT_TRUE(terrain.AddGeometryModifier(index));
    terrain.AddGeometryModifierAffectedChunkAt(index, 4); // not compared with the chunk count
    terrain.AddGeometryModifierAffectedChunkAt(index, 2);
    // Chunk 4 is already in the list, so this adds neither a second entry nor a second mask.
    terrain.AddGeometryModifierAffectedChunkAt(index, 4);
    const Terrain::GeometryModifier& modifier = *terrain.GetGeometryModifierAt(index);
    EXPECT_EQ(std::vector<uint32_t>(modifier.aAffectedChunks.begin(), modifier.aAffectedChunks.end()),
              (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(modifier.hMasks.GetCount(), 2u);
    terrain.RemoveGeometryModifierAffectedChunkAt(index, 4);
    EXPECT_EQ(modifier.aAffectedChunks.GetCount(), 1u);
    EXPECT_EQ(modifier.hMasks.Get(4), nullptr);
    terrain.RemoveGeometryModifierAllAffectedChunksAt(index);
    EXPECT_EQ(modifier.hMasks.GetCount(), 0u);
    terrain.SetGeometryModifierParameterAt(index, 7, 2.5f);
    terrain.SetGeometryModifierParameterAt(index, 8, 9.0f); // no such slot
    // Slot 7 is the last one, and the write to 8 has not spilled into it.
    EXPECT_EQ(modifier.aParameters[7], 2.5f);
    terrain.RemoveGeometryModifierAt(index);
    EXPECT_EQ(terrain.GetGeometryModifierCount(), 0u);
}

TEST_F(TerrainEditing, RemovingAChunkRenumbersNothingElse)
{
    Terrain terrain;
    AddChunks(terrain, 3);
    uint32_t layer = 0;
    ASSERT_TRUE(terrain.AddMaterialLayer(layer));
    ASSERT_TRUE(terrain.AddChunkMaterialLayerInfluence(2, 0));
    // Two chunks are left, yet the layer goes on naming index 2, which is now past the end. The
    // relation check would stop at that index, so this test compares the list directly.
    terrain.RemoveChunkAt(1);
    EXPECT_EQ(List(terrain.GetMaterialLayerAt(0)->GetChunks()), (std::vector<uint32_t>{2}));
    // Removing the influence of a chunk that is gone still cleans the layer.
    terrain.RemoveChunkMaterialLayerInfluence(2, 0);
    EXPECT_TRUE(List(terrain.GetMaterialLayerAt(0)->GetChunks()).empty());
}

TEST_F(TerrainEditing, BordersTakeTheMeanHeightAndTheSummedNormal)
{
    Terrain terrain;
    AddChunks(terrain, 2);
    for (uint32_t c = 0; c < 2; ++c)
    {
        // Chunk 0 spans X from 0 to 32 and chunk 1 from 32 to 64, so they share the side at X =
        // 32.
        terrain.SetChunkBoundingBoxAt(c, {{32.0f * c, 0, 0}, {32.0f * c + 32, 1, 32}});
        ASSERT_TRUE(terrain.GetChunkAt(c)->GetGeometryMap().SetSize(3));
        terrain.GetChunkAt(c)->GetGeometryMap().Clear(c == 0 ? 2.0f : 6.0f,
                                                      c == 0 ? Vector3(1, 0, 0) : Vector3(0, 1, 0));
    }
    terrain.ComputeBoundingBox();
    terrain.UnifyChunksBorders();
    const TerrainGeometryMap& west = terrain.GetChunkAt(0)->GetGeometryMap();
    const TerrainGeometryMap& east = terrain.GetChunkAt(1)->GetGeometryMap();
    // The flat maps have the normals (1, 0, 0) and (0, 1, 0), whose sum is normalized here. The
    // heights 2 and 6 average to 4.
    const Vector3 mean = Vector3(1, 1, 0).GetNormalized();
    for (uint8_t i = 0; i < 3; ++i)
    {
        // Chunk 0's cells (i, 2) meet chunk 1's (i, 0): j runs along X.
        EXPECT_EQ(west.GetHeight(i, 2), 4.0f);
        EXPECT_EQ(east.GetHeight(i, 0), 4.0f);
        EXPECT_NEAR((west.GetNormal(i, 2) - mean).GetLength(), 0.0f, 0.01f);
        // Both sides of the border must hold exactly the same normal, while its distance from the
        // computed mean only has to stay within 0.01.
        EXPECT_EQ(west.GetNormal(i, 2), east.GetNormal(i, 0));
        // Interior cells stay.
        EXPECT_EQ(west.GetHeight(i, 1), 2.0f);
        EXPECT_EQ(east.GetHeight(i, 1), 6.0f);
    }

    // An empty neighbour contributes height 0 and a zero normal, and stays empty.
    ASSERT_TRUE(terrain.GetChunkAt(1)->GetGeometryMap().SetSize(0));
    // The border height of 4 from the pass above is averaged with 0 and becomes 2.
    terrain.UnifyChunkBorders(0);
    EXPECT_EQ(west.GetHeight(0, 2), 2.0f);
    EXPECT_EQ(east.GetCellCount(), 0u);

    // A smaller neighbour pairs only the cells both maps have.
    ASSERT_TRUE(terrain.GetChunkAt(1)->GetGeometryMap().SetSize(2));
    terrain.GetChunkAt(1)->GetGeometryMap().Clear(10.0f, Vector3(0, 1, 0));
    // Chunk 1 now has rows 0 and 1 only. Cell (0, 2) holds 2 and meets height 10, which gives 6;
    // cell (2, 2) has no partner and keeps the 2 of the previous pass.
    terrain.UnifyChunkBorders(0);
    EXPECT_EQ(west.GetHeight(0, 2), 6.0f);
    EXPECT_EQ(west.GetHeight(2, 2), 2.0f);
}

TEST_F(TerrainEditing, RandomEditSequencesKeepTheRelations)
{
    // The fixed seed gives the same generator output on every run, so a failing run and step can
    // be reached again with the same standard library.
    std::mt19937 random(77);
    for (uint32_t run = 0; run < 20; ++run)
    {
        Terrain terrain;
        AddChunks(terrain, 6);
        for (uint32_t step = 0; step < 60; ++step)
        {
            // The upper bound is inclusive, so pick(count) can return count itself, one past the
            // last valid index. With no layers at all it returns 0, which is out of range as well.
            // Refused edits are thus part of the sequence and must leave the relations intact.
            auto pick = [&](uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count)(random); };
            const uint32_t chunk = pick(terrain.GetChunkCount());
            uint32_t index = 0;
            std::string what;
            // Draws 0 to 9, so the default branch stands for 9. Material swaps and chunk removals
            // are left out because the relations do not hold after them. The return values are
            // ignored, since a refusal is a normal outcome here.
            switch (pick(9))
            {
            case 0:
                terrain.AddMaterialLayer(index);
                what = "add material layer";
                break;
            case 1:
                terrain.AddVegetationLayer(index);
                what = "add vegetation layer";
                break;
            case 2:
                terrain.RemoveMaterialLayerAt(pick(terrain.GetMaterialLayerCount()));
                what = "remove material layer";
                break;
            case 3:
                terrain.RemoveVegetationLayerAt(pick(terrain.GetVegetationLayerCount()));
                what = "remove vegetation layer";
                break;
            case 4:
                terrain.AddChunkMaterialLayerInfluence(chunk, pick(terrain.GetMaterialLayerCount()));
                what = "add material influence";
                break;
            case 5:
                terrain.AddChunkVegetationLayerInfluence(chunk, pick(terrain.GetVegetationLayerCount()));
                what = "add vegetation influence";
                break;
            case 6:
                terrain.RemoveChunkMaterialLayerInfluence(chunk, pick(terrain.GetMaterialLayerCount()));
                what = "remove material influence";
                break;
            case 7:
                terrain.RemoveChunkVegetationLayerInfluence(chunk, pick(terrain.GetVegetationLayerCount()));
                what = "remove vegetation influence";
                break;
            case 8:
                // Both arguments draw from the same generator and C++ does not fix which is
                // evaluated first, so compilers may pass the two indices the other way round.
                terrain.SwapVegetationLayers(pick(terrain.GetVegetationLayerCount()),
                                             pick(terrain.GetVegetationLayerCount()));
                what = "swap vegetation layers";
                break;
            default:
                terrain.AddGeometryModifier(index);
                // The chunk may equal the chunk count here, which the modifier accepts, so its
                // list and masks must agree for that index too.
                terrain.AddGeometryModifierAffectedChunkAt(index, chunk);
                what = "add modifier";
                break;
            }
            ExpectTerrainRelations(terrain, "run " + std::to_string(run) + " step " + std::to_string(step) + ": " + what);
            // The helper's ASSERTs return only from the helper, so the failure is looked up here.
            // Stopping at once keeps the first broken step from being buried under reports from
            // the steps after it.
            if (HasFailure())
                return;
        }
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
