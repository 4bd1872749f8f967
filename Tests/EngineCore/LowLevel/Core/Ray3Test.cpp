/*
 * Checks a segment, given by its origin and end, against triangles, planes, boxes, spheres,
 * cylinders, other segments and points. Fixed tables pin down the edge cases, and random tests
 * compare the engine's float results with references computed separately, mostly in double
 * precision. Cases too close to a boundary for the two to agree are left out or may go either way,
 * and counters at the end show that enough cases were compared. A hit usually reports the squared
 * distance from the origin to the crossing, but the cylinder and the segment pair report other
 * values, which their tests spell out.
 */
#include "EngineCore/LowLevel/Core/Ray3.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
// t is 0 at the segment's origin and 1 at its end. The crossing is p0 + u * (p1 - p0) + v * (p2 -
// p0), so it lies inside the triangle when u and v are positive and their sum is below 1.
struct MollerTrumbore
{
    double t, u, v;
};

// The Moller-Trumbore ray/triangle test in double precision, without culling:
// t along the segment and the barycentric u, v of the crossing.
std::optional<MollerTrumbore> ReferenceHit(const Ray3& ray, const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    const glm::dvec3 o(ray.origin.x, ray.origin.y, ray.origin.z);
    // The direction keeps its full length, which is what makes t run from 0 to 1 over the segment.
    const glm::dvec3 d = glm::dvec3(ray.end.x, ray.end.y, ray.end.z) - o;
    const glm::dvec3 a(p0.x, p0.y, p0.z), b(p1.x, p1.y, p1.z), c(p2.x, p2.y, p2.z);
    const glm::dvec3 e1 = b - a, e2 = c - a;
    const glm::dvec3 pvec = glm::cross(d, e2);
    const double det = glm::dot(e1, pvec);
    // The determinant vanishes when the segment runs parallel to the triangle or the triangle has
    // no area. No value is returned then, so that the caller skips the case instead of counting it
    // as a miss.
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    const glm::dvec3 tvec = o - a;
    const double u = glm::dot(tvec, pvec) / det;
    const glm::dvec3 qvec = glm::cross(tvec, e1);
    const double v = glm::dot(d, qvec) / det;
    return MollerTrumbore{glm::dot(e2, qvec) / det, u, v};
}

// The corners run counter-clockwise about this normal: (0, 0, 0), (4, 0, 0), (0, 4, 0) give (0, 0,
// 1). Swapping two corners turns it round.
Vector3 TriangleNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    return (p1 - p0).Cross(p2 - p0).Normalize();
}
} // namespace

TEST(Ray3Triangle, AgreesWithMollerTrumbore)
{
    Random random(41);
    int hits = 0, compared = 0;
    for (int i = 0; i < 5000; ++i)
    {
        const Vector3 p0 = random.InCube(3), p1 = random.InCube(3), p2 = random.InCube(3);
        const Ray3 ray(random.InCube(5), random.InCube(5));
        const auto reference = ReferenceHit(ray, p0, p1, p2);
        if (!reference)
            continue;
        // Decide only away from the edges, the ends and grazing directions.
        const double margin = 1e-3;
        // The weight of p0; together with u and v it makes 1, and it falls to 0 on the edge
        // opposite p0.
        const double w = 1 - reference->u - reference->v;
        if (std::fabs(reference->u) < margin || std::fabs(reference->v) < margin || std::fabs(w) < margin ||
            std::fabs(reference->t) < margin || std::fabs(reference->t - 1) < margin)
            continue;
        const Vector3 normal = TriangleNormal(p0, p1, p2);
        if (std::fabs(normal.Dot(ray.GetDirection())) < 1e-3f)
            continue;
        ++compared;
        const bool expected = reference->u > 0 && reference->v > 0 && w > 0 && reference->t > 0 && reference->t < 1;
        // A squared distance cannot be negative, so a hit that leaves the output unwritten is
        // noticed.
        float sqrDist = -1.0f;
        EXPECT_EQ(ray.Intersect(p0, p1, p2, normal, sqrDist, false), expected) << "case " << i;
        // This overload takes no normal and has to work it out from the corners, with the same
        // answer.
        EXPECT_EQ(ray.Intersect(p0, p1, p2, false), expected) << "case " << i;
        // Culling keeps only the crossings against the normal.
        const bool front = normal.Dot(ray.GetDirection()) < 0.0f;
        EXPECT_EQ(ray.Intersect(p0, p1, p2, normal, true), expected && front) << "case " << i;
        if (expected)
        {
            ++hits;
            // t is a fraction of the segment, so the squared distance is t * t times the squared
            // length: halfway along a segment of length 4 it is 0.25 * 16 = 4. The tolerance grows
            // with the value, and the added 1 keeps it from vanishing near zero.
            const double expectedSqr = reference->t * reference->t * ray.GetDirection().GetSquaredLength();
            EXPECT_NEAR(sqrDist, expectedSqr, 1e-3 * (1 + expectedSqr));
            float computed = -1.0f;
            EXPECT_TRUE(ray.Intersect(p0, p1, p2, computed, false));
            EXPECT_NEAR(computed, expectedSqr, 1e-3 * (1 + expectedSqr));
        }
    }
    // Many cases are skipped above; these limits keep the test from passing with hardly anything
    // compared.
    EXPECT_GT(compared, 3000);
    EXPECT_GT(hits, 200);
}

