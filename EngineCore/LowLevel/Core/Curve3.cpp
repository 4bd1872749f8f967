/*
 * Stores control points with a bounding box that widens as they are added, and evaluates the curve
 * at a parameter from 0 to 1. Evaluate spreads that range evenly over the intervals between
 * points, whatever their lengths, then passes the points around the parameter to the formula of
 * the curve type. Curves of fewer than three points are answered before the type matters.
 */
#include "EngineCore/LowLevel/Core/Curve3.h"

#include "EngineCore/LowLevel/Core/Math.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
using SegmentFunction = float (*)(float, float, float, float, float);

Vector3 EvaluateSegment(SegmentFunction evaluate, const Vector3& q0, const Vector3& q1, const Vector3& q2,
                        const Vector3& q3, float s)
{
    return {evaluate(q0.x, q1.x, q2.x, q3.x, s), evaluate(q0.y, q1.y, q2.y, q3.y, s), evaluate(q0.z, q1.z, q2.z, q3.z, s)};
}
} // namespace

bool Curve3::AddPoint(const Vector3& point)
{
    if (aPoints.Add(point) == Array<Vector3>::kInvalidIndex)
        return false;
    // The first point replaces the box instead of widening it, so its earlier corners do not
    // count.
    if (aPoints.GetCount() == 1)
    {
        oBounds = Box(point, point);
        return true;
    }
    oBounds.min = Vector3(std::min(oBounds.min.x, point.x), std::min(oBounds.min.y, point.y), std::min(oBounds.min.z, point.z));
    oBounds.max = Vector3(std::max(oBounds.max.x, point.x), std::max(oBounds.max.y, point.y), std::max(oBounds.max.z, point.z));
    return true;
}

bool Curve3::RemovePointAt(uint32_t index)
{
    if (index >= aPoints.GetCount())
        return false;
    aPoints.RemoveAt(index, 1);
    return true;
}

void Curve3::RemoveAllPoints()
{
    aPoints.RemoveAll(false);
    oBounds = Box();
}

Vector3 Curve3::Evaluate(float t) const
{
    const uint32_t n = aPoints.GetCount();
    if (n == 0)
        return Vector3();
    const Vector3* p = aPoints.GetItems();
    if (n == 1)
        return p[0];
    // The negated test also turns a NaN into 0, which keeps the cast to an index below well
    // defined.
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    if (n == 2)
        return p[0] + (p[1] - p[0]) * t;

    // With 5 points and t = 0.6, c is 2.4: interval 2, 0.4 of the way along.
    const float c = float(n - 1) * t;
    const uint32_t m = static_cast<uint32_t>(c);
    switch (eType)
    {
    case kCurveTypePolyLine:
    {
        const uint32_t l = std::min(m + 1, n - 1);
        // At t = 1 no interval follows m; returning here avoids a division by zero.
        if (m == l)
            return p[n - 1];
        const float s = (c - float(m)) / float(l - m);
        return p[m] + (p[l] - p[m]) * s;
    }
    case kCurveTypeBSpline:
    case kCurveTypeBezier:
    {
        // Past this check o + 1 is a valid index and the run has at least one interval to divide
        // by.
        if (m == n - 1)
            return p[n - 1];
        // Runs of four points sharing their end points: 0-3, 3-6, ...
        const uint32_t o = (m / 3) * 3;
        // The last run may be short: with 6 points and c = 4 it starts at 3 and has two intervals,
        // so s is 0.5 and the missing fourth point repeats the third.
        const float s = (c - float(o)) / float(std::min(n - o - 1, 3u));
        const Vector3& q0 = p[o];
        const Vector3& q1 = p[o + 1];
        const Vector3& q2 = o + 2 >= n ? q1 : p[o + 2];
        const Vector3& q3 = o + 3 >= n ? q2 : p[o + 3];
        const SegmentFunction evaluate = eType == kCurveTypeBSpline ? SegmentFunction(&Math::EvaluateBSpline) : SegmentFunction(&Math::EvaluateBezier);
        return EvaluateSegment(evaluate, q0, q1, q2, q3, s);
    }
    case kCurveTypeCatmullRom:
    {
        const uint32_t l = std::min(m + 1, n - 1);
        if (m == l)
            return p[n - 1];
        const float s = (c - float(m)) / float(l - m);
        // At either end of the curve the end point stands in for its missing outer neighbour.
        const Vector3& q0 = m == 0 ? p[m] : p[m - 1];
        const Vector3& q3 = l + 1 >= n ? p[l] : p[l + 1];
        return EvaluateSegment(SegmentFunction(&Math::EvaluateCatmullRom), q0, p[m], p[l], q3, s);
    }
    default:
        return Vector3();
    }
}

} // namespace Quarrion::EngineCore
