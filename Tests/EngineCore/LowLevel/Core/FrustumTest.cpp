/*
 * Tests the frustum's planes and its overlap tests for boxes, spheres and cylinders. Two sources
 * supply the expected answers: a hand-sized orthographic box whose plane distances can be worked
 * out on paper, and random perspective cameras where sample points of each shape go through the
 * clip matrix. That second path never reads the frustum's planes, so it is an independent check.
 * Sampling only decides clear cases, so its margins leave doubtful shapes unjudged, and closing
 * counts make sure enough clear cases turned up.
 */
#include "EngineCore/LowLevel/Core/Frustum.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
// A camera at a random place looking at a random point, with a random perspective.
struct Camera
{
    // clip takes a world point straight to clip space; it is built from the same view and
    // projection that set up the frustum, so both describe one volume.
    Matrix44 view, projection, clip;
    Frustum frustum;

    explicit Camera(Random& random)
    {
        const Vector3 eye = random.InCube(5);
        Matrix44 object = Matrix44().CreateLookAt(eye, eye + random.InCube(1), Vector3(0, 1, 0));
        // The engine's look-at aims +Z at the target; a camera looks down its -Z.
        object.SetColumn3(0, -object.GetColumn3(0));
        // Columns 0 and 2 are negated together, which is a half turn about the Y axis. Negating
        // only column 2 would also turn the view round but would mirror it.
        object.SetColumn3(2, -object.GetColumn3(2));
        view = object;
        // The look-at matrix places the camera in the world; its inverse brings world points into
        // camera space.
        view.Invert();
        const float halfFov = random.Uniform(0.3f, 0.8f);
        projection.CreatePersp(halfFov * random.Uniform(0.5f, 1.0f), halfFov, random.Uniform(0.1f, 1.0f), random.Uniform(10, 30));
        // The view is applied first and the projection second, so the order of the factors
        // matters.
        clip = projection * view;
        frustum.Setup(view, projection);
    }

    // Clip-space test with a relative margin: positive margins demand the point lie
    // well inside, negative ones accept points a little outside.
    bool Inside(const Vector3& p, float margin) const
    {
        // With w = 10 and a margin of 0.01, each coordinate must stay below 9.9 in size. Points
        // behind the eye have a negative w and fail.
        const Vector4 c = clip.TransformVector44(Vector4(p.x, p.y, p.z, 1));
        const float w = c.w * (1 - margin);
        return c.w > 0 && std::fabs(c.x) < w && std::fabs(c.y) < w && std::fabs(c.z) < w;
    }
    // True when all the points lie well beyond one and the same clip plane.
    bool AllBeyondOnePlane(const std::vector<Vector3>& points, float margin) const
    {
        // Planes 0 and 1 test x > w and -x > w, 2 and 3 do the same for y, 4 and 5 for z. A shape
        // that is outside but has points on both sides of each plane gives false, as no single
        // plane separates it.
        for (int plane = 0; plane < 6; ++plane)
        {
            bool all = true;
            for (const Vector3& p : points)
            {
                const Vector4 c = clip.TransformVector44(Vector4(p.x, p.y, p.z, 1));
                const float coordinate = plane < 2 ? c.x : plane < 4 ? c.y : c.z;
                const float sign = plane % 2 ? -1.0f : 1.0f;
                // The margin uses the size of w so that it makes the test stricter for negative w
                // too: w = -2 and margin 0.001 give a limit of -1.998, where w * (1 + margin)
                // would give -2.002 and loosen it.
                all = all && sign * coordinate > c.w + margin * std::fabs(c.w);
            }
            if (all)
                return true;
        }
        return false;
    }
};

// Returns a 5 x 5 x 5 grid, 125 points. Steps 0 and 4 land on the faces, so all eight corners are
// included, and for a convex volume or a single plane the corners settle the whole box.
std::vector<Vector3> BoxSamples(const Box& box)
{
    std::vector<Vector3> points;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j)
            for (int k = 0; k <= 4; ++k)
                points.emplace_back(box.min.x + (box.max.x - box.min.x) * i / 4, box.min.y + (box.max.y - box.min.y) * j / 4,
                                    box.min.z + (box.max.z - box.min.z) * k / 4);
    return points;
}

