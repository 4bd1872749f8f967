#include "EngineCore/LowLevel/Core/Matrix44.h"

#include "EngineCore/LowLevel/Core/Plane.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
// Separate packed arrays of vectors: a plain loop over the floats, which the compiler
// vectorises across several vectors at once. m holds the matrix's first 16 floats.
template <bool kTranslate>
void TransformPacked(uint32_t count, const float* __restrict in, float* __restrict out, const float* m)
{
    const float a0 = m[0], a1 = m[1], a2 = m[2], b0 = m[4], b1 = m[5], b2 = m[6];
    const float d0 = m[8], d1 = m[9], d2 = m[10], t0 = m[12], t1 = m[13], t2 = m[14];
    for (size_t k = 0; k < count; ++k)
    {
        const size_t i = 3 * k;
        const float x = in[i], y = in[i + 1], z = in[i + 2];
        if (kTranslate)
        {
            out[i] = a0 * x + b0 * y + d0 * z + t0;
            out[i + 1] = a1 * x + b1 * y + d1 * z + t1;
            out[i + 2] = a2 * x + b2 * y + d2 * z + t2;
        }
        else
        {
            out[i] = a0 * x + b0 * y + d0 * z;
            out[i + 1] = a1 * x + b1 * y + d1 * z;
            out[i + 2] = a2 * x + b2 * y + d2 * z;
        }
    }
}

// The rows of the inversion's [M | I], one 4-wide half at a time.
typedef float InverseRow __attribute__((vector_size(16)));
typedef int32_t InverseMask __attribute__((vector_size(16)));

inline InverseRow ColumnOf(const InverseRow rows[4], int column)
{
    return InverseRow{rows[0][column], rows[1][column], rows[2][column], rows[3][column]};
}

// One pivot column of the forward elimination: the bubbling pass from the bottom up
// (a row rises above its neighbour only when its candidate is strictly larger, so
// ties keep the upper row), the exact-zero test, then the rows below lose their
// entries in the column. False when the pivot is 0 or NaN.
template <int kColumn>
inline bool EliminateBelow(InverseRow left[4], InverseRow right[4])
{
    for (int r = 3; r > kColumn; --r)
    {
        if (std::fabs(left[r][kColumn]) > std::fabs(left[r - 1][kColumn]))
        {
            std::swap(left[r], left[r - 1]);
            std::swap(right[r], right[r - 1]);
        }
    }
    const float pivot = left[kColumn][kColumn];
    if (!(std::fabs(pivot) > 0.0f))
        return false;
    // The factors of all rows in one division; only those below the pivot are used.
    const InverseRow factors = ColumnOf(left, kColumn) / pivot;
    // Eliminated exactly, so that back-substitution leaves the columns to the left of
    // each pivot alone: the column's lane is cleared by a mask rather than written,
    // which would pass the row through memory.
    InverseMask keep = InverseMask{} - 1;
    keep[kColumn] = 0;
    for (int r = kColumn + 1; r < 4; ++r)
    {
        left[r] = InverseRow(InverseMask(left[r] - left[kColumn] * factors[r]) & keep);
        right[r] -= right[kColumn] * factors[r];
    }
    return true;
}

// One column of the back-substitution: the rows above the pivot lose their entries.
template <int kColumn>
inline void EliminateAbove(InverseRow left[4], InverseRow right[4], float reciprocalPivot)
{
    const InverseRow factors = ColumnOf(left, kColumn) * reciprocalPivot;
    for (int r = 0; r < kColumn; ++r)
    {
        left[r] -= left[kColumn] * factors[r];
        right[r] -= right[kColumn] * factors[r];
    }
}

template <int kLane>
inline InverseRow Broadcast(InverseRow row)
{
    return __builtin_shufflevector(row, row, kLane, kLane, kLane, kLane);
}

