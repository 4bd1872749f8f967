/*
 * Checks the quadtree that a terrain builds over its grid of chunks: how the grid is split into
 * roots and leaves, the mesh of a node with its hanging skirts, and the heights and normals read
 * across chunk borders. The tests make a terrain with MakeGridTerrain, change its chunks where
 * needed, and call RebuildChunkTree before they ask the tree anything. Node meshes do not come
 * with the tree: BuildNodeMesh makes one for a single node, and ValidateNodeMesh then reads its
 * buffers back. Where a test needs a certain chunk size, it sets it after the rebuild and before
 * the mesh is built.
 */
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "TerrainTreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using TerrainChunkTreeBuild = TerrainTreeFixture;

// The chunks the leaves below a node show.
std::multiset<uint32_t> LeafChunks(const TerrainChunkTree& tree, uint32_t node)
{
    // Walks down to the leaves and merges their chunk indices. A multiset keeps repetitions, so a
    // chunk shown by two leaves is counted twice.
    const TerrainChunkTree::Node& record = tree.GetNodeAt(node);
    if (record.IsLeaf())
        return {record.iChunk};
    std::multiset<uint32_t> chunks;
    for (uint32_t child : record.aChildren)
    {
        const std::multiset<uint32_t> below = LeafChunks(tree, child);
        chunks.insert(below.begin(), below.end());
    }
    return chunks;
}

