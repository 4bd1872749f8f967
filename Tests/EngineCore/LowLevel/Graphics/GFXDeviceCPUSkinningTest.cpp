/*
 * Draws one triangle with programs switched off and reads the skinned positions back from the
 * skinning streaming buffer. SetUp builds the buffers, material and three joint matrices and
 * leaves a scene open, which TearDown closes before releasing them. The test then goes through
 * pairs of list length and joint index. For each it refills the device's joint list, rewrites the
 * vertices, draws, and compares x with a sum worked out by hand.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTriangleDraw.h"

#include <gtest/gtest.h>

#include <cstring>

// Skinning on the processor at the end of the joint list: a vertex may name any joint
// below the list's count, and the joint at the count itself is past the end.
namespace Quarrion::EngineCore::Tests
{
namespace
{

class GFXDeviceCPUSkinning : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        GFXDeviceFixture::SetUp();
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTextureSkin, 0, 3, &pVertices));
        ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 3, &pIndices));
        pIndices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
        const uint16_t indices[3] = {0, 1, 2};
        std::memcpy(pIndices->GetLockedData(), indices, sizeof(indices));
        pIndices->Unlock();
        pMaterial = new GFXMaterial();
        pMaterial->SetEmissive(GFXColor(0x808080FF));
        ASSERT_TRUE(oDevice.BeginScene(true));
        ASSERT_TRUE(Quarrion::Tests::BindTriangleDraw(oDevice, pVertices, pIndices, pMaterial));
        // Without programs the draw has to skin on the processor, which is what fills the
        // streaming buffer that the test reads.
        oDevice.SetUseVertexPrograms(false);
        oDevice.SetUseFragmentPrograms(false);
        // Joint j moves by (j + 1) / 8 along x.
        for (int j = 0; j < 3; ++j)
            aJoints[j].m[12] = float(j + 1) / 8.0f;
    }
    void TearDown() override
    {
        oDevice.EndScene();
        pMaterial->Release();
        pVertices->Release();
        pIndices->Release();
        GFXDeviceFixture::TearDown();
    }

    // Every vertex at (0.5, 0, 0) with half its weight on joint 0 and half on joint.
    void BindVertices(uint8_t joint)
    {
        pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
        for (uint32_t i = 0; i < 3; ++i)
        {
            uint8_t* vertex = pVertices->GetLockedData() + i * pVertices->GetStride();
            const float position[3] = {0.5f, float(i) * 0.25f, 0.0f};
            // The bytes stand for fractions of 255, and 128 + 127 = 255 makes the weights add up
            // to exactly 1.
            const uint8_t weights[4] = {128, 127, 0, 0};
            const uint8_t joints[4] = {0, joint, 0, 0};
            std::memcpy(vertex + pVertices->GetPositionOffset(), position, sizeof(position));
            std::memcpy(vertex + pVertices->GetSkinWeightsOffset(), weights, 4);
            std::memcpy(vertex + pVertices->GetJointIndicesOffset(), joints, 4);
        }
        pVertices->Unlock();
    }

    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;
    GFXMaterial* pMaterial = nullptr;
    Matrix44 aJoints[3];
};

TEST_F(GFXDeviceCPUSkinning, TheLastJointOfTheListCountsAndTheOneAtItsCountIsSkipped)
{
    const struct
    {
        uint32_t iJointCount;
        uint8_t iSecondJoint;
        // Tells whether the second half of the weight adds to the result. The rows come in pairs
        // on either side of each list length.
        bool bSecondCounts;
    } rows[] = {
        {1, 0, true},  // both halves on joint 0
        {1, 1, false}, // joint 1 of a list of 1: past the end
        {2, 1, true},  // the last joint of 2
        {2, 2, false}, // joint 2 of 2
        {3, 2, true},
        {3, 3, false},
    };
    GFXDevice::StreamingBuffer& skinning = oDevice.GetStreamingBuffer(GFXDevice::kStreamingSkinning);
    for (const auto& row : rows)
    {
        auto& matrices = oDevice.GetDrawInputs().aSkinningMatrices;
        // The list belongs to the device and outlives a draw, so without this the joints of
        // earlier rows would still count and the index at the end would become a valid one.
        matrices.RemoveAll(false);
        for (uint32_t j = 0; j < row.iJointCount; ++j)
            matrices.Add(&aJoints[j]);
        BindVertices(row.iSecondJoint);
        ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        // Slot 1 holds the first vertex of the latest batch and slot 0 the next free one, so a gap
        // of 3 shows that the whole triangle was written.
        const uint32_t first = skinning.aCursor[1];
        ASSERT_EQ(skinning.aCursor[0], first + 3) << row.iJointCount << "/" << int(row.iSecondJoint);
        const float half0 = 128.0f / 255.0f;
        const float half1 = 127.0f / 255.0f;
        // Joint 0 moves x to 0.625, and its half gives 0.314. Joint 1, when it counts, moves x to
        // 0.75 and adds 0.374, for 0.687 in all. When the second joint is skipped the sum stays at
        // 0.314, because the remaining weight is not scaled back up to 1.
        const float expected = (0.5f + 1.0f / 8.0f) * half0 +
                               (row.bSecondCounts ? (0.5f + float(row.iSecondJoint + 1) / 8.0f) * half1 : 0.0f);
        for (uint32_t i = 0; i < 3; ++i)
        {
            float skinned[3];
            std::memcpy(skinned,
                        skinning.pBuffer->GetData() + (first + i) * skinning.pBuffer->GetStride() +
                            skinning.pBuffer->GetPositionOffset(),
                        sizeof(skinned));
            EXPECT_NEAR(skinned[0], expected, 1e-5f) << row.iJointCount << "/" << int(row.iSecondJoint);
        }
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
