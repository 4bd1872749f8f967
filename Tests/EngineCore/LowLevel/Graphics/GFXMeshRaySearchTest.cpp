// The mesh's ray search against the plain form it had before its early misses (the
// segment's box against the sphere's, the corridor around the segment): the sphere
// test, then every triangle of each triangle-list subset through the corner test with
// its normal. On random meshes and rays both must give the same subsets, squared
// distances (to the bit), triangle numbers and answer.
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::AddMeshSubset;

// Reads the position of corner n in draw order: through the index buffer when the subset has one,
// else straight from vertex n.
Vector3 ReadCorner(const GFXMeshSubset& subset, uint32_t n)
{
    const GFXVertexBuffer* vb = subset.GetVB();
    const GFXIndexBuffer* ib = subset.GetIB();
    uint32_t vertex = n;
    if (ib)
    {
        // Cleared first because a two-byte index fills only half of the variable; on a
        // little-endian machine the untouched upper bytes must be zero for the value to be right.
        vertex = 0;
        std::memcpy(&vertex, ib->GetData() + size_t(n) * ib->GetIndexSize(), ib->GetIndexSize());
    }
    // An index past the vertex buffer falls back to vertex 0, so the copy below stays inside the
    // buffer as long as it holds at least one vertex.
    if (vertex >= vb->GetVertexCount())
        vertex = 0;
    Vector3 p;
    // Copied bytewise since a vertex position inside the raw buffer need not be aligned for
    // Vector3. It relies on the position being stored in the same layout as Vector3.
    std::memcpy(&p, vb->GetData() + size_t(vertex) * vb->GetStride() + vb->GetPositionOffset(), sizeof(p));
    return p;
}

// Appends hits in subset order, then triangle order, and never clears the arrays, so callers pass
// empty ones. With distances or triangles given, a subset is listed once per hit triangle, which
// keeps the arrays parallel; with neither, it is listed once at most.
bool PreviousSearch(const GFXMesh& mesh, const Ray3& ray, Array<uint32_t>& subsets, Array<float>* distances,
                    Array<uint32_t>* triangles)
{
    if (!ray.Intersect(mesh.GetBoundingSphere()))
        return false;
    bool hit = false;
    for (uint32_t s = 0; s < mesh.GetSubsetCount(); ++s)
    {
        const GFXMeshSubset& subset = *mesh.GetSubset(s);
        if (subset.GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList)
            continue;
        const uint32_t corners = subset.GetIB() ? subset.GetIB()->GetIndexCount() : subset.GetVB()->GetVertexCount();
        // Written as t + 2 < corners so that a count of 0 or 1 cannot wrap below zero. Leftover
        // corners are dropped: with 7 corners t takes 0 and 3, and 6 fails because 8 is not below
        // 7.
        for (uint32_t t = 0; t + 2 < corners; t += 3)
        {
            const Vector3 p0 = ReadCorner(subset, t), p1 = ReadCorner(subset, t + 1), p2 = ReadCorner(subset, t + 2);
            // The edges are normalized before the cross product as well as after it. Another order
            // of the same arithmetic could round differently and upset the comparison to the bit.
            // Corners (0, 0, 0), (0, 0, 1), (1, 0, 0) give +Y.
            const Vector3 normal = (p1 - p0).Normalize().Cross((p2 - p1).Normalize()).Normalize();
            float squaredDistance = 0.0f;
            if (!ray.Intersect(p0, p1, p2, normal, squaredDistance, true))
                continue;
            hit = true;
            subsets.Add(s);
            // Without per-triangle output one hit settles the subset. The break leaves only the
            // triangle loop, so later subsets are still searched.
            if (!distances && !triangles)
                break;
            if (distances)
                distances->Add(squaredDistance);
            // t counts corners, so the hit at t = 6 is triangle 2 of its subset.
            if (triangles)
                triangles->Add(t / 3);
        }
    }
    return hit;
}

template <typename T>
std::vector<T> ToVector(const Array<T>& values)
{
    return std::vector<T>(values.GetItems(), values.GetItems() + values.GetCount());
}

// Bit patterns, so that the distances compare to the bit.
std::vector<uint32_t> Bits(const Array<float>& values)
{
    // Comparing floats directly would call a NaN different from itself and -0 equal to +0; the bit
    // patterns avoid both.
    std::vector<uint32_t> bits(values.GetCount());
    if (!bits.empty())
        std::memcpy(bits.data(), values.GetItems(), bits.size() * sizeof(float));
    return bits;
}

