/*
 * Tests box against triangle, box against plane, the face planes of a box and plane normalization.
 * Random triangles are judged by a slower clipper in double precision, and hand-picked contacts by
 * their coordinates. Planes are written as ax + by + cz + d = 0, so a wrong sign or face order
 * shows directly.
 */
#include "EngineCore/LowLevel/Core/Box.h"

#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
// Independent oracle: the triangle clipped to the (grown) box in double precision
// keeps something exactly when the two overlap.
bool TriangleMeetsBox(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Box& box, double grow)
{
    std::vector<glm::dvec3> polygon = {{p0.x, p0.y, p0.z}, {p1.x, p1.y, p1.z}, {p2.x, p2.y, p2.z}};
    for (int axis = 0; axis < 3 && !polygon.empty(); ++axis)
    {
        // Sorting the corners per axis lets the oracle take a box with swapped corners. A negative
        // grow shrinks the box.
        const double low = std::min((&box.min.x)[axis], (&box.max.x)[axis]) - grow;
        const double high = std::max((&box.min.x)[axis], (&box.max.x)[axis]) + grow;
        for (int side = 0; side < 2; ++side)
        {
            auto value = [&](const glm::dvec3& p) { return side == 0 ? p[axis] - low : high - p[axis]; };
            polygon = KeepNonNegative(polygon, value);
        }
    }
    return !polygon.empty();
}
} // namespace

TEST(BoxTriangle, AgreesWithAClippingOracle)
{
    Random random(51);
    int overlaps = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Every other box has its corners swapped: the test reads absolute half sizes.
        const Box sorted = random.SortedBox(2);
        const Box box = i % 2 ? Box(sorted.max, sorted.min) : sorted;
        const Vector3 p0 = random.InCube(3), p1 = p0 + random.InCube(1.5f), p2 = p0 + random.InCube(1.5f);
        const bool engine = box.Intersect(p0, p1, p2);
        overlaps += engine;
        // The two margins leave a band of 1e-4 around the surface where either answer passes,
        // because float rounding may decide there.
        if (TriangleMeetsBox(p0, p1, p2, box, -1e-4))
        {
            EXPECT_TRUE(engine) << "case " << i;
        }
        if (!TriangleMeetsBox(p0, p1, p2, box, 1e-4))
        {
            EXPECT_FALSE(engine) << "case " << i;
        }
    }
    // A generator giving nearly all hits or all misses would make the loop prove little.
    EXPECT_GT(overlaps, 500);
    EXPECT_LT(overlaps, 18000);
}

TEST(BoxTriangle, Cases)
{
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    struct Case { Vector3 p0, p1, p2; bool overlap; const char* why; };
    // In the edge axis case the x and y ranges of 0 to 2.2 overlap the box and the plane z = 0
    // cuts it. Along (1, 1, 0) the box ends at 1 + 1 = 2 and the triangle starts at 2.2, so only
    // that axis separates them. At 1.9 it no longer does.
    const Case cases[] = {
        {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}, true, "inside"},
        {{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}, true, "larger than the box, cutting it"},
        {{1, -5, -5}, {1, 5, -5}, {1, 0, 5}, true, "lies on a face"},
        {{1, 1, 1}, {3, 1, 1}, {1, 3, 1}, true, "touches a corner"},
        {{1.01f, -5, -5}, {1.01f, 5, -5}, {1.01f, 0, 5}, false, "parallel just outside"},
        {{2.2f, 0, 0}, {0, 2.2f, 0}, {2.2f, 2.2f, 0}, false, "only an edge axis separates (beyond the x + y = 2 edge)"},
        {{1.9f, 0, 0}, {0, 1.9f, 0}, {2, 2, 0}, true, "reaches the edge region"},
        {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, false, "above the box"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.Intersect(c.p0, c.p1, c.p2), c.overlap) << c.why;
}

TEST(Box, FacePlanes)
{
    const Box box(Vector3(-1, -2, -3), Vector3(4, 5, 6));
    // The order is +x, +y, +z, -x, -y, -z. The maximum x of 4 gives x - 4 = 0, the minimum of -1
    // gives -x - 1 = 0.
    const Plane outward[6] = {{1, 0, 0, -4}, {0, 1, 0, -5}, {0, 0, 1, -6}, {-1, 0, 0, -1}, {0, -1, 0, -2}, {0, 0, -1, -3}};
    for (unsigned char i = 0; i < 6; ++i)
    {
        EXPECT_EQ(box.GetPlane(i, true), outward[i]) << int(i);
        const Plane& o = outward[i];
        EXPECT_EQ(box.GetPlane(i, false), Plane(-o.a, -o.b, -o.c, -o.d)) << int(i);
        // The centre is behind every outward plane and in front of every inward one.
        EXPECT_LT(box.GetPlane(i, true).GetSignedDistance(box.GetCenter()), 0.0f);
        EXPECT_GT(box.GetPlane(i, false).GetSignedDistance(box.GetCenter()), 0.0f);
    }
    // An index past 5 yields the plane y = 0, whichever direction is asked for.
    for (unsigned char i : {6, 7, 255})
    {
        EXPECT_EQ(box.GetPlane(i, true), Plane(0, 1, 0, 0));
        EXPECT_EQ(box.GetPlane(i, false), Plane(0, 1, 0, 0));
    }
}

TEST(Box, PlaneOverlap)
{
    const float half[3] = {1, 2, 3};
    struct Case { float normal[3]; float d; bool overlap; const char* why; };
    // The box is centred on the origin, so its far corner (1, 2, 3) has x + y + z = 6 and d = -6
    // touches it. With d = 6.5 the sum must be -6.5, past the near corner's -6.
    const Case cases[] = {
        {{1, 0, 0}, 0.0f, true, "through the centre"},
        {{1, 0, 0}, -1.0f, true, "touches the +x face"},
        {{1, 0, 0}, -1.001f, false, "just beyond the +x face"},
        {{0, -1, 0}, -2.0f, true, "touches the -y face from its own side"},
        {{1, 1, 1}, -6.0f, true, "touches the far corner"},
        {{1, 1, 1}, 6.5f, false, "beyond the near corner"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planeBoxOverlap(c.normal, c.d, half), c.overlap) << c.why;
}

TEST(Plane, NormalizationCases)
{
    // The normal has length 5 and d is divided with it: 10 / 5 = 2.
    EXPECT_EQ(Plane(0, 3, 4, 10).Normalize(), Plane(0, 0.6f, 0.8f, 2));
    EXPECT_EQ(Plane(0, 1 + 1e-7f, 0, 7).Normalize(), Plane(0, 1 + 1e-7f, 0, 7)); // close enough to unit
    EXPECT_EQ(Plane(1e-6f, 0, 0, 7).Normalize(), Plane(0, 0, 0, 0));             // no normal
}
