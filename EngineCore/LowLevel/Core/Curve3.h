#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A 3D curve through or along a list of control points: a poly-line, a B-spline or a
// Bezier curve made of runs of four points sharing their end points, or a Catmull-Rom
// curve through every point. The bounds grow with every point added and are only
// reset by RemoveAllPoints. Evaluate touches at most four points and allocates nothing.
class Curve3
{
public:
    enum Type : uint8_t
    {
        kCurveTypePolyLine = 0,
        kCurveTypeBSpline = 1,
        kCurveTypeBezier = 2,
        kCurveTypeCatmullRom = 3,
    };

    Curve3() = default;

    Type GetType() const { return eType; }
    // The points stay.
    void SetType(Type type) { eType = type; }
    uint32_t GetPointCount() const { return aPoints.GetCount(); }
    const Vector3& GetPointAt(uint32_t index) const { return aPoints[index]; }
    const Box& GetBounds() const { return oBounds; }

    // Appends a point and grows the bounds; false only when the array cannot grow.
    bool AddPoint(const Vector3& point);
    // Removes one point, moving the later ones down; true when it removed one (an
    // index past the end does nothing). The bounds stay as they were.
    bool RemovePointAt(uint32_t index);
    // No points (storage kept) and all-zero bounds.
    void RemoveAllPoints();

    // The point at t, clamped to [0, 1] (NaN counts as 0): the zero vector without
    // points, the point itself with one, the straight segment with two. An unknown
    // type gives the zero vector.
    Vector3 Evaluate(float t) const;

private:
    Type eType = kCurveTypePolyLine;
    Box oBounds;
    Array<Vector3> aPoints;
};

} // namespace Quarrion::EngineCore
