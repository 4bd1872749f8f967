/*
 * Checks Matrix44, and the normalisation of Vector3, against three kinds of reference: the same
 * computation in GLM, a plain elimination written out below, and small cases whose results can be
 * worked out by hand. The helpers in the unnamed namespaces turn a seeded random source into
 * matrices or object parts, and a test compares the engine's result with the reference within a
 * tolerance, or exactly where both must agree. Each test that draws random input seeds its own
 * source, so tests share no state and a failing case repeats from run to run. Failures are tested
 * too: what an inversion or an extraction leaves in its outputs when it returns false.
 */
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include "EngineCore/LowLevel/Core/Plane.h"
#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
// All sixteen entries are drawn independently, so the bottom row is general and the matrix may
// come out nearly singular. A test that inverts or divides by w has to filter such cases itself.
Matrix44 RandomMatrix(Random& random)
{
    Matrix44 m;
    for (float& element : m.m)
        element = random.Uniform(-3, 3);
    return m;
}

// A random object matrix with a safely non-singular 3x3 part.
Matrix44 WellConditioned(Random& random)
{
    // The shear has a unit diagonal and the rotation keeps volume, so the determinant is the
    // product of the three scales: at least 0.3 * 0.3 * 0.3 = 0.027 and at most about 27.
    const Vector3 scale(random.Uniform(0.3f, 3), random.Uniform(0.3f, 3), random.Uniform(0.3f, 3));
    const Vector3 shear(random.Uniform(-0.5f, 0.5f), random.Uniform(-0.5f, 0.5f), random.Uniform(-0.5f, 0.5f));
    return Matrix44().CreateTransfo(random.InCube(10), random.UnitQuaternion(), scale, shear);
}

// The member order is relied on twice: RandomParts fills it with a plain braced list, and the
// tests unpack it by position as [t, q, s, h]. Swapping scale and shear would still compile, as
// both are Vector3.
struct ObjectParts
{
    Vector3 translation;
    Quaternion rotation;
    Vector3 scale;
    Vector3 shear;
};

ObjectParts RandomParts(Random& random)
{
    // A braced list is evaluated from left to right, which fixes the order in which the parts
    // consume the random sequence.
    return {random.InCube(10), random.UnitQuaternion(), random.Scale(), random.Shear()};
}

// Shear as the engine composes it: K with (0,1) = xy, (0,2) = xz + xy yz, (1,2) = yz.
glm::mat4 GlmShear(const Vector3& shear)
{
    // GLM indexes the column first, so k[2][0] is row 0, column 2. For a shear of (1, 2, 3) that
    // entry is 2 + 1 * 3 = 5, while the other two take 1 and 3 directly.
    glm::mat4 k(1.0f);
    k[1][0] = shear.x;
    k[2][0] = shear.y + shear.x * shear.z;
    k[2][1] = shear.z;
    return k;
}
} // namespace

TEST(Matrix44, ProductMatchesGlmAndMayAliasItsOperands)
{
    Random random(31);
    for (int i = 0; i < 100; ++i)
    {
        const Matrix44 a = RandomMatrix(random), b = RandomMatrix(random);
        EXPECT_TRUE(MatricesNear(a * b, FromGlm(ToGlm(a) * ToGlm(b)), 1e-4f));
        // The destination is also the left operand here, and the right one further down. A product
        // that stored elements while still reading its operands would pick up its own results.
        Matrix44 c = a;
        c.SetProduct(c, b);
        EXPECT_EQ(c, a * b);
        c = b;
        c.SetProduct(a, c);
        EXPECT_EQ(c, a * b);
    }
}

TEST(Matrix44, InverseTimesMatrixIsTheIdentity)
{
    Random random(32);
    for (int i = 0; i < 200; ++i)
    {
        // Odd cases are affine with a bottom row of 0 0 0 1; even cases are general in all four
        // rows.
        const Matrix44 m = i % 2 ? WellConditioned(random) : RandomMatrix(random);
        // The entries of an inverse grow as the determinant shrinks, and their rounding error with
        // them, so the absolute tolerances below would not hold near singularity. The
        // well-conditioned matrices pass through the same filter.
        if (std::fabs(glm::determinant(ToGlm(m))) < 0.5f)
            continue;
        Matrix44 inverse = m;
        ASSERT_TRUE(inverse.Invert());
        EXPECT_TRUE(MatricesNear(inverse * m, Matrix44(), 1e-4f)) << "case " << i;
        EXPECT_TRUE(MatricesNear(inverse, FromGlm(glm::inverse(ToGlm(m))), 1e-3f)) << "case " << i;
    }
}

