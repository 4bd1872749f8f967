/*
 * Checks how the controller turns the clips of a bank into a pose for its owner object or for the
 * joints of a skeleton. A frame moves the cursor of each blend level by its speed and mode,
 * samples the level's clip there, and blends the samples by weight. Most tests fill the bank first
 * and attach it afterwards, because attaching sets up level 0 from the first clip; they then set
 * levels and read back the transform, the skinning data or the level itself. The last tests cover
 * the controller's record in a file, in which older versions hold fewer fields.
 */
#include "EngineCore/HighLevel/Animation/AnimController.h"

#include "AnimTestSupport.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimSlerp.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{


// A clip of channels each holding constant translation and rotation keys over a range.
class ClipBuilder
{
public:
    // The builder owns the clip until Take hands it over. If Take is not called, the destructor
    // releases it.
    ClipBuilder() { AnimClip::Create(&pClip); }
    ~ClipBuilder()
    {
        if (pClip)
            pClip->Release();
    }
    ClipBuilder& Translation(const char* channel, uint32_t frame, const Vector3& value)
    {
        Curve(channel, AnimTrack::kTypeTranslation, AnimCurve::kKeyTypeVector3).AddKey(frame, value);
        return *this;
    }
    ClipBuilder& Rotation(const char* channel, uint32_t frame, const Quaternion& value)
    {
        Curve(channel, AnimTrack::kTypeRotation, AnimCurve::kKeyTypeQuaternion).AddKey(frame, value);
        return *this;
    }
    ClipBuilder& Scale(const char* channel, uint32_t frame, const Vector3& value)
    {
        Curve(channel, AnimTrack::kTypeScale, AnimCurve::kKeyTypeVector3).AddKey(frame, value);
        return *this;
    }
    // The clip with its range computed; the builder lets go of it.
    AnimClip* Take()
    {
        // The range has to be computed before the clip is handed over, because a controller level
        // copies its first and last key frame from the clip. Clearing the pointer stops the
        // destructor from releasing what the caller now owns.
        pClip->ComputeKeyFrameRange();
        AnimClip* clip = pClip;
        pClip = nullptr;
        return clip;
    }

private:
    // Creates the channel and the track on first use, so keys can be added in any order of
    // channels. The key type is set again with the same value for each further key, and the keys
    // already in the curve stay.
    AnimCurve& Curve(const char* channelName, AnimTrack::Type type, AnimCurve::KeyType keyType)
    {
        const uint32_t key = Crc32::Compute(channelName);
        if (!pClip->GetChannel(key))
            pClip->AddChannel(String(channelName));
        AnimChannel* channel = pClip->GetChannel(key);
        if (!channel->GetTrack(type))
            channel->AddTrack(type);
        AnimCurve& curve = channel->GetTrack(type)->GetCurve();
        curve.SetKeyType(keyType);
        return curve;
    }
    AnimClip* pClip = nullptr;
};

// Gives each test an owner object, an empty bank and a controller that knows the owner but not yet
// the bank. Tests attach the bank once it has clips.
class AnimControllerTest : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        ASSERT_TRUE(AnimBank::Create(&pBank));
        pObject = Make();
        ASSERT_NE(pObject, nullptr);
        oController.SetObject(pObject);
    }
    void TearDown() override
    {
        // The controller is a member and outlives this call, so it has to let go of the bank here,
        // before the test's own reference is released.
        oController.SetAnimBank(nullptr);
        pBank->Release();
        ObjectFixture::TearDown();
    }
    // Puts a clip into the bank under index; the bank holds the only reference.
    void AddClip(uint32_t index, AnimClip* clip)
    {
        // The bank takes its own reference, so the one from the builder can go straight away and
        // detaching the bank later frees the clip.
        pBank->SetClip(index, clip);
        clip->Release();
    }
    // Sets level l to play clip index at a frame, with a weight.
    void Play(uint8_t l, uint32_t clipIndex, float frame, float weight)
    {
        // The clip has to be changed first: switching to another clip known to the bank moves the
        // cursor to that clip's first key frame and would overwrite a frame set earlier.
        oController.ChangeClip(l, clipIndex);
        oController.GetBlendLevel(l).fCursor = frame;
        oController.ChangePlaybackLevel(l, weight);
    }

    AnimBank* pBank = nullptr;
    Object* pObject = nullptr;
    AnimController oController;
};

TEST_F(AnimControllerTest, NewControllerPlaysTheFirstClipOfItsBankInALoop)
{
    // The bank starts at index 5, so the first clip is the entry with the lowest index and not one
    // stored at 0. The level takes the range 10 to 50 from it, while its clip index stays 0.
    AddClip(5, ClipBuilder().Translation("", 10, Vector3()).Translation("", 50, Vector3()).Take());
    AddClip(9, ClipBuilder().Translation("", 0, Vector3()).Translation("", 99, Vector3()).Take());
    oController.SetAnimBank(pBank);
    EXPECT_EQ(pBank->GetRefCount(), 2u);
    const AnimController::BlendLevel& level = oController.GetBlendLevel(0);
    EXPECT_EQ(level.iFirstKeyFrame, 10u);
    EXPECT_EQ(level.iLastKeyFrame, 50u);
    EXPECT_EQ(level.fCursor, 10.0f);
    EXPECT_EQ(level.ePlaybackMode, AnimController::kPlaybackModeLoop);
    EXPECT_EQ(level.fSpeed, 60.0f);
    EXPECT_EQ(level.fWeight, 1.0f);
    EXPECT_EQ(level.iClipIndex, 0u);
    EXPECT_EQ(oController.GetBlendLevel(1).fWeight, 0.0f);
    // 0x0D includes the forward bit, 0x1. Without that bit it is the 0x0C that the playback mode
    // test uses for a cursor running backwards.
    EXPECT_EQ(level.iFlags, 0x0D);

    // 15 frames a quarter second; reaching the end jumps back to the first key frame.
    const float cursors[] = {25.0f, 40.0f, 10.0f, 25.0f};
    // From 40 the next step would reach 55, past the end at 50. The cursor restarts at exactly 10,
    // and the 5 frames of overshoot are dropped, not carried into the next round.
    for (float expected : cursors)
    {
        oController.UpdateCursors(0.25f);
        EXPECT_FLOAT_EQ(level.fCursor, expected);
    }
}