// Returns the centre and 200 surface points of the sphere after its radius is multiplied by scale.
std::vector<Vector3> SphereSamples(const Sphere& sphere, float scale)
{
    std::vector<Vector3> points = {sphere.center};
    const int count = 200;
    for (int i = 0; i < count; ++i)
    {
        // Fibonacci points over the surface.
        const float z = 1 - 2 * (i + 0.5f) / count;
        // The half step keeps z between 0.995 and -0.995, so the root's argument stays positive
        // and no point falls on a pole.
        const float r = std::sqrt(1 - z * z);
        const float angle = i * std::numbers::pi_v<float> * (3 - std::sqrt(5.0f));
        points.push_back(sphere.center + Vector3(r * std::cos(angle), r * std::sin(angle), z) * (sphere.radius * scale));
    }
    return points;
}

// An orthographic frustum with axis-aligned unit planes: x and y in [-2, 2], z in
// [-5, -1].
Frustum BoxFrustum()
{
    Frustum frustum;
    frustum.Setup(Matrix44(), Matrix44().CreateOrtho(Vector2(-2, -2), Vector2(2, 2), 1, 5));
    return frustum;
}
} // namespace

TEST(Frustum, PlanesComeFromTheClipRowsAndPointInwards)
{
    const Frustum frustum = BoxFrustum();
    // A point is inside where a*x + b*y + c*z + d is positive. The order is right, left, bottom,
    // top, far, near: x = 3 gives -3 + 2 = -1 on the first plane, so it lies outside.
    const Plane expected[6] = {{-1, 0, 0, 2}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, -1, 0, 2}, {0, 0, 1, 5}, {0, 0, -1, -1}};
    for (uint32_t i = 0; i < 6; ++i)
    {
        const Plane& plane = frustum.GetPlane(i);
        EXPECT_NEAR(plane.a, expected[i].a, 1e-6f) << i;
        EXPECT_NEAR(plane.b, expected[i].b, 1e-6f) << i;
        EXPECT_NEAR(plane.c, expected[i].c, 1e-6f) << i;
        EXPECT_NEAR(plane.d, expected[i].d, 1e-6f) << i;
    }
    // Perspective clip rows are not of unit length by themselves, so this checks the normalising.
    // Without it, plane distances could not be compared with a radius.
    Random random(71);
    const Camera camera(random);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_NEAR(camera.frustum.GetPlane(i).GetNormal().GetLength(), 1.0f, 1e-5f);
}

// Compares one shape's answers with what sampling found: a sample well inside, all
// samples well inside, all samples well beyond one plane.
struct SamplingTally
{
    // Count the decisive cases, so that a test can show it did not pass merely because sampling
    // never reached a verdict.
    int iInside = 0;
    int iOutside = 0;

    // When none of the three flags is set, the shape is too close to call and only the agreement
    // between the two tests is checked.
    void Check(bool fast, Frustum::Result exact, bool anyInside, bool allInside, bool allBeyondOnePlane)
    {
        if (anyInside)
        {
            EXPECT_TRUE(fast);
            EXPECT_NE(exact, Frustum::kOutside);
        }
        if (allInside)
        {
            EXPECT_EQ(exact, Frustum::kInside);
            ++iInside;
        }
        if (allBeyondOnePlane)
        {
            EXPECT_FALSE(fast);
            EXPECT_EQ(exact, Frustum::kOutside);
            ++iOutside;
        }
        // The quick test rejects exactly what the exact one calls outside.
        EXPECT_EQ(fast, exact != Frustum::kOutside);
    }
};

TEST(Frustum, BoxesAgreeWithClipSpaceSampling)
{
    Random random(72);
    SamplingTally tally;
    for (int trial = 0; trial < 40; ++trial)
    {
        const Camera camera(random);
        for (int i = 0; i < 100; ++i)
        {
            const Box box = random.SortedBox(12);
            const std::vector<Vector3> samples = BoxSamples(box);
            bool anyInside = false, allInside = true;
            for (const Vector3& p : samples)
            {
                anyInside = anyInside || camera.Inside(p, 1e-3f);
                allInside = allInside && camera.Inside(p, 1e-3f);
            }
            tally.Check(camera.frustum.IntersectFast(box), camera.frustum.Intersect(box), anyInside, allInside,
                        camera.AllBeyondOnePlane(samples, 1e-3f));
        }
    }
    // Of 4,000 boxes, few fit wholly inside, hence the low first bound.
    EXPECT_GT(tally.iInside, 5);
    EXPECT_GT(tally.iOutside, 500);
}