// The test that makes the normal itself answers as the normal-taking test given the
// normal from normalised edges, to the distance's bit: on triangles whose first or
// second edge is near the length the normalisation turns into zero (squared length
// 1e-10) on either side, collapsed, or with an infinite or NaN corner, and on
// ordinary ones; rays through or near each triangle, from both sides.
TEST(Ray3Triangle, ShortEdgesAnswerAsTheNormalFromNormalisedEdges)
{
    Random random(45);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    int hits = 0, shortHits = 0;
    for (int i = 0; i < 20000; ++i)
    {
        Vector3 p0 = random.InCube(2), p1 = random.InCube(2), p2 = random.InCube(2);
        // Edge lengths from 10^-6.5 to 10^-4, around 1e-5, where the squared length
        // crosses 1e-10: small triangles near the origin (whose coordinates keep their
        // edges' directions), or one short edge in a long sliver.
        const float shortLength = std::pow(10.0f, random.Uniform(-6.5f, -4.0f));
        // Cases 0 and 1 are tiny triangles, 2 has a short first edge, 3 a collapsed one, 4 a
        // corner that is not finite, and 5 to 7 stay ordinary.
        switch (i % 8)
        {
        case 0:
        case 1:
            // The first corner has to be as small as the edges. Next to a coordinate of about 1,
            // floats are roughly 1e-7 apart, so an edge of 1e-6 added there would lose most of its
            // direction.
            p0 = random.InCube(shortLength);
            p1 = p0 + random.InCube(1).GetNormalized() * shortLength;
            p2 = p0 + random.InCube(1).GetNormalized() * (shortLength * random.Uniform(0.5f, 2.0f));
            break;
        case 2: p1 = p0 + random.InCube(1).GetNormalized() * shortLength; break;
        case 3: p1 = p0; break;
        // The two conditions cover four combinations: i = 4 puts infinity in p1, 12 infinity in
        // p2, 20 NaN in p1 and 28 NaN in p2.
        case 4: (i % 16 == 4 ? p1 : p2).y = i % 32 < 16 ? infinity : nan; break;
        default: break;
        }
        // Through the middle (exactly for the short-edged triangles of cases 0 to 2) or near it.
        const Vector3 inside = (p0 + p1 + p2) * (1.0f / 3.0f) + (i % 8 < 3 ? Vector3() : random.InCube(0.05f));
        const Vector3 across = random.InCube(3);
        // Odd cases aim through the chosen point, which lies halfway along the segment; even ones
        // run at random. The parity of i is also that of i % 8, so cases 1, 3, 5 and 7 are the
        // aimed ones.
        const Ray3 ray = i % 2 ? Ray3(inside + across, inside - across) : Ray3(random.InCube(3), random.InCube(3));
        // The second edge runs from p1 to p2, not from p0. If either edge is short enough to
        // normalise to zero, the cross product is zero as well and no usable normal results.
        const Vector3 normal = (p1 - p0).Normalize().Cross((p2 - p1).Normalize()).Normalize();
        for (const bool cull : {false, true})
        {
            // The outputs start with different values, so two calls that both leave theirs
            // unwritten cannot pass as equal.
            float expected = -1.0f, got = -2.0f;
            const bool hit = ray.Intersect(p0, p1, p2, normal, expected, cull);
            ASSERT_EQ(ray.Intersect(p0, p1, p2, got, cull), hit) << "case " << i << " cull " << cull;
            // IntersectPastBounds is for callers that have already made the bounds test, so it is
            // called only when that test succeeds.
            if (ray.MeetsTriangleBounds(p0, p1, p2))
            {
                float past = -3.0f;
                ASSERT_EQ(ray.IntersectPastBounds(p0, p1, p2, past, cull), hit) << "case " << i;
                if (hit)
                {
                    // Comparing the bits allows no rounding difference at all, so both ways have
                    // to do the same arithmetic in the same order.
                    EXPECT_EQ(std::bit_cast<uint32_t>(past), std::bit_cast<uint32_t>(expected)) << "case " << i;
                }
            }
            // After a miss only the answer counts; the distances are not compared.
            if (!hit)
                continue;
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << "case " << i;
            ++hits;
            // Adds 1 for a triangle of cases 0 to 2. A crossing that survives culling is counted
            // twice, once for each setting.
            shortHits += i % 8 < 3;
        }
    }
    EXPECT_GT(hits, 4000);
    // Triangles with an edge just long enough to keep its direction are still hit.
    EXPECT_GT(shortHits, 300);
}

