// The inlined segment/triangle tests, the matrix inversion and the rotation matrix
// against their earlier out-of-line forms, kept here verbatim: the same answers, bit
// for bit, on random inputs and on the edge cases that decide hits and failures.
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
// ---- The earlier segment/triangle test.
bool EarlierIntervalsMeet(float a, float b, float c0, float c1, float c2)
{
    const float segmentLow = std::min(a, b), segmentHigh = std::max(a, b);
    const float triangleLow = std::min(std::min(c0, c1), c2), triangleHigh = std::max(std::max(c0, c1), c2);
    return (int(!(segmentHigh < triangleLow)) & int(!(segmentLow > triangleHigh))) != 0;
}

bool EarlierHitsTriangle(const Ray3& ray, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal,
                         float& sqrDist, bool cull)
{
    const int x = EarlierIntervalsMeet(ray.origin.x, ray.end.x, p0.x, p1.x, p2.x);
    const int y = EarlierIntervalsMeet(ray.origin.y, ray.end.y, p0.y, p1.y, p2.y);
    const int z = EarlierIntervalsMeet(ray.origin.z, ray.end.z, p0.z, p1.z, p2.z);
    if ((x & y & z) == 0)
        return false;
    const Vector3 direction = ray.GetDirection();
    const float denom = normal.Dot(direction);
    if (cull && denom > Math_k_fEps)
        return false;
    if (std::fabs(denom) < Math_k_fEps)
        return false;
    const float t = (normal.Dot(p0) - normal.Dot(ray.origin)) / denom;
    if (!(t > -Math_k_fEps && t <= 1.0f))
        return false;
    const Vector3 hit = ray.origin + direction * t;
    sqrDist = (hit - ray.origin).GetSquaredLength();
    const bool inside0 = normal.Dot((p1 - p0).Cross(hit - p0)) >= -Math_k_fEps;
    const bool inside1 = normal.Dot((p2 - p1).Cross(hit - p1)) >= -Math_k_fEps;
    const bool inside2 = normal.Dot((p0 - p2).Cross(hit - p2)) >= -Math_k_fEps;
    return inside0 & inside1 & inside2;
}

Vector3 EarlierTriangleNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    return (p1 - p0).Normalize().Cross((p2 - p1).Normalize()).Normalize();
}

// ---- The earlier inversion: Gauss-Jordan on rows of two 4-wide halves.
typedef float EarlierRow __attribute__((vector_size(16)));

bool EarlierInvert(Matrix44& matrix)
{
    float* m = matrix.m;
    EarlierRow left[4], right[4];
    for (int r = 0; r < 4; ++r)
    {
        left[r] = EarlierRow{m[r], m[4 + r], m[8 + r], m[12 + r]};
        right[r] = EarlierRow{0.0f, 0.0f, 0.0f, 0.0f};
        right[r][r] = 1.0f;
    }
    for (int col = 0; col < 4; ++col)
    {
        for (int r = 3; r > col; --r)
        {
            if (std::fabs(left[r][col]) > std::fabs(left[r - 1][col]))
            {
                std::swap(left[r], left[r - 1]);
                std::swap(right[r], right[r - 1]);
            }
        }
        const float pivot = left[col][col];
        if (!(std::fabs(pivot) > 0.0f))
            return false;
        for (int r = col + 1; r < 4; ++r)
        {
            const float factor = left[r][col] / pivot;
            left[r] -= left[col] * factor;
            right[r] -= right[col] * factor;
            left[r][col] = 0.0f;
        }
    }
    for (int col = 3; col > 0; --col)
    {
        for (int r = 0; r < col; ++r)
        {
            const float factor = left[r][col] / left[col][col];
            left[r] -= left[col] * factor;
            right[r] -= right[col] * factor;
        }
    }
    for (int r = 0; r < 4; ++r)
    {
        const EarlierRow row = right[r] * (1.0f / left[r][r]);
        for (int c = 0; c < 4; ++c)
            m[4 * c + r] = row[c];
    }
    return true;
}

// ---- The earlier object matrix of a translation and a rotation.
Matrix44 EarlierTransfo(const Vector3& translation, const Quaternion& q)
{
    Vector3 columns[3];
    const float squaredLength = q.GetSquaredLength();
    if (q.IsIdentity() || squaredLength < Math_k_fMinFloat)
    {
        columns[0] = Vector3(1.0f, 0.0f, 0.0f);
        columns[1] = Vector3(0.0f, 1.0f, 0.0f);
        columns[2] = Vector3(0.0f, 0.0f, 1.0f);
    }
    else
    {
        const float s = 2.0f / squaredLength;
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        columns[0] = Vector3(1.0f - s * (y * y + z * z), s * (x * y - w * z), s * (x * z + w * y));
        columns[1] = Vector3(s * (x * y + w * z), 1.0f - s * (x * x + z * z), s * (y * z - w * x));
        columns[2] = Vector3(s * (x * z - w * y), s * (y * z + w * x), 1.0f - s * (x * x + y * y));
    }
    Matrix44 result;
    for (int j = 0; j < 3; ++j)
        result.SetColumn3(j, columns[j]);
    result.SetColumn3(3, translation);
    result.m[3] = result.m[7] = result.m[11] = 0.0f;
    result.m[15] = 1.0f;
    return result;
}

