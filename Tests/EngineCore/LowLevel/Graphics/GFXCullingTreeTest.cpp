/*
 * Culling trees are built over random meshes, flat grids and hand-placed triangles, and compared
 * with slower but simpler computations. Positions and 2-byte indices go into buffers, Build sorts
 * the triangles into nodes, and UpdateIB refills a streamed index buffer with the triangles of the
 * nodes a frustum keeps. Since the tree may change the order of triangles, the larger tests sort
 * both lists before comparing. Buffers are released by hand at the end of a test or round, so a
 * new buffer needs its own Release.
 */
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"

#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

// Culling trees against brute force: where every triangle ends up, and what random
// frusta keep.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using VB = GFXVertexBuffer;
using Triangle = std::array<uint16_t, 3>;

// Fills only the position of each vertex, which this format keeps at the start; the rest stays as
// Create left it. The usage is static and the caller owns the buffer returned.
VB* MakePositions(const std::vector<Vector3>& positions)
{
    VB* vb = nullptr;
    EXPECT_TRUE(VB::Create(VB::kVertexFormatPositionNormalTexture, VB::kUsageStatic,
                           static_cast<uint32_t>(positions.size()), &vb));
    // A buffer of no vertices has nothing to lock, so it is returned as it is.
    if (!vb || positions.empty())
        return vb;
    vb->Lock(VB::kLockModeWrite, 0, 0, 0);
    for (size_t i = 0; i < positions.size(); ++i)
        std::memcpy(vb->GetLockedData() + i * vb->GetStride(), &positions[i], sizeof(Vector3));
    vb->Unlock();
    return vb;
}

// Makes 2-byte indices in the order given. Tests also pass a list of zeros, to get a streamed
// buffer with room for that many entries which UpdateIB then refills.
GFXIndexBuffer* MakeIndices(const std::vector<uint16_t>& indices, uint8_t usage = VB::kUsageStatic)
{
    GFXIndexBuffer* ib = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(2, usage, static_cast<uint32_t>(indices.size()), &ib));
    ib->Lock(VB::kLockModeWrite, 0, 0, 0);
    std::memcpy(ib->GetLockedData(), indices.data(), indices.size() * 2);
    ib->Unlock();
    return ib;
}

// Groups entries in threes and leaves out an incomplete group at the end. A null pointer is fine
// with a count of 0, which callers use for nodes without triangles.
std::vector<Triangle> TrianglesOf(const uint16_t* entries, uint32_t count)
{
    std::vector<Triangle> triangles;
    for (uint32_t i = 0; i + 2 < count; i += 3)
        triangles.push_back({entries[i], entries[i + 1], entries[i + 2]});
    return triangles;
}

