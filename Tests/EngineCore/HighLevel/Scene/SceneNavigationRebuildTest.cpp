// The grid rebuild against a plain model of it: sort, then per node a walk down the
// rest of its column dropping the nodes closer than 1.6 spacings below it, then per
// node a scan of the sorted nodes forwards and backwards from it for lattice
// neighbours within a spacing in height. That model takes time in the square of the
// grid's size; the rebuild must give the same nodes and links, and stay fast on grids
// the model could not finish.
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "SceneNavigationTestSupport.h"
#include "Support/ByteWriter.h"
#include "Support/GrowthTiming.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Grid = SceneNavigationManager;
using Node = SceneNavigationManager::Node;
constexpr uint32_t kNone = SceneNavigationManager::kInvalidIndex;

// The model: the nodes of a grid of spacing p after a rebuild.
std::vector<Node> ModelRebuild(std::vector<Node> nodes, float p)
{
    const float e = p * 0.25f;
    Grid::fEpsilon = e;
    if (!nodes.empty())
        std::qsort(nodes.data(), nodes.size(), sizeof(Node), &Grid::NodeSortFunc);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        nodes[i].iFlags = 0;
        nodes[i].iCluster = kNone;
        for (uint32_t& link : nodes[i].aNeighbours)
            link = kNone;
        size_t j = i + 1;
        while (j < nodes.size() && std::fabs(nodes[i].vPosition.x - nodes[j].vPosition.x) < e &&
               std::fabs(nodes[i].vPosition.z - nodes[j].vPosition.z) < e)
        {
            if (nodes[j].vPosition.y + 1.6f * p > nodes[i].vPosition.y)
                nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(j));
            else
                ++j;
        }
    }
    const int64_t count = static_cast<int64_t>(nodes.size());
    for (int64_t i = 0; i < count; ++i)
    {
        Node& node = nodes[static_cast<size_t>(i)];
        const Vector3 a = node.vPosition;
        uint32_t k = 0;
        for (int64_t direction : {int64_t(1), int64_t(-1)})
            for (int64_t j = i + direction; j >= 0 && j < count && k <= 7; j += direction)
            {
                const Vector3& b = nodes[static_cast<size_t>(j)].vPosition;
                if (!(std::fabs(a.y - b.y) < p))
                    continue;
                int slot = -1;
                if (std::fabs(a.z - b.z) < e)
                    slot = std::fabs(a.x + p - b.x) < e ? 2 : (std::fabs(a.x - p - b.x) < e ? 3 : -1);
                else if (std::fabs(a.x - b.x) < e)
                    slot = std::fabs(a.z + p - b.z) < e ? 1 : (std::fabs(a.z - p - b.z) < e ? 0 : -1);
                else if (std::fabs(a.x + p - b.x) < e)
                    slot = std::fabs(a.z + p - b.z) < e ? 5 : (std::fabs(a.z - p - b.z) < e ? 4 : -1);
                else if (std::fabs(a.x - p - b.x) < e)
                    slot = std::fabs(a.z + p - b.z) < e ? 7 : (std::fabs(a.z - p - b.z) < e ? 6 : -1);
                else
                    break;
                if (slot >= 0)
                {
                    node.aNeighbours[slot] = static_cast<uint32_t>(j);
                    ++k;
                }
            }
    }
    for (Node& node : nodes)
        for (uint32_t slot = 0; slot < 4; ++slot)
            if (node.aNeighbours[slot] == kNone)
                node.iFlags |= Grid::kNodeFlagBorder;
    return nodes;
}