bool SameBits(const Matrix44& a, const Matrix44& b)
{
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

// SameBits, any NaN matching any NaN (the sign and payload a NaN takes depend on the
// order of the operations that carried it).
bool SameBitsOrNaN(const Matrix44& a, const Matrix44& b)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::isnan(a.m[i]) && std::isnan(b.m[i])) && std::memcmp(&a.m[i], &b.m[i], sizeof(float)) != 0)
            return false;
    return true;
}

// Both forms of the triangle test (normal given and computed, with and without
// culling) against the earlier ones.
void ExpectSameTriangleAnswers(const Ray3& ray, const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    const Vector3 given = (p1 - p0).Cross(p2 - p1).Normalize();
    for (bool cull : {false, true})
    {
        float expectedGiven = -1.0f, actualGiven = -1.0f;
        const bool hitGiven = EarlierHitsTriangle(ray, p0, p1, p2, given, expectedGiven, cull);
        ASSERT_EQ(ray.Intersect(p0, p1, p2, given, actualGiven, cull), hitGiven);
        ASSERT_EQ(ray.Intersect(p0, p1, p2, given, cull), hitGiven);
        if (hitGiven)
        {
            ASSERT_EQ(std::memcmp(&actualGiven, &expectedGiven, sizeof(float)), 0);
        }

        float expectedComputed = -1.0f, actualComputed = -1.0f;
        const bool hitComputed = EarlierHitsTriangle(ray, p0, p1, p2, EarlierTriangleNormal(p0, p1, p2), expectedComputed, cull);
        ASSERT_EQ(ray.Intersect(p0, p1, p2, actualComputed, cull), hitComputed);
        ASSERT_EQ(ray.Intersect(p0, p1, p2, cull), hitComputed);
        if (hitComputed)
        {
            ASSERT_EQ(std::memcmp(&actualComputed, &expectedComputed, sizeof(float)), 0);
        }
    }
}

// The inversion now multiplies by the pivots' reciprocals in the back-substitution,
// so its elements may differ from the earlier form's in the last bits; those bits are
// amplified by the matrix's condition. Same NaNs, and every element within a small
// fraction of the largest one.
bool CloseInverse(const Matrix44& actual, const Matrix44& expected)
{
    float largest = 1.0f;
    for (float value : expected.m)
        if (std::isfinite(value))
            largest = std::max(largest, std::fabs(value));
    for (int k = 0; k < 16; ++k)
    {
        const float a = actual.m[k], b = expected.m[k];
        if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b))
        {
            if (std::memcmp(&a, &b, sizeof(float)) != 0 && !(std::isnan(a) && std::isnan(b)))
                return false;
        }
        else if (!(std::fabs(a - b) <= 1e-4f * largest))
            return false;
    }
    return true;
}

// Whether the earlier form inverted the matrix. The same matrices fail; a failure
// leaves the matrix as it was.
bool ExpectSameInverse(const Matrix44& source)
{
    Matrix44 expected = source;
    const bool inverted = EarlierInvert(expected);
    Matrix44 actual = source;
    EXPECT_EQ(actual.Invert(), inverted);
    if (inverted)
        EXPECT_TRUE(CloseInverse(actual, expected));
    else
        EXPECT_TRUE(SameBits(actual, source));
    return inverted;
}
} // namespace

TEST(MathPreviousForms, TriangleTestsAgreeOnRandomSegments)
{
    Random random(93);
    int hits = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const Vector3 p0 = random.InCube(2), p1 = random.InCube(2), p2 = random.InCube(2);
        ExpectSameTriangleAnswers(Ray3(random.InCube(4), random.InCube(4)), p0, p1, p2);
        // Segments aimed at the triangle, so that about half of them hit.
        const Vector3 target = p0 + (p1 - p0) * random.Uniform(0, 1) + (p2 - p0) * random.Uniform(0, 0.6f);
        const Vector3 from = random.InCube(4);
        const Ray3 aimed(from, from + (target - from) * random.Uniform(0.5f, 2.0f));
        ExpectSameTriangleAnswers(aimed, p0, p1, p2);
        hits += aimed.Intersect(p0, p1, p2, false);
    }
    // Both answers are well represented.
    EXPECT_GT(hits, 5000);
    EXPECT_LT(hits, 15000);
}