TEST(Ray3Triangle, SegmentEndsAndCulling)
{
    // The triangle lies in z = 0 and runs counter-clockwise about +Z.
    const Vector3 p0(0, 0, 0), p1(4, 0, 0), p2(0, 4, 0), up(0, 0, 1);
    struct Case { Ray3 ray; bool cull; bool hit; const char* why; };
    // The boundary belongs to the triangle: a segment that ends on it hits, and so does one
    // through (2, 2), where x + y is exactly 4. At (3, 3) the sum is 6 and the segment misses. A
    // segment lying in the plane has no single crossing and misses too.
    const Case cases[] = {
        {Ray3(Vector3(1, 1, 2), Vector3(1, 1, -2)), false, true, "straight through"},
        {Ray3(Vector3(1, 1, 2), Vector3(1, 1, 0)), false, true, "ends exactly on it"},
        {Ray3(Vector3(1, 1, 2), Vector3(1, 1, 0.001f)), false, false, "stops short"},
        {Ray3(Vector3(1, 1, -2), Vector3(1, 1, 2)), true, false, "from behind with culling"},
        {Ray3(Vector3(1, 1, -2), Vector3(1, 1, 2)), false, true, "from behind without culling"},
        {Ray3(Vector3(3, 3, 2), Vector3(3, 3, -2)), false, false, "outside the hypotenuse"},
        {Ray3(Vector3(2, 2, 2), Vector3(2, 2, -2)), false, true, "on the hypotenuse"},
        {Ray3(Vector3(1, 1, 1), Vector3(1, 1, 1)), false, false, "no direction"},
        {Ray3(Vector3(-1, 1, 0), Vector3(5, 1, 0)), false, false, "in the triangle's plane"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.ray.Intersect(p0, p1, p2, up, c.cull), c.hit) << c.why;
        EXPECT_EQ(c.ray.Intersect(p0, p1, p2, c.cull), c.hit) << c.why;
    }
    // A crossing a hair behind the origin (t between -1e-6 and 0) still counts. The
    // triangle is tilted so that the segment's bounds still overlap it.
    const Vector3 q0(0, 0, 0), q1(4, 0, 0), q2(0, 4, 4);
    const Vector3 tilted = TriangleNormal(q0, q1, q2);
    // The triangle's plane is y = z, so at y = 1 it lies 7e-7 above the origin. The segment runs
    // down by about 2, which puts the crossing at t = -3.5e-7, within the allowance, and its
    // squared distance at about 4.9e-13. In the second segment the gap of 1e-5 gives t = -5e-6,
    // which is too far behind.
    const Ray3 leaving(Vector3(1, 1, 1 - 7e-7f), Vector3(1, 1, -1));
    float sqrDist = -1.0f;
    EXPECT_TRUE(leaving.Intersect(q0, q1, q2, tilted, sqrDist, false));
    EXPECT_LT(sqrDist, 1e-12f);
    EXPECT_FALSE(Ray3(Vector3(1, 1, 1 - 1e-5f), Vector3(1, 1, -1)).Intersect(q0, q1, q2, tilted, false));
    // A clockwise triangle about the given normal is never hit.
    EXPECT_FALSE(cases[0].ray.Intersect(p0, p2, p1, up, false));
    // Collinear corners give no normal, hence no hit.
    EXPECT_FALSE(cases[0].ray.Intersect(Vector3(0, 0, 0), Vector3(1, 1, 0), Vector3(2, 2, 0), false));
}

