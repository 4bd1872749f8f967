/*
 * Runs the mesh subset tools on geometry small enough to work out by hand or by brute force, then
 * reads the buffers back and compares. Fill uploads vertices and indices into a subset, a tool
 * changes that subset, and Vertices, Indices and Corners copy the result out again. Checks on
 * tools that may renumber vertices go through Corners, because the corner sequence of the
 * triangles has to survive even when the vertex numbers do not. The level-of-detail tests also
 * read the log through a callback that writes to one shared list, so they empty the list before
 * installing the callback and remove the callback straight after the call.
 */
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

// The index, geometry and level-of-detail tools of mesh subsets, and the mesh's
// searches, on small meshes built here.
namespace Quarrion::EngineCore::Tests
{
namespace
{

// A vertex of format 1 as it lies in the buffer.
struct Vertex
{
    Vector3 p{};
    Vector3 n{};
    float u = 0.0f;
    float v = 0.0f;
};
// The helpers copy whole arrays of this struct to and from a locked buffer with memcpy, so padding
// or an added field would shift each vertex after the first. Two vectors of 12 bytes and two
// floats of 4 make the 32.
static_assert(sizeof(Vertex) == 32);

// Replaces the subset's vertex buffer and, when indices is not null, its index buffer. With null
// the subset gets no index buffer from here, and its vertices are read three by three. An ASSERT
// that fails in here ends only this function, so the calling test carries on.
void Fill(GFXMeshSubset& subset, const std::vector<Vertex>& vertices, const std::vector<uint32_t>* indices)
{
    GFXVertexBuffer* vb = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(1, 0, static_cast<uint32_t>(vertices.size()), &vb));
    // An empty list still creates and sets a buffer; only the lock and the copy are skipped.
    if (!vertices.empty())
    {
        ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
        std::memcpy(vb->GetLockedData(), vertices.data(), vertices.size() * sizeof(Vertex));
        vb->Unlock();
    }
    subset.SetVB(vb);
    // Create handed this function a reference of its own. The subset keeps the buffer alive from
    // here on, so the local reference has to go or the buffer would outlive the subset.
    vb->Release();
    if (!indices)
        return;
    GFXIndexBuffer* ib = nullptr;
    // Indices start out 4 bytes wide, which lets the OptimizeIB tests see whether they were
    // narrowed to 2.
    ASSERT_TRUE(GFXIndexBuffer::Create(4, 0, static_cast<uint32_t>(indices->size()), &ib));
    ASSERT_TRUE(ib->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
    std::memcpy(ib->GetLockedData(), indices->data(), indices->size() * 4);
    ib->Unlock();
    subset.SetIB(ib);
    ib->Release();
}

// Copies the vertex buffer out as format 1, so the subset must have a buffer and its stride must
// be that of Vertex. If the lock fails, the result has the right count but holds default vertices,
// and the comparisons in the test then show it.
std::vector<Vertex> Vertices(const GFXMeshSubset& subset)
{
    GFXVertexBuffer* vb = subset.GetVB();
    std::vector<Vertex> vertices(vb->GetVertexCount());
    if (!vertices.empty() && vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
    {
        std::memcpy(vertices.data(), vb->GetLockedData(), vertices.size() * sizeof(Vertex));
        vb->Unlock();
    }
    return vertices;
}

std::vector<uint32_t> Indices(GFXIndexBuffer* ib)
{
    Array<uint32_t> copy;
    // A null buffer stops at the left operand, so CopyIndices is not called; the test is marked as
    // failed and goes on with an empty list.
    EXPECT_TRUE(ib && GFXMeshSubset::CopyIndices(*ib, copy));
    return std::vector<uint32_t>(copy.begin(), copy.end());
}

// The corners of every triangle, as vertices, through the index buffer if any.
std::vector<Vertex> Corners(const GFXMeshSubset& subset)
{
    std::vector<Vertex> vertices = Vertices(subset);
    // Without indices the stored order is already the corner order.
    if (!subset.GetIB())
        return vertices;
    std::vector<Vertex> corners;
    // The checked at() turns an index beyond the vertex buffer into an exception, so a tool that
    // leaves a stale index fails the test instead of comparing stray memory.
    for (uint32_t index : Indices(subset.GetIB()))
        corners.push_back(vertices.at(index));
    return corners;
}

// Compares without a tolerance of its own, which suits tools that only move, copy or merge
// vertices. Values that a tool computes go through ExpectNear instead.
bool SameVertex(const Vertex& a, const Vertex& b)
{
    return a.p == b.p && a.n == b.n && a.u == b.u && a.v == b.v;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The unit cube: 8 shared corners, 12 triangles counter-clockwise from outside.
const std::vector<Vector3> kCubeCorners = {Vector3(-1, -1, -1), Vector3(1, -1, -1), Vector3(1, 1, -1),
                                           Vector3(-1, 1, -1),  Vector3(-1, -1, 1), Vector3(1, -1, 1),
                                           Vector3(1, 1, 1),    Vector3(-1, 1, 1)};
// The order matters twice: each run of six indices is one face, which FillSplitCube relies on, and
// the winding gives the outward normal. For 0, 2, 1 the edges are (2, 2, 0) and (2, 0, 0), whose
// cross product (0, 0, -4) points out of the face at z = -1.
const std::vector<uint32_t> kCubeTriangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                              3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};

// The corner order decides the sign: swapping b and c turns the normal round.
Vector3 FaceNormalOf(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return (b - a).Cross(c - a).GetNormalized();
}

// The 24-vertex cube: one vertex per corner of each face, the face's normal on it, and
// the face's two triangles through indices.
void FillSplitCube(GFXMeshSubset& subset)
{
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    // Keyed by corner and face, so the two triangles of a face share the vertices on their
    // diagonal while neighbouring faces do not. That gives 4 vertices on each of 6 faces.
    std::map<std::pair<uint32_t, int>, uint32_t> made;
    for (size_t t = 0; t < kCubeTriangles.size(); t += 3)
    {
        // t advances by three indices and a face takes six: t = 0 and 3 give face 0, t = 6 and 9
        // give face 1.
        const int face = static_cast<int>(t / 6);
        const Vector3 n = FaceNormalOf(kCubeCorners[kCubeTriangles[t]], kCubeCorners[kCubeTriangles[t + 1]],
                                       kCubeCorners[kCubeTriangles[t + 2]]);
        for (size_t k = 0; k < 3; ++k)
        {
            const uint32_t corner = kCubeTriangles[t + k];
            // The vertex count is read before the push below, so it is the number the new vertex
            // will get. If the key is already there, emplace changes nothing and it points to the
            // number stored earlier.
            auto [it, fresh] = made.emplace(std::make_pair(corner, face), static_cast<uint32_t>(vertices.size()));
            if (fresh)
                vertices.push_back({kCubeCorners[corner], n, 0.0f, 0.0f});
            indices.push_back(it->second);
        }
    }
    ASSERT_EQ(vertices.size(), 24u);
    Fill(subset, vertices, &indices);
}

TEST(GFXMeshSubsetIndex, OptimizeKeepsEveryCornerOfRandomMeshes)
{
    // A fixed seed repeats the same engine sequence on each run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> small(0, 3);
    for (int round = 0; round < 20; ++round)
    {
        // A pool of distinct vertices, used by triangles whose corners are copied out
        // as separate vertices (exact duplicates), plus unused vertices.
        std::vector<Vertex> pool;
        // z is the pool index, so the twelve entries differ whatever the random values are.
        // Without that, two entries could be welded together.
        for (int i = 0; i < 12; ++i)
            pool.push_back({Vector3(float(small(random)), float(small(random)), float(i)),
                            Vector3(0, float(small(random) % 2), 1), float(small(random)), 0.5f});
        std::vector<Vertex> vertices;
        std::vector<uint32_t> indices;
        std::uniform_int_distribution<int> pick(0, 11);
        for (int t = 0; t < 30; ++t)
        {
            for (int k = 0; k < 3; ++k)
            {
                // Taken from the current size rather than counted up, because the unused vertices
                // pushed below leave gaps in the numbering.
                indices.push_back(static_cast<uint32_t>(vertices.size()));
                vertices.push_back(pool[pick(random)]);
            }
            // small yields 0 to 3, so about one triangle in four is followed by a vertex that no
            // index names and that equals no pool entry.
            if (small(random) == 0)
                vertices.push_back({Vector3(100, 100, 100), Vector3(), 9, 9});
        }
        GFXMeshSubset subset;
        Fill(subset, vertices, &indices);
        const std::vector<Vertex> before = Corners(subset);
        ASSERT_TRUE(subset.OptimizeIB());
        const std::vector<Vertex> after = Corners(subset);
        ASSERT_EQ(after.size(), before.size());
        // Comparing corner by corner also pins the order of the triangles and their winding, not
        // just the set of vertices.
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(SameVertex(before[i], after[i])) << "corner " << i;
        EXPECT_EQ(subset.GetIB()->GetIndexSize(), 2);
        // Every kept vertex is distinct and used.
        const std::vector<Vertex> kept = Vertices(subset);
        // Pairwise comparison finds duplicates wherever they ended up in the buffer, not only next
        // to each other.
        for (size_t a = 0; a < kept.size(); ++a)
            for (size_t b = a + 1; b < kept.size(); ++b)
                EXPECT_FALSE(SameVertex(kept[a], kept[b]));
        // Welding leaves at most one vertex for each pool entry, so the 90 corners come down to 12
        // vertices or fewer.
        EXPECT_LE(kept.size(), pool.size());
    }
}

TEST(GFXMeshSubsetIndex, OptimizeWeldsDropsAndNarrows)
{
    {
        // Two triangles sharing an edge, each owning its three vertices.
        const Vertex a{Vector3(0, 0, 0), Vector3(0, 0, 1)}, b{Vector3(1, 0, 0), Vector3(0, 0, 1)},
            c{Vector3(0, 1, 0), Vector3(0, 0, 1)}, d{Vector3(1, 1, 0), Vector3(0, 0, 1)};
        const std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5};
        GFXMeshSubset subset;
        // b and c are stored twice with equal position, normal and texture coordinates, so six
        // vertices become four.
        Fill(subset, {a, b, c, c, b, d}, &indices);
        ASSERT_TRUE(subset.OptimizeIB());
        EXPECT_EQ(subset.GetVB()->GetVertexCount(), 4u);
    }
    {
        // Vertex 1 is never used: it goes and the indices above it drop by one.
        std::vector<Vertex> vertices;
        // Each position differs from the others, so nothing can be welded and the count drops only
        // through the unused vertex.
        for (int i = 0; i < 5; ++i)
            vertices.push_back({Vector3(float(i), float(i * i), 0), Vector3(0, 0, 1)});
        const std::vector<uint32_t> indices = {0, 2, 3, 2, 4, 3};
        GFXMeshSubset subset;
        Fill(subset, vertices, &indices);
        ASSERT_TRUE(subset.OptimizeIB());
        EXPECT_EQ(subset.GetVB()->GetVertexCount(), 4u);
        EXPECT_EQ(Indices(subset.GetIB()), (std::vector<uint32_t>{0, 1, 2, 1, 3, 2}));
    }
    {
        GFXMeshSubset subset;
        // The three copies of a cube corner share a position but not a normal. Welding by position
        // alone would leave 8 vertices; here 24 must remain, with the same indices, and only the
        // index width changes.
        FillSplitCube(subset);
        const std::vector<uint32_t> indices = Indices(subset.GetIB());
        ASSERT_TRUE(subset.OptimizeIB());
        EXPECT_EQ(subset.GetVB()->GetVertexCount(), 24u);
        EXPECT_EQ(subset.GetIB()->GetIndexSize(), 2);
        EXPECT_EQ(Indices(subset.GetIB()), indices);
    }
    {
        // Two indices or fewer: true, nothing narrowed; no index buffer: false.
        const std::vector<uint32_t> two = {0, 1};
        GFXMeshSubset subset;
        Fill(subset, {Vertex{}, Vertex{}}, &two);
        EXPECT_TRUE(subset.OptimizeIB());
        EXPECT_EQ(subset.GetIB()->GetIndexSize(), 4);
        GFXMeshSubset bare;
        Fill(bare, {Vertex{}}, nullptr);
        EXPECT_FALSE(bare.OptimizeIB());
    }
}

TEST(GFXMeshSubsetIndex, RemoveIBDeIndexesTriangleListsOnly)
{
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
    std::vector<Vertex> vertices = {{Vector3(0, 0, 0)}, {Vector3(1, 0, 0)}, {Vector3(0, 1, 0)}, {Vector3(1, 1, 0)}};
    GFXMeshSubset lines;
    Fill(lines, vertices, &indices);
    // Set after Fill and before RemoveIB, which looks at the primitive type: on a line list it
    // leaves the index buffer where it is.
    lines.SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeLineList);
    lines.RemoveIB();
    EXPECT_NE(lines.GetIB(), nullptr);

