/*
 * Checks IFFTransform against a slow direct sum in double precision and against 2 x 2 grids solved
 * by hand. The helpers build a source grid; Transform then sets it, runs the transform and copies
 * the output, which the tests compare value by value. The calls go in the order Initialize,
 * SetSource, Execute, Normalize, and Execute fails if either of the first two is missing.
 * Normalize rewrites the transform's own output, so the copy is what keeps the raw values. The
 * automatic scale carries its maximal value from run to run, and the last tests follow it.
 */
#include "EngineCore/LowLevel/Core/IFFTransform.h"

#include "EngineCore/LowLevel/Core/Vector2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// The unnormalised inverse DFT in double precision, real part only, with the real
// part negated where row + column is odd.
std::vector<double> ReferenceInverseDFT(const std::vector<Vector2>& source, int n)
{
    const double pi = 3.14159265358979323846;
    std::vector<double> result(static_cast<size_t>(n) * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
        {
            std::complex<double> sum = 0.0;
            for (int k = 0; k < n; ++k)
                for (int l = 0; l < n; ++l)
                {
                    const Vector2& v = source[static_cast<size_t>(k) * n + l];
                    // The exponential repeats after n steps, so the remainder changes no term and
                    // keeps the angle below one full turn. With n = 4, k = r = 3 and l = 0, 9 % 4
                    // = 1 gives a quarter turn.
                    double angle = 2.0 * pi * static_cast<double>((k * r + l * c) % n) / n;
                    sum += std::complex<double>(v.x, v.y) * std::polar(1.0, angle);
                }
            result[static_cast<size_t>(r) * n + c] = ((r + c) & 1) ? -sum.real() : sum.real();
        }
    return result;
}

std::vector<Vector2> RandomGrid(int n, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Vector2> grid(static_cast<size_t>(n) * n);
    // C++ leaves open which draw becomes x and which y. The tests don't depend on it, as the
    // expected values come from the same grid.
    for (Vector2& v : grid)
        v = Vector2(value(generator), value(generator));
    return grid;
}

// The 2 x 2 grid whose transform is the given row of four values (a 2 x 2 grid a, b, c, d
// transforms to a + b + c + d, -(a - b + c - d), -(a + b - c - d), a - b - c + d).
std::vector<Vector2> GridTransformingTo(const float (&v)[4])
{
    // Take the signs off first, then invert the four sums; applying them twice gives four times
    // the input, hence the division by 4. For -3, 5, 0, 1 the sums are -3, -5, 0, 1 and the grid
    // is -1.75, 0.25, -2.25, 0.75.
    float s0 = v[0], s1 = -v[1], s2 = -v[2], s3 = v[3];
    return {Vector2((s0 + s1 + s2 + s3) / 4, 0), Vector2((s0 - s1 + s2 - s3) / 4, 0),
            Vector2((s0 + s1 - s2 - s3) / 4, 0), Vector2((s0 - s1 - s2 + s3) / 4, 0)};
}

// The transform must be initialized already. EXPECT is used because ASSERT can't stand in a
// function that returns a value.
std::vector<float> Transform(IFFTransform& transform, const std::vector<Vector2>& source)
{
    EXPECT_TRUE(transform.SetSource(source.data()));
    EXPECT_TRUE(transform.Execute());
    int n = transform.GetFFTResolution();
    return std::vector<float>(transform.GetData(), transform.GetData() + static_cast<size_t>(n) * n);
}
} // namespace

TEST(IFFTransform, InitializeTakesPowersOfTwoOnly)
{
    struct Case
    {
        int n;
        bool accepted;
    };
    // 96 is a multiple of 32 but still no power of two; 1 counts as one. A refused size must leave
    // resolution -1 and no data.
    const Case cases[] = {{0, false}, {-4, false}, {6, false}, {96, false}, {1, true},
                          {2, true},  {64, true},  {IFFTransform::kMaxResolution * 2, false}};
    for (const Case& c : cases)
    {
        IFFTransform transform;
        EXPECT_EQ(transform.Initialize(c.n), c.accepted) << c.n;
        EXPECT_EQ(transform.GetFFTResolution(), c.accepted ? c.n : -1) << c.n;
        EXPECT_EQ(transform.GetData() != nullptr, c.accepted) << c.n;
    }
}

TEST(IFFTransform, RefusesToRunWithoutArraysOrSource)
{
    IFFTransform transform;
    std::vector<Vector2> source(16);
    EXPECT_FALSE(transform.SetSource(nullptr));
    // A source may be set before the arrays exist; it is Execute that refuses to run without them.
    EXPECT_TRUE(transform.SetSource(source.data()));
    EXPECT_FALSE(transform.Execute());
    EXPECT_FALSE(transform.Normalize(0.0f));
    EXPECT_EQ(transform.GetMaximalValue(), -1.0f);

    IFFTransform withoutSource;
    ASSERT_TRUE(withoutSource.Initialize(4));
    EXPECT_FALSE(withoutSource.Execute());
}