TEST_F(TerrainChunkTreeBuild, RootsCoverSquareBlocksOfTheShorterSide)
{
    struct Case
    {
        const char* pName;
        uint32_t iColumns;
        uint32_t iRows;
        // Per root, the chunks its leaves show.
        std::vector<std::multiset<uint32_t>> aRootChunks;
        // A count of 0 means that the number of nodes is not checked for that case.
        uint32_t iNodes;
        uint8_t iDepth;
    };
    // Chunks are numbered row by row along X: in the 8 x 4 grid the second row starts at 8. A root
    // over 4 x 4 chunks has 16 leaves, 4 nodes above them and itself, 21 in all, so two roots make
    // 42 nodes on 3 levels. In the 5 x 2 grid each root has 1 + 4 nodes, 10 together.
    const Case cases[] = {
        {"8 x 4: two roots of 4 x 4 side by side",
         8,
         4,
         {{0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27},
          {4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31}},
         42,
         3},
        {"4 x 8: two roots stacked along Z",
         4,
         8,
         {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
          {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
         42,
         3},
        {"5 x 2: column 4 belongs to no node", 5, 2, {{0, 1, 5, 6}, {2, 3, 7, 8}}, 10, 2},
        {"one chunk: a leaf root", 1, 1, {{0}}, 1, 1},
        // Halves of 1 and 2: the empty half along one axis repeats its sibling's chunk.
        {"3 x 3: a chunk shown by two leaves", 3, 3, {{}}, 0, 2},
    };
    for (const Case& c : cases)
    {
        Terrain terrain;
        // Chunks 16 wide with 2 height samples along each side; these checks concern the structure
        // and not the heights.
        MakeGridTerrain(terrain, c.iColumns, c.iRows, 16.0f, 2);
        ASSERT_TRUE(terrain.RebuildChunkTree()) << c.pName;
        const TerrainChunkTree& tree = terrain.GetChunkTree();
        ASSERT_EQ(tree.GetRoots().GetCount(), c.aRootChunks.size()) << c.pName;
        for (uint32_t r = 0; r < c.aRootChunks.size(); ++r)
        {
            const std::multiset<uint32_t> chunks = LeafChunks(tree, tree.GetRoots()[r]);
            // The case is recognised by the start of its name. Renaming it would send it to the
            // exact comparison below, against the empty set in its row.
            if (std::string(c.pName).rfind("3 x 3", 0) == 0)
            {
                // Every chunk once, and one of them twice.
                EXPECT_EQ(std::set<uint32_t>(chunks.begin(), chunks.end()).size(), 9u) << c.pName;
                EXPECT_GT(chunks.size(), 9u) << c.pName;
            }
            else
            {
                EXPECT_EQ(chunks, c.aRootChunks[r]) << c.pName << " root " << r;
            }
        }
        if (c.iNodes != 0)
        {
            EXPECT_EQ(tree.GetNodeCount(), c.iNodes) << c.pName;
        }
        EXPECT_EQ(tree.GetDepth(), c.iDepth) << c.pName;
        // The four children of an inner node follow each other; levels count up from
        // the leaves; inner nodes stand at their box's centre at height 0.
        for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            const TerrainChunkTree::Node& node = tree.GetNodeAt(i);
            if (node.IsLeaf())
            {
                EXPECT_EQ(node.iLevel, 0u);
                ASSERT_LT(node.iChunk, terrain.GetChunkCount()) << c.pName;
                EXPECT_EQ(node.pObject, terrain.GetChunkAt(node.iChunk)->GetObject()) << c.pName;
                continue;
            }
            // Because the children are consecutive, child k can be found as the first child's
            // index plus k.
            for (uint32_t k = 1; k < 4; ++k)
                EXPECT_EQ(node.aChildren[k], node.aChildren[0] + k) << c.pName;
            // Only the first child is compared, as siblings can differ in level: in the 3 x 3 grid
            // a child over a single chunk is a leaf, while the one over 2 x 2 chunks splits again.
            EXPECT_EQ(node.iLevel, tree.GetNodeAt(node.aChildren[0]).iLevel + 1) << c.pName;
            EXPECT_EQ(tree.GetNodeAt(node.aChildren[2]).iParent, i);
            ASSERT_NE(node.pObject, nullptr);
            const Vector3 centre = node.oBox.GetCenter();
            EXPECT_EQ(node.pObject->ComputeGlobalTranslation(), Vector3(centre.x, 0.0f, centre.z)) << c.pName;
        }
    }
}

TEST_F(TerrainChunkTreeBuild, LeavesHoldAReferenceOnTheirChunksObjectAndCopyItsNames)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 2, 2, 16.0f, 2);
    // The names are set before the rebuild, since a leaf copies them when it is built.
    terrain.SetChunkAlbedoMapNameAt(3, String("Albedo3"));
    terrain.SetChunkNormalMapNameAt(3, String("Normal3"));
    terrain.SetChunkLightMapNameAt(3, String("Light3"));
    Object* object = terrain.GetChunkAt(3)->GetObject();
    // Taken before the build, so that the difference afterwards is the leaf's own reference.
    const uint32_t before = object->GetRefCount();
    ASSERT_TRUE(terrain.RebuildChunkTree());
    EXPECT_EQ(object->GetRefCount(), before + 1);
    const TerrainChunkTree& tree = terrain.GetChunkTree();
    // Node 0 is the root and its children are nodes 1 to 4.
    const TerrainChunkTree::Node& leaf = tree.GetNodeAt(4); // child 3: the last row and column
    EXPECT_EQ(leaf.iChunk, 3u);
    EXPECT_STREQ(leaf.aMapNames[TerrainChunkTree::kMapAlbedo].GetBuffer(), "Albedo3");
    EXPECT_STREQ(leaf.aMapNames[TerrainChunkTree::kMapNormal].GetBuffer(), "Normal3");
    // A built leaf has no light map name until a light map modification gives it one.
    EXPECT_TRUE(leaf.aMapNames[TerrainChunkTree::kMapLight].IsEmpty());
    // A new leaf has nothing but the request for a mesh; the mesh itself comes from a later
    // BuildNodeMesh.
    EXPECT_EQ(leaf.iFlags, uint32_t(TerrainChunkTree::Node::kFlagMeshNeeded));
}

TEST_F(TerrainChunkTreeBuild, ARebuildReplacesTheNodes)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 4, 2, 16.0f, 2);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    // The second build must not add to the first: a 4 x 2 grid gives two roots of five nodes each,
    // so the count stays 10 and does not become 20.
    ASSERT_TRUE(terrain.RebuildChunkTree());
    EXPECT_EQ(terrain.GetChunkTree().GetNodeCount(), 10u);
    EXPECT_EQ(terrain.GetChunkTree().GetRoots().GetCount(), 2u);
    // Read after two builds. A count below 3 shows that the leaf of the first build gave its
    // reference back.
    const uint32_t references = terrain.GetChunkAt(0)->GetObject()->GetRefCount();
    terrain.RemoveAllChunks();
    // A rebuild that fails for want of chunks still empties the tree, so no node of the removed
    // chunks remains.
    EXPECT_FALSE(terrain.RebuildChunkTree());
    EXPECT_EQ(terrain.GetChunkTree().GetNodeCount(), 0u);
    EXPECT_LT(references, 3u); // the chunk and one leaf
}