TEST(Frustum, SpheresAgreeWithClipSpaceSampling)
{
    Random random(73);
    SamplingTally tally;
    for (int trial = 0; trial < 40; ++trial)
    {
        const Camera camera(random);
        for (int i = 0; i < 100; ++i)
        {
            const Sphere sphere(random.InCube(12), random.Uniform(0.1f, 3));
            bool anyInside = false;
            for (const Vector3& p : SphereSamples(sphere, 0.999f))
                anyInside = anyInside || camera.Inside(p, 1e-3f);
            // The first samples lie slightly within the sphere, so a visible one proves overlap.
            // These lie slightly outside it, to make up for the gaps between surface points when
            // judging the whole sphere.
            const std::vector<Vector3> around = SphereSamples(sphere, 1.01f);
            bool allInside = true;
            for (const Vector3& p : around)
                allInside = allInside && camera.Inside(p, 1e-2f);
            tally.Check(camera.frustum.IntersectFast(sphere), camera.frustum.Intersect(sphere), anyInside, allInside,
                        camera.AllBeyondOnePlane(around, 1e-3f));
        }
    }
    EXPECT_GT(tally.iInside, 5);
    EXPECT_GT(tally.iOutside, 500);
}

TEST(Frustum, SphereAndBoxEdges)
{
    const Frustum frustum = BoxFrustum();
    struct SphereCase { Sphere sphere; Frustum::Result expected; const char* why; };
    // The right plane's distance is 2 - x. At x = 4 it is -2, exactly minus the radius, and counts
    // as outside; at 3.9 it is -1.9 and the sphere reaches in. From (0, 0, -3) each plane is 2
    // away, so radius 2 is not yet inside but 1.9 is.
    const SphereCase spheres[] = {
        {Sphere(Vector3(4, 0, -3), 2), Frustum::kOutside, "touches the right plane from outside"},
        {Sphere(Vector3(3.9f, 0, -3), 2), Frustum::kIntersecting, "reaches over the right plane"},
        {Sphere(Vector3(0, 0, -3), 2), Frustum::kIntersecting, "exactly radius in front of every plane"},
        {Sphere(Vector3(0, 0, -3), 1.9f), Frustum::kInside, "wholly inside"},
        {Sphere(Vector3(0, 0, 3), 1), Frustum::kOutside, "behind the near plane"},
    };
    for (const SphereCase& c : spheres)
    {
        EXPECT_EQ(frustum.Intersect(c.sphere), c.expected) << c.why;
        EXPECT_EQ(frustum.IntersectFast(c.sphere), c.expected != Frustum::kOutside) << c.why;
    }
    // A flat box lying exactly on the right plane is outside for both tests.
    const Box onPlane(Vector3(2, -1, -4), Vector3(2, 1, -2));
    // All corners have distance 2 - 2 = 0 from the plane, and a box needs a corner at a positive
    // distance to count as visible.
    EXPECT_FALSE(frustum.IntersectFast(onPlane));
    EXPECT_EQ(frustum.Intersect(onPlane), Frustum::kOutside);
    EXPECT_EQ(frustum.Intersect(Box(Vector3(-1, -1, -4), Vector3(1, 1, -2))), Frustum::kInside);
    // Distances from the right plane run from 1 down to -1, so the box crosses it.
    EXPECT_EQ(frustum.Intersect(Box(Vector3(1, -1, -4), Vector3(3, 1, -2))), Frustum::kIntersecting);
    const Box beyond(Vector3(2.5f, 2.5f, -4), Vector3(3, 3, -2));
    EXPECT_FALSE(frustum.IntersectFast(beyond));
    EXPECT_EQ(frustum.Intersect(beyond), Frustum::kOutside);
}

