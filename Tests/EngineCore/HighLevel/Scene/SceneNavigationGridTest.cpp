/*
 * Tests the navigation grid: how nodes are sorted, thinned out, linked and clustered by a remesh,
 * and how the result is saved and loaded. Tests add nodes or a whole block, remesh, then look at
 * neighbour slots, flags, the lookup table and the clusters. Sorting changes node indices, so
 * nodes are found again by position. The file tests feed hand-written sections to the loader and
 * tell three outcomes apart: a broken link is cut, a broken table empties the grid but still
 * loads, and bytes that run out fail the load.
 */
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "SceneNavigationTestSupport.h"
#include "Support/ByteWriter.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Grid = SceneNavigationManager;
using Quarrion::Tests::ByteWriter;
// Marks a neighbour slot without a link, and is also the answer of a node search that finds
// nothing.
constexpr uint32_t kNone = SceneNavigationManager::kInvalidIndex;

// Needed because a remesh reorders nodes, so the order of adding says nothing about indices.
// Coordinates are compared exactly: pass the same values the node was made with. Callers mostly
// use the result as an index at once, so the position must exist.
uint32_t NodeAt(const Grid& grid, float x, float y, float z)
{
    for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
        if (grid.GetNodeAt(i).vPosition == Vector3(x, y, z))
            return i;
    return kNone;
}

uint32_t LinkCount(const Grid::Node& node)
{
    uint32_t count = 0;
    for (uint32_t link : node.aNeighbours)
        count += link != kNone;
    return count;
}

// The log callback below captures nothing, so it reaches its list through this function. The list
// outlives a test, which is why the test clears it first.
std::vector<std::string>& LoggedMessages()
{
    static std::vector<std::string> lines;
    return lines;
}

TEST(SceneNavigationGrid, EmptyRemeshLogsEveryPhase)
{
    LoggedMessages().clear();
    Log::SetMessageCallback([](int category, const char* text) {
        if (category == 1)
            LoggedMessages().push_back(text);
    });
    Grid grid;
    EXPECT_TRUE(grid.Remesh());
    // The callback is removed before the first check on the lines, because a failing ASSERT leaves
    // the test at once and would leave it installed for later tests.
    Log::SetMessageCallback(nullptr);
    const std::vector<std::string> lines = LoggedMessages();
    // Makes sure that the fixed indices below, up to 12, exist.
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[0], "Navigation mesh : sorting nodes...");
    EXPECT_EQ(lines[1], "Navigation mesh : sorted nodes in 0s");
    EXPECT_EQ(lines[12], "Navigation mesh : checking integrity...");
    EXPECT_EQ(lines.back(), "Navigation mesh updated : 0 nodes (0Ko+0Ko)");
    EXPECT_EQ(grid.GetLookupTable().GetCount(), 0u);
    EXPECT_EQ(grid.GetClusterCount(), 0u);
}

TEST(SceneNavigationGrid, ColumnsKeepNodesAtLeast1Point6StepsApart)
{
    Grid grid;
    grid.SetPrecision(2.0f);
    // With a precision of 2 the smallest gap is 1.6 x 2 = 3.2. Going down from 10, the node at 7
    // is only 3 away and goes, the one at 6.8 is exactly 3.2 away and stays, and the one at 5 is
    // 1.8 below that and goes.
    AddNavigationNode(grid, 0, 10.0f, 0);
    AddNavigationNode(grid, 0, 10.0f - 1.5f * 2.0f, 0);
    AddNavigationNode(grid, 0, 10.0f - 1.6f * 2.0f, 0);
    AddNavigationNode(grid, 0, 5.0f, 0);
    grid.Remesh();
    ASSERT_EQ(grid.GetNodeCount(), 2u);
    EXPECT_EQ(grid.GetNodeAt(0).vPosition.y, 10.0f);
    // The same expression as above, so that the floats are equal bit for bit. The higher node of
    // the column comes first.
    EXPECT_EQ(grid.GetNodeAt(1).vPosition.y, 10.0f - 1.6f * 2.0f);
}