TEST(Matrix44, InversionCases)
{
    Matrix44 identity;
    EXPECT_TRUE(identity.Invert());
    EXPECT_EQ(identity, Matrix44());

    // Elements 8 to 11 are the third column; with it zero no pivot can be found there. The 4 in
    // the translation makes the matrix differ from a plain identity elsewhere, so the comparison
    // after the failed call also covers that part.
    Matrix44 zeroColumn;
    zeroColumn.m[8] = zeroColumn.m[9] = zeroColumn.m[10] = zeroColumn.m[11] = 0.0f;
    zeroColumn.m[12] = 4.0f;
    Matrix44 copy = zeroColumn;
    EXPECT_FALSE(copy.Invert());
    EXPECT_EQ(copy, zeroColumn);

    // The 9 makes the target differ from the source beforehand. After a failed SetInverse it must
    // hold a copy of the source, neither its old content nor a half-finished elimination.
    Matrix44 target;
    target.m[0] = 9.0f;
    EXPECT_FALSE(target.SetInverse(zeroColumn));
    EXPECT_EQ(target, zeroColumn);

    // No tolerance: a pivot of 1e-30 still divides.
    Matrix44 tiny;
    tiny.m[0] = 1e-30f;
    EXPECT_TRUE(tiny.Invert());
    EXPECT_FLOAT_EQ(tiny.m[0], 1e30f);

    // Comparisons with NaN are false, so a NaN pivot is rejected only if the test asks whether the
    // pivot is greater than zero, not whether it equals zero.
    Matrix44 withNaN;
    withNaN.m[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(Matrix44(withNaN).Invert());
}

TEST(Matrix44, InversionPivotsOnTheLargestRow)
{
    // A permutation with a small leading element: without pivoting the elimination
    // would lose every digit.
    Matrix44 m;
    // The values are symmetric, so reading them by rows or columns gives the same matrix. Without
    // a row swap the first factor would be 1 / 1e-8 = 1e8, and 1 - 1e8 rounds to -1e8 in float:
    // the second row's own 1 disappears.
    const float values[16] = {1e-8f, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(values, values + 16, m.m);
    Matrix44 inverse = m;
    ASSERT_TRUE(inverse.Invert());
    EXPECT_TRUE(MatricesNear(inverse * m, Matrix44(), 1e-6f));
}

namespace
{
// Gauss-Jordan on [M | I] in plain floats, one operation at a time in the engine's
// order: the bubbling pass from the bottom up where only a strictly larger candidate
// rises, the exact-zero pivot test, the rows below eliminated by pivot divisions (the
// pivot's column cleared exactly), then the back-substitution and the final scaling by
// the pivots' reciprocals.
bool InvertOneStepAtATime(const Matrix44& source, Matrix44& inverse)
{
    // Indexed by row first, unlike the column-major source, so that one swap of a[r] and a[r - 1]
    // exchanges whole rows of [M | I], the identity half included.
    float a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = source.m[4 * c + r];
            a[r][4 + c] = r == c ? 1.0f : 0.0f;
        }
    for (int c = 0; c < 4; ++c)
    {
        // Neighbour swaps shift the passed rows down by one instead of exchanging two distant
        // rows. Magnitudes 1, 2, 0, 3 become 3, 1, 2, 0, where a direct exchange would give 3, 2,
        // 0, 1. Among equal magnitudes the topmost wins. Both details decide later pivots, and so
        // the rounding.
        for (int r = 3; r > c; --r)
            if (std::fabs(a[r][c]) > std::fabs(a[r - 1][c]))
                std::swap(a[r], a[r - 1]);
        const float pivot = a[c][c];
        // Written as a negated comparison so that a NaN pivot fails as well as a zero one. The
        // output matrix has not been touched at this point.
        if (!(std::fabs(pivot) > 0.0f))
            return false;
        for (int r = c + 1; r < 4; ++r)
        {
            const float factor = a[r][c] / pivot;
            for (int k = 0; k < 8; ++k)
                a[r][k] -= a[c][k] * factor;
            // The subtraction may leave a rounding remainder here. The back-substitution subtracts
            // whole lower rows, so a remainder would leak into entries above the diagonal that
            // later serve as factors.
            a[r][c] = 0.0f;
        }
    }
    // The pivots can be inverted once, up front: the rows subtracted below have exact zeros to the
    // left of their own pivot, so the diagonal no longer changes.
    float reciprocals[4];
    for (int c = 0; c < 4; ++c)
        reciprocals[c] = 1.0f / a[c][c];
    // Columns go from right to left, so row c is already cleared to the right of its pivot when it
    // is subtracted from the rows above. The factor multiplies by a reciprocal where the forward
    // pass divides; the two can round differently, so they are not interchangeable in a bitwise
    // comparison.
    for (int c = 3; c > 0; --c)
        for (int r = 0; r < c; ++r)
        {
            const float factor = a[r][c] * reciprocals[c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= a[c][k] * factor;
        }
    // The rows are still unscaled, so each is multiplied by its own pivot's reciprocal here. Only
    // the right half is stored, back in column-major order.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inverse.m[4 * c + r] = a[r][4 + c] * reciprocals[r];
    return true;
}
} // namespace

TEST(Matrix44, InversionOfTiedIntegerMatricesMatchesThePlainEliminationBitForBit)
{
    // Entries from -2 to 2 tie in the pivot columns again and again, and pivots of 3 or
    // more leave rounding that depends on which row became the pivot; a third of the
    // matrices are affine (the engine's shortcut for them must agree too).
    Random random(34);
    int inverted = 0;
    for (int i = 0; i < 3000; ++i)
    {
        Matrix44 m;
        // The floor of a value from [-2, 3) gives the integers -2, -1, 0, 1 and 2 with equal
        // likelihood; a range ending at 2 would practically never produce a 2.
        for (float& element : m.m)
            element = std::floor(random.Uniform(-2.0f, 3.0f));
        if (i % 3 == 0)
        {
            // Elements 3, 7, 11 and 15 are the bottom row.
            m.m[3] = m.m[7] = m.m[11] = 0.0f;
            m.m[15] = 1.0f;
        }
        Matrix44 expected;
        const bool invertible = InvertOneStepAtATime(m, expected);
        Matrix44 inverse = m;
        ASSERT_EQ(inverse.Invert(), invertible) << "case " << i;
        if (!invertible)
        {
            // Comparing bytes also tells -0 from +0, which == on floats does not. A rejected
            // matrix must come back with its original bits.
            EXPECT_EQ(std::memcmp(inverse.m, m.m, sizeof(m.m)), 0) << "case " << i;
            continue;
        }
        ++inverted;
        ASSERT_EQ(std::memcmp(inverse.m, expected.m, sizeof(m.m)), 0) << "case " << i;
    }
    // Singular matrices leave the loop early, so this guards against a run in which too few cases
    // reach the bitwise comparison to mean anything.
    EXPECT_GT(inverted, 1000);
}

TEST(Matrix44, DeterminantMatchesGlm)
{
    Random random(33);
    for (int i = 0; i < 100; ++i)
    {
        const Matrix44 m = RandomMatrix(random);
        // The tolerance is wider than for products because a 4x4 determinant sums 24 products of
        // four entries, each as large as 81 in magnitude, and they largely cancel.
        EXPECT_NEAR(m.Determinant44(), glm::determinant(ToGlm(m)), 1e-2f);
    }
}

TEST(Matrix44, VectorTransformsMatchGlm)
{
    Random random(34);
    for (int i = 0; i < 100; ++i)
    {
        const Matrix44 m = RandomMatrix(random);
        const Vector3 v = random.InCube(4);
        const glm::mat4 g = ToGlm(m);
        // A w of 0 removes the translation column, which is what TransformVector33 is compared
        // with; a w of 1 adds it once.
        const glm::vec4 direction = g * glm::vec4(ToGlm(v), 0.0f);
        const glm::vec4 point = g * glm::vec4(ToGlm(v), 1.0f);
        EXPECT_TRUE(VectorsNear(m.TransformVector33(v), Vector3(direction.x, direction.y, direction.z), 1e-4f));
        // The bottom row of the random matrix is not 0 0 0 1, so this differs from the point above
        // after its division: TransformVector34 must ignore that row and never divide.
        const glm::vec3 affine = glm::mat3(g) * ToGlm(v) + glm::vec3(g[3]);
        EXPECT_TRUE(VectorsNear(m.TransformVector34(v), Vector3(affine.x, affine.y, affine.z), 1e-4f));
        // Dividing by a w near zero would magnify the rounding beyond the tolerance.
        if (std::fabs(point.w) > 0.1f)
        {
            EXPECT_TRUE(VectorsNear(m.TransformVector44(v), Vector3(point.x / point.w, point.y / point.w, point.z / point.w), 1e-3f));
        }
        // With w = 2 the translation column counts twice, which neither a point nor a direction
        // would show, and the result must come back undivided.
        const Vector4 full = m.TransformVector44(Vector4(v.x, v.y, v.z, 2.0f));
        const glm::vec4 expected = g * glm::vec4(ToGlm(v), 2.0f);
        EXPECT_NEAR(full.x, expected.x, 1e-4f);
        EXPECT_NEAR(full.w, expected.w, 1e-4f);
    }
}

TEST(Matrix44, TransformVector44SkipsTheDivisionWhenWIsZero)
{
    Matrix44 m;
    m.m[3] = 1.0f; // w' = x + 1
    m.m[15] = 1.0f;
    // For x = -1, w' is 0 and the vector is returned as transformed by the identity rows. For x =
    // 1, w' is 2 and (1, 2, 4) is halved.
    EXPECT_EQ(m.TransformVector44(Vector3(-1, 2, 3)), Vector3(-1, 2, 3));
    EXPECT_EQ(m.TransformVector44(Vector3(1, 2, 4)), Vector3(0.5f, 1, 2));
}

TEST(Matrix44, BatchTransformsFollowTheirStridesAndWorkInPlace)
{
    // The two floats behind the position make the stride larger than a Vector3, so input and
    // output strides differ in the first call of each form.
    struct Vertex
    {
        Vector3 position;
        float u, v;
    };
    Random random(35);
    const Matrix44 m = WellConditioned(random);
    Vertex vertices[5];
    Vector3 packed[5];
    for (Vertex& vertex : vertices)
    {
        vertex.position = random.InCube(3);
        vertex.u = 7.0f;
        vertex.v = 8.0f;
    }
    using Batch = void (Matrix44::*)(uint32_t, const Vector3*, uint32_t, Vector3*, uint32_t) const;
    using Single = Vector3 (Matrix44::*)(const Vector3&) const;
    // The declared member pointer types also select the overload: TransformVector44 exists for
    // Vector3 and for Vector4.
    const std::pair<Batch, Single> forms[] = {{&Matrix44::BatchTransformVector33, &Matrix44::TransformVector33},
                                              {&Matrix44::BatchTransformVector34, &Matrix44::TransformVector34},
                                              {&Matrix44::BatchTransformVector44, &Matrix44::TransformVector44}};
    for (const auto& [batch, single] : forms)
    {
        (m.*batch)(5, &vertices[0].position, sizeof(Vertex), packed, sizeof(Vector3));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(packed[i], (m.*single)(vertices[i].position));
        // Packed arrays, apart and in place.
        Vector3 source[5], target[5];
        for (int i = 0; i < 5; ++i)
            source[i] = vertices[i].position;
        (m.*batch)(5, source, sizeof(Vector3), target, sizeof(Vector3));
        (m.*batch)(5, source, sizeof(Vector3), source, sizeof(Vector3));
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(target[i], packed[i]);
            EXPECT_EQ(source[i], packed[i]);
        }
        // A fresh copy for each form, since the in-place call overwrites the positions and the
        // next form needs the originals.
        Vertex copy[5];
        std::copy(vertices, vertices + 5, copy);
        (m.*batch)(5, &copy[0].position, sizeof(Vertex), &copy[0].position, sizeof(Vertex));
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(copy[i].position, packed[i]);
            EXPECT_EQ(copy[i].u, 7.0f); // bytes between the vectors are left alone
        }
    }
}

