/*
 * Checks how curves are evaluated and bounded for the four types: polyline, B-spline, Bezier and
 * Catmull-Rom. Most tests build a curve with MakeCurve and compare Evaluate, whose parameter runs
 * from 0 to 1 over the whole curve, with exact points, with a separate double-precision
 * calculation or with a shorter curve that should have the same shape. The last test follows the
 * bounds while points are added and removed.
 */
#include "EngineCore/LowLevel/Core/Curve3.h"

#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
const Curve3::Type kAllTypes[] = {Curve3::kCurveTypePolyLine, Curve3::kCurveTypeBSpline, Curve3::kCurveTypeBezier, Curve3::kCurveTypeCatmullRom};

Curve3 MakeCurve(Curve3::Type type, const std::vector<Vector3>& points)
{
    Curve3 curve;
    curve.SetType(type);
    for (const Vector3& p : points)
        EXPECT_TRUE(curve.AddPoint(p));
    return curve;
}

// Evaluates a Bezier curve by repeated interpolation, as a reference in double precision. Four
// points shrink to three, two and then one. Working in place is fine because points[k + 1] still
// holds the previous level's value when points[k] is written. The list must not be empty, since
// size() - 1 would wrap around.
glm::dvec3 DeCasteljau(std::vector<glm::dvec3> points, double t)
{
    for (size_t level = points.size() - 1; level > 0; --level)
        for (size_t k = 0; k < level; ++k)
            points[k] = (1 - t) * points[k] + t * points[k + 1];
    return points[0];
}
} // namespace

TEST(Curve3, NewCurveIsAnEmptyPolyLine)
{
    Curve3 curve;
    EXPECT_EQ(curve.GetType(), Curve3::kCurveTypePolyLine);
    EXPECT_EQ(curve.GetPointCount(), 0u);
    EXPECT_EQ(curve.GetBounds().min, Vector3());
    EXPECT_EQ(curve.GetBounds().max, Vector3());
    EXPECT_EQ(curve.Evaluate(0.5f), Vector3());
}

TEST(Curve3, OneAndTwoPointsForEveryType)
{
    for (Curve3::Type type : kAllTypes)
    {
        const Curve3 single = MakeCurve(type, {Vector3(1, 2, 3)});
        for (float t : {-1.0f, 0.0f, 0.4f, 1.0f, 9.0f})
            EXPECT_EQ(single.Evaluate(t), Vector3(1, 2, 3));
        const Curve3 segment = MakeCurve(type, {Vector3(0, 0, 0), Vector3(4, 2, -2)});
        // Two points give a straight line for all the types, so a quarter of the way to (4, 2, -2)
        // is (1, 0.5, -0.5).
        EXPECT_EQ(segment.Evaluate(0.25f), Vector3(1, 0.5f, -0.5f));
        EXPECT_EQ(segment.Evaluate(1.0f), Vector3(4, 2, -2));
    }
}

TEST(Curve3, EndsAndClampingForEveryType)
{
    // Comparisons with NaN are false, so it can slip through a clamp made of simple range checks.
    // It is expected to count as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Random random(91);
    std::vector<Vector3> points;
    // Seven points are 2 * 3 + 1, which gives the Bezier type two complete runs.
    for (int i = 0; i < 7; ++i)
        points.push_back(random.InCube(5));
    for (Curve3::Type type : kAllTypes)
    {
        const Curve3 curve = MakeCurve(type, points);
        // The end must be hit exactly, while the start below is allowed a small rounding error.
        EXPECT_EQ(curve.Evaluate(1.0f), points.back()) << int(type);
        EXPECT_EQ(curve.Evaluate(3.0f), points.back()) << int(type);
        EXPECT_EQ(curve.Evaluate(-2.0f), curve.Evaluate(0.0f)) << int(type);
        EXPECT_EQ(curve.Evaluate(nan), curve.Evaluate(0.0f)) << int(type);
        EXPECT_TRUE(VectorsNear(curve.Evaluate(0.0f), points.front(), 1e-6f)) << int(type);
    }
    Curve3 unknown = MakeCurve(Curve3::kCurveTypeCatmullRom, points);
    // A type outside the four gives the zero vector, even though the curve has points.
    unknown.SetType(static_cast<Curve3::Type>(4));
    EXPECT_EQ(unknown.Evaluate(0.5f), Vector3());
}

TEST(Curve3, PolyLineIsPiecewiseStraight)
{
    // Each segment gets an equal share of the parameter, whatever its length: the first is 2 long
    // and the second 4, yet they meet at t = 0.5. At t = 0.75 the second is half done, at (2, 2,
    // 0).
    const Curve3 curve = MakeCurve(Curve3::kCurveTypePolyLine, {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 4, 0)});
    EXPECT_EQ(curve.Evaluate(0.25f), Vector3(1, 0, 0));
    EXPECT_EQ(curve.Evaluate(0.5f), Vector3(2, 0, 0));
    EXPECT_EQ(curve.Evaluate(0.75f), Vector3(2, 2, 0));
}