// Random lattice columns holding up to four nodes at random heights: some closer than
// 1.6 spacings (cleaned away), some within a spacing of a neighbour's (linked), in a
// random order, as an editor's additions or an old file would give them.
std::vector<Node> RandomLatticeNodes(std::mt19937& random, float p, int width, int depth)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Node> nodes;
    for (int i = 0; i < width; ++i)
        for (int j = 0; j < depth; ++j)
        {
            if (u(random) < 0.15f)
                continue;
            const int stacked = 1 + static_cast<int>(u(random) * 4.0f);
            for (int s = 0; s < stacked; ++s)
            {
                Node node;
                // Heights on a coarse step, so that ties and exact spacing limits occur.
                const float y = static_cast<float>(static_cast<int>(u(random) * 24.0f)) * 0.25f * p;
                node.vPosition = Vector3(static_cast<float>(i) * p, y, static_cast<float>(j) * p);
                nodes.push_back(node);
            }
        }
    for (size_t i = nodes.size(); i > 1; --i)
        std::swap(nodes[i - 1], nodes[static_cast<size_t>(random() % i)]);
    return nodes;
}

TEST(SceneNavigationRebuild, MatchesTheScanningModelOnRandomGrids)
{
    std::mt19937 random(20261215);
    for (int trial = 0; trial < 120; ++trial)
    {
        const float p = trial % 3 == 0 ? 1.0f : (trial % 3 == 1 ? 0.5f : 0.3f);
        const std::vector<Node> input = RandomLatticeNodes(random, p, 1 + trial % 9, 1 + (trial * 7) % 11);
        Grid grid;
        grid.SetPrecision(p);
        for (const Node& node : input)
            grid.GetNodes().Add(node);
        grid.Remesh();
        const std::vector<Node> expected = ModelRebuild(input, p);
        ASSERT_EQ(grid.GetNodeCount(), expected.size()) << trial;
        for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
        {
            const Node& node = grid.GetNodeAt(i);
            ASSERT_EQ(node.vPosition, expected[i].vPosition) << trial << " node " << i;
            EXPECT_EQ(node.iFlags, expected[i].iFlags) << trial << " node " << i;
            for (uint32_t slot = 0; slot < Grid::kNeighbourCount; ++slot)
                EXPECT_EQ(node.aNeighbours[slot], expected[i].aNeighbours[slot])
                    << trial << " node " << i << " slot " << slot;
        }
    }
}

// A section of version 5 (links but no clusters), which is rebuilt at load.
std::string Version5Section(const std::vector<Vector3>& positions, float p)
{
    Quarrion::Tests::ByteWriter bytes;
    bytes.U8(5).F32(p).U32(static_cast<uint32_t>(positions.size()));
    for (const Vector3& position : positions)
    {
        bytes.U16(0).F32(position.x).F32(position.y).F32(position.z);
        for (int slot = 0; slot < 8; ++slot)
            bytes.U32(kNone);
    }
    bytes.U32(0);
    return bytes.sBytes;
}

TEST_F(SceneNavigationFile, LargeOldSectionIsRebuiltFast)
{
    // A strip 50000 nodes long in one x run (every node of a run was scanned), and two
    // neighbouring columns 10000 nodes tall whose storeys are 2 spacings apart and
    // offset by half a spacing (every storey was passed over).
    std::vector<Vector3> positions;
    for (int j = 0; j < 50000; ++j)
        positions.emplace_back(0.0f, 0.0f, static_cast<float>(j));
    for (int s = 0; s < 10000; ++s)
    {
        positions.emplace_back(-5.0f, 2.0f * static_cast<float>(s), 0.0f);
        positions.emplace_back(-4.0f, 2.0f * static_cast<float>(s) + 0.5f, 0.0f);
    }
    const std::string bytes = Version5Section(positions, 1.0f);
    Grid grid;
    const double start = Quarrion::Tests::ProcessorSeconds();
    ASSERT_TRUE(LoadBytes(bytes, grid));
    const double seconds = Quarrion::Tests::ProcessorSeconds() - start;
    ASSERT_EQ(grid.GetNodeCount(), positions.size());
    // The scan's time grew with the square of the strip's length. Processor time, which
    // a loaded machine does not stretch as it does the wall clock.
    EXPECT_LT(seconds, 20.0);
    // The strip is one chain, each tall storey links to the storey beside it.
    EXPECT_EQ(grid.GetClusterCount(), 1u + 10000u);
    const uint32_t middle = grid.FindNearestNode(Vector3(0, 0, 25000));
    ASSERT_NE(middle, kNone);
    EXPECT_NE(grid.GetNodeAt(middle).aNeighbours[0], kNone);
    EXPECT_NE(grid.GetNodeAt(middle).aNeighbours[1], kNone);
}

