/*
 * Builds flat rectangular floors as shape objects, adds them to a navigation grid or removes them,
 * and compares the resulting node positions with the lattice points expected under each floor. The
 * fixture owns the meshes and collects log lines through a callback, which it installs before each
 * test and removes afterwards. Positions are compared as sets, so the checks do not depend on node
 * order. Cluster and link checks then show that adding and removing also rebuild the connections.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "../Object/ObjectTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/MeshBuilder.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Grid = SceneNavigationManager;
using Column = std::tuple<float, float, float>;

// The log callback is a lambda without captures, so it cannot reach the fixture and writes to this
// list instead. The list outlives each test, which is why SetUp empties it.
std::vector<std::string>& Messages()
{
    static std::vector<std::string> lines;
    return lines;
}

bool Logged(const std::string& line)
{
    return std::find(Messages().begin(), Messages().end(), line) != Messages().end();
}

class SceneNavigationShapes : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        Messages().clear();
        Log::SetMessageCallback([](int, const char* text) { Messages().push_back(text); });
    }
    // The callback goes first, so nothing logged during the clean-up is recorded. The meshes are
    // released before the base fixture takes down its own state.
    void TearDown() override
    {
        Log::SetMessageCallback(nullptr);
        for (GFXMesh* mesh : aMeshes)
            mesh->Release();
        ObjectFixture::TearDown();
    }
    // A shape holding one horizontal rectangle at height y, facing up, split along the
    // diagonal from (x0, z0) to (x1, z1).
    Object* MakeFloor(float x0, float z0, float x1, float z1, float y)
    {
        // The corners must be given with x0 < x1 and z0 < z1. Both triangles, a b c and a c d,
        // then have a cross product pointing along +y; swapping one pair of limits would turn the
        // floor face down.
        GFXMesh* mesh = new GFXMesh();
        aMeshes.push_back(mesh);
        const Vector3 a(x0, y, z0), b(x0, y, z1), c(x1, y, z1), d(x1, y, z0);
        EXPECT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, {a, b, c, a, c, d}));
        mesh->ComputeBoundingVolumes();
        Object* object = Make(Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        object->Update(true);
        return object;
    }
    // A set hides duplicates: two nodes at the same position count once, so tests that care also
    // check the node count or the logged total.
    static std::set<Column> Positions(const Grid& grid)
    {
        std::set<Column> positions;
        for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
        {
            const Vector3& p = grid.GetNodeAt(i).vPosition;
            positions.insert({p.x, p.y, p.z});
        }
        return positions;
    }
    static std::set<Column> Lattice(std::vector<float> xs, std::vector<float> zs, float y)
    {
        std::set<Column> positions;
        for (float x : xs)
            for (float z : zs)
                positions.insert({x, y, z});
        return positions;
    }

    std::vector<GFXMesh*> aMeshes;
};

TEST_F(SceneNavigationShapes, AddingAShapePutsANodeOnEveryLatticeColumnItCovers)
{
    Grid grid;
    // An object that is not a shape and a null pointer are both refused, and neither leaves nodes
    // behind.
    EXPECT_FALSE(grid.Add(Make(Object::kTypeLight)));
    EXPECT_FALSE(grid.Add(nullptr));
    EXPECT_EQ(grid.GetNodeCount(), 0u);

    ASSERT_TRUE(grid.Add(MakeFloor(-0.5f, -0.5f, 3.5f, 2.5f, 1.25f)));
    EXPECT_EQ(Positions(grid), Lattice({0, 1, 2, 3}, {0, 1, 2}, 1.25f));
    EXPECT_EQ(grid.GetClusterCount(), 1u);
    // The lookup table has one entry for each distinct x, so the 12 nodes in 4 columns of x give 4
    // entries.
    EXPECT_EQ(grid.GetLookupTable().GetCount(), 4u);
    // Node (1, 1) is inside: eight links and no border flag.
    const uint32_t inner = grid.FindNearestNode(Vector3(1, 1.25f, 1));
    EXPECT_EQ(grid.GetNodeAt(inner).iFlags & Grid::kNodeFlagBorder, 0);
    EXPECT_EQ(std::count(std::begin(grid.GetNodeAt(inner).aNeighbours), std::end(grid.GetNodeAt(inner).aNeighbours),
                         Grid::kInvalidIndex),
              0);
    EXPECT_TRUE(Logged("Navigation mesh : adding object..."));
    EXPECT_TRUE(Logged("Navigation mesh : object added"));
    EXPECT_TRUE(Logged("Navigation mesh updated : 12 nodes (0Ko+0Ko)"));
}

TEST_F(SceneNavigationShapes, ColumnRangeFollowsTheBoxEdges)
{
    const struct
    {
        const char* what;
        float x0, x1;
        std::vector<float> xs;
    } cases[] = {
        // A positive maximum on the lattice is not sampled; a positive minimum starts
        // one step below the multiple under it.
        {"positive box ending on the lattice", 0.5f, 3.0f, {1, 2}},
        {"positive box between multiples", 0.25f, 2.75f, {1, 2}},
        // At or below 0 the range reaches one step past the multiple above the
        // maximum; the floor there is simply missed.
        {"negative box", -3.5f, -0.5f, {-3, -2, -1}},
        {"box across 0", -1.5f, 1.5f, {-1, 0, 1}},
    };
    for (const auto& c : cases)
    {
        Grid grid;
        // The z limits of 0.5 and 1.5 leave z = 1 as the only lattice row under the floor, so the
        // cases differ in x alone. In the first case the floor does reach x = 3, yet no node is
        // expected there because that end of the range is left out.
        ASSERT_TRUE(grid.Add(MakeFloor(c.x0, 0.5f, c.x1, 1.5f, 0.0f))) << c.what;
        EXPECT_EQ(Positions(grid), Lattice(c.xs, {1}, 0.0f)) << c.what;
    }
}

TEST_F(SceneNavigationShapes, RemovingABridgeAlsoRemovesTheRoadBelowIt)
{
    Grid grid;
    ASSERT_TRUE(grid.Add(MakeFloor(-0.5f, -0.5f, 3.5f, 2.5f, 0.0f)));
    // The bridge covers x = 1 and 2 over three rows, which adds 6 nodes to the road's 12. The
    // storeys are 3 apart, more than the 1.6 spacings below which the rebuild drops the lower
    // node.
    Object* bridge = MakeFloor(0.5f, -0.5f, 2.5f, 2.5f, 3.0f);
    ASSERT_TRUE(grid.Add(bridge));
    // The bridge stands 3 above the road: both storeys stay, unlinked.
    EXPECT_EQ(grid.GetNodeCount(), 18u);
    EXPECT_EQ(grid.GetClusterCount(), 2u);
    const uint32_t top = grid.FindNearestNode(Vector3(1, 3, 1));
    EXPECT_EQ(grid.GetNodeAt(top).vPosition, Vector3(1, 3, 1));
    const uint32_t below = grid.FindNearestNode(Vector3(1, 0, 1));
    EXPECT_EQ(grid.GetNodeAt(below).vPosition, Vector3(1, 0, 1));
    EXPECT_NE(grid.GetNodeAt(top).iCluster, grid.GetNodeAt(below).iCluster);

    EXPECT_FALSE(grid.Remove(Make(Object::kTypeCamera)));
    EXPECT_EQ(grid.GetNodeCount(), 18u);
    ASSERT_TRUE(grid.Remove(bridge));
    // Removal clears whole columns under the bridge's box whatever their height, so the road at x
    // = 1 and 2 goes too. The rows left at x = 0 and x = 3 are too far apart to link, hence two
    // clusters again.
    EXPECT_EQ(Positions(grid), Lattice({0, 3}, {0, 1, 2}, 0.0f));
    EXPECT_EQ(grid.GetClusterCount(), 2u);
}

TEST_F(SceneNavigationShapes, BoxesTheLatticeCannotCoverAreRefused)
{
    Object* floor = MakeFloor(-0.5f, -0.5f, 1.5f, 1.5f, 0.0f);
    Quarrion::Tests::LogCapture log;
    // Zero and negative spacings describe no lattice, and 1e-7 would need about 20 million columns
    // along each side of this floor, 2 units wide. Each refusal must log exactly one warning and
    // add no node.
    for (float precision : {0.0f, -1.0f, 1e-7f})
    {
        Grid grid;
        grid.SetPrecision(precision);
        EXPECT_FALSE(grid.Add(floor)) << precision;
        EXPECT_EQ(grid.GetNodeCount(), 0u);
    }
    EXPECT_EQ(log.Warnings().size(), 3u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