TEST(Ray3Plane, Cases)
{
    const Plane floor(0, 0, 1, -1); // z = 1, front above
    struct Case { Ray3 ray; bool cull; bool hit; float sqrDist; const char* why; };
    // Culling drops crossings that come from behind, where z is below 1. The distance of the
    // slanted case works out as follows: z rises by 4 and meets the plane after 2, so t is 0.5,
    // and 0.25 times the squared length 9 + 16 is 6.25.
    const Case cases[] = {
        {Ray3(Vector3(0, 0, 3), Vector3(0, 0, -1)), true, true, 4.0f, "down from the front"},
        {Ray3(Vector3(0, 0, -1), Vector3(0, 0, 3)), true, false, 0.0f, "up from behind, culled"},
        {Ray3(Vector3(0, 0, -1), Vector3(3, 0, 3)), false, true, 6.25f, "up from behind"},
        {Ray3(Vector3(0, 0, 3), Vector3(0, 0, 1)), true, true, 4.0f, "ends on it"},
        {Ray3(Vector3(0, 0, 3), Vector3(0, 0, 1.5f)), true, false, 0.0f, "stops short"},
        {Ray3(Vector3(0, 0, 3), Vector3(5, 0, 3)), false, false, 0.0f, "parallel"},
        {Ray3(Vector3(0, 0, 3), Vector3(0, 0, 3)), false, false, 0.0f, "no direction"},
    };
    for (const Case& c : cases)
    {
        float sqrDist = -1.0f;
        EXPECT_EQ(c.ray.Intersect(floor, sqrDist, c.cull), c.hit) << c.why;
        // The distance is compared only after a hit; what a miss leaves in it is not laid down
        // here.
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(sqrDist, c.sqrDist) << c.why;
        }
    }
}

namespace
{
// Reference for the box: the origin inside gives 0; otherwise the nearest crossing
// of a face plane whose point lies on that face.
std::optional<double> ReferenceBoxEntry(const Ray3& ray, const Box& box, double grow)
{
    const glm::dvec3 o(ray.origin.x, ray.origin.y, ray.origin.z);
    const glm::dvec3 d = glm::dvec3(ray.end.x, ray.end.y, ray.end.z) - o;
    // A positive grow moves each face outwards and a negative one inwards.
    const glm::dvec3 low(box.min.x - grow, box.min.y - grow, box.min.z - grow);
    const glm::dvec3 high(box.max.x + grow, box.max.y + grow, box.max.z + grow);
    // skip names the axis of the face being crossed. The point lies on that face by construction,
    // but rounding could put it just outside, so this coordinate is not tested. With -1 all three
    // are.
    auto inside = [&](const glm::dvec3& p, int skip) {
        for (int k = 0; k < 3; ++k)
            if (k != skip && (p[k] < low[k] || p[k] > high[k]))
                return false;
        return true;
    };
    if (inside(o, -1))
        return 0.0;
    std::optional<double> best;
    for (int axis = 0; axis < 3; ++axis)
    {
        // A segment parallel to this pair of faces never crosses them, and the division below
        // would be by zero.
        if (d[axis] == 0)
            continue;
        for (double face : {low[axis], high[axis]})
        {
            const double t = (face - o[axis]) / d[axis];
            // The line can cross two faces, on entry and on exit; the smaller t is the entry.
            if (t >= 0 && t <= 1 && inside(o + d * t, axis) && (!best || t < *best))
                best = t;
        }
    }
    return best;
}
} // namespace