    GFXMeshSubset subset;
    Fill(subset, vertices, &indices);
    // Gives the subset a level of detail, so that its removal can be seen below. A level's indices
    // name vertices by their old numbers, which mean something else once the corners have been
    // written out.
    subset.AddLOD(subset.GetIB(), 0.5f);
    ASSERT_TRUE(subset.BuildTangentSpace());
    // Has to be read now, while the index buffer that resolves the corners still exists.
    const std::vector<Vertex> before = Corners(subset);
    subset.RemoveIB();
    EXPECT_EQ(subset.GetIB(), nullptr);
    EXPECT_EQ(subset.GetLODCount(), 0u);
    EXPECT_EQ(subset.GetTangentSpaceVB(), nullptr);
    EXPECT_EQ(subset.GetFlags() & 0x13u, 0u);
    const std::vector<Vertex> after = Corners(subset);
    // Vertices 1 and 2 belong to both triangles and are written out once for each, so four
    // vertices become six.
    ASSERT_EQ(after.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(SameVertex(before[i], after[i]));
}

TEST(GFXMeshSubsetIndex, UnusedJointsAreRemovedAndRenumbered)
{
    GFXMeshSubset subset;
    GFXVertexBuffer* vb = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(2, 0, 2, &vb));
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
    // Vertex 0 is shared between joints 1 and 2, 200 + 55 = 255, and vertex 1 belongs wholly to
    // joint 2. Joint 0 appears only in slots of weight 0, which must not count as use.
    const uint8_t weights[2][4] = {{200, 55, 0, 0}, {255, 0, 0, 0}};
    const uint8_t joints[2][4] = {{1, 2, 0, 0}, {2, 0, 0, 0}};
    for (int v = 0; v < 2; ++v)
    {
        // This format has a layout other than Vertex, so the offsets and the stride come from the
        // buffer and Fill is not used.
        std::memcpy(vb->GetLockedData() + v * vb->GetStride() + vb->GetSkinWeightsOffset(), weights[v], 4);
        std::memcpy(vb->GetLockedData() + v * vb->GetStride() + vb->GetJointIndicesOffset(), joints[v], 4);
    }
    vb->Unlock();
    subset.SetVB(vb);
    vb->Release();
    subset.AddInfluencingJoint(String("A"));
    subset.AddInfluencingJoint(String("B"));
    subset.AddInfluencingJoint(String("C"));
    // A goes, B moves from 1 to 0 and C from 2 to 1. The vertex joints must follow: {1, 2, 0, 0}
    // becomes {0, 1, 0, 0} and {2, 0, 0, 0} becomes {1, 0, 0, 0}.
    subset.RemoveUnusedInfluencingJoints();
    ASSERT_EQ(subset.GetInfluencingJointCount(), 2u);
    EXPECT_EQ(subset.GetInfluencingJointAt(0).iNameCRC, Crc32::Compute("B"));
    // The local reference is gone, but the subset still holds this buffer. Reading through the old
    // pointer also requires that the joints were rewritten in place and not in a new buffer.
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0));
    const uint8_t* first = vb->GetLockedData() + vb->GetJointIndicesOffset();
    EXPECT_EQ((std::vector<uint8_t>(first, first + 4)), (std::vector<uint8_t>{0, 1, 0, 0}));
    const uint8_t* second = first + vb->GetStride();
    EXPECT_EQ((std::vector<uint8_t>(second, second + 4)), (std::vector<uint8_t>{1, 0, 0, 0}));
    vb->Unlock();
}

