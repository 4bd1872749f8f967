// Read-only questions asked of the terrain: heights and normals, ray casts against the
// active node meshes, the chunk near or under a point, the nearest road point, ground
// circles and ground quads.
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
// One full turn, as the circle points step it.
constexpr float kQueryFullTurn = 6.2831855f;

// Tests x and z only, with both faces included, so a point at any height over the terrain passes.
// The height and normal getters use it as their range check.
bool IsInTerrainColumns(const Box& box, float x, float z)
{
    // Written so that NaN answers false.
    return x >= box.min.x && x <= box.max.x && z >= box.min.z && z <= box.max.z;
}

// All six faces are inclusive, so a point on a face shared by two boxes is inside both; a NaN
// coordinate answers false.
bool IsInTerrainBox(const Box& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Follows object, shape attributes, mesh instance and mesh, and gives null as soon as one of them
// is absent, so a caller needs a single null check.
const GFXMesh* GetQueryObjectMesh(const Object* object)
{
    if (!object || !(object->GetType() & Object::kTypeShape))
        return nullptr;
    const ObjectShapeAttributes* shape = object->GetShapeAttributes();
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance ? instance->GetMesh() : nullptr;
}

// The position of an index along one side of the grid: fraction f of cells cells,
// truncated and kept on the last cell.
uint32_t GetContainingCell(float fraction, uint32_t cells)
{
    // With 8 cells, f = 0.3 gives 2.4 and so cell 2, while f = 1 gives 8 and is pulled back to
    // cell 7.
    const float at = float(cells) * fraction;
    // Negative, zero and NaN products must leave here, before the conversion to unsigned. The test
    // for zero cells also keeps cells - 1 below from wrapping.
    if (!(at > 0.0f) || cells == 0)
        return 0;
    return std::min(uint32_t(at), cells - 1);
}
} // namespace

// Answers from the chunk tree, not from the node meshes. Outside the bounding box's columns it
// returns false and leaves height as the caller set it, which the circle query relies on.
bool Terrain::GetHeight(float x, float z, float& height) const
{
    if (!IsInTerrainColumns(oBoundingBox, x, z))
        return false;
    height = oChunkTree.GetVertexHeight(x, z, true);
    return true;
}

bool Terrain::GetNormal(float x, float z, Vector3& normal) const
{
    if (!IsInTerrainColumns(oBoundingBox, x, z))
        return false;
    normal = oChunkTree.GetVertexNormal(x, z, true);
    return true;
}

// Gets both values from one tree call; when the point is outside, neither output is written.
bool Terrain::GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const
{
    if (!IsInTerrainColumns(oBoundingBox, x, z))
        return false;
    oChunkTree.GetVertexHeightAndNormal(x, z, height, normal);
    return true;
}

// Intersects the ray with the mesh of each active node and keeps the smallest distance. The
// distance pointer may be null when only a yes or no is wanted, and it is not written when nothing
// is hit.
bool Terrain::SearchNearestActiveNodeIntersection(const Ray3& ray, float* distance) const
{
    // Above 0.99 the ray is within about 8 degrees of straight up or down. Such a ray settles for
    // the first node it hits, while a flatter one can cross several nodes and has to visit them
    // all.
    const bool vertical = std::fabs(ray.GetDirection().GetNormalized().y) > 0.99f;
    const Array<TerrainChunkTree::ActiveNode>& active = oChunkTree.GetActiveNodes();
    if (active.GetCount() == 0)
        return false;
    Array<uint32_t> subsets;
    Array<float> distances;
    float best = FLT_MAX;
    bool hit = false;
    for (const TerrainChunkTree::ActiveNode& entry : active)
    {
        const Object* object = oChunkTree.GetNodeAt(entry.iNode).pObject;
        const GFXMesh* mesh = GetQueryObjectMesh(object);
        if (!mesh)
            continue;
        // The ray is moved into the mesh's space by subtracting the translation from both ends.
        // Its length and direction stay the same, so distances from different nodes can be
        // compared directly. Rotation and scale of the object play no part.
        const Vector3 translation = object->ComputeGlobalTranslation();
        // Both arrays are reused from node to node and emptied first, so that hits of an earlier
        // node are not counted again.
        subsets.RemoveAll(false);
        distances.RemoveAll(false);
        if (!mesh->SearchIntersectingSubsets(Ray3(ray.origin - translation, ray.end - translation), subsets,
                                             &distances, nullptr))
            continue;
        for (float found : distances)
            best = std::min(best, found);
        if (distance)
            *distance = best;
        if (vertical)
            return true;
        hit = true;
    }
    return hit;
}

