/*
 * Checks what a mesh derives from its subsets: bounding volumes, ray hits, the mark for degenerate
 * triangles and the skeleton reference. Most tests take a mesh from MeshHolder, add subsets from
 * lists of positions and compare against values worked out by hand. The ray tests call
 * ComputeBoundingVolumes after adding the subsets and before searching, because a ray is first
 * judged against the bounding sphere.
 */
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "Support/LogCapture.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::AddMeshSubset;

// Holds a mesh made in code for one test.
struct MeshHolder
{
    // The name shows up in the warning that the empty mesh test compares. pMesh is already set
    // here, since member initialisers run before the constructor body.
    MeshHolder() { pMesh->SetName(String("Test")); }
    // Runs as well when an ASSERT returns from the test early, so the mesh is released on each way
    // out.
    ~MeshHolder() { pMesh->Release(); }
    GFXMesh* operator->() const { return pMesh; }
    GFXMesh* pMesh = new GFXMesh();
};

// Two triangles facing +z, one behind the other along z.
std::vector<Vector3> TwoStackedTriangles()
{
    return {Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0),
            Vector3(-1, -1, -2), Vector3(1, -1, -2), Vector3(0, 1, -2)};
}

TEST(GFXMesh, BoundingVolumesFollowTheVertices)
{
    struct Case
    {
        std::vector<Vector3> vertices;
        Box box;
        Vector3 center;
        float radius;
    };
    // The sphere sits at the centre of the box. A single repeated point would give radius 0 and is
    // raised to 0.01. In the last case the corners lie (1, 2, 3) from the centre, and 1 + 4 + 9 =
    // 14.
    const Case cases[] = {
        {{Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 0, 0)}, Box(Vector3(0, 0, 0), Vector3(2, 0, 0)),
         Vector3(1, 0, 0), 1.0f},
        {{Vector3(3, 4, 5), Vector3(3, 4, 5), Vector3(3, 4, 5)}, Box(Vector3(3, 4, 5), Vector3(3, 4, 5)),
         Vector3(3, 4, 5), 0.01f},
        {{Vector3(-1, -2, -3), Vector3(1, 2, 3), Vector3(1, -2, 3)}, Box(Vector3(-1, -2, -3), Vector3(1, 2, 3)),
         Vector3(0, 0, 0), std::sqrt(14.0f)},
    };
    for (const Case& c : cases)
    {
        MeshHolder mesh;
        ASSERT_TRUE(AddMeshSubset(*mesh.pMesh, c.vertices));
        mesh->ComputeBoundingVolumes();
        EXPECT_EQ(mesh->GetBoundingBox().min, c.box.min);
        EXPECT_EQ(mesh->GetBoundingBox().max, c.box.max);
        EXPECT_EQ(mesh->GetBoundingSphere().center, c.center);
        EXPECT_FLOAT_EQ(mesh->GetBoundingSphere().radius, c.radius);
        EXPECT_TRUE(mesh->HasBeenModified());
    }
}

// Over several subsets the mesh's box holds every subset's vertices, each subset
// keeps its own box, and the sphere around the box's centre reaches the farthest vertex.
TEST(GFXMesh, BoundingVolumesCoverEverySubset)
{
    const std::vector<std::vector<Vector3>> subsets = {
        {Vector3(-1, -2, -3), Vector3(0, 0, 0), Vector3(-0.5f, -1, -1)},
        {Vector3(1, 1, 1), Vector3(2, 5, 3), Vector3(1.5f, 2, 2)},
        {Vector3(0, 4, -1), Vector3(0.5f, 0.5f, 0.5f), Vector3(-0.25f, 1, 0)},
    };
    MeshHolder mesh;
    for (const std::vector<Vector3>& vertices : subsets)
        ASSERT_TRUE(AddMeshSubset(*mesh.pMesh, vertices));
    mesh->ComputeBoundingVolumes();
    EXPECT_EQ(mesh->GetBoundingBox().min, Vector3(-1, -2, -3));
    EXPECT_EQ(mesh->GetBoundingBox().max, Vector3(2, 5, 3));
    // Midway between (-1, -2, -3) and (2, 5, 3). The farthest vertex, (2, 5, 3), is (1.5, 3.5, 3)
    // away, so the squared radius is 2.25 + 12.25 + 9 = 23.5.
    const Vector3 center(0.5f, 1.5f, 0.0f);
    EXPECT_EQ(mesh->GetBoundingSphere().center, center);
    float farthest = 0.0f;
    for (const std::vector<Vector3>& vertices : subsets)
        for (const Vector3& v : vertices)
            farthest = std::max(farthest, (v - center).GetSquaredLength());
    EXPECT_FLOAT_EQ(mesh->GetBoundingSphere().radius, std::sqrt(farthest));
    // The third box is no pair of vertices: the x, y and z of its minimum come from three
    // different ones, so each axis must be tracked by itself.
    const Box boxes[] = {Box(Vector3(-1, -2, -3), Vector3(0, 0, 0)), Box(Vector3(1, 1, 1), Vector3(2, 5, 3)),
                         Box(Vector3(-0.25f, 0.5f, -1), Vector3(0.5f, 4, 0.5f))};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(mesh->GetSubset(i)->GetBoundingBoxMin(), boxes[i].min) << i;
        EXPECT_EQ(mesh->GetSubset(i)->GetBoundingBoxMax(), boxes[i].max) << i;
    }
}

