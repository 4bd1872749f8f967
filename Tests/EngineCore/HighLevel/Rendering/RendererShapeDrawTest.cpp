// Shape drawing details: the Z-shell prepass, the outline pass, the specular fade by
// screen size, the joint list of a skinned subset, and the geometry batch buffers.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using RendererShapeDraw = RendererDrawFixture;

// Shared corners become one vertex each: a quad has 4, two quads 8, a quad and a
// separate triangle 7.
std::vector<Vector3> CornersOfVertexCount(uint32_t count)
{
    // Counts other than 7 and 8 fall through both branches and return this single quad, which
    // gives 4 vertices.
    std::vector<Vector3> corners = FacingQuad(-1.0f, -1.0f, 0.0f, 0.0f);
    if (count == 8)
    {
        // The second quad starts at 0.2 while the first ends at 0, so no corner coincides and the
        // merged counts simply add up: 4 + 4 = 8.
        const std::vector<Vector3> second = FacingQuad(0.2f, 0.2f, 1.0f, 1.0f);
        corners.insert(corners.end(), second.begin(), second.end());
    }
    else if (count == 7)
        corners.insert(corners.end(), {Vector3(0.2f, 0.2f, 0.0f), Vector3(1.0f, 0.2f, 0.0f), Vector3(1.0f, 1.0f, 0.0f)});
    return corners;
}

// Counts the draw calls of one transparent shape per row. Two draws mean the depth prepass ran
// before the colour draw, one means colour only.
TEST_F(RendererShapeDraw, ZShellPrepassFromEightVertices)
{
    struct Row
    {
        uint32_t iVertices;
        bool bZShell;
        bool bDeviceAllows;
        size_t iDraws;
    };
    // The first row meets all three conditions for the prepass. Each later row breaks exactly one
    // of them: too few vertices, the material not asking, the device not allowing.
    const Row rows[] = {
        {8, true, true, 2}, {7, true, true, 1}, {8, false, true, 1}, {8, true, false, 1},
    };
    for (const Row& row : rows)
    {
        GFXMaterial* glass = Emissive(0xFFFFFFFF);
        // Half opacity sends the shape to the transparent list, which the count of 1 after the
        // frame confirms.
        glass->SetOpacity(128);
        glass->SetUseZShellForTransparency(row.bZShell);
        Object* shape = Shape({CornersOfVertexCount(row.iVertices)}, {glass}, Vector3(0.0f, 0.0f, 0.0f));
        // Checks that corner merging gave the intended count. Otherwise the 7 and 8 rows would no
        // longer sit on either side of the threshold.
        ASSERT_EQ(MeshOf(shape)->GetSubset(0)->GetVB()->GetVertexCount(), row.iVertices);
        pDevice->SetAllowZShellPrepass(row.bDeviceAllows);
        Quarrion::Tests::GLCallRecorder calls;
        Frame();
        EXPECT_EQ(pRenderer->GetTransparentRenderList().GetCount(), 1u);
        EXPECT_EQ(DrawCalls(calls), row.iDraws) << row.iVertices << ' ' << row.bZShell << ' ' << row.bDeviceAllows;
        pDevice->SetAllowZShellPrepass(true);
        // The next row counts the draws of a whole frame, so a shape left in the scene would add
        // its own to them.
        pScene->RemoveObject(shape, true);
    }
}

TEST_F(RendererShapeDraw, OutlineIsASecondDrawInBothLists)
{
    // 255 keeps the shape opaque and 128 makes it transparent, so the same outline is checked
    // through both render lists.
    for (uint8_t opacity : {uint8_t(255), uint8_t(128)})
    {
        GFXMaterial* outlined = Emissive(0xFFFF00FF);
        outlined->SetUseOutline(true);
        outlined->SetOpacity(opacity);
        Object* shape = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {outlined}, Vector3(0.0f, 0.0f, 0.0f));
        Quarrion::Tests::GLCallRecorder calls;
        Frame();
        EXPECT_EQ(DrawCalls(calls), 2u) << int(opacity);
        // The outline leaves the device neutral: no material, no overrides.
        EXPECT_EQ(pDevice->GetInputDatas().pMaterial, nullptr);
        // The low byte of an RGBA value is its alpha, the weight of the override; zero there means
        // no override, whatever the colour bytes hold.
        EXPECT_EQ(pDevice->GetInputDatas().oOverriddenEmissive.GetRGBA() & 0xFF, 0u);
        pScene->RemoveObject(shape, true);
    }
}