TEST(Matrix44, PerspectiveMatchesGlm)
{
    struct Case { float halfFov, width, height, near, far; };
    const Case cases[] = {{0.4f, 640, 480, 0.1f, 100}, {0.8f, 1920, 1080, 1, 5000}, {0.3f, 300, 600, 0.01f, 10}};
    for (const Case& c : cases)
    {
        // The first angle is chosen so that halfFov / a equals width / height: 0.4 * 480 / 640 =
        // 0.3, and 0.4 / 0.3 = 640 / 480. GLM takes the full vertical angle, hence the doubling
        // below.
        const float a = c.halfFov * c.height / c.width;
        const Matrix44 m = Matrix44().CreatePersp(a, c.halfFov, c.near, c.far);
        const glm::mat4 expected = glm::perspective(2 * c.halfFov, c.width / c.height, c.near, c.far);
        EXPECT_TRUE(MatricesNear(m, FromGlm(expected), 1e-5f * c.far));
        EXPECT_EQ(m.m[15], 0.0f);
        // The tile from (0, 0) to (1, 1) is the whole image and must reproduce the plain
        // projection.
        EXPECT_EQ(Matrix44().CreatePerspTile(a, c.halfFov, c.near, c.far, 0, 0, 1, 1), m);
    }
}

TEST(Matrix44, PerspectiveTileIsTheFrustumOfTheSubRectangle)
{
    const float a = 0.4f * 3 / 4, b = 0.4f, near = 0.5f, far = 50;
    const float top = near * std::tan(b), right = top * (b / a);
    const Matrix44 m = Matrix44().CreatePerspTile(a, b, near, far, 0.25f, 0.5f, 0.75f, 1.0f);
    // Tile fractions run from -right to right and from -top to top. The vertical range 0.5 to 1
    // therefore becomes 0 to top, and the horizontal range 0.25 to 0.75 becomes the middle half.
    const glm::mat4 expected = glm::frustum(-right + 2 * right * 0.25f, -right + 2 * right * 0.75f, 0.0f, top, near, far);
    EXPECT_TRUE(MatricesNear(m, FromGlm(expected), 1e-5f));
}