// Each of the 8 shared corners touches three faces and needs three different normals, hence 8 x 3
// = 24 vertices. The two triangles of a face lie in one plane and go on sharing theirs. The level
// of detail added beforehand has to go, since splitting changes the vertex numbers.
TEST(GFXMeshSubsetGeometry, FlatNormalsSplitTheSharedCube)
{
    std::vector<Vertex> vertices;
    for (const Vector3& p : kCubeCorners)
        vertices.push_back({p});
    GFXMeshSubset subset;
    Fill(subset, vertices, &kCubeTriangles);
    subset.AddLOD(subset.GetIB(), 0.5f);
    ASSERT_TRUE(subset.ComputeNormals());
    EXPECT_EQ(subset.GetVB()->GetVertexCount(), 24u);
    EXPECT_EQ(subset.GetLODCount(), 0u);
    const std::vector<Vertex> corners = Corners(subset);
    ASSERT_EQ(corners.size(), 36u);
    for (size_t t = 0; t < 36; t += 3)
    {
        // The expected normal is worked out from the corners just read back, so the check does not
        // depend on how the split vertices were numbered.
        const Vector3 n = FaceNormalOf(corners[t].p, corners[t + 1].p, corners[t + 2].p);
        for (size_t k = 0; k < 3; ++k)
            ExpectNear(corners[t + k].n, n);
    }
}

