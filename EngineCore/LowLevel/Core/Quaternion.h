#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cmath>

namespace Quarrion::EngineCore
{

// The engine's rotation value: (x, y, z) vector part, w scalar part, identity
// (0, 0, 0, 1). Files store x, y, z, w in that order.
//
// Convention: the rotation of q is the matrix R(q) built by Matrix44 (column 0 =
// (1 - 2(y^2 + z^2), 2(xy - wz), 2(xz + wy)) for a unit q), which takes a vector from
// the frame q orients into the enclosing frame. The quaternion of angle t about a
// unit axis, (axis sin(t/2), cos(t/2)), therefore turns vectors by t clockwise seen
// from the tip of the axis: 90 degrees about +Z takes +X to -Y. Turning by q1 then q2
// is q1 * q2 (R(q1 * q2) = R(q2) R(q1)). TransformVector applies the inverse of R(q).
//
// Operations do not keep the quaternion normalised; Normalize and the transform
// update restore unit length.
struct Quaternion
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float xValue, float yValue, float zValue, float wValue) : x(xValue), y(yValue), z(zValue), w(wValue) {}

    // The Hamilton product this (x) q.
    constexpr Quaternion operator*(const Quaternion& q) const
    {
        return {w * q.x + x * q.w + y * q.z - z * q.y,
                w * q.y + y * q.w + z * q.x - x * q.z,
                w * q.z + z * q.w + x * q.y - y * q.x,
                w * q.w - x * q.x - y * q.y - z * q.z};
    }
    constexpr bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }

    constexpr Quaternion GetConjugate() const { return {-x, -y, -z, w}; }
    // (x, y, z, -w): the negated conjugate, which turns the same way as the conjugate.
    constexpr Quaternion GetNegatedConjugate() const { return {x, y, z, -w}; }
    // The four-component dot product.
    constexpr float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    constexpr float GetSquaredLength() const { return Dot(*this); }

    // True when |x|, |y|, |z| and ||w| - 1| are all below Math_k_fEps (so w = -1 counts).
    bool IsIdentity() const
    {
        return std::fabs(x) < Math_k_fEps && std::fabs(y) < Math_k_fEps && std::fabs(z) < Math_k_fEps &&
               std::fabs(std::fabs(w) - 1.0f) < Math_k_fEps;
    }

    // The columns of R(q) computed without the normalising factor: the images of the
    // X, Y and Z axes for a unit q.
    constexpr Vector3 GetXAxis() const { return {x * x + w * w - y * y - z * z, 2.0f * (x * y - z * w), 2.0f * (x * z + y * w)}; }
    constexpr Vector3 GetYAxis() const { return {2.0f * (x * y + z * w), w * w + y * y - x * x - z * z, 2.0f * (y * z - x * w)}; }
    constexpr Vector3 GetZAxis() const { return {2.0f * (x * z - y * w), 2.0f * (y * z + x * w), w * w + z * z - x * x - y * y}; }

    // Sets q so that R(q) has the three given columns (neither normalised nor checked
    // for orthogonality). Returns the quaternion.
    Quaternion& SetAxis(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
    // Sets q to the rotation of angle radians about axis (normalised here); an axis
    // whose squared length is at most Math_k_fEps gives the identity.
    Quaternion& SetAxisAngle(const Vector3& axis, float angle);
    // True for a non-identity rotation, with its axis and angle. Otherwise the angle is
    // 0 and the axis keeps the caller's value, or becomes (0, 1, 0) when that is shorter
    // than Math_k_fEps.
    bool GetAxisAngle(Vector3& axis, float& angle) const;
    // Euler angles in radians: vectors turn about Y, then about Z, then about X (fixed
    // axes): q = qY * qZ * qX.
    Quaternion& SetAngles(float angleX, float angleY, float angleZ);
    // The inverse of SetAngles; x and y in (-pi, pi], z in [-pi/2, pi/2]. Always true.
    bool GetAngles(Vector3& angles) const;
    // Vectors turn by roll about Z, then pitch about X, then yaw about Y (fixed axes);
    // pitch and roll below Math_k_fEps are skipped.
    Quaternion& SetYawPitchRoll(float yaw, float pitch, float roll);
    // Read back from the rotated axes; all three are 0 when the rotated Y axis points
    // downwards. Always true.
    bool GetYawPitchRoll(float& yaw, float& pitch, float& roll) const;
    // Scales q to unit length; a quaternion not longer than Math_k_fEps is left as it is.
    Quaternion& Normalize()
    {
        const float length = std::sqrt(GetSquaredLength());
        if (length > Math_k_fEps)
        {
            const float factor = 1.0f / length;
            x *= factor;
            y *= factor;
            z *= factor;
            w *= factor;
        }
        return *this;
    }
    // The vector part of q (x) (v, 0) (x) conj(q): the inverse of the rotation R(q).
    Vector3 TransformVector(const Vector3& v) const
    {
        const Vector3 u(x, y, z);
        const Vector3 t = v * w + u.Cross(v);
        const float d = u.Dot(v);
        return u * d + t * w - t.Cross(u);
    }
    // Diagnostic round trip of SetAngles and GetAngles over every triple of angles
    // from -170 to 180 degrees in steps of 10: logs each difference above one degree
    // (log category 1) and then the count. Nothing in the engine calls it; errors are
    // expected where the input lies outside the principal ranges. Always true.
    static bool TestValidity();
};

} // namespace Quarrion::EngineCore
