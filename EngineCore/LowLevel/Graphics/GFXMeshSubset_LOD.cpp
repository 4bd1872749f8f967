// Reduced levels of detail of a mesh subset by repeated edge collapse: vertices are
// never moved, added or merged; a collapse retargets the indices of one vertex to its
// neighbour and drops the triangles that degenerate.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Quarrion::EngineCore
{

namespace
{

constexpr uint32_t kNoLODVertex = 0xFFFFFFFF;
// Lies below any real score: with unit normals and a length of at most the box diagonal, scores
// run from -2 to 3.
constexpr float kWorstEdgeScore = -999999.0f;

bool IsBorderVertex(const Array<uint32_t>& border, uint32_t vertex)
{
    for (uint32_t b : border)
        if (b == vertex)
            return true;
    return false;
}

// Takes a triangle number, not an offset into the indices, and accepts the two corners in either
// order.
bool TriangleHasCorners(const Array<uint32_t>& indices, uint32_t triangle, uint32_t a, uint32_t b)
{
    const uint32_t* c = &indices[3 * triangle];
    return (c[0] == a || c[1] == a || c[2] == a) && (c[0] == b || c[1] == b || c[2] == b);
}

// Ignores direction, because two neighbouring triangles with the same winding run along their
// common side in opposite directions.
bool SameLODEdge(const GFXMeshSubset::GFXLODEdge& e, uint32_t a, uint32_t b)
{
    return (e.iRemovedVertex == a && e.iKeptVertex == b) || (e.iRemovedVertex == b && e.iKeptVertex == a);
}

} // namespace

// Collects the sides that two triangles share and the vertices on sides that belong to one
// triangle only. Sides are matched by index, not by position, so a seam of duplicated vertices
// counts as border. A quad of (0,1,2) and (0,2,3) shares only 0-2, whose ends both lie on the
// border, so the result is false. The time grows with the square of the triangle count.
bool GFXMeshSubset::FindCollapsableEdgeList(Array<GFXLODEdge>& edges, Array<uint32_t>& border) const
{
    if (!pVB || !pIB)
        return false;
    edges.RemoveAll(false);
    border.RemoveAll(false);
    Array<uint32_t> indices;
    if (CopyIndices(*pIB, indices))
    {
        const uint32_t triangleCount = indices.GetCount() / 3;
        for (uint32_t j = 0; j < triangleCount; ++j)
        {
            const uint32_t c[3] = {indices[3 * j], indices[3 * j + 1], indices[3 * j + 2]};
            for (uint32_t side = 0; side < 3; ++side)
            {
                const uint32_t a = c[side], b = c[(side + 1) % 3];
                bool shared = false;
                for (uint32_t k = 0; k < triangleCount && !shared; ++k)
                    shared = k != j && TriangleHasCorners(indices, k, a, b);
                if (shared)
                {
                    GFXLODEdge edge;
                    edge.iRemovedVertex = a;
                    edge.iKeptVertex = b;
                    edges.Add(edge);
                    continue;
                }
                if (!IsBorderVertex(border, a))
                    border.Add(a);
                if (!IsBorderVertex(border, b))
                    border.Add(b);
            }
        }
    }
    // A shared side is entered once from each of its triangles, and only the first entry stays.
    // After a removal k stands still, since the next entry has moved into its place.
    for (uint32_t i = 0; i < edges.GetCount(); ++i)
        for (uint32_t k = i + 1; k < edges.GetCount();)
        {
            if (SameLODEdge(edges[k], edges[i].iRemovedVertex, edges[i].iKeptVertex))
                edges.RemoveAt(k, 1);
            else
                ++k;
        }
    // An edge whose removed vertex is on the border collapses the other way, or not at
    // all when both ends are: the outline of the subset keeps its shape.
    for (uint32_t i = 0; i < edges.GetCount();)
    {
        GFXLODEdge& edge = edges[i];
        if (border.GetCount() == 0 || !IsBorderVertex(border, edge.iRemovedVertex))
            ++i;
        else if (!IsBorderVertex(border, edge.iKeptVertex))
        {
            // From here on a removed vertex is not a border vertex, a rule CollapseEdge keeps up
            // as it redirects edges.
            const uint32_t removed = edge.iRemovedVertex;
            edge.iRemovedVertex = edge.iKeptVertex;
            edge.iKeptVertex = removed;
            ++i;
        }
        else
            edges.RemoveAt(i, 1);
    }
    return edges.GetCount() != 0;
}

// Carries out the best single collapse: picks an edge, points its removed vertex o at its kept
// vertex t, repairs the edge list and cuts out the triangles that lost a side. The buffer must be
// locked for reading and have normals, and edges must not be empty. removedTriangles returns
// offsets into the indices as they were before the cut.
bool GFXMeshSubset::CollapseEdge(Array<GFXLODEdge>& edges, Array<uint32_t>& border, Array<uint32_t>& indices,
                                 GFXVertexBuffer* vb, Array<uint32_t>& removedTriangles) const
{
    // A box of no size makes every length term 0.
    const float diagonal = (vBoxMin - vBoxMax).GetLength();
    float best = kWorstEdgeScore;
    uint32_t o = kNoLODVertex;
    uint32_t t = kNoLODVertex;
    for (const GFXLODEdge& edge : edges)
    {
        const Vector3 pa = ReadElement(*vb, edge.iRemovedVertex, vb->GetPositionOffset());
        const Vector3 pb = ReadElement(*vb, edge.iKeptVertex, vb->GetPositionOffset());
        const Vector3 na = ReadElement(*vb, edge.iRemovedVertex, vb->GetNormalOffset());
        const Vector3 nb = ReadElement(*vb, edge.iKeptVertex, vb->GetNormalOffset());
        const float length = diagonal > 0.0f ? (pa - pb).GetLength() / diagonal : 0.0f;
        // Short edges between similar normals go first. Equal normals and a length of a tenth of
        // the diagonal score 2.9, while normals at right angles and a twentieth score 0.95. On a
        // tie the earlier edge wins.
        const float score = 1.0f - length + 2.0f * na.Dot(nb);
        if (score > best)
        {
            best = score;
            o = edge.iRemovedVertex;
            t = edge.iKeptVertex;
        }
    }
    for (uint32_t& index : indices)
        if (index == o)
            index = t;
    // When t lies on the border, an edge that lost o must not name t as its removed vertex, or a
    // later collapse would pull the outline in.
    const bool keptOnBorder = border.GetCount() != 0 && IsBorderVertex(border, t);
    for (uint32_t i = 0; i < edges.GetCount();)
    {
        GFXLODEdge& edge = edges[i];
        if (edge.iKeptVertex == o)
            edge.iKeptVertex = t;
        if (edge.iRemovedVertex == o)
        {
            if (!keptOnBorder)
                edge.iRemovedVertex = t;
            else if (!IsBorderVertex(border, edge.iKeptVertex))
            {
                // The other end is inside, so the edge is turned round and t becomes the vertex
                // that stays.
                edge.iRemovedVertex = edge.iKeptVertex;
                edge.iKeptVertex = t;
            }
            else
            {
                // With both ends on the border the edge can no longer collapse. The edge just
                // collapsed also leaves here if t is on the border.
                edges.RemoveAt(i, 1);
                continue;
            }
        }
        ++i;
    }
    // If t is not on the border, the collapsed edge has become t-t and is taken out here.
    for (uint32_t i = 0; i < edges.GetCount();)
    {
        if (edges[i].iRemovedVertex == t && edges[i].iKeptVertex == t)
            edges.RemoveAt(i, 1);
        else
            ++i;
    }
    removedTriangles.RemoveAll(false);
    // Each row names two corners to compare and then the corner left over.
    static constexpr uint32_t kPairs[3][3] = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}};
    for (uint32_t k = 0; k + 3 <= indices.GetCount(); k += 3)
        for (const uint32_t* pair : kPairs)
        {
            if (indices[k + pair[0]] != t || indices[k + pair[1]] != t)
                continue;
            removedTriangles.Add(k);
            // The two sides that led from o and t to this corner are now the same side, and its
            // entries are dropped from the candidates.
            const uint32_t other = indices[k + pair[2]];
            for (uint32_t i = 0; i < edges.GetCount();)
            {
                if (SameLODEdge(edges[i], t, other))
                    edges.RemoveAt(i, 1);
                else
                    ++i;
            }
            // One match is enough; going on could list the same triangle twice.
            break;
        }
    // The offsets ascend, and each earlier cut has moved the rest down by 3. Offsets 3 and 9 are
    // therefore cut at 3 and 6.
    for (uint32_t i = 0; i < removedTriangles.GetCount(); ++i)
        indices.RemoveAt(removedTriangles[i] - 3 * i, 3);
    return removedTriangles.GetCount() != 0;
}