TEST_F(TerrainChunkTreeBuild, NothingToBuildWithoutChunks)
{
    Terrain terrain;
    EXPECT_FALSE(terrain.RebuildChunkTree());
    EXPECT_EQ(terrain.GetChunkTree().GetNodeCount(), 0u);
    EXPECT_EQ(terrain.GetChunkTree().GetDepth(), 0u);
    TerrainChunkTree tree;
    // A null terrain is refused with false.
    EXPECT_FALSE(tree.Build(nullptr));
}

TEST_F(TerrainChunkTreeBuild, TheMaterialCastsReceivesAndIsPreLit)
{
    // The material is there from construction; no terrain or build is needed.
    TerrainChunkTree tree;
    ASSERT_NE(tree.GetMaterial(), nullptr);
    EXPECT_TRUE(tree.GetMaterial()->GetMaterialFlags() & GFXMaterial::kFlagDynamicShadowCaster);
    EXPECT_TRUE(tree.GetMaterial()->GetMaterialFlags() & GFXMaterial::kFlagDynamicShadowReceiver);
    EXPECT_TRUE(tree.GetMaterial()->GetMaterialFlags() & GFXMaterial::kFlagPreLightingReceiver);
    EXPECT_TRUE(tree.GetMaterial()->GetMaterialFlags() & GFXMaterial::kFlagLightMapPreLighting);
}

// Checks what every node mesh must be: counts, indices in range, grid triangles
// facing +Y on level ground, skirts at most 10 below the grid and never below the
// terrain. Returns the vertices for further checks.
std::vector<TerrainTreeFixture::MeshVertex> ValidateNodeMesh(const GFXMeshSubset* subset, uint32_t n,
                                                               float boundsMinY, bool level)
{
    std::vector<TerrainTreeFixture::MeshVertex> vertices;
    EXPECT_NE(subset, nullptr);
    // The empty result tells the caller that there was nothing to read, so callers that go on to
    // index the vertices assert that it is not empty.
    if (!subset || !subset->GetVB() || !subset->GetIB())
        return vertices;
    const uint32_t side = n + 1;
    vertices = TerrainTreeFixture::ReadVertices(*subset->GetVB());
    const std::vector<uint32_t> indices = TerrainTreeFixture::ReadIndices(*subset->GetIB());
    // The grid comes first, then four skirt strips of one row each: for n = 32 that is 33 x 33 + 4
    // x 33 = 1221 vertices.
    EXPECT_EQ(vertices.size(), size_t(side) * side + 4 * side);
    // Six indices for each grid cell and for each of the n quads of the four strips: for n = 32,
    // 6144 + 768 = 6912.
    EXPECT_EQ(indices.size(), size_t(6) * n * n + 24 * n);
    // With 65536 vertices the highest index is 65535, which still fits two bytes; one more vertex
    // needs four.
    EXPECT_EQ(subset->GetIB()->GetIndexSize(), vertices.size() > 65536 ? 4u : 2u);
    for (uint32_t index : indices)
        if (index >= vertices.size())
        {
            ADD_FAILURE() << "index " << index << " past " << vertices.size() << " vertices";
            break;
        }
    // The highest index used must be the last vertex, so the final skirt strip is really drawn.
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), vertices.size() - 1);
    if (level)
        for (size_t t = 0; t < size_t(6) * n * n; t += 3)
        {
            const Vector3& a = vertices[indices[t]].vPosition;
            const Vector3& b = vertices[indices[t + 1]].vPosition;
            const Vector3& c = vertices[indices[t + 2]].vPosition;
            const Vector3 ab = b - a, ac = c - a;
            // This is the Y component of the cross product of ab and ac, positive when the
            // triangle faces up. Writing the test as a negation also catches NaN.
            const float normalY = ab.z * ac.x - ab.x * ac.z;
            if (!(normalY > 0.0f))
            {
                ADD_FAILURE() << "grid triangle " << t / 3 << " does not face +Y";
                break;
            }
        }
    // Strip s, vertex k hangs from the grid vertex of its edge.
    for (uint32_t strip = 0; strip < 4; ++strip)
        for (uint32_t k = 0; k < side; ++k)
        {
            // Strips 0 and 1 follow the edges i = 0 and i = n with k running along j; strips 2 and
            // 3 follow j = 0 and j = n with k running along i.
            const uint32_t i = strip == 0 ? 0 : strip == 1 ? n : k;
            const uint32_t j = strip == 2 ? 0 : strip == 3 ? n : k;
            const Vector3& grid = vertices[i + j * side].vPosition;
            const Vector3& skirt = vertices[side * side + strip * side + k].vPosition;
            EXPECT_EQ(skirt.x, grid.x);
            EXPECT_EQ(skirt.z, grid.z);
            EXPECT_GE(skirt.y, boundsMinY);
            EXPECT_LE(grid.y - skirt.y, 10.0f);
            EXPECT_GE(grid.y, skirt.y);
        }
    return vertices;
}