// The bounds count as inside, because a box that fits its triangles closely has corners lying
// exactly on its faces.
bool Inside(const Box& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// A random mesh: clusters of small triangles over a 20-unit cube, indexed.
struct RandomMesh
{
    // Indices refer to this list in threes. The meshes must stay below 65536 positions for the
    // casts to 16 bits to hold; the largest random one, 2000 triangles, has at most 6000.
    std::vector<Vector3> aPositions;
    std::vector<uint16_t> aIndices;

    RandomMesh() = default;
    RandomMesh(std::mt19937& random, int triangles)
    {
        std::uniform_real_distribution<float> place(-10.0f, 10.0f);
        std::uniform_real_distribution<float> size(-0.8f, 0.8f);
        for (int t = 0; t < triangles; ++t)
        {
            // The order in which the three random calls run is left to the compiler, so the same
            // seed can give another mesh elsewhere. Tests must not rely on exact positions.
            const Vector3 centre(place(random), place(random), place(random));
            for (int c = 0; c < 3; ++c)
            {
                // Every fourth corner reuses a vertex already there.
                if (c > 0 && aPositions.size() > 3 && random() % 4 == 0)
                {
                    // The reused vertex can lie anywhere in the cube, so some triangles become
                    // long and cross split planes. Without them nearly all triangles would be
                    // small. The first corner of a triangle is always new.
                    aIndices.push_back(static_cast<uint16_t>(random() % aPositions.size()));
                    continue;
                }
                aIndices.push_back(static_cast<uint16_t>(aPositions.size()));
                aPositions.push_back(centre + Vector3(size(random), size(random), size(random)));
            }
        }
    }
};

// The nodes are walked by number, without a frustum. Collecting their triangles and comparing with
// the mesh shows that none is lost, doubled or altered.
TEST(GFXCullingTree, EveryTriangleSitsInOneNodeInsideItsBox)
{
    std::mt19937 random(21);
    for (int round = 0; round < 4; ++round)
    {
        // The rounds have 40, 340, 640 and 940 triangles.
        RandomMesh mesh(random, 40 + 300 * round);
        VB* vb = MakePositions(mesh.aPositions);
        GFXIndexBuffer* ib = MakeIndices(mesh.aIndices);
        GFXCullingTree tree;
        ASSERT_TRUE(tree.Build(vb, ib, 32));
        std::vector<Triangle> found;
        for (uint32_t n = 0; n < tree.GetNodeCount(); ++n)
        {
            const GFXCullingTree::Node& node = tree.GetNodeAt(n);
            const bool leaf =
                node.iChildAbove == GFXCullingTree::kNoChild && node.iChildBelow == GFXCullingTree::kNoChild;
            if (leaf)
            {
                // The limit counts index entries, three to a triangle. Inner nodes are not held to
                // it, since they keep the triangles that cross their split plane.
                EXPECT_LE(node.aTriangles.GetCount(), GFXCullingTree::kLeafEntryCount);
            }
            for (uint32_t child : {node.iChildAbove, node.iChildBelow})
            {
                if (child == GFXCullingTree::kNoChild)
                    continue;
                // A child with a higher number than its parent also rules out cycles, so walking
                // down the tree must end.
                EXPECT_GT(child, n) << "children follow their parent";
                // Holding both extreme corners of the child is enough to hold the whole box.
                EXPECT_TRUE(Inside(node.oBox, tree.GetNodeAt(child).oBox.min));
                EXPECT_TRUE(Inside(node.oBox, tree.GetNodeAt(child).oBox.max));
            }
            const uint32_t count = node.aTriangles.GetCount();
            // The address of entry 0 is taken only when there is one.
            for (const Triangle& t : TrianglesOf(count ? &node.aTriangles[0] : nullptr, count))
            {
                for (uint16_t corner : t)
                    EXPECT_TRUE(Inside(node.oBox, mesh.aPositions[corner])) << "node " << n;
                found.push_back(t);
            }
        }
        std::vector<Triangle> expected = TrianglesOf(mesh.aIndices.data(), uint32_t(mesh.aIndices.size()));
        // Sorting removes the order of the nodes from the comparison but keeps duplicates, so a
        // triangle stored twice still fails. The order of corners inside a triangle is compared
        // too.
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        EXPECT_GT(tree.GetNodeCount(), round == 0 ? 0u : 3u);
        vb->Release();
        ib->Release();
    }
}

// The tree may draw too much but not too little. A triangle with a corner strictly inside all six
// planes must be drawn; one that only crosses the view without such a corner is not checked.
TEST(GFXCullingTree, RandomFrustaLoseNoTriangleWithACornerInside)
{
    std::mt19937 random(4);
    RandomMesh mesh(random, 2000);
    VB* vb = MakePositions(mesh.aPositions);
    GFXIndexBuffer* ib = MakeIndices(mesh.aIndices);
    GFXCullingTree tree;
    ASSERT_TRUE(tree.Build(vb, ib, 32));
    // Has room for the whole mesh, so no triangle can be missing for lack of space.
    GFXIndexBuffer* drawn = MakeIndices(std::vector<uint16_t>(mesh.aIndices.size()), VB::kUsageStreamed);
    std::uniform_real_distribution<float> u(-12.0f, 12.0f);
    size_t totalInside = 0, totalDrawn = 0;
    for (int f = 0; f < 60; ++f)
    {
        Matrix44 camera;
        camera.CreateLookAt(Vector3(u(random), u(random), u(random)), Vector3(u(random), u(random), u(random)) * 0.3f,
                            Vector3(0, 1, 0));
        // The frustum wants the inverse of the camera's own matrix, world to camera.
        Matrix44 view = camera;
        ASSERT_TRUE(view.Invert());
        Matrix44 projection;
        // Over the 60 rounds the first two arguments grow from 0.4 and 0.5 to 0.99 and 1.09 and
        // the last from 6 to 23.7, so the views go from narrow and short to wide and deep.
        projection.CreatePersp(0.4f + 0.01f * f, 0.5f + 0.01f * f, 0.5f, 6.0f + f * 0.3f);
        Frustum frustum;
        frustum.Setup(view, projection);
        ASSERT_TRUE(tree.UpdateIB(drawn, frustum));
        // Only the entries in use belong to this frustum; the storage behind them may still hold
        // those of an earlier round.
        const uint32_t count = drawn->GetInUseCount();
        std::vector<Triangle> kept = TrianglesOf(reinterpret_cast<const uint16_t*>(drawn->GetData()), count);
        // Needed by the binary search below.
        std::sort(kept.begin(), kept.end());
        for (const Triangle& t : TrianglesOf(mesh.aIndices.data(), uint32_t(mesh.aIndices.size())))
        {
            bool inside = false;
            for (uint16_t corner : t)
            {
                bool all = true;
                // A positive signed distance is the inner side of a plane; a corner exactly on a
                // plane does not count as inside.
                for (uint32_t p = 0; p < 6; ++p)
                    all = all && frustum.GetPlane(p).GetSignedDistance(mesh.aPositions[corner]) > 0.0f;
                inside = inside || all;
            }
            if (!inside)
                continue;
            ++totalInside;
            EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), t)) << "frustum " << f;
        }
        totalDrawn += count / 3;
    }
    // These two totals keep the test from passing without testing: frusta that see nothing would
    // fail the first, and a tree that always draws all 2000 triangles would reach 120,000 and fail
    // the second.
    EXPECT_GT(totalInside, 100u) << "the frusta see the mesh";
    EXPECT_LT(totalDrawn, 60u * 2000u) << "and the tree leaves some out";
    drawn->Release();
    vb->Release();
    ib->Release();
}

