/*
 * Checks the clipping of polygons against a plane, a box and a frustum. Small cases fix the exact
 * corners and their order, while random convex polygons are compared by area with an oracle that
 * cuts by the same planes in double precision. Areas are compared because rounding can add or drop
 * a corner without changing the shape noticeably. The clipper and the output array are reused from
 * call to call, so leftovers of an earlier result would show.
 */
#include "EngineCore/LowLevel/Core/Clipper.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
Array<Vector3> Polygon(std::initializer_list<Vector3> corners)
{
    Array<Vector3> polygon;
    for (const Vector3& corner : corners)
        polygon.Add(corner);
    return polygon;
}

// A convex polygon of 3 to 8 corners in a random plane.
Array<Vector3> RandomConvexPolygon(Random& random, float size)
{
    // The upper limit of 5.99 truncates to at most 5, which gives 3 to 8 corners.
    const int count = 3 + int(random.Uniform(0, 5.99f));
    const Vector3 center = random.InCube(size);
    const Vector3 u = random.InCube(1).Normalize();
    // The cross product is perpendicular to u, so u and v are unit axes of the polygon's plane.
    const Vector3 v = u.Cross(random.InCube(1)).Normalize();
    Array<Vector3> polygon;
    for (int k = 0; k < count; ++k)
    {
        // Each corner stays inside its own slice of the circle, so the angles rise and the polygon
        // is convex. With four corners, corner 1 lies between 99 and 171 degrees.
        const float angle = 2 * std::numbers::pi_v<float> * (k + random.Uniform(0.1f, 0.9f)) / count;
        polygon.Add(center + (u * std::cos(angle) + v * std::sin(angle)) * size);
    }
    return polygon;
}

// Passes the corners as a flat run of floats, starting at the first corner's x. The polygon must
// not be empty, as there would be no first corner.
float Area(const Array<Vector3>& polygon)
{
    return Math::Calculate3DPolygonArea(&polygon.GetItems()->x, polygon.GetCount());
}

// Half the length of the summed cross products of neighbouring corners is the area, wherever the
// origin lies. A unit square at the origin sums to 2 and gives 1. An empty polygon gives 0, which
// the box and frustum test needs.
double Area(const std::vector<glm::dvec3>& polygon)
{
    glm::dvec3 normal(0.0);
    for (size_t k = 0; k < polygon.size(); ++k)
        normal += glm::cross(polygon[k], polygon[(k + 1) % polygon.size()]);
    return glm::length(normal) / 2;
}

std::vector<glm::dvec3> ToDouble(const Array<Vector3>& polygon)
{
    std::vector<glm::dvec3> result;
    for (const Vector3& p : polygon)
        result.emplace_back(p.x, p.y, p.z);
    return result;
}

// The oracle: the same half-spaces applied in double precision.
std::vector<glm::dvec3> OracleClip(std::vector<glm::dvec3> polygon, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const Plane& plane = planes[i];
        // The value is positive on the side the normal points to, the same side the clipper keeps.
        polygon = KeepNonNegative(polygon, [&plane](const glm::dvec3& p) { return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d; });
    }
    return polygon;
}
} // namespace

TEST(Clipper, PlaneCases)
{
    Clipper clipper;
    Array<Vector3> out;
    const Plane upper(0, 1, 0, 0); // keeps y > 0
    const Array<Vector3> above = Polygon({{0, 1, 0}, {1, 1, 0}, {1, 2, 0}});
    EXPECT_TRUE(clipper.ClipPolygon(upper, above, out));
    ASSERT_EQ(out.GetCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], above[i]); // unchanged, in order

    EXPECT_FALSE(clipper.ClipPolygon(upper, Polygon({{0, -1, 0}, {1, -1, 0}, {1, -2, 0}}), out));
    EXPECT_EQ(out.GetCount(), 0u);
    EXPECT_FALSE(clipper.ClipPolygon(upper, Polygon({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}), out)); // on the plane
    EXPECT_FALSE(clipper.ClipPolygon(upper, Array<Vector3>(), out));

    // One corner inside: a triangle.
    EXPECT_TRUE(clipper.ClipPolygon(upper, Polygon({{0, 2, 0}, {-1, -2, 0}, {1, -2, 0}}), out));
    ASSERT_EQ(out.GetCount(), 3u);
    EXPECT_EQ(out[0], Vector3(0.5f, 0, 0)); // entering across the closing edge
    EXPECT_EQ(out[1], Vector3(0, 2, 0));
    EXPECT_EQ(out[2], Vector3(-0.5f, 0, 0));
    // Two corners inside: a quadrilateral turning the same way (counter-clockwise in xy).
    const Array<Vector3> triangle = Polygon({{-1, 2, 0}, {0, -2, 0}, {1, 2, 0}});
    EXPECT_TRUE(clipper.ClipPolygon(upper, triangle, out));
    ASSERT_EQ(out.GetCount(), 4u);
    // The summed cross products point along the polygon's normal, so a positive dot product of the
    // two sums means that clipping kept the direction of turning.
    Vector3 turning;
    for (uint32_t i = 0; i < 4; ++i)
        turning += out[i].Cross(out[(i + 1) % 4]);
    Vector3 original;
    for (uint32_t i = 0; i < 3; ++i)
        original += triangle[i].Cross(triangle[(i + 1) % 3]);
    EXPECT_GT(turning.Dot(original), 0.0f);

    // A single inside corner comes back as itself.
    EXPECT_TRUE(clipper.ClipPolygon(upper, Polygon({{3, 4, 5}}), out));
    ASSERT_EQ(out.GetCount(), 1u);
    EXPECT_EQ(out[0], Vector3(3, 4, 5));
}

