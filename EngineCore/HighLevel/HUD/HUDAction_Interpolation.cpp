#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// The easing curves. Powers and roots are taken in double precision from the float
// and rounded back; the springs use single-precision sine and cosine with their decay
// in double precision, so the curves give the same floats on every platform as far as
// the sine and cosine do.
float HUDActionEase(unsigned int type, float p)
{
    switch (type)
    {
    case HUDAction::kInterpolatorTypeLinear:
        return p;
    case HUDAction::kInterpolatorTypePower2:
        return float(std::pow(double(p), 2.0));
    case HUDAction::kInterpolatorTypePower3:
        return float(std::pow(double(p), 3.0));
    case HUDAction::kInterpolatorTypePower4:
        return float(std::pow(double(p), 4.0));
    case HUDAction::kInterpolatorTypeRoot2:
        return float(std::sqrt(double(p)));
    case HUDAction::kInterpolatorTypeRoot3:
        return float(std::pow(double(p), double(1.0f / 3.0f)));
    case HUDAction::kInterpolatorTypeRoot4:
        return float(std::pow(double(p), 0.25));
    default:
    {
        // Springs 1 to 6: e(p) = 10^(-5p) (sin 10kp + cos 10kp), F = 1 - e, with e held
        // to -1..1 (a NaN counts as -1).
        float angle = float(10 * int(type - HUDAction::kInterpolatorTypeSpring1 + 1)) * p;
        float decay = float(std::pow(10.0, -5.0 * double(p)));
        float e = decay * (std::sin(angle) + std::cos(angle));
        if (!(e > -1.0f))
            return 2.0f;
        if (e >= 1.0f)
            return 0.0f;
        return 1.0f - e;
    }
    }
}
} // namespace

float HUDAction::ComputeDeltaFactor(unsigned int type, float previousElapsed, float elapsed, float duration) const
{
    if (type < kInterpolatorTypeLinear || type > kInterpolatorTypeSpring6)
        return 0.0f;
    float p0 = 0.0f;
    float p1 = 0.0f;
    if (std::fabs(duration) >= 1e-6f)
    {
        float inverse = 1.0f / duration;
        p0 = previousElapsed * inverse;
        p1 = elapsed * inverse;
    }
    float f0 = HUDActionEase(type, p0);
    float f1 = HUDActionEase(type, p1);
    float remaining = 1.0f - f0;
    if (!(std::fabs(remaining) >= 1e-6f))
        return 0.0f;
    return (f1 - f0) / remaining;
}

} // namespace Quarrion::EngineCore