TEST(Ray3Box, AgreesWithFaceByFaceCrossings)
{
    Random random(42);
    int hits = 0;
    for (int i = 0; i < 5000; ++i)
    {
        const Box box = random.SortedBox(3);
        const Ray3 ray(random.InCube(6), random.InCube(6));
        float sqrDist = -1.0f;
        const bool engine = ray.Intersect(box, sqrDist);
        // The box is tried slightly smaller and slightly larger. Hitting the smaller one demands a
        // hit, missing the larger one demands a miss, and for a segment that falls between them
        // either answer is accepted.
        const auto shrunk = ReferenceBoxEntry(ray, box, -1e-4);
        const auto grown = ReferenceBoxEntry(ray, box, 1e-4);
        if (shrunk)
        {
            EXPECT_TRUE(engine) << "case " << i;
            const double expected = *shrunk * *shrunk * ray.GetDirection().GetSquaredLength();
            // The expected distance belongs to the smaller box, whose faces lie a little further
            // in, so the tolerance has to be wider than rounding alone would need.
            EXPECT_NEAR(sqrDist, expected, 1e-2 * (1 + expected)) << "case " << i;
        }
        if (!grown)
        {
            EXPECT_FALSE(engine) << "case " << i;
        }
        hits += engine;
    }
    EXPECT_GT(hits, 300);
}

TEST(Ray3Box, Cases)
{
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    struct Case { Ray3 ray; bool hit; float sqrDist; const char* why; };
    // From x = -3 the near face at x = -1 is 2 away, which gives the squared distance 4. Touching
    // a face counts as a hit. A segment without direction misses even when it starts inside,
    // unlike with the sphere.
    const Case cases[] = {
        {Ray3(Vector3(0, 0, 0), Vector3(5, 0, 0)), true, 0.0f, "starts inside"},
        {Ray3(Vector3(-3, 0, 0), Vector3(3, 0, 0)), true, 4.0f, "passes through"},
        {Ray3(Vector3(-3, 0, 0), Vector3(-1.5f, 0, 0)), false, 0.0f, "enters beyond its end"},
        {Ray3(Vector3(-3, 0, 0), Vector3(-1, 0, 0)), true, 4.0f, "ends on the face"},
        {Ray3(Vector3(-3, 1, 0), Vector3(3, 1, 0)), true, 4.0f, "grazes the top face"},
        {Ray3(Vector3(-3, 1.01f, 0), Vector3(3, 1.01f, 0)), false, 0.0f, "passes just above"},
        {Ray3(Vector3(3, 0, 0), Vector3(6, 0, 0)), false, 0.0f, "points away"},
        {Ray3(Vector3(0, 0, 0), Vector3(0, 0, 0)), false, 0.0f, "no direction, even inside"},
    };
    for (const Case& c : cases)
    {
        float sqrDist = -1.0f;
        EXPECT_EQ(c.ray.Intersect(box, sqrDist), c.hit) << c.why;
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(sqrDist, c.sqrDist) << c.why;
        }
    }
    // Swapped corners describe the same box.
    float sqrDist = 0.0f;
    // With min and max exchanged the answer has to stay the same, so callers need not sort the
    // corners.
    EXPECT_TRUE(Ray3(Vector3(-3, 0, 0), Vector3(3, 0, 0)).Intersect(Box(box.max, box.min), sqrDist));
    EXPECT_FLOAT_EQ(sqrDist, 4.0f);
}

