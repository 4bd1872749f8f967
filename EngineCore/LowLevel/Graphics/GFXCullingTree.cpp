#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"

#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using IndexList = Array<uint16_t, kMemoryCategoryDefault>;

// Splits go no deeper than this whatever the caller asks: the recursion stays shallow
// even when no split separates anything (every corner at one point).
constexpr uint32_t kDeepestSplit = 64;

// The position of a vertex of a locked buffer.
Vector3 CullingVertexPosition(const GFXVertexBuffer& vb, uint32_t vertex)
{
    Vector3 p;
    std::memcpy(&p, vb.GetLockedData() + static_cast<size_t>(vertex) * vb.GetStride() + vb.GetPositionOffset(),
                sizeof(p));
    return p;
}

// Whether every vertex of vb holds a whole position, and ib (when given) indices of a
// size the tree reads: other buffers are never read.
bool CullingBuffersReadable(const GFXVertexBuffer& vb, const GFXIndexBuffer* ib)
{
    return vb.GetPositionOffset() != GFXVertexBuffer::kNoElement &&
           vb.GetPositionOffset() + sizeof(Vector3) <= vb.GetStride() &&
           (!ib || ib->GetIndexSize() == 2 || ib->GetIndexSize() == 4);
}

// The vertex that entry i of the triangle list names: index i of the locked ib (i below
// its locked count), or i itself without one.
uint32_t CullingEntryVertex(const GFXIndexBuffer* ib, uint32_t i)
{
    if (!ib)
        return i;
    const uint8_t* at = ib->GetLockedData() + static_cast<size_t>(i) * ib->GetIndexSize();
    if (ib->GetIndexSize() == 2)
    {
        uint16_t index;
        std::memcpy(&index, at, sizeof(index));
        return index;
    }
    uint32_t index;
    std::memcpy(&index, at, sizeof(index));
    return index;
}

float AxisCoordinate(const Vector3& p, uint8_t axis)
{
    return axis == 1 ? p.x : (axis == 2 ? p.y : p.z);
}

void SetAxisCoordinate(Vector3& p, uint8_t axis, float value)
{
    (axis == 1 ? p.x : (axis == 2 ? p.y : p.z)) = value;
}

bool ContainsPoint(const Box& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

void WidenBox(Box& box, const Vector3& p)
{
    box.min = Vector3(std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z));
    box.max = Vector3(std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z));
}

bool AppendEntries(IndexList& list, const uint16_t* entries, uint32_t count)
{
    const uint32_t first = list.AddEmpty(count, false);
    if (first == IndexList::kInvalidIndex)
        return false;
    std::memcpy(&list[first], entries, count * sizeof(uint16_t));
    return true;
}
} // namespace

void GFXCullingTree::Clear()
{
    aNodes.RemoveAll(true);
}

uint32_t GFXCullingTree::AppendNode(const Box& box)
{
    const uint32_t index = aNodes.AddEmpty(1, true);
    if (index != Array<Node, kMemoryCategoryDefault>::kInvalidIndex)
        aNodes[index].oBox = box;
    return index;
}