// Exchanges the rows (both halves) when the lower one's candidate in the column is
// strictly larger: one step of the bubbling pass.
template <int kColumn>
inline void RiseIfLarger(InverseRow& upperLeft, InverseRow& upperRight, InverseRow& lowerLeft, InverseRow& lowerRight)
{
    if (std::fabs(lowerLeft[kColumn]) > std::fabs(upperLeft[kColumn]))
    {
        std::swap(upperLeft, lowerLeft);
        std::swap(upperRight, lowerRight);
    }
}

// The lower row loses its entry in the pivot's column: the same steps as
// EliminateBelow's, on rows held in registers.
template <int kColumn>
inline void EliminateRow(InverseRow pivotLeft, InverseRow pivotRight, float factor, InverseRow& left, InverseRow& right)
{
    InverseMask keep = InverseMask{} - 1;
    keep[kColumn] = 0;
    left = InverseRow(InverseMask(left - pivotLeft * factor) & keep);
    right -= pivotRight * factor;
}

// Invert for a matrix whose bottom row is exactly (0, 0, 0, 1) and whose other rows
// are finite; false, with nothing done, for any other. That row never rises (0 is not
// greater than anything) and its factors in columns 0 to 2 are exactly 0, so its
// subtractions change nothing and are skipped; its own pivot is 1. Only for finite
// rows: times an infinity, a factor of 0 gives NaN, which the full elimination keeps.
// The three rows that take part are held in named registers rather than an array
// (which the compiler keeps in memory across the swaps); the arithmetic is the full
// elimination's, operation for operation. inverted tells whether a pivot was 0 or NaN;
// the inverse goes to out, in column order, only when it was not.
bool TryInvertAffine(const float* m, float* out, bool& inverted)
{
    InverseRow c0, c1, c2, c3;
    std::memcpy(&c0, m, sizeof(c0));
    std::memcpy(&c1, m + 4, sizeof(c1));
    std::memcpy(&c2, m + 8, sizeof(c2));
    std::memcpy(&c3, m + 12, sizeof(c3));
    const InverseRow low01 = __builtin_shufflevector(c0, c1, 0, 4, 1, 5);
    const InverseRow low23 = __builtin_shufflevector(c2, c3, 0, 4, 1, 5);
    const InverseRow high01 = __builtin_shufflevector(c0, c1, 2, 6, 3, 7);
    const InverseRow high23 = __builtin_shufflevector(c2, c3, 2, 6, 3, 7);
    InverseRow left0 = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
    InverseRow left1 = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
    InverseRow left2 = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    const InverseRow bottom = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
    const InverseRow finite = left0 * 0.0f + left1 * 0.0f + left2 * 0.0f;
    const InverseMask affine = (bottom == InverseRow{0.0f, 0.0f, 0.0f, 1.0f}) & (finite == InverseRow{});
    if (!(affine[0] & affine[1] & affine[2] & affine[3]))
        return false;
    inverted = false;
    InverseRow right0{1.0f, 0.0f, 0.0f, 0.0f}, right1{0.0f, 1.0f, 0.0f, 0.0f}, right2{0.0f, 0.0f, 1.0f, 0.0f};
    const InverseRow unit3{0.0f, 0.0f, 0.0f, 1.0f};

    RiseIfLarger<0>(left1, right1, left2, right2);
    RiseIfLarger<0>(left0, right0, left1, right1);
    const float pivot0 = left0[0];
    if (!(std::fabs(pivot0) > 0.0f))
        return true;
    const float factor10 = left1[0] / pivot0, factor20 = left2[0] / pivot0;
    EliminateRow<0>(left0, right0, factor10, left1, right1);
    EliminateRow<0>(left0, right0, factor20, left2, right2);

    RiseIfLarger<1>(left1, right1, left2, right2);
    const float pivot1 = left1[1];
    if (!(std::fabs(pivot1) > 0.0f))
        return true;
    EliminateRow<1>(left1, right1, left2[1] / pivot1, left2, right2);

    const float pivot2 = left2[2];
    if (!(std::fabs(pivot2) > 0.0f))
        return true;
    const InverseRow scales = InverseRow{1.0f, 1.0f, 1.0f, 1.0f} / InverseRow{pivot0, pivot1, pivot2, 1.0f};

    // Back-substitution, column 3 (the bottom row's pivot of 1), then 2 and 1.
    const float factor03 = left0[3] * scales[3], factor13 = left1[3] * scales[3], factor23 = left2[3] * scales[3];
    left0 -= unit3 * factor03;
    right0 -= unit3 * factor03;
    left1 -= unit3 * factor13;
    right1 -= unit3 * factor13;
    left2 -= unit3 * factor23;
    right2 -= unit3 * factor23;
    const float factor02 = left0[2] * scales[2], factor12 = left1[2] * scales[2];
    left0 -= left2 * factor02;
    right0 -= right2 * factor02;
    left1 -= left2 * factor12;
    right1 -= right2 * factor12;
    const float factor01 = left0[1] * scales[1];
    right0 -= right1 * factor01;

    const InverseRow row0 = right0 * Broadcast<0>(scales), row1 = right1 * Broadcast<1>(scales);
    const InverseRow row2 = right2 * Broadcast<2>(scales), row3 = unit3 * scales[3];
    const InverseRow rows01Low = __builtin_shufflevector(row0, row1, 0, 4, 1, 5);
    const InverseRow rows23Low = __builtin_shufflevector(row2, row3, 0, 4, 1, 5);
    const InverseRow rows01High = __builtin_shufflevector(row0, row1, 2, 6, 3, 7);
    const InverseRow rows23High = __builtin_shufflevector(row2, row3, 2, 6, 3, 7);
    const InverseRow columns[4] = {
        __builtin_shufflevector(rows01Low, rows23Low, 0, 1, 4, 5), __builtin_shufflevector(rows01Low, rows23Low, 2, 3, 6, 7),
        __builtin_shufflevector(rows01High, rows23High, 0, 1, 4, 5), __builtin_shufflevector(rows01High, rows23High, 2, 3, 6, 7)};
    std::memcpy(out, columns, sizeof(columns));
    inverted = true;
    return true;
}
} // namespace

