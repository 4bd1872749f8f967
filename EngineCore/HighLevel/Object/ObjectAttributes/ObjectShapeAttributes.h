#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"

namespace Quarrion::EngineCore
{

class GFXMesh;
class GFXMeshInstance;
struct Ray3;

// The attribute kind of a visible shape (type bit 0x10): the object's one mesh
// instance (owned), the box it gives its object and ray queries against the mesh
// subsets. Queries take global-space rays, test them in the object's local space so
// that the mesh is never transformed, and report squared global distances.
//
// Renderable curves come with the graphics resources; until then a shape has none
// (flag 0x04 is carried through the record and cleared on save, as for a shape whose
// curves were removed).
class ObjectShapeAttributes : public ObjectAttributes
{
public:
    enum Flag : uint8_t
    {
        kFlagHasMeshInstance = 0x02,
        kFlagHasCurves = 0x04,
    };

    ObjectShapeAttributes() = default;
    // Destroys the mesh instance.
    ~ObjectShapeAttributes() override;

    // The flags byte, then the mesh instance record when there is an instance.
    bool Save(File& file) override;
    bool Load(File& file, uint8_t version) override;
    // The mesh instance of source's shape.
    bool Copy(const Object& source) override;
    // The mesh (type 2) when asked for that type or any and the list lacks it.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // The global bounds of the mesh's local box; all zeros and false without a mesh.
    bool ComputeBoundingBox(Box& box) const override;

    uint8_t GetFlags() const { return iFlags; }
    GFXMeshInstance* GetMeshInstance() const { return pMeshInstance; }
    // Replaces the instance by a new one of the mesh (null allowed); false when it
    // cannot be allocated, the shape then having none.
    bool CreateMeshInstance(GFXMesh* mesh);
    void DestroyMeshInstance();
    // Copies source (null: nothing) into the instance, made first when missing.
    bool CopyMeshInstance(const GFXMeshInstance* source);

    // Every hit subset of a global ray, with squared global distances and triangle
    // indices when asked; the lists are only appended to. False without a mesh or hit.
    bool SearchIntersectingMeshSubsets(const Ray3& ray, Array<uint32_t>& subsets, Array<float>* distances,
                                       Array<uint32_t>* triangles) const;
    // The nearest hit (the first in mesh order among equals); outputs untouched on false.
    bool SearchNearestIntersectingMeshSubset(const Ray3& ray, uint32_t& subset, float* squaredDistance,
                                             uint32_t* triangle) const;

private:
    uint8_t iFlags = 0;
    GFXMeshInstance* pMeshInstance = nullptr;
};

} // namespace Quarrion::EngineCore