TEST(SceneNavigationGrid, LinksStopAtAStepOfOnePrecision)
{
    // The limit itself is excluded: at the default precision a step of 0.99 links the two nodes
    // and a step of 1.0 does not.
    for (const auto& [height, linked] : {std::pair{0.99f, true}, std::pair{1.0f, false}})
    {
        Grid grid;
        AddNavigationNode(grid, 0, 0, 0);
        AddNavigationNode(grid, 1, height, 0);
        grid.Remesh();
        const uint32_t a = NodeAt(grid, 0, 0, 0);
        const uint32_t b = NodeAt(grid, 1, height, 0);
        // Slot 2 leads towards +x and slot 3 back towards -x, so a link appears in both nodes or
        // in neither. Without it the nodes fall into two clusters.
        EXPECT_EQ(grid.GetNodeAt(a).aNeighbours[2], linked ? b : kNone);
        EXPECT_EQ(grid.GetNodeAt(b).aNeighbours[3], linked ? a : kNone);
        EXPECT_EQ(grid.GetClusterCount(), linked ? 1u : 2u);
        EXPECT_TRUE(grid.GetNodeAt(a).iFlags & Grid::kNodeFlagBorder);
    }
}

TEST(SceneNavigationGrid, InteriorNodesHaveEightLinksAndEdgesAreBorders)
{
    Grid grid;
    MakeNavigationBlock(grid, 4, 5);
    ASSERT_EQ(grid.GetNodeCount(), 20u);
    const Grid::Node& inner = grid.GetNodeAt(NodeAt(grid, 1, 0, 2));
    EXPECT_EQ(LinkCount(inner), 8u);
    EXPECT_FALSE(inner.iFlags & Grid::kNodeFlagBorder);
    // The slot order that the rest of the tests rely on: -z, +z, +x, -x, then the diagonals +x-z,
    // +x+z, -x-z and -x+z.
    const uint32_t expected[8] = {NodeAt(grid, 1, 0, 1), NodeAt(grid, 1, 0, 3), NodeAt(grid, 2, 0, 2), NodeAt(grid, 0, 0, 2),
                                  NodeAt(grid, 2, 0, 1), NodeAt(grid, 2, 0, 3), NodeAt(grid, 0, 0, 1), NodeAt(grid, 0, 0, 3)};
    for (uint32_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(inner.aNeighbours[slot], expected[slot]) << slot;
    const Grid::Node& edge = grid.GetNodeAt(NodeAt(grid, 0, 0, 2));
    EXPECT_TRUE(edge.iFlags & Grid::kNodeFlagBorder);
    // A node on the x = 0 side loses -x and its two diagonals: 8 - 3 = 5 links.
    EXPECT_EQ(LinkCount(edge), 5u);
    // Sorted by x then z: one lookup entry per x, one cluster for the block.
    ASSERT_EQ(grid.GetLookupTable().GetCount(), 4u);
    // Five nodes share each x, so the column x = 2 starts at index 2 x 5 = 10.
    EXPECT_EQ(grid.GetLookupTable()[2].iFirstNode, 10u);
    EXPECT_EQ(grid.GetLookupTable()[2].iNodeCount, 5u);
    ASSERT_EQ(grid.GetClusterCount(), 1u);
    EXPECT_EQ(grid.GetClusterAt(0).aNodes.GetCount(), 20u);
    EXPECT_TRUE(grid.CheckIntegrity(false));
    // 72 bytes for each of the 20 nodes and 12 for each of the 4 lookup entries make 1488; the
    // cluster adds nothing to the figure.
    EXPECT_EQ(grid.ComputeSystemMemoryUsed(), 72u * 20 + 12 * 4);
}

TEST(SceneNavigationGrid, PrecisionChangesEmptyTheGrid)
{
    Grid grid;
    MakeNavigationBlock(grid, 2, 2);
    // A difference of one float step counts as no change, so the nodes stay. A real change, as
    // below, empties the grid, so precision has to be set before nodes are added.
    grid.SetPrecision(1.0000001f);
    EXPECT_EQ(grid.GetNodeCount(), 4u);
    grid.SetPrecision(1.5f);
    EXPECT_EQ(grid.GetNodeCount(), 0u);
    EXPECT_EQ(grid.GetPrecision(), 1.5f);
}

TEST(SceneNavigationGrid, BoxesDisableNodesOnTheirFaces)
{
    Grid grid;
    MakeNavigationBlock(grid, 3, 3);
    // The box has no height and its faces run through nodes. Both limits are included: x of 1 and
    // 2 with z of 0 and 1 gives 4 nodes.
    grid.EnableNodesInBox(Box{Vector3(1, 0, 0), Vector3(2, 0, 1)}, false);
    uint32_t disabled = 0;
    for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
        disabled += (grid.GetNodeAt(i).iFlags & Grid::kNodeFlagDisabled) != 0;
    EXPECT_EQ(disabled, 4u);
    EXPECT_TRUE(grid.GetNodeAt(NodeAt(grid, 2, 0, 1)).iFlags & Grid::kNodeFlagDisabled);
    grid.EnableNodesInBox(Box{Vector3(-5, -5, -5), Vector3(5, 5, 5)}, true);
    for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
        EXPECT_FALSE(grid.GetNodeAt(i).iFlags & Grid::kNodeFlagDisabled);
}

TEST(SceneNavigationGrid, NormalsComeFromTheAxisNeighbours)
{
    Grid grid;
    MakeNavigationBlock(grid, 3, 3);
    const Vector3 flat = grid.GetNodeNormalVector(NodeAt(grid, 1, 0, 1));
    EXPECT_NEAR(flat.y, 1.0f, 1e-6f);
    Grid single;
    AddNavigationNode(single, 0, 0, 0);
    single.Remesh();
    // A node without neighbours has nothing to derive a slope from and gets the straight up
    // vector.
    EXPECT_EQ(single.GetNodeNormalVector(0), Vector3(0, 1, 0));
}

TEST(SceneNavigationGrid, CheckIntegrityCutsLinksOutsideTheNodes)
{
    Grid grid;
    MakeNavigationBlock(grid, 3, 3);
    Grid::Node& node = grid.GetNodeAt(NodeAt(grid, 1, 0, 1));
    // The block has 9 nodes, with indices 0 to 8, so both of these links point outside.
    node.aNeighbours[1] = 99;
    node.aNeighbours[6] = 1000;
    // With false the check only reports and leaves the links alone. With true it cuts them, but
    // still returns false because it found faults; only the next check passes. The middle node
    // then lacks links and becomes a border.
    EXPECT_FALSE(grid.CheckIntegrity(false));
    EXPECT_EQ(node.aNeighbours[1], 99u);
    EXPECT_FALSE(grid.CheckIntegrity(true));
    EXPECT_EQ(node.aNeighbours[1], kNone);
    EXPECT_EQ(node.aNeighbours[6], kNone);
    EXPECT_TRUE(node.iFlags & Grid::kNodeFlagBorder);
    EXPECT_TRUE(grid.CheckIntegrity(false));
}

TEST(SceneNavigationGrid, CopyTakesNodesTablesAndPrecision)
{
    Grid grid;
    grid.SetPrecision(0.5f);
    MakeNavigationBlock(grid, 3, 2);
    Array<uint32_t> path;
    // Searching before copying puts the source through a search first; the copy must still start
    // with search marks of 0 and be able to search by itself.
    ASSERT_TRUE(grid.FindPath(0, 5, path));
    Grid copy;
    ASSERT_TRUE(copy.Copy(grid));
    EXPECT_EQ(copy.GetPrecision(), 0.5f);
    ASSERT_EQ(copy.GetNodeCount(), 6u);
    EXPECT_EQ(copy.GetClusterCount(), 1u);
    EXPECT_EQ(copy.GetLookupTable().GetCount(), 3u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(copy.GetNodeAt(i).iSearchMark, 0u);
    Array<uint32_t> copied;
    ASSERT_TRUE(copy.FindPath(0, 5, copied));
    EXPECT_EQ(copied.GetCount(), path.GetCount());
}

TEST(SceneNavigationGrid, RemoveSelectionRebuilds)
{
    Grid grid;
    MakeNavigationBlock(grid, 3, 1);
    // Taking the middle out of a row of three leaves two nodes that are no longer adjacent, hence
    // two clusters after the rebuild.
    grid.GetNodeAt(NodeAt(grid, 1, 0, 0)).iSelectionFlags = 1;
    EXPECT_TRUE(grid.RemoveSelection());
    EXPECT_EQ(grid.GetNodeCount(), 2u);
    EXPECT_EQ(grid.GetClusterCount(), 2u);
}

TEST_F(SceneNavigationFile, SavedSectionReadsBackWithoutRunTimeFlags)
{
    Grid grid;
    grid.SetPrecision(2.0f);
    MakeNavigationBlock(grid, 3, 4);
    AddNavigationNode(grid, 20, 0, 0);
    // The block was already meshed, so the far node needs another remesh to be sorted in and given
    // its own cluster.
    grid.Remesh();
    // Sets the two run-time flags, occupied here and disabled through the box, which must be gone
    // from the loaded nodes.
    grid.GetNodeAt(3).iFlags |= Grid::kNodeFlagOccupied;
    grid.EnableNodesInBox(Box{Vector3(0, -1, 0), Vector3(0, 1, 8)}, false);
    Grid loaded;
    // Adds up to 775 bytes. A node's 50 are 2 for flags, 12 for the position, 8 x 4 for links and
    // 4 for the cluster; the clusters list 12 nodes and 1 node.
    const std::string bytes = RoundTrip(grid, loaded);
    // Version, precision, counts, 13 nodes of 50 bytes, 4 lookup entries, 2 clusters.
    EXPECT_EQ(bytes.size(), 1u + 4 + 4 + 13 * 50 + 4 + 4 * 12 + 4 + (4 + 12 * 4) + (4 + 4));
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 6);
    EXPECT_EQ(loaded.GetPrecision(), 2.0f);
    ASSERT_EQ(loaded.GetNodeCount(), grid.GetNodeCount());
    for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
    {
        const Grid::Node& a = grid.GetNodeAt(i);
        const Grid::Node& b = loaded.GetNodeAt(i);
        EXPECT_EQ(a.vPosition, b.vPosition);
        EXPECT_EQ(b.iFlags, a.iFlags & ~(Grid::kNodeFlagOccupied | Grid::kNodeFlagDisabled));
        EXPECT_EQ(a.iCluster, b.iCluster);
        for (uint32_t slot = 0; slot < 8; ++slot)
            EXPECT_EQ(a.aNeighbours[slot], b.aNeighbours[slot]);
    }
    ASSERT_EQ(loaded.GetClusterCount(), 2u);
    EXPECT_EQ(loaded.GetClusterAt(0).aNodes.GetCount(), 12u);
    EXPECT_EQ(loaded.GetLookupTable().GetCount(), 4u);
}

TEST_F(SceneNavigationFile, OldSectionsAreRebuiltFromPositions)
{
    // Version 3: precision, nodes with four (wrong) links, a lookup table, no clusters.
    ByteWriter bytes;
    bytes.U8(3).F32(1.0f).U32(3);
    // The nodes are out of order and their links name indices that three nodes do not have. The
    // single lookup entry below is wrong as well, so the results can only come from the positions.
    for (float x : {2.0f, 0.0f, 1.0f})
        bytes.U16(0x0301).F32(x).F32(0).F32(0).U32(7).U32(8).U32(9).U32(10);
    bytes.U32(1).F32(0).U32(0).U32(3);
    Grid grid;
    EXPECT_TRUE(LoadBytes(bytes.sBytes, grid));
    ASSERT_EQ(grid.GetNodeCount(), 3u);
    EXPECT_EQ(grid.GetNodeAt(0).vPosition.x, 0.0f);
    // After sorting, x = 1 has index 1, with x = 0 behind it in slot 3 and x = 2 ahead in slot 2.
    EXPECT_EQ(grid.GetNodeAt(1).aNeighbours[3], 0u);
    EXPECT_EQ(grid.GetNodeAt(1).aNeighbours[2], 2u);
    EXPECT_EQ(grid.GetNodeAt(1).aNeighbours[0], kNone);
    EXPECT_EQ(grid.GetLookupTable().GetCount(), 3u);
    EXPECT_EQ(grid.GetClusterCount(), 1u);

    // Version 1: no precision (it stays), no lookup table.
    ByteWriter oldest;
    oldest.U8(1).U32(2).U16(0).F32(0).F32(0).F32(0).U32(0).U32(0).U32(0).U32(0);
    oldest.U16(0).F32(0.5f).F32(0).F32(0).U32(0).U32(0).U32(0).U32(0);
    Grid fine;
    // Set before loading because the section cannot supply it. The nodes are 0.5 apart, which
    // makes them neighbours at this precision and gives one cluster.
    fine.SetPrecision(0.5f);
    EXPECT_TRUE(LoadBytes(oldest.sBytes, fine));
    EXPECT_EQ(fine.GetPrecision(), 0.5f);
    EXPECT_EQ(fine.GetClusterCount(), 1u);
}

// A version 6 section of two linked nodes, with a table entry chosen by the test.
std::string TwoNodeSection(uint32_t link, uint32_t lookupFirst, uint32_t lookupCount, uint32_t clusterNode,
                           uint32_t nodeCluster = 0)
{
    // The link argument fills slot 2 of node 0, while node 1 points back to node 0 through slot 3.
    // With 1 for the four required arguments the section is valid.
    ByteWriter bytes;
    bytes.U8(6).F32(1.0f).U32(2);
    bytes.U16(1).F32(0).F32(0).F32(0).U32(kNone).U32(kNone).U32(link).U32(kNone);
    for (int i = 0; i < 4; ++i)
        bytes.U32(kNone);
    bytes.U32(nodeCluster);
    bytes.U16(1).F32(1).F32(0).F32(0).U32(kNone).U32(kNone).U32(kNone).U32(0);
    for (int i = 0; i < 4; ++i)
        bytes.U32(kNone);
    bytes.U32(0);
    // Two lookup entries, of which the first is sound; the arguments only affect the second.
    bytes.U32(2).F32(0).U32(0).U32(1).F32(1).U32(lookupFirst).U32(lookupCount);
    // One cluster of two nodes: node 0 and the one chosen by the test.
    bytes.U32(1).U32(2).U32(0).U32(clusterNode);
    return bytes.sBytes;
}

TEST_F(SceneNavigationFile, TablesNamingMissingNodesDropTheGrid)
{
    // With two nodes and one cluster, a start of 1 with a count of 2 reaches index 2, a start of 5
    // is outside at once, cluster entry 2 names a third node, and cluster 3 does not exist.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"lookup entry past the nodes", TwoNodeSection(1, 1, 2, 1)},
        {"empty lookup entry", TwoNodeSection(1, 1, 0, 1)},
        {"lookup entry start past the nodes", TwoNodeSection(1, 5, 1, 1)},
        {"cluster entry past the nodes", TwoNodeSection(1, 1, 1, 2)},
        {"node cluster past the clusters", TwoNodeSection(1, 1, 1, 1, 3)},
    };
    for (const auto& c : cases)
    {
        Grid grid;
        // The load succeeds because the bytes could be read to the end; only the contents are
        // dropped. The grid must then answer searches like an empty one.
        EXPECT_TRUE(LoadBytes(c.bytes, grid)) << c.what;
        EXPECT_EQ(grid.GetNodeCount(), 0u) << c.what;
        EXPECT_EQ(grid.GetLookupTable().GetCount(), 0u) << c.what;
        EXPECT_EQ(grid.GetClusterCount(), 0u) << c.what;
        EXPECT_EQ(grid.FindNearestNode(Vector3()), kNone);
    }
    EXPECT_FALSE(oLog.Warnings().empty());
}