TEST_F(AnimControllerTest, TwoLevelsBlendTranslationsByNormalisedWeights)
{
    AddClip(1, ClipBuilder().Translation("Body", 0, Vector3(0, 0, 0)).Take());
    AddClip(2, ClipBuilder().Translation("Body", 0, Vector3(4, 0, 0)).Scale("Body", 0, Vector3(2, 2, 2)).Take());
    oController.SetAnimBank(pBank);
    oController.SetObjectChannelName(String("Body"));
    EXPECT_EQ(oController.GetObjectChannelKey(), Crc32::Compute("Body"));
    // The weights add up to 0.8, so the levels count for 0.25 and 0.75 and x becomes 0.25 * 0 +
    // 0.75 * 4 = 3. Without normalising it would be 2.4.
    Play(0, 1, 0.0f, 0.2f);
    Play(1, 2, 0.0f, 0.6f);
    // The rotation is set beforehand so that a pass which writes a default rotation for a missing
    // track would show.
    pObject->GetTransform().SetRotation(About(Vector3(0, 1, 0), 30.0f), Transform::kParentSpace);
    ASSERT_TRUE(oController.RunOneFrame(0.0f, nullptr, false));
    EXPECT_NEAR(pObject->GetTransform().GetTranslation().x, 3.0f, 1e-5f);
    EXPECT_EQ(pObject->GetTransform().GetTranslation().y, 0.0f);
    // Only the second level has a scale: it is blended alone.
    EXPECT_EQ(pObject->GetTransform().GetScale(), Vector3(2, 2, 2));
    EXPECT_TRUE(pObject->GetTransform().GetFlags() & Transform::kHasScale);
    // No level has a rotation: the object's stays.
    ExpectQuaternionNear(pObject->GetTransform().GetRotation(Transform::kParentSpace), About(Vector3(0, 1, 0), 30.0f));
}

TEST_F(AnimControllerTest, ThreeRotationsBlendBySuccessiveSlerp)
{
    const Quaternion q0 = About(Vector3(0, 0, 1), 0.0f);
    const Quaternion q1 = About(Vector3(0, 0, 1), 90.0f);
    const Quaternion q2 = About(Vector3(1, 0, 0), 60.0f);
    AddClip(0, ClipBuilder().Rotation("", 0, q0).Take());
    AddClip(1, ClipBuilder().Rotation("", 0, q1).Take());
    AddClip(2, ClipBuilder().Rotation("", 0, q2).Take());
    oController.SetAnimBank(pBank);
    // The three weights sum to 1.5, so each level's share is 0.5 / 1.5 = 1/3, and that share is
    // the step of both slerps. Using the share of the weights blended so far would make the first
    // step 1/2. The axes differ, so the order of the levels matters to the result.
    Play(0, 0, 0.0f, 0.5f);
    Play(1, 1, 0.0f, 0.5f);
    Play(2, 2, 0.0f, 0.5f);
    ASSERT_TRUE(oController.RunOneFrame_Object(0.0f, false));
    Quaternion expected = AnimSlerp(AnimSlerp(q0, q1, 1.0f / 3.0f), q2, 1.0f / 3.0f);
    expected.Normalize();
    ExpectQuaternionNear(pObject->GetTransform().GetRotation(Transform::kParentSpace), expected);
}

TEST(AnimBlend, RotationsFollowTheShorterArcAndNearlyEqualOnesBlendLinearly)
{
    const Quaternion a = About(Vector3(0, 1, 0), 20.0f);
    const Quaternion b = About(Vector3(0, 1, 0), 100.0f);
    // A negated quaternion stands for the same rotation but lies on the far side of the sphere.
    // Blending without a sign check would take the long way round; the shorter arc from 20 to 100
    // degrees with equal weights ends at 60.
    AnimController::RotationKey keys[2] = {{1.0f, a}, {1.0f, Quaternion(-b.x, -b.y, -b.z, -b.w)}};
    Quaternion out;
    AnimController::BlendRotations(keys, 2, out);
    ExpectQuaternionNear(out, About(Vector3(0, 1, 0), 60.0f));

    const Quaternion c(0.0f, 0.0f, 0.0f, 1.0f);
    // The two rotations are so close that a slerp would divide by the sine of a tiny angle. The
    // expected values are the plain weighted sums, x being 0.75 * 0.0005 = 0.000375.
    const Quaternion d(0.0005f, 0.0f, 0.0f, 0.9999999f);
    AnimController::RotationKey close[2] = {{0.25f, c}, {0.75f, d}};
    AnimController::BlendRotations(close, 2, out);
    EXPECT_FLOAT_EQ(out.x, 0.75f * 0.0005f);
    EXPECT_FLOAT_EQ(out.w, 0.25f + 0.75f * 0.9999999f);
}

