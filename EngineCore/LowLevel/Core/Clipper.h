#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Quarrion::EngineCore
{

struct Box;
class Frustum;
struct Plane;

// Sutherland-Hodgman clipping of a convex polygon (corners in order, the last joining
// the first) that keeps the part in front of a plane, inside a box or inside a
// frustum. The clipper owns one scratch array that it reuses from call to call, and
// the caller's out array keeps its storage, so clipping allocates only when a polygon
// outgrows them. in must not be out.
class Clipper
{
public:
    // Keeps the part of in where the plane's value is > 0 (a corner on the plane is
    // outside). True when out is not empty.
    bool ClipPolygon(const Plane& plane, const Array<Vector3>& in, Array<Vector3>& out);
    // Clips by the six faces of the box, normals inwards. False as soon as a face leaves
    // nothing; out then holds what the steps before left and is not meant to be read.
    bool ClipPolygon(const Box& box, const Array<Vector3>& in, Array<Vector3>& out);
    // The same with the frustum's six planes in their stored order.
    bool ClipPolygon(const Frustum& frustum, const Array<Vector3>& in, Array<Vector3>& out);

private:
    bool ClipBySixPlanes(const Plane planes[6], const Array<Vector3>& in, Array<Vector3>& out);

    Array<Vector3> aScratch;
};

} // namespace Quarrion::EngineCore
