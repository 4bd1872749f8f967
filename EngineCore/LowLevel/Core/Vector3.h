#pragma once

#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>

namespace Quarrion::EngineCore
{

// A 3D float vector: a plain value without invariants, copied bitwise. Files store
// it as three consecutive little-endian floats. The cross product is right-handed.
struct Vector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    constexpr Vector3 operator+(const Vector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    constexpr Vector3 operator-(const Vector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3& operator+=(const Vector3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    constexpr Vector3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }

    constexpr float Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    constexpr Vector3 Cross(const Vector3& v) const { return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x}; }
    constexpr float GetSquaredLength() const { return x * x + y * y + z * z; }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }

    // Scales the vector to unit length; a vector whose squared length is at or below
    // Math_k_fSqrEps becomes (0, 0, 0). Returns the vector.
    Vector3& Normalize()
    {
        const float squaredLength = GetSquaredLength();
        const float factor = squaredLength <= Math_k_fSqrEps ? 0.0f : 1.0f / std::sqrt(squaredLength);
        x *= factor;
        y *= factor;
        z *= factor;
        return *this;
    }
    // A normalised copy, by the rule of Normalize.
    Vector3 GetNormalized() const
    {
        Vector3 v = *this;
        return v.Normalize();
    }
};

} // namespace Quarrion::EngineCore