TEST(Ray3Sphere, Cases)
{
    const Sphere sphere(Vector3(0, 0, 0), 2.0f);
    // The distance reported when the sphere is not ahead of the origin or the line passes beside
    // it.
    const float none = Math_k_fMaxFloat;
    struct Case { Ray3 ray; bool hit; float sqrDist; const char* why; };
    // The distance is checked on misses too. A sphere entered beyond the segment's end gives a
    // miss but still reports the entry: from x = -5 to the surface at x = -2 is 3, squared 9.
    // Grazing is a miss, and an origin exactly on the surface does not count as inside.
    const Case cases[] = {
        {Ray3(Vector3(0, 1, 0), Vector3(9, 9, 9)), true, 0.0f, "starts inside"},
        {Ray3(Vector3(0, 0.5f, 0), Vector3(0, 0.5f, 0)), true, 0.0f, "inside without direction"},
        {Ray3(Vector3(-5, 0, 0), Vector3(5, 0, 0)), true, 9.0f, "through the centre"},
        {Ray3(Vector3(-5, 0, 0), Vector3(-4, 0, 0)), false, 9.0f, "entry beyond the end"},
        {Ray3(Vector3(5, 0, 0), Vector3(9, 0, 0)), false, none, "sphere behind"},
        {Ray3(Vector3(-5, 3, 0), Vector3(5, 3, 0)), false, none, "passes beside"},
        {Ray3(Vector3(-5, 2, 0), Vector3(5, 2, 0)), false, none, "grazes the surface"},
        {Ray3(Vector3(-2, 0, 0), Vector3(-9, 0, 0)), false, none, "origin on the surface, pointing away"},
        {Ray3(Vector3(-5, 0, 0), Vector3(-5, 0, 0)), false, none, "outside without direction"},
    };
    for (const Case& c : cases)
    {
        float sqrDist = -1.0f;
        EXPECT_EQ(c.ray.Intersect(sphere, sqrDist), c.hit) << c.why;
        EXPECT_FLOAT_EQ(sqrDist, c.sqrDist) << c.why;
        EXPECT_EQ(c.ray.Intersect(sphere), c.hit) << c.why;
        float querySqrDist = -1.0f;
        // The query object is built from the same segment and must give the same answer and
        // distance as the direct calls.
        EXPECT_EQ(Ray3SphereQuery(c.ray).Intersect(sphere, querySqrDist), c.hit) << c.why;
        EXPECT_FLOAT_EQ(querySqrDist, c.sqrDist) << c.why;
    }
}

// The sphere test with the segment's direction normalised inside each call, as a scene
// search once ran it for every bounding sphere. A query made once per segment gives the
// same answers and the same distance bits for every sphere.
namespace
{
bool IntersectSphereNormalisingEachTime(const Ray3& ray, const Sphere& sphere, float& sqrDist)
{
    const Vector3 w = sphere.center - ray.origin;
    const float radius2 = sphere.radius * sphere.radius;
    const float w2 = w.GetSquaredLength();
    // The comparison is strict, so an origin exactly on the surface goes on to the direction test
    // below.
    if (w2 < radius2)
    {
        sqrDist = 0.0f;
        return true;
    }
    const Vector3 direction = ray.GetDirection();
    // The distance along the segment to the point nearest the centre. A negative value means that
    // the centre lies behind the origin.
    const float p = w.Dot(direction.GetNormalized());
    if (p >= 0.0f)
    {
        // The square of half the chord the line cuts from the sphere. For an origin 5 from the
        // centre, aimed straight at it, with radius 2, this is 4 - 25 + 25 = 4, so the entry is at
        // 5 - 2 = 3. The order of the terms matters, because the results are compared bit by bit.
        const float q = radius2 - w2 + p * p;
        if (q > 0.0f)
        {
            const float s = p - std::sqrt(q);
            // Written before the comparison with the segment's length, so an entry beyond the end
            // also leaves its distance behind.
            sqrDist = s * s;
            return sqrDist <= direction.GetSquaredLength();
        }
    }
    sqrDist = Math_k_fMaxFloat;
    return false;
}
} // namespace

