#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

struct Ray3;

// A mesh: subsets of triangles in the mesh's local space, with the local bounding box
// and sphere of all their corners (resource type 2, files in "Meshes/").
//
// This is the least form of the resource until meshes are built: subsets hold only
// triangle corners, given in code; it reads and writes no file (Load, Reload and Save
// are false with a warning), so the resource factory makes none.
class GFXMesh : public Resource
{
public:
    GFXMesh()
        : Resource(kTypeMesh)
    {
    }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    // Appends a subset of triangles (three corners each, count a multiple of 3) and
    // grows the bounds; false when memory runs out.
    bool AddSubset(const Vector3* corners, uint32_t cornerCount);
    uint32_t GetSubsetCount() const { return aSubsets.GetCount(); }
    const Box& GetBoundingBox() const { return oBoundingBox; }

    // Tests a local-space segment against the bounding sphere, then every triangle of
    // every subset in order; appends per hit the subset index and, when given, the
    // squared distance from the origin and the triangle index (without either list,
    // each hit subset once). True when anything was hit.
    bool SearchIntersectingSubsets(const Ray3& ray, Array<uint32_t>& subsets, Array<float>* distances,
                                   Array<uint32_t>* triangles) const;

protected:
    ~GFXMesh() override;

private:
    struct Subset
    {
        Vector3* pCorners = nullptr;
        uint32_t iCornerCount = 0;
    };
    Array<Subset> aSubsets;
    Box oBoundingBox;
    Sphere oBoundingSphere;
};

} // namespace Quarrion::EngineCore