// Measures to the translation of each chunk's object, not to its box, and compares squared lengths
// to avoid the root. Chunks without an object are passed over, a tie keeps the lower index, and
// chunk is written only when the result is true.
bool Terrain::GetNearestChunk(uint32_t& chunk, const Vector3& point) const
{
    bool found = false;
    float best = 0.0f;
    for (uint32_t i = 0; i < aChunks.GetCount(); ++i)
    {
        const Object* object = aChunks[i]->GetObject();
        if (!object)
            continue;
        const float squared = (object->ComputeGlobalTranslation() - point).GetSquaredLength();
        if (!found || squared < best)
        {
            best = squared;
            chunk = i;
            found = true;
        }
    }
    return found;
}

// Computes the grid cell from the point's place in the terrain box, then confirms it against that
// chunk's own box. On false, chunk is left as it was.
bool Terrain::GetContainingChunk(uint32_t& chunk, const Vector3& point, bool ignoreHeight) const
{
    const Box& box = oBoundingBox;
    Vector3 probe = point;
    // Putting the probe at mid-height makes the vertical part of the box test pass, so only x and
    // z decide.
    if (ignoreHeight)
        probe.y = (box.min.y + box.max.y) * 0.5f;
    if (!IsInTerrainBox(box, probe))
        return false;
    const float width = box.max.x - box.min.x;
    const float depth = box.max.z - box.min.z;
    // A box with almost no extent on a side would divide by nearly zero; its fraction becomes 0,
    // which selects the first column or row.
    const float fx = std::fabs(width) < 1e-6f ? 0.0f : (point.x - box.min.x) / width;
    const float fz = std::fabs(depth) < 1e-6f ? 0.0f : (point.z - box.min.z) / depth;
    // A point on the maximum face lands in the last column or row.
    const uint16_t index =
        uint16_t(uint32_t(iGridWidth) * GetContainingCell(fz, iGridHeight) + GetContainingCell(fx, iGridWidth));
    if (index >= aChunks.GetCount())
        return false;
    const Box& chunkBox = aChunks[index]->GetBoundingBox();
    // The height is centred again because this chunk's vertical range can differ from that of the
    // whole terrain.
    if (ignoreHeight)
        probe.y = (chunkBox.min.y + chunkBox.max.y) * 0.5f;
    if (!IsInTerrainBox(chunkBox, probe))
        return false;
    chunk = index;
    return true;
}

