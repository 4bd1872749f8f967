#pragma once

// The boundary between the engine's float values and ODE's dReal values, shared by the
// dynamics controllers and the scene's dynamics manager. Include only in source files:
// it brings in ODE's headers.
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <ode/ode.h>

#include <cmath>

namespace Quarrion::EngineCore::DYNConversions
{

inline Vector3 ToVector3(const dReal* v)
{
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

inline void ToODEVector(const Vector3& v, dVector3 out)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0;
}

// ODE orders quaternions w, x, y, z and turns vectors the other way round from the
// engine's rotation: an engine (x, y, z, w) is ODE's (-w, x, y, z), and back.
inline void ToODEQuaternion(const Quaternion& q, dQuaternion out)
{
    out[0] = -q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

inline Quaternion ToQuaternion(const dReal* q)
{
    return {static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3]), static_cast<float>(-q[0])};
}

// Sizes and masses handed to ODE must be positive and finite: anything not above
// floor (NaN included), and +infinity, becomes floor.
inline dReal PositiveForODE(float value, float floor)
{
    return value > floor && std::isfinite(value) ? value : floor;
}

inline bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// ODE's hash space files every geometry under its bounds counted in cells of at least
// one unit (the scene's space is made so) held in ints, and ends the process on bounds
// past 2^31: bodies and colliders are kept inside this box, well within that range.
inline constexpr float kODEMaxCoordinate = 1e9f;
// Sizes above this overflow ODE's mass and rotation arithmetic.
inline constexpr float kODEMaxExtent = 1e30f;

// False for NaN too.
inline bool IsInsideODEBox(const Vector3& v)
{
    return std::fabs(v.x) <= kODEMaxCoordinate && std::fabs(v.y) <= kODEMaxCoordinate &&
           std::fabs(v.z) <= kODEMaxCoordinate;
}

// Finite and not beyond the largest size ODE is given.
inline bool IsSizeForODE(float value)
{
    return std::fabs(value) <= kODEMaxExtent;
}

inline bool IsSizeForODE(const Vector3& v)
{
    return IsSizeForODE(v.x) && IsSizeForODE(v.y) && IsSizeForODE(v.z);
}

} // namespace Quarrion::EngineCore::DYNConversions