TEST_F(AnimControllerTest, WeightsAreClampedAndTinyOnesIgnored)
{
    // Weights are limited to the range 0 to 1: 2 becomes 1 and -1 becomes 0.
    oController.ChangePlaybackLevel(1, 2.0f);
    EXPECT_EQ(oController.GetBlendLevel(1).fWeight, 1.0f);
    oController.ChangePlaybackLevel(1, -1.0f);
    EXPECT_EQ(oController.GetBlendLevel(1).fWeight, 0.0f);

    AddClip(0, ClipBuilder().Translation("", 0, Vector3(1, 0, 0)).Take());
    AddClip(1, ClipBuilder().Translation("", 0, Vector3(9, 0, 0)).Take());
    oController.SetAnimBank(pBank);
    Play(0, 0, 0.0f, 1.0f);
    Play(1, 1, 0.0f, 1.0f);
    // The tiny weight is written straight into the level. If it were blended in, x would be about
    // 1.000004, which a float can tell from 1, so the exact comparison below shows that the level
    // is left out.
    oController.GetBlendLevel(1).fWeight = 0.0000005f;
    oController.RunOneFrame_Object(0.0f, false);
    EXPECT_EQ(pObject->GetTransform().GetTranslation(), Vector3(1, 0, 0));
}

TEST_F(AnimControllerTest, LevelEightIsIgnoredByEveryChange)
{
    // Levels run from 0 to 7, which makes 8 the first index out of range. Level 7 is its neighbour
    // and would be the one damaged by a limit that is off by one. The state is copied by value, as
    // a reference would change along with the level.
    AnimController::BlendLevel before = oController.GetBlendLevel(7);
    oController.ChangeClip(8, 3);
    oController.ChangePlaybackSpeed(8, 1.0f);
    oController.ChangePlaybackLevel(8, 0.5f);
    oController.ChangePlaybackKeyFrameBegin(8, 5);
    oController.ChangePlaybackKeyFrameEnd(8, 5);
    oController.ChangePlaybackMode(8, AnimController::kPlaybackModeOnce);
    oController.ChangePlaybackIgnoreIfCursorOutOfRange(8, false);
    oController.ChangePlaybackIgnoreNotAnimatedChannels(8, false);
    oController.ChangeSkeletonScale(8, 3.0f);
    const AnimController::BlendLevel& after = oController.GetBlendLevel(7);
    EXPECT_EQ(after.iClipIndex, before.iClipIndex);
    EXPECT_EQ(after.fSpeed, before.fSpeed);
    EXPECT_EQ(after.iFlags, before.iFlags);
    EXPECT_EQ(after.fSkeletonScale, before.fSkeletonScale);
}

TEST_F(AnimControllerTest, RangeChangesPullTheCursorIn)
{
    AnimController::BlendLevel& level = oController.GetBlendLevel(2);
    level.fCursor = 4.0f;
    // A new begin lifts a cursor that lies before it, from 4 to 6. A new end of 20 leaves the
    // cursor alone as it is still within the range.
    oController.ChangePlaybackKeyFrameBegin(2, 6);
    EXPECT_EQ(level.fCursor, 6.0f);
    oController.ChangePlaybackKeyFrameEnd(2, 20);
    EXPECT_EQ(level.fCursor, 6.0f);
    // The new end lies before the begin of 6, and the cursor still follows it down to 3.
    oController.ChangePlaybackKeyFrameEnd(2, 3);
    EXPECT_EQ(level.fCursor, 3.0f);
    // Changing the mode clears the out-of-range flag, so a level that has run to its end can take
    // part again.
    level.iFlags |= AnimController::kLevelFlagOutOfRange;
    oController.ChangePlaybackMode(2, AnimController::kPlaybackModeOnce);
    EXPECT_FALSE(level.iFlags & AnimController::kLevelFlagOutOfRange);
}

TEST_F(AnimControllerTest, CursorsMoveByTheirPlaybackMode)
{
    // The range is 0 to 10. Once modes stop at the end they run towards and loops jump to the
    // opposite end, dropping the overshoot. The mirrored loop reflects it and turns round: 9 + 3 =
    // 12 is 2 too far and becomes 8 going backwards, and 1 - 3 = -2 becomes 2 going forwards. The
    // unknown mode 7 leaves the cursor where it is.
    const struct
    {
        uint32_t mode;
        float cursor;
        bool forward;
        float step;
        float expected;
        bool expectedForward;
    } cases[] = {
        {AnimController::kPlaybackModeOnce, 8.0f, true, 3.0f, 10.0f, true},
        {AnimController::kPlaybackModeOnceReversed, 2.0f, true, 3.0f, 0.0f, true},
        {AnimController::kPlaybackModeLoop, 9.0f, true, 3.0f, 0.0f, true},
        {AnimController::kPlaybackModeLoop, 5.0f, true, 3.0f, 8.0f, true},
        {AnimController::kPlaybackModeLoopReversed, 2.0f, true, 3.0f, 10.0f, true},
        {AnimController::kPlaybackModeLoopMirrored, 9.0f, true, 3.0f, 8.0f, false},
        {AnimController::kPlaybackModeLoopMirrored, 1.0f, false, 3.0f, 2.0f, true},
        {AnimController::kPlaybackModeLoopMirrored, 4.0f, false, 3.0f, 1.0f, false},
        {7, 4.0f, true, 3.0f, 4.0f, true},
    };
    for (const auto& c : cases)
    {
        AnimController::BlendLevel& level = oController.GetBlendLevel(3);
        level.ePlaybackMode = c.mode;
        level.iFirstKeyFrame = 0;
        level.iLastKeyFrame = 10;
        level.fCursor = c.cursor;
        // With an update of one second the speed equals the step in frames. No bank is attached,
        // so UpdateCursors is called directly; a whole frame without a bank would not move the
        // cursors.
        level.fSpeed = c.step;
        level.iFlags = c.forward ? 0x0D : 0x0C;
        oController.UpdateCursors(1.0f);
        EXPECT_FLOAT_EQ(level.fCursor, c.expected) << c.mode << " " << c.cursor;
        EXPECT_EQ((level.iFlags & AnimController::kLevelFlagForward) != 0, c.expectedForward) << c.mode;
    }
}

