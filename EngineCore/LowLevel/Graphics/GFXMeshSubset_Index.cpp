// The index tools of a mesh subset: the position finder, welding and compaction of
// the vertices, de-indexing and the pruning of unused joints.
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Half-width of the distance range a search accepts. Callers that compare positions with a
// tolerance need that tolerance to be well below it.
constexpr float kPositionFinderWindow = 0.001f;
// Marks both the end of a member list and a value that no index reads any more.
constexpr uint32_t kNoWeldMember = 0xFFFFFFFF;

// The welded groups: each current index value heads a linked list of the original
// values that now read as it, so that "replace every index equal to j by i" is one
// splice however many indices it touches.
struct WeldGroups
{
    // Head and tail are looked up by current value, next by original value. Each original value is
    // in exactly one list at any time.
    Array<uint32_t> aHead;
    Array<uint32_t> aTail;
    Array<uint32_t> aNext;

    // Each value starts as a group holding only itself. On failure the groups must not be used.
    bool Init(uint32_t count)
    {
        if (aHead.AddEmpty(count, false) == Array<uint32_t>::kInvalidIndex ||
            aTail.AddEmpty(count, false) == Array<uint32_t>::kInvalidIndex ||
            aNext.AddEmpty(count, false) == Array<uint32_t>::kInvalidIndex)
            return false;
        for (uint32_t v = 0; v < count; ++v)
        {
            aHead[v] = aTail[v] = v;
            aNext[v] = kNoWeldMember;
        }
        return true;
    }
    bool IsReferenced(uint32_t value) const { return aHead[value] != kNoWeldMember; }
    // Every index reading from now reads to.
    void Move(uint32_t from, uint32_t to)
    {
        // Moving a group onto itself would link its tail to its own head and then clear that head,
        // losing its members.
        if (from == to || !IsReferenced(from))
            return;
        // After Move(3, 1) value 1 heads the list 1, 3; Move(1, 0) then makes it 0, 1, 3 and
        // leaves 1 empty. A target emptied earlier takes the list over as it is, since its old
        // tail no longer counts.
        if (IsReferenced(to))
            aNext[aTail[to]] = aHead[from];
        else
            aHead[to] = aHead[from];
        aTail[to] = aTail[from];
        aHead[from] = kNoWeldMember;
    }
    // Original value -> the value it reads as now.
    void Resolve(Array<uint32_t>& mapping) const
    {
        // As the lists together contain each original value once, this fills every entry of
        // mapping, which must have room for as many values as Init was given.
        for (uint32_t value = 0; value < aHead.GetCount(); ++value)
            for (uint32_t member = aHead[value]; member != kNoWeldMember; member = aNext[member])
                mapping[member] = value;
    }
};

bool IndicesBelow(const Array<uint32_t>& indices, uint32_t count)
{
    for (uint32_t index : indices)
        if (index >= count)
            return false;
    return true;
}

} // namespace

// Ascending order for qsort, which moves elements as raw bytes and leaves the order of equal
// distances open. IndexDist therefore has to stay trivially copyable.
int GFXMeshSubset::GFXMeshSubsetIndexDistArray_SortFunc(const void* a, const void* b)
{
    const float first = static_cast<const IndexDist*>(a)->fDistance;
    const float second = static_cast<const IndexDist*>(b)->fDistance;
    if (first > second)
        return 1;
    return first == second ? 0 : -1;
}

// Prepares the position search. Points closer together than the window differ by less than that in
// their distance to any fixed point, so neighbours in space are also neighbours in the sorted
// list. distances keeps the input order: lengths 3 and 1 give distances {3, 1} and sorted indices
// {1, 0}.
void GFXMeshSubset::SortByDistance(const Vector3* points, uint32_t count, const Vector3& minimum,
                                   Array<float>& distances, Array<IndexDist>& sorted)
{
    distances.RemoveAll(false);
    sorted.RemoveAll(false);
    if (count == 0 || distances.AddEmpty(count, false) == Array<float>::kInvalidIndex ||
        sorted.AddEmpty(count, false) == Array<IndexDist>::kInvalidIndex)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        distances[i] = (points[i] - minimum).GetLength();
        sorted[i].iIndex = i;
        sorted[i].fDistance = distances[i];
    }
    std::qsort(sorted.GetItems(), count, sizeof(IndexDist), &GFXMeshSubsetIndexDistArray_SortFunc);
}

