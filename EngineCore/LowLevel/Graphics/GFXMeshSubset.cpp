/*
 * Keeps a mesh subset's buffers, levels of detail, joints, box and culling tree in step with the
 * bits of iFlags, and reads and writes the subset as a record. The attach and remove methods
 * change a pointer or list together with its flag, and loading and saving then use the flags to
 * decide which sections the record has. Load reads the flags first and the vertices before any
 * index list, because IndicesInsideVertices compares indices with the vertex count. Save refreshes
 * the flags that depend on content, then writes the sections in the order Load reads them. Methods
 * that read or write buffer contents work between a Lock and an Unlock, so each exit after a
 * successful lock has to unlock.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cfloat>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// The smallest stored forms, to check counts against the bytes left: a vertex buffer
// record of the older form (count, stride, format), an index buffer record of the
// older form (count, size), a LOD entry (threshold and index record).
constexpr uint32_t kSmallestLODEntrySize = 4 + 5;
// A joint is stored as a 4-byte name checksum from mesh version 7 on.
constexpr uint32_t kSmallestJointEntrySize = 4;
// Version byte that follows the marker in a single buffer's record. It is separate from the mesh
// file version that Load receives.
constexpr uint8_t kCurrentRecordVersion = 1;

// Writes the record of a buffer that holds nothing: it loads back empty.
void WriteEmptyVertexRecord(File& file, const GFXVertexBuffer* vb)
{
    // The casts fix the width of each field: count in 4 bytes, stride and format in 1 each. An
    // existing buffer with no vertices still passes on its stride and format.
    file << GFXVertexBuffer::kRecordMarker << kCurrentRecordVersion << static_cast<uint32_t>(0)
         << static_cast<uint8_t>(vb ? vb->GetStride() : 0) << static_cast<uint8_t>(vb ? vb->GetVertexFormat() : 0);
}

void WriteEmptyIndexRecord(File& file, const GFXIndexBuffer* ib)
{
    // Without a buffer the index size is written as 4, one of the two sizes the index tools
    // accept.
    file << GFXIndexBuffer::kRecordMarker << kCurrentRecordVersion << static_cast<uint32_t>(0)
         << static_cast<uint8_t>(ib ? ib->GetIndexSize() : 4);
}

// Always writes on behalf of a section the flags have announced, even for a null or empty buffer,
// because the loader will expect a record at this place.
bool SaveVertexRecord(File& file, GFXVertexBuffer* vb)
{
    if (!vb || vb->GetVertexCount() == 0)
    {
        WriteEmptyVertexRecord(file, vb);
        return true;
    }
    // Comparing the cursor before and after tells a save that wrote nothing from one that stopped
    // part way. Only the first gets the empty record, since after partial output it would not
    // start where the loader looks for it.
    const uint32_t cursor = file.GetCursor();
    if (vb->Save(file))
        return true;
    // Nothing was written: an empty record keeps the file readable past it.
    if (file.GetCursor() == cursor)
        WriteEmptyVertexRecord(file, vb);
    return true;
}

bool SaveIndexRecord(File& file, GFXIndexBuffer* ib)
{
    if (!ib || ib->GetIndexCount() == 0)
    {
        WriteEmptyIndexRecord(file, ib);
        return true;
    }
    // Same cursor test as for vertices: the empty record replaces a failed save only when no byte
    // went out.
    const uint32_t cursor = file.GetCursor();
    if (!ib->Save(file) && file.GetCursor() == cursor)
        WriteEmptyIndexRecord(file, ib);
    return true;
}

} // namespace

GFXMeshSubset::~GFXMeshSubset()
{
    SetVB(nullptr);
    SetIB(nullptr);
    RemoveTangentSpace();
    RemoveAllLOD();
    RemoveAllInfluencingJoints();
    RemoveCullingTree();
}

void GFXMeshSubset::SetVB(GFXVertexBuffer* buffer)
{
    SwapReference(pVB, buffer);
}

void GFXMeshSubset::SetIB(GFXIndexBuffer* buffer)
{
    // The flag is taken from the pointer after the swap, so passing null also clears it. LoadIB
    // and SaveIB look at the flag to know whether an index record exists.
    SwapReference(pIB, buffer);
    if (pIB)
        iFlags |= kFlagIndexed;
    else
        iFlags &= ~static_cast<uint32_t>(kFlagIndexed);
}

void GFXMeshSubset::RemoveTangentSpace()
{
    SwapReference(pTangentSpaceVB, static_cast<GFXVertexBuffer*>(nullptr));
    iFlags &= ~static_cast<uint32_t>(kFlagHasTangentSpace);
}

// Gives vertex i the index i, so 3 vertices get 0, 1, 2 and the drawing order stays the same. An
// index buffer already present is kept as it is.
bool GFXMeshSubset::BuildIB()
{
    if (pIB)
        return true;
    if (!pVB || pVB->GetVertexCount() == 0)
        return false;
    GFXIndexBuffer* ib = nullptr;
    if (!GFXIndexBuffer::Create(4, GFXVertexBuffer::kUsageStatic, pVB->GetVertexCount(), &ib))
        return false;
    // The reference from creation becomes the subset's.
    pIB = ib;
    if (ib->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        for (uint32_t i = 0; i < ib->GetIndexCount(); ++i)
            WriteIndex(ib->GetLockedData(), ib->GetIndexSize(), i, i);
        ib->Unlock();
    }
    // Set by hand because pIB was assigned directly; going through SetIB would have taken a second
    // reference.
    iFlags |= kFlagIndexed;
    return true;
}

void GFXMeshSubset::AddLOD(GFXIndexBuffer* buffer, float threshold)
{
    if (!buffer)
        return;
    LODInfo info;
    info.pIB = buffer;
    info.fThreshold = threshold;
    // The reference is taken only once the entry is in the list, so a failed append leaves the
    // caller's buffer count untouched.
    if (aLODs.Add(info) == Array<LODInfo>::kInvalidIndex)
        return;
    buffer->AddRef();
    iFlags |= kFlagHasLOD;
}

void GFXMeshSubset::RemoveLOD(uint32_t index)
{
    if (index < aLODs.GetCount())
    {
        // LODInfo holds a plain pointer and releases nothing itself, so the reference must be
        // dropped before the entry goes.
        if (aLODs[index].pIB)
            aLODs[index].pIB->Release();
        aLODs.RemoveAt(index, 1);
    }
    // Runs for an index out of range too, so the flag is also corrected when the list was already
    // empty.
    if (aLODs.GetCount() == 0)
    {
        aLODs.RemoveAll(true);
        iFlags &= ~static_cast<uint32_t>(kFlagHasLOD);
    }
}

void GFXMeshSubset::RemoveAllLOD()
{
    for (LODInfo& info : aLODs)
        if (info.pIB)
            info.pIB->Release();
    aLODs.RemoveAll(true);
    iFlags &= ~static_cast<uint32_t>(kFlagHasLOD);
}

// Thresholds are expected in descending order. With 0.5 and 0.25, detail 0.5 returns the full
// buffer, 0.3 returns entry 0 because 0.25 <= 0.3 at i = 1, and 0.25 also returns entry 0. Detail
// 0.1 matches nothing in the loop and falls to the last entry.
GFXIndexBuffer* GFXMeshSubset::ChooseIB(float detail) const
{
    const uint32_t count = aLODs.GetCount();
    if (!(iFlags & kFlagHasLOD) || count == 0 || detail >= aLODs[0].fThreshold)
        return pIB;
    for (uint32_t i = 1; i < count; ++i)
        if (aLODs[i].fThreshold <= detail)
            return aLODs[i - 1].pIB;
    // A NaN detail value compares false everywhere: it lands on the last entry unless
    // there is only one, which is entry 0 either way.
    if (detail != detail)
        return aLODs[0].pIB;
    return aLODs[count - 1].pIB;
}

void GFXMeshSubset::AddInfluencingJoint(uint32_t nameCRC)
{
    // The new joint starts with kNoSkeletonIndex and keeps it until
    // ComputeInfluencingJointsIndices finds its checksum in a skeleton.
    InfluencingJoint joint;
    joint.iNameCRC = nameCRC;
    if (aInfluencingJoints.Add(joint) != Array<InfluencingJoint>::kInvalidIndex)
        iFlags |= kFlagSkinned;
}

void GFXMeshSubset::AddInfluencingJoint(const String& name)
{
    // Only the checksum is kept, so the name cannot be read back from the subset, and joints given
    // by name or by checksum are matched alike.
    AddInfluencingJoint(Crc32::Compute(name));
}

void GFXMeshSubset::RemoveAllInfluencingJoints()
{
    aInfluencingJoints.RemoveAll(true);
    iFlags &= ~static_cast<uint32_t>(kFlagSkinned);
}

void GFXMeshSubset::ComputeInfluencingJointsIndices(const GFXSkeleton* skeleton)
{
    if (!(iFlags & kFlagSkinned) || !skeleton)
        return;
    // Vertices address joints in 8 bits: at most 255 are visited.
    const uint32_t count = aInfluencingJoints.GetCount() < 255 ? aInfluencingJoints.GetCount() : 255;
    // With 300 joints, entries 0 to 254 are looked up and the other 45 keep the index they had.
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t index = skeleton->FindJointIndex(aInfluencingJoints[i].iNameCRC);
        if (index != GFXSkeleton::kNoJoint)
            aInfluencingJoints[i].iSkeletonIndex = static_cast<uint8_t>(index);
    }
}

// Can be called with no tree present: the pointer and the flag end up cleared either way.
void GFXMeshSubset::RemoveCullingTree()
{
    if (pCullingTree)
        Memory::Free(pCullingTree, true);
    pCullingTree = nullptr;
    iFlags &= ~static_cast<uint32_t>(kFlagHasCullingTree);
}

bool GFXMeshSubset::ComputeBoundingBox()
{
    ReadBoundingBox();
    return true;
}

bool GFXMeshSubset::ReadBoundingBox()
{
    // The lock comes last in the condition, so no early return here leaves the buffer locked.
    if (!pVB || pVB->GetPositionOffset() == GFXVertexBuffer::kNoElement ||
        !pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return false;
    // The box starts inverted so that the first position replaces both corners: a single vertex at
    // (1, 2, 3) gives that point as minimum and maximum. If there is no vertex to add, the
    // inverted box remains.
    vBoxMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    vBoxMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    GrowBoxByPositions(pVB->GetLockedData() + pVB->GetPositionOffset(), pVB->GetStride(), pVB->GetVertexCount(),
                       vBoxMin, vBoxMax);
    pVB->Unlock();
    return true;
}

// Sums element size times count, so 100 indices of 2 bytes and 50 vertices of 32 bytes give 200 +
// 1600 = 1800. A buffer used by two levels is counted at each of them.
uint32_t GFXMeshSubset::ComputeDeviceMemoryUsed() const
{
    uint32_t bytes = 0;
    if (pIB)
        bytes += pIB->GetIndexSize() * pIB->GetIndexCount();
    if (pVB)
        bytes += pVB->GetStride() * pVB->GetVertexCount();
    if (pTangentSpaceVB)
        bytes += pTangentSpaceVB->GetStride() * pTangentSpaceVB->GetVertexCount();
    if (iFlags & kFlagHasLOD)
        for (const LODInfo& info : aLODs)
            if (info.pIB)
                bytes += info.pIB->GetIndexSize() * info.pIB->GetIndexCount();
    return bytes;
}

bool GFXMeshSubset::CopyIndices(GFXIndexBuffer& ib, Array<uint32_t>& indices)
{
    indices.RemoveAll(false);
    // Checked before reading because ReadIndex treats every size other than 2 as 4 bytes.
    const uint8_t size = ib.GetIndexSize();
    if (size != 2 && size != 4)
        return false;
    const uint32_t count = ib.GetIndexCount();
    if (count == 0)
        return true;
    if (indices.AddEmpty(count, false) == Array<uint32_t>::kInvalidIndex)
        return false;
    if (!ib.Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        // The entries were added but never filled, so the list is emptied again before reporting
        // the failure.
        indices.RemoveAll(false);
        return false;
    }
    const uint8_t* data = ib.GetLockedData();
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = ReadIndex(data, size, i);
    ib.Unlock();
    return true;
}

// The buffer must already be locked. The byte position is vertex * stride + offset, so vertex 2
// with stride 32 and offset 12 is read at byte 76. The product is widened to size_t first, and
// memcpy spares the data any alignment requirement.
Vector3 GFXMeshSubset::ReadElement(const GFXVertexBuffer& vb, uint32_t vertex, uint8_t offset)
{
    Vector3 value;
    std::memcpy(&value, vb.GetLockedData() + static_cast<size_t>(vertex) * vb.GetStride() + offset, sizeof value);
    return value;
}

// Counterpart of ReadElement with the same addressing; the caller holds the lock, and it has to
// allow writing.
void GFXMeshSubset::WriteElement(GFXVertexBuffer& vb, uint32_t vertex, uint8_t offset, const Vector3& value)
{
    std::memcpy(vb.GetLockedData() + static_cast<size_t>(vertex) * vb.GetStride() + offset, &value, sizeof value);
}

float GFXMeshSubset::ComputeTriangleArea(const Vector3& a, const Vector3& b, const Vector3& c)
{
    // The area function receives the corners as one flat run of x, y, z values, with 3 as the
    // number of corners.
    const float corners[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    return Math::Calculate3DPolygonArea(corners, 3);
}

bool GFXMeshSubset::ReadTriangleList(Vector3* positions, uint32_t* indices, uint32_t& indexCount) const
{
    if (!pVB || pVB->GetPositionOffset() == GFXVertexBuffer::kNoElement ||
        !pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return false;
    const uint32_t vertexCount = pVB->GetVertexCount();
    for (uint32_t i = 0; i < vertexCount; ++i)
        positions[i] = ReadElement(*pVB, i, pVB->GetPositionOffset());
    if (pIB && pIB->GetIndexSize() != 2 && pIB->GetIndexSize() != 4)
    {
        // The vertex buffer is already locked at this point, so this refusal has to unlock it.
        pVB->Unlock();
        return false;
    }
    if (pIB && pIB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        indexCount = pIB->GetIndexCount();
        for (uint32_t i = 0; i < indexCount; ++i)
            indices[i] = ReadIndex(pIB->GetLockedData(), pIB->GetIndexSize(), i);
        pIB->Unlock();
    }
    else
    {
        // Reached without an index buffer and also when its lock fails. That is why callers must
        // provide room for the vertex count even if there are fewer indices.
        indexCount = vertexCount;
        for (uint32_t i = 0; i < vertexCount; ++i)
            indices[i] = i;
    }
    pVB->Unlock();
    return true;
}

bool GFXMeshSubset::CheckNullAreaPolygons()
{
    // The flag is set before anything is read and withdrawn only when a failing triangle turns up,
    // so the early returns below leave it set.
    iFlags |= kFlagNoNullAreaPolygons;
    if (!pVB)
        return false;
    const uint32_t vertexCount = pVB->GetVertexCount();
    // Takes the larger count because ReadTriangleList may fall back to one index per vertex: 36
    // indices over 100 vertices need room for 100.
    const uint32_t indexRoom = pIB && pIB->GetIndexCount() > vertexCount ? pIB->GetIndexCount() : vertexCount;
    Array<Vector3> positions;
    Array<uint32_t> indices;
    uint32_t indexCount = 0;
    if (positions.AddEmpty(vertexCount, true) == Array<Vector3>::kInvalidIndex ||
        indices.AddEmpty(indexRoom, true) == Array<uint32_t>::kInvalidIndex ||
        !ReadTriangleList(positions.GetItems(), indices.GetItems(), indexCount))
        return false;
    // Only complete triples are tested: with 7 indices the triangles at 0 and 3 are read and the
    // seventh index is ignored. The area test is written as a negated >= so that an area that is
    // not a number counts as failing too.
    for (uint32_t i = 0; i + 3 <= indexCount; i += 3)
    {
        // An index past the vertices names no position: such a triangle has no area.
        if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount || indices[i + 2] >= vertexCount ||
            !(ComputeTriangleArea(positions[indices[i]], positions[indices[i + 1]], positions[indices[i + 2]]) >=
              kMinimumTriangleArea))
        {
            iFlags &= ~static_cast<uint32_t>(kFlagNoNullAreaPolygons);
            return true;
        }
    }
    return false;
}

bool GFXMeshSubset::BuildCullingTree(uint8_t maximumDepth)
{
    // An existing tree object is built again in place; memory is requested only when there is
    // none.
    if (!pCullingTree && !Memory::Alloc(pCullingTree, true, __FILE__, __LINE__, kMemoryCategoryMeshes))
    {
        pCullingTree = nullptr;
        return false;
    }
    if (pCullingTree->Build(pVB, pIB, maximumDepth))
    {
        iFlags |= kFlagHasCullingTree;
        return true;
    }
    // A failed build also discards a tree that was there before, so the pointer and flag never
    // describe a half-built one.
    RemoveCullingTree();
    return false;
}

// ---------------------------------------------------------------------------------
// The mesh subset record

bool GFXMeshSubset::IndicesInsideVertices(GFXIndexBuffer* ib) const
{
    if (!ib || ib->GetIndexCount() == 0 || (ib->GetIndexSize() != 2 && ib->GetIndexSize() != 4))
        return true;
    const uint32_t vertexCount = pVB ? pVB->GetVertexCount() : 0;
    // A static buffer measures its whole range at every write unlock (a loaded one
    // has): that maximum answers without reading the indices again.
    const bool measured = ib->GetMinIndex() != 0 || ib->GetMaxIndex() != 0xFFFFFFFF;
    if (ib->GetUsage() == GFXVertexBuffer::kUsageStatic && measured)
        return ib->GetMaxIndex() < vertexCount;
    if (!ib->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return true;
    // The highest index over the whole buffer, in a loop per index size without an
    // early exit, which the compiler vectorises: every mesh load runs it.
    const uint8_t* data = ib->GetLockedData();
    const uint32_t count = ib->GetIndexCount();
    uint32_t highest = 0;
    if (ib->GetIndexSize() == 2)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint16_t index;
            std::memcpy(&index, data + 2 * static_cast<size_t>(i), 2);
            highest = index > highest ? index : highest;
        }
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t index;
            std::memcpy(&index, data + 4 * static_cast<size_t>(i), 4);
            highest = index > highest ? index : highest;
        }
    }
    ib->Unlock();
    return highest < vertexCount;
}

bool GFXMeshSubset::LoadVB(File& file)
{
    GFXVertexBuffer* vb = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(&vb))
        return false;
    // SetVB takes its own reference, so the one from creation is released right after and the
    // subset is left as the only holder. LoadIB and LoadTangentSpaceVB follow the same pattern.
    SetVB(vb);
    vb->Release();
    return pVB->Load(file);
}

bool GFXMeshSubset::LoadIB(File& file)
{
    if (!(iFlags & kFlagIndexed))
        return true;
    GFXIndexBuffer* ib = nullptr;
    if (!GFXIndexBuffer::CreateEmpty(&ib))
        return false;
    SetIB(ib);
    ib->Release();
    return pIB->Load(file);
}

bool GFXMeshSubset::LoadTangentSpaceVB(File& file, uint8_t version)
{
    // Records up to version 7 have no tangent section. The flag is cleared without reading a byte,
    // which keeps the cursor right for the next section.
    if (version <= 7)
    {
        iFlags &= ~static_cast<uint32_t>(kFlagHasTangentSpace);
        return true;
    }
    if (!(iFlags & kFlagHasTangentSpace))
        return true;
    GFXVertexBuffer* vb = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(&vb))
        return false;
    SwapReference(pTangentSpaceVB, vb);
    vb->Release();
    return pTangentSpaceVB->Load(file);
}

bool GFXMeshSubset::LoadLODInfos(File& file)
{
    if (!(iFlags & kFlagHasLOD))
        return true;
    uint32_t count = 0;
    file >> count;
    // Dividing the bytes left avoids the 32-bit overflow that count * 9 could cause. With 90 bytes
    // left, at most 10 entries are accepted.
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / kSmallestLODEntrySize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Mesh subset record : %u levels of detail do not fit in the file", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        float threshold = 0.0f;
        file >> threshold;
        GFXIndexBuffer* ib = nullptr;
        if (!GFXIndexBuffer::CreateEmpty(&ib))
            break;
        // Levels that load empty are skipped, so the list can end up shorter than the stored
        // count.
        if (ib->Load(file) && ib->GetIndexCount() != 0)
        {
            if (!IndicesInsideVertices(ib))
            {
                ib->Release();
                Log::Warning(kLogCategoryLoadSave, "Mesh subset record : a level of detail indexes past the vertices");
                return false;
            }
            AddLOD(ib, threshold);
        }
        // AddLOD took its own reference if it stored the buffer; this drops the one from creation,
        // which also frees a skipped level.
        ib->Release();
    }
    return !file.IsDamaged();
}

bool GFXMeshSubset::LoadSkinningInfos(File& file, uint8_t version)
{
    if (!(iFlags & kFlagSkinned))
        return true;
    uint32_t count = 0;
    file >> count;
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / kSmallestJointEntrySize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Mesh subset record : %u joints do not fit in the file", count);
        return false;
    }
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        // Older records store joint names, which are hashed on reading, so both forms end as
        // checksums in the same list.
        if (version >= 7)
        {
            uint32_t crc = 0;
            file >> crc;
            AddInfluencingJoint(crc);
        }
        else
        {
            String name;
            file >> name;
            AddInfluencingJoint(name);
        }
    }
    return !file.IsDamaged();
}

bool GFXMeshSubset::LoadBoundingBox(File& file)
{
    file >> vBoxMin >> vBoxMax;
    return !file.IsDamaged();
}

// A false result leaves the sections read so far attached to the subset; the destructor releases
// them.
bool GFXMeshSubset::Load(File& file, uint8_t version)
{
    file >> iFlags >> ePrimitiveType;
    if (file.IsDamaged())
        return false;
    // No tree is stored: a loaded subset holds none, whatever its flags said.
    iFlags &= ~static_cast<uint32_t>(kFlagHasCullingTree);
    // The results of these three are not looked at here; damage to the file is caught by the
    // IsDamaged test further down.
    LoadVB(file);
    LoadIB(file);
    LoadTangentSpaceVB(file, version);
    // Version 1 has an extra string at this place. It must be read and dropped, or the sections
    // after it would be read from the wrong position.
    if (version == 1)
    {
        String obsolete;
        file >> obsolete;
    }
    // Has to come before LoadSkinningInfos, which reads the joint section only while this flag is
    // set.
    if (version <= 5)
        iFlags &= ~static_cast<uint32_t>(kFlagSkinned);
    // Both flags stay set for lists that end empty; Save clears them.
    if (!LoadLODInfos(file) || !LoadSkinningInfos(file, version))
        return false;
    if (version >= 9)
        LoadBoundingBox(file);
    // Tangents are paired with vertices by position, so a buffer of another length is dropped and
    // the rest of the subset is kept.
    if (pVB && pTangentSpaceVB && pVB->GetVertexCount() != pTangentSpaceVB->GetVertexCount())
        RemoveTangentSpace();
    if (file.IsDamaged())
    {
        Log::Warning(kLogCategoryLoadSave, "Mesh subset record cut short");
        return false;
    }
    // Comes last because it needs both buffers loaded; the levels of detail were already checked
    // one by one as they were read.
    if (!IndicesInsideVertices(pIB))
    {
        Log::Warning(kLogCategoryLoadSave, "Mesh subset record : indices past the vertices");
        return false;
    }
    return true;
}

bool GFXMeshSubset::SaveVB(File& file)
{
    return SaveVertexRecord(file, pVB);
}

bool GFXMeshSubset::SaveIB(File& file)
{
    return !(iFlags & kFlagIndexed) || SaveIndexRecord(file, pIB);
}

bool GFXMeshSubset::SaveTangentSpaceVB(File& file)
{
    return !(iFlags & kFlagHasTangentSpace) || SaveVertexRecord(file, pTangentSpaceVB);
}

bool GFXMeshSubset::SaveLODInfos(File& file)
{
    if (!(iFlags & kFlagHasLOD))
        return true;
    // The count covers every entry, and SaveIndexRecord writes a record even for a null or empty
    // buffer, so the number of records matches it.
    file << aLODs.GetCount();
    for (const LODInfo& info : aLODs)
    {
        file << info.fThreshold;
        SaveIndexRecord(file, info.pIB);
    }
    return true;
}

bool GFXMeshSubset::SaveSkinningInfos(File& file)
{
    if (!(iFlags & kFlagSkinned))
        return true;
    // Only checksums are written. Skeleton indices depend on the skeleton in use and are resolved
    // again after loading.
    file << aInfluencingJoints.GetCount();
    for (const InfluencingJoint& joint : aInfluencingJoints)
        file << joint.iNameCRC;
    return true;
}

bool GFXMeshSubset::SaveBoundingBox(File& file)
{
    file << vBoxMin << vBoxMax;
    return true;
}

bool GFXMeshSubset::Save(File& file)
{
    // The flags decide which sections follow, so they must be corrected before they are written. A
    // list that became empty then gets no section at all.
    if (aInfluencingJoints.GetCount() == 0)
        iFlags &= ~static_cast<uint32_t>(kFlagSkinned);
    if (aLODs.GetCount() == 0)
        iFlags &= ~static_cast<uint32_t>(kFlagHasLOD);
    // Refreshes kFlagNoNullAreaPolygons from the current geometry, which is why it runs before
    // iFlags is written.
    CheckNullAreaPolygons();
    file << iFlags << ePrimitiveType;
    SaveVB(file);
    SaveIB(file);
    SaveTangentSpaceVB(file);
    SaveLODInfos(file);
    SaveSkinningInfos(file);
    // Written without a flag test, since Load expects the box in every version 9 record.
    SaveBoundingBox(file);
    return true;
}

} // namespace Quarrion::EngineCore
