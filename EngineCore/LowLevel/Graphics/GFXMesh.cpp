#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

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

Vector3 ReadPosition(const GFXVertexBuffer& buffer, uint32_t vertex)
{
    Vector3 p;
    std::memcpy(&p, buffer.GetLockedData() + vertex * buffer.GetStride() + buffer.GetPositionOffset(), sizeof(p));
    return p;
}

// Read access to a subset's vertices and, when it has them, indices, for one walk of
// its triangles; IsOpen is false (nothing held) when either buffer refuses the lock.
class SubsetReader
{
public:
    explicit SubsetReader(const GFXMeshSubset& subset)
        : pVB(subset.GetVB()), pIB(subset.GetIB())
    {
        if (!pVB || !pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
        {
            pVB = nullptr;
            return;
        }
        if (pIB && !pIB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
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
    if (pSkeleton)
        iFlags |= kFlagHasSkeleton;
    else
        iFlags &= ~kFlagHasSkeleton;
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
        if (!buffer || !buffer->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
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
    oBoundingSphere.center = (oBoundingBox.min + oBoundingBox.max) * 0.5f;
    float squaredRadius = kMinimumSphereRadius * kMinimumSphereRadius;
    for (uint32_t i = 0; i < aSubsets.GetCount(); ++i)
    {
        GFXVertexBuffer* buffer = aSubsets[i]->GetVB();
        if (!buffer || !buffer->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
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

bool GFXMesh::Load()
{
    return GFXRefuseResourceFile(*this, "Mesh", "mesh", true);
}

bool GFXMesh::Save()
{
    return GFXRefuseResourceFile(*this, "Mesh", "mesh", false);
}

} // namespace Quarrion::EngineCore
