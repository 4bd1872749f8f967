/*
 * Exercises AnimCurve through its public calls, mostly on small curves built in memory, where
 * frames and values are simple enough to work out the expected result by hand. A curve is given
 * its key type first, then keys, and is then queried with Evaluate or FindKeyInterval. One table
 * of times and expected intervals serves both the plain and the hinted search, so the two are held
 * to the same answers. The later tests write sections byte by byte or with Save into a temporary
 * folder and load them back, covering old key layouts, appending and malformed data.
 */
#include "EngineCore/HighLevel/Animation/AnimCurve.h"

#include "AnimTestSupport.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Quarrion::EngineCore::Tests
{
namespace
{


// The key type is set before the first key because a curve without one refuses AddKey. Frames may
// come in any order but must differ: a repeated frame makes AddKey return false and fails the
// calling test.
AnimCurve MakeFloatCurve(std::initializer_list<std::pair<unsigned, float>> keys)
{
    AnimCurve curve;
    curve.SetKeyType(AnimCurve::kKeyTypeFloat);
    for (auto [frame, value] : keys)
        EXPECT_TRUE(curve.AddKey(frame, value));
    return curve;
}

Quaternion AboutZ(float degrees)
{
    return About(Vector3(0, 0, 1), degrees);
}

// A key is a 4-byte frame followed by its floats, so type 1 with three floats takes 4 + 12 = 16
// bytes and type 3 with one float takes 8. Type numbers outside 1 to 5 give size 0.
TEST(AnimCurve, KeySizesFollowTheKeyType)
{
    const struct
    {
        uint8_t type;
        uint8_t size;
    } cases[] = {{0, 0}, {1, 16}, {2, 20}, {3, 8}, {4, 12}, {5, 20}, {6, 0}, {255, 0}};
    for (const auto& c : cases)
    {
        AnimCurve curve;
        curve.SetKeyType(static_cast<AnimCurve::KeyType>(c.type));
        // The cast prints the type as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(curve.GetKeySize(), c.size) << int(c.type);
    }
}

TEST(AnimCurve, InterpolatesLinearlyAndHoldsTheEnds)
{
    AnimCurve curve = MakeFloatCurve({{0, 0.0f}, {10, 10.0f}});
    const struct
    {
        float time;
        float value;
    } cases[] = {{2.5f, 2.5f}, {-3.0f, 0.0f}, {12.0f, 10.0f}, {0.0f, 0.0f}, {10.0f, 10.0f}, {9.99f, 9.99f}};
    for (const auto& c : cases)
    {
        // Starts outside the 0 to 10 range of the expected values, so an Evaluate that returned
        // true without writing would fail the comparison.
        float value = -1.0f;
        ASSERT_TRUE(curve.Evaluate(c.time, value));
        EXPECT_NEAR(value, c.value, 1e-5f) << c.time;
    }
}

TEST(AnimCurve, SingleKeyGivesItsValueEverywhere)
{
    AnimCurve curve = MakeFloatCurve({{5, 7.0f}});
    for (float time : {-100.0f, 0.0f, 5.0f, 5.5f, 1e6f})
    {
        float value = 0.0f;
        ASSERT_TRUE(curve.Evaluate(time, value));
        EXPECT_EQ(value, 7.0f);
    }
}

namespace
{
// The gaps are uneven, from 1 frame to 19, so an interval cannot be found by assuming regular
// spacing. The values are all 0 because only the frames matter to the search.
AnimCurve MakeIntervalCurve()
{
    return MakeFloatCurve({{0, 0}, {3, 0}, {4, 0}, {9, 0}, {20, 0}, {21, 0}, {40, 0}});
}

// At or before the first key there is no lower key, and at or past the last there is no upper one.
// A time exactly on an inner key belongs to the interval that starts there: 3.0 gives keys 1 and
// 2, not 0 and 1. NaN is treated like a time before the first key.
const struct IntervalCase
{
    float time;
    unsigned lo, hi;
} kIntervalCases[] = {{-1.0f, AnimCurve::kInvalidKey, 0},  {0.0f, AnimCurve::kInvalidKey, 0}, {0.5f, 0, 1},
                      {3.0f, 1, 2},  {3.99f, 1, 2}, {4.0f, 2, 3}, {19.0f, 3, 4}, {20.5f, 4, 5}, {39.9f, 5, 6},
                      {40.0f, 6, AnimCurve::kInvalidKey}, {99.0f, 6, AnimCurve::kInvalidKey},
                      {std::nanf(""), AnimCurve::kInvalidKey, 0}};
} // namespace

TEST(AnimCurve, FindsTheKeyIntervalByBisection)
{
    AnimCurve curve = MakeIntervalCurve();
    for (const auto& c : kIntervalCases)
    {
        unsigned lo = 0, hi = 0;
        ASSERT_TRUE(curve.FindKeyInterval(c.time, lo, hi));
        EXPECT_EQ(lo, c.lo) << c.time;
        EXPECT_EQ(hi, c.hi) << c.time;
    }
    AnimCurve empty;
    // Both start at 0, a valid index, so the checks below show that the failing call still writes
    // kInvalidKey to each.
    unsigned lo = 0, hi = 0;
    EXPECT_FALSE(empty.FindKeyInterval(1.0f, lo, hi));
    EXPECT_EQ(lo, AnimCurve::kInvalidKey);
    EXPECT_EQ(hi, AnimCurve::kInvalidKey);
}

// A hint is only where the search starts: stale, off by one, past the keys or none,
// the interval is the one the halving finds, and the hint moves to its first key.
TEST(AnimCurve, AnyHintFindsTheSameKeyInterval)
{
    AnimCurve curve = MakeIntervalCurve();
    for (const auto& c : kIntervalCases)
        for (uint32_t start : {AnimCurve::kInvalidKey, 0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 1000u})
        {
            unsigned lo = 0, hi = 0;
            uint32_t hint = start;
            ASSERT_TRUE(curve.FindKeyInterval(c.time, lo, hi, hint));
            EXPECT_EQ(lo, c.lo) << c.time << " from " << start;
            EXPECT_EQ(hi, c.hi) << c.time << " from " << start;
            // The hint is checked only for times between two keys. Where an end is held there is
            // no interval to remember, and the test leaves the hint's value open.
            if (c.lo != AnimCurve::kInvalidKey && c.hi != AnimCurve::kInvalidKey)
            {
                EXPECT_EQ(hint, c.lo) << c.time << " from " << start;
            }
        }
    // Frames past 2^24, where the floats of neighbouring frames are equal: hinted or
    // not, the whole frame of the time decides, and times at or past the last key's
    // float hold the last key.
    AnimCurve wide = MakeFloatCurve({{0, 0}, {16777217, 0}, {16777219, 0}, {16777221, 0}, {16777300, 0}});
    // Floats here are 2 apart and ties round to even, so frames 16777219 and 16777221 both convert
    // to 16777220.0f. Comparing keys as floats could then stop at either one depending on the
    // start, which is why each hinted result is compared with the unhinted one.
    for (float time : {16777216.0f, 16777218.0f, 16777220.0f, 16777222.0f, 16777300.0f, 100.5f})
    {
        unsigned expectedLo = 0, expectedHi = 0;
        ASSERT_TRUE(wide.FindKeyInterval(time, expectedLo, expectedHi));
        for (uint32_t start : {AnimCurve::kInvalidKey, 0u, 1u, 2u, 3u, 4u})
        {
            unsigned lo = 0, hi = 0;
            uint32_t hint = start;
            ASSERT_TRUE(wide.FindKeyInterval(time, lo, hi, hint));
            EXPECT_EQ(lo, expectedLo) << time << " from " << start;
            EXPECT_EQ(hi, expectedHi) << time << " from " << start;
        }
    }
    Vector3 unhinted, hinted;
    AnimCurve moving;
    moving.SetKeyType(AnimCurve::kKeyTypeVector3);
    for (unsigned frame : {0u, 4u, 8u, 12u})
        ASSERT_TRUE(moving.AddKey(frame, Vector3(float(frame), 1.0f, -float(frame))));
    // The same hint is carried through the loop, as in playback: it starts as none, and the times
    // run from before the first key to 13.25, past the last key at 12.
    uint32_t hint = AnimCurve::kInvalidKey;
    for (float time = -1.0f; time < 14.0f; time += 0.75f)
    {
        ASSERT_TRUE(moving.Evaluate(time, unhinted));
        ASSERT_TRUE(moving.Evaluate(time, hinted, hint));
        EXPECT_EQ(hinted, unhinted) << time;
    }
}

// Time 1 of 4 is a quarter of the way: 10 to 20 gives 12.5, -4 to 4 gives -2, and 1 to 3 gives
// 1.5. These fractions are exact in binary, so the comparisons need no tolerance.
TEST(AnimCurve, EveryValueKindInterpolatesComponentwise)
{
    AnimCurve v2, v3, v4;
    v2.SetKeyType(AnimCurve::kKeyTypeVector2);
    v3.SetKeyType(AnimCurve::kKeyTypeVector3);
    v4.SetKeyType(AnimCurve::kKeyTypeVector4);
    ASSERT_TRUE(v2.AddKey(0, Vector2(0, 10)) && v2.AddKey(4, Vector2(4, 20)));
    ASSERT_TRUE(v3.AddKey(0, Vector3(0, 10, -4)) && v3.AddKey(4, Vector3(4, 20, 4)));
    ASSERT_TRUE(v4.AddKey(0, Vector4(0, 10, -4, 1)) && v4.AddKey(4, Vector4(4, 20, 4, 3)));
    Vector2 a;
    Vector3 b;
    Vector4 c;
    ASSERT_TRUE(v2.Evaluate(1.0f, a) && v3.Evaluate(1.0f, b) && v4.Evaluate(1.0f, c));
    EXPECT_EQ(a, Vector2(1, 12.5f));
    EXPECT_EQ(b, Vector3(1, 12.5f, -2));
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.w, 1.5f);
}

TEST(AnimCurve, EvaluationFailsOnTypeMismatchAndWithoutKeys)
{
    AnimCurve rotation;
    rotation.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    ASSERT_TRUE(rotation.AddKey(0, Quaternion()));
    // A recognisable value, to show that a failed Evaluate leaves the output untouched.
    Vector3 out(7, 7, 7);
    EXPECT_FALSE(rotation.Evaluate(0.0f, out));
    EXPECT_EQ(out, Vector3(7, 7, 7));
    EXPECT_FALSE(rotation.AddKey(1, Vector3()));

    AnimCurve empty;
    empty.SetKeyType(AnimCurve::kKeyTypeVector3);
    EXPECT_FALSE(empty.Evaluate(0.0f, out));
    // No key type is set here, so even adding a key is refused.
    AnimCurve none;
    float value;
    EXPECT_FALSE(none.Evaluate(0.0f, value));
    EXPECT_FALSE(none.AddKey(0, 1.0f));
}

// q and -q are the same rotation, but their dot product is -1. Without flipping the second key's
// sign, the blend at time 5 would be 0.5q - 0.5q, a zero quaternion; with the flip, the curve
// stays at q throughout.
TEST(AnimCurve, RotationsTakeTheShorterArc)
{
    AnimCurve curve;
    curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    const Quaternion q = AboutZ(40.0f);
    ASSERT_TRUE(curve.AddKey(0, q));
    ASSERT_TRUE(curve.AddKey(10, Quaternion(-q.x, -q.y, -q.z, -q.w)));
    for (float time : {1.0f, 5.0f, 9.0f})
    {
        Quaternion out;
        ASSERT_TRUE(curve.Evaluate(time, out));
        ExpectQuaternionNear(out, q);
    }
}

// A plain linear blend would fail here: a quarter of the way between these two keys it has a
// length of only about 0.90.
TEST(AnimCurve, RotationsInterpolateSpherically)
{
    AnimCurve curve;
    curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    ASSERT_TRUE(curve.AddKey(0, AboutZ(0.0f)));
    ASSERT_TRUE(curve.AddKey(4, AboutZ(120.0f)));
    Quaternion out;
    ASSERT_TRUE(curve.Evaluate(1.0f, out));
    // A quarter of the way along the arc: 30 degrees, and still of unit length.
    ExpectQuaternionNear(out, AboutZ(30.0f));
}

TEST(AnimCurve, AddingAndSettingKeysKeepsFramesOrdered)
{
    AnimCurve curve = MakeFloatCurve({{10, 1.0f}, {0, 2.0f}, {5, 3.0f}, {20, 4.0f}});
    ASSERT_EQ(curve.GetKeyCount(), 4u);
    const unsigned frames[] = {0, 5, 10, 20};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(curve.GetKeyFrameAt(i), frames[i]);

    // AddKey never overwrites: frame 5 is taken, so the call fails and the old value 3 remains.
    // SetKey replaces the value at an existing frame and inserts a key when the frame is new, as
    // with frame 7 below.
    EXPECT_FALSE(curve.AddKey(5, 9.0f));
    float value;
    ASSERT_TRUE(curve.Evaluate(5.0f, value));
    EXPECT_EQ(value, 3.0f);
    EXPECT_TRUE(curve.SetKey(5, 9.0f));
    ASSERT_TRUE(curve.Evaluate(5.0f, value));
    EXPECT_EQ(value, 9.0f);
    EXPECT_TRUE(curve.SetKey(7, 1.0f));
    EXPECT_EQ(curve.GetKeyCount(), 5u);
    EXPECT_EQ(curve.GetKeyFrameAt(2), 7u);

    EXPECT_TRUE(curve.RemoveKeyAt(0));
    // Four keys are left after the removal above, so index 4 is one past the end.
    EXPECT_FALSE(curve.RemoveKeyAt(4));
    EXPECT_EQ(curve.GetKeyFrameAt(0), 5u);
    curve.Empty();
    EXPECT_EQ(curve.GetKeyCount(), 0u);
}

// (0, 0, 3, 4) has length 5 and is stored as (0, 0, 0.6, 0.8). The key of length 1e-7 is kept as
// given instead of being divided by a nearly zero length. Each evaluation falls exactly on a key,
// so it reads the stored value.
TEST(AnimCurve, RotationKeysAreNormalisedUnlessNearlyZero)
{
    AnimCurve curve;
    curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    ASSERT_TRUE(curve.AddKey(0, Quaternion(0, 0, 3, 4)));
    ASSERT_TRUE(curve.SetKey(1, Quaternion(0, 0, 0, 2)));
    ASSERT_TRUE(curve.AddKey(2, Quaternion(0, 0, 0, 1e-7f)));
    Quaternion out;
    ASSERT_TRUE(curve.Evaluate(0.0f, out));
    ExpectQuaternionNear(out, Quaternion(0, 0, 0.6f, 0.8f));
    ASSERT_TRUE(curve.Evaluate(1.0f, out));
    ExpectQuaternionNear(out, Quaternion(0, 0, 0, 1));
    ASSERT_TRUE(curve.Evaluate(2.0f, out));
    EXPECT_EQ(out.w, 1e-7f);
}

// The key at frame 1 lies between two equal values and goes. The key at frame 2 stays because its
// right neighbour is 2; without it the curve would ramp from frame 0 instead of holding 1 until
// frame 2. A flat run shrinks to its first and last keys.
TEST(AnimCurve, OptimizeRemovesOnlyKeysEqualToBothNeighbours)
{
    AnimCurve curve = MakeFloatCurve({{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 2.0f}});
    EXPECT_TRUE(curve.Optimize());
    ASSERT_EQ(curve.GetKeyCount(), 3u);
    EXPECT_EQ(curve.GetKeyFrameAt(0), 0u);
    EXPECT_EQ(curve.GetKeyFrameAt(1), 2u);
    EXPECT_EQ(curve.GetKeyFrameAt(2), 3u);

    AnimCurve flat = MakeFloatCurve({{0, 5.0f}, {1, 5.0f}, {2, 5.0f}, {3, 5.0f}, {4, 5.0f}});
    flat.Optimize();
    EXPECT_EQ(flat.GetKeyCount(), 2u);
    AnimCurve two = MakeFloatCurve({{0, 5.0f}, {1, 5.0f}});
    two.Optimize();
    EXPECT_EQ(two.GetKeyCount(), 2u);
}

TEST(AnimCurve, ScaleLeavesRotationsAlone)
{
    AnimCurve translation;
    translation.SetKeyType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(translation.AddKey(0, Vector3(1, -2, 3)));
    EXPECT_TRUE(translation.Scale(2.0f));
    Vector3 v;
    ASSERT_TRUE(translation.Evaluate(0.0f, v));
    EXPECT_EQ(v, Vector3(2, -4, 6));

    AnimCurve rotation;
    rotation.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    ASSERT_TRUE(rotation.AddKey(0, AboutZ(30.0f)));
    // Scaling a rotation curve still reports success; it just leaves the keys as they were.
    EXPECT_TRUE(rotation.Scale(2.0f));
    Quaternion q;
    ASSERT_TRUE(rotation.Evaluate(0.0f, q));
    ExpectQuaternionNear(q, AboutZ(30.0f));
}

// From 170 to -170 degrees is a jump of 340, while 190 is the same rotation only 20 degrees on. A
// quaternion holds half the angle, 95 instead of -85 degrees, which is why the rebuilt key has the
// opposite sign.
TEST(AnimCurve, MakeRotationsContinuousRebuildsAWrappedAngle)
{
    AnimCurve curve;
    curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    Quaternion a, b, c;
    a.SetAngles(0.0f, 170.0f * kDegree, 0.0f);
    b.SetAngles(0.0f, -170.0f * kDegree, 0.0f);
    c.SetAngles(0.0f, -150.0f * kDegree, 0.0f);
    ASSERT_TRUE(curve.AddKey(0, a) && curve.AddKey(1, b) && curve.AddKey(2, c));
    EXPECT_TRUE(curve.MakeRotationsContinuous());
    Quaternion expected, out;
    expected.SetAngles(0.0f, 190.0f * kDegree, 0.0f);
    ASSERT_TRUE(curve.Evaluate(1.0f, out));
    ExpectQuaternionNear(out, expected);
    // The same rotation as before, on the other sign.
    EXPECT_NEAR(out.Dot(b), -1.0f, 1e-5f);
    // The rebuilt key reads back as -170 degrees: the third key stays.
    ASSERT_TRUE(curve.Evaluate(2.0f, out));
    ExpectQuaternionNear(out, c);
}

// Each test gets its own fixture object, and so its own folder for the files it writes.
class AnimCurveFile : public testing::Test
{
protected:
    Quarrion::Tests::TemporaryFolder oFolder;
};

TEST_F(AnimCurveFile, ReadsSixteenBitFramesBeforeVersionFour)
{
    // Key type 1 with 28 key bytes: two keys of a u16 frame and three floats.
    ByteWriter keys;
    keys.U8(1).U32(28).U16(3).F32(1).F32(2).F32(3).U16(700).F32(4).F32(5).F32(6);
    ByteWriter bytes;
    bytes.Section(keys);
    File file;
    ASSERT_TRUE(OpenBytes(oFolder, bytes.sBytes, file));
    AnimCurve curve;
    ASSERT_TRUE(curve.Load(file, 3));
    // The 14-byte keys of the file are widened in memory to 32-bit frames: two keys of 16 bytes.
    EXPECT_EQ(curve.ComputeSystemMemoryUsed(), 32u);
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetKeyFrameAt(1), 700u);
    Vector3 v;
    ASSERT_TRUE(curve.Evaluate(700.0f, v));
    EXPECT_EQ(v, Vector3(4, 5, 6));
    // The cursor must end exactly past the section, so that whatever follows it would be read from
    // the right place.
    EXPECT_EQ(file.GetCursor(), bytes.sBytes.size());
}