TEST(IFFTransform, MatchesTheInverseDFTWithAlternatingSigns)
{
    for (int n : {1, 2, 4, 8, 16, 32, 64})
    {
        std::vector<Vector2> source = RandomGrid(n, static_cast<uint32_t>(n));
        IFFTransform transform;
        ASSERT_TRUE(transform.Initialize(n));
        std::vector<float> result = Transform(transform, source);
        std::vector<double> expected = ReferenceInverseDFT(source, n);
        // Each output sums n * n terms of magnitude below 1.5: float rounding grows with
        // log2(n) stages over values of about n.
        double tolerance = 2e-6 * n * (1 + std::log2(static_cast<double>(n)));
        // For n = 64 the tolerance is 2e-6 x 64 x 7, about 0.0009.
        for (size_t i = 0; i < result.size(); ++i)
            ASSERT_NEAR(result[i], expected[i], tolerance) << "n " << n << " index " << i;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                ASSERT_EQ(transform.GetValue(r, c), result[static_cast<size_t>(r) * n + c]);
    }
}

TEST(IFFTransform, SingleValueIsCopied)
{
    IFFTransform transform;
    ASSERT_TRUE(transform.Initialize(1));
    std::vector<Vector2> source = {Vector2(2.5f, -7.0f)};
    // The sum has a single term at angle 0, so the real part comes through unchanged and the
    // imaginary -7 is dropped.
    EXPECT_EQ(Transform(transform, source), std::vector<float>{2.5f});
}

TEST(IFFTransform, CentreFrequencyGivesAFlatGrid)
{
    const int n = 16;
    std::vector<Vector2> source(n * n);
    // At k = l = n / 2 the exponential is -1 to the power row + column. The alternating output
    // sign cancels it, which leaves 1 everywhere.
    source[(n / 2) * n + n / 2] = Vector2(1.0f, 0.0f);
    IFFTransform transform;
    ASSERT_TRUE(transform.Initialize(n));
    for (float value : Transform(transform, source))
        ASSERT_FLOAT_EQ(value, 1.0f);
}

TEST(IFFTransform, ReinitializeReplacesTheGridAndKeepsTheMaximalValue)
{
    IFFTransform transform;
    ASSERT_TRUE(transform.Initialize(2));
    // The zero frequency alone gives 4, -4, -4, 4, so the largest magnitude is 4.
    std::vector<Vector2> source = {Vector2(4, 0), Vector2(0, 0), Vector2(0, 0), Vector2(0, 0)};
    Transform(transform, source);
    ASSERT_TRUE(transform.Normalize(0.0f));
    EXPECT_FLOAT_EQ(transform.GetMaximalValue(), 4.0f);

    ASSERT_TRUE(transform.Initialize(8));
    EXPECT_EQ(transform.GetFFTResolution(), 8);
    EXPECT_FLOAT_EQ(transform.GetMaximalValue(), 4.0f);
    std::vector<Vector2> larger = RandomGrid(8, 3);
    std::vector<float> result = Transform(transform, larger);
    std::vector<double> expected = ReferenceInverseDFT(larger, 8);
    for (size_t i = 0; i < result.size(); ++i)
        ASSERT_NEAR(result[i], expected[i], 1e-4);
}

TEST(IFFTransform, NormalizeMapsIntoTheUnitRange)
{
    struct Case
    {
        float scale;
        float values[4];
        float expected[4];
        float maximalAfter;
    };
    // Automatic scale on a fresh transform: the maximal value becomes the largest
    // magnitude; a fixed scale leaves it untouched and clamps.
    const Case cases[] = {
        {0.0f, {-3.0f, 5.0f, 0.0f, 1.0f}, {0.2f, 1.0f, 0.5f, 0.6f}, 5.0f},
        {2.0f, {-2.0f, 0.0f, 3.0f, 1.0f}, {0.0f, 0.5f, 1.0f, 0.75f}, -1.0f},
    };
    for (const Case& c : cases)
    {
        IFFTransform transform;
        ASSERT_TRUE(transform.Initialize(2));
        std::vector<float> raw = Transform(transform, GridTransformingTo(c.values));
        for (int i = 0; i < 4; ++i)
            ASSERT_NEAR(raw[i], c.values[i], 1e-6);
        // Values map to value / (2 x scale) + 0.5. With the automatic scale 5, -3 becomes 0.2;
        // with the fixed scale 2, 3 would become 1.25 and is clamped to 1.
        ASSERT_TRUE(transform.Normalize(c.scale));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(transform.GetData()[i], c.expected[i], 1e-5) << "scale " << c.scale << " value " << i;
        EXPECT_FLOAT_EQ(transform.GetMaximalValue(), c.maximalAfter);
    }
}

TEST(IFFTransform, AutomaticScaleNeverFalls)
{
    IFFTransform transform;
    ASSERT_TRUE(transform.Initialize(2));
    // First [-3, 5], then [-1, 1]: the second run keeps the scale of 5.
    Transform(transform, GridTransformingTo({-3.0f, 5.0f, 1.0f, 0.0f}));
    ASSERT_TRUE(transform.Normalize(0.0f));
    ASSERT_FLOAT_EQ(transform.GetMaximalValue(), 5.0f);

    std::vector<float> raw = Transform(transform, GridTransformingTo({0.25f, -0.25f, -0.25f, 0.25f}));
    // Exact equality is fair here: the source grid is 0.25, 0, 0, 0, so no sum rounds.
    ASSERT_EQ(raw, (std::vector<float>{0.25f, -0.25f, -0.25f, 0.25f}));
    ASSERT_TRUE(transform.Normalize(0.0f));
    EXPECT_FLOAT_EQ(transform.GetMaximalValue(), 5.0f);
    // 0.25 / 10 + 0.5 = 0.525. A scale that had dropped to 0.25 would give 1.
    EXPECT_NEAR(transform.GetData()[0], 0.525f, 1e-6);
    EXPECT_NEAR(transform.GetData()[1], 0.475f, 1e-6);
}
