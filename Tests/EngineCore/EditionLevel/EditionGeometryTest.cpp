#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The point of three planes by solving n . p = -d with a matrix inverse, apart from
// the engine's formula.
glm::vec3 SolvedCorner(const Plane& a, const Plane& b, const Plane& c)
{
    // glm matrices are column-major: the normals go in as rows through the transpose.
    const glm::mat3 normals = glm::transpose(glm::mat3(glm::vec3(a.a, a.b, a.c), glm::vec3(b.a, b.b, b.c),
                                                      glm::vec3(c.a, c.b, c.c)));
    return glm::inverse(normals) * glm::vec3(-a.d, -b.d, -c.d);
}

// Axis-aligned planes right x = 2, left x = -1, bottom y = -3, top y = 4, far z = -5,
// near z = -0.5, each facing into the box.
const Plane kBoxPlanes[6] = {
    {-1, 0, 0, 2}, {1, 0, 0, 1}, {0, 1, 0, 3}, {0, -1, 0, 4}, {0, 0, 1, 5}, {0, 0, -1, -0.5f},
};

TEST(EditionGeometry, AxisAlignedPlanesGiveTheBoxCornersInNearThenFarOrder)
{
    Vector3 corners[8];
    bool defined[8];
    ComputeFrustumCorners(kBoxPlanes, corners, defined);
    const Vector3 expected[8] = {
        {-1, -3, -0.5f}, {2, -3, -0.5f}, {2, 4, -0.5f}, {-1, 4, -0.5f}, {-1, -3, -5}, {2, -3, -5}, {2, 4, -5}, {-1, 4, -5},
    };
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_TRUE(defined[k]);
        EXPECT_FLOAT_EQ(corners[k].x, expected[k].x);
        EXPECT_FLOAT_EQ(corners[k].y, expected[k].y);
        EXPECT_FLOAT_EQ(corners[k].z, expected[k].z);
    }
    // The edges run round the near rectangle, the far one, then the sides.
    EXPECT_EQ(kFrustumEdgeCorners[0][0], 0);
    EXPECT_EQ(kFrustumEdgeCorners[3][1], 0);
    EXPECT_EQ(kFrustumEdgeCorners[8][1], 4);
}

TEST(EditionGeometry, TheCornerAgreesWithASolvedSystemInAnyPlaneOrder)
{
    const Plane planes[3] = {{0.3f, 0.9f, -0.2f, 1.5f}, {-0.7f, 0.1f, 0.6f, -2.0f}, {0.2f, -0.4f, 0.9f, 0.25f}};
    const glm::vec3 solved = SolvedCorner(planes[0], planes[1], planes[2]);
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders)
    {
        Vector3 corner;
        ASSERT_TRUE(ComputeThreePlanesCorner(planes[order[0]], planes[order[1]], planes[order[2]], corner));
        EXPECT_NEAR(corner.x, solved.x, 1e-5f);
        EXPECT_NEAR(corner.y, solved.y, 1e-5f);
        EXPECT_NEAR(corner.z, solved.z, 1e-5f);
        for (const Plane& plane : planes)
            EXPECT_NEAR(plane.GetSignedDistance(corner), 0.0f, 1e-5f);
    }
}

TEST(EditionGeometry, PlanesWithoutASinglePointGiveNoCorner)
{
    const struct
    {
        const char* pCase;
        Plane a, b, c;
    } cases[] = {
        {"two parallel planes", {1, 0, 0, 1}, {-1, 0, 0, 2}, {0, 1, 0, 0}},
        {"three planes through one line", {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 3}},
        {"a plane without a normal", {0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {"a NaN normal", {std::nanf(""), 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        // Determinants of magnitude below 1e-6 but not zero.
        {"a determinant of 5e-7", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 5e-7f, 1}},
        {"a determinant of -9e-7", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -9e-7f, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        Vector3 corner(7, 8, 9);
        EXPECT_FALSE(ComputeThreePlanesCorner(c.a, c.b, c.c, corner));
        EXPECT_EQ(corner.x, 7.0f);
        EXPECT_EQ(corner.y, 8.0f);
        EXPECT_EQ(corner.z, 9.0f);
    }
    // Just above the bound the corner is computed: the plane z * 2e-6 + 1 = 0.
    for (float tilt : {2e-6f, -2e-6f})
    {
        Vector3 corner;
        ASSERT_TRUE(ComputeThreePlanesCorner(Plane(1, 0, 0, 0), Plane(0, 1, 0, 0), Plane(0, 0, tilt, 1), corner)) << tilt;
        EXPECT_NEAR(corner.z, -1.0f / tilt, 1.0f) << tilt;
    }
    // Only the corners that use a degenerate plane are undefined.
    Plane planes[6];
    for (int i = 0; i < 6; ++i)
        planes[i] = kBoxPlanes[i];
    planes[0] = Plane(0, 1, 0, 3); // the right plane made parallel to the bottom one
    Vector3 corners[8];
    bool defined[8];
    ComputeFrustumCorners(planes, corners, defined);
    const bool expected[8] = {true, false, false, true, true, false, false, true};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(defined[k], expected[k]) << k;
}

// A frustum built from an orthographic projection: every corner lies on its three
// planes and matches the solved system.
TEST(EditionGeometry, FrustumCornersLieOnTheirPlanes)
{
    Matrix44 view;
    view.SetIdentity();
    Matrix44 projection;
    projection.CreateOrtho(Vector2(-3, -2), Vector2(5, 4), 1.0f, 20.0f);
    Frustum frustum;
    frustum.Setup(view, projection);
    Vector3 corners[8];
    bool defined[8];
    ComputeFrustumCorners(frustum, corners, defined);
    const int planesOf[8][3] = {{1, 2, 5}, {0, 2, 5}, {0, 3, 5}, {1, 3, 5}, {1, 2, 4}, {0, 2, 4}, {0, 3, 4}, {1, 3, 4}};
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE(k);
        ASSERT_TRUE(defined[k]);
        const glm::vec3 solved = SolvedCorner(frustum.GetPlane(planesOf[k][0]), frustum.GetPlane(planesOf[k][1]),
                                              frustum.GetPlane(planesOf[k][2]));
        EXPECT_NEAR(corners[k].x, solved.x, 1e-4f);
        EXPECT_NEAR(corners[k].y, solved.y, 1e-4f);
        EXPECT_NEAR(corners[k].z, solved.z, 1e-4f);
    }
    // The near corners lie one unit ahead of the eye, the far ones twenty (view -Z).
    EXPECT_NEAR(corners[0].z, -1.0f, 1e-4f);
    EXPECT_NEAR(corners[4].z, -20.0f, 1e-3f);
    EXPECT_NEAR(corners[0].x, -3.0f, 1e-4f);
    EXPECT_NEAR(corners[2].y, 4.0f, 1e-4f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