bool Matrix44::Invert()
{
    bool inverted;
    if (TryInvertAffine(m, m, inverted))
        return inverted;
    // [M | I] as four rows of eight floats, each row two 4-wide halves; nothing is
    // written back before success.
    InverseRow left[4], right[4];
    for (int r = 0; r < 4; ++r)
    {
        left[r] = InverseRow{m[r], m[4 + r], m[8 + r], m[12 + r]};
        right[r] = InverseRow{0.0f, 0.0f, 0.0f, 0.0f};
        right[r][r] = 1.0f;
    }
    if (!EliminateBelow<0>(left, right) || !EliminateBelow<1>(left, right) || !EliminateBelow<2>(left, right) ||
        !EliminateBelow<3>(left, right))
        return false;
    // The pivots stay as they are through the back-substitution (the entries left of
    // each pivot are exact zeros), so their reciprocals serve it and the final scaling.
    const InverseRow scales = InverseRow{1.0f, 1.0f, 1.0f, 1.0f} / InverseRow{left[0][0], left[1][1], left[2][2], left[3][3]};
    EliminateAbove<3>(left, right, scales[3]);
    EliminateAbove<2>(left, right, scales[2]);
    EliminateAbove<1>(left, right, scales[1]);
    for (int r = 0; r < 4; ++r)
    {
        const InverseRow row = right[r] * scales[r];
        for (int c = 0; c < 4; ++c)
            m[4 * c + r] = row[c];
    }
    return true;
}