TEST(GFXMeshSubsetGeometry, AverageNormalsCountCornersOrFaces)
{
    // Face-averaged by triangle corners: brute force over the triangles at each corner.
    GFXMeshSubset subset;
    FillSplitCube(subset);
    ASSERT_TRUE(subset.ComputeAverageNormals());
    bool sawTwoOneOne = false;
    for (const Vertex& vertex : Vertices(subset))
    {
        // A face counts once for each of its triangles that touches the corner. At (1, -1, -1) the
        // face x = 1 has two such triangles and the other two faces one each, so the sum is (2,
        // -1, -1).
        Vector3 sum;
        for (size_t t = 0; t < kCubeTriangles.size(); t += 3)
            for (size_t k = 0; k < 3; ++k)
                if (kCubeCorners[kCubeTriangles[t + k]] == vertex.p)
                    sum += FaceNormalOf(kCubeCorners[kCubeTriangles[t]], kCubeCorners[kCubeTriangles[t + 1]],
                                        kCubeCorners[kCubeTriangles[t + 2]]);
        ExpectNear(vertex.n, sum.GetNormalized());
        const Vector3 a(std::fabs(vertex.n.x), std::fabs(vertex.n.y), std::fabs(vertex.n.z));
        // Normalising (2, -1, -1) gives a largest component of 2 / sqrt(6), about 0.816. Counting
        // each face once would give 0.577 everywhere, so finding this value at least once shows
        // that triangles were counted.
        sawTwoOneOne |= std::fabs(std::max({a.x, a.y, a.z}) - 2.0f / std::sqrt(6.0f)) < 1e-5f;
    }
    EXPECT_TRUE(sawTwoOneOne);

    // Over the stored face normals: every copy of a corner gets +-1/sqrt(3).
    GFXMeshSubset faces;
    FillSplitCube(faces);
    // Here the stored normals are averaged, one for each copy of the corner, so the diagonals of
    // the faces have no influence.
    ASSERT_TRUE(faces.AverageNormals());
    const float third = 1.0f / std::sqrt(3.0f);
    for (const Vertex& vertex : Vertices(faces))
        ExpectNear(vertex.n, Vector3(vertex.p.x * third, vertex.p.y * third, vertex.p.z * third));
}

