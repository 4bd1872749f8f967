// The shading tools of a mesh subset: the tangent buffer, vertex normals and
// box-projected texture coordinates.
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Largest difference per component at which ComputeAverageNormals and AverageNormals take two
// positions as one. It has to stay well below the position finder's window of 0.001: points that
// differ by 1e-4 in x, y and z are about 1.73e-4 apart, so the finder still offers them as
// candidates.
constexpr float kAverageNormalTolerance = 1e-4f;
// Ten times tighter than the tolerance above, and used by SmoothNormals alone.
constexpr float kSmoothNormalTolerance = 1e-5f;
// Smallest size of a triangle's texture determinant, which is twice its area in texture space.
// Texture legs of 0.0005 by 0.0005 give 2.5e-7, so such a triangle adds no tangent.
constexpr float kDegenerateMapping = 1e-6f;
// Compared with a squared length, so it stands for a tangent of length 1e-5.
constexpr float kSquaredTangentEpsilon = 1e-10f;

// Position is required in any case; the two flags add the normal and the first texture coordinate.
// The readers and writers below use the offsets unchecked, so each public method calls this before
// it touches vertex data.
bool HasElements(const GFXVertexBuffer* vb, bool normal, bool texture)
{
    return vb && vb->GetPositionOffset() != GFXVertexBuffer::kNoElement &&
           (!normal || vb->GetNormalOffset() != GFXVertexBuffer::kNoElement) &&
           (!texture || vb->GetTexCoord0Offset() != GFXVertexBuffer::kNoElement);
}

bool IsNear(const Vector3& a, const Vector3& b, float tolerance)
{
    // Tests a box, not a distance. A component that is not a number makes the comparison false, so
    // such a position does not even match itself.
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// The caller must hold a lock on the buffer and have checked that the texture coordinate exists.
void ReadTexCoord(const GFXVertexBuffer& vb, uint32_t vertex, float& u, float& v)
{
    float uv[2];
    // The cast widens the vertex number before the multiplication, so where size_t has 64 bits the
    // byte offset of a large buffer does not wrap at 32.
    std::memcpy(uv, vb.GetLockedData() + static_cast<size_t>(vertex) * vb.GetStride() + vb.GetTexCoord0Offset(),
                sizeof uv);
    u = uv[0];
    v = uv[1];
}

void WriteTexCoord(GFXVertexBuffer& vb, uint32_t vertex, float u, float v)
{
    const float uv[2] = {u, v};
    std::memcpy(vb.GetLockedData() + static_cast<size_t>(vertex) * vb.GetStride() + vb.GetTexCoord0Offset(), uv,
                sizeof uv);
}

Vector3 FaceNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    // Scaling the edges to unit length first keeps the cross product independent of the triangle's
    // size. Its length is then the sine of the angle between them, hence the last normalisation:
    // (0,0,0), (1,0,0), (0,1,0) gives (0,0,0.707) and then (0,0,1).
    return (p1 - p0).GetNormalized().Cross((p2 - p1).GetNormalized()).GetNormalized();
}

// The corners of the subset's triangle list: its indices, or 0 to vertex count - 1.
// False when the indices cannot be read or name a vertex past the buffer.
bool ReadSubsetCorners(GFXIndexBuffer* ib, uint32_t vertexCount, Array<uint32_t>& corners)
{
    if (ib)
    {
        // The range check that follows lets callers read vertices through the corners without
        // testing each one again.
        if (!GFXMeshSubset::CopyIndices(*ib, corners))
            return false;
        for (uint32_t index : corners)
            if (index >= vertexCount)
                return false;
        return true;
    }
    // Without an index buffer corner n is vertex n. An empty vertex buffer gives an empty list and
    // still succeeds.
    corners.RemoveAll(false);
    if (vertexCount != 0 && corners.AddEmpty(vertexCount, false) == Array<uint32_t>::kInvalidIndex)
        return false;
    for (uint32_t i = 0; i < vertexCount; ++i)
        corners[i] = i;
    return true;
}

