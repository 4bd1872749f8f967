/*
 * Checks the engine's static math helpers against published sequences, exact float values and
 * slower independent computations in wider arithmetic. The two random generators keep their state
 * inside Math, so the tests that draw from them set a seed or call Init first, and the order of
 * draws after that decides the values. Curves are compared with glm, repeated interpolation and a
 * recursive spline basis; polygon areas with a flat shoelace sum. For boxes, helpers build random
 * ones, clip the faces of one against the other and so get a second overlap answer to hold against
 * the engine's.
 */
#include "EngineCore/LowLevel/Core/Math.h"

#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <glm/gtx/spline.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace Quarrion::EngineCore;
using MathTestSupport::Random;

namespace
{
// An exact power of two, so multiplying by it changes just the exponent and adds no rounding of
// its own.
constexpr float kTwoToMinus31 = 4.656612873077392578125e-10f;

// The value Rand gives for a Park-Miller state: the state rounded to float, times 2^-31.
float RandOfState(int64_t state)
{
    // The rounding happens in the cast, which keeps 24 significant bits: 16807 survives exactly,
    // while 2147483646 becomes 2^31 and so yields 1.0.
    return static_cast<float>(state) * kTwoToMinus31;
}
} // namespace

TEST(MathConstants, BitPatternsMeanTheNamedValues)
{
    // These are exact comparisons, so a constant that is off by one bit fails. The values derived
    // from pi are worked out in double and rounded to float once.
    EXPECT_EQ(Math_k_fEps, 1e-6f);
    EXPECT_EQ(Math_k_fSqrEps, 1e-10f);
    EXPECT_EQ(Math_k_fMaxFloat, FLT_MAX);
    EXPECT_EQ(Math_k_fMinFloat, FLT_MIN);
    EXPECT_EQ(Math_k_fPi, std::numbers::pi_v<float>);
    EXPECT_EQ(Math_k_f2Pi, static_cast<float>(2.0 * std::numbers::pi));
    EXPECT_EQ(Math_k_fPiBy2, static_cast<float>(std::numbers::pi / 2.0));
    EXPECT_EQ(Math_k_fPiBy4, static_cast<float>(std::numbers::pi / 4.0));
    EXPECT_EQ(Math_k_fPiBy8, static_cast<float>(std::numbers::pi / 8.0));
    EXPECT_EQ(Math_k_f1ByPi, std::numbers::inv_pi_v<float>);
    EXPECT_EQ(Math_k_f1By2, 0.5f);
    EXPECT_EQ(Math_k_f1By4, 0.25f);
    EXPECT_EQ(Math_k_f1By8, 0.125f);
    EXPECT_EQ(Math_k_f1By32, 0.03125f);
    EXPECT_EQ(Math_k_f1By127, 1.0f / 127.0f);
    EXPECT_EQ(Math_k_f1By255, 1.0f / 255.0f);
}

// Park and Miller's published check values of the minimal standard generator.
TEST(MathRand, FollowsTheMinimalStandardSequenceFromSeedOne)
{
    Math::SetRandomSeed(1);
    EXPECT_EQ(Math::Rand(), RandOfState(16807));
    EXPECT_EQ(Math::Rand(), RandOfState(282475249));
    EXPECT_EQ(Math::Rand(), RandOfState(1622650073));
    // Three draws were made above and this loop makes 9996 more, so the check after it sees the
    // ten-thousandth value.
    for (int i = 3; i < 9999; ++i)
        Math::Rand();
    EXPECT_EQ(Math::Rand(), RandOfState(1043618065));
    // The state itself is 1043618065: reseeding with it continues the same sequence.
    const float next = Math::Rand();
    Math::SetRandomSeed(1043618065);
    EXPECT_EQ(Math::Rand(), next);
}