TEST_F(SceneNavigationFile, LinksNamingMissingNodesAreCut)
{
    Grid grid;
    EXPECT_TRUE(LoadBytes(TwoNodeSection(7, 1, 1, 1), grid));
    ASSERT_EQ(grid.GetNodeCount(), 2u);
    // Only the bad link goes, unlike a bad table, which costs the whole grid. The link back from
    // node 1 stays, so a path from 1 to 0 can still be found.
    EXPECT_EQ(grid.GetNodeAt(0).aNeighbours[2], kNone);
    EXPECT_EQ(grid.GetNodeAt(1).aNeighbours[3], 0u);
    EXPECT_TRUE(grid.CheckIntegrity(false));
    Array<uint32_t> path;
    EXPECT_TRUE(grid.FindPath(1, 0, path));

    Grid good;
    EXPECT_TRUE(LoadBytes(TwoNodeSection(1, 1, 1, 1), good));
    EXPECT_EQ(good.GetNodeAt(0).aNeighbours[2], 1u);
}

TEST_F(SceneNavigationFile, CountsBeyondTheSectionAreRefused)
{
    // Announces 2147483647 nodes and provides none, so the count must be checked against the bytes
    // that are left.
    const std::string huge = ByteWriter().U8(6).F32(1).U32(0x7FFFFFFF).sBytes;
    std::string cut = TwoNodeSection(1, 1, 1, 1);
    // Removes the last cluster index and half of the one before it. The nodes and the lookup table
    // are complete by then, yet the failed load must not leave them in the grid.
    cut.resize(cut.size() - 6);
    for (const std::string& bytes : {huge, cut})
    {
        Grid grid;
        EXPECT_FALSE(LoadBytes(bytes, grid));
        EXPECT_EQ(grid.GetNodeCount(), 0u);
        EXPECT_EQ(grid.GetClusterCount(), 0u);
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
