/*
 * Runs the mesh generator and checks the shapes by the corners it wrote, undoing the index buffer
 * so that the order of writing can be compared. WrittenCorners turns a subset into a flat list of
 * corners, and the tests look at its length, at chosen corners and at the sign of the enclosed
 * volume. The generator is one shared instance, so its progress value and callback carry over from
 * one call to the next and the height map test has to set and clear them. The last test draws the
 * sky box through a device and reads back the middle pixel for six directions.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

// The generated shapes through what they wrote: the corners in written order (read
// through the welded index buffer), their winding and the callbacks of the height map.
namespace Quarrion::EngineCore::Tests
{
namespace
{

struct Corner
{
    Vector3 vPosition;
    Vector3 vNormal;
    float fU = 0.0f;
    float fV = 0.0f;
};

// The vertices of the subset in the order the generator wrote them.
std::vector<Corner> WrittenCorners(const GFXMeshSubset* subset)
{
    std::vector<Corner> corners;
    const GFXVertexBuffer* vb = subset->GetVB();
    // A subset without vertex data gives an empty list, so the size checks in the tests fail
    // instead of the copy reading through null.
    if (!vb || !vb->GetData())
        return corners;
    // Copies the fields by the offsets the buffer reports, so the tests do not depend on the order
    // of the fields within a vertex. The 12 bytes rely on Vector3 being three packed floats.
    auto read = [&](uint32_t vertex) {
        const uint8_t* data = vb->GetData() + static_cast<size_t>(vertex) * vb->GetStride();
        Corner corner;
        std::memcpy(&corner.vPosition, data + vb->GetPositionOffset(), 12);
        std::memcpy(&corner.vNormal, data + vb->GetNormalOffset(), 12);
        std::memcpy(&corner.fU, data + vb->GetTexCoord0Offset(), 4);
        std::memcpy(&corner.fV, data + vb->GetTexCoord0Offset() + 4, 4);
        corners.push_back(corner);
    };
    const GFXIndexBuffer* ib = subset->GetIB();
    // Without an index buffer the vertices are taken in the order in which they are stored.
    if (!ib)
    {
        for (uint32_t i = 0; i < vb->GetVertexCount(); ++i)
            read(i);
        return corners;
    }
    for (uint32_t i = 0; i < ib->GetIndexCount(); ++i)
    {
        // Starts at zero because a 2-byte index fills just the low half on a little-endian
        // machine, and the other bytes have to be 0 for the value to be right.
        uint32_t index = 0;
        std::memcpy(&index, ib->GetData() + static_cast<size_t>(i) * ib->GetIndexSize(), ib->GetIndexSize());
        read(index);
    }
    return corners;
}

// Six times the volume the triangles enclose, positive when they face outwards.
double SignedVolume(const std::vector<Corner>& corners)
{
    // Each triangle adds a · (b × c), six times the signed volume of the tetrahedron it forms with
    // the origin. For a closed surface the parts outside the shape cancel out. A box of 1 by 2 by
    // 3 gives 36, and reversing the winding gives -36.
    double volume = 0.0;
    // Writing i + 2 on the left keeps an empty list from wrapping below zero, and leaves out an
    // incomplete last triangle.
    for (size_t i = 0; i + 2 < corners.size(); i += 3)
        volume += corners[i].vPosition.Dot(corners[i + 1].vPosition.Cross(corners[i + 2].vPosition));
    return volume;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

class MeshGenerator : public testing::Test
{
protected:
    // A new mesh for each test owns the subsets the test creates, so the tests release no subset
    // themselves.
    void SetUp() override { pMesh = new GFXMesh(); }
    void TearDown() override { pMesh->Release(); }
    GFXMeshSubset* NewSubset() { return pMesh->CreateSubset(); }

    // The same object serves all the tests here. Settings made on it outlast a test unless they
    // are put back.
    GFXMeshGenerator& oGenerator = *GFXMeshGenerator::GetInstance();
    GFXMesh* pMesh = nullptr;
};

TEST_F(MeshGenerator, ShapesWriteTheirVerticesInOrder)
{
    const Vector3 centre(10.0f, 20.0f, 30.0f);
    const Vector3 size(2.0f, 4.0f, 6.0f);
    const Vector3 z(0.0f, 0.0f, 1.0f);
    const Vector3 origin(0.0f, 0.0f, 0.0f);
    const struct
    {
        const char* pShape;
        std::function<bool(GFXMeshGenerator&, GFXMeshSubset*)> fGenerate;
        uint32_t iPrimitiveType;
        // Counts corners as written, before equal ones were welded. The box has 6 faces of 6
        // corners, 36; the cylinder has 8 slices of 18 for its stacks and 3 for each cap, 192; the
        // circle has 33 because its 32 segments end on a repeated first point.
        size_t iCount;
        // Picks the one corner to compare, chosen where a wrong order would show. For the top cap
        // of the cylinder it is 18 stack corners plus 3 of the base cap, so 21 in the first slice.
        size_t iVertex;
        Vector3 vPosition;
        float fU;
        float fV;
    } rows[] = {
        {"box", [&](auto& g, auto* s) { return g.GenerateBox(s, size, centre); }, 0, 36, 0, {11, 22, 33}, 1, 1},
        {"box corners first segment end",
         [&](auto& g, auto* s) { return g.GenerateBoxCorners(s, size, centre); }, 3, 48, 1, {10.5f, 22, 33}, 0, 0},
        {"box corners third segment end",
         [&](auto& g, auto* s) { return g.GenerateBoxCorners(s, size, centre); }, 3, 48, 5, {11, 22, 31.5f}, 0, 0},
        {"sphere n 4", [&](auto& g, auto* s) { return g.GenerateSphere(s, centre, 2.0f, 4); }, 0, 96, 2,
         {10.0f, 21.41421f, 31.41421f}, 0.25f, 0.25f},
        {"cylinder", [&](auto& g, auto* s) { return g.GenerateCylinder(s, 1, 6, z, origin, 8, 3, true, true); }, 0,
         192, 0, {1, 0, 0}, 0, 1},
        // Each slice: three stacks of six, the base cap, then the top cap.
        {"cylinder top cap", [&](auto& g, auto* s) { return g.GenerateCylinder(s, 1, 6, z, origin, 8, 3, true, true); },
         0, 192, 21, {1, 0, 6}, 1, 0.5f},
        {"cylinder along y", [&](auto& g, auto* s) {
             // With the axis along y the first slice begins on the -x side: radius 2 from the
             // centre (10, 20, 30) gives (8, 20, 30). The y of 20 also shows that the length runs
             // from the given point and is not centred on it.
             return g.GenerateCylinder(s, 2, 1, Vector3(0, 1, 0), centre, 6, 1, false, false);
         },
         0, 36, 0, {8, 20, 30}, 0, 1},
        {"cone", [&](auto& g, auto* s) { return g.GenerateCone(s, 1, 6, z, origin, 4, 2, false); }, 0, 36, 1,
         {0, 0.5f, 3}, 0.25f, 0.5f},
        {"cone apex", [&](auto& g, auto* s) { return g.GenerateCone(s, 1, 6, z, origin, 4, 2, false); }, 0, 36, 2,
         {0, 0, 6}, 1, 1},
        // The last column is 0.5 wide and still spans the texture: a1 b0 at (2.5, 0).
        {"plane", [&](auto& g, auto* s) {
             // Cells of size 1 cut 2.5 by 1.5 into 3 columns and 2 rows, and at 12 corners a cell
             // that makes 72. Cells run up a column first, so corner 48 opens the fifth cell, at
             // the foot of the last column.
             return g.GeneratePlane(s, Vector3(1.25f, 0.75f, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 2.5f, 1.5f, 1);
         },
         0, 72, 48, {2.5f, 0, 0}, 0, 1},
        {"disk", [&](auto& g, auto* s) { return g.GenerateDisk(s, 2); }, 0, 96, 95,
         {2 * std::cos(32 * 0.19634955f), 2 * std::sin(32 * 0.19634955f), 0}, 0, 0},
        {"circle closes", [&](auto& g, auto* s) { return g.GenerateCircle(s, 3); }, 4, 33, 32, {3, 0, 0}, 0, 0},
        {"line", [&](auto& g, auto* s) { return g.GenerateLine(s, 42.0f); }, 3, 2, 1, {1, 1, 1}, 0, 0},
    };
    for (const auto& row : rows)
    {
        GFXMeshSubset* subset = NewSubset();
        // Has to stop the test on failure, because the vertex buffer is used right after it.
        ASSERT_TRUE(row.fGenerate(oGenerator, subset)) << row.pShape;
        EXPECT_EQ(subset->GetPrimitiveType(), row.iPrimitiveType) << row.pShape;
        EXPECT_EQ(subset->GetVB()->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPositionNormalTexture);
        const std::vector<Corner> corners = WrittenCorners(subset);
        // Checked before the list is indexed with iVertex, which could otherwise lie past its end.
        ASSERT_EQ(corners.size(), row.iCount) << row.pShape;
        const Corner& corner = corners[row.iVertex];
        ExpectNear(corner.vPosition, row.vPosition, row.pShape);
        EXPECT_NEAR(corner.fU, row.fU, 1e-5f) << row.pShape;
        EXPECT_NEAR(corner.fV, row.fV, 1e-5f) << row.pShape;
    }
}

TEST_F(MeshGenerator, SphereOfOneSubdivisionHasOnlyPolesAndCountsHoldForEveryStep)
{
    // A single subdivision leaves no ring between the poles, so the corners all have y at 1 or -1.
    GFXMeshSubset* single = NewSubset();
    ASSERT_TRUE(oGenerator.GenerateSphere(single, Vector3(0, 0, 0), 1.0f, 1));
    for (const Corner& corner : WrittenCorners(single))
        EXPECT_NEAR(std::fabs(corner.vPosition.y), 1.0f, 1e-5f);
    // The f32 angle steps give exactly the counted slices for awkward counts.
    for (uint8_t count : {3, 7, 13, 37, 255})
    {
        GFXMeshSubset* cylinder = NewSubset();
        GFXMeshSubset* cone = NewSubset();
        ASSERT_TRUE(oGenerator.GenerateCylinder(cylinder, 1, 1, Vector3(0, 0, 1), Vector3(0, 0, 0), count, 1, true,
                                                false));
        ASSERT_TRUE(oGenerator.GenerateCone(cone, 1, 1, Vector3(0, 0, 1), Vector3(0, 0, 0), count, 2, true));
        // A slice has 6 corners for its one stack and 3 for its one cap, so 255 slices make 2,295.
        // One slice too many or too few from adding up rounded angles would change the number.
        EXPECT_EQ(WrittenCorners(cylinder).size(), size_t(count) * 9) << int(count);
        // For the cone it is 6 for the lower stack, 3 for the stack that ends in the apex and 3
        // for the cap.
        EXPECT_EQ(WrittenCorners(cone).size(), size_t(count) * 12) << int(count);
        // The sphere grows with the square of the count: 37 gives 8,214 corners, but 255 would
        // give 390,150, so large counts stop here.
        if (count > 40)
            continue;
        GFXMeshSubset* sphere = NewSubset();
        ASSERT_TRUE(oGenerator.GenerateSphere(sphere, Vector3(0, 0, 0), 1.0f, count));
        EXPECT_EQ(WrittenCorners(sphere).size(), size_t(count) * count * 6) << int(count);
    }
}

TEST_F(MeshGenerator, ClosedShapesFaceOutwardsAndTheSkyBoxInwards)
{
    const Vector3 origin(0, 0, 0);
    // Neither of unit length nor along a coordinate axis, so the winding has to hold after the
    // shape is turned into a slanted direction.
    const Vector3 axis(0.3f, 1.0f, 0.2f);
    GFXMeshSubset* box = NewSubset();
    GFXMeshSubset* sphere = NewSubset();
    GFXMeshSubset* cylinder = NewSubset();
    GFXMeshSubset* cone = NewSubset();
    ASSERT_TRUE(oGenerator.GenerateBox(box, Vector3(1, 2, 3), origin));
    ASSERT_TRUE(oGenerator.GenerateSphere(sphere, origin, 1.0f, 12));
    ASSERT_TRUE(oGenerator.GenerateCylinder(cylinder, 1, 2, axis, origin, 10, 3, true, true));
    ASSERT_TRUE(oGenerator.GenerateCone(cone, 1, 2, axis, origin, 10, 3, true));
    // The box has flat sides, so its volume is exactly 1 · 2 · 3 = 6. The round shapes are made of
    // flat facets and fall short of the ideal volume, so for them the sign alone is checked.
    EXPECT_NEAR(SignedVolume(WrittenCorners(box)) / 6.0, 6.0, 1e-4);
    EXPECT_GT(SignedVolume(WrittenCorners(sphere)), 0.0);
    EXPECT_GT(SignedVolume(WrittenCorners(cylinder)), 0.0);
    EXPECT_GT(SignedVolume(WrittenCorners(cone)), 0.0);

    GFXMesh* sky = new GFXMesh();
    ASSERT_TRUE(oGenerator.GenerateVRCube(sky, Vector3(2, 4, 6)));
    ASSERT_EQ(sky->GetSubsetCount(), 6u);
    std::vector<Corner> all;
    for (uint32_t i = 0; i < 6; ++i)
    {
        const std::vector<Corner> face = WrittenCorners(sky->GetSubset(i));
        ASSERT_EQ(face.size(), 6u);
        // The six faces form a closed surface only when taken together, and the volume has a
        // meaning only then.
        all.insert(all.end(), face.begin(), face.end());
    }
    // The size is 2 by 4 by 6, so the volume is 48, and it is negative because the triangles face
    // the viewer inside.
    EXPECT_NEAR(SignedVolume(all) / 6.0, -48.0, 1e-3);
    ExpectNear(all[0].vPosition, Vector3(1, 2, -3), "sky first");
    EXPECT_EQ(all[0].fU, 1.0f);
    EXPECT_EQ(all[0].fV, 1.0f);
    // Each face has 6 corners, so corner 30 is the first one of the sixth face.
    ExpectNear(all[30].vPosition, Vector3(1, -2, 3), "sky sixth");
    EXPECT_EQ(all[30].fU, 1.0f);
    EXPECT_EQ(all[30].fV, 0.0f);
    sky->Release();

    GFXMesh* gizmo = new GFXMesh();
    ASSERT_TRUE(oGenerator.GenerateCameraGizmo(gizmo));
    const std::vector<Corner> camera = WrittenCorners(gizmo->GetSubset(0));
    // 1,110 corners are 370 triangles.
    ASSERT_EQ(camera.size(), 1110u);
    EXPECT_GT(SignedVolume(camera), 0.0);
    // The start values are far outside the shape, so the first corner replaces them all.
    Vector3 low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    for (const Corner& corner : camera)
    {
        low = Vector3(std::fmin(low.x, corner.vPosition.x), std::fmin(low.y, corner.vPosition.y),
                      std::fmin(low.z, corner.vPosition.z));
        high = Vector3(std::fmax(high.x, corner.vPosition.x), std::fmax(high.y, corner.vPosition.y),
                       std::fmax(high.z, corner.vPosition.z));
        EXPECT_NEAR(corner.vNormal.GetLength(), 1.0f, 1e-4f);
        EXPECT_EQ(corner.fU + corner.fV, 0.0f);
    }
    // In y the box reaches from -0.287116 to 0.887116, with its middle at 0.3: the shape is raised
    // by that much, while x and z stay centred on 0.
    ExpectNear(low, Vector3(-0.259722f, -0.287116f, -1.0f), "gizmo low");
    ExpectNear(high, Vector3(0.259722f, 0.887116f, 1.0f), "gizmo high");
    // The first corner is position 17, doubled and raised.
    ExpectNear(camera[0].vPosition, Vector3(0.1487444f, -0.198606f, -0.5f), "gizmo first corner");
    ExpectNear(camera[0].vNormal, Vector3(1, 0, 0), "gizmo first normal");
    gizmo->Release();
}

TEST_F(MeshGenerator, PlaneSizesThatAreNotPositiveGiveAnEmptyBuffer)
{
    const float nan = std::nanf("");
    // Zero, negative, not-a-number and infinite sizes take the same path: the call succeeds and
    // leaves a vertex buffer without vertices. Callers cannot tell this case from the return
    // value.
    for (const auto& sizes : {std::tuple(0.0f, 1.0f, 1.0f), std::tuple(-2.0f, 1.0f, 1.0f),
                              std::tuple(1.0f, 1.0f, 0.0f), std::tuple(nan, 1.0f, 1.0f),
                              std::tuple(1.0f, INFINITY, 1.0f)})
    {
        GFXMeshSubset* subset = NewSubset();
        EXPECT_TRUE(oGenerator.GeneratePlane(subset, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                                             std::get<0>(sizes), std::get<1>(sizes), std::get<2>(sizes)));
        ASSERT_NE(subset->GetVB(), nullptr);
        EXPECT_EQ(subset->GetVB()->GetVertexCount(), 0u);
    }
    // A cell larger than the plane takes the plane's smaller side; a zero axis collapses.
    GFXMeshSubset* wide = NewSubset();
    // The cell size 5 is reduced to 1, the smaller side, which cuts the 2 by 1 plane into two
    // cells of 12 corners. The second axis is zero, so every corner has y 0.
    ASSERT_TRUE(oGenerator.GeneratePlane(wide, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 0), 2, 1, 5));
    EXPECT_EQ(WrittenCorners(wide).size(), 24u);
    for (const Corner& corner : WrittenCorners(wide))
        EXPECT_EQ(corner.vPosition.y, 0.0f);
    // A cone without stacks is refused with false, unlike the plane sizes above, which give an
    // empty buffer and true.
    EXPECT_FALSE(oGenerator.GenerateCone(NewSubset(), 1, 1, Vector3(0, 0, 1), Vector3(0, 0, 0), 4, 0, false));
    EXPECT_TRUE(oGenerator.GenerateQuad(pMesh));
    // The quad is added as a further subset behind those created above, so it is found at the end
    // of the list.
    EXPECT_EQ(WrittenCorners(pMesh->GetSubset(pMesh->GetSubsetCount() - 1)).size(), 12u);
    EXPECT_FALSE(oGenerator.GenerateQuad(nullptr));
}

TEST_F(MeshGenerator, PerspectiveCorrectionPlaneCrowdsItsLinesTowardsTheBorders)
{
    ASSERT_TRUE(oGenerator.GeneratePerspectiveCorrectionPlane(pMesh));
    const std::vector<Corner> corners = WrittenCorners(pMesh->GetSubset(0));
    // 1,536 corners at 6 a cell are 256 cells, a grid of 16 by 16. That agrees with the first
    // texture coordinate, 0.0625 or 1/16.
    ASSERT_EQ(corners.size(), 1536u);
    ExpectNear(corners[0].vPosition, Vector3(-7.38268f, -7.38268f, 0), "first");
    EXPECT_NEAR(corners[0].fU, 0.0625f, 1e-6f);
    EXPECT_NEAR(corners[0].fV, 0.9375f, 1e-6f);
    // The outermost cell runs from -8 to -7.38268 and is about 0.617 wide. With lines spread
    // evenly from -8 to 8 it would be 1.
    ExpectNear(corners[2].vPosition, Vector3(-8, -8, 0), "third");
    EXPECT_NEAR(corners[0].vNormal.z, 1.0f, 1e-5f);
}

// The callback takes no argument and cannot carry state, so the reports are collected in a global.
// A test has to clear it before it starts recording.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> gProgress;

// Reads the progress back from the shared generator at the moment of the call, in the order step,
// total, value.
void RecordProgress()
{
    const GFXMeshGenerator* generator = GFXMeshGenerator::GetInstance();
    gProgress.emplace_back(generator->GetProgressStep(), generator->GetProgressTotal(),
                           generator->GetProgressValue());
}

TEST_F(MeshGenerator, HeightMapReportsEachCellAndPassAndCutsChunks)
{
    gProgress.clear();
    // The value left by an earlier run would otherwise show up in the first report, which is made
    // before the pass sets its value to 0.
    oGenerator.SetProgressValue(0);
    oGenerator.SetProgressCallback(RecordProgress);
    const uint8_t samples[] = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(oGenerator.GenerateHeightMap(pMesh, Vector3(1, 1, 1), 3, 2, samples, 8));
    // Taken off before the next height map is generated, so that later calls add nothing to the
    // recorded list.
    oGenerator.SetProgressCallback(nullptr);
    using Step = std::tuple<uint32_t, uint32_t, uint32_t>;
    // The first pass counts the 3 · 2 samples. At the change to the second pass one report still
    // carries the old value 6 along with the new step and total, then the value restarts at 0 and
    // runs to 4.
    const std::vector<Step> expected = {{0, 6, 0}, {0, 6, 0}, {0, 6, 1}, {0, 6, 2}, {0, 6, 3}, {0, 6, 4},
                                        {0, 6, 5}, {0, 6, 6}, {1, 4, 6}, {1, 4, 0}, {1, 4, 1}, {1, 4, 2},
                                        {1, 4, 3}, {1, 4, 4}};
    EXPECT_EQ(gProgress, expected);
    ASSERT_EQ(pMesh->GetSubsetCount(), 1u);
    const std::vector<Corner> cell = WrittenCorners(pMesh->GetSubset(0));
    ASSERT_EQ(cell.size(), 36u);
    // A corner's height is the mean of the samples that touch it: 10 at the outer corner, (10 +
    // 20) / 2 = 15, (10 + 40) / 2 = 25 and (10 + 20 + 40 + 50) / 4 = 30 inside. A cell spans 1/8
    // of the texture for chunks of 8; the first coordinate follows z and the second follows x.
    const struct
    {
        Vector3 vPosition;
        float fU, fV;
    } first[] = {{{-1.5f, 10, -1}, 0, 0},      {{-0.5f, 30, 0}, 0.125f, 0.125f}, {{-0.5f, 15, -1}, 0, 0.125f},
                 {{-1.5f, 25, 0}, 0.125f, 0}, {{-0.5f, 30, 0}, 0.125f, 0.125f}, {{-1.5f, 10, -1}, 0, 0}};
    for (size_t i = 0; i < 6; ++i)
    {
        ExpectNear(cell[i].vPosition, first[i].vPosition, "corner " + std::to_string(i));
        EXPECT_EQ(cell[i].fU, first[i].fU);
        EXPECT_EQ(cell[i].fV, first[i].fV);
        // The ground has to face upwards, whatever the slope of the cell.
        EXPECT_GT(cell[i].vNormal.y, 0.0f);
    }

    GFXMesh* chunked = new GFXMesh();
    const std::vector<uint8_t> grid(15, 7);
    ASSERT_TRUE(oGenerator.GenerateHeightMap(chunked, Vector3(1, 1, 1), 5, 3, grid.data(), 2));
    std::vector<size_t> counts;
    for (uint32_t i = 0; i < chunked->GetSubsetCount(); ++i)
        counts.push_back(WrittenCorners(chunked->GetSubset(i)).size());
    // Chunks of 2 cut the 5 columns into 2, 2, 1 and the 3 rows into 2, 1, with the rows running
    // fastest. At 6 corners a cell that gives 2 · 2 · 6 = 24, then 2 · 1 · 6 = 12, down to 6 for
    // the last single cell.
    EXPECT_EQ(counts, (std::vector<size_t>{24, 12, 24, 12, 12, 6}));
    const Corner third = WrittenCorners(chunked->GetSubset(2))[0];
    // The texture coordinates start again at 0 in a new chunk and do not run on across the map.
    EXPECT_EQ(third.fU, 0.0f);
    EXPECT_EQ(third.fV, 0.0f);
    // Progress is still counted when no callback is set.
    EXPECT_EQ(oGenerator.GetProgressStep(), 1u);
    EXPECT_EQ(oGenerator.GetProgressValue(), 4u);
    chunked->Release();

    // Missing samples, a width of 0 and a chunk size of 0 are refused with false.
    EXPECT_FALSE(oGenerator.GenerateHeightMap(pMesh, Vector3(1, 1, 1), 3, 2, nullptr, 8));
    EXPECT_FALSE(oGenerator.GenerateHeightMap(pMesh, Vector3(1, 1, 1), 0, 2, samples, 8));
    EXPECT_FALSE(oGenerator.GenerateHeightMap(pMesh, Vector3(1, 1, 1), 3, 2, samples, 0));
}

// The sky box drawn around a camera at its centre, one solid colour per face: looking
// along each axis shows that axis's face.
class MeshGeneratorSkyBox : public Quarrion::Tests::GFXDeviceFixture
{
};

TEST_F(MeshGeneratorSkyBox, EachAxisShowsItsFace)
{
    GFXMesh* sky = new GFXMesh();
    // The faces lie 5 units from the camera at the centre, between the near plane at 0.1 and the
    // far plane at 100.
    ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateVRCube(sky, Vector3(10, 10, 10)));
    // Faces in subset order: -z, +x, +z, -x, +y, -y.
    const uint32_t colours[6] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFF00FF, 0xFF00FFFF, 0x00FFFFFF};
    std::vector<GFXMaterial*> materials;
    for (uint32_t colour : colours)
    {
        auto* texture = new GFXTexture();
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), {uint8_t(colour >> 24), uint8_t(colour >> 16), uint8_t(colour >> 8), 255});
        ASSERT_TRUE(texture->CreateColor32(4, 4, 0, 0, texels.data(), 3, false));
        auto* material = new GFXMaterial();
        // White emission with the other colours black keeps lighting out of the result, so that
        // the pixel read back can equal the texel exactly.
        material->SetEmissive(GFXColor(0xFFFFFFFF));
        material->SetAmbient(GFXColor(0x000000FF));
        material->SetDiffuse(GFXColor(0x000000FF));
        material->SetSpecular(GFXColor(0x000000FF));
        material->SetTextureEffectType(1);
        ASSERT_TRUE(material->SetMap(GFXMaterial::kMapBase, texture, GFXMaterial::kMapTypeTexture));
        // The material is left holding the texture. The materials themselves are kept until the
        // last view is drawn.
        texture->Release();
        materials.push_back(material);
    }
    // The camera looks along -z of its view space: each row gives the world direction
    // seen and the face expected there.
    const struct
    {
        Vector3 vForward;
        Vector3 vUp;
        int iFace;
    } views[] = {{{0, 0, -1}, {0, 1, 0}, 0}, {{1, 0, 0}, {0, 1, 0}, 1}, {{0, 0, 1}, {0, 1, 0}, 2},
                 {{-1, 0, 0}, {0, 1, 0}, 3}, {{0, 1, 0}, {0, 0, 1}, 4}, {{0, -1, 0}, {0, 0, 1}, 5}};
    Matrix44 projection;
    projection.CreatePersp(0.7853982f, 0.7853982f, 0.1f, 100.0f); // 90 degrees both ways
    const Matrix44 identity;
    for (const auto& view : views)
    {
        const Vector3 back = -view.vForward;
        // For the view along -z, back is (0, 0, 1) and up × back gives right as (1, 0, 0), so the
        // camera matrix is the identity. The views along y take z as up, since an up vector
        // parallel to the view would make this product zero.
        const Vector3 right = view.vUp.Cross(back);
        Matrix44 camera;
        const Vector3 rows[3] = {right, view.vUp, back};
        for (int r = 0; r < 3; ++r)
        {
            // Stores right, up and back as the rows of the rotation in an array laid out by
            // columns, which turns world directions into camera directions. The translation is
            // left untouched, so the eye stays at the origin.
            camera.m[r] = rows[r].x;
            camera.m[4 + r] = rows[r].y;
            camera.m[8 + r] = rows[r].z;
        }
        ASSERT_TRUE(oDevice.BeginScene(true));
        oDevice.Clear(true, true, true, GFXColor(0x000000FF));
        ASSERT_TRUE(oDevice.SetModelMatrix(&identity, nullptr));
        ASSERT_TRUE(oDevice.SetViewMatrix(&camera, nullptr));
        ASSERT_TRUE(oDevice.SetProjMatrix(&projection));
        // Draws the whole box for each view, so the colour in the middle depends on the camera and
        // the winding and not on which face was submitted. Material k has to go with subset k.
        for (uint32_t k = 0; k < 6; ++k)
        {
            GFXMeshSubset* subset = sky->GetSubset(k);
            ASSERT_TRUE(oDevice.SetVertexSource(subset->GetVB()));
            ASSERT_TRUE(oDevice.SetIndexSource(subset->GetIB()));
            ASSERT_TRUE(oDevice.SetMaterial(materials[k]));
            oDevice.ResetMaterialOverrides();
            oDevice.SetPrimitiveType(0);
            ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        }
        const auto image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
        // The middle pixel looks straight along vForward and so lands on one face, well away from
        // the edges of the box.
        EXPECT_EQ(image.At(kWidth / 2, kHeight / 2), colours[view.iFace]) << "face " << view.iFace;
        oDevice.EndScene();
    }
    for (GFXMaterial* material : materials)
        material->Release();
    sky->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
