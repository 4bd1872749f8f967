#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Frustum;
class GFXIndexBuffer;
class GFXVertexBuffer;
class Matrix44;

// The triangles of one mesh subset sorted into a binary tree of axis-aligned boxes, so
// that each frame only the triangles of the boxes inside the view frustum are copied
// into an index buffer and drawn. Works on triangle lists of at most 65535 vertices
// (16-bit indices). Node 0 is the root; each child follows its parent and a child's
// whole subtree comes before its sibling (depth-first order).
//
// An inner node keeps only the triangles that fit in neither child's box; a leaf (at
// most 48 entries, or at the depth limit) keeps all it is given. The tree stores vertex
// indices only and keeps no reference to the buffers it was built from.
class GFXCullingTree
{
public:
    static constexpr uint32_t kNoChild = 0xFFFFFFFF;
    // Lists of this many entries or fewer (16 triangles) make a leaf.
    static constexpr uint32_t kLeafEntryCount = 48;

    struct Node
    {
        uint32_t iChildAbove = kNoChild; // at or above the split value
        uint32_t iChildBelow = kNoChild; // at or below the split value
        Array<uint16_t, kMemoryCategoryDefault> aTriangles; // three vertex indices each
        Box oBox;
    };

    GFXCullingTree() = default;
    ~GFXCullingTree() { Clear(); }
    GFXCullingTree(const GFXCullingTree&) = delete;
    GFXCullingTree& operator=(const GFXCullingTree&) = delete;

    // Builds the tree over the triangles of vb, through ib when given (null: vertices
    // 0, 1, 2 form the first triangle and so on), splitting at most maximumDepth times
    // along any path. False, with an empty tree, for no vertex buffer, one of 0 or more
    // than 65535 vertices or without whole positions, an index buffer of 0 indices, of
    // indices other than 2 or 4 bytes, or naming a vertex vb lacks, a box of all zero,
    // or a buffer that cannot be locked or holds less than it counts. Every read stays
    // inside the buffers' locked windows.
    bool Build(GFXVertexBuffer* vb, GFXIndexBuffer* ib, uint32_t maximumDepth);
    // The axis along which the node's box is longest: 1 x, 2 y, 3 z; ties go to the
    // later axis.
    uint8_t FindBestSplitAxis(uint32_t node) const;
    // The tight box of the positions the triangles use; all zero when nothing can be
    // read.
    Box ComputeRootNodeBoundingBox(GFXVertexBuffer* vb, GFXIndexBuffer* ib) const;
    void Clear();

    // Refills ib (2-byte indices) with the triangles of the nodes whose boxes are not
    // wholly outside the frustum and sets its in-use count to what was written, never
    // more than its index count. The frustum is in world space; matrix, when given, is
    // the object's global matrix (mesh space to world), and the boxes are tested against
    // the frustum brought into mesh space by it. False, with the buffer untouched, when
    // there is no buffer, its indices are not 2 bytes, or it cannot be locked.
    bool UpdateIB(GFXIndexBuffer* ib, const Frustum& frustum, const Matrix44* matrix = nullptr);

    uint32_t GetNodeCount() const { return aNodes.GetCount(); }
    const Node& GetNodeAt(uint32_t index) const { return aNodes[index]; }

private:
    void BuildRecursive(uint32_t node, uint32_t depth, const GFXVertexBuffer& vb,
                        const Array<uint16_t, kMemoryCategoryDefault>& list);
    uint32_t AppendNode(const Box& box);
    void UpdateIBRecursive(uint32_t node, GFXIndexBuffer& ib, const Frustum& frustum) const;

    Array<Node, kMemoryCategoryDefault> aNodes;
};

} // namespace Quarrion::EngineCore
