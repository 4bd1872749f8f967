// Polygon trails: their files and setters, and trail instances run frame by frame.
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/ByteWriter.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;

// Builds a trail file by hand in the order that Load and Save must keep. The three colours, with
// the middle one second, and the end spacing are fixed, and the colours all differ, so that two
// swapped ones would show.
std::string TraFile(uint32_t flags, uint16_t count, float life, uint8_t middle, float step, const std::string& texture)
{
    ByteWriter w;
    w.Header("TwX", 1).U32(flags).U16(count).F32(life).U8(middle).F32(step);
    w.U32(0x11223344).U32(0x55667788).U32(0x99AABBCC).F32(0.25f).Text(texture);
    return w.sBytes;
}

class PolygonTrails : public GFXTextureKernelFixture
{
protected:
    void SetUp() override
    {
        GFXTextureKernelFixture::SetUp();
        std::filesystem::create_directories(oFolder.Join("Resources/Trails"));
    }
    // The name given here is what Load and Save look for under Resources/Trails, so it must match
    // the one passed to Path.
    GFXPolygonTrail* Make(const std::string& name)
    {
        auto* trail = static_cast<GFXPolygonTrail*>(
            Keep(oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypePolygonTrail)));
        trail->SetName(String(name.c_str()));
        return trail;
    }
    std::string Path(const std::string& name) { return "Resources/Trails/" + name + ".tra"; }
};

