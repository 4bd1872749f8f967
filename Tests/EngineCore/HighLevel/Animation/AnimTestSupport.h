#pragma once

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "Support/ByteWriter.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace Quarrion::EngineCore::Tests
{

using Quarrion::Tests::ByteWriter;

constexpr float kDegree = 3.14159265f / 180.0f;

// The rotation of degrees about axis.
inline Quaternion About(const Vector3& axis, float degrees)
{
    Quaternion q;
    q.SetAxisAngle(axis, degrees * kDegree);
    return q;
}

inline void ExpectQuaternionNear(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// Opens a File for load on bytes written to a fresh file of the folder.
inline bool OpenBytes(const Quarrion::Tests::TemporaryFolder& folder, const std::string& bytes, File& file)
{
    static int iCount = 0;
    const std::string path = folder.WriteFile("bytes" + std::to_string(iCount++), bytes);
    return file.OpenForLoad(path.c_str(), true, "", false, nullptr, false);
}

} // namespace Quarrion::EngineCore::Tests