TEST_F(TerrainChunkTreeBuild, NodeMeshesSpanTheStepsOfTheChunkSize)
{
    struct Case
    {
        float fWidth;
        float fStep;
        float fHalfSpan;
    };
    // A side has 32 steps of a whole number of units: 256 / 32 = 8, while 100 / 32 = 3.125 becomes
    // 3. The second mesh therefore spans 96 of the 100 units, 48 to each side of the centre.
    for (const Case& c : {Case{256.0f, 8.0f, 128.0f}, Case{100.0f, 3.0f, 48.0f}})
    {
        Terrain terrain;
        MakeGridTerrain(terrain, 1, 1, c.fWidth, 5);
        ASSERT_TRUE(terrain.RebuildChunkTree());
        TerrainChunkTree& tree = terrain.GetChunkTree();
        // Building clears the node's request for a mesh, and DestroyNodeMesh below sets it again,
        // so the node can be built anew.
        EXPECT_TRUE(tree.BuildNodeMesh(0));
        EXPECT_EQ(tree.GetNodeAt(0).iFlags & TerrainChunkTree::Node::kFlagMeshNeeded, 0u);
        const std::vector<MeshVertex> vertices = ValidateNodeMesh(GetNodeSubset(tree, 0), 32, 0.0f, true);
        ASSERT_FALSE(vertices.empty());
        // V(i, j) = i + 33 j, i along Z and j along X.
        EXPECT_EQ(vertices[0].vPosition, Vector3(-c.fHalfSpan, 0.0f, -c.fHalfSpan)) << c.fWidth;
        EXPECT_EQ(vertices[1].vPosition, Vector3(-c.fHalfSpan, 0.0f, -c.fHalfSpan + c.fStep)) << c.fWidth;
        EXPECT_EQ(vertices[33].vPosition, Vector3(-c.fHalfSpan + c.fStep, 0.0f, -c.fHalfSpan)) << c.fWidth;
        EXPECT_EQ(vertices[33 * 33 - 1].vPosition, Vector3(c.fHalfSpan, 0.0f, c.fHalfSpan)) << c.fWidth;
        // The first texture coordinate follows i, which runs along Z, and the second follows j.
        EXPECT_FLOAT_EQ(vertices[1].aUV[0], 1.0f / 32.0f);
        EXPECT_FLOAT_EQ(vertices[1].aUV[1], 0.0f);
        // A leaf has no object of its own: its mesh is placed on the object of its chunk.
        Object* object = terrain.GetChunkAt(0)->GetObject();
        GFXMeshInstance* instance = object->GetShapeAttributes()->GetMeshInstance();
        EXPECT_EQ(instance->GetMaterial(0), tree.GetMaterial());
        EXPECT_TRUE(instance->GetInstanceFlags() & 0x1); // an occluder
        tree.DestroyNodeMesh(0);
        EXPECT_EQ(instance->GetMesh(), nullptr);
        EXPECT_TRUE(tree.GetNodeAt(0).iFlags & TerrainChunkTree::Node::kFlagMeshNeeded);
    }
}