// Draws every mesh and ray from one seeded generator, so a run repeats within one build. The draws
// depend on their order: adding or removing one changes all the meshes and rays after it.
class MeshMaker
{
public:
    explicit MeshMaker(uint32_t seed) : oRandom(seed) {}

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(oRandom); }
    // Both bounds of the distribution are inclusive, hence count - 1; count must be at least 1.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(oRandom); }

    // A height grid of cells of the given size (a terrain node), corners in grid order.
    std::vector<Vector3> Grid(const Vector3& origin, float cell, uint32_t cells)
    {
        // One height per grid point, not per cell, so neighbouring cells share their edges without
        // gaps. Six cells a side need 49 heights and give 72 triangles, or 216 corners.
        std::vector<float> heights((cells + 1) * (cells + 1));
        for (float& h : heights)
            h = Uniform(-0.5f, 0.5f) * cell * 3.0f;
        auto at = [&](uint32_t i, uint32_t j) {
            return origin + Vector3(float(i) * cell, heights[j * (cells + 1) + i], float(j) * cell);
        };
        std::vector<Vector3> corners;
        // Both triangles of a cell wind so that their normals have a positive Y whatever the
        // heights, which lets rays from above meet front faces.
        for (uint32_t j = 0; j < cells; ++j)
            for (uint32_t i = 0; i < cells; ++i)
                for (const Vector3& p : {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j + 1), at(i + 1, j),
                                         at(i, j)})
                    corners.push_back(p);
        return corners;
    }

    // Loose triangles: ordinary ones, slivers, tiny ones, collinear and repeated corners.
    std::vector<Vector3> Soup(const Vector3& centre, float extent, uint32_t count)
    {
        std::vector<Vector3> corners;
        auto point = [&]() {
            return centre + Vector3(Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent));
        };
        // All three points are drawn before the shape is chosen, and picks 4 and 5 leave them as
        // they are, so about a third of the triangles are ordinary.
        for (uint32_t i = 0; i < count; ++i)
        {
            const Vector3 a = point();
            Vector3 b = point(), c = point();
            switch (Pick(6))
            {
            case 0: // a sliver
                c = b + (b - a) * 1e-4f + Vector3(1e-5f, 0.0f, 0.0f) * extent;
                break;
            case 1: // a tiny triangle
                // Near a coordinate of 1000 floats lie about 6e-5 apart, so with a small extent
                // these offsets can round away and leave repeated corners instead of a tiny
                // triangle.
                b = a + Vector3(1e-4f, 0.0f, 0.0f) * extent;
                c = a + Vector3(0.0f, 0.0f, 1e-4f) * extent;
                break;
            case 2: // collinear
                c = a + (b - a) * 0.5f;
                break;
            case 3: // two corners alike
                c = b;
                break;
            default:
                break;
            }
            corners.insert(corners.end(), {a, b, c});
        }
        return corners;
    }

    // Needs a mesh with at least one subset and its bounding volumes computed. Both ends start out
    // in a cube reaching 1.5 sphere radii from the centre, so some segments miss the sphere, and
    // picks 5 to 7 keep them unchanged.
    Ray3 RandomRay(const GFXMesh& mesh)
    {
        const Sphere& sphere = mesh.GetBoundingSphere();
        const float r = sphere.radius * 1.5f;
        auto near = [&]() {
            return sphere.center + Vector3(Uniform(-r, r), Uniform(-r, r), Uniform(-r, r));
        };
        Vector3 origin = near(), end = near();
        switch (Pick(8))
        {
        case 0: // straight down
            // The drop is 4.5 sphere radii and the origin is at most 1.5 above the centre, so the
            // end is always at least 3 radii below it.
            end = Vector3(origin.x, origin.y - 3.0f * r, origin.z);
            break;
        case 1: // along one axis only
            end = origin;
            // Only x differs between the ends, so the segment's box has no thickness in y and z.
            end.x += Uniform(-2.0f * r, 2.0f * r);
            break;
        case 2: // no length
            end = origin;
            break;
        case 3: // from a corner of the mesh
        {
            const GFXMeshSubset& subset = *mesh.GetSubset(0);
            // The number is picked from the vertex count but read as a corner number, so an
            // indexed subset must have at least as many indices as vertices.
            origin = ReadCorner(subset, uint32_t(Pick(int(subset.GetVB()->GetVertexCount()))));
            break;
        }
        case 4: // short, ending near the mesh
            end = origin + (end - origin) * 0.05f;
            break;
        default:
            break;
        }
        return Ray3(origin, end);
    }

