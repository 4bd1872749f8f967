#pragma once

// A flat-topped grid of terrain chunks for tests that need a terrain of known shape.
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include <gtest/gtest.h>

#include <functional>

namespace Quarrion::EngineCore::Tests
{

// Appends columns x rows chunks, each size units wide: chunk (x, z) over
// [x size, (x + 1) size] x [z size, (z + 1) size], its object at its centre (height 0)
// and a geometry map of mapSize samples per side taken from height(x, z), normals up.
inline void MakeGridTerrain(Terrain& terrain, uint32_t columns, uint32_t rows, float size, uint8_t mapSize,
                            const std::function<float(float, float)>& height = [](float, float) { return 0.0f; })
{
    for (uint32_t z = 0; z < rows; ++z)
        for (uint32_t x = 0; x < columns; ++x)
        {
            uint32_t index = 0;
            ASSERT_TRUE(terrain.AddChunk(index));
            const Vector3 min(float(x) * size, 0.0f, float(z) * size);
            terrain.SetChunkBoundingBoxAt(index, {min, min + Vector3(size, 1.0f, size)});
            terrain.SetChunkPositionAt(index, min + Vector3(size * 0.5f, 0.0f, size * 0.5f));
            TerrainGeometryMap& map = terrain.GetChunkAt(index)->GetGeometryMap();
            ASSERT_TRUE(map.SetSize(mapSize));
            const float cell = mapSize > 1 ? size / float(mapSize - 1) : 0.0f;
            for (uint8_t i = 0; i < mapSize; ++i)
                for (uint8_t j = 0; j < mapSize; ++j)
                {
                    map.SetHeight(i, j, height(min.x + cell * float(j), min.z + cell * float(i)));
                    map.SetNormal(i, j, Vector3(0, 1, 0));
                }
            terrain.UpdateChunkBoundingBoxAt(index);
        }
}

} // namespace Quarrion::EngineCore::Tests
