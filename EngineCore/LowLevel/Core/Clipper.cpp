/*
 * Cuts a polygon by one plane at a time, walking its edges and keeping the corners in front plus
 * the points where edges cross the plane. The box and frustum versions gather six planes and hand
 * them to a shared chain, where each cut reads the result of the one before. That chain works in
 * the member scratch array, so one clipper cannot serve two such calls at once.
 */
#include "EngineCore/LowLevel/Core/Clipper.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Plane.h"

namespace Quarrion::EngineCore
{

bool Clipper::ClipPolygon(const Plane& plane, const Array<Vector3>& in, Array<Vector3>& out)
{
    out.RemoveAll(false);
    const uint32_t count = in.GetCount();
    if (count == 0)
        return false;
    const Vector3 normal = plane.GetNormal();
    // Starting from the last corner makes the closing edge the first one tested.
    const Vector3* s = &in[count - 1];
    float vs = plane.GetSignedDistance(*s);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vector3& q = in[i];
        const float vq = plane.GetSignedDistance(q);
        if (vq > 0.0f)
        {
            // Distance varies linearly along the edge: with vs = -1 and vq = 3 the crossing lies
            // 3/4 of the way from q back to s. As vq > 0 >= vs, the divisor is not zero.
            if (!(vs > 0.0f))
                out.Add(q - (q - *s) * (vq / normal.Dot(q - *s)));
            out.Add(q);
        }
        else if (vs > 0.0f)
        {
            out.Add(*s - (*s - q) * (vs / normal.Dot(*s - q)));
        }
        s = &q;
        vs = vq;
    }
    return out.GetCount() != 0;
}

bool Clipper::ClipBySixPlanes(const Plane planes[6], const Array<Vector3>& in, Array<Vector3>& out)
{
    // The polygon passes back and forth between the scratch array and out, ending in out.
    return ClipPolygon(planes[0], in, aScratch) && ClipPolygon(planes[1], aScratch, out) &&
           ClipPolygon(planes[2], out, aScratch) && ClipPolygon(planes[3], aScratch, out) &&
           ClipPolygon(planes[4], out, aScratch) && ClipPolygon(planes[5], aScratch, out);
}

bool Clipper::ClipPolygon(const Box& box, const Array<Vector3>& in, Array<Vector3>& out)
{
    Plane planes[6];
    for (unsigned char i = 0; i < 6; ++i)
        planes[i] = box.GetPlane(i, false);
    return ClipBySixPlanes(planes, in, out);
}

bool Clipper::ClipPolygon(const Frustum& frustum, const Array<Vector3>& in, Array<Vector3>& out)
{
    Plane planes[6];
    for (uint32_t i = 0; i < 6; ++i)
        planes[i] = frustum.GetPlane(i);
    return ClipBySixPlanes(planes, in, out);
}

} // namespace Quarrion::EngineCore