TEST(RendererSpecularFade, UnchangedAtTheFadeSizeAndFadingBelow)
{
    // The mid grey shows through only where the override has partial weight, as in the last row of
    // the table.
    const GFXColor material(0x808080FF);
    struct Row
    {
        float fSize;
        uint32_t iOverride;
        uint32_t iExpected;
    };
    // The strength is (size - 0.02) / (0.05 - 0.02), so 0.035 gives 0.5. In the last row the
    // override is black with weight 0x7F, about half: the blend with grey 0x80 gives 0x40, and
    // half strength makes that 0x20.
    const Row rows[] = {
        // At or above the fade size: the override unchanged.
        {0.05f, 0x11223344, 0x11223344},
        {0.5f, 0x00000000, 0x00000000},
        // Below the minimum: black.
        {0.01f, 0xFFFFFFFF, 0x000000FF},
        // Without an override, black whose weight is the fade.
        {0.01f, 0x00000000, 0x000000FF},
        {0.035f, 0x00000000, 0x0000007F},
        // Half way: the blended specular at half strength.
        {0.035f, 0xFFFFFFFF, 0x7F7F7FFF},
        {0.035f, 0x0000007F, 0x202020FF},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Renderer::FadeSpecularOverride(row.fSize, 0.05f, 0.02f, GFXColor(row.iOverride), material).GetRGBA(),
                  row.iExpected)
            << row.fSize << ' ' << std::hex << row.iOverride;
    // Just below the fade size the fade begins.
    const uint32_t justBelow =
        Renderer::FadeSpecularOverride(0.0499f, 0.05f, 0.02f, GFXColor(0xFFFFFFFF), material).GetRGBA();
    // The strength here is 0.0299 / 0.03, about 0.997, so the red byte lands near 254. The two
    // bounds show that the fade starts smoothly at the limit instead of jumping.
    EXPECT_LT(justBelow >> 24, 0xFFu);
    EXPECT_GT(justBelow >> 24, 0xF0u);
}

// Vertices refer to joints by their position in the subset's list, so a joint the skeleton lacks
// must still fill its place in the matrix list.
TEST_F(RendererShapeDraw, MissingJointKeepsItsSlotWithIdentity)
{
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&skeleton));
    aResources.push_back(skeleton);
    ASSERT_TRUE(skeleton->AddJoint(String("Root"), Vector3(0.0f, 0.0f, 0.0f), Quaternion(), 0));
    ASSERT_TRUE(skeleton->AddJoint(String("Arm"), Vector3(1.0f, 0.0f, 0.0f), Quaternion(), 0));
    GFXMaterial* red = Emissive(0xFF0000FF);
    Object* shape = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {red}, Vector3(0.0f, 0.0f, 0.0f));
    GFXMesh* mesh = MeshOf(shape);
    GFXMeshSubset* subset = mesh->GetSubset(0);
    // The unknown joint stands between two known ones. If its slot were dropped, Arm would move
    // from index 2 to index 1 and the checks below would fail.
    subset->AddInfluencingJoint(String("Root"));
    subset->AddInfluencingJoint(String("Missing"));
    subset->AddInfluencingJoint(String("Arm"));
    mesh->SetSkeleton(skeleton);
    GFXMeshInstance* instance = shape->GetShapeAttributes()->GetMeshInstance();
    ASSERT_TRUE(instance->SetupSkinningData());
    GFXSkinningData* pose = instance->GetSkinningData();
    ASSERT_NE(pose, nullptr);
    // Makes sure the name really found no joint; otherwise the identity check below would look at
    // an ordinary joint's matrix.
    ASSERT_EQ(subset->GetInfluencingJointAt(1).iSkeletonIndex, GFXMeshSubset::kNoSkeletonIndex);

    pRenderer->SetupSkinning(mesh, instance, subset);

    // This is a reference to the device's own list, so the second SetupSkinning call below shows
    // through it without fetching it again.
    const Array<const Matrix44*>& joints = pDevice->GetDrawInputs().aSkinningMatrices;
    ASSERT_EQ(joints.GetCount(), 3u);
    // Addresses are compared, not values: the list points into the pose, so the pose has to
    // outlive any draw that uses the list.
    EXPECT_EQ(joints[0], &pose->GetJointAt(subset->GetInfluencingJointAt(0).iSkeletonIndex).mSkinningMatrix);
    EXPECT_EQ(joints[2], &pose->GetJointAt(subset->GetInfluencingJointAt(2).iSkeletonIndex).mSkinningMatrix);
    const Matrix44 identity;
    EXPECT_EQ(std::memcmp(joints[1]->m, identity.m, sizeof(identity.m)), 0);
    // A subset that is not skinned gets an empty list.
    subset->RemoveAllInfluencingJoints();
    // The list still holds three pointers from the first call. This call has to empty it, or a
    // rigid subset would be drawn with another's joints.
    pRenderer->SetupSkinning(mesh, instance, subset);
    EXPECT_EQ(joints.GetCount(), 0u);
}