TEST(GFXMeshSubsetGeometry, SmoothNormalsFollowTheAngle)
{
    GFXMeshSubset sharp;
    FillSplitCube(sharp);
    const std::vector<Vertex> before = Vertices(sharp);
    // The faces meet at a right angle, about 1.57 radians. A limit of 0.5 is below that and keeps
    // the flat normals; the limit of 2.0 further down is above it and blends the three faces at
    // each corner.
    ASSERT_TRUE(sharp.SmoothNormals(0.5f));
    const std::vector<Vertex> after = Vertices(sharp);
    for (size_t i = 0; i < before.size(); ++i)
        ExpectNear(after[i].n, before[i].n);

    GFXMeshSubset round;
    FillSplitCube(round);
    ASSERT_TRUE(round.SmoothNormals(2.0f));
    const float third = 1.0f / std::sqrt(3.0f);
    for (const Vertex& vertex : Vertices(round))
        ExpectNear(vertex.n, Vector3(vertex.p.x * third, vertex.p.y * third, vertex.p.z * third));
}

TEST(GFXMeshSubsetGeometry, TangentsOfAQuadAndItsMirror)
{
    // With -1 the u coordinate falls along x while v still grows along y, which mirrors the
    // texture.
    for (float direction : {1.0f, -1.0f})
    {
        const Vector3 n(0, 0, 1);
        const std::vector<Vertex> vertices = {{Vector3(0, 0, 0), n, 0, 0},
                                              {Vector3(1, 0, 0), n, direction, 0},
                                              {Vector3(1, 1, 0), n, direction, 1},
                                              {Vector3(0, 1, 0), n, 0, 1}};
        const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
        GFXMeshSubset subset;
        Fill(subset, vertices, &indices);
        ASSERT_TRUE(subset.BuildTangentSpace());
        EXPECT_TRUE(subset.GetFlags() & GFXMeshSubset::kFlagHasTangentSpace);
        GFXVertexBuffer* tangents = subset.GetTangentSpaceVB();
        ASSERT_NE(tangents, nullptr);
        ASSERT_EQ(tangents->GetVertexCount(), 4u);
        ASSERT_TRUE(tangents->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0));
        for (uint32_t v = 0; v < 4; ++v)
        {
            // Each vertex takes four floats, 16 bytes. The first three follow growing u, here
            // along x or against it. The fourth is the handedness: the normal crossed with (1, 0,
            // 0) gives +y, the way v grows, so it is 1; with (-1, 0, 0) it gives -y, so it is -1.
            float value[4];
            std::memcpy(value, tangents->GetLockedData() + v * 16, 16);
            EXPECT_FLOAT_EQ(value[0], direction);
            EXPECT_FLOAT_EQ(value[1], 0.0f);
            EXPECT_FLOAT_EQ(value[3], direction);
        }
        tangents->Unlock();
    }
    GFXMeshSubset lines;
    Fill(lines, {Vertex{}, Vertex{}}, nullptr);
    lines.SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeLineList);
    // Tangents need triangles, so a line list is refused and no tangent buffer may be left behind.
    EXPECT_FALSE(lines.BuildTangentSpace());
    EXPECT_EQ(lines.GetTangentSpaceVB(), nullptr);
}

