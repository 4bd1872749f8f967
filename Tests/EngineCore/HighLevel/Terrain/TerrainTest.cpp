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

} // namespace
} // namespace Quarrion::EngineCore::Tests