// Adds a level of detail with roughly the share keep of the triangles. Collapses work on a copy of
// the indices, so the level reuses the subset's vertices and the full index buffer stays as it is.
// Returns how many edges could still collapse; 0 can mean that none are left or that the subset
// did not qualify.
uint32_t GFXMeshSubset::GenerateLOD(float threshold, float keep)
{
    if (!pVB || pVB->GetPositionOffset() == GFXVertexBuffer::kNoElement ||
        pVB->GetNormalOffset() == GFXVertexBuffer::kNoElement)
        return 0;
    if (!pIB)
    {
        BuildIB();
        OptimizeIB();
    }
    Array<GFXLODEdge> edges;
    Array<uint32_t> border;
    Array<uint32_t> indices;
    if (!pIB || !CopyIndices(*pIB, indices))
        return 0;
    // The collapse reads vertices through these indices without further checks.
    for (uint32_t index : indices)
        if (index >= pVB->GetVertexCount())
            return 0;
    if (!FindCollapsableEdgeList(edges, border))
        return 0;
    const uint32_t fullCount = indices.GetCount();
    uint32_t removedFaces = 0;
    if (pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        float share = (1.0f - keep) * static_cast<float>(fullCount) * 0.33333334f;
        // Converting a negative float to an unsigned integer is undefined, so keep above 1 is
        // turned into 0 here. For 300 indices and keep 0.25 the target is 75 triangles.
        const uint32_t target = share > 0.0f ? static_cast<uint32_t>(share) : 0;
        Array<uint32_t> removedTriangles;
        // The body runs before the target is tested, so even a target of 0 makes one collapse. The
        // loop also ends at the first collapse that removes no triangle.
        do
        {
            const bool removed = CollapseEdge(edges, border, indices, pVB, removedTriangles);
            removedFaces += removedTriangles.GetCount();
            if (!removed)
                break;
        } while (edges.GetCount() != 0 && removedFaces < target);
        pVB->Unlock();
    }
    if (indices.GetCount() != 0)
    {
        GFXIndexBuffer* level = nullptr;
        if (GFXIndexBuffer::Create(4, GFXVertexBuffer::kUsageStatic, indices.GetCount(), &level))
        {
            if (level->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
            {
                for (uint32_t i = 0; i < indices.GetCount(); ++i)
                    WriteIndex(level->GetLockedData(), 4, i, indices[i]);
                level->Unlock();
                level->Optimize();
            }
            // The release that follows gives back the reference from Create, so the level lives on
            // only through the subset.
            AddLOD(level, threshold);
            level->Release();
        }
        // The percentage compares index counts. fullCount cannot be 0 here, since an edge was
        // found in the full list.
        Log::MessageF(kLogCategoryNone, "%d faces removed ( %d%% left )", static_cast<int>(removedFaces),
                      static_cast<int>(static_cast<float>(indices.GetCount()) / static_cast<float>(fullCount) * 100.0f));
        iFlags |= kFlagHasLOD;
    }
    return edges.GetCount();
}

} // namespace Quarrion::EngineCore