TEST(MathPreviousForms, TriangleTestsAgreeOnTheEdgeCases)
{
    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        Ray3 ray;
    } cases[] = {
        {"along an edge, in the plane", Ray3(Vector3(-1, 0, 0), Vector3(2, 0, 0))},
        {"through the edge p0 p1", Ray3(Vector3(0.5f, 0, 1), Vector3(0.5f, 0, -1))},
        {"through the hypotenuse", Ray3(Vector3(0.5f, 0.5f, 1), Vector3(0.5f, 0.5f, -1))},
        {"through a vertex", Ray3(Vector3(0, 0, 1), Vector3(0, 0, -1))},
        {"through the far vertex", Ray3(Vector3(1, 0, 1), Vector3(1, 0, -1))},
        {"parallel above the plane", Ray3(Vector3(0.2f, 0.2f, 1), Vector3(0.3f, 0.2f, 1))},
        {"starting on the plane", Ray3(Vector3(0.2f, 0.2f, 0), Vector3(0.2f, 0.2f, -1))},
        {"ending on the plane", Ray3(Vector3(0.2f, 0.2f, 1), Vector3(0.2f, 0.2f, 0))},
        {"just short of the plane", Ray3(Vector3(0.2f, 0.2f, 1), Vector3(0.2f, 0.2f, 1e-7f))},
        {"starting a hair behind the plane", Ray3(Vector3(0.2f, 0.2f, -1e-7f), Vector3(0.2f, 0.2f, -1))},
        {"no direction", Ray3(Vector3(0.2f, 0.2f, 0), Vector3(0.2f, 0.2f, 0))},
        {"from behind", Ray3(Vector3(0.2f, 0.2f, -1), Vector3(0.2f, 0.2f, 1))},
        {"outside the bounds", Ray3(Vector3(3, 3, 1), Vector3(3, 3, -1))},
        {"NaN origin", Ray3(Vector3(nan, 0.2f, 1), Vector3(0.2f, 0.2f, -1))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectSameTriangleAnswers(c.ray, p0, p1, p2);
        ExpectSameTriangleAnswers(c.ray, p0, p2, p1);
    }
    // Degenerate triangles: collinear corners, a repeated corner, a single point.
    const Ray3 down(Vector3(0.5f, 0, 1), Vector3(0.5f, 0, -1));
    ExpectSameTriangleAnswers(down, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0));
    ExpectSameTriangleAnswers(down, Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0));
    ExpectSameTriangleAnswers(down, Vector3(0.5f, 0, 0), Vector3(0.5f, 0, 0), Vector3(0.5f, 0, 0));
}

TEST(MathPreviousForms, InversionAgreesOnRandomMatrices)
{
    Random random(118);
    int singular = 0, singularObjects = 0;
    for (int i = 0; i < 20000; ++i)
    {
        Matrix44 general;
        for (float& value : general.m)
            value = random.Uniform(-2, 2);
        ExpectSameInverse(general);
        ExpectSameInverse(Matrix44().CreateTransfo(random.InCube(10), random.UnitQuaternion(), random.Scale(), random.Shear()));
        // Small integers: exact ties between pivot candidates and exactly singular
        // matrices are frequent.
        Matrix44 integers;
        for (float& value : integers.m)
            value = std::floor(random.Uniform(-2, 3));
        singular += !ExpectSameInverse(integers);
        // The same with the bottom row of an object matrix: ties and failures on the
        // path that leaves that row out.
        integers.m[3] = integers.m[7] = integers.m[11] = 0.0f;
        integers.m[15] = 1.0f;
        singularObjects += !ExpectSameInverse(integers);
    }
    // The integer matrices reach the failing path too.
    EXPECT_GT(singular, 100);
    EXPECT_GT(singularObjects, 100);
}

