/*
 * Creates buffers on the fixture's oDevice, fills them through Lock and Unlock, and compares the
 * result with what GL holds or with the GL calls a recorder saw. Some tests alter the device
 * itself, by restarting it or by switching a capability flag, and the order of those steps against
 * Create, Load and Release is what they are about. Each buffer arrives through an out pointer and
 * is given back with Release. The last test feeds hand-written vertex records through a file to
 * check the layouts that loading produces.
 */
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLCallRecorder.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

// Vertex and index buffers with their card copies on llvmpipe: what each unlock sends,
// read back from GL, and what becomes of the names of a context that was shut down.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using VB = GFXVertexBuffer;

// Adds nothing to the fixture: TEST_F names a suite after its class, so this gives the tests below
// their own suite name.
class GFXBufferDevice : public Quarrion::Tests::GFXDeviceFixture
{
};

// The card's bytes of a buffer from byte first, size bytes long.
std::vector<uint8_t> CardRange(GLenum target, uint32_t name, uint32_t first, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    // GL reads from whatever is bound to the target, so the buffer is bound just for the read.
    // Afterwards the target is left at 0, not at its earlier binding.
    glDriver.glBindBufferARB(target, name);
    glDriver.glGetBufferSubDataARB(target, first, size, bytes.data());
    glDriver.glBindBufferARB(target, 0);
    return bytes;
}

TEST_F(GFXBufferDevice, EveryWriteUnlockLeavesTheCardCopyEqualToTheSystemCopy)
{
    VB* vb = nullptr;
    ASSERT_TRUE(VB::Create(VB::kVertexFormatPositionColorTexture, VB::kUsageStreamed, 16, &vb));
    GFXIndexBuffer* ib = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(4, VB::kUsageStreamed, 16, &ib));
    // Without a name there would be no card copy for CardRange to read, so the test stops here.
    ASSERT_NE(vb->GetHardwareHandle(), 0u);
    ASSERT_NE(ib->GetHardwareHandle(), 0u);
    // The fixed seed makes every run write the same bytes.
    std::mt19937 random(3);
    // Windows written in place keep the whole card copy equal to the system copy; a
    // discarding window renews the card's storage, so only that window is defined
    // after it.
    const struct
    {
        // A count of 0 means everything from iFirst to the end, so {0, 0} covers all 16 elements
        // and {12, 4} just the last four.
        uint32_t iFirst, iCount;
        uint8_t iOption;
    } windows[] = {{0, 0, 0}, {3, 5, 0}, {12, 4, 2}, {0, 4, 1}, {0, 0, 1}, {7, 1, 2}};
    bool discarded = false;
    for (const auto& w : windows)
    {
        // Stays set once a partial discard has happened, because the card's bytes outside that
        // window are undefined from then on.
        discarded = discarded || (w.iOption == VB::kLockOptionDiscard && w.iCount != 0);
        const uint32_t count = w.iCount ? w.iCount : 16 - w.iFirst;
        const uint32_t stride = vb->GetStride();
        ASSERT_TRUE(vb->Lock(VB::kLockModeWrite, w.iFirst, w.iCount, w.iOption));
        // GetLockSize counts bytes, not vertices, and the cast keeps the low byte of each random
        // number.
        for (uint32_t i = 0; i < vb->GetLockSize(); ++i)
            vb->GetLockedData()[i] = static_cast<uint8_t>(random());
        vb->Unlock();
        // Compared after Unlock, since that is the step that sends the window to the card.
        EXPECT_EQ(CardRange(GL_ARRAY_BUFFER_ARB, vb->GetHardwareHandle(), w.iFirst * stride, count * stride),
                  std::vector<uint8_t>(vb->GetData() + w.iFirst * stride, vb->GetData() + (w.iFirst + count) * stride))
            << w.iFirst << " " << int(w.iOption);
        ASSERT_TRUE(ib->Lock(VB::kLockModeWrite, w.iFirst, w.iCount, w.iOption));
        for (uint32_t i = 0; i < count * 4; ++i)
            ib->GetLockedData()[i] = static_cast<uint8_t>(random());
        ib->Unlock();
        EXPECT_EQ(CardRange(GL_ELEMENT_ARRAY_BUFFER_ARB, ib->GetHardwareHandle(), w.iFirst * 4, count * 4),
                  std::vector<uint8_t>(ib->GetData() + w.iFirst * 4, ib->GetData() + (w.iFirst + count) * 4))
            << w.iFirst << " " << int(w.iOption);
        // A window with count 0 has just rewritten all 16 elements, so the whole buffers are
        // compared even after a discard. A partial window after a discard is checked only over its
        // own range, above.
        if (discarded && w.iCount != 0)
            continue;
        EXPECT_EQ(CardRange(GL_ARRAY_BUFFER_ARB, vb->GetHardwareHandle(), 0, 16 * stride),
                  std::vector<uint8_t>(vb->GetData(), vb->GetData() + 16 * stride))
            << w.iFirst << " " << int(w.iOption);
        EXPECT_EQ(CardRange(GL_ELEMENT_ARRAY_BUFFER_ARB, ib->GetHardwareHandle(), 0, 64),
                  std::vector<uint8_t>(ib->GetData(), ib->GetData() + 64))
            << w.iFirst << " " << int(w.iOption);
    }
    vb->Release();
    ib->Release();
}