TEST_F(AnimControllerTest, OncePlaybackDropsOutTheUpdateAfterReachingItsEnd)
{
    AddClip(0, ClipBuilder().Translation("", 0, Vector3(0, 0, 0)).Translation("", 10, Vector3(10, 0, 0)).Take());
    oController.SetAnimBank(pBank);
    for (bool ignore : {true, false})
    {
        // Setting the mode also clears the out-of-range flag that the first round leaves behind,
        // so the second round starts from a playing level.
        oController.ChangePlaybackMode(0, AnimController::kPlaybackModeOnce);
        oController.ChangePlaybackIgnoreIfCursorOutOfRange(0, ignore);
        AnimController::BlendLevel& level = oController.GetBlendLevel(0);
        level.fCursor = 0.0f;
        // At the default speed of 60, a tenth of a second is 6 frames. The first step gives 6, the
        // second would give 12 and stops at 10, and the third finds the cursor already at the end.
        const float cursors[] = {6.0f, 10.0f, 10.0f};
        for (float expected : cursors)
        {
            oController.RunOneFrame(0.1f, nullptr, false);
            EXPECT_FLOAT_EQ(level.fCursor, expected);
        }
        // The flag is set only when the level is told to ignore a cursor out of range. Otherwise
        // the level stays active and holds its end pose.
        EXPECT_EQ((level.iFlags & AnimController::kLevelFlagOutOfRange) != 0, ignore);
        // The end pose was applied; an out-of-range level no longer poses.
        EXPECT_FLOAT_EQ(pObject->GetTransform().GetTranslation().x, 10.0f);
        // The object is moved away from the end pose to see whether the next frame writes it
        // again: an ignored level leaves 0, and a held one puts back 10.
        pObject->GetTransform().SetTranslation(Vector3(), Transform::kParentSpace);
        oController.RunOneFrame(0.1f, nullptr, false);
        EXPECT_FLOAT_EQ(pObject->GetTransform().GetTranslation().x, ignore ? 0.0f : 10.0f);
    }
}

TEST_F(AnimControllerTest, WithoutABankNothingMoves)
{
    const float cursor = oController.GetBlendLevel(0).fCursor;
    // A missing bank is not a failure for the whole frame, which returns true even with a full
    // second to play. The joint pass called by itself returns false, since it posed nothing.
    EXPECT_TRUE(oController.RunOneFrame(1.0f, nullptr, true));
    EXPECT_EQ(oController.GetBlendLevel(0).fCursor, cursor);
    EXPECT_FALSE(oController.RunOneFrame_Joints(0.0f, true));
}

TEST_F(AnimControllerTest, UpdateIntervalFollowsTheScreenSize)
{
    // The interval is 0 from a screen size of 0.5 upwards and 0.2 from 0.1 downwards, with a
    // straight line between. For 0.2 that is (0.5 - 0.2) / (0.5 - 0.1) = 0.75 of 0.2, which is
    // 0.15.
    oController.SetUpdateIntervals(0.0f, 0.2f);
    oController.SetUpdateScreenSizes(0.5f, 0.1f);
    const struct
    {
        float size, interval;
    } cases[] = {{0.3f, 0.1f}, {0.5f, 0.0f}, {0.9f, 0.0f}, {0.1f, 0.2f}, {0.0f, 0.2f}, {0.2f, 0.15f}};
    for (const auto& c : cases)
        EXPECT_NEAR(oController.ComputeUpdateInterval(c.size), c.interval, 1e-6f) << c.size;
    // Equal sizes leave no slope to interpolate on, and the division would be by zero. At the
    // shared size the full rate applies.
    oController.SetUpdateScreenSizes(0.5f, 0.5f);
    EXPECT_EQ(oController.ComputeUpdateInterval(0.5f), 0.0f);
}

