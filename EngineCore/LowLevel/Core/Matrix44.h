#pragma once

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Quarrion::EngineCore
{

struct Plane;

// A 4x4 float matrix in column-major order, the layout OpenGL loads directly: the
// element in row r and column c is m[4c + r]. Vectors are columns multiplied on the
// right (p' = M p), so in A * B the matrix B acts first. Columns 0 to 2 are the
// images of the X, Y and Z axes, column 3 the translation; every matrix built here
// except the projections has the bottom row (0, 0, 0, 1). Only float alignment is
// needed: matrices sit at any 4-byte boundary inside other records.
//
// R(q), the rotation of a quaternion, uses s = 2 / |q|^2 and takes vectors from the
// frame q orients into the enclosing one (see Quaternion). A quaternion whose squared
// length is below the smallest normal float has no direction: R treats it as the
// identity so that no matrix is ever filled with NaN from it.
class Matrix44
{
public:
    float m[16];

    // The identity.
    constexpr Matrix44() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

    Matrix44& SetIdentity()
    {
        *this = Matrix44();
        return *this;
    }
    bool operator==(const Matrix44& other) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != other.m[i])
                return false;
        return true;
    }

    // Replaces the matrix by its inverse (Gauss-Jordan with partial pivoting, no
    // tolerance). False, with the matrix unchanged, when a pivot is 0 or NaN.
    bool Invert();
    // Copies source, then Invert; on failure the matrix holds the copy.
    bool SetInverse(const Matrix44& source)
    {
        *this = source;
        return Invert();
    }

    Matrix44 operator*(const Matrix44& other) const
    {
        // Column j of the product: the columns of this weighted by column j of other.
        const Float4 c0 = LoadColumn(0), c1 = LoadColumn(1), c2 = LoadColumn(2), c3 = LoadColumn(3);
        Matrix44 result;
        for (int j = 0; j < 4; ++j)
        {
            const float* b = other.m + 4 * j;
            const Float4 column = c0 * b[0] + c1 * b[1] + c2 * b[2] + c3 * b[3];
            std::memcpy(result.m + 4 * j, &column, sizeof(column));
        }
        return result;
    }
    // The matrix becomes a * b; either may be this matrix.
    Matrix44& SetProduct(const Matrix44& a, const Matrix44& b)
    {
        *this = a * b;
        return *this;
    }

    // The 3x3 part times v: a direction.
    Vector3 TransformVector33(const Vector3& v) const { return ToVector3(LoadColumn(0) * v.x + LoadColumn(1) * v.y + LoadColumn(2) * v.z); }
    // The 3x3 part times v plus the translation: a point (w taken as 1, no division).
    Vector3 TransformVector34(const Vector3& v) const
    {
        return ToVector3(LoadColumn(0) * v.x + LoadColumn(1) * v.y + LoadColumn(2) * v.z + LoadColumn(3));
    }
    // M (v, 1) with x, y, z divided by the resulting w unless that w is 0 (or NaN).
    Vector3 TransformVector44(const Vector3& v) const
    {
        const Float4 p = LoadColumn(0) * v.x + LoadColumn(1) * v.y + LoadColumn(2) * v.z + LoadColumn(3);
        const float w = p[3];
        if (w != 0.0f && w == w)
            return ToVector3(p * (1.0f / w));
        return ToVector3(p);
    }
    // M v, no division.
    Vector4 TransformVector44(const Vector4& v) const
    {
        const Float4 p = LoadColumn(0) * v.x + LoadColumn(1) * v.y + LoadColumn(2) * v.z + LoadColumn(3) * v.w;
        return {p[0], p[1], p[2], p[3]};
    }
    // The single-vector transforms applied to count vectors; strides are in bytes.
    // Source and destination may be the same array (each vector is read whole before
    // it is written) but must not otherwise overlap.
    void BatchTransformVector33(uint32_t count, const Vector3* source, uint32_t sourceStride, Vector3* destination, uint32_t destinationStride) const;
    void BatchTransformVector34(uint32_t count, const Vector3* source, uint32_t sourceStride, Vector3* destination, uint32_t destinationStride) const;
    void BatchTransformVector44(uint32_t count, const Vector3* source, uint32_t sourceStride, Vector3* destination, uint32_t destinationStride) const;

    float Determinant44() const;

    // 3x3 part := 3x3 part * R(q); nothing changes for an identity quaternion.
    Matrix44& Rotate(const Quaternion& q);

    // The OpenGL perspective projection: b is the half vertical field of view, and the
    // half width is near tan(b) b / a (callers pass a = b * height / width).
    Matrix44& CreatePersp(float a, float b, float near, float far);
    // The projection of the sub-rectangle (x0, y0)-(x1, y1) of that view, in fractions
    // of the full view; (0, 0, 1, 1) is CreatePersp.
    Matrix44& CreatePerspTile(float a, float b, float near, float far, float x0, float y0, float x1, float y1);
    // The OpenGL orthographic projection; an extent below 1e-6 leaves its scale and
    // offset at 0 instead of dividing by it.
    Matrix44& CreateOrtho(const Vector2& min, const Vector2& max, float near, float far);
    // The matrix that, multiplied onto projection, moves its near plane onto the eye-space
    // clip plane (its far plane when the plane faces the other way).
    Matrix44& CreateOblique(const Matrix44& projection, const Plane& plane);

    // Object matrices: R(rotation) with the translation in column 3; the scaled forms
    // multiply column i by scale i (skipped within 1e-6 of 1). Shear (xy, xz, yz) is
    // applied before the scale, step by step: column 1 += xy column 0, column 2 += xz
    // column 0, column 2 += yz column 1.
    Matrix44& CreateTransfo(const Vector3& translation, const Quaternion& rotation)
    {
        const float squaredLength = rotation.GetSquaredLength();
        if (__builtin_expect(IsRareRotation(rotation, squaredLength), 0))
            return CreateRareTransfo(translation, rotation);
        Float4 c0, c1, c2;
        ComputeRotationColumns(rotation, 2.0f / squaredLength, c0, c1, c2);
        // The sixteen elements in memory order, the bottom row with its column.
        std::memcpy(m, &c0, sizeof(c0));
        std::memcpy(m + 4, &c1, sizeof(c1));
        std::memcpy(m + 8, &c2, sizeof(c2));
        m[12] = translation.x;
        m[13] = translation.y;
        m[14] = translation.z;
        m[15] = 1.0f;
        return *this;
    }
    Matrix44& CreateTransfo(const Vector3& translation, const Quaternion& rotation, float scale);
    Matrix44& CreateTransfo(const Vector3& translation, const Quaternion& rotation, const Vector3& scale);
    Matrix44& CreateTransfo(const Vector3& translation, const Quaternion& rotation, const Vector3& scale, const Vector3& shear);
    // Splits the matrix into translation, rotation, scale and the upper unit triangle of
    // shear factors. A negative determinant negates the three scales. False, with
    // nothing written, when m15 is near zero.
    bool ExtractTransfo(Vector3& translation, Quaternion& rotation, Vector3& scale, Vector3& shear) const;

    // An object matrix at eye whose local +Z axis points at target (not a view matrix).
    Matrix44& CreateLookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
    // A billboard at position turning about axis (kept as given in column 1) to face
    // the viewer, then scaled per column.
    Matrix44& CreateAxisBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& axis, const Vector3& scale);
    Matrix44& CreateAxisBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& axis, const float& scale);
    // A billboard at position whose local Z axis points away from the viewer, then
    // scaled per column. Column 0 is up x Z, not normalised.
    Matrix44& CreatePointBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& up, const Vector3& scale);
    Matrix44& CreatePointBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& up, const float& scale);

    Vector3 GetColumn3(int column) const { return {m[4 * column], m[4 * column + 1], m[4 * column + 2]}; }
    void SetColumn3(int column, const Vector3& v)
    {
        m[4 * column] = v.x;
        m[4 * column + 1] = v.y;
        m[4 * column + 2] = v.z;
    }