// Samples every curve of the visible road layers coarsely, then again and again around the best
// sample with half the step. The best distance is shared by all curves, so a later one replaces
// the result only when it is strictly closer. With horizontal set, height is left out of the
// comparison, but closest is still the full point on the curve.
bool Terrain::FindClosestRoad(const Vector3& point, uint32_t& layer, uint32_t& curve, Vector3& closest,
                              float precision, bool horizontal) const
{
    // The outputs are reset before any early return. The layer value doubles as the "nothing
    // found" mark that the final return tests.
    layer = 0xFFFFFFFFu;
    curve = 0xFFFFFFFFu;
    closest = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    // A step that cannot shrink below a precision of 0 would never end the refinement.
    if (aRoadLayers.GetCount() == 0 || !(precision > 0.0f))
        return false;
    float best = FLT_MAX;
    auto measure = [&](const Vector3& q) {
        const float dx = q.x - point.x, dy = q.y - point.y, dz = q.z - point.z;
        return horizontal ? dx * dx + dz * dz : dx * dx + dy * dy + dz * dz;
    };
    for (uint32_t l = 0; l < aRoadLayers.GetCount(); ++l)
    {
        const TerrainRoadLayer& road = *aRoadLayers[l];
        if (road.GetFlags() & TerrainRoadLayer::kFlagHidden)
            continue;
        const Array<Curve3, kMemoryCategoryTerrain>& curves = road.GetCurves();
        for (uint32_t c = 0; c < curves.GetCount(); ++c)
        {
            const Curve3& shape = curves[c];
            const uint32_t n = shape.GetPointCount();
            if (n < 2)
                continue;
            float length = 0.0f;
            for (uint32_t p = 1; p < n; ++p)
                length += (shape.GetPointAt(p) - shape.GetPointAt(p - 1)).GetLength();
            float step = std::max(1.0f / float(n - 1), precision);
            float lo = 0.0f, hi = length, at = 0.0f;
            for (;;)
            {
                for (float m = lo; m <= hi; m += step)
                {
                    const Vector3 q = shape.Evaluate(m / length);
                    const float d = measure(q);
                    if (d < best)
                    {
                        best = d;
                        layer = l;
                        curve = c;
                        closest = q;
                        at = m;
                    }
                    // Past this the step no longer moves the sample.
                    if (m + step == m)
                        break;
                }
                // The new window reaches one old step to either side of the best sample and is cut
                // to the curve's ends. It has to be set before the step is halved, or it would
                // cover only half of that gap.
                hi = std::min(at + step, length);
                lo = std::max(at - step, 0.0f);
                step *= 0.5f;
                // With 5 points and a precision of 0.1, passes run at steps 0.25, 0.125 and
                // 0.0625; the next, 0.03125, is not above 0.05 and ends the loop. The other two
                // tests stop it when the step is too small to change a float of that size.
                if (step <= precision * 0.5f || lo + step == lo || at + step == at)
                    break;
            }
        }
    }
    return layer != 0xFFFFFFFFu;
}

// Appends count points to the array without clearing it. The first point is not repeated at the
// end, so a caller that draws a closed ring must join the last to the first.
bool Terrain::SearchActiveNodeProjectedCirclePoints(const Vector3& centre, float radius, uint32_t count,
                                                    Array<Vector3>& points) const
{
    if (count < 3)
        return false;
    const float share = 1.0f / float(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each angle is computed from i rather than summed, so rounding errors do not build up. A
        // count of 4 gives +x, +z, -x and -z.
        const float angle = float(i) * kQueryFullTurn * share;
        Vector3 at(std::cos(angle) * radius + centre.x, centre.y, std::sin(angle) * radius + centre.z);
        float height = 0.0f;
        // A point beyond the terrain keeps the centre's height instead of being dropped, so the
        // number of points added is always count.
        if (GetHeight(at.x, at.z, height))
            at.y = height;
        points.Add(at);
    }
    return true;
}

// Builds a flat quad at height 0, replacing what the array held. The inputs are crosswise:
// centre.x and size.x run along world z, centre.y and size.y along world x. A centre of (10, 20)
// with size (4, 6) spans x from 17 to 23 and z from 8 to 12.
bool Terrain::ComputeSplatVertices(const Vector2& centre, const Vector2& size, float /*unused*/,
                                   Array<GFXVertexV1N1T2>& vertices) const
{
    vertices.RemoveAll(false);
    const float halfAlongZ = size.x * 0.5f;
    const float halfAlongX = size.y * 0.5f;
    const struct
    {
        // The corners go round the quad in order. The texture coordinates run from -1 to 1, u
        // following z and v following x.
        float x, z, u, v;
    } corners[4] = {{centre.y - halfAlongX, centre.x - halfAlongZ, -1.0f, -1.0f},
                    {centre.y + halfAlongX, centre.x - halfAlongZ, -1.0f, 1.0f},
                    {centre.y + halfAlongX, centre.x + halfAlongZ, 1.0f, 1.0f},
                    {centre.y - halfAlongX, centre.x + halfAlongZ, 1.0f, -1.0f}};
    for (const auto& corner : corners)
    {
        // The normal and the second texture coordinate are left at zero.
        GFXVertexV1N1T2 vertex{};
        vertex.vPosition = Vector3(corner.x, 0.0f, corner.z);
        vertex.vTexCoord0 = Vector2(corner.u, corner.v);
        vertices.Add(vertex);
    }
    return true;
}

} // namespace Quarrion::EngineCore