private:
    std::mt19937 oRandom;
};

TEST(GFXMeshRaySearch, GivesWhatThePlainTriangleLoopGave)
{
    MeshMaker maker(1969);
    uint32_t meshHits = 0;
    for (int m = 0; m < 40; ++m)
    {
        GFXMesh* mesh = new GFXMesh();
        // Gives cell sizes from 0.01 to about 316. Together with offsets of up to 1000 this covers
        // meshes whose detail is close to the rounding of their coordinates.
        const float scale = std::pow(10.0f, maker.Uniform(-2.0f, 2.5f));
        const Vector3 offset(maker.Uniform(-1000.0f, 1000.0f), maker.Uniform(-50.0f, 50.0f),
                             maker.Uniform(-1000.0f, 1000.0f));
        const int subsetCount = 1 + maker.Pick(3);
        for (int s = 0; s < subsetCount; ++s)
        {
            const std::vector<Vector3> corners =
                maker.Pick(2) ? maker.Grid(offset, scale, 6) : maker.Soup(offset, scale * 4.0f, 60);
            const int form = maker.Pick(3);
            ASSERT_TRUE(AddMeshSubset(*mesh, corners, form != 0, form == 2 ? 4 : 2));
        }
        // Subset 0 stays a triangle list; the changed one must be passed over by both searches.
        // Pick is reached only with several subsets, so this draw is not made for every mesh.
        if (subsetCount > 1 && maker.Pick(3) == 0)
            mesh->GetSubset(1)->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeLineList);
        // Must follow the last added subset and come before the rays, since RandomRay and
        // PreviousSearch both read the bounding sphere.
        mesh->ComputeBoundingVolumes();
        for (int r = 0; r < 300; ++r)
        {
            const Ray3 ray = maker.RandomRay(*mesh);
            // Mode 0 asks for subsets only, mode 1 adds distances, mode 2 adds triangle numbers
            // too. The first stops at one hit per subset, the others list every hit.
            for (int mode = 0; mode < 3; ++mode)
            {
                Array<uint32_t> subsets, expectedSubsets, triangles, expectedTriangles;
                Array<float> distances, expectedDistances;
                Array<float>* d = mode > 0 ? &distances : nullptr;
                Array<uint32_t>* t = mode > 1 ? &triangles : nullptr;
                const bool hit = mesh->SearchIntersectingSubsets(ray, subsets, d, t);
                const bool expected = PreviousSearch(*mesh, ray, expectedSubsets, mode > 0 ? &expectedDistances : nullptr,
                                                     mode > 1 ? &expectedTriangles : nullptr);
                ASSERT_EQ(hit, expected) << "mesh " << m << " ray " << r << " mode " << mode;
                ASSERT_EQ(ToVector(subsets), ToVector(expectedSubsets)) << "mesh " << m << " ray " << r;
                // An array that the mode does not ask for stays empty on both sides and so
                // compares equal.
                ASSERT_EQ(Bits(distances), Bits(expectedDistances)) << "mesh " << m << " ray " << r;
                ASSERT_EQ(ToVector(triangles), ToVector(expectedTriangles)) << "mesh " << m << " ray " << r;
                // Counts once per mode, so a hitting ray adds 3. Passing the limit of 1000 below
                // takes at least 334 of the 12000 rays.
                meshHits += hit ? 1 : 0;
            }
        }
        mesh->Release();
    }
    // The rays must hit often enough for the comparison to mean something.
    EXPECT_GT(meshHits, 1000u);
}