TEST_F(TerrainChunkTreeBuild, SkirtsHangTenUnitsButNeverBelowTheTerrain)
{
    for (float height : {5.0f, 50.0f})
    {
        Terrain terrain;
        // The first chunk is level at 0 and sets the lowest point of the terrain; the second one,
        // whose mesh is examined, lies at the given height.
        MakeGridTerrain(terrain, 2, 1, 64.0f, 9, [height](float x, float) { return x < 64.0f ? 0.0f : height; });
        ASSERT_TRUE(terrain.RebuildChunkTree());
        TerrainChunkTree& tree = terrain.GetChunkTree();
        // Eight steps give a grid of 9 x 9 = 81 vertices, so the skirt vertices start at index 81.
        terrain.SetChunkSize(8);
        ASSERT_EQ(tree.GetBounds().min.y, 0.0f);
        // Two chunks in a row make two roots, each a leaf.
        const uint32_t leaf = tree.GetRoots()[1];
        ASSERT_EQ(tree.GetNodeAt(leaf).iChunk, 1u);
        tree.BuildNodeMesh(leaf);
        const std::vector<MeshVertex> vertices = ValidateNodeMesh(GetNodeSubset(tree, leaf), 8, 0.0f, false);
        ASSERT_FALSE(vertices.empty());
        // The first skirt strip (along the z = start edge) over heights of the chunk.
        const MeshVertex& skirt = vertices[81 + 4];
        // Ten below 50 is 40, but ten below 5 would be -5, under the terrain's lowest point, so
        // the skirt stops at 0. The vertex is the middle one of the first strip.
        EXPECT_EQ(skirt.vPosition.y, height == 5.0f ? 0.0f : 40.0f);
    }
}

TEST_F(TerrainChunkTreeBuild, ALargeChunkSizeGetsFourByteIndices)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 1, 1, 254.0f, 3, [](float x, float z) { return 0.01f * (x + z); });
    ASSERT_TRUE(terrain.RebuildChunkTree());
    // 255 x 255 + 4 x 255 = 66045 vertices, just over the 65536 that two bytes can address. A size
    // of 253 would still fit with 65532.
    terrain.SetChunkSize(254);
    terrain.GetChunkTree().BuildNodeMesh(0);
    ValidateNodeMesh(GetNodeSubset(terrain.GetChunkTree(), 0), 254, 0.0f, false);
}

TEST_F(TerrainChunkTreeBuild, AChunkSizeOfZeroBuildsNoMesh)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 1, 1, 32.0f, 3);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    terrain.SetChunkSize(0);
    // The build reports success and clears the request although no mesh results, so the node is
    // not left waiting for one.
    EXPECT_TRUE(terrain.GetChunkTree().BuildNodeMesh(0));
    EXPECT_EQ(GetNodeSubset(terrain.GetChunkTree(), 0), nullptr);
    EXPECT_EQ(terrain.GetChunkTree().GetNodeAt(0).iFlags & TerrainChunkTree::Node::kFlagMeshNeeded, 0u);
}