TEST(Matrix44, OrthographicMatchesGlmAndGuardsEmptyExtents)
{
    const Matrix44 m = Matrix44().CreateOrtho(Vector2(-4, -1), Vector2(6, 3), -2, 30);
    EXPECT_TRUE(MatricesNear(m, FromGlm(glm::ortho(-4.0f, 6.0f, -1.0f, 3.0f, -2.0f, 30.0f)), 1e-6f));

    // Both x bounds are 2, so the width is zero. Scale and offset in x must become 0 instead of
    // infinity, while the y and z terms stay as in the matrix above.
    const Matrix44 flat = Matrix44().CreateOrtho(Vector2(2, -1), Vector2(2, 3), -2, 30);
    EXPECT_EQ(flat.m[0], 0.0f);
    EXPECT_EQ(flat.m[12], 0.0f);
    EXPECT_FLOAT_EQ(flat.m[5], m.m[5]);
    EXPECT_FLOAT_EQ(flat.m[10], m.m[10]);
    EXPECT_EQ(flat.m[15], 1.0f);

    const Matrix44 thin = Matrix44().CreateOrtho(Vector2(-4, -1), Vector2(6, 3), 5, 5);
    EXPECT_EQ(thin.m[10], 0.0f);
    // -0 compares equal to 0, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(thin.m[10]));
    EXPECT_EQ(thin.m[14], 0.0f);
}