// A format-1 buffer of count vertices with positions, unit normals and UVs from the
// random source; an index buffer over it when indexCount is not 0.
struct BatchSubset
{
    // Whoever holds the struct owns one reference to each buffer and gives them back through
    // ReleaseBatchSubset. A null pIndices means the subset is drawn without indices.
    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;
};

// The offsets and the stride come from the buffer itself, so the same code fills any format that
// has a position and a normal. The count must not be 0 when indices are wanted, because it is the
// divisor that bounds them.
BatchSubset MakeBatchSubset(std::mt19937& random, uint8_t format, uint32_t count, uint32_t indexCount)
{
    BatchSubset subset;
    EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, count, &subset.pVertices));
    subset.pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* vertex = subset.pVertices->GetLockedData() + i * subset.pVertices->GetStride();
        Vector3 position(value(random), value(random), value(random));
        // Adding 3 puts z between 1 and 5, so the vector is never zero and normalizing it is well
        // defined.
        Vector3 normal = Vector3(value(random), value(random), value(random) + 3.0f).GetNormalized();
        std::memcpy(vertex + subset.pVertices->GetPositionOffset(), &position.x, 12);
        std::memcpy(vertex + subset.pVertices->GetNormalOffset(), &normal.x, 12);
    }
    subset.pVertices->Unlock();
    if (indexCount)
    {
        EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStatic, indexCount, &subset.pIndices));
        subset.pIndices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
        // The remainder keeps each index below count, so it refers to a vertex of this buffer.
        for (uint32_t i = 0; i < indexCount; ++i)
            GFXMeshSubset::WriteIndex(subset.pIndices->GetLockedData(), 2, i, random() % count);
        subset.pIndices->Unlock();
    }
    return subset;
}

void ReleaseBatchSubset(BatchSubset& subset)
{
    if (subset.pVertices)
        subset.pVertices->Release();
    if (subset.pIndices)
        subset.pIndices->Release();
}

// Stride and offset belong to the buffer passed in, so source and batch can be compared even if
// their layouts differ.
Vector3 BatchElement(const GFXVertexBuffer* buffer, uint32_t vertex, uint8_t offset)
{
    Vector3 value;
    std::memcpy(&value.x, buffer->GetData() + vertex * buffer->GetStride() + offset, 12);
    return value;
}

// The batch stores vertices already transformed by the model matrix. Under a pure translation the
// normals must come through bit for bit; under a scale they must be brought back to unit length.
TEST_F(RendererShapeDraw, BatchedNormalsExactUnderTranslationUnitUnderScale)
{
    std::mt19937 random(1);
    BatchSubset subset = MakeBatchSubset(random, GFXVertexBuffer::kVertexFormatPositionNormalTexture, 12, 0);
    for (float scale : {1.0f, 2.0f})
    {
        Matrix44 model;
        // Elements 0, 5 and 10 are the diagonal and 12 and 13 the translation. With scale 2, a
        // position with x = 1 and y = 1 ends at x = 5 and y = 0.5.
        model.m[0] = model.m[5] = model.m[10] = scale;
        model.m[12] = 3.0f;
        model.m[13] = -1.5f;
        // The matrix has to be set before the subset is added, since adding applies it to the
        // vertices.
        pDevice->SetModelMatrix(&model, nullptr);
        pRenderer->AddToCurrentBatch(subset.pVertices, nullptr, nullptr);
        const GFXVertexBuffer* batch = pRenderer->GetCurrentBatchVB();
        ASSERT_NE(batch, nullptr);
        ASSERT_EQ(batch->GetInUseCount(), 12u);
        for (uint32_t i = 0; i < 12; ++i)
        {
            const Vector3 in = BatchElement(subset.pVertices, i, subset.pVertices->GetNormalOffset());
            const Vector3 out = BatchElement(batch, i, batch->GetNormalOffset());
            if (scale == 1.0f)
            {
                EXPECT_EQ(std::memcmp(&in.x, &out.x, 12), 0) << i;
            }
            else
            {
                EXPECT_NEAR(out.GetLength(), 1.0f, 1e-5f) << i;
            }
            const Vector3 position = BatchElement(subset.pVertices, i, subset.pVertices->GetPositionOffset());
            const Vector3 moved = BatchElement(batch, i, batch->GetPositionOffset());
            EXPECT_NEAR(moved.x, position.x * scale + 3.0f, 1e-5f);
            EXPECT_NEAR(moved.y, position.y * scale - 1.5f, 1e-5f);
        }
        // Without this the second pass would append to the first: 24 vertices in use, with the
        // unscaled ones still in front.
        pRenderer->ClearCurrentBatch();
    }
    ReleaseBatchSubset(subset);
}