// Replaces each normal by the normalised sum of the normals of the vertices at its
// position (within tolerance per component) that pass accept(own normal, other normal).
template <typename Accept>
void AverageNormalsAtPositions(GFXVertexBuffer& vb, const Vector3& boxMin, float tolerance, Accept accept)
{
    // The caller holds a read-write lock and has checked position and normal. Normals are copied
    // out before the first write, so each sum uses the values from before the call and the result
    // does not depend on vertex order.
    const uint32_t count = vb.GetVertexCount();
    Array<Vector3> positions;
    Array<Vector3> normals;
    // A failed allocation returns before anything is written, so the buffer keeps its normals.
    if (positions.AddEmpty(count, true) == Array<Vector3>::kInvalidIndex ||
        normals.AddEmpty(count, true) == Array<Vector3>::kInvalidIndex)
        return;
    for (uint32_t v = 0; v < count; ++v)
    {
        positions[v] = GFXMeshSubset::ReadElement(vb, v, vb.GetPositionOffset());
        normals[v] = GFXMeshSubset::ReadElement(vb, v, vb.GetNormalOffset());
    }
    // Vertices within the tolerance lie well inside the finder's distance window.
    Array<float> distances;
    Array<GFXMeshSubset::IndexDist> sorted;
    Array<uint32_t> candidates;
    GFXMeshSubset::SortByDistance(positions.GetItems(), count, boxMin, distances, sorted);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Candidates share only their distance from the box corner. With the corner at the origin,
        // (1,0,0) and (0,1,0) are both at distance 1, so the position test below is what tells
        // them apart.
        GFXMeshSubset::FindCandidates(sorted, distances[i], candidates);
        Vector3 sum;
        for (uint32_t j : candidates)
            if (IsNear(positions[i], positions[j], tolerance) && accept(normals[i], normals[j]))
                sum += normals[j];
        // Each accepted vertex counts once, whatever the size of its triangles: (0,0,1), (0,0,1)
        // and (1,0,0) at one position sum to (1,0,2), which becomes about (0.447, 0, 0.894).
        GFXMeshSubset::WriteElement(vb, i, vb.GetNormalOffset(), sum.GetNormalized());
    }
}

} // namespace