TEST_F(AnimControllerTest, DistantObjectsPoseLessOften)
{
    // The translation equals the frame number and stays at 0 or above, so an x of -1 can only mean
    // that the object was not posed. The range of 1000 frames is long enough that the loop does
    // not restart during the test.
    AddClip(0, ClipBuilder().Translation("", 0, Vector3(0, 0, 0)).Translation("", 1000, Vector3(1000, 0, 0)).Take());
    oController.SetAnimBank(pBank);
    oController.SetUpdateIntervals(0.0f, 0.2f);
    oController.SetUpdateScreenSizes(0.5f, 0.1f);
    Object* camera = Make(Object::kTypeCamera);
    ASSERT_NE(camera->GetCameraAttributes(), nullptr);
    pObject->UpdateBoundingBox();
    // The owner's box is a unit cube: a screen size of 0.3 gives an interval of 0.1 s.
    const float distance = std::sqrt(3.0f) * camera->GetCameraAttributes()->GetInverseDoubleTangent() / 0.3f;
    camera->GetTransform().SetTranslation(Vector3(0, 0, distance), Transform::kParentSpace);
    // The first frame poses at once. After that two steps of 0.04 s make 0.08 s, short of the
    // interval of 0.1 s, and the third makes 0.12 s, so every third frame poses.
    const bool posed[] = {true, false, false, true, false, false, true};
    for (size_t frame = 0; frame < std::size(posed); ++frame)
    {
        // The marker is put back before each frame, as a pose from an earlier frame would
        // otherwise look like a new one.
        pObject->GetTransform().SetTranslation(Vector3(-1, 0, 0), Transform::kParentSpace);
        oController.RunOneFrame(0.04f, camera, false);
        EXPECT_EQ(pObject->GetTransform().GetTranslation().x != -1.0f, posed[frame]) << frame;
    }
    // Close up, every frame poses; forced, whatever the distance.
    camera->GetTransform().SetTranslation(Vector3(0, 0, 1.0f), Transform::kParentSpace);
    pObject->GetTransform().SetTranslation(Vector3(-1, 0, 0), Transform::kParentSpace);
    oController.RunOneFrame(0.01f, camera, false);
    EXPECT_NE(pObject->GetTransform().GetTranslation().x, -1.0f);
    // At this distance the object is tiny on screen and 0.01 s is far below the longest interval,
    // so only the last argument of the next call can make it pose.
    camera->GetTransform().SetTranslation(Vector3(0, 0, 1e6f), Transform::kParentSpace);
    pObject->GetTransform().SetTranslation(Vector3(-1, 0, 0), Transform::kParentSpace);
    oController.RunOneFrame(0.01f, camera, true);
    EXPECT_NE(pObject->GetTransform().GetTranslation().x, -1.0f);
}

TEST_F(AnimControllerTest, ChangeClipTakesTheClipRangeOnlyForAKnownClip)
{
    AddClip(4, ClipBuilder().Translation("", 12, Vector3()).Translation("", 30, Vector3()).Take());
    oController.SetAnimBank(pBank);
    AnimController::BlendLevel& level = oController.GetBlendLevel(1);
    // The level starts with nothing but the out-of-range flag. Switching to a known clip clears it
    // and sets forward, so a level that had finished starts over in the new clip.
    level.iFlags = AnimController::kLevelFlagOutOfRange;
    oController.ChangeClip(1, 4);
    EXPECT_EQ(level.iFirstKeyFrame, 12u);
    EXPECT_EQ(level.iLastKeyFrame, 30u);
    EXPECT_EQ(level.fCursor, 12.0f);
    EXPECT_EQ(level.iFlags, AnimController::kLevelFlagForward);
    level.fCursor = 20.0f;
    // Choosing the clip that already plays is no restart: the cursor stays at 20.
    oController.ChangeClip(1, 4);
    EXPECT_EQ(level.fCursor, 20.0f);
    // An index without a clip is stored all the same, but the range and the cursor keep their
    // values from the clip before.
    oController.ChangeClip(1, 77);
    EXPECT_EQ(level.iClipIndex, 77u);
    EXPECT_EQ(level.fCursor, 20.0f);
    EXPECT_EQ(level.iLastKeyFrame, 30u);
}

// Joints.

class AnimControllerJoints : public AnimControllerTest
{
protected:
    void SetUp() override
    {
        AnimControllerTest::SetUp();
        // Each joint has the rest translation (0, 1, 0) and no rotation. The tests recognise the
        // rest pose by this, as no animated value uses the same translation.
        pSkeleton = new GFXSkeleton();
        for (const char* name : {"Hip", "Knee", "Foot"})
            pSkeleton->AddJoint(String(name), Vector3(0, 1, 0), Quaternion(), 0);
        oData.SetSkeleton(pSkeleton);
        ASSERT_EQ(oData.GetJointCount(), 3u);
    }
    void TearDown() override
    {
        // Both objects were created by the fixture, and its references are given back here before
        // the base class tears down the bank and the objects.
        pData->Release();
        pSkeleton->Release();
        AnimControllerTest::TearDown();
    }
    // Finds a joint by the key of its name, so the tests do not depend on the order in which the
    // skeleton keeps its joints. An unknown name is reported as a failure and yields a static
    // dummy, as a reference has to refer to something.
    const GFXSkinningData::Joint& Pose(const char* name)
    {
        for (uint32_t j = 0; j < pSkeleton->GetJointCount(); ++j)
            if (pSkeleton->GetJointKeyAt(j) == Crc32::Compute(name))
                return oData.GetJointAt(j);
        static GFXSkinningData::Joint none;
        ADD_FAILURE() << name;
        return none;
    }

    // Static because it initialises a member, before the body of SetUp has run.
    static GFXSkinningData* NewPose()
    {
        GFXSkinningData* data = nullptr;
        GFXSkinningData::Create(&data);
        return data;
    }