TEST_F(RendererShapeDraw, BatchRoomEndsAt768AndFormat8IsRefused)
{
    std::mt19937 random(2);
    BatchSubset small = MakeBatchSubset(random, GFXVertexBuffer::kVertexFormatPositionNormalTexture, 32, 0);
    const Matrix44 identity;
    pDevice->SetModelMatrix(&identity, nullptr);
    // 23 subsets of 32 vertices: 736 vertices, room left; the 24th reaches 768.
    for (int i = 0; i < 23; ++i)
        EXPECT_TRUE(pRenderer->AddToCurrentBatch(small.pVertices, nullptr, nullptr)) << i;
    // False does not mean rejected here: the subset was added, as the count of 768 shows, and the
    // result says that the batch has no room for another.
    EXPECT_FALSE(pRenderer->AddToCurrentBatch(small.pVertices, nullptr, nullptr));
    EXPECT_EQ(pRenderer->GetCurrentBatchVB()->GetInUseCount(), 768u);
    pRenderer->ClearCurrentBatch();

    BatchSubset format8 = MakeBatchSubset(random, GFXVertexBuffer::kVertexFormatPositionNormalColorTexture2, 8, 0);
    // Here false does mean refused. The batch was cleared just before, so the null buffer proves
    // that nothing was started for this format.
    EXPECT_FALSE(pRenderer->AddToCurrentBatch(format8.pVertices, nullptr, nullptr));
    EXPECT_EQ(pRenderer->GetCurrentBatchVB(), nullptr);
    ReleaseBatchSubset(small);
    ReleaseBatchSubset(format8);
}

// Subsets of random sizes, with and without indices, go into one batch until it reports no room.
// The limits and every index are checked after each addition, not only at the end.
TEST_F(RendererShapeDraw, BatchIndicesStayBelowItsVertexCount)
{
    std::mt19937 random(3);
    const Matrix44 identity;
    pDevice->SetModelMatrix(&identity, nullptr);
    for (int round = 0; round < 30; ++round)
    {
        std::vector<BatchSubset> subsets;
        bool room = true;
        // The batch normally fills first, as 80 subsets average about 1320 vertices; the cap only
        // guarantees that the loop ends.
        while (room && subsets.size() < 80)
        {
            const uint32_t count = 1 + random() % 32;
            // About half the subsets have no indices. The others have a multiple of three, from 3
            // to 300, so they form whole triangles.
            const uint32_t indexCount = (random() % 2) ? 3 * (1 + random() % 100) : 0;
            subsets.push_back(
                MakeBatchSubset(random, GFXVertexBuffer::kVertexFormatPositionNormalTexture, count, indexCount));
            room = pRenderer->AddToCurrentBatch(subsets.back().pVertices, subsets.back().pIndices, nullptr);
            const GFXVertexBuffer* batch = pRenderer->GetCurrentBatchVB();
            ASSERT_NE(batch, nullptr);
            // A batch with room holds at most 767 vertices and a subset at most 32, so the last
            // addition can reach 799, below this bound.
            ASSERT_LE(batch->GetInUseCount(), 1024u);
            if (const GFXIndexBuffer* indices = pRenderer->GetCurrentBatchIB())
            {
                ASSERT_LE(indices->GetInUseCount(), 1024u);
                // Indices have to be shifted by the vertices already in the batch: index 5 of a
                // subset added after 100 vertices becomes 105. This bound catches a shift that is
                // too large.
                for (uint32_t i = 0; i < indices->GetInUseCount(); ++i)
                    ASSERT_LT(GFXMeshSubset::ReadIndex(indices->GetData(), 2, i), batch->GetInUseCount());
            }
        }
        pRenderer->ClearCurrentBatch();
        for (BatchSubset& subset : subsets)
            ReleaseBatchSubset(subset);
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