template <int kForm>
void Matrix44::BatchTransform(uint32_t count, const Vector3* source, uint32_t sourceStride, Vector3* destination,
                              uint32_t destinationStride) const
{
    const size_t bytes = size_t(count) * sizeof(Vector3);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(source);
    unsigned char* out = reinterpret_cast<unsigned char*>(destination);
    if (kForm != 44 && sourceStride == sizeof(Vector3) && destinationStride == sizeof(Vector3) &&
        (in + bytes <= out || out + bytes <= in))
    {
        float matrix[16];
        std::memcpy(matrix, m, sizeof(matrix));
        TransformPacked<kForm == 34>(count, &source->x, &destination->x, matrix);
        return;
    }
    // The columns are read once: the destination may alias anything, the matrix too.
    const Float4 c0 = LoadColumn(0), c1 = LoadColumn(1), c2 = LoadColumn(2), c3 = LoadColumn(3);
    for (uint32_t i = 0; i < count; ++i)
    {
        float v[3];
        std::memcpy(v, in, sizeof(v));
        Float4 p = c0 * v[0] + c1 * v[1] + c2 * v[2];
        if (kForm != 33)
            p += c3;
        if (kForm == 44)
        {
            const float w = p[3];
            if (w != 0.0f && w == w)
                p *= 1.0f / w;
        }
        std::memcpy(out, &p, 3 * sizeof(float));
        in += sourceStride;
        out += destinationStride;
    }
}

void Matrix44::BatchTransformVector33(uint32_t count, const Vector3* source, uint32_t sourceStride, Vector3* destination,
                                      uint32_t destinationStride) const
{
    BatchTransform<33>(count, source, sourceStride, destination, destinationStride);
}

void Matrix44::BatchTransformVector34(uint32_t count, const Vector3* source, uint32_t sourceStride, Vector3* destination,
                                      uint32_t destinationStride) const
{
    BatchTransform<34>(count, source, sourceStride, destination, destinationStride);
}

void Matrix44::BatchTransformVector44(uint32_t count, const Vector3* source, uint32_t sourceStride, Vector3* destination,
                                      uint32_t destinationStride) const
{
    BatchTransform<44>(count, source, sourceStride, destination, destinationStride);
}

float Matrix44::Determinant44() const
{
    const float A = m[10] * m[15] - m[14] * m[11];
    const float B = m[9] * m[15] - m[13] * m[11];
    const float C = m[9] * m[14] - m[13] * m[10];
    const float D = m[8] * m[15] - m[12] * m[11];
    const float E = m[8] * m[14] - m[12] * m[10];
    const float F = m[8] * m[13] - m[12] * m[9];
    return m[0] * (m[5] * A - m[6] * B + m[7] * C) - m[1] * (m[4] * A - m[6] * D + m[7] * E) +
           m[2] * (m[4] * B - m[5] * D + m[7] * F) - m[3] * (m[4] * C - m[5] * E + m[6] * F);
}

void Matrix44::GetRotationColumns(const Quaternion& q, Float4& c0, Float4& c1, Float4& c2)
{
    const float squaredLength = q.GetSquaredLength();
    if (IsIdentityQuaternion(q) || squaredLength < Math_k_fMinFloat)
    {
        c0 = Float4{1.0f, 0.0f, 0.0f, 0.0f};
        c1 = Float4{0.0f, 1.0f, 0.0f, 0.0f};
        c2 = Float4{0.0f, 0.0f, 1.0f, 0.0f};
        return;
    }
    ComputeRotationColumns(q, 2.0f / squaredLength, c0, c1, c2);
    if (IsNormalFinite(squaredLength))
        return;
    // An overflowed squared length or a NaN: the fourth lanes need not be 0.
    typedef int32_t Int4 __attribute__((vector_size(16)));
    const Int4 firstThree{-1, -1, -1, 0};
    c0 = Float4(Int4(c0) & firstThree);
    c1 = Float4(Int4(c1) & firstThree);
    c2 = Float4(Int4(c2) & firstThree);
}

Matrix44& Matrix44::CreateRareTransfo(const Vector3& translation, const Quaternion& rotation)
{
    Float4 columns[3];
    GetRotationColumns(rotation, columns[0], columns[1], columns[2]);
    std::memcpy(m, columns, sizeof(columns));
    m[12] = translation.x;
    m[13] = translation.y;
    m[14] = translation.z;
    m[15] = 1.0f;
    return *this;
}