TEST(MathRand, SchragesMethodMatchesWideArithmeticOverLongRuns)
{
    // The seeds sit around 2147483647 / 16807 = 127773. In Schrage's split, 127773 has remainder
    // 0, so the difference is 0 - 2836 and the modulus must be added back; 127774 gives 16807 -
    // 2836 = 13971 and needs no correction. 2147483646 is the largest valid state.
    for (int64_t seed : {2LL, 127773LL, 127774LL, 2147483646LL, 987654321LL})
    {
        Math::SetRandomSeed(static_cast<int32_t>(seed));
        int64_t state = seed;
        for (int i = 0; i < 20000; ++i)
        {
            // The product stays below 2^46, so 64 bits hold it without overflow and the plain
            // remainder is exact.
            state = state * 16807 % 2147483647;
            ASSERT_EQ(Math::Rand(), RandOfState(state)) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(MathRand, UnusableSeedsAreMappedToOne)
{
    struct Case { int32_t seed; const char* why; };
    const Case cases[] = {{0, "zero sticks"}, {2147483647, "the modulus is a fixed point"},
                          {-1, "low 31 bits are the modulus"}};
    for (const Case& c : cases)
    {
        Math::SetRandomSeed(c.seed);
        // A seed mapped to 1 must give 1 * 16807 as its first state. Zero kept as it is would stay
        // zero for good, as would the modulus, which reduces to zero.
        EXPECT_EQ(Math::Rand(), RandOfState(16807)) << c.why;
    }
    // A negative seed keeps its low 31 bits, so every value stays in (0, 1].
    Math::SetRandomSeed(-5);
    // The low 31 bits of -5 are 2^31 - 5 = 2147483643.
    EXPECT_EQ(Math::Rand(), RandOfState((2147483643LL * 16807) % 2147483647));
}

TEST(MathRand, NeverZeroAndTheTopStatesGiveExactlyOne)
{
    // 2^31 - 64 is the lowest state that rounds to 2^31; find a seed leading to it:
    // the predecessor of s is s * 16807^-1 mod (2^31 - 1), with 16807^-1 = 1407677000.
    const int64_t top = 2147483584;
    // Floats just below 2^31 are 128 apart, so 2^31 - 64 is a tie and rounds to the even
    // neighbour, 2^31. The product here is about 3.0e18, which still fits in a signed 64-bit
    // integer.
    const int64_t predecessor = top * 1407677000 % 2147483647;
    Math::SetRandomSeed(static_cast<int32_t>(predecessor));
    EXPECT_EQ(Math::Rand(), 1.0f);

    Math::SetRandomSeed(12345);
    for (int i = 0; i < 100000; ++i)
    {
        const float value = Math::Rand();
        ASSERT_GT(value, 0.0f);
        ASSERT_LE(value, 1.0f);
    }
}

// Marsaglia's published xorshift32 sequence from 2463534242: 723471715, 2497366906,
// 2064144800. One bell-shaped draw consumes exactly those three steps.
TEST(MathGaussianRand, ZeroSpreadGivesTheMeanAndStillAdvancesThreeSteps)
{
    // The published start value exceeds the int32 range; the cast keeps its 32 bits and makes it
    // negative.
    Math::SetGaussianRandomSeed(static_cast<int32_t>(2463534242u));
    EXPECT_EQ(Math::GaussianRand(5.0f, 0.0f), 5.0f);
    // This draw starts from the state the zero-spread draw left behind. It can match the draw
    // seeded with the third published value below only if that state is the same.
    const float continued = Math::GaussianRand(0.0f, 1.0f);
    Math::SetGaussianRandomSeed(2064144800);
    EXPECT_EQ(Math::GaussianRand(0.0f, 1.0f), continued);
}

TEST(MathGaussianRand, SeedZeroActsAsSeedOne)
{
    Math::SetGaussianRandomSeed(1);
    const float a = Math::GaussianRand(0.0f, 1.0f);
    // Shifts and exclusive ors of zero give zero, so an unmapped zero seed would never leave that
    // state.
    Math::SetGaussianRandomSeed(0);
    EXPECT_EQ(Math::GaussianRand(0.0f, 1.0f), a);
    EXPECT_NE(a, 0.0f); // the state moved away from the fixed point
}

TEST(MathGaussianRand, StaysWithinTheSpreadWithABellShape)
{
    Math::SetGaussianRandomSeed(77);
    const int count = 200000;
    double sum = 0.0, sumSquares = 0.0, sumFourth = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const float value = Math::GaussianRand(10.0f, 3.0f);
        ASSERT_GE(value, 7.0f);
        ASSERT_LE(value, 13.0f);
        // Deviations are taken from the requested mean of 10, not from the sample mean, so the
        // sums below are moments about the true centre.
        const double d = value - 10.0;
        sum += d;
        sumSquares += d * d;
        sumFourth += d * d * d * d;
    }
    const double mean = sum / count;
    const double variance = sumSquares / count;
    // Three uniform terms on [-1, 1] summed and scaled by spread / 3: variance
    // spread^2 / 9 = 1, kurtosis 3 - 1.2 / 3 = 2.6 (a single uniform would give 1.8).
    EXPECT_NEAR(mean, 0.0, 0.02);
    // With 200000 draws the standard error is about 0.002 for the mean and 0.003 for the variance,
    // so these tolerances leave wide room. The fixed seed makes the outcome repeatable.
    EXPECT_NEAR(variance, 1.0, 0.02);
    EXPECT_NEAR(sumFourth / count / (variance * variance), 2.6, 0.05);
}

TEST(MathCurves, ParameterIsClampedAndNaNCountsAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Evaluator = float (*)(float, float, float, float, float);
    // The pointer type selects the five-float overloads; the same names also have forms taking an
    // array and a count.
    const Evaluator evaluators[] = {&Math::EvaluateCatmullRom, &Math::EvaluateBSpline, &Math::EvaluateBezier};
    for (Evaluator evaluate : evaluators)
    {
        EXPECT_EQ(evaluate(1, -2, 5, 3, -3.0f), evaluate(1, -2, 5, 3, 0.0f));
        // NaN never equals itself, so this also proves that the result is not NaN.
        EXPECT_EQ(evaluate(1, -2, 5, 3, nan), evaluate(1, -2, 5, 3, 0.0f));
        EXPECT_EQ(evaluate(1, -2, 5, 3, 7.0f), evaluate(1, -2, 5, 3, 1.0f));
    }
}

TEST(MathCurves, SegmentEndPoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Math::EvaluateCatmullRom(1, -2, 5, 3, 0.0f), -2.0f);
    EXPECT_EQ(Math::EvaluateCatmullRom(1, -2, 5, 3, 1.0f), 5.0f);
    // A zero weight on p3 would not do, since 0 * NaN is NaN: the value must be left out of the
    // result altogether.
    EXPECT_EQ(Math::EvaluateCatmullRom(1, -2, 5, nan, 1.0f), 5.0f); // p3 has no say at the end
    EXPECT_EQ(Math::EvaluateBSpline(1, -2, 5, 3, 0.0f), 1.0f);      // p0, not (p0 + 4 p1 + p2) / 6
    // The weights 1/4, 7/12 and 1/6 add up to 1 and p0 has dropped out: -0.5 + 2.9167 + 0.5 =
    // 2.9167.
    EXPECT_NEAR(Math::EvaluateBSpline(1, -2, 5, 3, 1.0f), 0.25f * -2 + 0.5833333f * 5 + 0.1666667f * 3, 1e-5f);
    EXPECT_EQ(Math::EvaluateBezier(1, -2, 5, 3, 0.0f), 1.0f);
    EXPECT_NEAR(Math::EvaluateBezier(1, -2, 5, 3, 1.0f), 3.0f, 1e-5f);
}

TEST(MathCurves, CatmullRomMatchesGlm)
{
    Random random(5);
    for (int i = 0; i < 200; ++i)
    {
        const float p[4] = {random.Uniform(-9, 9), random.Uniform(-9, 9), random.Uniform(-9, 9), random.Uniform(-9, 9)};
        const float t = random.Uniform(0, 1);
        // The curve runs from p[1] at t = 0 to p[2] at t = 1; the outer two points just shape the
        // tangents. The glm function works on vectors, hence the one-component wrappers.
        const float expected = glm::catmullRom(glm::vec1(p[0]), glm::vec1(p[1]), glm::vec1(p[2]), glm::vec1(p[3]), t).x;
        EXPECT_NEAR(Math::EvaluateCatmullRom(p[0], p[1], p[2], p[3], t), expected, 1e-4f);
    }
}

TEST(MathCurves, BezierMatchesDeCasteljau)
{
    Random random(6);
    for (int i = 0; i < 200; ++i)
    {
        double p[4] = {random.Uniform(-9, 9), random.Uniform(-9, 9), random.Uniform(-9, 9), random.Uniform(-9, 9)};
        const float t = random.Uniform(0, 1);
        // A copy of the control points, because the loop below overwrites p.
        const float q[4] = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
        // Each level replaces neighbours by their blend and leaves one point fewer, until the
        // curve point remains in p[0]. Going upwards in k is what allows working in place: p[k +
        // 1] still holds the previous level's value when p[k] is computed.
        for (int level = 3; level > 0; --level)
            for (int k = 0; k < level; ++k)
                p[k] = (1 - t) * p[k] + t * p[k + 1];
        EXPECT_NEAR(Math::EvaluateBezier(q[0], q[1], q[2], q[3], t), p[0], 1e-4);
    }
}

// Cox-de Boor basis of degree 3 over the clamped knots 0, 0, 0, 0, 1, 2, 3, 4.
double BasisFunction(int i, int degree, double t)
{
    const double knots[] = {0, 0, 0, 0, 1, 2, 3, 4};
    // The spans are half-open, so a t on a knot belongs to one span only, and the empty spans
    // between the repeated zeros never match.
    if (degree == 0)
        return knots[i] <= t && t < knots[i + 1] ? 1.0 : 0.0;
    double value = 0.0;
    // Repeated knots would make the denominator zero; such a term counts as zero. For i = 0 and
    // degree 3 this half is skipped at each level and the other half gives (1 - t)^3.
    if (knots[i + degree] > knots[i])
        value += (t - knots[i]) / (knots[i + degree] - knots[i]) * BasisFunction(i, degree - 1, t);
    if (knots[i + degree + 1] > knots[i + 1])
        value += (knots[i + degree + 1] - t) / (knots[i + degree + 1] - knots[i + 1]) * BasisFunction(i + 1, degree - 1, t);
    return value;
}

TEST(MathCurves, BSplineIsTheFirstSpanOfAClampedUniformSpline)
{
    Random random(7);
    for (int i = 0; i < 200; ++i)
    {
        const float p[4] = {random.Uniform(-9, 9), random.Uniform(-9, 9), random.Uniform(-9, 9), random.Uniform(-9, 9)};
        // Keeps t inside the first span, [0, 1), where only the first four basis functions are
        // nonzero, so four control points are enough.
        const float t = random.Uniform(0, 0.999f);
        double expected = 0.0;
        for (int k = 0; k < 4; ++k)
            expected += p[k] * BasisFunction(k, 3, t);
        EXPECT_NEAR(Math::EvaluateBSpline(p[0], p[1], p[2], p[3], t), expected, 1e-4);
    }
}

TEST(MathCurves, ArrayFormsAlwaysGiveZero)
{
    const float values[] = {4, 5, 6, 7};
    EXPECT_EQ(Math::EvaluateCatmullRom(values, 4, 0.5f), 0.0f);
    EXPECT_EQ(Math::EvaluateBSpline(values, 4, 0.5f), 0.0f);
    EXPECT_EQ(Math::EvaluateBezier(nullptr, 0, 0.5f), 0.0f);
}

TEST(MathPolygonArea, UnitSquareInBothWindingsAndDegenerateCounts)
{
    // Points are packed as x, y, z triples and the count is in points: these 12 floats are 4
    // corners.
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const float reversed[] = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_FLOAT_EQ(Math::Calculate3DPolygonArea(square, 4), 1.0f);
    EXPECT_FLOAT_EQ(Math::Calculate3DPolygonArea(reversed, 4), 1.0f);
    EXPECT_EQ(Math::Calculate3DPolygonArea(square, 1), 0.0f);
    // Fewer than three points enclose nothing, and the expected area is exactly zero.
    EXPECT_EQ(Math::Calculate3DPolygonArea(square, 2), 0.0f);
    EXPECT_EQ(Math::Calculate3DPolygonArea(nullptr, 0), 0.0f);
}

TEST(MathPolygonArea, RotatedPlanarPolygonKeepsItsShoelaceArea)
{
    Random random(8);
    for (int trial = 0; trial < 50; ++trial)
    {
        // A star-shaped polygon in the plane, measured by the shoelace formula, then
        // turned and moved into 3D.
        const int count = 3 + trial % 8;
        std::vector<double> xs, ys;
        for (int k = 0; k < count; ++k)
        {
            // Every corner gets its own equal sector, and the jitter keeps it off the sector's
            // borders. The angles therefore rise strictly and the outline cannot cross itself,
            // whatever the radii.
            const double angle = 2 * std::numbers::pi * (k + random.Uniform(0.1f, 0.9f)) / count;
            const double radius = random.Uniform(0.5f, 3.0f);
            xs.push_back(radius * std::cos(angle));
            ys.push_back(radius * std::sin(angle));
        }
        double shoelace = 0.0;
        for (int k = 0; k < count; ++k)
            shoelace += xs[k] * ys[(k + 1) % count] - xs[(k + 1) % count] * ys[k];
        // The sum is twice the signed area; the sign depends only on the winding, so it is
        // dropped.
        shoelace = std::fabs(shoelace) / 2;

        // Normalising the quaternion makes this a pure rotation; without it the matrix could scale
        // the polygon and change its area.
        const glm::mat3 turn = glm::mat3_cast(glm::normalize(glm::quat(random.Uniform(-1, 1), random.Uniform(-1, 1),
                                                                       random.Uniform(-1, 1), random.Uniform(-1, 1))));
        const glm::vec3 offset(random.Uniform(-5, 5), random.Uniform(-5, 5), random.Uniform(-5, 5));
        std::vector<float> points;
        for (int k = 0; k < count; ++k)
        {
            const glm::vec3 p = turn * glm::vec3(xs[k], ys[k], 0.0) + offset;
            points.insert(points.end(), {p.x, p.y, p.z});
        }
        // The tolerance grows with the area, as the rounding error of the float coordinates does.
        EXPECT_NEAR(Math::Calculate3DPolygonArea(points.data(), count), shoelace, 1e-3 * (1 + shoelace));
    }
}

namespace
{
// A box in the array layout that the engine's overlap test takes. The axes are expected to be
// orthonormal; the clipping helpers measure distances along them without dividing by their length.
struct OrientedBox
{
    // Half sizes: an extent of 1 reaches from -1 to 1 around the centre along its axis.
    float extents[3];
    float center[3];
    // Three axis vectors in a row, axis i at elements 3 * i to 3 * i + 2.
    float axes[9];
};

OrientedBox RandomOrientedBox(Random& random, float spread)
{
    OrientedBox box;
    const glm::mat3 turn = glm::mat3_cast(glm::normalize(
        glm::quat(random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1))));
    for (int i = 0; i < 3; ++i)
    {
        box.extents[i] = random.Uniform(0.1f, 2.0f);
        box.center[i] = random.Uniform(-spread, spread);
        // glm matrices are indexed by column first, so turn[i] is the rotated i-th unit vector.
        for (int k = 0; k < 3; ++k)
            box.axes[3 * i + k] = turn[i][k];
    }
    return box;
}

glm::dvec3 Corner(const OrientedBox& box, int index, double grow)
{
    glm::dvec3 p(box.center[0], box.center[1], box.center[2]);
    for (int i = 0; i < 3; ++i)
    {
        // Bit i of the index picks the side along axis i: index 5, binary 101, is the corner on
        // the plus side of axes 0 and 2 and the minus side of axis 1.
        const double sign = (index >> i) & 1 ? 1.0 : -1.0;
        p += sign * (box.extents[i] + grow) * glm::dvec3(box.axes[3 * i], box.axes[3 * i + 1], box.axes[3 * i + 2]);
    }
    return p;
}

// Keeps the part of a convex polygon inside every face of the box (grown by grow).
std::vector<glm::dvec3> ClipToBox(std::vector<glm::dvec3> polygon, const OrientedBox& box, double grow)
{
    // Stops as soon as nothing is left, since further cuts cannot bring anything back.
    for (int i = 0; i < 3 && !polygon.empty(); ++i)
    {
        const glm::dvec3 axis(box.axes[3 * i], box.axes[3 * i + 1], box.axes[3 * i + 2]);
        const double centre = glm::dot(axis, glm::dvec3(box.center[0], box.center[1], box.center[2]));
        for (double sign : {1.0, -1.0})
        {
            // Inside: sign * (axis . p - centre) <= extent.
            auto value = [&](const glm::dvec3& p) { return box.extents[i] + grow - sign * (glm::dot(axis, p) - centre); };
            // The value is the distance left before the face plane, negative outside. With extent
            // 1, centre 0 and no growth, a point at 1.5 gives -0.5 for the plus side and is cut.
            // Each cut works on what the previous one left.
            polygon = MathTestSupport::KeepNonNegative(polygon, value);
        }
    }
    return polygon;
}

// Independent overlap oracle for convex solids: they meet when a face of one
// reaches into the other, or one holds the other's centre.
bool FaceReachesInto(const OrientedBox& a, const OrientedBox& b, double grow)
{
    // Corner numbers as Corner takes them. The four of a face share one bit, such as a clear bit 0
    // in 0, 2, 6, 4. Neighbours in the list differ in a single bit, so they run around the rim; in
    // another order the outline would cross itself.
    static const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    for (const auto& face : faces)
    {
        std::vector<glm::dvec3> polygon;
        for (int corner : face)
            polygon.push_back(Corner(a, corner, grow));
        if (!ClipToBox(polygon, b, grow).empty())
            return true;
    }
    // The centre is clipped as a polygon of one point, which survives if it lies inside b.
    return !ClipToBox({glm::dvec3(a.center[0], a.center[1], a.center[2])}, b, grow).empty();
}

bool BoxesOverlap(const OrientedBox& a, const OrientedBox& b, double grow)
{
    // Both directions are needed: when a encloses b and its centre lies outside b, no part of a's
    // surface touches b, and only b's faces inside a reveal the overlap.
    return FaceReachesInto(a, b, grow) || FaceReachesInto(b, a, grow);
}

bool EngineOverlap(const OrientedBox& a, const OrientedBox& b)
{
    return Math::TestOBBIntersection(a.extents, a.center, a.axes, b.extents, b.center, b.axes);
}
} // namespace