TEST(MathPreviousForms, InversionAgreesOnSingularAndTiedMatrices)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    auto fromRows = [](std::initializer_list<float> rows) {
        Matrix44 matrix;
        int k = 0;
        for (float value : rows)
        {
            matrix.m[4 * (k % 4) + k / 4] = value;
            ++k;
        }
        return matrix;
    };
    const struct
    {
        const char* name;
        Matrix44 matrix;
    } cases[] = {
        {"identity", Matrix44()},
        {"zero", fromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"zero column", fromRows({1, 0, 2, 3, 4, 0, 5, 6, 7, 0, 8, 9, 1, 0, 2, 5})},
        {"two equal rows", fromRows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 2, 3, 0, 1, 1})},
        {"rows in proportion", fromRows({1, 2, 3, 4, 3, 6, 9, 12, 0, 1, 0, 2, 3, 0, 1, 1})},
        {"tied pivots with opposite signs", fromRows({1, 2, 0, 1, -1, 0, 3, 1, 1, 1, 1, 0, -1, 2, 2, 2})},
        {"all candidates tied", fromRows({2, 1, 0, 0, 2, 0, 1, 0, -2, 0, 0, 1, 2, 1, 1, 1})},
        {"a pivot of 1e-30", fromRows({1e-30f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {"nearly singular", fromRows({1, 2, 3, 4, 1, 2, 3, 4.000001f, 0, 1, 0, 2, 3, 0, 1, 1})},
        {"a NaN", fromRows({nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {"an infinity", fromRows({infinity, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {"a permutation", fromRows({0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0})},
        {"a projection", Matrix44().CreatePersp(0.5f, 0.6f, 0.1f, 100.0f)},
        {"an object matrix", Matrix44().CreateTransfo(Vector3(1, 2, 3), Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Vector3(2, 3, 4))},
        {"an object matrix with an infinite translation", fromRows({1, 0, 0, infinity, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {"an object matrix with a NaN", fromRows({1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {"a singular object matrix", fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectSameInverse(c.matrix);
        // On failure SetInverse leaves a copy of the source.
        Matrix44 earlier = c.matrix;
        Matrix44 copy;
        if (!EarlierInvert(earlier))
        {
            EXPECT_FALSE(copy.SetInverse(c.matrix));
            EXPECT_TRUE(SameBits(copy, c.matrix));
        }
    }
}

TEST(MathPreviousForms, RotationMatrixAgreesOnAnyQuaternion)
{
    Random random(119);
    const Quaternion special[] = {
        Quaternion(),
        Quaternion(0, 0, 0, -1),
        Quaternion(0, 0, 0, 2),
        Quaternion(0, 0, 0, 0),
        Quaternion(1e-7f, 0, 0, 1),
        Quaternion(1e-20f, 0, 0, 0),
        Quaternion(0, 0, 0.7071068f, 0.7071068f),
        Quaternion(3, -4, 12, 0.5f),
    };
    for (const Quaternion& q : special)
    {
        SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        EXPECT_TRUE(SameBits(Matrix44().CreateTransfo(Vector3(1, 2, 3), q), EarlierTransfo(Vector3(1, 2, 3), q)));
    }
    // Every combination of components that sit on the edges of the rare path and of the
    // signs of zero: zeros of both signs, the identity test's bounds and the floats
    // beside them, squared lengths too short, overflowing or NaN.
    const float eps = Math_k_fEps;
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.0f, std::nextafter(eps, 0.0f), eps,
                            -std::nextafter(eps, 0.0f), 1.0f - 9.5e-7f, 1.0f - 1.0e-6f, 1.0f + 9.5e-7f,
                            1.0f + 1.1e-6f, 1e-20f, 1.5e19f, -3e19f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float x : values)
        for (float y : values)
            for (float z : values)
                for (float w : values)
                {
                    const Quaternion q(x, y, z, w);
                    ASSERT_TRUE(SameBitsOrNaN(Matrix44().CreateTransfo(Vector3(1, 2, 3), q), EarlierTransfo(Vector3(1, 2, 3), q)))
                        << x << " " << y << " " << z << " " << w;
                }
    // Each float w from 0.999 to 1.001 beside a small x: the identity test's bound on w
    // decides between the exact identity and the formula.
    for (float w = 0.999f; w <= 1.001f; w = std::nextafter(w, 2.0f))
        for (float sign : {1.0f, -1.0f})
        {
            const Quaternion q(5e-7f, 0, 0, sign * w);
            ASSERT_TRUE(SameBits(Matrix44().CreateTransfo(Vector3(), q), EarlierTransfo(Vector3(), q))) << sign * w;
        }
    for (int i = 0; i < 20000; ++i)
    {
        // Not normalised: lengths from about 0.01 to 3.5.
        const Quaternion q(random.Uniform(-2, 2), random.Uniform(-2, 2), random.Uniform(-2, 2), random.Uniform(-2, 2));
        const Vector3 t = random.InCube(10);
        ASSERT_TRUE(SameBits(Matrix44().CreateTransfo(t, q), EarlierTransfo(t, q)));
        // Rotate multiplies by the same matrix.
        Matrix44 rotated = Matrix44().CreateTransfo(t, random.UnitQuaternion(), random.Scale());
        Matrix44 expected = rotated;
        const Matrix44 r = EarlierTransfo(Vector3(), q);
        for (int j = 0; j < 3; ++j)
            expected.SetColumn3(j, rotated.GetColumn3(0) * r.m[4 * j] + rotated.GetColumn3(1) * r.m[4 * j + 1] +
                                       rotated.GetColumn3(2) * r.m[4 * j + 2]);
        ASSERT_TRUE(SameBits(rotated.Rotate(q), expected));
    }
}