Box GFXCullingTree::ComputeRootNodeBoundingBox(GFXVertexBuffer* vb, GFXIndexBuffer* ib) const
{
    Box box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    if (!vb || !CullingBuffersReadable(*vb, ib))
        return box;
    if (ib && !ib->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
        return box;
    if (!vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
    {
        if (ib)
            ib->Unlock();
        return box;
    }
    // Reads stay inside the two windows, whatever counts the buffers report.
    const uint32_t entries = ib ? ib->GetLockedCount() : vb->GetLockedCount();
    bool first = true;
    for (uint32_t i = 0; i < entries; ++i)
    {
        const uint32_t vertex = CullingEntryVertex(ib, i);
        // An index naming a vertex the buffer lacks reads nothing.
        if (vertex >= vb->GetLockedCount())
            continue;
        const Vector3 p = CullingVertexPosition(*vb, vertex);
        if (first)
            box = Box(p, p);
        else
            WidenBox(box, p);
        first = false;
    }
    vb->Unlock();
    if (ib)
        ib->Unlock();
    return box;
}

uint8_t GFXCullingTree::FindBestSplitAxis(uint32_t node) const
{
    const Box& box = aNodes[node].oBox;
    const float x = std::fabs(box.max.x - box.min.x);
    const float y = std::fabs(box.max.y - box.min.y);
    const float z = std::fabs(box.max.z - box.min.z);
    if (x > y && x > z)
        return 1;
    return y > z ? 2 : 3;
}

bool GFXCullingTree::Build(GFXVertexBuffer* vb, GFXIndexBuffer* ib, uint32_t maximumDepth)
{
    Clear();
    if (!vb || vb->GetVertexCount() == 0 || vb->GetVertexCount() > 65535 || !CullingBuffersReadable(*vb, ib) ||
        (ib && ib->GetIndexCount() == 0))
        return false;
    const uint32_t entryCount = ib ? ib->GetIndexCount() : vb->GetVertexCount();
    aNodes.Grow(entryCount / 3);
    const Box root = ComputeRootNodeBoundingBox(vb, ib);
    const bool allZero = root.min.x == 0.0f && root.min.y == 0.0f && root.min.z == 0.0f && root.max.x == 0.0f &&
                         root.max.y == 0.0f && root.max.z == 0.0f;
    if (allZero || AppendNode(root) == Array<Node, kMemoryCategoryDefault>::kInvalidIndex)
    {
        Clear();
        return false;
    }
    IndexList list;
    if (list.AddEmpty(entryCount, false) == IndexList::kInvalidIndex ||
        (ib && !ib->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0)))
    {
        Clear();
        return false;
    }
    // A buffer whose storage holds fewer entries than it counts gets no tree.
    bool inRange = !ib || ib->GetLockedCount() == entryCount;
    for (uint32_t i = 0; inRange && i < entryCount; ++i)
    {
        const uint32_t vertex = CullingEntryVertex(ib, i);
        // Indices from a pack may name vertices the buffer lacks: such a subset gets no
        // tree, rather than a walk past its vertices.
        inRange = vertex < vb->GetVertexCount();
        list[i] = static_cast<uint16_t>(vertex);
    }
    if (ib)
        ib->Unlock();
    if (!inRange || !vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
    {
        Clear();
        return false;
    }
    if (vb->GetLockedCount() != vb->GetVertexCount())
    {
        vb->Unlock();
        Clear();
        return false;
    }
    // Only whole triangles are sorted.
    list.RemoveAt(entryCount - entryCount % 3, entryCount % 3);
    BuildRecursive(0, maximumDepth < kDeepestSplit ? maximumDepth : kDeepestSplit, *vb, list);
    vb->Unlock();
    aNodes.FreeExtra();
    return true;
}

void GFXCullingTree::BuildRecursive(uint32_t node, uint32_t depth, const GFXVertexBuffer& vb, const IndexList& list)
{
    const uint32_t count = list.GetCount();
    if (count == 0)
        return;
    if (depth == 0 || count <= kLeafEntryCount)
    {
        AppendEntries(aNodes[node].aTriangles, &list[0], count);
        return;
    }
    const uint8_t axis = FindBestSplitAxis(node);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += AxisCoordinate(CullingVertexPosition(vb, list[i]), axis);
    const float mean = sum / static_cast<float>(count);
    float split = AxisCoordinate(CullingVertexPosition(vb, list[0]), axis);
    for (uint32_t i = 1; i < count; ++i)
    {
        const float c = AxisCoordinate(CullingVertexPosition(vb, list[i]), axis);
        if (std::fabs(c - mean) < std::fabs(split - mean))
            split = c;
    }
    Box above = aNodes[node].oBox;
    Box below = above;
    SetAxisCoordinate(above.min, axis, split);
    SetAxisCoordinate(below.max, axis, split);

    IndexList listAbove;
    IndexList listBelow;
    IndexList own;
    for (uint32_t t = 0; t + 2 < count; t += 3)
    {
        const Vector3 a = CullingVertexPosition(vb, list[t]);
        const Vector3 b = CullingVertexPosition(vb, list[t + 1]);
        const Vector3 c = CullingVertexPosition(vb, list[t + 2]);
        IndexList& target = ContainsPoint(above, a) && ContainsPoint(above, b) && ContainsPoint(above, c) ? listAbove
                            : ContainsPoint(below, a) && ContainsPoint(below, b) && ContainsPoint(below, c)
                                ? listBelow
                                : own;
        AppendEntries(target, &list[t], 3);
    }
    if (own.GetCount() != 0)
        AppendEntries(aNodes[node].aTriangles, &own[0], own.GetCount());
    if (listAbove.GetCount() != 0)
    {
        const uint32_t child = AppendNode(above);
        if (child != Array<Node, kMemoryCategoryDefault>::kInvalidIndex)
        {
            aNodes[node].iChildAbove = child;
            BuildRecursive(child, depth - 1, vb, listAbove);
        }
    }
    if (listBelow.GetCount() != 0)
    {
        const uint32_t child = AppendNode(below);
        if (child != Array<Node, kMemoryCategoryDefault>::kInvalidIndex)
        {
            aNodes[node].iChildBelow = child;
            BuildRecursive(child, depth - 1, vb, listBelow);
        }
    }
}

bool GFXCullingTree::UpdateIB(GFXIndexBuffer* ib, const Frustum& frustum, const Matrix44* matrix)
{
    if (!ib || ib->GetIndexSize() != 2 || !ib->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0))
        return false;
    ib->SetInUseCount(0);
    // The node boxes are in the mesh's own space: the frustum is brought there by the
    // object's matrix rather than every box to the world.
    const Frustum objectFrustum = matrix ? frustum.InSpaceOf(*matrix) : frustum;
    if (aNodes.GetCount() != 0)
        UpdateIBRecursive(0, *ib, objectFrustum);
    ib->Unlock();
    return true;
}

void GFXCullingTree::UpdateIBRecursive(uint32_t node, GFXIndexBuffer& ib, const Frustum& frustum) const
{
    // The second child continues in this call, so the recursion goes only as deep as
    // the chains of first children.
    while (node != kNoChild)
    {
        const Node& current = aNodes[node];
        if (!frustum.IntersectFast(current.oBox))
            return;
        const uint32_t entries = current.aTriangles.GetCount();
        const uint32_t written = ib.GetInUseCount();
        // A tree that outlived a change of its subset's buffers may hold more than the
        // buffer has room for: only what fits in the open window is copied.
        const uint32_t room = ib.GetLockedCount() > written ? ib.GetLockedCount() - written : 0;
        const uint32_t copied = entries < room ? entries : room;
        if (copied != 0)
        {
            std::memcpy(ib.GetLockedData() + static_cast<size_t>(written) * 2, &current.aTriangles[0],
                        copied * sizeof(uint16_t));
            ib.SetInUseCount(written + copied);
        }
        if (current.iChildAbove != kNoChild)
            UpdateIBRecursive(current.iChildAbove, ib, frustum);
        node = current.iChildBelow;
    }
}

} // namespace Quarrion::EngineCore
