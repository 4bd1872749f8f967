/*
 * Converts rotations between quaternions and axis frames, axis-angle pairs and two Euler orders,
 * with a logged round trip for one of them. The setters build half-angle sines and cosines, while
 * the getters invert the same formulas and treat the poles or out-of-range poses as special cases.
 * Both directions must keep the header's clockwise sign convention and multiplication order, or a
 * value written by a setter no longer reads back.
 */
#include "EngineCore/LowLevel/Core/Quaternion.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
// The quaternion of angle radians about one coordinate axis (0 X, 1 Y, 2 Z).
Quaternion AboutAxis(int axis, float angle)
{
    const float half = angle * 0.5f;
    // The sine is written by indexing from x, so x, y and z must stay adjacent and in this order.
    // Axis 1 with 90 degrees gives (0, 0.7071, 0, 0.7071).
    Quaternion q(0.0f, 0.0f, 0.0f, std::cos(half));
    (&q.x)[axis] = std::sin(half);
    return q;
}

// acos with its argument kept in [-1, 1]: unit vectors built in single precision
// may come out a rounding step longer than 1, which would make acos NaN.
float SafeAcos(float value)
{
    return std::acos(std::clamp(value, -1.0f, 1.0f));
}
} // namespace

Quaternion& Quaternion::SetAxis(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis)
{
    // m[r][c]: row r of column c; the columns are the three axes.
    const float m[3][3] = {{xAxis.x, yAxis.x, zAxis.x}, {xAxis.y, yAxis.y, zAxis.y}, {xAxis.z, yAxis.z, zAxis.z}};
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // For a unit quaternion the trace is 4w^2 - 1, so s is 2|w| and each difference of mirrored
    // elements is 4w times a component. The identity has trace 3, giving s = 2 and w = 1.
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        w = s * 0.5f;
        x = (m[1][2] - m[2][1]) * f;
        y = (m[2][0] - m[0][2]) * f;
        z = (m[0][1] - m[1][0]) * f;
        return *this;
    }
    // Here w^2 is at most 1/4, so dividing by w could lose precision. The largest diagonal element
    // picks the largest of x, y and z, whose square is at least 1/4, which keeps s at 1 or more. A
    // half turn about X has diagonal (1, -1, -1), so i = 0, s = 2 and x = 1.
    int i = m[0][0] < m[1][1] ? 1 : 0;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
    const float f = 0.5f / s;
    float* components = &x;
    components[i] = s * 0.5f;
    w = (m[j][k] - m[k][j]) * f;
    components[j] = (m[j][i] + m[i][j]) * f;
    components[k] = (m[k][i] + m[i][k]) * f;
    return *this;
}

Quaternion& Quaternion::SetAxisAngle(const Vector3& axis, float angle)
{
    const float squaredLength = axis.GetSquaredLength();
    if (squaredLength > Math_k_fEps)
    {
        float s = std::sin(angle * 0.5f);
        // Dividing the sine by the length normalises the axis without building a second vector; an
        // axis already close to unit length skips the square root. Axis (0, 0, 2) with 90 degrees
        // gives s = 0.7071 / 2, hence z = 0.7071.
        if (std::fabs(squaredLength - 1.0f) >= Math_k_fEps)
            s /= std::sqrt(squaredLength);
        *this = Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    }
    else
    {
        *this = Quaternion();
    }
    return *this;
}

bool Quaternion::GetAxisAngle(Vector3& axis, float& angle) const
{
    if (std::fabs(w - 1.0f) >= Math_k_fEps)
    {
        // acos yields a half angle in [0, pi], so the angle returned is never negative: w = 0.7071
        // gives pi/4 and then pi/2.
        const float half = std::acos(std::clamp(w, -1.0f, 1.0f));
        angle = 2.0f * half;
        const float s = std::sin(half);
        axis = Vector3(x / s, y / s, z / s);
        return true;
    }
    angle = 0.0f;
    if (axis.GetLength() < Math_k_fEps)
        axis = Vector3(0.0f, 1.0f, 0.0f);
    return false;
}

Quaternion& Quaternion::SetAngles(float angleX, float angleY, float angleZ)
{
    const float cX = std::cos(angleX * 0.5f), sX = std::sin(angleX * 0.5f);
    const float cY = std::cos(angleY * 0.5f), sY = std::sin(angleY * 0.5f);
    const float cZ = std::cos(angleZ * 0.5f), sZ = std::sin(angleZ * 0.5f);
    // The product qY * qZ * qX written out, without the terms that are zero because each factor
    // has a single vector component.
    w = cX * cY * cZ - sX * sY * sZ;
    x = sX * cY * cZ + cX * sY * sZ;
    y = cX * sY * cZ + sX * cY * sZ;
    z = cX * cY * sZ - sX * sY * cZ;
    return *this;
}