TEST(Ray3Sphere, OneQueryPerSegmentAnswersAsEachCallDid)
{
    Random random(44);
    int hits = 0;
    for (int r = 0; r < 200; ++r)
    {
        // Long and short segments, and some without direction.
        const Vector3 origin = random.InCube(40);
        // Every seventeenth segment has no direction. Of the others, those with odd r are long and
        // those with even r short, so that some spheres lie beyond the end.
        const Vector3 end = r % 17 == 0 ? origin : origin + random.InCube(r % 2 ? 60.0f : 0.5f);
        const Ray3 ray(origin, end);
        // One query serves all 200 spheres of this segment, so a call must not change what the
        // next one answers.
        const Ray3SphereQuery query(ray);
        for (int s = 0; s < 200; ++s)
        {
            // Most spheres lie near the segment; the others anywhere.
            const Vector3 centre = s % 4 ? origin + (end - origin) * random.Uniform(-0.2f, 1.2f) + random.InCube(4)
                                         : random.InCube(40);
            const Sphere sphere(centre, random.Uniform(0.0f, 5.0f));
            float expected = -1.0f, got = -2.0f, single = -3.0f;
            const bool hit = IntersectSphereNormalisingEachTime(ray, sphere, expected);
            ASSERT_EQ(query.Intersect(sphere, got), hit) << r << " " << s;
            ASSERT_EQ(query.Intersect(sphere), hit);
            ASSERT_EQ(ray.Intersect(sphere, single), hit);
            // Compared after misses as well, since the distance is written in those cases too.
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << r << " " << s;
            EXPECT_EQ(std::bit_cast<uint32_t>(single), std::bit_cast<uint32_t>(expected)) << r << " " << s;
            hits += hit;
        }
    }
    // Both answers occur in numbers.
    EXPECT_GT(hits, 1000);
    EXPECT_LT(hits, 39000);
}

TEST(Ray3Cylinder, TestsTheWholeLine)
{
    const Cylinder cylinder(Vector3(0, -1, 0), Vector3(0, 3, 0), 1.0f); // axis along Y, centre (0, 1, 0)
    struct Case { Ray3 ray; bool hit; const char* why; };
    // Where the segment starts and ends does not matter, only the line through it. The last case
    // shows why both caps count: the line crosses the height of the top cap, y = 3, at x = 1.5 and
    // that of the bottom cap, y = -1, at about x = 1.17, both outside the radius of 1.
    const Case cases[] = {
        {Ray3(Vector3(-5, 1, 0), Vector3(5, 1, 0)), true, "through the side"},
        {Ray3(Vector3(5, 1, 0), Vector3(9, 1, 0)), true, "cylinder behind the origin"},
        {Ray3(Vector3(-9, 1, 0), Vector3(-5, 1, 0)), true, "cylinder beyond the end"},
        {Ray3(Vector3(-5, 1, 1.5f), Vector3(5, 1, 1.5f)), false, "passes beside"},
        {Ray3(Vector3(-5, 4, 0), Vector3(5, 4, 0)), false, "passes above the top cap"},
        {Ray3(Vector3(0.5f, 9, 0), Vector3(0.5f, 8, 0)), true, "parallel inside the radius"},
        {Ray3(Vector3(1.5f, 9, 0), Vector3(1.5f, 8, 0)), false, "parallel outside the radius"},
        {Ray3(Vector3(-5, -5, 0), Vector3(5, 5, 0)), true, "slanted through both"},
        {Ray3(Vector3(-5, 0.5f, -5), Vector3(5, 1.5f, 5)), true, "slanted through the side"},
        {Ray3(Vector3(0.3f, 9, 0), Vector3(-0.3f, -9, 0)), true, "steep through both caps"},
        {Ray3(Vector3(2, 9, 0), Vector3(0.5f, -9, 0)), false, "steep beside both caps"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.ray.Intersect(cylinder), c.hit) << c.why;
        float sqrDist = -1.0f;
        EXPECT_EQ(c.ray.Intersect(cylinder, sqrDist), c.hit) << c.why;
        if (c.hit)
        {
            // The distance reported is that from the origin to the cylinder's centre, not to the
            // crossing. For the first case it is 5 squared = 25, though the side is met after 4.
            EXPECT_FLOAT_EQ(sqrDist, (c.ray.origin - Vector3(0, 1, 0)).GetSquaredLength()) << c.why;
        }
    }
}