TEST(GFXCullingTree, SmallMeshesDepthZeroAndRefusedBuilds)
{
    // 16 triangles or fewer: one leaf.
    std::mt19937 random(2);
    RandomMesh small(random, 16);
    VB* vb = MakePositions(small.aPositions);
    GFXIndexBuffer* ib = MakeIndices(small.aIndices);
    GFXCullingTree tree;
    ASSERT_TRUE(tree.Build(vb, ib, 32));
    EXPECT_EQ(tree.GetNodeCount(), 1u);
    // Depth 0: one leaf whatever the count.
    RandomMesh large(random, 300);
    VB* largeVB = MakePositions(large.aPositions);
    GFXIndexBuffer* largeIB = MakeIndices(large.aIndices);
    // The same tree is built again and must hold only the new mesh: one node with 300 * 3 = 900
    // entries.
    ASSERT_TRUE(tree.Build(largeVB, largeIB, 0));
    EXPECT_EQ(tree.GetNodeCount(), 1u);
    EXPECT_EQ(tree.GetNodeAt(0).aTriangles.GetCount(), 900u);
    // A buffer smaller than the tree gets what fits.
    GFXIndexBuffer* shortIB = MakeIndices(std::vector<uint16_t>(30), VB::kUsageStreamed);
    Frustum everything;
    Matrix44 projection;
    // A box of 100 units to each side holds the whole mesh, whose corners lie within 10.8 of the
    // origin on each axis, so what is left out below is left out for lack of room.
    projection.CreateOrtho(Vector2(-100, -100), Vector2(100, 100), -100, 100);
    everything.Setup(Matrix44(), projection);
    ASSERT_TRUE(tree.UpdateIB(shortIB, everything));
    EXPECT_EQ(shortIB->GetInUseCount(), 30u);
    // 30 entries of 2 bytes. The single leaf keeps the triangles in mesh order, so the first ten
    // come out unchanged.
    EXPECT_EQ(std::memcmp(shortIB->GetData(), large.aIndices.data(), 60), 0);
    // Without indices: triangles 0, 1, 2 and 3, 4, 5.
    VB* six = MakePositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}, {3, 2, 2}, {2, 3, 2}});
    ASSERT_TRUE(tree.Build(six, nullptr, 32));
    ASSERT_EQ(tree.GetNodeCount(), 1u);
    const uint16_t sequential[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(&tree.GetNodeAt(0).aTriangles[0], sequential, sizeof(sequential)), 0);
    // Refused: every vertex at the origin, an index past the vertices, 65536 vertices,
    // a buffer of 4-byte indices to refill.
    VB* origin = MakePositions(std::vector<Vector3>(6));
    EXPECT_FALSE(tree.Build(origin, nullptr, 32));
    // A refused build leaves an empty tree, not the one from the build before it.
    EXPECT_EQ(tree.GetNodeCount(), 0u);
    // The vertices are numbered 0 to 5, so 6 is the first index out of range.
    GFXIndexBuffer* past = MakeIndices({0, 1, 6});
    EXPECT_FALSE(tree.Build(six, past, 32));
    // The shared point is away from the origin, so this build is not refused for the same reason
    // as the one above. The highest index would be 65535, which still fits in 16 bits, but the
    // count itself is too high.
    VB* huge = MakePositions(std::vector<Vector3>(65536, Vector3(1, 2, 3)));
    EXPECT_FALSE(tree.Build(huge, nullptr, 32));
    GFXIndexBuffer* wide = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(4, VB::kUsageStreamed, 6, &wide));
    EXPECT_FALSE(tree.UpdateIB(wide, everything));
    EXPECT_FALSE(tree.UpdateIB(nullptr, everything));
    // Vertex and index buffers share this base, so one loop can release all ten.
    for (RefCounter* held : std::initializer_list<RefCounter*>{vb, ib, largeVB, largeIB, shortIB, six, origin, past,
                                                                huge, wide})
        held->Release();
}