    GFXSkeleton* pSkeleton = nullptr;
    GFXSkinningData* pData = NewPose();
    // Bound to what pData points to, so it has to be declared after pData: members are initialised
    // in the order of their declaration.
    GFXSkinningData& oData = *pData;
};

TEST_F(AnimControllerJoints, LevelsWithoutAJointChannelGiveTheRestPoseOrNothing)
{
    const Quaternion bend = About(Vector3(1, 0, 0), 40.0f);
    AddClip(0, ClipBuilder().Translation("Hip", 0, Vector3(2, 0, 0)).Rotation("Hip", 0, bend).Take());
    AddClip(1, ClipBuilder().Rotation("Knee", 0, bend).Take());
    oController.SetAnimBank(pBank);
    Play(0, 0, 0.0f, 0.5f);
    Play(1, 1, 0.0f, 0.5f);
    // Level 0 now supplies the rest pose for joints its clip lacks, while level 1 keeps the
    // default and skips them. The scale of 3 applies to animated translations only, making Hip's 2
    // into 6; Knee and Foot keep an unscaled rest translation of 1.
    oController.ChangePlaybackIgnoreNotAnimatedChannels(0, false);
    oController.ChangeSkeletonScale(0, 3.0f);
    ASSERT_TRUE(oController.PoseSkinningData(oData));
    EXPECT_EQ(oData.GetLockMode(), GFXSkinningData::kLockModeNone);
    EXPECT_TRUE(pObject->GetStatus() & 0x4);

    // Hip: level 0 only (level 1 skips joints it lacks), translation scaled.
    EXPECT_EQ(Pose("Hip").vLocalTranslation, Vector3(6, 0, 0));
    // Level 1 has no Hip channel and adds no weight here, so the full bend arrives and not half of
    // it.
    ExpectQuaternionNear(Pose("Hip").qLocalRotation, bend);
    // Knee: level 0 gives the rest pose, level 1 the rest translation and its rotation.
    EXPECT_EQ(Pose("Knee").vLocalTranslation, Vector3(0, 1, 0));
    // Both levels count for Knee with equal weights. Halfway between no rotation and 40 degrees is
    // a bend of 20 degrees.
    ExpectQuaternionNear(Pose("Knee").qLocalRotation, AnimSlerp(Quaternion(), bend, 0.5f));
    // Foot: the rest pose from level 0 alone.
    EXPECT_EQ(Pose("Foot").vLocalTranslation, Vector3(0, 1, 0));

    // With both levels skipping missing joints, a joint nobody animates keeps its pose.
    oController.ChangePlaybackIgnoreNotAnimatedChannels(0, true);
    // Pose gives read-only access, and the cast is needed to write a marker. The marker differs
    // from both the rest pose and the animated values, so finding it again shows that the joint
    // was not written.
    GFXSkinningData::Joint& foot = const_cast<GFXSkinningData::Joint&>(Pose("Foot"));
    foot.vLocalTranslation = Vector3(7, 7, 7);
    ASSERT_TRUE(oController.PoseSkinningData(oData));
    EXPECT_EQ(Pose("Foot").vLocalTranslation, Vector3(7, 7, 7));
}

// A controller remembers where it found each joint's channel; renaming, adding and
// swapping channels and clips between poses gives the pose a new controller gives.
TEST_F(AnimControllerJoints, RememberedChannelsFollowChannelAndClipChanges)
{
    const Quaternion bend = About(Vector3(1, 0, 0), 40.0f);
    AddClip(0, ClipBuilder()
                   .Translation("Hip", 0, Vector3(1, 0, 0))
                   .Translation("Knee", 0, Vector3(2, 0, 0))
                   .Rotation("Knee", 0, bend)
                   .Translation("Foot", 0, Vector3(3, 0, 0))
                   .Take());
    AddClip(1, ClipBuilder().Translation("Foot", 0, Vector3(4, 0, 0)).Rotation("Hip", 0, bend).Take());
    oController.SetAnimBank(pBank);
    Play(0, 0, 0.0f, 1.0f);
    oController.ChangePlaybackIgnoreNotAnimatedChannels(0, false);
    // Poses once with the long-lived controller and once with a new one that has nothing
    // remembered, then compares joint by joint. The new controller gets the same clip, cursor and
    // missing-channel setting and plays at its default weight of 1, since a difference in set-up
    // would look like a stale channel.
    const auto expectFreshPose = [&](const char* step) {
        ASSERT_TRUE(oController.PoseSkinningData(oData)) << step;
        AnimController fresh;
        fresh.SetAnimBank(pBank);
        fresh.ChangeClip(0, oController.GetBlendLevel(0).iClipIndex);
        fresh.GetBlendLevel(0).fCursor = 0.0f;
        fresh.ChangePlaybackIgnoreNotAnimatedChannels(0, false);
        GFXSkinningData* expected = NewPose();
        expected->SetSkeleton(pSkeleton);
        ASSERT_TRUE(fresh.PoseSkinningData(*expected)) << step;
        for (uint32_t j = 0; j < pSkeleton->GetJointCount(); ++j)
        {
            EXPECT_EQ(oData.GetJointAt(j).vLocalTranslation, expected->GetJointAt(j).vLocalTranslation) << step << j;
            // The rotations are compared byte by byte. Both controllers should do the same
            // arithmetic on the same keys, so no tolerance is needed and a small deviation is not
            // hidden.
            EXPECT_EQ(std::memcmp(&oData.GetJointAt(j).qLocalRotation, &expected->GetJointAt(j).qLocalRotation,
                                  sizeof(Quaternion)),
                      0)
                << step << j;
        }
        expected->Release();
    };
    expectFreshPose("first pose");
    AnimClip* clip = pBank->GetClip(0);
    // The channel's index depends on the order of the keys, so it is found by searching. The loop
    // has no limit of its own and relies on Knee being in the clip.
    uint32_t knee = 0;
    while (clip->GetChannelKeyAt(knee) != Crc32::Compute("Knee"))
        ++knee;
    // The renamed channel no longer belongs to a joint of the skeleton. A controller still using
    // the remembered place would give Knee the old x of 2 and not the rest translation.
    ASSERT_TRUE(clip->ChangeChannelNameAt(knee, String("Ankle")));
    expectFreshPose("channel renamed");
    EXPECT_EQ(Pose("Knee").vLocalTranslation, Vector3(0, 1, 0));
    // The new channel can shift the positions of the others, so remembered places may be wrong for
    // more joints than Knee.
    ASSERT_TRUE(clip->AddChannel(String("Knee")));
    clip->GetChannel(Crc32::Compute("Knee"))->AddTrack(AnimTrack::kTypeTranslation);
    AnimCurve& curve = clip->GetChannel(Crc32::Compute("Knee"))->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
    curve.SetKeyType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(curve.AddKey(0, Vector3(5, 0, 0)));
    expectFreshPose("channel added");
    EXPECT_EQ(Pose("Knee").vLocalTranslation, Vector3(5, 0, 0));
    oController.ChangeClip(0, 1);
    // The new controller in the comparison samples frame 0, so the cursor is set to the same
    // frame.
    oController.GetBlendLevel(0).fCursor = 0.0f;
    expectFreshPose("other clip");
    EXPECT_EQ(Pose("Foot").vLocalTranslation, Vector3(4, 0, 0));
}