TEST(Matrix44, ObliqueNearPlaneLiesOnTheClipPlane)
{
    const Matrix44 projection = Matrix44().CreatePersp(0.3f, 0.4f, 0.5f, 200);
    // An eye-space plane in front of the camera, facing it (kept side: beyond it).
    Plane plane(0.1f, 0.3f, -1.0f, -6.0f);
    // All four coefficients are divided by the normal's length; leaving out d would move the
    // plane.
    const float length = plane.GetNormal().GetLength();
    plane = Plane(plane.a / length, plane.b / length, plane.c / length, plane.d / length);
    const Matrix44 combined = Matrix44().CreateOblique(projection, plane) * projection;
    // Rows 0, 1 and 3 of the projection are untouched.
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(combined.m[4 * c], projection.m[4 * c]);
        EXPECT_EQ(combined.m[4 * c + 3], projection.m[4 * c + 3]);
    }
    Random random(36);
    for (int i = 0; i < 20; ++i)
    {
        // A point on the plane: pick x and y, solve for z.
        const float x = random.Uniform(-2, 2), y = random.Uniform(-2, 2);
        // Solves ax + by + cz + d = 0 for z. At x = y = 0 this gives z = -6, six units in front of
        // a camera looking down -Z, and over the drawn range z stays between -6.8 and -5.2.
        // Subtracting 3 below therefore goes deeper but remains far short of the far plane at 200.
        const float z = -(plane.a * x + plane.b * y + plane.d) / plane.c;
        const Vector4 clip = combined.TransformVector44(Vector4(x, y, z, 1));
        EXPECT_NEAR(clip.z / clip.w, -1.0f, 1e-3f);
        // A point further along the view beyond the plane is inside the depth range.
        const Vector4 beyond = combined.TransformVector44(Vector4(x, y, z - 3, 1));
        EXPECT_GT(beyond.z / beyond.w, -1.0f);
        EXPECT_LT(beyond.z / beyond.w, 1.0f);
    }
}