// The cases where the early misses sit on their edges: corners with NaN or infinite
// coordinates, segments whose box just touches a triangle's box, segments along an edge,
// through a corner, in the triangle's plane or starting on it, and degenerate triangles.
TEST(GFXMeshRaySearch, EdgeCasesGiveWhatThePlainTriangleLoopGave)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The triangle (0, 0, 0), (0, 0, 1), (1, 0, 0) faces +Y (front faces are hit from above).
    const Vector3 a(0, 0, 0), b(0, 0, 1), c(1, 0, 0);
    struct Case
    {
        const char* name;
        std::vector<Vector3> corners;
        Ray3 ray;
    };
    // Every three corners form one triangle, so the whole triangle is number 0 beside the NaN and
    // infinite corners but number 1 after the collapsed one. The x of 1.0000001f is one float step
    // above 1. The slanted segment crosses y = 0 at (0, 0, 0.5), halfway along the edge from a to
    // b.
    const Case cases[] = {
        {"straight down through the middle", {a, b, c}, Ray3(Vector3(0.25f, 1, 0.25f), Vector3(0.25f, -1, 0.25f))},
        {"straight down through a corner", {a, b, c}, Ray3(Vector3(0, 1, 0), Vector3(0, -1, 0))},
        {"straight down on the box's far face", {a, b, c}, Ray3(Vector3(1, 1, 0), Vector3(1, -1, 0))},
        {"straight down a hair outside the box", {a, b, c}, Ray3(Vector3(1.0000001f, 1, 0), Vector3(1.0000001f, -1, 0))},
        {"ending on the plane", {a, b, c}, Ray3(Vector3(0.25f, 1, 0.25f), Vector3(0.25f, 0, 0.25f))},
        {"starting on the plane", {a, b, c}, Ray3(Vector3(0.25f, 0, 0.25f), Vector3(0.25f, -1, 0.25f))},
        {"in the plane, across", {a, b, c}, Ray3(Vector3(-1, 0, 0.25f), Vector3(2, 0, 0.25f))},
        {"along an edge", {a, b, c}, Ray3(Vector3(0, 0, -1), Vector3(0, 0, 2))},
        {"slanted through the edge's middle", {a, b, c}, Ray3(Vector3(-0.5f, 1, 0.5f), Vector3(0.5f, -1, 0.5f))},
        {"from below", {a, b, c}, Ray3(Vector3(0.25f, -1, 0.25f), Vector3(0.25f, 1, 0.25f))},
        {"a NaN corner beside a whole triangle",
         {a, b, c, Vector3(0.5f, nan, 0.5f), b, c},
         Ray3(Vector3(0.25f, 1, 0.25f), Vector3(0.25f, -1, 0.25f))},
        {"an infinite corner beside a whole triangle",
         {a, b, c, Vector3(infinity, 0, 0.5f), b, c},
         Ray3(Vector3(0.25f, 1, 0.25f), Vector3(0.25f, -1, 0.25f))},
        {"a collapsed triangle", {a, a, a, a, b, c}, Ray3(Vector3(0, 1, 0), Vector3(0, -1, 0))},
        {"a collinear triangle", {a, Vector3(0.5f, 0, 0.5f), Vector3(1, 0, 1)}, Ray3(Vector3(0.5f, 1, 0.5f), Vector3(0.5f, -1, 0.5f))},
        {"a NaN segment", {a, b, c}, Ray3(Vector3(nan, 1, 0.25f), Vector3(0.25f, -1, 0.25f))},
    };
    uint32_t hits = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int form = 0; form < 3; ++form)
        {
            GFXMesh* mesh = new GFXMesh();
            ASSERT_TRUE(AddMeshSubset(*mesh, c.corners, form != 0, form == 2 ? 4 : 2));
            // Odd corners may affect the sphere, but both searches work on the same mesh, so the
            // expected answer follows from whatever sphere results.
            mesh->ComputeBoundingVolumes();
            for (int mode = 0; mode < 3; ++mode)
            {
                Array<uint32_t> subsets, expectedSubsets, triangles, expectedTriangles;
                Array<float> distances, expectedDistances;
                const bool hit = mesh->SearchIntersectingSubsets(c.ray, subsets, mode > 0 ? &distances : nullptr,
                                                                 mode > 1 ? &triangles : nullptr);
                const bool expected = PreviousSearch(*mesh, c.ray, expectedSubsets, mode > 0 ? &expectedDistances : nullptr,
                                                     mode > 1 ? &expectedTriangles : nullptr);
                // These checks do not stop the test, so the remaining modes and cases still run
                // and the mesh is released after a mismatch.
                EXPECT_EQ(hit, expected) << "form " << form << " mode " << mode;
                EXPECT_EQ(ToVector(subsets), ToVector(expectedSubsets));
                EXPECT_EQ(Bits(distances), Bits(expectedDistances));
                EXPECT_EQ(ToVector(triangles), ToVector(expectedTriangles));
                // A case can add at most 9, from three forms and three modes, so passing the limit
                // of 20 needs hits from at least three cases.
                hits += hit ? 1 : 0;
            }
            mesh->Release();
        }
    }
    // Several of the cases hit (the middle, the corner, the edge, beside odd corners).
    EXPECT_GT(hits, 20u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
