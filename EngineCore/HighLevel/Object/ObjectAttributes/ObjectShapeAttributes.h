#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

namespace Quarrion::EngineCore
{

class GFXMesh;
class GFXMeshInstance;
struct Ray3;

// The attribute kind of a visible shape (type bit 0x10): the object's one mesh
// instance (owned) and its renderable curves (owned, by value, in order), the box they
// give their object, ray queries against the mesh subsets and the shape's part of the
// object record. Queries take global-space segments, test them in the object's local
// space so that the mesh is never transformed, and report squared global distances.
// Curves are not stored in the record.
class ObjectShapeAttributes : public ObjectAttributes
{
public:
    enum Flag : uint8_t
    {
        kFlagHasMeshInstance = 0x02,
        kFlagHasCurves = 0x04,
    };

    ObjectShapeAttributes() = default;
    // Destroys the mesh instance, then the curves.
    ~ObjectShapeAttributes() override;

    // The flags byte, then the mesh instance record when there is an instance.
    bool Save(File& file) override;
    bool Load(File& file, uint8_t version) override;
    // The mesh instance of source's shape; curves and other flag bits stay.
    bool Copy(const Object& source) override;
    // The mesh, its skeleton and the materials of its subsets (and what they use).
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // Puts a skinned mesh back in its bind pose.
    void OnObjectReinit() override;
    // The global bounds of the mesh box, the joints box and the curves' boxes; all zeros
    // and false with neither mesh nor curves.
    bool ComputeBoundingBox(Box& box) const override;

    uint8_t GetFlags() const { return iFlags; }
    GFXMeshInstance* GetMeshInstance() const { return pMeshInstance; }
    // Replaces the instance by a new one of the mesh (null allowed); false when it
    // cannot be allocated, the shape then having none.
    bool CreateMeshInstance(GFXMesh* mesh);
    void DestroyMeshInstance();
    // Empties the instance (colours, materials, mesh) and keeps it.
    void ResetMeshInstance();
    // Copies source (null: nothing, true) into the instance, made first when missing.
    bool CopyMeshInstance(const GFXMeshInstance* source);

    // Appends a default curve and answers it (valid until the list next changes); null
    // when memory runs out.
    GFXCurve* AddCurve();
    // Destroys one curve, moving the later ones down; an index past the end does nothing.
    void RemoveCurveAt(uint32_t index);
    uint32_t GetCurveCount() const { return aCurves.GetCount(); }
    GFXCurve& GetCurveAt(uint32_t index) { return aCurves[index]; }

    // Every hit subset of a global segment, with squared global distances and triangle
    // indices when asked; the lists are only appended to. False without a mesh or hit.
    bool SearchIntersectingMeshSubsets(const Ray3& ray, Array<uint32_t>& subsets, Array<float>* distances,
                                       Array<uint32_t>* triangles) const;
    // The nearest hit (the first in mesh order among equals); outputs untouched on false.
    bool SearchNearestIntersectingMeshSubset(const Ray3& ray, uint32_t& subset, float* squaredDistance,
                                             uint32_t* triangle) const;

private:
    GFXMesh* GetMesh() const;

    uint8_t iFlags = 0;
    GFXMeshInstance* pMeshInstance = nullptr;
    Array<GFXCurve, kMemoryCategoryMeshes> aCurves;
};

} // namespace Quarrion::EngineCore