TEST_F(AnimCurveFile, SavedSectionReadsBackAndAppends)
{
    AnimCurve curve;
    curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    // Frame 100000 does not fit in 16 bits, so it survives only if frames are saved at full width.
    ASSERT_TRUE(curve.AddKey(2, AboutZ(10.0f)) && curve.AddKey(100000, AboutZ(50.0f)));
    const std::string path = oFolder.Join("curve");
    {
        File file;
        ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        ASSERT_TRUE(curve.Save(file));
        ASSERT_TRUE(file.Close());
    }
    // Section size, key type, key byte count, two 20-byte keys.
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(path).size(), 4u + 1 + 4 + 40);
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    AnimCurve loaded;
    loaded.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    // Load adds to the keys already present. This one sits before the saved frames 2 and 100000,
    // so the last saved key ends up at index 2.
    ASSERT_TRUE(loaded.AddKey(0, Quaternion()));
    ASSERT_TRUE(loaded.Load(file, 4));
    ASSERT_EQ(loaded.GetKeyCount(), 3u);
    EXPECT_EQ(loaded.GetKeyFrameAt(2), 100000u);
    Quaternion q;
    ASSERT_TRUE(loaded.Evaluate(100000.0f, q));
    ExpectQuaternionNear(q, AboutZ(50.0f));
}