TEST_F(GFXBufferDevice, ReadLocksCallNoGLAndTheDiscardOptionRenewsTheStorage)
{
    VB* vb = nullptr;
    ASSERT_TRUE(VB::Create(VB::kVertexFormatPositionNormalTexture, VB::kUsageStreamed, 8, &vb));
    // Kept to show at the end that renewing the storage does not change the buffer's name.
    const uint32_t name = vb->GetHardwareHandle();
    {
        // This recorder has its own scope, apart from those of the write locks below. The read
        // lock asks for a discard on purpose: for a read the option has no effect, and even the
        // bind is left out.
        Quarrion::Tests::GLCallRecorder recorder;
        ASSERT_TRUE(vb->Lock(VB::kLockModeRead, 0, 0, VB::kLockOptionDiscard));
        vb->Unlock();
        EXPECT_TRUE(recorder.Calls().empty());
    }
    const struct
    {
        uint8_t iOption;
        size_t iRenewals;
    } rows[] = {{VB::kLockOptionNone, 0}, {VB::kLockOptionDiscard, 1}, {VB::kLockOptionNoOverwrite, 0}};
    for (const auto& row : rows)
    {
        Quarrion::Tests::GLCallRecorder recorder;
        ASSERT_TRUE(vb->Lock(VB::kLockModeWrite, 2, 3, row.iOption));
        vb->Unlock();
        const auto renewals = recorder.CallsOf("glBufferDataARB");
        ASSERT_EQ(renewals.size(), row.iRenewals) << int(row.iOption);
        if (row.iRenewals)
        {
            // 256 bytes is the whole buffer, 8 vertices of 32 bytes, although only three are
            // locked. The null pointer makes GL allocate storage without filling it.
            EXPECT_EQ(renewals[0], Quarrion::Tests::Call("glBufferDataARB", GLenum(GL_ARRAY_BUFFER_ARB),
                                                         GLsizeiptrARB(256), nullptr, GLenum(GL_STREAM_DRAW_ARB)));
        }
        const auto writes = recorder.CallsOf("glBufferSubDataARB");
        ASSERT_EQ(writes.size(), 1u);
        // Only the locked window is sent: from 2 * 32 = 64, for 3 * 32 = 96 bytes.
        EXPECT_EQ(writes[0], Quarrion::Tests::Call("glBufferSubDataARB", GLenum(GL_ARRAY_BUFFER_ARB),
                                                   GLintptrARB(64), GLsizeiptrARB(96), vb->GetData()));
        // Two with or without a renewal, so renewing the storage costs no extra bind.
        EXPECT_EQ(recorder.Count("glBindBufferARB"), 2u);
    }
    EXPECT_EQ(vb->GetHardwareHandle(), name);
    vb->Release();
}

TEST_F(GFXBufferDevice, BuffersOfAShutDownContextForgetTheirNamesInsteadOfDeletingNewOnes)
{
    VB* oldVertices = nullptr;
    GFXIndexBuffer* oldIndices = nullptr;
    ASSERT_TRUE(VB::Create(VB::kVertexFormatColor, VB::kUsageStatic, 4, &oldVertices));
    ASSERT_TRUE(GFXIndexBuffer::Create(2, VB::kUsageStatic, 6, &oldIndices));
    ASSERT_NE(oldVertices->GetHardwareHandle(), 0u);
    ASSERT_NE(oldIndices->GetHardwareHandle(), 0u);
    // The old buffers are still alive when their context goes, which is the situation under test;
    // releasing them first would check nothing.
    oDevice.Shutdown();
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(oDevice, kWidth, kHeight));
    // The old names mean nothing in the new context: the buffers draw from memory.
    EXPECT_EQ(oldVertices->GetHardwareHandle(), 0u);
    EXPECT_EQ(oldIndices->GetHardwareHandle(), 0u);
    // Made before the old buffers are released, as the new context may hand out the same numbers
    // again. A delete by an old name would then hit one of these, and glIsBufferARB below would
    // report it.
    VB* newVertices = nullptr;
    GFXIndexBuffer* newIndices = nullptr;
    ASSERT_TRUE(VB::Create(VB::kVertexFormatColor, VB::kUsageStatic, 4, &newVertices));
    ASSERT_TRUE(GFXIndexBuffer::Create(2, VB::kUsageStatic, 6, &newIndices));
    oldVertices->Release();
    oldIndices->Release();
    EXPECT_TRUE(glDriver.glIsBufferARB(newVertices->GetHardwareHandle()));
    EXPECT_TRUE(glDriver.glIsBufferARB(newIndices->GetHardwareHandle()));
    // Copied out first, because newVertices must not be touched after its Release.
    const uint32_t name = newVertices->GetHardwareHandle();
    newVertices->Release();
    newIndices->Release();
    EXPECT_FALSE(glDriver.glIsBufferARB(name)) << "a buffer of the open context is deleted";
}

