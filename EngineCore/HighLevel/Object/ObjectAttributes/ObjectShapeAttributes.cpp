#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
constexpr int kLogCategoryLoadSave = 3;
}

ObjectShapeAttributes::~ObjectShapeAttributes()
{
    DestroyMeshInstance();
}

bool ObjectShapeAttributes::CreateMeshInstance(GFXMesh* mesh)
{
    DestroyMeshInstance();
    if (!Memory::Alloc(pMeshInstance, true, __FILE__, __LINE__, kMemoryCategoryMeshes))
        return false;
    pMeshInstance->SetMesh(mesh);
    iFlags |= kFlagHasMeshInstance;
    return true;
}

void ObjectShapeAttributes::DestroyMeshInstance()
{
    if (!pMeshInstance)
        return;
    Memory::Free(pMeshInstance, true);
    iFlags &= ~kFlagHasMeshInstance;
}

bool ObjectShapeAttributes::CopyMeshInstance(const GFXMeshInstance* source)
{
    if (!source)
        return true;
    if (!pMeshInstance && !CreateMeshInstance(nullptr))
        return false;
    return pMeshInstance->Copy(source);
}

bool ObjectShapeAttributes::Copy(const Object& source)
{
    const ObjectShapeAttributes* other = source.GetShapeAttributes();
    return CopyMeshInstance(other ? other->pMeshInstance : nullptr);
}

bool ObjectShapeAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    if (!pMeshInstance)
        iFlags &= ~kFlagHasMeshInstance;
    iFlags &= ~kFlagHasCurves;
    file << iFlags;
    bool saved = !(iFlags & kFlagHasMeshInstance) || pMeshInstance->Save(file);
    if (!saved)
        Log::Warning(kLogCategoryLoadSave, "Could not save mesh instance data");
    file.EndWriteSection();
    return saved;
}

bool ObjectShapeAttributes::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
        return false;
    if (file.GetCurrentSectionSize() == 0)
    {
        file.EndReadSection();
        return true;
    }
    uint8_t flags = 0;
    if (version >= 29)
        file >> flags;
    else
        flags = static_cast<uint8_t>((iFlags | kFlagHasMeshInstance) & ~kFlagHasCurves);
    iFlags = flags;
    bool loaded = true;
    if (iFlags & kFlagHasMeshInstance)
    {
        if (!CreateMeshInstance(nullptr))
        {
            iFlags &= ~kFlagHasMeshInstance;
        }
        else if (!pMeshInstance->Load(file, version))
        {
            DestroyMeshInstance();
            Log::Warning(kLogCategoryLoadSave, "Could not load mesh instance data");
            loaded = false;
        }
    }
    file.EndReadSection();
    return loaded;
}

bool ObjectShapeAttributes::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                      bool onlyModified, bool /*skipModels*/) const
{
    GFXMesh* mesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    if (!mesh || (type != Resource::kTypeMesh && type != Resource::kTypeAll))
        return false;
    if (onlyModified && !mesh->HasBeenModified())
        return false;
    return references.AddIfNotPresent(ResourceRef(Resource::kTypeMesh, mesh->GetName()));
}

bool ObjectShapeAttributes::ComputeBoundingBox(Box& box) const
{
    GFXMesh* mesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    if (!mesh || !GetOwner())
    {
        box = Box();
        return false;
    }
    const Box& local = mesh->GetBoundingBox();
    const Transform& transform = GetOwner()->GetTransform();
    for (int i = 0; i < 8; ++i)
    {
        Vector3 corner((i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
                       (i & 4) ? local.max.z : local.min.z);
        transform.LocalToGlobal(corner, true, true, true, true);
        if (i == 0)
            box = Box(corner, corner);
        else
            ExpandBox(box, Box(corner, corner));
    }
    return true;
}

bool ObjectShapeAttributes::SearchIntersectingMeshSubsets(const Ray3& ray, Array<uint32_t>& subsets,
                                                          Array<float>* distances, Array<uint32_t>* triangles) const
{
    GFXMesh* mesh = pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
    if (!mesh || !GetOwner())
        return false;
    const Transform& transform = GetOwner()->GetTransform();
    const Matrix44& toGlobal = transform.GetGlobalMatrix();
    const Matrix44& toLocal = transform.GetGlobalInverseMatrix();
    Ray3 local(toLocal.TransformVector34(ray.origin), toLocal.TransformVector34(ray.end));
    uint32_t first = distances ? distances->GetCount() : 0;
    if (!mesh->SearchIntersectingSubsets(local, subsets, distances, triangles))
        return false;
    if (!distances)
        return true;
    Vector3 direction = local.end - local.origin;
    direction = direction.GetSquaredLength() > 1e-10f ? direction * (1.0f / direction.GetLength()) : Vector3();
    for (uint32_t i = first; i < distances->GetCount(); ++i)
    {
        Vector3 hit = toGlobal.TransformVector34(local.origin + direction * std::sqrt((*distances)[i]));
        (*distances)[i] = (hit - ray.origin).GetSquaredLength();
    }
    return true;
}

bool ObjectShapeAttributes::SearchNearestIntersectingMeshSubset(const Ray3& ray, uint32_t& subset,
                                                                float* squaredDistance, uint32_t* triangle) const
{
    Array<uint32_t> subsets;
    Array<float> distances;
    Array<uint32_t> triangles;
    if (!SearchIntersectingMeshSubsets(ray, subsets, &distances, &triangles) || distances.GetCount() == 0)
        return false;
    uint32_t best = 0;
    for (uint32_t i = 1; i < distances.GetCount(); ++i)
        if (distances[i] < distances[best])
            best = i;
    subset = subsets[best];
    if (squaredDistance)
        *squaredDistance = distances[best];
    if (triangle)
        *triangle = triangles[best];
    return true;
}

} // namespace Quarrion::EngineCore