TEST(GFXMesh, BoundingVolumesOfAnEmptyMeshAreZeroWithAWarning)
{
    // Has to exist before the mesh is asked for its volumes, or the warning would be missed.
    Quarrion::Tests::LogCapture log;
    MeshHolder mesh;
    mesh->ComputeBoundingVolumes();
    EXPECT_EQ(mesh->GetBoundingBox().max, Vector3());
    EXPECT_EQ(mesh->GetBoundingSphere().radius, 0.0f);
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].sText, "Mesh 'Test' has no subsets");

    // A subset without vertices leaves the box at its start values.
    ASSERT_NE(mesh->CreateSubset(), nullptr);
    mesh->ComputeBoundingVolumes();
    // The start values are inside out, minimum above maximum, so that the first vertex replaces
    // both. With no vertex they stay, and the radius falls back to its lower limit.
    EXPECT_EQ(mesh->GetBoundingBox().min, Vector3(9999999, 9999999, 9999999));
    EXPECT_EQ(mesh->GetBoundingBox().max, Vector3(-9999999, -9999999, -9999999));
    EXPECT_FLOAT_EQ(mesh->GetBoundingSphere().radius, 0.01f);
}

TEST(GFXMesh, RaySearchListsSubsetsOnceOrEveryHitTriangle)
{
    for (bool indexed : {false, true})
    {
        MeshHolder mesh;
        // Lies well away from the ray along the z axis, so the hits must carry subset number 1 and
        // not simply 0.
        ASSERT_TRUE(AddMeshSubset(*mesh.pMesh, {Vector3(5, 5, 5), Vector3(6, 5, 5), Vector3(5, 6, 5)}, indexed));
        ASSERT_TRUE(AddMeshSubset(*mesh.pMesh, TwoStackedTriangles(), indexed));
        mesh->ComputeBoundingVolumes();
        Ray3 ray(Vector3(0, 0, 4), Vector3(0, 0, -9));

        Array<uint32_t> subsets;
        // With neither distances nor triangles requested, the subset is listed once although the
        // ray passes through two of its triangles.
        EXPECT_TRUE(mesh->SearchIntersectingSubsets(ray, subsets, nullptr, nullptr));
        ASSERT_EQ(subsets.GetCount(), 1u);
        EXPECT_EQ(subsets[0], 1u);

        Array<uint32_t> all;
        Array<float> distances;
        Array<uint32_t> triangles;
        EXPECT_TRUE(mesh->SearchIntersectingSubsets(ray, all, &distances, &triangles));
        ASSERT_EQ(all.GetCount(), 2u);
        EXPECT_EQ(all[0], 1u);
        EXPECT_EQ(all[1], 1u);
        // Distances are squared: from z = 4 the planes at 0 and -2 are 4 and 6 away, which gives
        // 16 and 36.
        EXPECT_NEAR(distances[0], 16.0f, 1e-4f);
        EXPECT_NEAR(distances[1], 36.0f, 1e-4f);
        // Triangles are numbered within their own subset, so the count starts again at 0 here.
        EXPECT_EQ(triangles[0], 0u);
        EXPECT_EQ(triangles[1], 1u);
    }
}

