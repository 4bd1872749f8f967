#pragma once

// Shared by the math suites: conversions to GLM, which serves as an independent
// reference, and a seeded random source for property tests.
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace MathTestSupport
{
using Quarrion::EngineCore::Box;
using Quarrion::EngineCore::Matrix44;
using Quarrion::EngineCore::Quaternion;
using Quarrion::EngineCore::Vector3;

// GLM's mat4 is column-major like Matrix44: element [c][r] is m[4c + r].
inline glm::mat4 ToGlm(const Matrix44& matrix)
{
    glm::mat4 result;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            result[c][r] = matrix.m[4 * c + r];
    return result;
}

inline Matrix44 FromGlm(const glm::mat4& matrix)
{
    Matrix44 result;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            result.m[4 * c + r] = matrix[c][r];
    return result;
}

inline glm::vec3 ToGlm(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

// The engine's R(q) turns the opposite way to GLM's mat3_cast of the same four
// numbers (clockwise about the axis instead of counter-clockwise): R(q) is GLM's
// matrix of the conjugate.
inline glm::mat4 EngineRotationInGlm(const Quaternion& q)
{
    return glm::mat4_cast(glm::conjugate(glm::quat(q.w, q.x, q.y, q.z)));
}

inline ::testing::AssertionResult MatricesNear(const Matrix44& actual, const Matrix44& expected, float tolerance)
{
    for (int i = 0; i < 16; ++i)
    {
        if (!(std::fabs(actual.m[i] - expected.m[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "element m" << i << " is " << actual.m[i] << ", expected " << expected.m[i];
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorsNear(const Vector3& actual, const Vector3& expected, float tolerance)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") instead of ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Quaternions q and -q are the same rotation.
inline ::testing::AssertionResult RotationsNear(const Quaternion& actual, const Quaternion& expected, float tolerance)
{
    const float sign = actual.Dot(expected) < 0.0f ? -1.0f : 1.0f;
    if (std::fabs(actual.x * sign - expected.x) <= tolerance && std::fabs(actual.y * sign - expected.y) <= tolerance &&
        std::fabs(actual.z * sign - expected.z) <= tolerance && std::fabs(actual.w * sign - expected.w) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
                                         << ") instead of (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << ", " << expected.w << ")";
}

// One Sutherland-Hodgman step in double precision, an oracle for the engine's
// tests: keeps the part of a convex polygon where value(p) >= 0.
template <typename Value>
std::vector<glm::dvec3> KeepNonNegative(const std::vector<glm::dvec3>& polygon, Value value)
{
    std::vector<glm::dvec3> kept;
    for (size_t k = 0; k < polygon.size(); ++k)
    {
        const glm::dvec3& s = polygon[(k + polygon.size() - 1) % polygon.size()];
        const glm::dvec3& q = polygon[k];
        const double vs = value(s), vq = value(q);
        if ((vs >= 0) != (vq >= 0))
            kept.push_back(s + (q - s) * (vs / (vs - vq)));
        if (vq >= 0)
            kept.push_back(q);
    }
    return kept;
}

// Records the log messages (category and text) while it lives.
class MessageCapture
{
public:
    MessageCapture()
    {
        Lines().clear();
        Quarrion::EngineCore::Log::SetMessageCallback(&Record);
    }
    ~MessageCapture() { Quarrion::EngineCore::Log::SetMessageCallback(nullptr); }
    const std::vector<std::pair<int, std::string>>& GetLines() const { return Lines(); }

private:
    static std::vector<std::pair<int, std::string>>& Lines()
    {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    static void Record(int category, const char* text) { Lines().emplace_back(category, text); }
};

class Random
{
public:
    explicit Random(uint32_t seed) : oEngine(seed) {}
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(oEngine); }
    Vector3 InCube(float half) { return {Uniform(-half, half), Uniform(-half, half), Uniform(-half, half)}; }
    // A box with min below max, both corners in the cube of the given half size.
    Box SortedBox(float half)
    {
        const Vector3 a = InCube(half), b = InCube(half);
        return Box(Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                   Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
    }
    // Positive scale factors and shear factors of an object matrix.
    Vector3 Scale() { return {Uniform(0.2f, 3), Uniform(0.2f, 3), Uniform(0.2f, 3)}; }
    Vector3 Shear() { return {Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)}; }
    Quaternion UnitQuaternion()
    {
        Quaternion q;
        do
            q = Quaternion(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        while (q.GetSquaredLength() < 0.01f || q.GetSquaredLength() > 1.0f);
        return q.Normalize();
    }

private:
    std::mt19937 oEngine;
};
} // namespace MathTestSupport