TEST(Clipper, KeepsExactlyTheFrontPartOfRandomPolygons)
{
    Random random(81);
    Clipper clipper;
    Array<Vector3> out;
    int partial = 0;
    for (int i = 0; i < 500; ++i)
    {
        const Array<Vector3> polygon = RandomConvexPolygon(random, 2);
        // Normalizing turns the signed distance into a length, which gives the tolerance of 1e-5
        // below a fixed meaning.
        const Plane plane = Plane(random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1)).Normalize();
        const std::vector<glm::dvec3> expected = OracleClip(ToDouble(polygon), &plane, 1);
        const bool kept = clipper.ClipPolygon(plane, polygon, out);
        EXPECT_EQ(kept, !expected.empty()) << "case " << i;
        if (!kept)
            continue;
        // This counts fewer cuts than occur: removing two corners and adding two crossing points
        // leaves the number of corners unchanged.
        partial += expected.size() != polygon.GetCount();
        EXPECT_NEAR(Area(out), Area(expected), 1e-4) << "case " << i;
        for (const Vector3& p : out)
            EXPECT_GT(plane.GetSignedDistance(p), -1e-5f) << "case " << i;
    }
    EXPECT_GT(partial, 100);
}

TEST(Clipper, BoxAndFrustumKeepTheInsidePart)
{
    Random random(82);
    Clipper clipper;
    Array<Vector3> out;
    Frustum frustum;
    frustum.Setup(Matrix44(), Matrix44().CreatePersp(0.5f, 0.6f, 0.5f, 4.0f));
    Plane planes[6];
    for (uint32_t f = 0; f < 6; ++f)
        planes[f] = frustum.GetPlane(f);
    int kept = 0;
    for (int i = 0; i < 300; ++i)
    {
        const Array<Vector3> polygon = RandomConvexPolygon(random, 2.5f);
        const Box box = random.SortedBox(2);
        Plane faces[6];
        // The inward planes have the inside of the box on their positive side, which is the side
        // the oracle keeps.
        for (unsigned char f = 0; f < 6; ++f)
            faces[f] = box.GetPlane(f, false);
        std::vector<glm::dvec3> expected = OracleClip(ToDouble(polygon), faces, 6);
        const bool boxKept = clipper.ClipPolygon(box, polygon, out);
        // A sliver below this area may be kept or dropped, as rounding decides, so only clear
        // overlaps must be reported.
        if (Area(expected) > 1e-3)
        {
            EXPECT_TRUE(boxKept) << "case " << i;
        }
        if (boxKept)
        {
            ++kept;
            EXPECT_NEAR(Area(out), Area(expected), 1e-3) << "case " << i;
        }

        // The same polygon moved in front of the camera, against the frustum.
        Array<Vector3> moved;
        // The frustum was set up with a default view matrix and looks along negative z, so the
        // polygon moves that way.
        for (const Vector3& p : polygon)
            moved.Add(p + Vector3(0, 0, -2.5f));
        expected = OracleClip(ToDouble(moved), planes, 6);
        if (clipper.ClipPolygon(frustum, moved, out))
        {
            EXPECT_NEAR(Area(out), Area(expected), 1e-3) << "case " << i;
        }
        else
        {
            // When the frustum rejects the polygon, the oracle may have found at most a sliver.
            EXPECT_LT(Area(expected), 1e-3) << "case " << i;
        }
    }
    // Enough boxes must really cut or contain a polygon, or the area comparison would hardly run.
    EXPECT_GT(kept, 50);
}

TEST(Clipper, StopsAtTheFirstPlaneThatRemovesEverything)
{
    Clipper clipper;
    Array<Vector3> out;
    // Beside the box on its +x side: the first face (x <= max.x) removes it all.
    const Box box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    EXPECT_FALSE(clipper.ClipPolygon(box, Polygon({{2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, {3, 0.6f, 0.5f}}), out));
    // Inside the box: comes back whole.
    const Array<Vector3> inside = Polygon({{0.2f, 0.2f, 0.5f}, {0.8f, 0.2f, 0.5f}, {0.5f, 0.8f, 0.5f}});
    EXPECT_TRUE(clipper.ClipPolygon(box, inside, out));
    ASSERT_EQ(out.GetCount(), 3u);
    EXPECT_EQ(out[0], inside[0]);
    // The output keeps its storage from call to call.
    const uint32_t capacity = out.GetCapacity();
    EXPECT_TRUE(clipper.ClipPolygon(box, inside, out));
    EXPECT_EQ(out.GetCapacity(), capacity);
}