// An n x n grid of unit cells in the x-z plane around the origin, two triangles a cell.
RandomMesh CullingGridMesh(int n)
{
    // The vertices are stored row by row, n + 1 to a row, which gives 17 * 17 = 289 for n = 16,
    // with x and z from -8 to 8.
    RandomMesh grid;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            grid.aPositions.push_back(Vector3(x - n * 0.5f, 0.0f, z - n * 0.5f));
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            // With n = 8 the cell at x = 2, z = 1 has a = 1 * 9 + 2 = 11 and b = 11 + 9 = 20,
            // which makes the triangles 11, 20, 12 and 12, 20, 21. They share the edge from 20 to
            // 12.
            const uint16_t a = static_cast<uint16_t>(z * (n + 1) + x);
            const uint16_t b = static_cast<uint16_t>(a + n + 1);
            grid.aIndices.insert(grid.aIndices.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
        }
    return grid;
}

Vector3 CullingToWorld(const Matrix44& m, const Vector3& p)
{
    // The translation sits in elements 12 to 14. The bottom row is ignored, which is right for
    // matrices that only move, turn and scale.
    return Vector3(m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
                   m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
                   m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]);
}

// The walk of the tree done in world space: each node's eight corners are carried to the
// world, and a node is left out, with its subtree, when every corner lies outside or on
// one plane.
void CollectCulledInWorld(const GFXCullingTree& tree, uint32_t n, const Frustum& frustum, const Matrix44& world,
                    std::vector<Triangle>& kept)
{
    const GFXCullingTree::Node& node = tree.GetNodeAt(n);
    // The planes are tested one at a time. A box near an edge of the view may lie outside it and
    // still be kept, because no single plane has all eight corners behind it.
    for (uint32_t p = 0; p < 6; ++p)
    {
        bool outside = true;
        for (int corner = 0; corner < 8; ++corner)
        {
            // The three bits of the number pick the corner: 5, for example, is max x, min y, max
            // z.
            const Vector3 local((corner & 1) ? node.oBox.max.x : node.oBox.min.x,
                                (corner & 2) ? node.oBox.max.y : node.oBox.min.y,
                                (corner & 4) ? node.oBox.max.z : node.oBox.min.z);
            outside = outside && !(frustum.GetPlane(p).GetSignedDistance(CullingToWorld(world, local)) > 0.0f);
        }
        if (outside)
            return;
    }
    // Inner nodes hold triangles as well, so these are collected before going on to the children.
    const uint32_t count = node.aTriangles.GetCount();
    for (const Triangle& t : TrianglesOf(count ? &node.aTriangles[0] : nullptr, count))
        kept.push_back(t);
    for (uint32_t child : {node.iChildAbove, node.iChildBelow})
        if (child != GFXCullingTree::kNoChild)
            CollectCulledInWorld(tree, child, frustum, world, kept);
}