TEST(Curve3, CatmullRomPassesThroughItsPoints)
{
    Random random(92);
    std::vector<Vector3> points;
    for (int i = 0; i < 9; ++i)
        points.push_back(random.InCube(5));
    const Curve3 curve = MakeCurve(Curve3::kCurveTypeCatmullRom, points);
    // Nine points make eight segments, so point k is reached at t = k / 8.
    for (size_t k = 0; k < points.size(); ++k)
        EXPECT_TRUE(VectorsNear(curve.Evaluate(float(k) / 8), points[k], 1e-4f)) << k;
}

TEST(Curve3, BezierRunsEqualDeCasteljau)
{
    Random random(93);
    std::vector<Vector3> points;
    for (int i = 0; i < 7; ++i) // two runs sharing point 3
        points.push_back(random.InCube(5));
    const Curve3 curve = MakeCurve(Curve3::kCurveTypeBezier, points);
    for (int i = 0; i < 50; ++i)
    {
        // Stays below 1 because the end point is covered by the test of ends and clamping.
        const float t = random.Uniform(0, 0.999f);
        // Scales t to the six steps between seven points. For t = 0.75, c is 4.5, so the run
        // starts at point 3 and its local parameter is (4.5 - 3) / 3 = 0.5.
        const float c = 6 * t;
        const size_t run = c < 3 ? 0 : 3;
        std::vector<glm::dvec3> control;
        for (size_t k = run; k < run + 4; ++k)
            control.emplace_back(points[k].x, points[k].y, points[k].z);
        const glm::dvec3 expected = DeCasteljau(control, (c - float(run)) / 3);
        EXPECT_TRUE(VectorsNear(curve.Evaluate(t), Vector3(float(expected.x), float(expected.y), float(expected.z)), 1e-4f));
    }
}

TEST(Curve3, FivePointSplinesSwitchToTheShortLastRun)
{
    // Five points are one more than a full run of four needs, so the last step from P3 to P4 has
    // to be a run of its own.
    const std::vector<Vector3> points = {Vector3(0, 0, 0), Vector3(1, 3, 0), Vector3(2, -1, 0), Vector3(3, 0, 0), Vector3(6, 6, 6)};
    for (Curve3::Type type : {Curve3::kCurveTypeBSpline, Curve3::kCurveTypeBezier})
    {
        const Curve3 curve = MakeCurve(type, points);
        // The first four points as a curve of their own: t = 0.6 on the long curve must match 0.6
        // * 4 / 3 = 0.8 on this one.
        const Curve3 first = MakeCurve(type, {points[0], points[1], points[2], points[3]});
        // Below t = 3/4 the run P0..P3 with s = 4t / 3.
        for (float t : {0.1f, 0.3f, 0.6f})
            EXPECT_TRUE(VectorsNear(curve.Evaluate(t), first.Evaluate(t * 4 / 3), 1e-5f)) << int(type) << " " << t;
        // Above it the run P3, P4, P4, P4 with s = 4t - 3.
        const Curve3 last = MakeCurve(type, {points[3], points[4], points[4], points[4]});
        // Here t = 0.8 corresponds to 4 * 0.8 - 3 = 0.2 in the last run.
        for (float t : {0.8f, 0.9f})
            EXPECT_TRUE(VectorsNear(curve.Evaluate(t), last.Evaluate(4 * t - 3), 1e-5f)) << int(type) << " " << t;
    }
}

TEST(Curve3, BoundsGrowAndOnlyResetWithAllPoints)
{
    Curve3 curve = MakeCurve(Curve3::kCurveTypePolyLine, {Vector3(1, 2, 3)});
    EXPECT_EQ(curve.GetBounds().min, Vector3(1, 2, 3));
    EXPECT_EQ(curve.GetBounds().max, Vector3(1, 2, 3));
    curve.AddPoint(Vector3(-1, 5, 3));
    curve.AddPoint(Vector3(0, 0, 9));
    // The bounds work on each axis separately, so the corner (-1, 0, 3) takes its coordinates from
    // different points and is not itself on the curve.
    EXPECT_EQ(curve.GetBounds().min, Vector3(-1, 0, 3));
    EXPECT_EQ(curve.GetBounds().max, Vector3(1, 5, 9));

    EXPECT_TRUE(curve.RemovePointAt(2));
    EXPECT_EQ(curve.GetPointCount(), 2u);
    EXPECT_EQ(curve.GetBounds().max, Vector3(1, 5, 9)); // still includes the removed point
    // An index beyond the end is refused and leaves the points alone.
    EXPECT_FALSE(curve.RemovePointAt(7));
    EXPECT_EQ(curve.GetPointCount(), 2u);
    EXPECT_TRUE(curve.RemovePointAt(0));
    // The later points move down by one, so the former second point is now the first.
    EXPECT_EQ(curve.GetPointAt(0), Vector3(-1, 5, 3));

    curve.RemoveAllPoints();
    EXPECT_EQ(curve.GetPointCount(), 0u);
    EXPECT_EQ(curve.GetBounds().min, Vector3());
    EXPECT_EQ(curve.GetBounds().max, Vector3());
    curve.AddPoint(Vector3(4, 4, 4));
    // The first point after a reset must replace the zero bounds and not extend them; otherwise
    // the minimum would still be the origin.
    EXPECT_EQ(curve.GetBounds().min, Vector3(4, 4, 4));
}
