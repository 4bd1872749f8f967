#pragma once

#include "EngineCore/LowLevel/Core/Quaternion.h"

#include <cmath>

namespace Quarrion::EngineCore
{

// What a slerp from a to b takes from its two ends alone: the angle between them, the
// inverse of its sine, and the sign b is taken with. Curves keep one per key interval
// so that evaluating a rotation costs no arc cosine.
struct AnimSlerpArc
{
    float fAngle = 0.0f;
    // 1 / sin(fAngle), at least 1; 0 when the two ends are so close (1 - dot at most
    // 1e-6, or a dot that is not a number) that the blend is linear.
    float fInverseSine = 0.0f;
    // -1 when the dot product is negative: b is negated to take the shorter arc.
    float fSign = 1.0f;
};

inline AnimSlerpArc ComputeAnimSlerpArc(const Quaternion& a, const Quaternion& b)
{
    AnimSlerpArc arc;
    float c = a.Dot(b);
    if (c < 0.0f)
    {
        c = -c;
        arc.fSign = -1.0f;
    }
    if (1.0f - c > Math_k_fEps)
    {
        arc.fAngle = std::acos(c);
        // sin(acos(c)) = sqrt(1 - c * c) for c in [0, 1]: one sine fewer.
        arc.fInverseSine = 1.0f / std::sqrt(1.0f - c * c);
    }
    return arc;
}

// The spherical interpolation of a (t = 0) and b (t = 1) over their arc, as computed
// by ComputeAnimSlerpArc(a, b). The result is not normalised.
inline Quaternion AnimSlerp(const Quaternion& a, const Quaternion& b, const AnimSlerpArc& arc, float t)
{
    float wa, wb;
    if (arc.fInverseSine != 0.0f)
    {
        wa = std::sin((1.0f - t) * arc.fAngle) * arc.fInverseSine;
        wb = std::sin(t * arc.fAngle) * arc.fInverseSine;
    }
    else
    {
        wa = 1.0f - t;
        wb = t;
    }
    wb *= arc.fSign;
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// The spherical interpolation that curves and blending share: from a (t = 0) to b
// (t = 1) along the shorter arc (b is negated when the dot product is negative), and
// linearly when the two are nearly equal (1 - dot at most 1e-6). The result is not
// normalised. Inline: it runs once per rotation track and blended level every frame.
inline Quaternion AnimSlerp(const Quaternion& a, const Quaternion& b, float t)
{
    return AnimSlerp(a, b, ComputeAnimSlerpArc(a, b), t);
}

} // namespace Quarrion::EngineCore