// Sums the tangent and bitangent of each triangle at its three corners, then makes each vertex's
// sum perpendicular to its normal and stores it with a sign as four floats. An empty vertex buffer
// succeeds without creating a tangent buffer.
bool GFXMeshSubset::BuildTangentSpace()
{
    if (ePrimitiveType != kPrimitiveTypeTriangleList || !pVB)
        return false;
    if (pVB->GetVertexCount() == 0)
        return true;
    if (!HasElements(pVB, true, true))
        return false;
    // The assignment at the end overwrites pTangentSpaceVB without releasing it, so the old buffer
    // has to go first. A failure after this step does not bring it back.
    RemoveTangentSpace();
    const uint32_t vertexCount = pVB->GetVertexCount();
    GFXVertexBuffer* tangents = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatTangent, GFXVertexBuffer::kUsageStatic, vertexCount,
                                 &tangents))
        return false;
    Array<uint32_t> corners;
    Array<Vector3> tangentSums;
    Array<Vector3> bitangentSums;
    // The lock is the last condition, so whichever one fails, the new buffer is not locked and
    // needs only its release.
    if (!ReadSubsetCorners(pIB, vertexCount, corners) ||
        tangentSums.AddEmpty(vertexCount, true) == Array<Vector3>::kInvalidIndex ||
        bitangentSums.AddEmpty(vertexCount, true) == Array<Vector3>::kInvalidIndex ||
        !tangents->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        tangents->Release();
        return false;
    }
    // From here on the tangent buffer is locked, so this failure path has to unlock it before the
    // release.
    if (!pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        tangents->Unlock();
        tangents->Release();
        return false;
    }
    // One or two corners left over at the end are ignored: 7 corners give triangles at 0 and 3.
    for (uint32_t t = 0; t + 3 <= corners.GetCount(); t += 3)
    {
        const uint32_t i0 = corners[t], i1 = corners[t + 1], i2 = corners[t + 2];
        const Vector3 p0 = ReadElement(*pVB, i0, pVB->GetPositionOffset());
        const Vector3 e1 = ReadElement(*pVB, i1, pVB->GetPositionOffset()) - p0;
        const Vector3 e2 = ReadElement(*pVB, i2, pVB->GetPositionOffset()) - p0;
        float u0, v0, u1, v1, u2, v2;
        ReadTexCoord(*pVB, i0, u0, v0);
        ReadTexCoord(*pVB, i1, u1, v1);
        ReadTexCoord(*pVB, i2, u2, v2);
        const float du1 = u1 - u0, dv1 = v1 - v0, du2 = u2 - u0, dv2 = v2 - v0;
        const float det = du1 * dv2 - du2 * dv1;
        // Written as a negated comparison so that a determinant that is not a number is skipped
        // too, instead of spoiling the sums of three vertices.
        if (!(std::fabs(det) >= kDegenerateMapping))
            continue;
        const float r = 1.0f / det;
        // Solves e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B. With e1 = (2,0,0), e2 =
        // (0,2,0) and texture steps (1,0) and (0,1), det is 1, T is (2,0,0) and B is (0,2,0). The
        // lengths are kept, so a triangle whose texture is stretched wider weighs more in the
        // sums.
        const Vector3 tangent = (e1 * dv2 - e2 * dv1) * r;
        const Vector3 bitangent = (e2 * du1 - e1 * du2) * r;
        for (uint32_t corner : {i0, i1, i2})
        {
            tangentSums[corner] += tangent;
            bitangentSums[corner] += bitangent;
        }
    }
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const Vector3 n = ReadElement(*pVB, i, pVB->GetNormalOffset());
        const Vector3& sum = tangentSums[i];
        // Takes out the part of the sum that lies along the normal, which works only for a normal
        // of unit length. For n = (0,0,1) the sum (3,0,4) leaves (3,0,0), then (1,0,0).
        Vector3 tangent = sum - n * n.Dot(sum);
        const float squaredLength = tangent.GetSquaredLength();
        // Opposed tangents can cancel out. The test then picks the default vector instead of
        // dividing by a length near zero, and a length that is not a number takes the same path.
        tangent = squaredLength > kSquaredTangentEpsilon ? tangent * (1.0f / std::sqrt(squaredLength)) : Vector3();
        // Not a number lands on -1.
        const float handedness = n.Cross(sum).Dot(bitangentSums[i]) >= 0.0f ? 1.0f : -1.0f;
        // The sign allows the bitangent to be rebuilt as the cross product of normal and tangent
        // times the fourth value. For n = (0,0,1), sum (2,0,0) and bitangent (0,2,0) the dot
        // product is 4, giving 1; a mirrored mapping with (0,-2,0) gives -1.
        const float value[4] = {tangent.x, tangent.y, tangent.z, handedness};
        std::memcpy(tangents->GetLockedData() + static_cast<size_t>(i) * tangents->GetStride() +
                        (tangents->GetTangentOffset() == GFXVertexBuffer::kNoElement ? 0 : tangents->GetTangentOffset()),
                    value, sizeof value);
    }
    pVB->Unlock();
    tangents->Unlock();
    // The reference obtained from Create passes to the subset here, so there is no release on this
    // path.
    pTangentSpaceVB = tangents;
    iFlags |= kFlagHasTangentSpace;
    return true;
}

// Gives the corners of each triangle its face normal, for a faceted look. The index buffer is
// taken away first, because a vertex shared by two triangles could hold only one of their normals,
// and is rebuilt at the end.
bool GFXMeshSubset::ComputeNormals()
{
    if (ePrimitiveType != kPrimitiveTypeTriangleList || !pVB)
        return false;
    if (pVB->GetVertexCount() == 0)
        return true;
    if (!HasElements(pVB, true, false))
        return false;
    // Records only that there was an index buffer. RemoveIB returns nothing and may leave it in
    // place, which is why pIB is tested again before the rebuild.
    const bool deIndexed = pIB != nullptr;
    if (deIndexed)
        RemoveIB();
    Array<uint32_t> corners;
    // Reads through pIB as it is now. If RemoveIB kept it, corners may share vertices, and the
    // last triangle written decides the normal of a shared one.
    if (!ReadSubsetCorners(pIB, pVB->GetVertexCount(), corners))
    {
        OptimizeIB();
        return true;
    }
    if (pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        for (uint32_t t = 0; t + 3 <= corners.GetCount(); t += 3)
        {
            const Vector3 n = FaceNormal(ReadElement(*pVB, corners[t], pVB->GetPositionOffset()),
                                         ReadElement(*pVB, corners[t + 1], pVB->GetPositionOffset()),
                                         ReadElement(*pVB, corners[t + 2], pVB->GetPositionOffset()));
            for (uint32_t k = 0; k < 3; ++k)
                WriteElement(*pVB, corners[t + k], pVB->GetNormalOffset(), n);
        }
        pVB->Unlock();
    }
    // OptimizeIB welds the vertices that still compare equal. Corners whose new normals differ
    // stay separate, which preserves the facets.
    if (deIndexed && !pIB)
    {
        BuildIB();
        OptimizeIB();
    }
    return true;
}