TEST(GFXMesh, RaySearchMissesBackFacesLineListsAndTheSphere)
{
    MeshHolder mesh;
    ASSERT_TRUE(AddMeshSubset(*mesh.pMesh, TwoStackedTriangles()));
    ASSERT_TRUE(AddMeshSubset(*mesh.pMesh, TwoStackedTriangles()));
    // Both subsets hold the same vertices, so only the primitive type can explain why the second
    // is missing from the hits.
    mesh->GetSubset(1)->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeLineList);
    mesh->ComputeBoundingVolumes();
    Array<uint32_t> subsets;
    Array<float> distances;
    // From behind: every triangle faces away.
    EXPECT_FALSE(mesh->SearchIntersectingSubsets(Ray3(Vector3(0, 0, -4), Vector3(0, 0, 9)), subsets, &distances,
                                                 nullptr));
    // Far outside the bounding sphere.
    EXPECT_FALSE(mesh->SearchIntersectingSubsets(Ray3(Vector3(50, 0, 4), Vector3(50, 0, -9)), subsets, &distances,
                                                 nullptr));
    // A search that finds nothing must leave the output lists empty.
    EXPECT_EQ(subsets.GetCount(), 0u);
    EXPECT_EQ(distances.GetCount(), 0u);
    // The line list is never reported.
    EXPECT_TRUE(mesh->SearchIntersectingSubsets(Ray3(Vector3(0, 0, 4), Vector3(0, 0, -9)), subsets, &distances,
                                                nullptr));
    for (uint32_t i = 0; i < subsets.GetCount(); ++i)
        EXPECT_EQ(subsets[i], 0u);
}

TEST(GFXMeshSubset, NullAreaCheckMarksSubsetsWithoutDegenerateTriangles)
{
    struct Case
    {
        const char* sName;
        std::vector<Vector3> corners;
        bool bIndexed;
        bool bDegenerate;
    };
    // The sliver has legs of 1e-4 and an area of 5e-9: small but not zero, so the check works with
    // a threshold. It comes second to show that a good first triangle does not end the search. A
    // corner that is NAN must count as degenerate, although comparisons with it are false.
    const Case cases[] = {
        {"two good triangles", Quarrion::Tests::Quad(0, 0, 1, 1), true, false},
        {"collinear corners", {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)}, false, true},
        {"a sliver after a good one",
         {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(1e-4f, 0, 0),
          Vector3(0, 0, 1e-4f)},
         false, true},
        {"corners that are not numbers", {Vector3(0, 0, 0), Vector3(NAN, 0, 1), Vector3(1, 0, 0)}, false, true},
        // A remainder of one or two indices makes no triangle.
        {"a triangle and a remainder", {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 0, 0)},
         false, false},
    };
    for (const Case& c : cases)
    {
        MeshHolder mesh;
        ASSERT_TRUE(AddMeshSubset(*mesh.pMesh, c.corners, c.bIndexed)) << c.sName;
        GFXMeshSubset* subset = mesh->GetSubset(0);
        EXPECT_EQ(subset->CheckNullAreaPolygons(), c.bDegenerate) << c.sName;
        // The flag is the opposite of the returned value, so a subset with a degenerate triangle
        // must not carry it.
        EXPECT_EQ((subset->GetFlags() & GFXMeshSubset::kFlagNoNullAreaPolygons) != 0, !c.bDegenerate) << c.sName;
    }

    // Without vertices there is nothing to find: the mark stays.
    MeshHolder empty;
    GFXMeshSubset* subset = empty->CreateSubset();
    EXPECT_FALSE(subset->CheckNullAreaPolygons());
    EXPECT_NE(subset->GetFlags() & GFXMeshSubset::kFlagNoNullAreaPolygons, 0u);
}

TEST(GFXMesh, SkeletonKeepsItsFlagAndReference)
{
    MeshHolder mesh;
    GFXSkeleton* skeleton = new GFXSkeleton();
    mesh->SetSkeleton(skeleton);
    // Setting the same skeleton again must not add a reference: the count is 2, one for the test
    // and one for the mesh.
    mesh->SetSkeleton(skeleton);
    EXPECT_EQ(skeleton->GetRefCount(), 2u);
    EXPECT_EQ(mesh->GetFlags() & GFXMesh::kFlagHasSkeleton, GFXMesh::kFlagHasSkeleton);
    // Null detaches: the flag is cleared and the mesh gives up its reference, leaving only the
    // test's own, which is released last.
    mesh->SetSkeleton(nullptr);
    EXPECT_EQ(mesh->GetFlags() & GFXMesh::kFlagHasSkeleton, 0u);
    EXPECT_EQ(skeleton->GetRefCount(), 1u);
    skeleton->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
