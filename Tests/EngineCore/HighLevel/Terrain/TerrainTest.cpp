/*
 * Exercises a terrain through its public calls: a test builds one, adds chunks, layers or
 * modifiers, and compares what the getters and queries return. The usual path is to add a chunk,
 * give it a box and height samples, and then derive shared state: ComputeBoundingBox yields the
 * extents and grid counts, and the height tests call RebuildChunkTree before querying. Chunks are
 * addressed by index, so the order in which they are added decides the expected results. Several
 * checks preload an output with an unlikely value to show that a failed query leaves it alone.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "../Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cfloat>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using TerrainChunks = ObjectFixture;

TEST_F(TerrainChunks, NewChunksHaveAShapeAndColliderObjectAndMoveDownWhenOneGoes)
{
    Terrain terrain;
    // Starts at a value no chunk here gets, so an AddChunk that failed to write its output would
    // be caught at the first comparison with 0.
    uint32_t index = 99;
    for (uint32_t expected = 0; expected < 3; ++expected)
    {
        ASSERT_TRUE(terrain.AddChunk(index));
        EXPECT_EQ(index, expected);
    }
    const TerrainChunk* chunk = terrain.GetChunkAt(1);
    ASSERT_NE(chunk->GetObject(), nullptr);
    EXPECT_EQ(chunk->GetObject()->GetType(), uint32_t(Object::kTypeShape | Object::kTypeCollider));
    // The default box is centred on the origin and 32 units wide, the same as the default chunk
    // size.
    EXPECT_EQ(chunk->GetBoundingBox().min, Vector3(-16, -16, -16));
    EXPECT_EQ(chunk->GetBoundingBox().max, Vector3(16, 16, 16));

    // Chunk 2 gets a position and box unlike the defaults, so that it can be recognised after it
    // has moved to another index.
    terrain.SetChunkPositionAt(2, {64, 1, 0});
    terrain.SetChunkBoundingBoxAt(2, {{-8, 0, -8}, {8, 2, 8}});
    // Indices past the end change nothing.
    terrain.SetChunkPositionAt(3, {1, 1, 1});
    terrain.SetChunkBoundingBoxAt(3, {{0, 0, 0}, {1, 1, 1}});
    terrain.RemoveChunkAt(7);
    ASSERT_EQ(terrain.GetChunkCount(), 3u);

    // Removing the middle of three chunks leaves index 0 alone and brings the old chunk 2 to index
    // 1.
    terrain.RemoveChunkAt(1);
    ASSERT_EQ(terrain.GetChunkCount(), 2u);
    // Looked up again by index, because the pointer taken earlier belonged to the chunk just
    // removed.
    const TerrainChunk* moved = terrain.GetChunkAt(1);
    // The object has to travel with its chunk: the position is read from the object, the box from
    // the chunk itself.
    EXPECT_EQ(moved->GetObject()->ComputeGlobalTranslation(), Vector3(64, 1, 0));
    EXPECT_EQ(moved->GetBoundingBox().max, Vector3(8, 2, 8));
    terrain.RemoveAllChunks();
    EXPECT_EQ(terrain.GetChunkCount(), 0u);
}

TEST_F(TerrainChunks, HeightsComeWithTheNormalsOfTheMap)
{
    // A plane rising 0.5 per unit of x over one chunk from -4 to 4.
    Terrain terrain;
    uint32_t index = 0;
    ASSERT_TRUE(terrain.AddChunk(index));
    terrain.SetChunkBoundingBoxAt(index, {{-4, -2, -4}, {4, 2, 4}});
    TerrainGeometryMap& map = terrain.GetChunkAt(index)->GetGeometryMap();
    ASSERT_TRUE(map.SetSize(3));
    // For a surface y = 0.5x the upward normal is (-slope, 1, 0), here (-0.5, 1, 0) before scaling
    // to unit length.
    const Vector3 expected = Vector3(-0.5f, 1.0f, 0.0f).GetNormalized();
    // Sample k * size + r is column k along x.
    for (uint8_t column = 0; column < 3; ++column)
        for (uint8_t row = 0; row < 3; ++row)
        {
            // Three samples across 8 units lie 4 apart, so the columns stand at x = -4, 0 and 4
            // with heights -2, 0 and 2, which fills the box's y range.
            map.SetHeight(row, column, 0.5f * (-4.0f + 4.0f * column));
            map.SetNormal(row, column, expected);
        }
    // Comes after the box and the samples are in place, and before the first query.
    ASSERT_TRUE(terrain.RebuildChunkTree());
    float height = 0.0f;
    Vector3 normal;
    // x = 1 is a quarter of the way from column 1 (height 0) to column 2 (height 2), which gives
    // 0.5. All rows are alike, so z has no influence.
    ASSERT_TRUE(terrain.GetHeightAndNormal(1.0f, -3.0f, height, normal));
    EXPECT_FLOAT_EQ(height, 0.5f);
    // The stored normals are bytes.
    EXPECT_NEAR((normal - expected).GetLength(), 0.0f, 0.01f);
    float plain = 0.0f;
    ASSERT_TRUE(terrain.GetHeight(1.0f, -3.0f, plain));
    // Compared exactly: both queries must arrive at the same height for the same point, not merely
    // a close one.
    EXPECT_EQ(plain, height);
    // Outside the terrain the outputs stay.
    normal = Vector3(7, 7, 7);
    // x = 5 lies one unit past the chunk's edge at 4.
    EXPECT_FALSE(terrain.GetHeightAndNormal(5.0f, 0.0f, height, normal));
    EXPECT_EQ(normal, Vector3(7, 7, 7));
}


// A terrain of chunks of 32 units laid along X and Z as the given (column, row) cells,
// in that order.
void LayTerrainChunks(Terrain& terrain, const std::vector<std::pair<int, int>>& cells, float size = 32.0f)
{
    // The position of a cell in the list becomes its chunk index. Grid counts are not computed
    // here; tests that need them call ComputeBoundingBox afterwards.
    for (const auto& [column, row] : cells)
    {
        uint32_t index = 0;
        ASSERT_TRUE(terrain.AddChunk(index));
        // With the default size, cell (1, 1) spans 32 to 64 on both x and z, so neighbouring cells
        // share an edge exactly. The height range is a fixed 0 to 1.
        const Vector3 min(float(column) * size, 0.0f, float(row) * size);
        terrain.SetChunkBoundingBoxAt(index, {min, min + Vector3(size, 1.0f, size)});
    }
}

TEST_F(TerrainChunks, ANewTerrainHasTheDocumentedDefaults)
{
    Terrain terrain;
    EXPECT_EQ(terrain.GetBoundingBox().min, Vector3());
    EXPECT_EQ(terrain.GetBoundingBox().max, Vector3());
    EXPECT_EQ(terrain.GetGridWidth(), 0u);
    EXPECT_EQ(terrain.GetGridHeight(), 0u);
    EXPECT_EQ(terrain.GetChunkSize(), 32u);
    EXPECT_EQ(terrain.GetChunkTextureSize(), 1024u);
    EXPECT_EQ(terrain.GetTextureFilteringMode(), 1u);
    EXPECT_EQ(terrain.GetNodeScreenSizeThreshold(), 0.5f);
    // The chunk tree reports the threshold as well, and the two must agree from the start.
    EXPECT_EQ(terrain.GetChunkTree().GetScreenSizeThreshold(), 0.5f);
    EXPECT_EQ(terrain.GetMaterialAmbient().GetRGBA(), 0x404040FFu);
    EXPECT_EQ(terrain.GetMaterialDiffuse().GetRGBA(), 0x808080FFu);
    EXPECT_EQ(terrain.GetMaterialEmissive().GetRGBA(), 0x000000FFu);
    EXPECT_EQ(terrain.GetMaterialSpecular().GetRGBA(), 0x000000FFu);
    EXPECT_EQ(terrain.GetFlags(), 0u);
    EXPECT_TRUE(terrain.GetDatasURL().IsEmpty());
    // Nothing to load before the first update.
    EXPECT_EQ(terrain.GetLoadingProgress(), 1.0f);

    uint32_t index = 0;
    ASSERT_TRUE(terrain.AddGeometryModifier(index));
    const Terrain::GeometryModifier& modifier = *terrain.GetGeometryModifierAt(index);
    EXPECT_EQ(modifier.fAmount, 1.0f);
    EXPECT_EQ(modifier.fSoftness, 0.5f);
    // The smallest positive normal float, not the lowest float.
    EXPECT_EQ(modifier.fHeightMin, 1.17549435e-38f);
    EXPECT_EQ(modifier.fDotMin, 1.17549435e-38f);
    // The default minimum is just above zero, so a value of 0 or less lies below the range, while
    // the upper end is the largest finite float.
    EXPECT_EQ(modifier.fHeightMax, FLT_MAX);
    EXPECT_EQ(modifier.fDotMax, FLT_MAX);
}

TEST_F(TerrainChunks, SettingsReachTheTerrainTheTreeAndTheLayers)
{
    Terrain terrain;
    // One call on the terrain has to change the value reported by the tree too.
    terrain.SetNodeScreenSizeThreshold(2.5f);
    EXPECT_EQ(terrain.GetNodeScreenSizeThreshold(), 2.5f);
    EXPECT_EQ(terrain.GetChunkTree().GetScreenSizeThreshold(), 2.5f);
    terrain.SetTextureFilteringMode(2);
    EXPECT_EQ(terrain.GetTextureFilteringMode(), 2u);

    struct UrlCase
    {
        const char* pGiven;
        const char* pStored;
    };
    // A closing slash is added where it is missing and not doubled where it is already there.
    for (const UrlCase& c : {UrlCase{"http://host/data", "http://host/data/"}, UrlCase{"http://host/", "http://host/"},
                             UrlCase{"", ""}})
    {
        terrain.SetDatasURL(String(c.pGiven));
        EXPECT_STREQ(terrain.GetDatasURL().GetBuffer(), c.pStored) << c.pGiven;
    }

    uint32_t layer = 0;
    ASSERT_TRUE(terrain.AddVegetationLayer(layer));
    ASSERT_TRUE(terrain.AddVegetationLayer(layer));
    EXPECT_EQ(terrain.GetVegetationLayerCount(), 2u);
    // Layer 1 is changed from the default 1 to 0, so the check that layer 0 still reports 1 shows
    // that the index selects a single layer.
    terrain.SetVegetationLayerGrassTextureFilteringModeAt(1, 0);
    terrain.SetVegetationLayerGrassTextureFilteringModeAt(2, 2); // past the count: ignored
    EXPECT_EQ(terrain.GetVegetationLayers()[0]->GetGrassTextureFilteringMode(), 1u);
    EXPECT_EQ(terrain.GetVegetationLayers()[1]->GetGrassTextureFilteringMode(), 0u);
    TerrainVegetationLayer* vegetation = terrain.GetVegetationLayerAt(0);
    EXPECT_FALSE(vegetation->IsHidden());
    EXPECT_EQ(vegetation->GetMaxVisibleInstances(), 1000000u);
    // Hiding is one bit, 0x02, among the flags: 0x41 becomes 0x43 when hidden and returns to 0x41
    // when shown. The other bits, set beforehand, must survive both steps.
    vegetation->SetFlags(0x41);
    vegetation->SetHidden(true);
    EXPECT_TRUE(vegetation->IsHidden());
    EXPECT_EQ(vegetation->GetFlags(), 0x43u);
    vegetation->SetHidden(false);
    EXPECT_EQ(vegetation->GetFlags(), 0x41u);

    ASSERT_TRUE(terrain.AddMaterialLayer(layer));
    // Two flags are set and the first is cleared again. Only the second may remain, which shows
    // that a setter changes its own bit and nothing else.
    terrain.SetMaterialLayerUseTerrainUVSpaceAt(0, true);
    terrain.SetMaterialLayerDisappearUnderRoadsAt(0, true);
    terrain.SetMaterialLayerUseTerrainUVSpaceAt(0, false);
    EXPECT_EQ(terrain.GetMaterialLayerAt(0)->GetFlags(), uint8_t(TerrainMaterialLayer::kFlagDisappearUnderRoads));
}

TEST_F(TerrainChunks, TheNormalQueryAnswersWhereTheHeightDoes)
{
    Terrain terrain;
    uint32_t index = 0;
    ASSERT_TRUE(terrain.AddChunk(index));
    terrain.SetChunkBoundingBoxAt(index, {{0, 0, 0}, {8, 2, 8}});
    TerrainGeometryMap& map = terrain.GetChunkAt(index)->GetGeometryMap();
    ASSERT_TRUE(map.SetSize(3));
    // The height rises 0.25 per unit of z, so the unscaled normal is (0, 1, -0.25), tilted against
    // the direction of the climb.
    const Vector3 slope = Vector3(0.0f, 1.0f, -0.25f).GetNormalized();
    for (uint8_t column = 0; column < 3; ++column)
        for (uint8_t row = 0; row < 3; ++row)
        {
            // Rows run along z. Across 8 units the three rows stand at z = 0, 4 and 8 with heights
            // 0, 1 and 2.
            map.SetHeight(row, column, float(row)); // rises 1 per 4 units of z
            map.SetNormal(row, column, slope);
        }
    ASSERT_TRUE(terrain.RebuildChunkTree());
    Vector3 normal;
    ASSERT_TRUE(terrain.GetNormal(2.0f, 2.0f, normal));
    // The tolerance allows for the rounding of normals stored as bytes.
    EXPECT_NEAR((normal - slope).GetLength(), 0.0f, 0.01f);
    normal = Vector3(5, 5, 5);
    // x = 9 is outside the box, which ends at 8, so the query fails and the preset normal has to
    // stay.
    EXPECT_FALSE(terrain.GetNormal(9.0f, 2.0f, normal));
    EXPECT_EQ(normal, Vector3(5, 5, 5));
}

TEST_F(TerrainChunks, GridCountsGrowOnlyPastTheTolerance)
{
    struct Case
    {
        const char* pName;
        std::vector<std::pair<int, int>> aCells;
        uint16_t iWidth;
        uint16_t iHeight;
    };
    // Width counts chunks along X and height counts them along Z. The second case begins at the
    // far corner, so the grid has to grow towards smaller coordinates as well as larger ones.
    const Case cases[] = {
        {"three along X", {{0, 0}, {1, 0}, {2, 0}}, 3, 1},
        {"grown towards -X and -Z", {{1, 1}, {0, 1}, {1, 0}, {0, 0}}, 2, 2},
        {"a 3 x 2 grid", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, 3, 2},
        {"one chunk", {{0, 0}}, 1, 1},
    };
    for (const Case& c : cases)
    {
        // A new terrain for each case keeps the chunks of one case from counting in the next.
        Terrain terrain;
        LayTerrainChunks(terrain, c.aCells);
        // The counts are read only after this call, which derives them from the chunk boxes laid
        // above.
        terrain.ComputeBoundingBox();
        EXPECT_EQ(terrain.GetGridWidth(), c.iWidth) << c.pName;
        EXPECT_EQ(terrain.GetGridHeight(), c.iHeight) << c.pName;
    }
    // A fourth chunk reaching only 0.4 past the third along X adds no column.
    Terrain terrain;
    LayTerrainChunks(terrain, {{0, 0}, {1, 0}, {2, 0}});
    uint32_t index = 0;
    ASSERT_TRUE(terrain.AddChunk(index));
    // The third chunk ends at x = 96 and this one at 96.4. That overhang is within the tolerance,
    // so the width stays 3 and the maximum x stays 96 instead of moving to 96.4.
    terrain.SetChunkBoundingBoxAt(index, {{64.4f, -5, 0}, {96.4f, 7, 32}});
    terrain.ComputeBoundingBox();
    EXPECT_EQ(terrain.GetGridWidth(), 3u);
    EXPECT_EQ(terrain.GetBoundingBox().max.x, 96.0f);
    // y takes the plain extremes.
    EXPECT_EQ(terrain.GetBoundingBox().min.y, -5.0f);
    // No tolerance applies to y: the range of -5 to 7 is taken over although the other chunks
    // cover only 0 to 1.
    EXPECT_EQ(terrain.GetBoundingBox().max.y, 7.0f);
}

TEST_F(TerrainChunks, NeighboursFollowTheGridRule)
{
    Terrain terrain;
    // Three chunks per row, so index = row * 3 + column: 0 to 2 form the first row along X, 3 to 5
    // the second. The table below relies on this order.
    LayTerrainChunks(terrain, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}});
    // Sets the grid size to 3 by 2, which the neighbour queries depend on.
    terrain.ComputeBoundingBox();
    using Query = bool (Terrain::*)(uint32_t, uint32_t&) const;
    struct Case
    {
        const char* pName;
        Query pQuery;
        uint32_t iChunk;
        uint32_t iExpected; // kNone: no neighbour
    };
    // Only a marker in this table; a query without a neighbour returns false and does not write
    // this value.
    constexpr uint32_t kNone = 0xFFFFFFFF;
    // N and S step the index by +1 and -1 within a row, E and W by +3 and -3 between rows, and
    // diagonals add the two: NE of 0 is 0 + 1 + 3 = 4, NW of 3 is 3 + 1 - 3 = 1. A step that would
    // leave the grid finds nothing, so N of 2 is not 3, which begins the next row.
    const Case cases[] = {
        {"N of 0", &Terrain::GetChunkNAdjacentChunk, 0, 1},
        {"N of 2", &Terrain::GetChunkNAdjacentChunk, 2, kNone},
        {"N of 5", &Terrain::GetChunkNAdjacentChunk, 5, kNone},
        {"S of 3", &Terrain::GetChunkSAdjacentChunk, 3, kNone},
        {"S of 0", &Terrain::GetChunkSAdjacentChunk, 0, kNone},
        {"S of 4", &Terrain::GetChunkSAdjacentChunk, 4, 3},
        {"E of 1", &Terrain::GetChunkEAdjacentChunk, 1, 4},
        {"E of 5", &Terrain::GetChunkEAdjacentChunk, 5, kNone},
        {"W of 3", &Terrain::GetChunkWAdjacentChunk, 3, 0},
        {"W of 2", &Terrain::GetChunkWAdjacentChunk, 2, kNone},
        {"NE of 0", &Terrain::GetChunkNEAdjacentChunk, 0, 4},
        {"NE of 2", &Terrain::GetChunkNEAdjacentChunk, 2, kNone},
        {"NW of 3", &Terrain::GetChunkNWAdjacentChunk, 3, 1},
        {"NW of 5", &Terrain::GetChunkNWAdjacentChunk, 5, kNone},
        {"SE of 1", &Terrain::GetChunkSEAdjacentChunk, 1, 3},
        {"SE of 4", &Terrain::GetChunkSEAdjacentChunk, 4, kNone},
        {"SW of 4", &Terrain::GetChunkSWAdjacentChunk, 4, 0},
        {"SW of 3", &Terrain::GetChunkSWAdjacentChunk, 3, kNone},
    };
    for (const Case& c : cases)
    {
        // 77 is not a chunk index here, so it shows whether a failed query wrote to its output.
        uint32_t out = 77;
        const bool found = (terrain.*c.pQuery)(c.iChunk, out);
        EXPECT_EQ(found, c.iExpected != kNone) << c.pName;
        EXPECT_EQ(out, found ? c.iExpected : 77u) << c.pName;
    }
    // The six chunks are still there, but with an empty grid both queries fail, although the same
    // two found chunks 1 and 0 above.
    terrain.SetGridSize(0, 0);
    uint32_t out = 0;
    EXPECT_FALSE(terrain.GetChunkNAdjacentChunk(0, out));
    EXPECT_FALSE(terrain.GetChunkSWAdjacentChunk(4, out));
}

TEST_F(TerrainChunks, AChunksHeightsMoveTheTerrainsVerticalExtent)
{
    Terrain terrain;
    LayTerrainChunks(terrain, {{0, 0}, {1, 0}});
    const float heights[2] = {10.0f, 3.0f};
    for (uint32_t i = 0; i < 2; ++i)
    {
        TerrainGeometryMap& map = terrain.GetChunkAt(i)->GetGeometryMap();
        ASSERT_TRUE(map.SetSize(2));
        map.Clear(heights[i], Vector3(0, 1, 0));
        // One sample is put 2 below the rest, so chunk 0 spans 8 to 10 and chunk 1 spans 1 to 3.
        map.SetHeight(0, 0, heights[i] - 2.0f);
        // Replaces the chunk's laid y range of 0 to 1 with the lowest and highest sample of its
        // map.
        terrain.UpdateChunkBoundingBoxAt(i);
    }
    // Joins the two chunks into a y range of 1 to 10. From here on the test calls only the
    // per-chunk update, which has to keep the terrain's range current by itself.
    terrain.ComputeBoundingBox();
    EXPECT_EQ(terrain.GetBoundingBox().max.y, 10.0f);
    EXPECT_EQ(terrain.GetBoundingBox().min.y, 1.0f);

    // The highest chunk lowered: the maximum drops to the new highest point.
    terrain.GetChunkAt(0)->GetGeometryMap().Clear(4.0f, Vector3(0, 1, 0));
    // Chunk 0 is now flat at 4 and chunk 1 still reaches 3, so the maximum must shrink from 10 to
    // 4. Merely widening the old range would leave it at 10.
    terrain.UpdateChunkBoundingBoxAt(0);
    EXPECT_EQ(terrain.GetBoundingBox().max.y, 4.0f);
    EXPECT_EQ(terrain.GetChunkAt(0)->GetBoundingBox().min.y, 4.0f);
    // The tree keeps bounds of its own, which must follow the same update.
    EXPECT_EQ(terrain.GetChunkTree().GetBounds().max.y, 4.0f);
    // The lowest chunk raised: the minimum rises likewise.
    terrain.GetChunkAt(1)->GetGeometryMap().Clear(3.5f, Vector3(0, 1, 0));
    // Chunk 1 is flat at 3.5 and chunk 0 at 4, so the minimum climbs from 1 to 3.5.
    terrain.UpdateChunkBoundingBoxAt(1);
    EXPECT_EQ(terrain.GetBoundingBox().min.y, 3.5f);
    // The x and z extents of a chunk stay.
    EXPECT_EQ(terrain.GetChunkAt(1)->GetBoundingBox().min.x, 32.0f);
    terrain.UpdateChunkBoundingBoxAt(2); // past the count: nothing
}

TEST_F(TerrainChunks, ReferencedResourcesFollowTheTypeAndTheSkipFlag)
{
    Terrain terrain;
    TerrainHeightMap* hills = Register<TerrainHeightMap>("Hills");
    GFXTexture* grass = Register<GFXTexture>("Grass");
    uint32_t index = 0;
    ASSERT_TRUE(terrain.AddGeometryModifier(index));
    terrain.SetGeometryModifierResourceAt(index, 1, hills);
    // The rejected assignment shows in the results below: Grass is listed once, after Rock, as the
    // vegetation layer's texture and not among the modifier's resources.
    terrain.SetGeometryModifierResourceAt(index, 2, grass); // no such slot
    ASSERT_TRUE(terrain.AddMaterialLayer(index));
    // Rock is given by name only and is not registered in this test, yet the search still lists
    // it.
    terrain.SetMaterialLayerAlbedoMapNameAt(index, String("Rock"));
    ASSERT_TRUE(terrain.AddVegetationLayer(index));
    terrain.SetVegetationLayerGrassTextureAt(index, grass);

    // Turns each reference into "type:name", so that one comparison covers type, name and order.
    // Height maps print as 23 and textures as 1.
    auto names = [](const Array<ResourceRef>& references) {
        std::vector<std::string> result;
        for (const ResourceRef& reference : references)
            result.push_back(std::to_string(reference.eType) + ":" + reference.sName.GetBuffer());
        return result;
    };
    struct Case
    {
        const char* pName;
        uint32_t iType;
        bool bSkipSources;
        std::vector<std::string> aExpected;
    };
    // Results come in a fixed order: geometry modifiers, material layers, then vegetation layers.
    // Skipping sources drops the height map and the albedo map but keeps the grass texture.
    const Case cases[] = {
        {"height maps", Resource::kTypeHeightMap, false, {"23:Hills"}},
        {"height maps without sources", Resource::kTypeHeightMap, true, {}},
        {"textures", Resource::kTypeTexture, false, {"1:Rock", "1:Grass"}},
        {"textures without sources", Resource::kTypeTexture, true, {"1:Grass"}},
        {"any type", Resource::kTypeAll, false, {"23:Hills", "1:Rock", "1:Grass"}},
    };
    for (const Case& c : cases)
    {
        Array<ResourceRef> references;
        // The return value is true exactly when at least one reference is expected.
        EXPECT_EQ(terrain.SearchReferencedResources(c.iType, references, false, c.bSkipSources),
                  !c.aExpected.empty())
            << c.pName;
        EXPECT_EQ(names(references), c.aExpected) << c.pName;
    }
    // Unmodified resources are left out of a search for modified ones.
    Array<ResourceRef> modified;
    // Nothing is flagged yet, so the array stays empty and can be reused for the next search.
    EXPECT_FALSE(terrain.SearchReferencedResources(Resource::kTypeAll, modified, true, false));
    // Only Hills is flagged, so Rock and Grass stay out although the type filter accepts them.
    hills->AddFlags(Resource::kFlagModified);
    EXPECT_TRUE(terrain.SearchReferencedResources(Resource::kTypeAll, modified, true, false));
    EXPECT_EQ(names(modified), std::vector<std::string>{"23:Hills"});
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
