#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

constexpr float kStartBoxExtent = 9999999.0f;
constexpr float kMinimumSphereRadius = 0.01f;
// The smallest subset record: flags, primitive type and an empty vertex buffer record
// of the older form (count, stride, format).
constexpr uint32_t kSmallestSubsetRecordSize = 4 + 4 + 6;

Vector3 ReadPosition(const GFXVertexBuffer& buffer, uint32_t vertex)
{
    Vector3 p;
    std::memcpy(&p, buffer.GetLockedData() + vertex * buffer.GetStride() + buffer.GetPositionOffset(), sizeof(p));
    return p;
}

// Locks buffer for reading when its vertices have positions.
bool LockPositionsForReading(GFXVertexBuffer* buffer)
{
    return buffer && buffer->GetPositionOffset() != GFXVertexBuffer::kNoElement &&
           buffer->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone);
}

// Read access to a subset's vertices and, when it has them, indices, for one walk of
// its triangles; IsOpen is false (nothing held) when either buffer refuses the lock.
class SubsetReader
{
public:
    explicit SubsetReader(const GFXMeshSubset& subset)
        : pVB(subset.GetVB()), pIB(subset.GetIB())
    {
        if (!LockPositionsForReading(pVB))
        {
            pVB = nullptr;
            return;
        }
        // Indices of other sizes are not walked.
        const bool walkable = !pIB || pIB->GetIndexSize() == 2 || pIB->GetIndexSize() == 4;
        if (!walkable || (pIB && !pIB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)))
        {
            pVB->Unlock();
            pVB = nullptr;
        }
    }
    ~SubsetReader()
    {
        if (!pVB)
            return;
        pVB->Unlock();
        if (pIB)
            pIB->Unlock();
    }
    SubsetReader(const SubsetReader&) = delete;
    SubsetReader& operator=(const SubsetReader&) = delete;

    bool IsOpen() const { return pVB != nullptr; }
    uint32_t GetCornerCount() const { return pIB ? pIB->GetIndexCount() : pVB->GetVertexCount(); }
    // The position of corner n of the triangle list; an index past the vertices reads
    // vertex 0 rather than memory outside the buffer.
    Vector3 GetCorner(uint32_t n) const
    {
        uint32_t vertex = n;
        if (pIB)
        {
            const uint8_t* data = pIB->GetLockedData();
            if (pIB->GetIndexSize() == 2)
            {
                uint16_t index = 0;
                std::memcpy(&index, data + 2 * n, 2);
                vertex = index;
            }
            else
                std::memcpy(&vertex, data + 4 * n, 4);
        }
        return ReadPosition(*pVB, vertex < pVB->GetVertexCount() ? vertex : 0);
    }

private:
    GFXVertexBuffer* pVB;
    GFXIndexBuffer* pIB;
};

} // namespace

bool GFXMesh::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXMesh();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate mesh.");
    return resource != nullptr;
}

GFXMesh::~GFXMesh()
{
    DestroyAllSubsets();
    SetSkeleton(nullptr);
}

GFXMeshSubset* GFXMesh::CreateSubset()
{
    GFXMeshSubset* subset = nullptr;
    if (!Memory::Alloc(subset, true, __FILE__, __LINE__, kMemoryCategoryMeshes))
        return nullptr;
    if (aSubsets.Add(subset) == Array<GFXMeshSubset*>::kInvalidIndex)
    {
        Memory::Free(subset, true);
        return nullptr;
    }
    return subset;
}

void GFXMesh::DestroyAllSubsets()
{
    for (uint32_t i = 0; i < aSubsets.GetCount(); ++i)
    {
        GFXMeshSubset* subset = aSubsets[i];
        Memory::Free(subset, true);
    }
    aSubsets.RemoveAll(true);
}

void GFXMesh::SetSkeleton(GFXSkeleton* skeleton)
{
    if (skeleton == pSkeleton)
        return;
    SwapReference(pSkeleton, skeleton);
    if (!pSkeleton)
    {
        iFlags &= ~kFlagHasSkeleton;
        return;
    }
    iFlags |= kFlagHasSkeleton;
    for (GFXMeshSubset* subset : aSubsets)
        subset->ComputeInfluencingJointsIndices(pSkeleton);
}