// Checks UpdateIB with a world matrix in two ways: its triangles must be exactly those of the walk
// in world space above, and no triangle with a corner in view may be missing.
TEST(GFXCullingTree, AMovedTurnedScaledObjectKeepsTheTrianglesInView)
{
    // A 16 x 16 grid (1536 indices) deep enough to split, and the 8 x 8 grid of 384.
    for (int cells : {16, 8})
    {
        const RandomMesh grid = CullingGridMesh(cells);
        VB* vb = MakePositions(grid.aPositions);
        GFXIndexBuffer* ib = MakeIndices(grid.aIndices);
        GFXCullingTree tree;
        ASSERT_TRUE(tree.Build(vb, ib, 32));
        GFXIndexBuffer* drawn = MakeIndices(std::vector<uint16_t>(grid.aIndices.size()), VB::kUsageStreamed);
        Quaternion turn;
        turn.SetAxisAngle(Vector3(0.3f, 1.0f, 0.2f), 0.9f);
        const struct
        {
            const char* pCase;
            Vector3 vTranslation;
            Quaternion qRotation;
            Vector3 vScale;
            Vector3 vEye;
            Vector3 vTarget;
            float fHalfAngle;
        } cases[] = {
            {"whole, at x = 100", {100, 0, 0}, Quaternion(), {1, 1, 1}, {100, 30, -30}, {100, 0, 0}, 0.8f},
            {"a corner, at x = 100", {100, 0, 0}, Quaternion(), {1, 1, 1}, {104, 3, -1}, {103, 0, 3}, 0.3f},
            {"turned", {100, 0, 0}, turn, {1, 1, 1}, {103, 4, -3}, {102, 0, 2}, 0.35f},
            {"turned and scaled", {-40, 7, 250}, turn, {2.5f, 0.5f, 1.5f}, {-30, 12, 240}, {-38, 7, 253}, 0.3f},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.pCase);
            Matrix44 world;
            world.CreateTransfo(c.vTranslation, c.qRotation, c.vScale);
            // The camera's +Z points away from what it looks at (it looks down -Z).
            Matrix44 camera;
            // The point passed is the target mirrored behind the eye. In the first case the eye
            // 100, 30, -30 and the target 100, 0, 0 give 100, 60, -60.
            camera.CreateLookAt(c.vEye, c.vEye + (c.vEye - c.vTarget), Vector3(0, 1, 0));
            Matrix44 view = camera;
            ASSERT_TRUE(view.Invert());
            Matrix44 projection;
            projection.CreatePersp(c.fHalfAngle, c.fHalfAngle, 0.5f, 200.0f);
            Frustum frustum;
            frustum.Setup(view, projection);
            ASSERT_TRUE(tree.UpdateIB(drawn, frustum, &world));
            std::vector<Triangle> kept =
                TrianglesOf(reinterpret_cast<const uint16_t*>(drawn->GetData()), drawn->GetInUseCount());
            std::vector<Triangle> expected;
            CollectCulledInWorld(tree, 0, frustum, world, expected);
            std::sort(kept.begin(), kept.end());
            std::sort(expected.begin(), expected.end());
            // Equality, not just inclusion: a node kept needlessly fails here as much as one lost.
            EXPECT_EQ(kept, expected);
            // No triangle with a corner in view is lost.
            size_t inView = 0;
            for (const Triangle& t : TrianglesOf(grid.aIndices.data(), uint32_t(grid.aIndices.size())))
            {
                bool inside = false;
                for (uint16_t corner : t)
                {
                    // The mesh itself is not moved, so its corners are carried to the world before
                    // being tested against planes that are in world space.
                    const Vector3 p = CullingToWorld(world, grid.aPositions[corner]);
                    bool all = true;
                    for (uint32_t plane = 0; plane < 6; ++plane)
                        all = all && frustum.GetPlane(plane).GetSignedDistance(p) > 0.0f;
                    inside = inside || all;
                }
                inView += inside;
                if (inside)
                {
                    EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), t));
                }
            }
            EXPECT_GT(inView, 0u) << "the camera sees the object";
            // Picks out the first case by the first letter of its name, so renaming the cases can
            // change which check runs. That view holds the whole object and must keep the full
            // index count. The smaller grid is not required to leave anything out in the other
            // cases.
            if (c.pCase[0] == 'w')
            {
                EXPECT_EQ(drawn->GetInUseCount(), grid.aIndices.size());
            }
            else if (cells == 16)
            {
                EXPECT_LT(drawn->GetInUseCount(), grid.aIndices.size()) << "and the tree leaves some out";
            }
        }
        // Without a matrix the boxes stay where the mesh is: nothing of the grid at the
        // origin lies in a view around x = 100.
        Matrix44 camera;
        // The camera of the first case again, with its mirrored point written out.
        camera.CreateLookAt(Vector3(100, 30, -30), Vector3(100, 60, -60), Vector3(0, 1, 0));
        ASSERT_TRUE(camera.Invert());
        Matrix44 projection;
        projection.CreatePersp(0.8f, 0.8f, 0.5f, 200.0f);
        Frustum frustum;
        frustum.Setup(camera, projection);
        ASSERT_TRUE(tree.UpdateIB(drawn, frustum));
        // An empty result is still a success: UpdateIB returns true and sets the count in use to
        // 0.
        EXPECT_EQ(drawn->GetInUseCount(), 0u);
        drawn->Release();
        vb->Release();
        ib->Release();
    }
}