void GFXMeshSubset::FindCandidates(const Array<IndexDist>& sorted, float distance, Array<uint32_t>& candidates)
{
    candidates.RemoveAll(false);
    const uint32_t count = sorted.GetCount();
    // The search below needs at least one entry; with none, hi could not reach lo + 1.
    if (count == 0)
        return;
    uint32_t lo = 0;
    uint32_t hi = count;
    // Narrows down to the last entry below the window, or to entry 0. Entries from hi on are known
    // to lie at or above the lower limit, while entry 0 may not have been tested.
    while (hi != lo + 1)
    {
        const uint32_t mid = (lo + hi) / 2;
        if (sorted[mid].fDistance >= distance - kPositionFinderWindow)
            hi = mid;
        else
            lo = mid;
    }
    // The start may lie below the window, so the absolute difference is tested as well. For
    // distances 1.0, 2.0, 2.0005, 3.0 and a search at 2.0 the scan starts at 1.0, rejects it,
    // takes the next two and stops at 3.0.
    for (uint32_t k = lo; k < count && sorted[k].fDistance < distance + kPositionFinderWindow; ++k)
        if (std::fabs(sorted[k].fDistance - distance) < kPositionFinderWindow)
            candidates.Add(sorted[k].iIndex);
}

// Welds vertices that compare equal, drops those no index uses and moves the rest together.
// Indices are edited in a 32-bit copy and written back last. The result is false only when there
// is no index buffer.
bool GFXMeshSubset::OptimizeIB()
{
    if (!pIB)
        return false;
    if (pIB->GetIndexCount() <= 2 || (pIB->GetIndexSize() != 2 && pIB->GetIndexSize() != 4))
        return true;
    ComputeBoundingBox();
    Array<uint32_t> indices;
    // The range check comes before any lock because the indices are used below as subscripts into
    // arrays of vertexCount entries.
    if (pVB && pVB->GetPositionOffset() != GFXVertexBuffer::kNoElement && CopyIndices(*pIB, indices) &&
        IndicesBelow(indices, pVB->GetVertexCount()) &&
        pIB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        if (pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        {
            const uint32_t vertexCount = pVB->GetVertexCount();
            Array<Vector3> positions;
            Array<float> distances;
            Array<IndexDist> sorted;
            Array<uint32_t> candidates;
            Array<uint32_t> mapping;
            Array<uint8_t> used;
            WeldGroups groups;
            if (used.AddEmpty(vertexCount, false) != Array<uint8_t>::kInvalidIndex &&
                positions.AddEmpty(vertexCount, true) != Array<Vector3>::kInvalidIndex &&
                mapping.AddEmpty(vertexCount, false) != Array<uint32_t>::kInvalidIndex && groups.Init(vertexCount))
            {
                for (uint32_t v = 0; v < vertexCount; ++v)
                    positions[v] = ReadElement(*pVB, v, pVB->GetPositionOffset());
                // Weld: later references overwrite earlier ones, so a group of identical
                // vertices ends up read through its highest member below the last vertex.
                SortByDistance(positions.GetItems(), vertexCount, vBoxMin, distances, sorted);
                // Takes over each equal vertex that is still read, including lower ones. With 0, 2
                // and 3 equal among five vertices, step 0 moves 2 and 3 to 0, step 2 moves 0 to 2,
                // and step 3 moves 2 to 3.
                for (uint32_t i = 0; i + 1 < vertexCount; ++i)
                {
                    FindCandidates(sorted, distances[i], candidates);
                    for (uint32_t j : candidates)
                        if (j != i && groups.IsReferenced(j) && pVB->Compare(i, j))
                            groups.Move(j, i);
                }
                groups.Resolve(mapping);
                for (uint32_t& index : indices)
                    index = mapping[index];

                // Drop the vertices no index uses: mapping becomes the number of unused
                // vertices below each one.
                Array<uint32_t> usedVertices;
                std::memset(used.GetItems(), 0, vertexCount);
                for (uint32_t index : indices)
                    used[index] = 1;
                // With vertices 1, 3 and 4 of five in use, mapping becomes {0, 1, 1, 2, 2}, so
                // indices 1, 3 and 4 turn into 0, 1 and 2.
                uint32_t unusedBelow = 0;
                for (uint32_t v = 0; v < vertexCount; ++v)
                {
                    mapping[v] = unusedBelow;
                    if (used[v])
                        usedVertices.Add(v);
                    else
                        ++unusedBelow;
                }
                const uint32_t usedCount = usedVertices.GetCount();
                if (unusedBelow != 0)
                    for (uint32_t& index : indices)
                        index -= mapping[index];
                // Compact: used vertex k comes from s >= k, so nothing is overwritten
                // before it is copied.
                for (uint32_t k = 0; k < usedCount; ++k)
                {
                    const uint32_t s = usedVertices[k];
                    // The copy is skipped when the slot already holds an equal vertex.
                    if (s != k && !pVB->Compare(k, s))
                        std::memcpy(pVB->GetLockedData() + static_cast<size_t>(k) * pVB->GetStride(),
                                    pVB->GetLockedData() + static_cast<size_t>(s) * pVB->GetStride(),
                                    pVB->GetStride());
                }
                // Two-byte indices cannot overflow here: the new values are below usedCount, which
                // is at most the number of different values the indices had before.
                for (uint32_t i = 0; i < indices.GetCount(); ++i)
                    WriteIndex(pIB->GetLockedData(), pIB->GetIndexSize(), i, indices[i]);
                pVB->Unlock();
                // Cuts off the tail left behind by the compaction, once the indices refer only to
                // the first usedCount vertices.
                pVB->Resize(usedCount);
            }
            else
                pVB->Unlock();
        }
        pIB->Unlock();
    }
    // Runs even when the weld was skipped.
    pIB->Optimize();
    return true;
}

// Gives each index its own vertex, so a quad of 4 vertices and 6 indices becomes 6 vertices. Each
// early return leaves the old buffers in place, and callers see this from pIB still being set.
void GFXMeshSubset::RemoveIB()
{
    if (!pVB || pVB->GetVertexCount() == 0 || !pIB || ePrimitiveType != kPrimitiveTypeTriangleList)
        return;
    Array<uint32_t> indices;
    if (!CopyIndices(*pIB, indices) || !IndicesBelow(indices, pVB->GetVertexCount()))
        return;
    GFXVertexBuffer* flat = nullptr;
    if (!GFXVertexBuffer::Create(pVB->GetVertexFormat(), pVB->GetUsage(), indices.GetCount(), &flat))
        return;
    // Every format is copied whole: the new vertices take the bytes of the format's
    // stride, which hold all its elements.
    const uint32_t stride = flat->GetStride();
    // The stride test keeps each copy from reading past the end of a source vertex. The lock comes
    // last, so when copied is false the new buffer is not locked.
    const bool copied = stride <= pVB->GetStride() && indices.GetCount() != 0 &&
                        flat->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    if (copied)
    {
        if (pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
        {
            for (uint32_t i = 0; i < indices.GetCount(); ++i)
                std::memcpy(flat->GetLockedData() + static_cast<size_t>(i) * stride,
                            pVB->GetLockedData() + static_cast<size_t>(indices[i]) * pVB->GetStride(), stride);
            pVB->Unlock();
            flat->Unlock();
        }
        else
        {
            // Here the new buffer is already locked, unlike in the branch below, so it is unlocked
            // before its release.
            flat->Unlock();
            flat->Release();
            return;
        }
    }
    else
    {
        // A lock that fails leaves the subset as it was.
        flat->Release();
        return;
    }
    // This setting is not part of the vertex bytes, so the copy above does not carry it over.
    flat->SetLightMapTexCoordSet(pVB->GetLightMapTexCoordSet());
    if (flat->HasSkinData())
        flat->CalculateSkinningMaxWeights();
    SetVB(flat);
    // Gives back the reference from Create; the subset keeps the buffer through SetVB.
    flat->Release();
    SetIB(nullptr);
    // Levels of detail index the old vertices and the tangent buffer has one entry per old vertex,
    // so neither fits the new numbering.
    RemoveAllLOD();
    RemoveTangentSpace();
}

// Removes the joints that no vertex uses with a non-zero weight and renumbers the joint indices in
// the vertices to match the shortened list.
void GFXMeshSubset::RemoveUnusedInfluencingJoints()
{
    if (!(iFlags & kFlagSkinned) || !pVB || !pVB->HasSkinData() ||
        pVB->GetJointIndicesOffset() == GFXVertexBuffer::kNoElement ||
        !pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return;
    const uint32_t vertexCount = pVB->GetVertexCount();
    const uint8_t stride = pVB->GetStride();
    uint8_t* weights = pVB->GetLockedData() + pVB->GetSkinWeightsOffset();
    uint8_t* joints = pVB->GetLockedData() + pVB->GetJointIndicesOffset();
    // One entry for each value a joint index of one byte can take.
    bool used[256] = {};
    for (uint32_t v = 0; v < vertexCount; ++v)
        for (uint32_t k = 0; k < 4; ++k)
            if (weights[static_cast<size_t>(v) * stride + k] != 0)
                used[joints[static_cast<size_t>(v) * stride + k]] = true;
    const uint32_t listed = aInfluencingJoints.GetCount() % 256;
    // Runs from the end so that a removal shifts only entries already handled. The flags in used,
    // which follow the original numbering, stay valid for the entries still to come.
    for (uint32_t u = listed; u-- > 0;)
    {
        if (used[u])
            continue;
        for (uint32_t v = 0; v < vertexCount; ++v)
            for (uint32_t k = 0; k < 4; ++k)
            {
                uint8_t& joint = joints[static_cast<size_t>(v) * stride + k];
                // Indices above u follow the shift. An index equal to u can occur only with weight
                // 0 and moves down too, while 0 is kept from wrapping to 255. Removing u = 2 turns
                // 4, 3, 2, 0 into 3, 2, 1, 0.
                if (joint >= u && joint != 0)
                    --joint;
            }
        aInfluencingJoints.RemoveAt(u, 1);
    }
    pVB->Unlock();
}

} // namespace Quarrion::EngineCore
