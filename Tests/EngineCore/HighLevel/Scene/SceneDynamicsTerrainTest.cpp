#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "SceneDynamicsTestSupport.h"

#include <functional>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class SceneDynamicsTerrain : public DynamicsFixture
{
protected:
    // A chunk of side x side samples over a box width wide, centred on position, its
    // heights given by column (along x) and row (along z).
    TerrainChunk* AddChunk(uint8_t side, float width, const Vector3& position,
                           const std::function<float(uint32_t, uint32_t)>& height)
    {
        Terrain* terrain = pScene->GetTerrain();
        if (!terrain)
        {
            if (!pScene->CreateTerrain())
                return nullptr;
            terrain = pScene->GetTerrain();
            terrain->SetFlags(Terrain::kFlagCollisionGeometry);
        }
        uint32_t index = 0;
        if (!terrain->AddChunk(index))
            return nullptr;
        terrain->SetChunkBoundingBoxAt(index, {{-width / 2, -10, -width / 2}, {width / 2, 10, width / 2}});
        terrain->SetChunkPositionAt(index, position);
        TerrainChunk* chunk = terrain->GetChunkAt(index);
        TerrainGeometryMap& map = chunk->GetGeometryMap();
        if (!map.SetSize(side))
            return nullptr;
        // Cell (i, j) of the map lies at row i (along z) and column j (along x).
        for (uint32_t column = 0; column < side; ++column)
            for (uint32_t row = 0; row < side; ++row)
                map.SetHeight(uint8_t(row), uint8_t(column), height(column, row));
        return chunk;
    }
};

TEST_F(SceneDynamicsTerrain, ChunkGridSpansItsBoxInWholeCells)
{
    struct Case
    {
        float fWidth;
        float fCell;
    };
    for (const Case& c : {Case{64.0f, 2.0f}, Case{65.0f, 2.0f}, Case{20.0f, 0.0f}})
    {
        ResetScene();
        ASSERT_NE(AddChunk(33, c.fWidth, {0, 0, 0}, [](uint32_t, uint32_t) { return 1.0f; }), nullptr);
        pManager->CreateTerrainStaticGeom(0);
        const SceneDynamicsManager::ODEStaticGeom* record = pManager->GetTerrainStaticGeom(0);
        ASSERT_NE(record, nullptr) << c.fWidth;
        EXPECT_EQ(record->pObject, nullptr);
        EXPECT_EQ(record->iPartIndex, 0u);
        ASSERT_EQ(record->aVertices.GetCount(), 33u * 33u);
        EXPECT_EQ(record->aIndices.GetCount(), 6144u);
        EXPECT_EQ(record->aVertices[0], Vector3(-16 * c.fCell, 1, -16 * c.fCell)) << c.fWidth;
        EXPECT_EQ(record->aVertices[33 * 33 - 1], Vector3(16 * c.fCell, 1, 16 * c.fCell)) << c.fWidth;
        // Vertex r x 33 + k sits at column k, row r.
        EXPECT_EQ(record->aVertices[33 + 2], Vector3(-14 * c.fCell, 1, -15 * c.fCell)) << c.fWidth;
        // Every cell is split along the same diagonal.
        const int32_t first[6] = {0, 34, 1, 34, 0, 33};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(record->aIndices[i], first[i]);
    }
}