TEST(Matrix44, ObjectMatrixIsTranslationRotationShearScale)
{
    Random random(37);
    for (int i = 0; i < 100; ++i)
    {
        const auto [t, q, s, h] = RandomParts(random);
        const glm::mat4 move = glm::translate(glm::mat4(1.0f), ToGlm(t));
        // Products apply from right to left: a vertex is scaled, sheared, turned and then moved.
        // Each overload below adds one more factor to the same chain.
        const glm::mat4 turn = EngineRotationInGlm(q);
        EXPECT_TRUE(MatricesNear(Matrix44().CreateTransfo(t, q), FromGlm(move * turn), 1e-5f));
        EXPECT_TRUE(MatricesNear(Matrix44().CreateTransfo(t, q, s.x), FromGlm(move * turn * glm::scale(glm::mat4(1.0f), glm::vec3(s.x))), 1e-5f));
        EXPECT_TRUE(MatricesNear(Matrix44().CreateTransfo(t, q, s), FromGlm(move * turn * glm::scale(glm::mat4(1.0f), ToGlm(s))), 1e-5f));
        EXPECT_TRUE(MatricesNear(Matrix44().CreateTransfo(t, q, s, h),
                                 FromGlm(move * turn * GlmShear(h) * glm::scale(glm::mat4(1.0f), ToGlm(s))), 1e-5f));
    }
}

TEST(Matrix44, ObjectMatrixRotationCases)
{
    struct Case { Quaternion q; const char* why; };
    const Case cases[] = {{Quaternion(0, 0, 0, -1), "negative identity is skipped"},
                          {Quaternion(0, 0, 0, 2), "non-unit identity by the formula"},
                          {Quaternion(0, 0, 0, 0), "a zero quaternion has no direction"},
                          {Quaternion(1e-30f, 0, 0, 0), "too short to normalise"}};
    for (const Case& c : cases)
    {
        const Matrix44 m = Matrix44().CreateTransfo(Vector3(1, 2, 3), c.q);
        Matrix44 expected;
        // The expected matrix is a pure translation for all four quaternions. The last one's
        // squared length, 1e-60, underflows to zero in float.
        expected.m[12] = 1;
        expected.m[13] = 2;
        expected.m[14] = 3;
        EXPECT_EQ(m, expected) << c.why;
    }
    // The scale steps skip factors within 1e-6 of 1.
    const Matrix44 almost = Matrix44().CreateTransfo(Vector3(), Quaternion(), Vector3(1 + 5e-7f, 2, 1));
    // 1 + 5e-7 is distinguishable from 1 in float, so an exact 1 shows that the factor was skipped
    // and not merely rounded.
    EXPECT_EQ(almost.m[0], 1.0f);
    EXPECT_EQ(almost.m[5], 2.0f);
}