private:
    // Four floats handled as one vector; loads and stores go through memcpy, so no
    // alignment beyond a float's is ever assumed.
    typedef float Float4 __attribute__((vector_size(16)));

    Float4 LoadColumn(int column) const
    {
        Float4 value;
        std::memcpy(&value, m + 4 * column, sizeof(value));
        return value;
    }
    static Vector3 ToVector3(const Float4& value) { return {value[0], value[1], value[2]}; }
    template <int kForm>
    void BatchTransform(uint32_t count, const Vector3* source, uint32_t sourceStride, Vector3* destination, uint32_t destinationStride) const;

    // The columns of R(q), each with 0 in its fourth lane. An identity quaternion gives
    // the exact identity, and so does a quaternion too short to have a direction.
    static void GetRotationColumns(const Quaternion& q, Float4& c0, Float4& c1, Float4& c2);
    // CreateTransfo(translation, rotation) when IsRareRotation: kept out of line so
    // that the common path holds its columns in registers.
    [[gnu::cold]] [[gnu::noinline]] Matrix44& CreateRareTransfo(const Vector3& translation, const Quaternion& rotation);
    // The identity, and squared lengths outside [smallest normal float, largest float]
    // (too short, overflowed, NaN): rotations that ComputeRotationColumns does not
    // build alone. Both tests run on bits in integer registers, beside the vector
    // arithmetic. Defined here, as ComputeRotationColumns: every object matrix and
    // transform update builds one.
    static bool IsRareRotation(const Quaternion& q, float squaredLength)
    {
        return IsIdentityQuaternion(q) || !IsNormalFinite(squaredLength);
    }
    // Column 0 is (1, 0, 0) + s (-(yy + zz), xy - wz, xz + wy), column 1
    // (0, 1, 0) + s (xy + wz, -(xx + zz), yz - wx) and column 2
    // (0, 0, 1) + s (xz - wy, yz + wx, -(xx + yy)): each a difference of two products of
    // a broadcast component and one of three signed orders of the components, a =
    // (-y, x, w, z), b = (z, w, -x, y) and c = (w, -z, y, x). Negations, sums taken in
    // the other order, subtraction as the sum of a negation and adding -0 (which
    // changes nothing) keep every element equal, bit for bit, to the formula's scalar
    // form. The fourth lanes come out as yz - zy, zx - xz and xy - yx: exactly 0
    // whenever these products are finite, as they are when the squared length is.
    [[gnu::always_inline]] static void ComputeRotationColumns(const Quaternion& q, float s, Float4& c0, Float4& c1, Float4& c2)
    {
        static_assert(sizeof(Quaternion) == sizeof(Float4));
        Float4 v;
        std::memcpy(&v, &q, sizeof(v));
        typedef int32_t Int4 __attribute__((vector_size(16)));
        constexpr int32_t kSign = INT32_MIN;
        const Float4 a = Float4(Int4(__builtin_shufflevector(v, v, 1, 0, 3, 2)) ^ Int4{kSign, 0, 0, 0});
        const Float4 b = Float4(Int4(__builtin_shufflevector(v, v, 2, 3, 0, 1)) ^ Int4{0, 0, kSign, 0});
        const Float4 c = Float4(Int4(__builtin_shufflevector(v, v, 3, 2, 1, 0)) ^ Int4{0, kSign, 0, 0});
        const Float4 x = __builtin_shufflevector(v, v, 0, 0, 0, 0);
        const Float4 y = __builtin_shufflevector(v, v, 1, 1, 1, 1);
        const Float4 z = __builtin_shufflevector(v, v, 2, 2, 2, 2);
        c0 = Float4{1.0f, -0.0f, -0.0f, 0.0f} + (y * a - z * b) * s;
        c1 = Float4{-0.0f, 1.0f, -0.0f, 0.0f} + (z * c - x * a) * s;
        c2 = Float4{-0.0f, -0.0f, 1.0f, 0.0f} + (x * b - y * c) * s;
    }
    // Quaternion::IsIdentity on the components' bits: |x|, |y| and |z| below the bits
    // of Math_k_fEps, and |w| within the floats whose distance to 1 is below it (the
    // subtraction is exact that close to 1). NaN answers false, as there.
    static bool IsIdentityQuaternion(const Quaternion& q)
    {
        constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
        constexpr uint32_t kEpsBits = std::bit_cast<uint32_t>(Math_k_fEps);
        constexpr uint32_t kLowestW = 0x3F7FFFF0u;  // 1 - 16 x 2^-24
        constexpr uint32_t kHighestW = 0x3F800008u; // 1 + 8 x 2^-23
        return (std::bit_cast<uint32_t>(q.x) & kMagnitude) < kEpsBits &&
               (std::bit_cast<uint32_t>(q.y) & kMagnitude) < kEpsBits &&
               (std::bit_cast<uint32_t>(q.z) & kMagnitude) < kEpsBits &&
               (std::bit_cast<uint32_t>(q.w) & kMagnitude) - kLowestW <= kHighestW - kLowestW;
    }
    // A squared length from the smallest normal float up to the largest float: bits
    // compared as integers (never negative; infinity and NaN lie above).
    static bool IsNormalFinite(float squaredLength)
    {
        constexpr uint32_t kLowest = std::bit_cast<uint32_t>(Math_k_fMinFloat);
        constexpr uint32_t kHighest = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
        return std::bit_cast<uint32_t>(squaredLength) - kLowest <= kHighest - kLowest;
    }
    void SetFrustum(float left, float right, float bottom, float top, float near, float far);
    void ScaleColumns(const Vector3& scale);
    void SetObjectFrame(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis, const Vector3& position);
};

} // namespace Quarrion::EngineCore
