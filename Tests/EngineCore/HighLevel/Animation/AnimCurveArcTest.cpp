// A rotation curve keeps the slerp arc of each key interval; these tests hold every
// evaluation to the bits that computing the slerp from the two stored keys gives, over
// random keys and times and after every kind of edit.
#include "EngineCore/HighLevel/Animation/AnimCurve.h"

#include "AnimTestSupport.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

constexpr uint32_t kRotationKeySize = 20;

// The slerp of two keys computed from the keys alone, step by step as evaluation did
// before any arc was kept.
Quaternion SlerpFromTheKeys(const Quaternion& a, const Quaternion& b, float t)
{
    float c = a.Dot(b);
    float sign = 1.0f;
    if (c < 0.0f)
    {
        c = -c;
        sign = -1.0f;
    }
    float wa, wb;
    if (1.0f - c > 1e-6f)
    {
        const float theta = std::acos(c);
        const float inverseSin = 1.0f / std::sqrt(1.0f - c * c);
        wa = std::sin((1.0f - t) * theta) * inverseSin;
        wb = std::sin(t * theta) * inverseSin;
    }
    else
    {
        wa = 1.0f - t;
        wb = t;
    }
    wb *= sign;
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

uint32_t FrameOf(const AnimCurve& curve, uint32_t index)
{
    uint32_t frame;
    std::memcpy(&frame, curve.GetKeys().GetData() + index * kRotationKeySize, sizeof(frame));
    return frame;
}

Quaternion ValueOf(const AnimCurve& curve, uint32_t index)
{
    Quaternion q;
    std::memcpy(static_cast<void*>(&q), curve.GetKeys().GetData() + index * kRotationKeySize + 4, sizeof(q));
    return q;
}

// The value at time from the stored key records: held at the ends, the slerp between.
Quaternion ValueFromTheKeys(const AnimCurve& curve, float time)
{
    unsigned lo = 0, hi = 0;
    EXPECT_TRUE(curve.FindKeyInterval(time, lo, hi));
    if (hi == AnimCurve::kInvalidKey)
        return ValueOf(curve, lo);
    if (lo == AnimCurve::kInvalidKey)
        return ValueOf(curve, hi);
    const float first = static_cast<float>(FrameOf(curve, lo));
    const float span = static_cast<float>(FrameOf(curve, hi)) - first;
    const float h = std::fabs(span) < 1e-6f ? 0.0f : (time - first) / span;
    return SlerpFromTheKeys(ValueOf(curve, lo), ValueOf(curve, hi), h);
}

bool SameBits(const Quaternion& a, const Quaternion& b)
{
    return std::memcmp(&a, &b, sizeof(Quaternion)) == 0;
}

std::string Describe(const Quaternion& q)
{
    char text[160];
    std::snprintf(text, sizeof(text), "(%a, %a, %a, %a)", q.x, q.y, q.z, q.w);
    return text;
}

// Evaluates the curve, plain and from a moving hint, at each key, inside each interval
// (a quarter, the middle and a random point) and outside the keys: every value must
// have the bits of the slerp computed from the stored keys.
void ExpectEvaluationFromTheKeys(const AnimCurve& curve, std::mt19937& random, const std::string& step)
{
    const uint32_t count = curve.GetKeyCount();
    if (count == 0)
    {
        Quaternion out;
        EXPECT_FALSE(curve.Evaluate(1.0f, out)) << step;
        return;
    }
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    std::vector<float> times = {-5.0f, static_cast<float>(FrameOf(curve, count - 1)) + 3.0f,
                                std::numeric_limits<float>::quiet_NaN()};
    for (uint32_t i = 0; i < count; ++i)
    {
        const float frame = static_cast<float>(FrameOf(curve, i));
        times.push_back(frame);
        if (i + 1 == count)
            continue;
        const float span = static_cast<float>(FrameOf(curve, i + 1)) - frame;
        for (float f : {0.25f, 0.5f, fraction(random)})
            times.push_back(frame + f * span);
    }
    uint32_t hint = AnimCurve::kInvalidKey;
    for (float time : times)
    {
        const Quaternion expected = ValueFromTheKeys(curve, time);
        Quaternion plain, hinted;
        ASSERT_TRUE(curve.Evaluate(time, plain)) << step;
        ASSERT_TRUE(curve.Evaluate(time, hinted, hint)) << step;
        EXPECT_TRUE(SameBits(plain, expected))
            << step << " at " << time << ": " << Describe(plain) << " for " << Describe(expected);
        EXPECT_TRUE(SameBits(hinted, expected))
            << step << " hinted at " << time << ": " << Describe(hinted) << " for " << Describe(expected);
    }
}

// Keys that reach every branch of the slerp against the key before them: any
// rotation, the same key, its opposite, the shorter way round, angles on both sides of
// the linear threshold, and a nearly zero key that is stored unnormalised.
class KeyMaker
{
public:
    explicit KeyMaker(std::mt19937& random)
        : rRandom(random)
    {
    }

    Quaternion Next(const Quaternion& previous)
    {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const Vector3 axis(u(rRandom), u(rRandom), u(rRandom) + 2.0f);
        switch (std::uniform_int_distribution<int>(0, 7)(rRandom))
        {
        case 0: return previous;
        case 1: return Quaternion(-previous.x, -previous.y, -previous.z, -previous.w);
        case 2:
        {
            // Against the previous key's sign: the shorter way takes the other sign.
            Quaternion q = Random();
            return q.Dot(previous) > 0.0f ? Quaternion(-q.x, -q.y, -q.z, -q.w) : q;
        }
        case 3:
        case 4:
        {
            // 1 - cos(angle / 2) from about 1e-8 to 1e-4: the threshold is 1e-6.
            const float degrees = std::exp(std::uniform_real_distribution<float>(-4.0f, 0.2f)(rRandom));
            Quaternion turn = About(axis, degrees);
            Quaternion q = previous * turn;
            return u(rRandom) < 0.0f ? Quaternion(-q.x, -q.y, -q.z, -q.w) : q;
        }
        case 5: return Quaternion(1e-8f, 0.0f, 0.0f, 0.0f);
        default: return Random();
        }
    }

private:
    Quaternion Random()
    {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        return About(Vector3(u(rRandom), u(rRandom), u(rRandom) + 2.0f), 360.0f * u(rRandom));
    }

    std::mt19937& rRandom;
};

TEST(AnimCurveArc, EdgeCasesGiveTheBitsOfTheKeys)
{
    const Quaternion q = About(Vector3(1, 2, 3), 40.0f);
    const Quaternion opposite(-q.x, -q.y, -q.z, -q.w);
    const struct
    {
        const char* what;
        Quaternion second;
    } cases[] = {
        {"identical keys", q},
        {"opposite keys", opposite},
        {"the shorter way round", q * About(Vector3(0, 1, 0), 200.0f)},
        {"a wide arc", q * About(Vector3(0, 1, 0), 170.0f)},
        {"just past the linear threshold", q * About(Vector3(0, 0, 1), 0.2f)},
        {"just inside the linear threshold", q * About(Vector3(0, 0, 1), 0.1f)},
        {"a tiny turn the other sign", Quaternion(-q.x, -q.y, -q.z, -q.w) * About(Vector3(0, 0, 1), 0.3f)},
        {"a nearly zero key", Quaternion(1e-8f, 0.0f, 0.0f, 0.0f)},
    };
    std::mt19937 random(3);
    for (const auto& c : cases)
    {
        AnimCurve curve;
        curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
        ASSERT_TRUE(curve.AddKey(0, q) && curve.AddKey(16, c.second));
        ExpectEvaluationFromTheKeys(curve, random, c.what);
    }
}

// Keys taken raw from a section: not normalised, huge (their dot product overflows)
// and not numbers.
TEST(AnimCurveArc, LoadedKeysGiveTheBitsOfTheKeys)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[][4] = {{0.3f, -2.0f, 5.0f, 1.0f}, {0.2f, -2.1f, 5.2f, 0.9f}, {1e20f, 0.0f, 0.0f, 1e20f},
                               {-1e20f, 0.0f, 0.0f, -1e20f}, {nan, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                               {0.0f, 0.0f, -3.0f, 0.0f}};
    ByteWriter keys;
    const uint32_t count = sizeof(values) / sizeof(values[0]);
    keys.U8(AnimCurve::kKeyTypeQuaternion).U32(count * kRotationKeySize);
    for (uint32_t i = 0; i < count; ++i)
        keys.U32(i * 3).F32(values[i][0]).F32(values[i][1]).F32(values[i][2]).F32(values[i][3]);
    ByteWriter bytes;
    bytes.Section(keys);
    Quarrion::Tests::TemporaryFolder folder;
    File file;
    ASSERT_TRUE(OpenBytes(folder, bytes.sBytes, file));
    AnimCurve curve;
    ASSERT_TRUE(curve.Load(file, 4));
    ASSERT_EQ(curve.GetKeyCount(), count);
    std::mt19937 random(5);
    ExpectEvaluationFromTheKeys(curve, random, "loaded");
}

// Random edits of every kind, each followed by a full check: the kept arcs never go
// stale.
TEST(AnimCurveArc, EveryEditKeepsTheArcsOfTheKeys)
{
    std::mt19937 random(11);
    KeyMaker maker(random);
    Quarrion::Tests::TemporaryFolder folder;
    AnimCurve curve;
    curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    Quaternion last = About(Vector3(0, 0, 1), 10.0f);
    const auto randomIndex = [&](uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(random); };
    for (int step = 0; step < 400; ++step)
    {
        const uint32_t count = curve.GetKeyCount();
        const int edit = std::uniform_int_distribution<int>(0, 19)(random);
        std::string what;
        if (edit < 8 || count < 3)
        {
            // A key next to the one it follows in frame order, or anywhere.
            last = maker.Next(count ? ValueOf(curve, randomIndex(count)) : last);
            const unsigned frame = std::uniform_int_distribution<unsigned>(1, 120)(random);
            curve.AddKey(frame, last);
            what = "add at " + std::to_string(frame);
        }
        else if (edit < 12)
        {
            const uint32_t index = randomIndex(count);
            ASSERT_TRUE(curve.SetKey(FrameOf(curve, index), maker.Next(ValueOf(curve, index))));
            what = "set key " + std::to_string(index);
        }
        else if (edit < 15)
        {
            const uint32_t index = randomIndex(count);
            ASSERT_TRUE(curve.RemoveKeyAt(index));
            what = "remove key " + std::to_string(index);
        }
        else if (edit == 15)
        {
            // Copies of a neighbour's value, then the optimisation that removes them.
            const uint32_t index = randomIndex(count - 1);
            ASSERT_TRUE(curve.SetKey(FrameOf(curve, index + 1), ValueOf(curve, index)));
            ASSERT_TRUE(curve.Optimize());
            what = "optimize";
        }
        else if (edit == 16)
        {
            ASSERT_TRUE(curve.MakeRotationsContinuous());
            what = "make continuous";
        }
        else if (edit == 17)
        {
            // Another type and back: the keys stay, read as rotations again.
            curve.SetKeyType(AnimCurve::kKeyTypeVector4);
            Quaternion out;
            EXPECT_FALSE(curve.Evaluate(1.0f, out));
            curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
            what = "type change";
        }
        else if (edit == 18)
        {
            // A saved copy appended to a curve holding one key of its own (before every
            // saved frame), assigned back.
            const std::string path = folder.Join("curve" + std::to_string(step));
            {
                File file;
                ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
                ASSERT_TRUE(curve.Save(file));
                ASSERT_TRUE(file.Close());
            }
            AnimCurve loaded;
            loaded.SetKeyType(AnimCurve::kKeyTypeQuaternion);
            ASSERT_TRUE(loaded.AddKey(0, maker.Next(last)));
            File file;
            ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
            ASSERT_TRUE(loaded.Load(file, 4));
            ExpectEvaluationFromTheKeys(loaded, random, "loaded after step " + std::to_string(step));
            const AnimCurve copy(loaded);
            ExpectEvaluationFromTheKeys(copy, random, "copied after step " + std::to_string(step));
            curve = copy;
            what = "load and assign";
        }
        else
        {
            curve.Empty();
            what = "empty";
        }
        ExpectEvaluationFromTheKeys(curve, random, "step " + std::to_string(step) + ", " + what);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