TEST_F(AnimControllerJoints, ASkeletonHoldsAtMost255JointsAndEachIsPosed)
{
    GFXSkeleton* big = new GFXSkeleton();
    ClipBuilder builder;
    for (int i = 0; i < 300; ++i)
    {
        const std::string name = "Joint" + std::to_string(i);
        // Joints 0 to 254 are accepted and the other 45 refused. The clip still gets all 300
        // channels, so it also holds channels without a joint.
        EXPECT_EQ(big->AddJoint(String(name.c_str()), Vector3(), Quaternion(), 0), i < 255) << name;
        builder.Translation(name.c_str(), 0, Vector3(static_cast<float>(i), 0, 0));
    }
    ASSERT_EQ(big->GetJointCount(), 255u);
    AddClip(0, builder.Take());
    oController.SetAnimBank(pBank);
    Play(0, 0, 0.0f, 1.0f);
    GFXSkinningData* data = NewPose();
    data->SetSkeleton(big);
    ASSERT_TRUE(oController.PoseSkinningData(*data));
    for (uint32_t j = 0; j < big->GetJointCount(); ++j)
    {
        // The expected x is read from the joint's own name, skipping the five letters of Joint, so
        // the check holds in whatever order the skeleton keeps its joints.
        const std::string name = big->GetJointAt(j).sName.GetBuffer();
        EXPECT_EQ(data->GetJointAt(j).vLocalTranslation.x, std::stof(name.substr(5))) << name;
    }
    data->Release();
    big->Release();
}

TEST_F(AnimControllerJoints, APoseNeedsASkeletonAndIsComputedWhenWritten)
{
    AddClip(0, ClipBuilder().Translation("Hip", 0, Vector3(2, 0, 0)).Take());
    oController.SetAnimBank(pBank);
    Play(0, 0, 0.0f, 1.0f);
    // The access is a discipline, not a lock: a pose under a read lock is written and
    // computed all the same.
    ASSERT_TRUE(oData.Lock(GFXSkinningData::kLockModeRead));
    EXPECT_TRUE(oController.PoseSkinningData(oData));
    // Posing ends with no access held, even though the read lock was taken by the caller
    // beforehand.
    EXPECT_EQ(oData.GetLockMode(), GFXSkinningData::kLockModeNone);
    // The test asks for no separate computation: the absolute translation is ready as soon as the
    // pose has been written.
    EXPECT_EQ(Pose("Hip").vAbsoluteTranslation, Vector3(2, 0, 0));
    GFXSkinningData* empty = NewPose();
    // Without a skeleton there are no joints to look up, and the call reports failure instead of
    // an empty success.
    EXPECT_FALSE(oController.PoseSkinningData(*empty));
    empty->Release();
    // The owner is no shape: the joint pass writes nothing.
    EXPECT_FALSE(oController.RunOneFrame_Joints(0.0f, true));
}

// The record section.

