#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr int kLogCategoryLoadSave = 3;
}

GFXMesh::~GFXMesh()
{
    for (Subset& subset : aSubsets)
        Memory::FreeArray(subset.pCorners, true);
}

bool GFXMesh::Load()
{
    Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' cannot be read : meshes are not supported yet",
                  GetName().GetBuffer());
    return false;
}

bool GFXMesh::Save()
{
    Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' cannot be written : meshes are not supported yet",
                  GetName().GetBuffer());
    return false;
}

bool GFXMesh::AddSubset(const Vector3* corners, uint32_t cornerCount)
{
    Subset subset;
    subset.iCornerCount = cornerCount - cornerCount % 3;
    if (subset.iCornerCount > 0 &&
        !Memory::AllocArray(subset.pCorners, subset.iCornerCount, true, __FILE__, __LINE__, kMemoryCategoryMeshes))
        return false;
    if (subset.iCornerCount > 0)
        std::memcpy(static_cast<void*>(subset.pCorners), corners, sizeof(Vector3) * subset.iCornerCount);
    if (aSubsets.Add(subset) == Array<Subset>::kInvalidIndex)
    {
        Memory::FreeArray(subset.pCorners, true);
        return false;
    }
    bool first = true;
    for (const Subset& each : aSubsets)
        for (uint32_t i = 0; i < each.iCornerCount; ++i)
        {
            if (first)
                oBoundingBox = Box(each.pCorners[i], each.pCorners[i]);
            else
                ObjectAttributes::ExpandBox(oBoundingBox, Box(each.pCorners[i], each.pCorners[i]));
            first = false;
        }
    oBoundingSphere = Sphere(oBoundingBox.GetCenter(), (oBoundingBox.max - oBoundingBox.min).GetLength() * 0.5f);
    return true;
}

bool GFXMesh::SearchIntersectingSubsets(const Ray3& ray, Array<uint32_t>& subsets, Array<float>* distances,
                                        Array<uint32_t>* triangles) const
{
    if (aSubsets.GetCount() == 0 || !ray.Intersect(oBoundingSphere))
        return false;
    bool hit = false;
    for (uint32_t s = 0; s < aSubsets.GetCount(); ++s)
    {
        const Subset& subset = aSubsets[s];
        for (uint32_t t = 0; t * 3 < subset.iCornerCount; ++t)
        {
            float squaredDistance = 0.0f;
            const Vector3* corners = subset.pCorners + 3 * t;
            if (!ray.Intersect(corners[0], corners[1], corners[2], squaredDistance, false))
                continue;
            hit = true;
            if (!distances && !triangles)
            {
                subsets.Add(s);
                break;
            }
            subsets.Add(s);
            if (distances)
                distances->Add(squaredDistance);
            if (triangles)
                triangles->Add(t);
        }
    }
    return hit;
}

} // namespace Quarrion::EngineCore