TEST(Ray3Cylinder, AgreesWithSampledDistancesToTheSolid)
{
    // The line meets the solid cylinder when some point of it lies inside: sample the
    // line densely around the cylinder and compare, away from grazing lines.
    Random random(43);
    const Cylinder cylinder(Vector3(1, 0, -1), Vector3(-1, 2, 1), 0.8f);
    const glm::dvec3 start(1, 0, -1), end(-1, 2, 1);
    const glm::dvec3 axis = glm::normalize(end - start);
    const double height = glm::length(end - start);
    // Splits the point's offset into a part along the axis and a part across it, then tests them
    // against the height and the radius, each widened by grow or narrowed when it is negative.
    auto inside = [&](const glm::dvec3& p, double grow) {
        const double along = glm::dot(p - start, axis);
        const double radial = glm::length(p - start - axis * along);
        return along >= -grow && along <= height + grow && radial <= 0.8 + grow;
    };
    int checked = 0;
    for (int i = 0; i < 600; ++i)
    {
        const Ray3 ray(random.InCube(4), random.InCube(4));
        const glm::dvec3 o(ray.origin.x, ray.origin.y, ray.origin.z);
        // Normalised so that s below measures length and the sampling step is the same for each
        // line.
        const glm::dvec3 d = glm::normalize(glm::dvec3(ray.end.x, ray.end.y, ray.end.z) - o);
        bool deep = false, near = false;
        // The step is much smaller than the margin of 0.02. If the line touches the real cylinder,
        // some sample lies within 0.0025 of that point and sets near, so a line that never sets it
        // must be a miss.
        for (double s = -20; s <= 20; s += 0.005)
        {
            deep = deep || inside(o + d * s, -0.02);
            near = near || inside(o + d * s, 0.02);
        }
        // A line that comes near without going deep only grazes the surface. It enters neither
        // branch and is not counted.
        if (deep)
        {
            EXPECT_TRUE(ray.Intersect(cylinder)) << "case " << i;
            ++checked;
        }
        else if (!near)
        {
            EXPECT_FALSE(ray.Intersect(cylinder)) << "case " << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
}

TEST(Ray3, SegmentAgainstSegment)
{
    float value = 7.0f;
    // The two segments lie 5 apart and never meet, yet the result is true. It tells that a value
    // was computed, not that the segments cross.
    EXPECT_TRUE(Ray3(Vector3(0, 0, 0), Vector3(2, 0, 0)).Intersect(Ray3(Vector3(0, 0, 5), Vector3(0, 3, 5)), value));
    EXPECT_FLOAT_EQ(value, -5.0f); // ((b x a) . w) / |a|^2 with unit a = X, b = Y, w = 5 Z
    // For parallel lines the cross product is zero, so the value is 0 and the result still true.
    EXPECT_TRUE(Ray3(Vector3(0, 0, 0), Vector3(2, 0, 0)).Intersect(Ray3(Vector3(1, 1, 1), Vector3(3, 1, 1)), value));
    EXPECT_FLOAT_EQ(value, 0.0f); // parallel lines
    value = 7.0f;
    // A first segment without direction would divide by a squared length of zero. The call returns
    // false and leaves the value as it was.
    EXPECT_FALSE(Ray3(Vector3(1, 1, 1), Vector3(1, 1, 1)).Intersect(Ray3(Vector3(), Vector3(0, 1, 0)), value));
    EXPECT_EQ(value, 7.0f);
}

TEST(Ray3, SquaredDistanceToTheHalfLine)
{
    const Ray3 ray(Vector3(1, 0, 0), Vector3(3, 0, 0));
    struct Case { Vector3 p; float expected; const char* why; };
    // The distance is held back at the origin but not at the end. (-2, 4, 0) lies 3 behind and 4
    // beside the origin, which gives 9 + 16 = 25. (10, 0, 2) is measured to the extended line and
    // gives 4, where the distance to the end would give 49 + 4 = 53.
    const Case cases[] = {
        {Vector3(2, 3, 0), 9.0f, "beside the segment"},
        {Vector3(-2, 4, 0), 25.0f, "behind the origin: to the origin"},
        {Vector3(10, 0, 2), 4.0f, "beyond the end: to the line"},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ray.SqrDistTo(c.p), c.expected) << c.why;
    // Without a direction the segment is a single point, and the distance is taken to its origin:
    // 2 squared.
    EXPECT_FLOAT_EQ(Ray3(Vector3(1, 0, 0), Vector3(1, 0, 0)).SqrDistTo(Vector3(1, 2, 0)), 4.0f);
}