// Appends one smooth normal per vertex to the caller's array and leaves the vertex buffer
// unchanged. It averages face normals over corners, not vertices, so triangles that meet at a
// position are joined even when they use different vertices there.
bool GFXMeshSubset::ComputeAverageNormals(Array<Vector3>& normals)
{
    if (ePrimitiveType != kPrimitiveTypeTriangleList || !pVB)
        return false;
    const uint32_t vertexCount = pVB->GetVertexCount();
    if (vertexCount == 0)
        return true;
    if (!HasElements(pVB, true, false))
        return false;
    Array<uint32_t> corners;
    if (!ReadSubsetCorners(pIB, vertexCount, corners) ||
        !pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return false;
    // Rounds down to whole triangles: 8 corners become 6.
    const uint32_t cornerCount = corners.GetCount() / 3 * 3;
    Array<Vector3> faceNormals;
    Array<Vector3> positions;
    if (faceNormals.AddEmpty(cornerCount, true) == Array<Vector3>::kInvalidIndex ||
        positions.AddEmpty(cornerCount, true) == Array<Vector3>::kInvalidIndex)
    {
        pVB->Unlock();
        return false;
    }
    for (uint32_t t = 0; t < cornerCount; t += 3)
    {
        for (uint32_t k = 0; k < 3; ++k)
            positions[t + k] = ReadElement(*pVB, corners[t + k], pVB->GetPositionOffset());
        const Vector3 n = FaceNormal(positions[t], positions[t + 1], positions[t + 2]);
        // The face normal is stored at each corner with unit length, so a large triangle and a
        // small one weigh the same in the average.
        faceNormals[t] = faceNormals[t + 1] = faceNormals[t + 2] = n;
    }
    // Positions and face normals are copied by now. The other methods here also call
    // ComputeBoundingBox while the vertex buffer is unlocked.
    pVB->Unlock();
    ComputeBoundingBox();
    Array<float> distances;
    Array<IndexDist> sorted;
    Array<uint32_t> candidates;
    SortByDistance(positions.GetItems(), cornerCount, vBoxMin, distances, sorted);
    // A vertex no triangle uses keeps the zero normal.
    const uint32_t first = normals.AddEmpty(vertexCount, true);
    if (first == Array<Vector3>::kInvalidIndex)
        return false;
    for (uint32_t c = 0; c < cornerCount; ++c)
    {
        FindCandidates(sorted, distances[c], candidates);
        Vector3 sum;
        for (uint32_t d : candidates)
            if (IsNear(positions[c], positions[d], kAverageNormalTolerance))
                sum += faceNormals[d];
        // The offset skips what the caller's array already held. Corners that use the same vertex
        // have the same position and thus the same sum, so writing its normal again changes
        // nothing.
        normals[first + corners[c]] = sum.GetNormalized();
    }
    return true;
}

// Starts from an empty array, so entry v belongs to vertex v. The array stays empty for a buffer
// without vertices, and nothing is locked then.
bool GFXMeshSubset::ComputeAverageNormals()
{
    Array<Vector3> normals;
    if (!ComputeAverageNormals(normals))
        return false;
    if (normals.GetCount() != 0 &&
        pVB->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        for (uint32_t v = 0; v < normals.GetCount(); ++v)
            WriteElement(*pVB, v, pVB->GetNormalOffset(), normals[v]);
        pVB->Unlock();
    }
    return true;
}

// Averages the normals stored in the vertices, not face normals, so it needs neither indices nor a
// triangle list. A missing or empty vertex buffer counts as success.
bool GFXMeshSubset::AverageNormals()
{
    if (!pVB || pVB->GetVertexCount() == 0)
        return true;
    if (!HasElements(pVB, true, false))
        return false;
    ComputeBoundingBox();
    if (!pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return true;
    // Accepting each pair joins the vertices at a position whatever their angle, so hard edges
    // become soft.
    AverageNormalsAtPositions(*pVB, vBoxMin, kAverageNormalTolerance, [](const Vector3&, const Vector3&) { return true; });
    pVB->Unlock();
    return true;
}

// Like AverageNormals, but joins only normals within the given angle, in radians, of the vertex's
// own. The choice is made per vertex: with a 60 degree limit and normals at 0, 40 and 80 degrees,
// the middle one averages three and the outer ones two each.
bool GFXMeshSubset::SmoothNormals(float angle)
{
    if (!pVB || pVB->GetVertexCount() == 0)
        return true;
    if (!HasElements(pVB, true, false))
        return false;
    // The cosine falls as the angle grows from 0 to pi, so "within the angle" becomes a dot
    // product of at least this limit. About 1.047 radians gives 0.5; unit normals at right angles
    // give 0 and stay apart.
    const float limit = std::cos(angle);
    ComputeBoundingBox();
    if (!pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return true;
    AverageNormalsAtPositions(*pVB, vBoxMin, kSmoothNormalTolerance,
                              [limit](const Vector3& own, const Vector3& other) { return own.Dot(other) >= limit; });
    pVB->Unlock();
    return true;
}

// Projects each triangle along the main axis of its summed normals and uses the two remaining
// position components, times scale, as texture coordinates. The subset is de-indexed first because
// neighbours projected along different axes need different coordinates at a common vertex. An
// empty vertex buffer returns false here, unlike in ComputeNormals.
bool GFXMeshSubset::ComputeTexCoordsCubic(float scale)
{
    if (!pVB || ePrimitiveType != kPrimitiveTypeTriangleList || pVB->GetVertexCount() == 0 ||
        !HasElements(pVB, true, true))
        return false;
    const bool deIndexed = pIB != nullptr;
    if (deIndexed)
        RemoveIB();
    if (pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        for (uint32_t i = 0; i + 3 <= pVB->GetVertexCount(); i += 3)
        {
            // The sum is not normalised, as only the relative sizes of its components matter
            // below.
            const Vector3 sum = ReadElement(*pVB, i, pVB->GetNormalOffset()) +
                                ReadElement(*pVB, i + 1, pVB->GetNormalOffset()) +
                                ReadElement(*pVB, i + 2, pVB->GetNormalOffset());
            const float x = std::fabs(sum.x), y = std::fabs(sum.y), z = std::fabs(sum.z);
            for (uint32_t k = i; k < i + 3; ++k)
            {
                const Vector3 p = ReadElement(*pVB, k, pVB->GetPositionOffset());
                // A tie between x and y goes to y, and a tie for the largest that includes z goes
                // to z: (2,2,1) uses x and z of the position, (1,1,1) uses x and y. With scale
                // 0.5, position (4,2,6) and x largest, the result is (1, 3).
                if (x > y && x > z)
                    WriteTexCoord(*pVB, k, scale * p.y, scale * p.z);
                else if (x <= y && y > z)
                    WriteTexCoord(*pVB, k, scale * p.x, scale * p.z);
                else
                    WriteTexCoord(*pVB, k, scale * p.x, scale * p.y);
            }
        }
        pVB->Unlock();
    }
    if (deIndexed && !pIB)
    {
        BuildIB();
        OptimizeIB();
    }
    return true;
}

// Unit tangent of one triangle, pointing towards growing u for normal and mirrored mappings alike.
// The raw t is opposite to that when the texture determinant is positive, and the final test turns
// it round: edges (2,0,0) and (0,2,0) with texture steps (1,0) and (0,1) give t = (-1,0,0), b =
// (0,1,0), a negative product with n, and so (1,0,0).
Vector3 GFXMeshSubset::CalculateTangentSpaceVector(const Vector3& p0, const Vector3& p1, const Vector3& p2, float u0,
                                                   float v0, float u1, float v1, float u2, float v2) const
{
    const Vector3 e1 = p1 - p0;
    const Vector3 e2 = p2 - p0;
    const Vector3 n = e1.Cross(e2).GetNormalized();
    const Vector3 t = (e2 * (v1 - v0) - e1 * (v2 - v0)).GetNormalized();
    const Vector3 b = (e2 * (u1 - u0) - e1 * (u2 - u0)).GetNormalized();
    return t.Cross(b).Dot(n) >= 0.0f ? t : -t;
}

} // namespace Quarrion::EngineCore