// Create accepts any of these index sizes, so the tree has to turn down the ones it cannot read.
// Sizes 2 and 4 then build from the same six vertices.
TEST(GFXCullingTree, IndicesOfOtherSizesAndStorageShorterThanItsCountBuildNothing)
{
    VB* six = MakePositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}, {3, 2, 2}, {2, 3, 2}});
    GFXCullingTree tree;
    for (uint8_t size : {uint8_t(0), uint8_t(1), uint8_t(3), uint8_t(8)})
    {
        GFXIndexBuffer* odd = nullptr;
        ASSERT_TRUE(GFXIndexBuffer::Create(size, VB::kUsageStatic, 6, &odd));
        EXPECT_FALSE(tree.Build(six, odd, 32)) << int(size);
        EXPECT_EQ(tree.GetNodeCount(), 0u);
        // The mesh reaches x = 3, so a 0 here shows that no vertex was read through the odd
        // indices.
        EXPECT_EQ(tree.ComputeRootNodeBoundingBox(six, odd).max.x, 0.0f) << int(size);
        odd->Release();
    }
    for (uint8_t size : {uint8_t(2), uint8_t(4)})
    {
        GFXIndexBuffer* fits = nullptr;
        ASSERT_TRUE(GFXIndexBuffer::Create(size, VB::kUsageStatic, 6, &fits));
        ASSERT_TRUE(fits->Lock(VB::kLockModeWrite, 0, 0, 0));
        for (uint32_t i = 0; i < 6; ++i)
            std::memcpy(fits->GetLockedData() + i * size, &i, size);
        fits->Unlock();
        EXPECT_TRUE(tree.Build(six, fits, 32)) << int(size);
        EXPECT_EQ(tree.GetNodeAt(0).aTriangles.GetCount(), 6u);
        fits->Release();
    }
    six->Release();
}