TEST(Matrix44, ExtractTransfoRoundTrips)
{
    Random random(38);
    for (int i = 0; i < 200; ++i)
    {
        const auto [t, q, s, h] = RandomParts(random);
        Vector3 t2, s2, h2;
        Quaternion q2;
        ASSERT_TRUE(Matrix44().CreateTransfo(t, q, s, h).ExtractTransfo(t2, q2, s2, h2));
        EXPECT_TRUE(VectorsNear(t2, t, 1e-5f));
        EXPECT_TRUE(RotationsNear(q2, q, 1e-4f));
        EXPECT_TRUE(VectorsNear(s2, s, 1e-4f));
        // The shear does not round-trip as given: the extraction returns the composed (0, 2)
        // entry. For h = (0.5, 0.2, 0.4) the middle value reads back as 0.2 + 0.5 * 0.4 = 0.4.
        EXPECT_TRUE(VectorsNear(h2, Vector3(h.x, h.y + h.x * h.z, h.z), 1e-4f));
    }
}

TEST(Matrix44, ExtractTransfoCases)
{
    Vector3 t, s, h;
    Quaternion q;
    // The composed shear (1, 0, 1) puts 1 in entry (0, 2) and reads back as (1, 1, 1).
    const Matrix44 sheared = Matrix44().CreateTransfo(Vector3(), Quaternion(), Vector3(1, 1, 1), Vector3(1, 0, 1));
    EXPECT_EQ(sheared.m[8], 1.0f);
    ASSERT_TRUE(sheared.ExtractTransfo(t, q, s, h));
    EXPECT_TRUE(VectorsNear(h, Vector3(1, 1, 1), 1e-6f));

    // A mirrored matrix has a negative determinant, which no rotation can carry, so all three
    // scales come back negated. diag(-2, 1, 1) splits into diag(1, -1, -1), the half turn about X,
    // times diag(-2, -1, -1).
    Matrix44 mirrored;
    mirrored.m[0] = -2.0f;
    ASSERT_TRUE(mirrored.ExtractTransfo(t, q, s, h));
    EXPECT_TRUE(VectorsNear(s, Vector3(-2, -1, -1), 1e-6f));
    EXPECT_TRUE(RotationsNear(q, Quaternion(1, 0, 0, 0), 1e-6f)); // the remaining half turn about X

    Matrix44 projective;
    projective.m[15] = 5e-7f;
    // Sentinel values: a rejected matrix must leave the translation output unwritten.
    t = Vector3(9, 9, 9);
    EXPECT_FALSE(projective.ExtractTransfo(t, q, s, h));
    EXPECT_EQ(t, Vector3(9, 9, 9));

    Matrix44 weighted;
    // The whole matrix is divided by its last element, 2: the translation 4 becomes 2 and the unit
    // diagonal reads as scales of 0.5.
    weighted.m[12] = 4;
    weighted.m[15] = 2;
    ASSERT_TRUE(weighted.ExtractTransfo(t, q, s, h));
    EXPECT_EQ(t, Vector3(2, 0, 0));
    EXPECT_TRUE(VectorsNear(s, Vector3(0.5f, 0.5f, 0.5f), 1e-6f));
}

TEST(Matrix44, RotateMultipliesTheRotationOnTheRight)
{
    Random random(39);
    for (int i = 0; i < 50; ++i)
    {
        const Matrix44 m = WellConditioned(random);
        const Quaternion q = random.UnitQuaternion();
        Matrix44 rotated = m;
        rotated.Rotate(q);
        EXPECT_TRUE(MatricesNear(rotated, m * Matrix44().CreateTransfo(Vector3(), q), 1e-4f));
    }
    Matrix44 m = WellConditioned(random);
    const Matrix44 before = m;
    // A quaternion of (0, 0, 0, -1) is the identity rotation, so the matrix must come back
    // unchanged.
    EXPECT_EQ(m.Rotate(Quaternion(0, 0, 0, -1)), before);
}