TEST(GFXMeshSubsetGeometry, CubicTexCoordsProjectOnTheFacingPlane)
{
    const Vector3 up(0, 1, 0);
    GFXMeshSubset subset;
    // The triangle lies in the plane y = 0, so y is dropped and x and z become u and v, scaled by
    // 2: (3, 0, 5) gives (6, 10). Doubling small whole numbers is exact in a float, which is why
    // the checks below need no tolerance.
    Fill(subset, {{Vector3(1, 0, 2), up}, {Vector3(3, 0, 5), up}, {Vector3(2, 0, 7), up}}, nullptr);
    ASSERT_TRUE(subset.ComputeTexCoordsCubic(2.0f));
    for (const Vertex& vertex : Vertices(subset))
    {
        EXPECT_EQ(vertex.u, 2 * vertex.p.x);
        EXPECT_EQ(vertex.v, 2 * vertex.p.z);
    }
    // A format without texture coordinates is refused, unchanged.
    GFXMeshSubset colours;
    GFXVertexBuffer* vb = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(5, 0, 3, &vb));
    colours.SetVB(vb);
    vb->Release();
    EXPECT_FALSE(colours.ComputeTexCoordsCubic(1.0f));
    EXPECT_FALSE(colours.ComputeNormals());
    EXPECT_TRUE(colours.ComputeTexCoordsPlanar(1.0f));
}

TEST(GFXMeshSubsetLOD, ChooseIBFollowsTheThresholds)
{
    GFXMeshSubset subset;
    const std::vector<uint32_t> indices = {0, 0, 0};
    Fill(subset, {Vertex{}}, &indices);
    GFXIndexBuffer* fine = nullptr;
    GFXIndexBuffer* coarse = nullptr;
    // The contents are left unwritten because only the buffer pointers are compared.
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 3, &fine));
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 3, &coarse));
    subset.AddLOD(fine, 0.5f);
    subset.AddLOD(coarse, 0.25f);
    fine->Release();
    coarse->Release();
    // A level is taken when the detail is below its threshold, not equal to it: 0.5 still gives
    // the full index buffer and 0.25 still gives the first level. NAN, for which each ordering
    // comparison is false, ends at the first level.
    const std::pair<float, GFXIndexBuffer*> cases[] = {{0.7f, subset.GetIB()}, {0.5f, subset.GetIB()},
                                                       {0.3f, fine},           {0.25f, fine},
                                                       {0.1f, coarse},         {NAN, fine}};
    for (const auto& [detail, expected] : cases)
        EXPECT_EQ(subset.ChooseIB(detail), expected) << detail;
    subset.RemoveLOD(0);
    // Removing level 0 moves the next one down to 0, so the same call twice empties the list, and
    // the flag must go with the last level.
    subset.RemoveLOD(0);
    EXPECT_EQ(subset.GetFlags() & GFXMeshSubset::kFlagHasLOD, 0u);
    subset.AddLOD(subset.GetIB(), 0.5f);
    // An index past the end is ignored: the one level stays, and the flag with it.
    subset.RemoveLOD(7);
    EXPECT_NE(subset.GetFlags() & GFXMeshSubset::kFlagHasLOD, 0u);
}