Matrix44& Matrix44::Rotate(const Quaternion& q)
{
    if (q.IsIdentity())
        return *this;
    Float4 columns[3];
    GetRotationColumns(q, columns[0], columns[1], columns[2]);
    float r[12];
    std::memcpy(r, columns, sizeof(r));
    const Vector3 old[3] = {GetColumn3(0), GetColumn3(1), GetColumn3(2)};
    for (int j = 0; j < 3; ++j)
        SetColumn3(j, old[0] * r[4 * j] + old[1] * r[4 * j + 1] + old[2] * r[4 * j + 2]);
    return *this;
}

void Matrix44::SetFrustum(float left, float right, float bottom, float top, float near, float far)
{
    for (float& element : m)
        element = 0.0f;
    m[0] = 2.0f * near / (right - left);
    m[5] = 2.0f * near / (top - bottom);
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    m[10] = -(far + near) / (far - near);
    m[11] = -1.0f;
    m[14] = -2.0f * far * near / (far - near);
}

Matrix44& Matrix44::CreatePersp(float a, float b, float near, float far)
{
    const float top = near * std::tan(b);
    const float right = top * (b / a);
    SetFrustum(-right, right, -top, top, near, far);
    return *this;
}

Matrix44& Matrix44::CreatePerspTile(float a, float b, float near, float far, float x0, float y0, float x1, float y1)
{
    const float top = near * std::tan(b);
    const float bottom = -top;
    const float right = top * (b / a);
    const float left = -right;
    SetFrustum(left + (right - left) * x0, left + (right - left) * x1, bottom + (top - bottom) * y0,
               bottom + (top - bottom) * y1, near, far);
    return *this;
}

Matrix44& Matrix44::CreateOrtho(const Vector2& min, const Vector2& max, float near, float far)
{
    for (float& element : m)
        element = 0.0f;
    const float width = max.x - min.x;
    if (std::fabs(width) >= Math_k_fEps)
    {
        m[0] = 2.0f / width;
        m[12] = -(max.x + min.x) / width;
    }
    const float height = max.y - min.y;
    if (std::fabs(height) >= Math_k_fEps)
    {
        m[5] = 2.0f / height;
        m[13] = -(max.y + min.y) / height;
    }
    const float depth = far - near;
    if (std::fabs(depth) >= Math_k_fEps)
    {
        m[10] = -2.0f / depth;
        m[14] = -(far + near) / depth;
    }
    else
    {
        m[10] = -0.0f;
    }
    m[15] = 1.0f;
    return *this;
}

Matrix44& Matrix44::CreateOblique(const Matrix44& projection, const Plane& plane)
{
    Matrix44 inverse = projection;
    inverse.Invert();
    // C = transpose(inverse) * plane: component i is column i of the inverse dotted
    // with the plane vector.
    const float p[4] = {plane.a, plane.b, plane.c, plane.d};
    float c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = inverse.m[4 * i] * p[0] + inverse.m[4 * i + 1] * p[1] + inverse.m[4 * i + 2] * p[2] + inverse.m[4 * i + 3] * p[3];
    if (std::fabs(c[2]) > Math_k_fEps)
    {
        const float scale = 1.0f / std::fabs(c[2]);
        for (float& value : c)
            value *= scale;
    }
    c[3] -= 1.0f;
    if (c[2] < 0.0f)
        for (float& value : c)
            value = -value;
    SetIdentity();
    m[2] = c[0];
    m[6] = c[1];
    m[10] = c[2];
    m[14] = c[3];
    return *this;
}

void Matrix44::ScaleColumns(const Vector3& scale)
{
    const float factors[3] = {scale.x, scale.y, scale.z};
    for (int j = 0; j < 3; ++j)
        if (std::fabs(factors[j] - 1.0f) >= Math_k_fEps)
            SetColumn3(j, GetColumn3(j) * factors[j]);
}

Matrix44& Matrix44::CreateTransfo(const Vector3& translation, const Quaternion& rotation, float scale)
{
    CreateTransfo(translation, rotation);
    if (std::fabs(scale - 1.0f) >= Math_k_fEps)
        for (int j = 0; j < 3; ++j)
            SetColumn3(j, GetColumn3(j) * scale);
    return *this;
}