TEST_F(PolygonTrails, FilesReadAndWriteEveryFieldInOrder)
{
    GFXPolygonTrail* fresh = Make("fresh");
    EXPECT_EQ(fresh->GetFlags(), 0u);
    EXPECT_EQ(fresh->GetStartColor().GetRGBA(), 0x80808080u);
    EXPECT_EQ(fresh->GetMiddleColor().GetRGBA(), 0x80808040u);
    EXPECT_EQ(fresh->GetEndColor().GetRGBA(), 0x80808000u);
    EXPECT_EQ(fresh->GetSegmentEndSpacing(), 0.0f);
    EXPECT_FLOAT_EQ(fresh->GetSegmentGenerationStep(), 0.1f);
    EXPECT_EQ(fresh->GetSegmentMaxCount(), 32);
    EXPECT_EQ(fresh->GetSegmentMiddleTime(), 127);
    EXPECT_EQ(fresh->GetSegmentLifeTime(), 1.0f);

    // The length is given because the bytes hold zeros, at which a string made from the bare
    // literal would end.
    oFolder.WriteFile("Resources/Textures/streak.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\1\2\3", 21));
    const std::string bytes = TraFile(0x5, 12, 2.5f, 200, 0.05f, "streak");
    oFolder.WriteFile(Path("swish"), bytes);
    GFXPolygonTrail* trail = Make("swish");
    ASSERT_TRUE(trail->Load());
    EXPECT_EQ(trail->GetFlags(), 0x5u);
    EXPECT_EQ(trail->GetSegmentMaxCount(), 12);
    EXPECT_EQ(trail->GetSegmentLifeTime(), 2.5f);
    EXPECT_EQ(trail->GetSegmentMiddleTime(), 200);
    EXPECT_EQ(trail->GetSegmentGenerationStep(), 0.05f);
    EXPECT_EQ(trail->GetMiddleColor().GetRGBA(), 0x55667788u);
    EXPECT_EQ(trail->GetSegmentEndSpacing(), 0.25f);
    ASSERT_NE(trail->GetTexture(), nullptr);
    EXPECT_FALSE(trail->HasBeenModified());
    // Saving what was loaded must give the same bytes, which also checks fields not compared
    // above, such as the start and end colours.
    ASSERT_TRUE(trail->Save());
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(oFolder.Join(Path("swish"))), bytes);

    Array<ResourceRef> references;
    EXPECT_TRUE(trail->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    EXPECT_FALSE(trail->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    EXPECT_EQ(references.GetCount(), 1u);

    // Setters mark the trail modified; the middle time is a fraction of the life.
    trail->SetUseAutoStart(false)->SetUseAdditiveBlending(false)->SetSegmentMiddleTime(0.5f);
    EXPECT_TRUE(trail->HasBeenModified());
    // The flags were 0x5, so those two bits are auto start and additive blending.
    EXPECT_EQ(trail->GetFlags(), 0u);
    // Half of 255 is 127.5, cut to 127.
    EXPECT_EQ(trail->GetSegmentMiddleTime(), 127);

    // A missing texture is warned about; a short file changes nothing.
    oFolder.WriteFile(Path("lost"), TraFile(0, 4, 1.0f, 1, 0.1f, "gone"));
    Quarrion::Tests::LogCapture log;
    GFXPolygonTrail* lost = Make("lost");
    ASSERT_TRUE(lost->Load());
    EXPECT_EQ(lost->GetTexture(), nullptr);
    ASSERT_FALSE(log.Warnings().empty());
    EXPECT_EQ(log.Warnings().back().sText, "Could not load texture");
    // The fields between the header and the texture name take 31 bytes, so 20 cannot hold them.
    // The count must stay at the default 32, not become the file's 12.
    oFolder.WriteFile(Path("short"), bytes.substr(0, 20));
    GFXPolygonTrail* cut = Make("short");
    EXPECT_FALSE(cut->Load());
    EXPECT_EQ(cut->GetSegmentMaxCount(), 32);
}

class TrailInstances : public PolygonTrails
{
protected:
    void SetUp() override
    {
        PolygonTrails::SetUp();
        pTrail = Make("trail");
        // Auto start spares the tests a first Play, and a life of 100 keeps segments from ageing
        // out unless a test sets its own.
        pTrail->SetUseAutoStart(true)->SetSegmentMaxCount(32)->SetSegmentLifeTime(100.0f);
        oInstance.SetPolygonTrail(pTrail);
    }
    // The instance is a member and outlives this call, so it must let go of the trail before the
    // base fixture is torn down.
    void TearDown() override
    {
        oInstance.SetPolygonTrail(nullptr);
        PolygonTrails::TearDown();
    }
    // The segments form a ring, the newest lying count - 1 places after the oldest: with 32 slots,
    // 32 segments and the oldest at 1, (1 + 32 - 1) mod 32 gives slot 0. Needs at least one live
    // segment.
    const GFXPolygonTrailInstance::Segment& Newest()
    {
        return oInstance.GetSegmentAt(static_cast<uint16_t>(
            (oInstance.GetOldestSegmentIndex() + oInstance.GetSegmentCount() - 1) % oInstance.GetMaxSegmentCount()));
    }

    GFXPolygonTrail* pTrail = nullptr;
    GFXPolygonTrailInstance oInstance;
};

TEST_F(TrailInstances, OneSegmentEverySeventhFrameOfASixtieth)
{
    // The first frame makes the ring.
    oInstance.RunOneFrame(1.0f / 60.0f);
    // That frame makes no segment, and its time does not count towards the first one.
    ASSERT_EQ(oInstance.GetMaxSegmentCount(), 32);
    std::vector<int> madeAt;
    for (int frame = 1; frame <= 35; ++frame)
    {
        const uint16_t before = oInstance.GetSegmentCount();
        oInstance.RunOneFrame(1.0f / 60.0f);
        // A changed count marks a new segment only while the ring is not full and nothing ages
        // out, which holds for these five.
        if (oInstance.GetSegmentCount() != before)
            madeAt.push_back(frame);
    }
    // Six steps sum to the generation step, which is not above it; the seventh makes one
    // and drops the rest.
    EXPECT_EQ(madeAt, std::vector<int>({7, 14, 21, 28, 35}));
}

TEST_F(TrailInstances, TheThirtyThirdSegmentOverwritesTheOldest)
{
    // With a step of 0 each frame after the first makes a segment, so 33 frames overfill the 32
    // slots by one.
    pTrail->SetSegmentGenerationStep(0.0f);
    Transform transform;
    transform.SetTranslation(Vector3(100, 0, 0), Transform::kParentSpace);
    transform.Update();
    oInstance.SetTransform(&transform);
    oInstance.RunOneFrame(0.01f);
    for (int k = 0; k < 33; ++k)
    {
        // The z coordinate carries the frame number, so a slot tells which frame filled it.
        oInstance.SetAnchors(Vector3(0, 0, static_cast<float>(k)), Vector3(1, 0, static_cast<float>(k)));
        oInstance.RunOneFrame(0.01f);
    }
    EXPECT_EQ(oInstance.GetSegmentCount(), 32);
    EXPECT_EQ(oInstance.GetOldestSegmentIndex(), 1);
    // The oldest live one is the second made; the 33rd took slot 0, in world space.
    EXPECT_EQ(oInstance.GetSegmentAt(1).vPoint0, Vector3(100, 0, 1));
    EXPECT_EQ(oInstance.GetSegmentAt(0).vPoint1, Vector3(101, 0, 32));
    // The transform is local to the test, while the instance lives on into TearDown.
    oInstance.SetTransform(nullptr);
}

TEST_F(TrailInstances, SegmentsAgeOutAndThePausedFrontStaysPut)
{
    pTrail->SetSegmentLifeTime(1.0f)->SetSegmentGenerationStep(0.25f);
    oInstance.RunOneFrame(0.1f);
    // Made at the third frame (0.3 > 0.25); dropped once its own frames sum above 1.
    for (int i = 0; i < 3; ++i)
        oInstance.RunOneFrame(0.1f);
    ASSERT_EQ(oInstance.GetSegmentCount(), 1);
    // The front follows the anchors between two steps.
    oInstance.SetAnchors(Vector3(5, 0, 0), Vector3(6, 0, 0));
    // One frame of 0.1 is below the step of 0.25, so no segment is added and the newest one moves
    // to the anchors.
    oInstance.RunOneFrame(0.1f);
    EXPECT_EQ(Newest().vPoint0, Vector3(5, 0, 0));
    oInstance.Pause();
    EXPECT_EQ(Newest().iBreak, 1);
    oInstance.SetAnchors(Vector3(9, 0, 0), Vector3(9, 1, 0));
    oInstance.RunOneFrame(0.1f);
    EXPECT_EQ(Newest().vPoint0, Vector3(5, 0, 0));
    // Pausing stops new segments but not ageing. The five frames are twice the step and add
    // nothing, and with the two before them the age is about 0.7, still below the life of 1.
    const uint16_t paused = oInstance.GetSegmentCount();
    for (int i = 0; i < 5; ++i)
        oInstance.RunOneFrame(0.1f);
    EXPECT_EQ(oInstance.GetSegmentCount(), paused);
    // Frame times from its making: 0.1 x 10 is not above 1 (floats may say it is).
    for (int i = 0; i < 3 && oInstance.GetSegmentCount() != 0; ++i)
        oInstance.RunOneFrame(0.1f);
    EXPECT_EQ(oInstance.GetSegmentCount(), 0);

    // Play starts a new strip; Stop empties the ribbon at once and stays paused.
    oInstance.Play();
    for (int i = 0; i < 6; ++i)
        oInstance.RunOneFrame(0.1f);
    EXPECT_GT(oInstance.GetSegmentCount(), 0);
    EXPECT_EQ(Newest().iBreak, 0);
    oInstance.Stop();
    EXPECT_EQ(oInstance.GetSegmentCount(), 0);
    oInstance.RunOneFrame(0.1f);
    // This frame is longer than the step and would make a segment if Stop had not left the trail
    // paused.
    oInstance.RunOneFrame(0.3f);
    EXPECT_EQ(oInstance.GetSegmentCount(), 0);
    EXPECT_NE(oInstance.GetFlags() & GFXPolygonTrailInstance::kFlagPaused, 0u);

    // A new maximum count remakes the ring at the next frame.
    oInstance.Play();
    oInstance.RunOneFrame(0.3f);
    EXPECT_EQ(oInstance.GetSegmentCount(), 1);
    pTrail->SetSegmentMaxCount(5);
    // A frame of 0.3 is long enough for a segment, but like the very first frame this one only
    // makes the ring, and the old segment is gone with the old ring.
    oInstance.RunOneFrame(0.3f);
    EXPECT_EQ(oInstance.GetMaxSegmentCount(), 5);
    EXPECT_EQ(oInstance.GetSegmentCount(), 0);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