TEST_F(SceneDynamicsTerrain, RayFindsTheHeightOfTheRightColumn)
{
    // Heights rise along x only: column k stands at 0.5 k.
    AddChunk(9, 16.0f, {100, 0, 50}, [](uint32_t column, uint32_t) { return 0.5f * float(column); });
    AddChunk(9, 16.0f, {200, 0, 50}, [](uint32_t, uint32_t) { return 3.0f; });
    pManager->ODERebuildSceneStaticGeom();
    ASSERT_EQ(pManager->GetTerrainStaticGeomCount(), 2u);

    // Cells are 2 units wide and start 8 units left of the chunk's position: x = 106
    // is column 7, at height 3.5, whatever the row.
    uint32_t chunk = 99;
    Vector3 point, normal;
    float distance = 0.0f;
    uint8_t surfaceID = 7;
    ASSERT_TRUE(pManager->LaunchRayOnTerrainStaticGeom(Ray3({106, 20, 47}, {106, -20, 47}), chunk, point, normal,
                                                       distance, surfaceID));
    EXPECT_EQ(chunk, 0u);
    EXPECT_NEAR(point.y, 3.5f, 1e-4);
    EXPECT_NEAR(distance, 16.5f, 1e-4);
    EXPECT_EQ(surfaceID, 0u);
    // The slope rises 0.5 over a 2-unit cell: its normal leans back against the rise.
    EXPECT_NEAR(normal.x, -0.25f / std::sqrt(1.0625f), 1e-4);
    EXPECT_NEAR(normal.y, 1.0f / std::sqrt(1.0625f), 1e-4);
    EXPECT_NEAR(normal.z, 0.0f, 1e-4);

    ASSERT_TRUE(pManager->LaunchRayOnTerrainStaticGeom(Ray3({203, 10, 51}, {203, -10, 51}), chunk, point, normal,
                                                       distance, surfaceID));
    EXPECT_EQ(chunk, 1u);
    EXPECT_NEAR(point.y, 3.0f, 1e-4);

    // Beside the chunks, or short of them, nothing is hit and the chunk is untouched.
    chunk = 99;
    EXPECT_FALSE(pManager->LaunchRayOnTerrainStaticGeom(Ray3({150, 10, 50}, {150, -10, 50}), chunk, point, normal,
                                                        distance, surfaceID));
    EXPECT_FALSE(pManager->LaunchRayOnTerrainStaticGeom(Ray3({203, 10, 51}, {203, 5, 51}), chunk, point, normal,
                                                        distance, surfaceID));
    EXPECT_EQ(chunk, 99u);
}

TEST_F(SceneDynamicsTerrain, SphereRestsOnTheTerrain)
{
    AddChunk(17, 32.0f, {0, 0, 0}, [](uint32_t, uint32_t) { return 2.0f; });
    pScene->Reinit();
    ASSERT_EQ(pManager->GetTerrainStaticGeomCount(), 1u);
    DYNController* ball = MakeSphere({0.3f, 6, -0.7f}, 0.5f);
    Run(180, 1.0f / 60.0f);
    EXPECT_NEAR(PositionOf(ball).y, 2.5f, 0.01f);
    EXPECT_LT(ball->GetLastCollisionTime(), 2 * SceneDynamicsManager::kDefaultFixedTimeStep);
}

TEST_F(SceneDynamicsTerrain, GeometryFollowsTheCollisionFlag)
{
    AddChunk(5, 8.0f, {0, 0, 0}, [](uint32_t, uint32_t) { return 0.0f; });
    Terrain* terrain = pScene->GetTerrain();
    pManager->CreateTerrainStaticGeom(0);
    ASSERT_EQ(pManager->GetTerrainStaticGeomCount(), 1u);
    const SceneDynamicsManager::ODEStaticGeom* before = pManager->GetTerrainStaticGeom(0);

    // Without the flag nothing is built, and nothing is removed either.
    terrain->SetFlags(0);
    pManager->CreateTerrainStaticGeom(0);
    EXPECT_EQ(pManager->GetTerrainStaticGeom(0), before);

    // Chunks too small for a cell, or past the end, give nothing.
    terrain->SetFlags(Terrain::kFlagCollisionGeometry);
    AddChunk(1, 8.0f, {0, 0, 0}, [](uint32_t, uint32_t) { return 0.0f; });
    pManager->CreateTerrainStaticGeom(1);
    pManager->CreateTerrainStaticGeom(7);
    EXPECT_EQ(pManager->GetTerrainStaticGeomCount(), 1u);

    // The scene's clear removes the terrain geometry.
    pManager->Clear();
    EXPECT_EQ(pManager->GetTerrainStaticGeomCount(), 0u);
    Ray3 ray({0, 5, 0}, {0, -5, 0});
    uint32_t chunk = 0;
    Vector3 point, normal;
    float distance = 0.0f;
    uint8_t surfaceID = 0;
    EXPECT_FALSE(pManager->LaunchRayOnTerrainStaticGeom(ray, chunk, point, normal, distance, surfaceID));
    EXPECT_EQ(distance, 0.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