TEST_F(SceneNavigationFile, PositionsOrSpacingNotFiniteRefuseTheSection)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* sWhat;
        std::string sBytes;
    };
    Quarrion::Tests::ByteWriter current;
    current.U8(6).F32(1.0f).U32(1).U16(0).F32(0).F32(nan).F32(0);
    for (int slot = 0; slot < 9; ++slot)
        current.U32(kNone);
    current.U32(0).U32(0);
    const Case cases[] = {
        {"version 5, x NaN", Version5Section({{0, 0, 0}, {nan, 0, 0}}, 1.0f)},
        {"version 5, z infinite", Version5Section({{0, 0, -inf}}, 1.0f)},
        {"version 5, spacing NaN", Version5Section({{0, 0, 0}}, nan)},
        {"version 6, y NaN", current.sBytes},
    };
    for (const Case& c : cases)
    {
        Grid grid;
        AddNavigationNode(grid, 0, 0, 0);
        grid.Remesh();
        const size_t warnings = oLog.Warnings().size();
        EXPECT_FALSE(LoadBytes(c.sBytes, grid)) << c.sWhat;
        EXPECT_EQ(grid.GetNodeCount(), 0u) << c.sWhat;
        EXPECT_EQ(grid.GetLookupTable().GetCount(), 0u) << c.sWhat;
        EXPECT_TRUE(std::isfinite(grid.GetPrecision())) << c.sWhat;
        EXPECT_GT(oLog.Warnings().size(), warnings) << c.sWhat;
    }
}

TEST(SceneNavigationRebuild, NodesNotFiniteAreDroppedByTheRebuild)
{
    Quarrion::Tests::LogCapture log;
    Grid grid;
    AddNavigationNode(grid, 0, 0, 0);
    AddNavigationNode(grid, std::nanf(""), 0, 0);
    AddNavigationNode(grid, 1, std::numeric_limits<float>::infinity(), 0);
    AddNavigationNode(grid, 1, 0, 0);
    grid.Remesh();
    ASSERT_EQ(grid.GetNodeCount(), 2u);
    EXPECT_EQ(grid.GetNodeAt(0).aNeighbours[2], 1u);
    EXPECT_EQ(log.Warnings().size(), 1u);
}

TEST(SceneNavigationRebuild, NaNQueriesFindNoNode)
{
    // One node per lookup entry: the bisection over an entry of one node had no exit
    // for a NaN height coordinate.
    Grid grid;
    AddNavigationNode(grid, 0, 0, 0);
    AddNavigationNode(grid, 3, 0, 0);
    grid.Remesh();
    ASSERT_EQ(grid.GetLookupTable().GetCount(), 2u);
    const float nan = std::nanf("");
    for (const Vector3& point : {Vector3(nan, 0, 0), Vector3(0, nan, 0), Vector3(0, 0, nan), Vector3(3, 0, nan)})
    {
        EXPECT_EQ(grid.FindNearestNode(point), kNone);
        Vector3 result;
        EXPECT_FALSE(grid.FindNearestPoint(point, result));
        EXPECT_EQ(grid.FindNearestNodeInCluster(point, kNone), kNone);
    }
    // Infinite coordinates still find the outermost node.
    EXPECT_EQ(grid.FindNearestNode(Vector3(std::numeric_limits<float>::infinity(), 0, 0)), 1u);
    EXPECT_EQ(grid.FindNearestNode(Vector3(0, 0, -std::numeric_limits<float>::infinity())), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