TEST(MathOBB, AgreesWithAClippingOracleOnRandomBoxes)
{
    Random random(9);
    int overlaps = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const OrientedBox a = RandomOrientedBox(random, 3.0f);
        const OrientedBox b = RandomOrientedBox(random, 3.0f);
        const bool engine = EngineOverlap(a, b);
        // Counts the positive answers, so that the limits at the end can show that neither outcome
        // dominates the sample.
        overlaps += engine;
        // Within a hair of touching either answer is right.
        if (BoxesOverlap(a, b, -1e-4))
        {
            EXPECT_TRUE(engine) << "case " << i;
        }
        if (!BoxesOverlap(a, b, 1e-4))
        {
            EXPECT_FALSE(engine) << "case " << i;
        }
    }
    EXPECT_GT(overlaps, 300);
    EXPECT_LT(overlaps, 2700);
}

TEST(MathOBB, TouchingFacesOverlapAndNaNNeverSeparates)
{
    OrientedBox a = {{1, 1, 1}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    OrientedBox b = {{1, 1, 1}, {2, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // The centres are 2 apart and the extents add up to 1 + 1 = 2, so the gap is exactly zero and
    // counts as contact.
    EXPECT_TRUE(EngineOverlap(a, b));
    b.center[0] = 2.001f;
    EXPECT_FALSE(EngineOverlap(a, b));
    b.center[1] = std::numeric_limits<float>::quiet_NaN();
    // The gap along x is still there, yet the answer must flip. A NaN coordinate spoils even the
    // dot product with the x axis, because 0 * NaN is NaN, and an ordered comparison with NaN is
    // false.
    EXPECT_TRUE(EngineOverlap(a, b));
}

// True when the corners of both boxes projected on each face normal of either box
// give overlapping intervals: no face axis separates them.
bool NoFaceAxisSeparates(const OrientedBox& a, const OrientedBox& b)
{
    for (const OrientedBox* owner : {&a, &b})
    {
        for (int i = 0; i < 3; ++i)
        {
            const glm::dvec3 axis(owner->axes[3 * i], owner->axes[3 * i + 1], owner->axes[3 * i + 2]);
            // Start values far beyond any corner here, so the first corner replaces them all.
            double lowA = 1e30, highA = -1e30, lowB = 1e30, highB = -1e30;
            for (int corner = 0; corner < 8; ++corner)
            {
                const double pa = glm::dot(axis, Corner(a, corner, 0.0)), pb = glm::dot(axis, Corner(b, corner, 0.0));
                lowA = std::min(lowA, pa), highA = std::max(highA, pa);
                lowB = std::min(lowB, pb), highB = std::max(highB, pb);
            }
            // Strict comparisons: intervals that merely touch do not count as separated.
            if (lowA > highB || lowB > highA)
                return false;
        }
    }
    return true;
}

TEST(MathOBB, EdgeToEdgeSeparationIsFoundByTheCrossAxes)
{
    Random random(10);
    int found = 0;
    for (int i = 0; i < 200000 && found < 30; ++i)
    {
        const OrientedBox a = RandomOrientedBox(random, 2.5f);
        const OrientedBox b = RandomOrientedBox(random, 2.5f);
        // Convex boxes that are apart are separated by one of 15 axes: six face normals or nine
        // cross products of edges. With the face normals ruled out and the clipping still finding
        // a gap, only a cross product can tell them apart. The growth of 1e-3 leaves out pairs too
        // close to judge.
        if (NoFaceAxisSeparates(a, b) && !BoxesOverlap(a, b, 1e-3))
        {
            ++found;
            EXPECT_FALSE(EngineOverlap(a, b)) << "case " << i;
        }
    }
    // Such pairs are rare, so the loop draws until it has 30; reaching its cap first fails here
    // instead of passing with little tested.
    EXPECT_EQ(found, 30);
}

TEST(MathInit, SeedsFromTheClockAndNotesTheProcessorFeatures)
{
    {
        // The capture lives only in this block, so the messages of the later Init calls do not
        // reach it.
        MathTestSupport::MessageCapture capture;
        EXPECT_TRUE(Math::Init());
        // An assertion that ends the test, because the lines below index the first message.
        ASSERT_EQ(capture.GetLines().size(), 1u);
        EXPECT_EQ(capture.GetLines()[0].first, 0);
        EXPECT_EQ(capture.GetLines()[0].second, "SSE Processor detected. Using fast math function");
    }
    EXPECT_TRUE(Math::SupportSSE_NotInline());
    EXPECT_FALSE(Math::SupportVFP_NotInline());
    // Two inits within the same second draw the same values: the seed is the time.
    Math::Init();
    const float a = Math::Rand();
    Math::Init();
    const float b = Math::Rand();
    // A new second may begin between the two calls and give them different seeds, which is no
    // error, so the test is skipped then.
    if (std::abs(a - b) > 0.0f)
        GTEST_SKIP() << "the clock ticked between the two inits";
    EXPECT_EQ(a, b);
}