TEST_F(GFXBufferDevice, ARefusedCardCopyLeavesAWorkingSystemCopy)
{
    // A device without buffer objects grants none.
    auto& caps = const_cast<GFXDevice::Caps&>(oDevice.GetCaps());
    caps.bVertexBufferObject = false;
    VB* vb = nullptr;
    ASSERT_TRUE(VB::Create(VB::kVertexFormatColor, VB::kUsageStatic, 4, &vb));
    // The flag matters while Create runs. The lock below then works on a nameless buffer although
    // the device offers buffer objects again.
    caps.bVertexBufferObject = true;
    EXPECT_EQ(vb->GetHardwareHandle(), 0u);
    ASSERT_TRUE(vb->Lock(VB::kLockModeWrite, 0, 0, 0));
    vb->GetLockedData()[5] = 9;
    vb->Unlock();
    EXPECT_EQ(vb->GetData()[5], 9);
    vb->Release();
}

TEST_F(GFXBufferDevice, ADeviceWantingReversedLayoutsGetsFormats16And17AtLoad)
{
    Quarrion::Tests::TemporaryFolder folder;
    const std::string path = folder.Join("records");
    {
        // Format 6 (P C uv), format 1 (P N uv), format 2 (skinned) and format 3.
        const float format6[6] = {1, 2, 3, 0, 0.25f, 0.75f};
        const float format1[8] = {1, 2, 3, 4, 5, 6, 0.25f, 0.75f};
        uint8_t format2[40] = {};
        const uint8_t colour[4] = {1, 2, 3, 4};
        File file;
        ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        // The byte 24 is the vertex size, six floats of 4 bytes, and 6 is the format. The records
        // below follow the same pattern with 32, 40 and 4 bytes, each holding a single vertex.
        file << 0xFFFFFFFFu << uint8_t(1) << 1u << uint8_t(24) << uint8_t(6);
        file.WriteBuffer(format6, 4, 6);
        file << 0xFFFFFFFFu << uint8_t(1) << 1u << uint8_t(32) << uint8_t(1);
        file.WriteBuffer(format1, 4, 8);
        file << 0xFFFFFFFFu << uint8_t(1) << 1u << uint8_t(40) << uint8_t(2);
        file.WriteBuffer(format2, 1, 40);
        file << 0xFFFFFFFFu << uint8_t(1) << 1u << uint8_t(4) << uint8_t(3);
        file.WriteBuffer(colour, 1, 4);
        // Closed before the same path is opened for loading, so that all four records are in the
        // file by then.
        ASSERT_TRUE(file.Close());
    }
    auto& caps = const_cast<GFXDevice::Caps&>(oDevice.GetCaps());
    // Set before the first Load, because the layout is rearranged while loading.
    caps.bCompactStreamingLayout = true;
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    const struct
    {
        // The rows must keep the order of the records, since each Load continues where the last
        // one stopped.
        uint8_t iFormat;
        bool bWarns;
        // Position 1 2 3, colour 0, uv turns into uv, colour, position as format 16; format 17
        // likewise puts uv first, then normal, then position. Format 2 keeps its number but logs
        // one warning, and format 3 is kept without one.
        std::vector<float> aFirstWords;
    } rows[] = {{16, false, {0.25f, 0.75f, 0, 1, 2, 3}},
                {17, false, {0.25f, 0.75f, 4, 5, 6, 1, 2, 3}},
                {2, true, {0, 0}},
                {3, false, {}}};
    for (const auto& row : rows)
    {
        // A fresh capture for each row keeps one record's warning out of the next row's count.
        Quarrion::Tests::LogCapture log;
        VB* vb = nullptr;
        ASSERT_TRUE(VB::CreateEmpty(&vb));
        EXPECT_TRUE(vb->Load(file));
        EXPECT_EQ(vb->GetVertexFormat(), row.iFormat);
        EXPECT_EQ(log.Warnings().size(), row.bWarns ? 1u : 0u) << int(row.iFormat);
        for (size_t w = 0; w < row.aFirstWords.size(); ++w)
        {
            float value;
            // GetData points to bytes, so the word is copied into a float instead of being read
            // through a cast pointer.
            std::memcpy(&value, vb->GetData() + 4 * w, 4);
            EXPECT_EQ(value, row.aFirstWords[w]) << int(row.iFormat) << " word " << w;
        }
        vb->Release();
    }
    caps.bCompactStreamingLayout = false;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