Matrix44& Matrix44::CreateTransfo(const Vector3& translation, const Quaternion& rotation, const Vector3& scale)
{
    CreateTransfo(translation, rotation);
    ScaleColumns(scale);
    return *this;
}

Matrix44& Matrix44::CreateTransfo(const Vector3& translation, const Quaternion& rotation, const Vector3& scale, const Vector3& shear)
{
    CreateTransfo(translation, rotation);
    if (std::fabs(shear.x) >= Math_k_fEps)
        SetColumn3(1, GetColumn3(1) + GetColumn3(0) * shear.x);
    if (std::fabs(shear.y) >= Math_k_fEps)
        SetColumn3(2, GetColumn3(2) + GetColumn3(0) * shear.y);
    if (std::fabs(shear.z) >= Math_k_fEps)
        SetColumn3(2, GetColumn3(2) + GetColumn3(1) * shear.z);
    ScaleColumns(scale);
    return *this;
}

bool Matrix44::ExtractTransfo(Vector3& translation, Quaternion& rotation, Vector3& scale, Vector3& shear) const
{
    if (std::fabs(m[15]) < Math_k_fEps)
        return false;
    const float inverseW = 1.0f / m[15];
    translation = GetColumn3(3) * inverseW;
    Vector3 c0 = GetColumn3(0) * inverseW;
    Vector3 c1 = GetColumn3(1) * inverseW;
    Vector3 c2 = GetColumn3(2) * inverseW;

    scale.x = c0.GetLength();
    c0.Normalize();

    shear.x = c0.Dot(c1);
    c1 -= c0 * shear.x;
    scale.y = c1.GetLength();
    c1.Normalize();
    shear.x /= scale.y;

    shear.y = c0.Dot(c2);
    c2 -= c0 * shear.y;
    shear.z = c1.Dot(c2);
    c2 -= c1 * shear.z;
    scale.z = c2.GetLength();
    c2.Normalize();
    shear.y /= scale.z;
    shear.z /= scale.z;

    if (c0.Dot(c1.Cross(c2)) < 0.0f)
    {
        scale = -scale;
        c0 = -c0;
        c1 = -c1;
        c2 = -c2;
    }
    rotation.SetAxis(c0, c1, c2);
    return true;
}

void Matrix44::SetObjectFrame(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis, const Vector3& position)
{
    SetColumn3(0, xAxis);
    SetColumn3(1, yAxis);
    SetColumn3(2, zAxis);
    SetColumn3(3, position);
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
}

Matrix44& Matrix44::CreateLookAt(const Vector3& eye, const Vector3& target, const Vector3& up)
{
    const Vector3 forward = (target - eye).Normalize();
    const Vector3 side = up.Cross(forward);
    const Vector3 upward = forward.Cross(side);
    SetObjectFrame(side.GetNormalized(), upward.GetNormalized(), forward, eye);
    return *this;
}

Matrix44& Matrix44::CreateAxisBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& axis, const Vector3& scale)
{
    const Vector3 xAxis = axis.Cross(position - viewer).Normalize();
    SetObjectFrame(xAxis, axis, xAxis.Cross(axis), position);
    ScaleColumns(scale);
    return *this;
}

Matrix44& Matrix44::CreateAxisBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& axis, const float& scale)
{
    return CreateAxisBillboardTransfo(position, viewer, axis, Vector3(scale, scale, scale));
}

Matrix44& Matrix44::CreatePointBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& up, const Vector3& scale)
{
    const Vector3 zAxis = (position - viewer).Normalize();
    const Vector3 xAxis = up.Cross(zAxis);
    SetObjectFrame(xAxis, zAxis.Cross(xAxis), zAxis, position);
    ScaleColumns(scale);
    return *this;
}

Matrix44& Matrix44::CreatePointBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& up, const float& scale)
{
    return CreatePointBillboardTransfo(position, viewer, up, Vector3(scale, scale, scale));
}

} // namespace Quarrion::EngineCore
