#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "../Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

using TerrainChunks = ObjectFixture;

TEST_F(TerrainChunks, NewChunksHaveAShapeAndColliderObjectAndMoveDownWhenOneGoes)
{
    Terrain terrain;
    uint32_t index = 99;
    for (uint32_t expected = 0; expected < 3; ++expected)
    {
        ASSERT_TRUE(terrain.AddChunk(index));
        EXPECT_EQ(index, expected);
    }
    const TerrainChunk* chunk = terrain.GetChunkAt(1);
    ASSERT_NE(chunk->GetObject(), nullptr);
    EXPECT_EQ(chunk->GetObject()->GetType(), uint32_t(Object::kTypeShape | Object::kTypeCollider));
    EXPECT_EQ(chunk->GetBoundingBox().min, Vector3(-16, -16, -16));
    EXPECT_EQ(chunk->GetBoundingBox().max, Vector3(16, 16, 16));

    terrain.SetChunkPositionAt(2, {64, 1, 0});
    terrain.SetChunkBoundingBoxAt(2, {{-8, 0, -8}, {8, 2, 8}});
    // Indices past the end change nothing.
    terrain.SetChunkPositionAt(3, {1, 1, 1});
    terrain.SetChunkBoundingBoxAt(3, {{0, 0, 0}, {1, 1, 1}});
    terrain.RemoveChunkAt(7);
    ASSERT_EQ(terrain.GetChunkCount(), 3u);

    terrain.RemoveChunkAt(1);
    ASSERT_EQ(terrain.GetChunkCount(), 2u);
    const TerrainChunk* moved = terrain.GetChunkAt(1);
    EXPECT_EQ(moved->GetObject()->ComputeGlobalTranslation(), Vector3(64, 1, 0));
    EXPECT_EQ(moved->GetBoundingBox().max, Vector3(8, 2, 8));
    terrain.RemoveAllChunks();
    EXPECT_EQ(terrain.GetChunkCount(), 0u);
}

TEST_F(TerrainChunks, HeightsComeWithTheNormalOfTheSlope)
{
    // A plane rising 0.5 per unit of x over one chunk from -4 to 4.
    Terrain terrain;
    uint32_t index = 0;
    ASSERT_TRUE(terrain.AddChunk(index));
    terrain.SetChunkBoundingBoxAt(index, {{-4, -2, -4}, {4, 2, 4}});
    TerrainGeometryMap& map = terrain.GetChunkAt(index)->GetGeometryMap();
    ASSERT_TRUE(map.SetSize(3));
    // Sample k * size + r is column k along x.
    for (uint8_t column = 0; column < 3; ++column)
        for (uint8_t row = 0; row < 3; ++row)
            map.SetHeight(row, column, 0.5f * (-4.0f + 4.0f * column));
    terrain.ComputeBoundingBox();
    float height = 0.0f;
    Vector3 normal;
    ASSERT_TRUE(terrain.GetHeightAndNormal(1.0f, -3.0f, height, normal));
    EXPECT_FLOAT_EQ(height, 0.5f);
    const Vector3 expected = Vector3(-0.5f, 1.0f, 0.0f).GetNormalized();
    EXPECT_NEAR((normal - expected).GetLength(), 0.0f, 1e-6f);
    float plain = 0.0f;
    ASSERT_TRUE(terrain.GetHeight(1.0f, -3.0f, plain));
    EXPECT_EQ(plain, height);
    // Outside the terrain the outputs stay.
    normal = Vector3(7, 7, 7);
    EXPECT_FALSE(terrain.GetHeightAndNormal(5.0f, 0.0f, height, normal));
    EXPECT_EQ(normal, Vector3(7, 7, 7));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
