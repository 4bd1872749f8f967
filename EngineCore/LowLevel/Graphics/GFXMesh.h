#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXMeshSubset;
class GFXSkeleton;
struct Ray3;
struct Vector3;

// A mesh (resource type 2): its subsets in drawing order (owned), an optional skeleton
// (one reference) and the bounding sphere and box of all their vertices, in the mesh's
// local space. Stored in ".msh" files: version 9 is written, 1 to 9 are read.
class GFXMesh : public Resource
{
public:
    enum Flag : uint32_t
    {
        kFlagHasSkeleton = 0x1,
    };

    static constexpr unsigned char kFileVersion = 9;

    GFXMesh()
        : Resource(kTypeMesh)
    {
        AddFlags(kFlagSaveable);
    }

    // The resource factory's maker of this type; false with an error when memory runs out.
    static bool Create(Resource*& resource);

    // Appends a new empty subset owned by the mesh; null when memory runs out.
    GFXMeshSubset* CreateSubset();
    // Destroys every subset and empties the list.
    void DestroyAllSubsets();
    uint32_t GetSubsetCount() const { return aSubsets.GetCount(); }
    GFXMeshSubset* GetSubset(uint32_t index) const { return aSubsets[index]; }

    uint32_t GetFlags() const { return iFlags; }
    GFXSkeleton* GetSkeleton() const { return pSkeleton; }
    // Holds skeleton (null allowed) with one reference and keeps kFlagHasSkeleton in
    // step with it, resolving every subset's joints in it; the same skeleton changes
    // nothing.
    void SetSkeleton(GFXSkeleton* skeleton);

    // The box around the positions of every subset's vertices, the sphere centred in it
    // reaching the farthest vertex (radius at least 0.01); marks the mesh modified. A
    // mesh without subsets gets zero volumes and a warning; subsets without vertices
    // leave the box inverted (minimum 9999999, maximum -9999999).
    void ComputeBoundingVolumes();
    const Box& GetBoundingBox() const { return oBoundingBox; }
    const Sphere& GetBoundingSphere() const { return oBoundingSphere; }

    // Tests a segment in the mesh's local space against the bounding sphere, then the
    // front faces of the triangle-list subsets in order. Per hit triangle it appends the
    // subset index and, when asked, the squared distance from the segment's origin and
    // the triangle number; without either list each hit subset is appended once. True
    // when anything was hit; the mesh is not changed.
    bool SearchIntersectingSubsets(const Ray3& ray, Array<uint32_t>& subsets, Array<float>* distances,
                                   Array<uint32_t>* triangles) const;

    // The triangles of the triangle-list subsets whose boxes meet box and that meet it
    // themselves: three corners each appended to corners. True when any was appended.
    bool SearchIntersectingTriangles(const Box& box, Array<Vector3>& corners) const;

    // Per subset with vertices: skin data sorted, indexed, indices optimised, unused
    // joints dropped. Marks the mesh modified.
    bool Optimize();
    // Each runs the subset tool of the same name on every subset (all of them, even
    // after one fails) and marks the mesh modified; true when every subset succeeded.
    bool ComputeNormals();
    bool ComputeAverageNormals();
    bool AverageNormals();
    bool ComputeTexCoordsCubic(float scale);
    bool ComputeTexCoordsPlanar(float scale);
    bool ComputeTexCoordsSpherical(float scale);
    bool ComputeTexCoordsCylindrical(float scale);

    uint32_t ComputeDeviceMemoryUsed() const override;
    uint32_t ComputeSystemMemoryUsed() const override;
    // Reads the mesh file (versions 1 to 9); false when the header does not check or a
    // subset record is refused (the subsets read so far stay).
    bool Load() override;
    // Empties the mesh, then loads it again.
    bool Reload() override;
    // Writes version 9, bounding volumes recomputed first.
    bool Save() override;

protected:
    ~GFXMesh() override;

private:
    template <typename Tool>
    bool ForEachSubset(Tool tool);
    // The skeleton name after the subsets, fetched under the pack name.
    void LoadSkeleton(File& file);

    uint32_t iFlags = 0;
    Sphere oBoundingSphere;
    Box oBoundingBox;
    Array<GFXMeshSubset*> aSubsets;
    GFXSkeleton* pSkeleton = nullptr;
};

} // namespace Quarrion::EngineCore