TEST(Matrix44, LookAtIsTheInverseViewWithZTowardsTheTarget)
{
    Random random(40);
    for (int i = 0; i < 50; ++i)
    {
        const Vector3 eye = random.InCube(10), target = random.InCube(10);
        const Vector3 up(0, 1, 0);
        const Matrix44 m = Matrix44().CreateLookAt(eye, target, up);
        // GLM's view matrix looks down -Z with +X to the right; the engine's object
        // matrix has the opposite X and Z columns.
        const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, -1));
        const glm::mat4 expected = glm::inverse(glm::lookAt(ToGlm(eye), ToGlm(target), ToGlm(up))) * flip;
        EXPECT_TRUE(MatricesNear(m, FromGlm(expected), 1e-4f));
    }
    // Up along the view direction leaves no side: both side columns become zero.
    const Matrix44 degenerate = Matrix44().CreateLookAt(Vector3(), Vector3(0, 5, 0), Vector3(0, 1, 0));
    EXPECT_EQ(degenerate.GetColumn3(0), Vector3());
    EXPECT_EQ(degenerate.GetColumn3(1), Vector3());
    EXPECT_EQ(degenerate.GetColumn3(2), Vector3(0, 1, 0));
}

TEST(Matrix44, PointBillboardFacesAwayFromTheViewer)
{
    const Vector3 position(1, 2, 3), viewer(4, 6, 3);
    const Matrix44 m = Matrix44().CreatePointBillboardTransfo(position, viewer, Vector3(0, 0, 1), Vector3(2, 3, 1));
    // Position minus viewer is (-3, -4, 0) with length 5, giving (-0.6, -0.8, 0). The side column
    // is up cross that direction, (0.8, -0.6, 0), times the x scale of 2.
    EXPECT_TRUE(VectorsNear(m.GetColumn3(2), Vector3(-0.6f, -0.8f, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(m.GetColumn3(0), Vector3(0, 0, 1).Cross(Vector3(-0.6f, -0.8f, 0)) * 2.0f, 1e-6f));
    EXPECT_TRUE(VectorsNear(m.GetColumn3(1), Vector3(0, 0, 3), 1e-6f));
    EXPECT_EQ(m.GetColumn3(3), position);

    // The up vector (3, 4, 0) is parallel to the view direction, so the cross product vanishes and
    // the side and up columns collapse to zero.
    const Matrix44 parallel = Matrix44().CreatePointBillboardTransfo(position, viewer, Vector3(3, 4, 0), 1.0f);
    EXPECT_TRUE(VectorsNear(parallel.GetColumn3(0), Vector3(), 1e-6f));
    EXPECT_TRUE(VectorsNear(parallel.GetColumn3(1), Vector3(), 1e-6f));
}

TEST(Matrix44, AxisBillboardKeepsItsAxisAndTurnsToTheViewer)
{
    const Vector3 position(0, 0, 0), viewer(0, 0, 10), axis(0, 2, 0);
    const Matrix44 m = Matrix44().CreateAxisBillboardTransfo(position, viewer, axis, 1.0f);
    // The axis goes in with its length of 2. The side column is a unit vector, and the third
    // column matches side cross axis, (-1, 0, 0) x (0, 2, 0) = (0, 0, -2), so it takes on the
    // axis's length.
    EXPECT_EQ(m.GetColumn3(1), axis);
    EXPECT_TRUE(VectorsNear(m.GetColumn3(0), Vector3(-1, 0, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(m.GetColumn3(2), Vector3(0, 0, -2), 1e-6f));
    const Matrix44 scaled = Matrix44().CreateAxisBillboardTransfo(position, viewer, axis, Vector3(3, 1, 0.5f));
    EXPECT_TRUE(VectorsNear(scaled.GetColumn3(0), Vector3(-3, 0, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(scaled.GetColumn3(2), Vector3(0, 0, -1), 1e-6f));
}

TEST(Vector3, NormalizeZeroesNearZeroVectors)
{
    EXPECT_EQ(Vector3(0, 0, 1e-6f).Normalize(), Vector3());
    EXPECT_EQ(Vector3(0, 0, 1e-5f).Normalize(), Vector3()); // squared length 1e-10: at the bound
    // The squared length 4e-10 lies above the bound, so this short vector is scaled up to full
    // unit length.
    EXPECT_EQ(Vector3(0, 0, 2e-5f).Normalize(), Vector3(0, 0, 1));
    EXPECT_TRUE(VectorsNear(Vector3(3, 0, 4).Normalize(), Vector3(0.6f, 0, 0.8f), 1e-7f));
}
