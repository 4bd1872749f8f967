#pragma once

#include "EngineCore/LowLevel/Core/Quaternion.h"

#include <cmath>

namespace Quarrion::EngineCore
{

// The spherical interpolation that curves and blending share: from a (t = 0) to b
// (t = 1) along the shorter arc (b is negated when the dot product is negative), and
// linearly when the two are nearly equal (1 - dot at most 1e-6). The result is not
// normalised. Inline: it runs once per rotation track and blended level every frame.
inline Quaternion AnimSlerp(const Quaternion& a, const Quaternion& b, float t)
{
    float c = a.Dot(b);
    float sign = 1.0f;
    if (c < 0.0f)
    {
        c = -c;
        sign = -1.0f;
    }
    float wa, wb;
    if (1.0f - c > Math_k_fEps)
    {
        const float theta = std::acos(c);
        // sin(acos(c)) = sqrt(1 - c * c) for c in [0, 1]: one sine fewer.
        const float inverseSin = 1.0f / std::sqrt(1.0f - c * c);
        wa = std::sin((1.0f - t) * theta) * inverseSin;
        wb = std::sin(t * theta) * inverseSin;
    }
    else
    {
        wa = 1.0f - t;
        wb = t;
    }
    wb *= sign;
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

} // namespace Quarrion::EngineCore
