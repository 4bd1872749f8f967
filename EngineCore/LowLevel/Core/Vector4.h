#pragma once

namespace Quarrion::EngineCore
{

// A 4D float vector (homogeneous points, clip-space values): a plain value without
// invariants, copied bitwise.
struct Vector4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float xValue, float yValue, float zValue, float wValue) : x(xValue), y(yValue), z(zValue), w(wValue) {}

    constexpr bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
};

} // namespace Quarrion::EngineCore