class AnimControllerRecord : public ResourceFixture
{
protected:
    // A record stores just the name of its bank, so a bank of that name has to be on disk before a
    // record is loaded. It has no clips, as only the name is checked.
    void SetUp() override
    {
        ResourceFixture::SetUp();
        std::filesystem::create_directories(Work("Resources/AnimBanks"));
        AnimBank* bank = nullptr;
        ASSERT_TRUE(AnimBank::Create(&bank));
        bank->SetName(String("Hero"));
        ASSERT_TRUE(bank->Save());
        bank->Release();
    }
    // The file is shared by the rounds of a test, so the one opened before is closed first. The
    // returned reference is valid for reading until the next call.
    File& Open(const std::string& bytes)
    {
        oFile.Close();
        EXPECT_TRUE(OpenBytes(oFolder, bytes, oFile));
        return oFile;
    }
    File oFile;
};

TEST_F(AnimControllerRecord, OlderRecordsReadOnlyTheirFields)
{
    ByteWriter full;
    // The order is bank name, object channel name, flags, shortest and longest update interval,
    // then the screen sizes for the full and the lowest rate.
    full.Text("Hero").Text("Body").U32(0x21).F32(0.05f).F32(0.3f).F32(0.6f).F32(0.2f);
    ByteWriter bankOnly;
    bankOnly.Text("Hero");
    ByteWriter withChannel;
    withChannel.Text("Hero").Text("Body");
    // Version 29 has the bank only, 36 adds the channel, and 38 has all fields. Version 38 also
    // gains a flag while loading, 0x21 | 0x8 = 0x29, whereas version 40 takes the stored flags as
    // they are.
    const struct
    {
        unsigned char version;
        const ByteWriter* body;
        bool channel;
        uint32_t flags;
    } cases[] = {{29, &bankOnly, false, 0}, {36, &withChannel, true, 0}, {38, &full, true, 0x29}, {40, &full, true, 0x21}};
    for (const auto& c : cases)
    {
        AnimController controller;
        // The number after the section shows that loading stops exactly at the section's end,
        // which the next record in a file relies on.
        File& file = Open(ByteWriter().Section(*c.body).U32(0xFEED).sBytes);
        ASSERT_TRUE(controller.Load(file, c.version));
        uint32_t next = 0;
        file >> next;
        EXPECT_EQ(next, 0xFEEDu) << int(c.version);
        ASSERT_NE(controller.GetAnimBank(), nullptr) << int(c.version);
        EXPECT_STREQ(controller.GetAnimBank()->GetName().GetBuffer(), "Hero");
        EXPECT_STREQ(controller.GetObjectChannelName().GetBuffer(), c.channel ? "Body" : "");
        EXPECT_EQ(controller.GetObjectChannelKey(), c.channel ? Crc32::Compute("Body") : 0u);
        EXPECT_EQ(controller.GetFlags(), c.flags) << int(c.version);
        // The interval and screen size fields are read from version 37 on. Older records leave the
        // controller's own starting values, 0.1 and 0.
        EXPECT_FLOAT_EQ(controller.GetMaxUpdateInterval(), c.version >= 37 ? 0.3f : 0.1f);
        EXPECT_FLOAT_EQ(controller.GetLowestRateScreenSize(), c.version >= 37 ? 0.2f : 0.0f);
    }
}

TEST_F(AnimControllerRecord, SavedSectionReadsBackAndReferencesTheBank)
{
    AnimController controller;
    AnimBank* bank = static_cast<AnimBank*>(Factory().GetResource(Resource::kTypeAnimBank, String("Hero")));
    ASSERT_NE(bank, nullptr);
    controller.SetAnimBank(bank);
    // The controller holds its own reference, so the one from the factory can be given back.
    bank->Release();
    controller.SetObjectChannelName(String("Root"));
    controller.SetFlags(0x1);
    controller.SetUpdateIntervals(0.01f, 0.5f);
    controller.SetUpdateScreenSizes(0.4f, 0.05f);
    const std::string path = oFolder.Join("record");
    {
        // The file is closed before it is read back, so that all bytes are on disk for the
        // comparison.
        File file;
        ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        ASSERT_TRUE(controller.Save(file));
        ASSERT_TRUE(file.Close());
    }
    ByteWriter expected;
    expected.Section(ByteWriter().Text("Hero").Text("Root").U32(1).F32(0.01f).F32(0.5f).F32(0.4f).F32(0.05f));
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(path), expected.sBytes);

    AnimController copy;
    EXPECT_FALSE(copy.Copy(nullptr));
    // An unusual speed marks the level. It is still there after copying, so Copy takes over the
    // settings that are saved but not the state of the blend levels.
    copy.GetBlendLevel(3).fSpeed = 5.0f;
    ASSERT_TRUE(copy.Copy(&controller));
    // The copy shares the same bank object and does not load or create another.
    EXPECT_EQ(copy.GetAnimBank(), controller.GetAnimBank());
    EXPECT_EQ(copy.GetObjectChannelKey(), Crc32::Compute("Root"));
    EXPECT_EQ(copy.GetFlags(), 0x1u);
    EXPECT_FLOAT_EQ(copy.GetFullRateScreenSize(), 0.4f);
    EXPECT_EQ(copy.GetBlendLevel(3).fSpeed, 5.0f);

    Array<ResourceRef> references;
    EXPECT_TRUE(controller.SearchReferencedResources(Resource::kTypeAll, references, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].eType, Resource::kTypeAnimBank);
    // The bank is already in the list, and as nothing is added the search returns false. A
    // controller without a bank gives false as well.
    EXPECT_FALSE(controller.SearchReferencedResources(Resource::kTypeAnimBank, references, false));
    AnimController none;
    EXPECT_FALSE(none.SearchReferencedResources(Resource::kTypeAll, references, false));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
