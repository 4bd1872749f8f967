#pragma once

namespace Quarrion::EngineCore
{

// A 2D float vector: a plain value without invariants, copied bitwise. Files store
// it as two consecutive little-endian floats.
struct Vector2
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

    constexpr Vector2 operator+(const Vector2& v) const { return {x + v.x, y + v.y}; }
    constexpr Vector2 operator-(const Vector2& v) const { return {x - v.x, y - v.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
};

} // namespace Quarrion::EngineCore
