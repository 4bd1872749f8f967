/*
 * Holds an object's mesh instance and its list of curves, with bits in iFlags that tell which of
 * them are present. Creating, copying and loading all obtain the instance through
 * CreateMeshInstance, often with a null mesh that the copy or the record fills in afterwards. Save
 * brings the bits in line with the real contents before writing them, because Load decides by them
 * what to read. Bounds cover the mesh and the curves, while ray queries test the mesh alone, in
 * its local space, and convert the distances back to global space.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cfloat>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{

constexpr uint8_t kFirstShapeFlagsVersion = 29;
// Compared with squared lengths, so it stands for a length of 0.00001.
constexpr float kMinimumSquaredDirection = 1e-10f;

// Appends a reference to resource when the type asks for its kind and, with
// onlyModified, the resource reports a modification; true when it was appended.
bool AddReference(const Resource& resource, uint32_t type, Array<ResourceRef>& references, bool onlyModified)
{
    if (type != resource.GetType() && type != Resource::kTypeAll)
        return false;
    if (onlyModified && !resource.HasBeenModified())
        return false;
    // A resource used several times, such as one material on three subsets, enters the list once.
    return references.AddIfNotPresent(ResourceRef(static_cast<uint8_t>(resource.GetType()), resource.GetName()));
}

} // namespace

ObjectShapeAttributes::~ObjectShapeAttributes()
{
    DestroyMeshInstance();
    aCurves.RemoveAll(true);
}

GFXMesh* ObjectShapeAttributes::GetMesh() const
{
    return pMeshInstance ? pMeshInstance->GetMesh() : nullptr;
}

bool ObjectShapeAttributes::CreateMeshInstance(GFXMesh* mesh)
{
    // The old instance goes first, so a failed allocation leaves the object with none. The flag is
    // set only once the new instance exists.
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

void ObjectShapeAttributes::ResetMeshInstance()
{
    if (!pMeshInstance)
        return;
    // Empties the instance but keeps it and its flag, so GetMesh returns null while Save still
    // writes an instance.
    pMeshInstance->ClearColorVBs();
    pMeshInstance->ClearMaterials();
    pMeshInstance->SetMesh(nullptr);
}

bool ObjectShapeAttributes::CopyMeshInstance(const GFXMeshInstance* source)
{
    // Nothing to copy counts as success and leaves the present instance untouched.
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

GFXCurve* ObjectShapeAttributes::AddCurve()
{
    uint32_t index = aCurves.AddEmpty(1, true);
    if (index == Array<GFXCurve, kMemoryCategoryMeshes>::kInvalidIndex)
        return nullptr;
    iFlags |= kFlagHasCurves;
    // The pointer leads into the storage of aCurves, so it should not be kept across calls that
    // add or remove curves.
    return &aCurves[index];
}

void ObjectShapeAttributes::RemoveCurveAt(uint32_t index)
{
    // kFlagHasCurves stays set even when the last curve goes; Save clears it. Until then the count
    // of aCurves is what tells whether there are curves.
    if (index < aCurves.GetCount())
        aCurves.RemoveAt(index, 1);
}

void ObjectShapeAttributes::OnObjectReinit()
{
    if (pMeshInstance && pMeshInstance->GetSkinningData())
        pMeshInstance->GetSkinningData()->SetInitialPose();
}

bool ObjectShapeAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    // Load trusts the stored bits, so a stale mesh bit would make it read an instance that was
    // never written. Clearing it also keeps the Save call below from going through a null pointer.
    if (!pMeshInstance)
        iFlags &= ~kFlagHasMeshInstance;
    if (aCurves.GetCount() == 0)
        iFlags &= ~kFlagHasCurves;
    file << iFlags;
    bool saved = !(iFlags & kFlagHasMeshInstance) || pMeshInstance->Save(file);
    if (!saved)
        Log::Warning(kLogCategoryLoadSave, "Could not save mesh instance data");
    // The section is closed after a failed save too, which keeps begin and end paired.
    file.EndWriteSection();
    return saved;
}

bool ObjectShapeAttributes::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    // An empty section is valid: it changes neither the flags nor the instance.
    if (file.GetCurrentSectionSize() == 0)
    {
        file.EndReadSection();
        return true;
    }
    // Records up to version 28 have no flag byte and go straight to the mesh instance, so the mesh
    // bit is forced on and the curve bit off; the other bits keep their values.
    if (version >= kFirstShapeFlagsVersion)
        file >> iFlags;
    else
        iFlags = static_cast<uint8_t>((iFlags | kFlagHasMeshInstance) & ~kFlagHasCurves);
    bool loaded = true;
    if (iFlags & kFlagHasMeshInstance)
    {
        if (!CreateMeshInstance(nullptr))
        {
            // The bit came from the record, and CreateMeshInstance does not clear it when there
            // was no earlier instance. The result stays true in this case.
            iFlags &= ~kFlagHasMeshInstance;
        }
        else if (!pMeshInstance->Load(file, version))
        {
            // A partly read instance is not kept; destroying it clears its flag as well.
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
    GFXMesh* mesh = GetMesh();
    if (!mesh)
        return false;
    bool added = AddReference(*mesh, type, references, onlyModified);
    if ((mesh->GetFlags() & GFXMesh::kFlagHasSkeleton) && mesh->GetSkeleton())
        added = AddReference(*mesh->GetSkeleton(), type, references, onlyModified) || added;
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
    {
        // The mesh gives the number of subsets, but the materials come from the instance. A subset
        // without one is passed over.
        const GFXMaterial* material = pMeshInstance->GetMaterial(i);
        if (!material)
            continue;
        added = AddReference(*material, type, references, onlyModified) || added;
        added = material->SearchReferencedResources(static_cast<Resource::Type>(type), references, onlyModified,
                                                    false) ||
                added;
    }
    return added;
}

bool ObjectShapeAttributes::ComputeBoundingBox(Box& box) const
{
    // Starts inside out, so that the first curve's bounds replace it entirely when there is no
    // mesh.
    Box local(Vector3(FLT_MAX, FLT_MAX, FLT_MAX), Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    bool hasBox = false;
    if (GFXMesh* mesh = GetMesh())
    {
        local = mesh->GetBoundingBox();
        const GFXSkinningData* skinning = pMeshInstance->GetSkinningData();
        // An all-zero joints box is taken as not set; merging it would stretch the bounds to the
        // local origin.
        if (skinning && !IsAllZero(skinning->GetJointsBoundingBox()))
            ExpandBox(local, skinning->GetJointsBoundingBox());
        hasBox = true;
    }
    for (uint32_t i = 0; i < aCurves.GetCount(); ++i)
    {
        ExpandBox(local, aCurves[i].GetCurve().GetBounds());
        hasBox = true;
    }
    if (!hasBox || !GetOwner())
    {
        // On failure the caller's box is reset to the default, not left as it was.
        box = Box();
        return false;
    }
    box = ComputeGlobalBounds(*GetOwner(), local);
    return true;
}

bool ObjectShapeAttributes::SearchIntersectingMeshSubsets(const Ray3& ray, Array<uint32_t>& subsets,
                                                          Array<float>* distances, Array<uint32_t>* triangles) const
{
    GFXMesh* mesh = GetMesh();
    if (!mesh || !GetOwner())
        return false;
    const Transform& transform = GetOwner()->GetTransform();
    const Matrix44& toGlobal = transform.GetGlobalMatrix();
    const Matrix44& toLocal = transform.GetGlobalInverseMatrix();
    Ray3 local(toLocal.TransformVector34(ray.origin), toLocal.TransformVector34(ray.end));
    // The caller's array may already hold distances from earlier calls. Only the entries from here
    // on are local and get converted.
    uint32_t first = distances ? distances->GetCount() : 0;
    if (!mesh->SearchIntersectingSubsets(local, subsets, distances, triangles))
        return false;
    if (!distances)
        return true;
    Vector3 direction = local.end - local.origin;
    direction = direction.GetSquaredLength() > kMinimumSquaredDirection ? direction * (1.0f / direction.GetLength())
                                                                         : Vector3();
    for (uint32_t i = first; i < distances->GetCount(); ++i)
    {
        // The mesh reports squared local distances, so the hit point is rebuilt in local space,
        // moved to global space and measured again from the ray's origin. Under a uniform scale of
        // 2, a stored 9 means 3 local units, thus 6 global ones, and becomes 36.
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
    // The three arrays run in parallel, so the best position in distances also selects the subset
    // and the triangle. The strict comparison keeps the earlier of two equal hits: 9, 4, 4 gives
    // position 1.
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