// Bad key data is not a load failure: Load returns true and leaves the curve empty. Type 3 keys
// take 8 bytes, so 12 bytes hold one and a half; a type 1 key in an old version takes 14, so 20 do
// not line up either. The byte count written can differ from the bytes present, which gives the
// first case its 800 against 16.
TEST_F(AnimCurveFile, RefusesKeysThatDoNotFitOrDoNotLineUp)
{
    const struct
    {
        const char* what;
        uint8_t type;
        uint32_t byteCount;
        uint32_t bytesPresent;
        unsigned char version;
    } cases[] = {
        {"count past the section", 3, 800, 16, 4},
        {"partial key", 3, 12, 12, 4},
        {"key size 0 in an old version", 0, 12, 12, 2},
        {"unknown type in an old version", 9, 12, 12, 3},
        {"partial old key", 1, 20, 20, 3},
    };
    for (const auto& c : cases)
    {
        ByteWriter keys;
        keys.U8(c.type).U32(c.byteCount);
        for (uint32_t i = 0; i < c.bytesPresent; ++i)
            keys.U8(0);
        ByteWriter bytes;
        // The marker after the section shows where reading resumes once the keys have been
        // refused.
        bytes.Section(keys).U32(0xABCD);
        File file;
        ASSERT_TRUE(OpenBytes(oFolder, bytes.sBytes, file));
        AnimCurve curve;
        EXPECT_TRUE(curve.Load(file, c.version)) << c.what;
        EXPECT_EQ(curve.GetKeyCount(), 0u) << c.what;
        EXPECT_EQ(curve.ComputeSystemMemoryUsed(), 0u) << c.what;
        // The section is skipped whole.
        uint32_t next = 0;
        file >> next;
        EXPECT_EQ(next, 0xABCDu) << c.what;
    }
}

TEST_F(AnimCurveFile, LoadFailsOnlyWhenTheSectionCannotOpen)
{
    ByteWriter bytes;
    // The section claims 50 bytes but only one follows, so it cannot be opened. The load goes
    // through an AnimTrack to show that the failure reaches the caller and its curve stays empty.
    bytes.U32(50).U8(1);
    File file;
    ASSERT_TRUE(OpenBytes(oFolder, bytes.sBytes, file));
    AnimTrack track;
    EXPECT_FALSE(track.Load(file, 4));
    EXPECT_EQ(track.GetCurve().GetKeyCount(), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