TEST(GFXCullingTree, SplitAxesAndThePlaneOfTheSplit)
{
    // The axes are numbered from 1 for x to 3 for z and the longest is chosen. On a tie the later
    // one wins: 2, 2, 1 gives y and a cube gives z.
    const struct
    {
        Vector3 vExtent;
        uint8_t iAxis;
    } axes[] = {{{2, 2, 1}, 2}, {{1, 1, 1}, 3}, {{3, 1, 2}, 1}};
    GFXCullingTree tree;
    for (const auto& row : axes)
    {
        // A single flat triangle whose box runs from the origin to the extent, so the root box has
        // exactly the sides of the row.
        VB* vb = MakePositions({{0, 0, 0}, row.vExtent, {0, 0, 0}});
        ASSERT_TRUE(tree.Build(vb, nullptr, 32));
        EXPECT_EQ(tree.FindBestSplitAxis(0), row.iAxis);
        vb->Release();
    }
    // Along x: 16 small triangles over x 0..15.5, one lying in the plane x = 7.5 and one
    // crossing it. The split takes the coordinate nearest the mean (7.64): 7.5.
    std::vector<Vector3> positions;
    // Each triangle gets three vertices of its own, so triangle t starts at index 3 * t. The one
    // in the plane starts at 48 and the crossing one at 51. The x values add up to 412.7 over 54
    // vertices, a mean of 7.64; 7.5 is 0.14 away from it and 7.8 is 0.16.
    for (int t = 0; t < 16; ++t)
    {
        const float x = static_cast<float>(t);
        positions.insert(positions.end(), {{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 0.5f, 0}});
    }
    positions.insert(positions.end(), {{7.5f, 0, 0}, {7.5f, 1, 0}, {7.5f, 0, 1}});
    positions.insert(positions.end(), {{7.2f, 0, 0}, {7.8f, 0, 0}, {7.2f, 0.5f, 0}});
    VB* vb = MakePositions(positions);
    // Depth 1 allows one split, so the tree is the root and two leaves.
    ASSERT_TRUE(tree.Build(vb, nullptr, 1));
    ASSERT_EQ(tree.GetNodeCount(), 3u);
    const GFXCullingTree::Node& root = tree.GetNodeAt(0);
    ASSERT_NE(root.iChildAbove, GFXCullingTree::kNoChild);
    ASSERT_NE(root.iChildBelow, GFXCullingTree::kNoChild);
    const GFXCullingTree::Node& above = tree.GetNodeAt(root.iChildAbove);
    const GFXCullingTree::Node& below = tree.GetNodeAt(root.iChildBelow);
    // Both boxes touch the plane: the triangle lying in it starts the upper one, and triangle 7,
    // from 7 to 7.5, ends the lower one.
    EXPECT_EQ(above.oBox.min.x, 7.5f);
    EXPECT_EQ(below.oBox.max.x, 7.5f);
    // Looks for a triangle by its first index. That identifies it, because no vertex here is
    // shared between triangles.
    auto holds = [](const GFXCullingTree::Node& node, uint16_t first) {
        for (uint32_t i = 0; i < node.aTriangles.GetCount(); i += 3)
            if (node.aTriangles[i] == first)
                return true;
        return false;
    };
    EXPECT_TRUE(holds(above, 48)) << "lying in the plane: above";
    EXPECT_TRUE(holds(below, 21)) << "touching the plane from below: below";
    // The crossing triangle stays at the root, alone.
    ASSERT_EQ(root.aTriangles.GetCount(), 3u);
    EXPECT_EQ(root.aTriangles[0], 51);
    // 18 triangles have 54 entries; without the 3 at the root, 51 remain for the two children.
    EXPECT_EQ(above.aTriangles.GetCount() + below.aTriangles.GetCount(), 51u);
    vb->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