void GFXMesh::ComputeBoundingVolumes()
{
    AddFlags(kFlagModified);
    if (aSubsets.GetCount() == 0)
    {
        Log::WarningF(kLogCategoryNone, "Mesh '%s' has no subsets", GetName().GetBuffer());
        oBoundingBox = Box();
        oBoundingSphere = Sphere();
        return;
    }
    oBoundingBox = Box(Vector3(kStartBoxExtent, kStartBoxExtent, kStartBoxExtent),
                       Vector3(-kStartBoxExtent, -kStartBoxExtent, -kStartBoxExtent));
    for (uint32_t i = 0; i < aSubsets.GetCount(); ++i)
    {
        GFXVertexBuffer* buffer = aSubsets[i]->GetVB();
        if (!LockPositionsForReading(buffer))
            continue;
        for (uint32_t v = 0; v < buffer->GetVertexCount(); ++v)
        {
            Vector3 p = ReadPosition(*buffer, v);
            oBoundingBox.min = Vector3(std::min(oBoundingBox.min.x, p.x), std::min(oBoundingBox.min.y, p.y),
                                       std::min(oBoundingBox.min.z, p.z));
            oBoundingBox.max = Vector3(std::max(oBoundingBox.max.x, p.x), std::max(oBoundingBox.max.y, p.y),
                                       std::max(oBoundingBox.max.z, p.z));
        }
        buffer->Unlock();
    }
    for (GFXMeshSubset* subset : aSubsets)
        subset->ComputeBoundingBox();
    oBoundingSphere.center = (oBoundingBox.min + oBoundingBox.max) * 0.5f;
    float squaredRadius = kMinimumSphereRadius * kMinimumSphereRadius;
    for (uint32_t i = 0; i < aSubsets.GetCount(); ++i)
    {
        GFXVertexBuffer* buffer = aSubsets[i]->GetVB();
        if (!LockPositionsForReading(buffer))
            continue;
        for (uint32_t v = 0; v < buffer->GetVertexCount(); ++v)
            squaredRadius = std::max(squaredRadius, (ReadPosition(*buffer, v) - oBoundingSphere.center).GetSquaredLength());
        buffer->Unlock();
    }
    oBoundingSphere.radius = std::sqrt(squaredRadius);
}

bool GFXMesh::SearchIntersectingSubsets(const Ray3& ray, Array<uint32_t>& subsets, Array<float>* distances,
                                        Array<uint32_t>* triangles) const
{
    if (!ray.Intersect(oBoundingSphere))
        return false;
    bool hit = false;
    for (uint32_t s = 0; s < aSubsets.GetCount(); ++s)
    {
        if (aSubsets[s]->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList)
            continue;
        SubsetReader reader(*aSubsets[s]);
        if (!reader.IsOpen())
            continue;
        uint32_t cornerCount = reader.GetCornerCount();
        for (uint32_t t = 0; t + 2 < cornerCount; t += 3)
        {
            float squaredDistance = 0.0f;
            if (!ray.Intersect(reader.GetCorner(t), reader.GetCorner(t + 1), reader.GetCorner(t + 2), squaredDistance,
                               true))
                continue;
            hit = true;
            subsets.Add(s);
            if (!distances && !triangles)
                break;
            if (distances)
                distances->Add(squaredDistance);
            if (triangles)
                triangles->Add(t / 3);
        }
    }
    return hit;
}

bool GFXMesh::SearchIntersectingTriangles(const Box& box, Array<Vector3>& corners) const
{
    bool found = false;
    const Vector3 center = (box.min + box.max) * 0.5f;
    const Vector3 extent = box.max - box.min;
    for (const GFXMeshSubset* subset : aSubsets)
    {
        if (subset->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList)
            continue;
        const Vector3 subsetCenter = (subset->GetBoundingBoxMin() + subset->GetBoundingBoxMax()) * 0.5f;
        const Vector3 subsetExtent = subset->GetBoundingBoxMax() - subset->GetBoundingBoxMin();
        if (std::fabs(center.x - subsetCenter.x) > (std::fabs(extent.x) + std::fabs(subsetExtent.x)) * 0.5f ||
            std::fabs(center.y - subsetCenter.y) > (std::fabs(extent.y) + std::fabs(subsetExtent.y)) * 0.5f ||
            std::fabs(center.z - subsetCenter.z) > (std::fabs(extent.z) + std::fabs(subsetExtent.z)) * 0.5f)
            continue;
        SubsetReader reader(*subset);
        if (!reader.IsOpen())
            continue;
        const uint32_t cornerCount = reader.GetCornerCount();
        for (uint32_t t = 0; t + 2 < cornerCount; t += 3)
        {
            const Vector3 a = reader.GetCorner(t), b = reader.GetCorner(t + 1), c = reader.GetCorner(t + 2);
            if (!box.Intersect(a, b, c))
                continue;
            corners.Add(a);
            corners.Add(b);
            corners.Add(c);
            found = true;
        }
    }
    return found;
}