TEST(Frustum, CylindersOutsideOnePlaneAreRejected)
{
    const Frustum frustum = BoxFrustum();
    struct Case { Cylinder cylinder; bool visible; const char* why; };
    // A cylinder's reach towards a plane depends on its tilt: the full radius when the axis runs
    // along the plane, nothing when it is perpendicular. At x = 2.4 with the axis along z, -0.4 +
    // 0.5 reaches in. At x = 2.2 with the axis along x, the distance stays -0.2 although the
    // radius is 0.3. With no axis the full radius counts: -1 + 1.1 is positive.
    const Case cases[] = {
        {Cylinder(Vector3(0, 0, -2), Vector3(0, 0, -4), 0.5f), true, "inside"},
        {Cylinder(Vector3(3, 0, -2), Vector3(3, 0, -4), 0.5f), false, "beside the right plane"},
        {Cylinder(Vector3(2.4f, 0, -2), Vector3(2.4f, 0, -4), 0.5f), true, "its side reaches over the right plane"},
        {Cylinder(Vector3(2.4f, 0, -3), Vector3(4, 0, -3), 0.3f), false, "axis across, caps out of reach"},
        {Cylinder(Vector3(2.2f, 0, -3), Vector3(4, 0, -3), 0.3f), false, "the near cap's disc faces the plane"},
        {Cylinder(Vector3(1.9f, 0, -3), Vector3(4, 0, -3), 0.3f), true, "the near cap crosses the plane"},
        {Cylinder(Vector3(0, 0, 2), Vector3(0, 0, 0.5f), 1), false, "behind the near plane"},
        {Cylinder(Vector3(3, 0, -3), Vector3(3, 0, -3), 1.1f), true, "no axis: a disc of any facing"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(frustum.IntersectFast(c.cylinder), c.visible) << c.why;
        // For cylinders both calls are held to the same yes or no; inside and crossing are not
        // told apart.
        EXPECT_EQ(frustum.Intersect(c.cylinder), c.visible) << c.why;
    }
}

TEST(Frustum, CylindersAgreeWithSampledSolids)
{
    Random random(74);
    int rejected = 0;
    for (int trial = 0; trial < 30; ++trial)
    {
        const Camera camera(random);
        for (int i = 0; i < 60; ++i)
        {
            const Vector3 start = random.InCube(12);
            const Cylinder cylinder(start, start + random.InCube(4), random.Uniform(0.1f, 2));
            // Points of the solid: discs along the axis.
            const Vector3 axis = (cylinder.end - cylinder.start).GetNormalized();
            // The helper axis switches to Y when the cylinder runs nearly along X, since the cross
            // product would otherwise be close to zero and could not be normalised reliably.
            Vector3 u = axis.Cross(std::fabs(axis.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0)).Normalize();
            // Already of unit length, because axis and u are perpendicular unit vectors.
            const Vector3 v = axis.Cross(u);
            std::vector<Vector3> solid;
            // Nine discs, each with rings at 0, 1/3, 2/3 and the full radius and 16 points to a
            // ring; ring 0 repeats the axis point.
            for (int step = 0; step <= 8; ++step)
                for (int ring = 0; ring <= 3; ++ring)
                    for (int k = 0; k < 16; ++k)
                    {
                        const float angle = k * std::numbers::pi_v<float> / 8;
                        const float r = cylinder.radius * ring / 3;
                        solid.push_back(cylinder.start + (cylinder.end - cylinder.start) * (step / 8.0f) +
                                        u * (r * std::cos(angle)) + v * (r * std::sin(angle)));
                    }
            bool anyInside = false;
            for (const Vector3& p : solid)
                anyInside = anyInside || camera.Inside(p, 1e-3f);
            const bool visible = camera.frustum.Intersect(cylinder);
            if (anyInside)
            {
                EXPECT_TRUE(visible);
            }
            // The outer ring is a 16-sided polygon within the true circle, so the solid bulges a
            // little past its samples. The margin is therefore ten times that used for boxes.
            // Cylinders outside without one separating plane are not judged.
            if (camera.AllBeyondOnePlane(solid, 1e-2f))
            {
                EXPECT_FALSE(visible);
                ++rejected;
            }
        }
    }
    EXPECT_GT(rejected, 300);
}
