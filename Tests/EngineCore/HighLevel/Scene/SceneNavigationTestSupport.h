#pragma once

#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

namespace Quarrion::EngineCore::Tests
{

// Appends a node at a position (flags and links empty); Remesh then sorts and links.
inline void AddNavigationNode(SceneNavigationManager& grid, float x, float y, float z)
{
    SceneNavigationManager::Node node;
    node.vPosition = Vector3(x, y, z);
    grid.GetNodes().Add(node);
}

// A w x d block of nodes at height y on the lattice of the grid's precision, from the
// origin, then rebuilt.
inline void MakeNavigationBlock(SceneNavigationManager& grid, uint32_t w, uint32_t d, float y = 0.0f)
{
    const float p = grid.GetPrecision();
    for (uint32_t i = 0; i < w; ++i)
        for (uint32_t j = 0; j < d; ++j)
            AddNavigationNode(grid, i * p, y, j * p);
    grid.Remesh();
}

// A random w x d grid: holes with probability holeRate, heights that step by up to a
// precision now and then, and a second storey over part of it; rebuilt.
inline void MakeRandomNavigationGrid(SceneNavigationManager& grid, std::mt19937& random, uint32_t w, uint32_t d,
                                     float holeRate)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float p = grid.GetPrecision();
    for (uint32_t i = 0; i < w; ++i)
        for (uint32_t j = 0; j < d; ++j)
        {
            if (u(random) < holeRate)
                continue;
            const float y = u(random) < 0.1f ? u(random) * 1.2f * p : 0.0f;
            AddNavigationNode(grid, i * p, y, j * p);
            if (i > w / 2 && j > d / 2 && u(random) < 0.5f)
                AddNavigationNode(grid, i * p, 3.0f * p, j * p);
        }
    grid.Remesh();
}

// Navigation sections written to and read from files of a fresh folder.
class SceneNavigationFile : public testing::Test
{
protected:
    // Saves the grid and loads the bytes into target; the bytes are returned.
    std::string RoundTrip(const SceneNavigationManager& grid, SceneNavigationManager& target)
    {
        const std::string path = oFolder.Join("section" + std::to_string(iCount++));
        {
            File file;
            EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
            EXPECT_TRUE(grid.Save(file));
            EXPECT_TRUE(file.Close());
        }
        const std::string bytes = Quarrion::Tests::ReadWholeFile(path);
        EXPECT_TRUE(LoadBytes(bytes, target));
        return bytes;
    }
    bool LoadBytes(const std::string& bytes, SceneNavigationManager& target)
    {
        const std::string path = oFolder.WriteFile("bytes" + std::to_string(iCount++), bytes);
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        return target.Load(file);
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    Quarrion::Tests::LogCapture oLog;
    int iCount = 0;
};

} // namespace Quarrion::EngineCore::Tests