template <typename Tool>
bool GFXMesh::ForEachSubset(Tool tool)
{
    bool all = true;
    for (GFXMeshSubset* subset : aSubsets)
        all = tool(*subset) && all;
    AddFlags(kFlagModified);
    return all;
}

bool GFXMesh::Optimize()
{
    for (GFXMeshSubset* subset : aSubsets)
    {
        if (!subset->GetVB())
            continue;
        subset->GetVB()->OptimizeSkinningData();
        if (!subset->GetIB())
            subset->BuildIB();
        subset->OptimizeIB();
        subset->RemoveUnusedInfluencingJoints();
    }
    AddFlags(kFlagModified);
    return true;
}

bool GFXMesh::ComputeNormals()
{
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.ComputeNormals(); });
}

bool GFXMesh::ComputeAverageNormals()
{
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.ComputeAverageNormals(); });
}

bool GFXMesh::AverageNormals()
{
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.AverageNormals(); });
}

bool GFXMesh::ComputeTexCoordsCubic(float scale)
{
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsCubic(scale); });
}

bool GFXMesh::ComputeTexCoordsPlanar(float scale)
{
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsPlanar(scale); });
}

bool GFXMesh::ComputeTexCoordsSpherical(float scale)
{
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsSpherical(scale); });
}

bool GFXMesh::ComputeTexCoordsCylindrical(float scale)
{
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsCylindrical(scale); });
}

uint32_t GFXMesh::ComputeDeviceMemoryUsed() const
{
    uint32_t bytes = Resource::ComputeDeviceMemoryUsed();
    for (const GFXMeshSubset* subset : aSubsets)
        bytes += subset->ComputeDeviceMemoryUsed();
    return bytes;
}

uint32_t GFXMesh::ComputeSystemMemoryUsed() const
{
    uint32_t bytes = Resource::ComputeSystemMemoryUsed();
    for (const GFXMeshSubset* subset : aSubsets)
        bytes += subset->ComputeSystemMemoryUsed();
    return bytes;
}

bool GFXMesh::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    file >> iFlags;
    if (version >= 3)
        file >> oBoundingSphere.center >> oBoundingSphere.radius;
    if (version >= 9)
        file >> oBoundingBox.min >> oBoundingBox.max;
    uint32_t count = 0;
    file >> count;
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / kSmallestSubsetRecordSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' : %u subsets do not fit in the file", GetName().GetBuffer(),
                      count);
        file.Close();
        return false;
    }
    DestroyAllSubsets();
    aSubsets.Grow(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        GFXMeshSubset* subset = CreateSubset();
        if (!subset || !subset->Load(file, version))
        {
            Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' : subset %u could not be read", GetName().GetBuffer(), i);
            file.Close();
            return false;
        }
    }
    if (iFlags & kFlagHasSkeleton)
        LoadSkeleton(file);
    file.Close();
    if (version < 9)
        ComputeBoundingVolumes();
    if (aSubsets.GetCount() == 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' has no subsets", GetName().GetBuffer());
        oBoundingBox = Box();
        oBoundingSphere = Sphere();
    }
    RemoveFlags(kFlagModified);
    return true;
}

void GFXMesh::LoadSkeleton(File& file)
{
    String name;
    file >> name;
    if (name.IsEmpty())
        return;
    Resource* skeleton = GFXGetPackResource(kTypeSkeleton, name);
    if (!skeleton || skeleton->GetType() != kTypeSkeleton)
    {
        if (skeleton)
            skeleton->Release();
        iFlags &= ~kFlagHasSkeleton;
        Log::Warning(kLogCategoryLoadSave, "Could not load skeleton");
        return;
    }
    SetSkeleton(static_cast<GFXSkeleton*>(skeleton));
    skeleton->Release();
}

bool GFXMesh::Reload()
{
    DestroyAllSubsets();
    SetSkeleton(nullptr);
    return Load();
}

bool GFXMesh::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    file << iFlags;
    ComputeBoundingVolumes();
    file << oBoundingSphere.center << oBoundingSphere.radius << oBoundingBox.min << oBoundingBox.max;
    file << aSubsets.GetCount();
    for (GFXMeshSubset* subset : aSubsets)
        subset->Save(file);
    // A skeleton flag without a skeleton stores an empty name, which loads back the same.
    if (iFlags & kFlagHasSkeleton)
        file << GFXGetRecordName(pSkeleton);
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