// The callback is a plain function pointer and cannot carry state, so the messages live in this
// static, created on first use. They persist from test to test until someone clears them.
std::vector<std::string>& LoggedMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

// Stores the text as a std::string, so the message remains readable after the logging call has
// returned.
void KeepMessage(int, const char* text)
{
    LoggedMessages().push_back(text);
}

// The flat 3 x 3 grid of four quads (8 triangles) facing +z.
void FillGrid(GFXMeshSubset& subset)
{
    std::vector<Vertex> vertices;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            vertices.push_back({Vector3(float(x), float(y), 0), Vector3(0, 0, 1)});
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
        {
            // a is the lower left vertex of the quad, a + 1 lies to its right and a + 3 above it.
            // Each quad is cut along a to a + 4; the first gives (0, 1, 4) and (0, 4, 3).
            const uint32_t a = y * 3 + x;
            indices.insert(indices.end(), {a, a + 1, a + 4, a, a + 4, a + 3});
        }
    Fill(subset, vertices, &indices);
    subset.ComputeBoundingBox();
}

TEST(GFXMeshSubsetLOD, GridEdgesCollapseTheCentre)
{
    GFXMeshSubset subset;
    FillGrid(subset);
    Array<GFXMeshSubset::GFXLODEdge> edges;
    Array<uint32_t> border;
    // Eight of the nine vertices lie on the outline and must stay, which leaves vertex 4 as the
    // only one that may be removed.
    ASSERT_TRUE(subset.FindCollapsableEdgeList(edges, border));
    EXPECT_EQ(border.GetCount(), 8u);
    for (const GFXMeshSubset::GFXLODEdge& edge : edges)
    {
        EXPECT_EQ(edge.iRemovedVertex, 4u);
        EXPECT_NE(edge.iKeptVertex, 4u);
    }
    // The centre shares an edge with 0, 1, 3, 5, 7 and 8. The diagonals of the other two quads cut
    // it off from 2 and 6.
    EXPECT_EQ(edges.GetCount(), 6u);

    LoggedMessages().clear();
    Log::SetMessageCallback(&KeepMessage);
    EXPECT_EQ(subset.GenerateLOD(0.5f, 1.0f), 0u);
    // Removed before the next ASSERT, which could leave the test early and keep the callback
    // installed for the tests that follow.
    Log::SetMessageCallback(nullptr);
    ASSERT_EQ(subset.GetLODCount(), 1u);
    EXPECT_EQ(subset.GetLODAt(0).fThreshold, 0.5f);
    // One collapse of the centre onto a neighbour takes the two triangles of that edge.
    EXPECT_EQ(subset.GetLODAt(0).pIB->GetIndexCount(), 18u);
    for (uint32_t index : Indices(subset.GetLODAt(0).pIB))
        EXPECT_NE(index, 4u);
    ASSERT_EQ(LoggedMessages().size(), 1u);
    // 18 of 24 indices are left, which is 75%.
    EXPECT_EQ(LoggedMessages()[0], "2 faces removed ( 75% left )");

    GFXMeshSubset triangle;
    const std::vector<uint32_t> three = {0, 1, 2};
    Fill(triangle, {{Vector3(0, 0, 0)}, {Vector3(1, 0, 0)}, {Vector3(0, 1, 0)}}, &three);
    // The three corners of a lone triangle are on its border, so nothing can collapse and no level
    // is added.
    EXPECT_EQ(triangle.GenerateLOD(0.5f, 0.5f), 0u);
    EXPECT_EQ(triangle.GetLODCount(), 0u);
}

TEST(GFXMeshSubsetLOD, ThePercentageIsTheShareOfIndicesLeft)
{
    // The grid with three more copies of triangle (0, 1, 4) and one of (4, 8, 7): 36
    // indices. The first collapse moves the centre onto vertex 1 and removes the four
    // copies of (0, 1, 4) and (1, 5, 4): 21 indices are left.
    GFXMeshSubset subset;
    FillGrid(subset);
    std::vector<uint32_t> indices = Indices(subset.GetIB());
    for (int i = 0; i < 3; ++i)
        indices.insert(indices.end(), {0, 1, 4});
    indices.insert(indices.end(), {4, 8, 7});
    ASSERT_EQ(indices.size(), 36u);
    // Vertices returns a copy that is complete before Fill swaps the buffer it was read from.
    Fill(subset, Vertices(subset), &indices);
    LoggedMessages().clear();
    Log::SetMessageCallback(&KeepMessage);
    subset.GenerateLOD(0.5f, 1.0f);
    Log::SetMessageCallback(nullptr);
    ASSERT_EQ(subset.GetLODCount(), 1u);
    EXPECT_EQ(subset.GetLODAt(0).pIB->GetIndexCount(), 21u);
    ASSERT_EQ(LoggedMessages().size(), 1u);
    // 36 - 21 = 15 indices make 5 faces, and 21 / 36 is 58.3%, reported as 58.
    EXPECT_EQ(LoggedMessages()[0], "5 faces removed ( 58% left )");
}