bool Quaternion::GetAngles(Vector3& angles) const
{
    // Scaling the thresholds and the asin argument by the squared length lets a quaternion that is
    // not normalised be read too.
    const float unit = x * x + y * y + z * z + w * w;
    const float test = x * y + w * z;
    // test / unit is half the sine of the Z angle, so this branch starts near 86.4 degrees. There
    // the X and Y turns act about nearly the same axis and only their sum can be recovered: Y
    // takes it all and X becomes 0. Inputs (30, 40, 90) read back as (0, 70, 90).
    if (test > 0.499f * unit)
    {
        angles = Vector3(0.0f, static_cast<float>(2.0 * std::atan2(static_cast<double>(x), static_cast<double>(w))), Math_k_fPiBy2);
        return true;
    }
    // At the opposite pole the recoverable quantity is Y minus X, hence the negated factor.
    if (test < -0.499f * unit)
    {
        angles = Vector3(0.0f, static_cast<float>(-2.0 * std::atan2(static_cast<double>(x), static_cast<double>(w))), -Math_k_fPiBy2);
        return true;
    }
    // Both arguments carry the factor cos(Z), which is positive away from the poles and so does
    // not affect the angle.
    angles.x = static_cast<float>(std::atan2(static_cast<double>(2.0f * (w * x - y * z)),
                                             static_cast<double>(w * w - x * x + y * y - z * z)));
    angles.y = static_cast<float>(std::atan2(static_cast<double>(2.0f * (w * y - x * z)),
                                             static_cast<double>(w * w + x * x - y * y - z * z)));
    angles.z = std::asin(2.0f * test / unit);
    return true;
}

Quaternion& Quaternion::SetYawPitchRoll(float yaw, float pitch, float roll)
{
    // The left factor of a product turns vectors first, so each later multiplication goes on the
    // left and the result is roll * pitch * yaw.
    Quaternion q = AboutAxis(1, yaw);
    if (std::fabs(pitch) >= Math_k_fEps)
        q = AboutAxis(0, pitch) * q;
    if (std::fabs(roll) >= Math_k_fEps)
        q = AboutAxis(2, roll) * q;
    *this = q;
    return *this;
}

bool Quaternion::GetYawPitchRoll(float& yaw, float& pitch, float& roll) const
{
    const Vector3 axisX = GetXAxis();
    const Vector3 axisY = GetYAxis();
    const Vector3 axisZ = GetZAxis();
    // The height of the rotated Y axis is cos(roll) * cos(pitch). A negative value means a roll
    // beyond 90 degrees, which the acos below cannot tell from a smaller one.
    if (axisY.y < 0.0f)
    {
        yaw = pitch = roll = 0.0f;
        return true;
    }
    const Vector3 flat = Vector3(axisZ.x, 0.0f, axisZ.z).Normalize();
    // Yaw turns +Z towards -X, so flat.x is -sin(yaw): for 30 degrees, acos(-0.5) is 120, less 90
    // gives 30. The sign of flat.z then separates front from back, turning 30 into 150.
    yaw = SafeAcos(flat.x) - Math_k_fPiBy2;
    if (!(flat.z > 0.0f))
        yaw = yaw > 0.0f ? Math_k_fPi - yaw : -Math_k_fPi - yaw;
    pitch = Math_k_fPiBy2 - SafeAcos(axisZ.y);

    // Yaw and pitch must be final here: roll is measured as the angle between the actual X axis
    // and the Y axis of the same pose without roll.
    const Quaternion withoutRoll = Quaternion().SetYawPitchRoll(yaw, pitch, 0.0f);
    const Vector3 rolledY = withoutRoll.GetYAxis();
    roll = SafeAcos(axisX.Dot(rolledY)) - Math_k_fPiBy2;
    return true;
}

bool Quaternion::TestValidity()
{
    constexpr float kRadiansPerDegree = 0.017453292f;
    constexpr float kDegreesPerRadian = 57.29578f;
    const char* const formats[3] = {"X Error : %f", "Y Error : %f", "Z Error : %f"};
    int errors = 0;
    int comparisons = 0;
    // 36 values on each axis give 46656 triples and 139968 comparisons.
    for (int ax = -170; ax <= 180; ax += 10)
    {
        for (int ay = -170; ay <= 180; ay += 10)
        {
            for (int az = -170; az <= 180; az += 10)
            {
                Quaternion q;
                q.SetAngles(ax * kRadiansPerDegree, ay * kRadiansPerDegree, az * kRadiansPerDegree);
                q.Normalize();
                Vector3 angles;
                q.GetAngles(angles);
                const float inputs[3] = {float(ax), float(ay), float(az)};
                const float outputs[3] = {angles.x * kDegreesPerRadian, angles.y * kDegreesPerRadian,
                                          angles.z * kDegreesPerRadian};
                for (int k = 0; k < 3; ++k)
                {
                    // Differences are not wrapped, so 180 read back as -180 counts as an error of
                    // 360.
                    const float difference = std::fabs(outputs[k] - inputs[k]);
                    ++comparisons;
                    if (difference > 1.0f)
                    {
                        Log::MessageF(kLogCategoryDebug, formats[k], difference);
                        ++errors;
                    }
                }
            }
        }
    }
    Log::MessageF(kLogCategoryDebug, "Errors : %d/%d ", errors, comparisons);
    return true;
}

} // namespace Quarrion::EngineCore