TEST_F(TerrainChunkTreeBuild, VertexSamplesComeFromTheChunkUnderThePoint)
{
    Terrain terrain;
    // Heights tell the chunk and the sample: 100 x chunk + 10 x i + j.
    MakeGridTerrain(terrain, 2, 1, 32.0f, 3);
    for (uint32_t chunk = 0; chunk < 2; ++chunk)
    {
        // The samples are written before the rebuild. Only the last sample of each chunk gets a
        // normal along Z, so reading it cannot be mistaken for reading a neighbour that points up.
        TerrainGeometryMap& map = terrain.GetChunkAt(chunk)->GetGeometryMap();
        for (uint8_t i = 0; i < 3; ++i)
            for (uint8_t j = 0; j < 3; ++j)
                map.SetHeight(i, j, 100.0f * float(chunk) + 10.0f * i + j);
        map.SetNormal(2, 2, Vector3(0.0f, 0.0f, 1.0f));
    }
    ASSERT_TRUE(terrain.RebuildChunkTree());
    const TerrainChunkTree& tree = terrain.GetChunkTree();
    struct Case
    {
        float fX, fZ;
        float fExpected;
    };
    // Three samples over 32 units lie 16 apart. The point (16, 31) falls in chunk 0 with i = 31 /
    // 16 = 1 and j = 16 / 16 = 1, which gives 10 + 1 = 11. Points outside the terrain are held to
    // its nearest edge.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {15.9f, 0.0f, 0.0f},   // truncated, not rounded
        {16.0f, 31.0f, 11.0f}, // i from z, j from x
        {32.0f, 0.0f, 100.0f}, // a border reads the first sample of the following chunk
        {64.0f, 32.0f, 122.0f},
        {70.0f, 40.0f, 122.0f}, // past the far edge: the last sample of the last chunk
        {-5.0f, -5.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.GetVertexHeight(c.fX, c.fZ, false), c.fExpected) << c.fX << ", " << c.fZ;
    // With interpolation, x = 8 is halfway between the samples of height 0 and 1.
    EXPECT_NEAR(tree.GetVertexHeight(8.0f, 0.0f, true), 0.5f, 1e-5f);
    EXPECT_EQ(tree.GetVertexNormal(64.0f, 32.0f, false), Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(tree.GetVertexNormal(1.0f, 1.0f, false), Vector3(0.0f, 1.0f, 0.0f));
}

TEST_F(TerrainChunkTreeBuild, AGridIndexPastTheChunksNamesNoChunk)
{
    Terrain terrain;
    // A constant height of 7, so that a 0 can only mean that no chunk was found.
    MakeGridTerrain(terrain, 2, 2, 32.0f, 3, [](float, float) { return 7.0f; });
    ASSERT_TRUE(terrain.RebuildChunkTree());
    // The last chunk removed after the grid was counted.
    terrain.RemoveChunkAt(3);
    const TerrainChunkTree& built = terrain.GetChunkTree();
    // The point lies in the last quarter of the 2 x 2 grid, whose index 3 is now past the chunk
    // list.
    EXPECT_EQ(built.GetVertexHeight(48.0f, 48.0f, false), 0.0f);
    EXPECT_EQ(built.GetVertexNormal(48.0f, 48.0f, false), Vector3());
    EXPECT_EQ(built.GetVertexHeight(48.0f, 48.0f, true), 0.0f);
    EXPECT_EQ(built.GetVertexHeight(8.0f, 8.0f, false), 7.0f);
    // A modification pass skips the leaf of the missing chunk.
    terrain.SetChunkGeometryModifiedFlagAt(0, true);

    // A tree built now gives that leaf no object and a box that adds nothing.
    Terrain gap;
    MakeGridTerrain(gap, 2, 2, 32.0f, 3);
    // The terrain's box is computed while all four chunks are present, and Build is then called
    // directly, so the grid keeps its place for the chunk that is removed in between.
    gap.ComputeBoundingBox();
    gap.RemoveChunkAt(3);
    ASSERT_TRUE(gap.GetChunkTree().Build(&gap));
    const TerrainChunkTree& tree = gap.GetChunkTree();
    const TerrainChunkTree::Node& leaf = tree.GetNodeAt(tree.GetNodeAt(0).aChildren[3]);
    EXPECT_EQ(leaf.pObject, nullptr);
    // The minimum lies above the maximum, an inverted box, so that merging it into the parent
    // changes nothing. The root still spans 0 to 64 from the other three chunks.
    EXPECT_GT(leaf.oBox.min.x, leaf.oBox.max.x);
    EXPECT_EQ(tree.GetNodeAt(0).oBox.max.x, 64.0f);
    EXPECT_EQ(tree.GetNodeAt(0).oBox.min.x, 0.0f);
}

TEST_F(TerrainChunkTreeBuild, DegenerateBoxesGiveTheFirstSampleInsteadOfDividingByZero)
{
    Terrain terrain;
    MakeGridTerrain(terrain, 1, 1, 32.0f, 3, [](float x, float z) { return x + z; });
    for (uint32_t chunk = 0; chunk < 1; ++chunk)
        terrain.SetChunkBoundingBoxAt(chunk, {{5, 0, 5}, {5, 64, 5}});
    ASSERT_TRUE(terrain.RebuildChunkTree());
    const TerrainChunkTree& tree = terrain.GetChunkTree();
    EXPECT_EQ(tree.GetChunkSize(), 0u);
    EXPECT_EQ(tree.GetVertexHeight(5.0f, 5.0f, false), 0.0f);
    EXPECT_EQ(tree.GetVertexHeight(100.0f, -100.0f, true), 0.0f);
    // NaN fails every ordered comparison and has no defined conversion to an integer, so it needs
    // handling before it can become an index.
    EXPECT_EQ(tree.GetVertexHeight(std::nanf(""), 5.0f, false), 0.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