// Random triangles in a box; searches checked triangle by triangle.
TEST(GFXMeshSearch, RayAndBoxSearchesMatchBruteForce)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
    GFXMesh* mesh = new GFXMesh();
    // Keeps the positions on the test's side, so the expected hits are found without reading the
    // mesh's buffers.
    std::vector<std::vector<Vector3>> subsets(3);
    for (size_t s = 0; s < subsets.size(); ++s)
    {
        std::vector<Vertex> vertices;
        // Sixty vertices without indices make 20 triangles; triangle t has the corners 3t, 3t + 1
        // and 3t + 2.
        for (int i = 0; i < 60; ++i)
        {
            subsets[s].push_back(Vector3(coordinate(random), coordinate(random), coordinate(random)));
            vertices.push_back({subsets[s].back()});
        }
        GFXMeshSubset* subset = mesh->CreateSubset();
        ASSERT_NE(subset, nullptr);
        Fill(*subset, vertices, nullptr);
    }
    // The third subset holds the same kind of data but is no longer a triangle list. The loops for
    // the expected hits stop at subset 2, so a hit reported from it fails the test.
    mesh->GetSubset(2)->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeLineList);
    mesh->ComputeBoundingVolumes();
    for (int query = 0; query < 30; ++query)
    {
        // Origins reach 8 along each axis while the vertices stay within 4, so rays can start
        // inside the cloud as well as outside it.
        const Vector3 origin(coordinate(random) * 2, coordinate(random) * 2, coordinate(random) * 2);
        const Vector3 direction(coordinate(random) * 3, coordinate(random) * 3, coordinate(random) * 3);
        const Ray3 ray(origin, direction);
        // Filled by subset, then by triangle, and compared position by position: the search has to
        // report its hits in that same order. Ray3::Intersect serves as the yardstick, so what is
        // tested is which triangles the search finds, not the intersection arithmetic.
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t t = 0; t < 20; ++t)
            {
                float distance = 0.0f;
                if (ray.Intersect(subsets[s][3 * t], subsets[s][3 * t + 1], subsets[s][3 * t + 2], distance, true))
                    expected.emplace_back(s, t);
            }
        Array<uint32_t> hitSubsets;
        Array<uint32_t> hitTriangles;
        Array<float> distances;
        // Asking for distances and triangles makes the search list each hit triangle; without them
        // it would name a subset just once.
        EXPECT_EQ(mesh->SearchIntersectingSubsets(ray, hitSubsets, &distances, &hitTriangles), !expected.empty());
        ASSERT_EQ(hitSubsets.GetCount(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(hitSubsets[i], expected[i].first);
            EXPECT_EQ(hitTriangles[i], expected[i].second);
        }

        const Vector3 corner(coordinate(random), coordinate(random), coordinate(random));
        const Box box(corner, corner + Vector3(1.5f, 1.5f, 1.5f));
        // A triangle that meets the box adds its three corners, even those outside the box, so the
        // list grows in threes and keeps the order of the triangles.
        std::vector<Vector3> inside;
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t t = 0; t < 20; ++t)
                if (box.Intersect(subsets[s][3 * t], subsets[s][3 * t + 1], subsets[s][3 * t + 2]))
                    inside.insert(inside.end(), subsets[s].begin() + 3 * t, subsets[s].begin() + 3 * t + 3);
        Array<Vector3> corners;
        EXPECT_EQ(mesh->SearchIntersectingTriangles(box, corners), !inside.empty());
        ASSERT_EQ(corners.GetCount(), inside.size());
        for (size_t i = 0; i < inside.size(); ++i)
            EXPECT_EQ(corners[static_cast<uint32_t>(i)], inside[i]);
    }
    mesh->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
