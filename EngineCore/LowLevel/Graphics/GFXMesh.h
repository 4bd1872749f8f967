#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

class GFXMeshSubset;

// A mesh (resource type 2): its subsets in order and the box around their vertices.
//
// This is the least form of the resource until meshes are built: meshes are made in
// code (subsets, buffers); mesh files are not read or written (Load, Reload and Save
// answer false with a warning).
class GFXMesh : public Resource
{
public:
    GFXMesh()
        : Resource(kTypeMesh)
    {
    }

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    // Appends a new empty subset owned by the mesh; null when memory runs out.
    GFXMeshSubset* CreateSubset();
    uint32_t GetSubsetCount() const { return aSubsets.GetCount(); }
    GFXMeshSubset* GetSubset(uint32_t index) const { return aSubsets[index]; }
    // The box around the positions of every subset's vertex buffer (an empty box at the
    // origin without vertices).
    void ComputeBoundingVolumes();
    const Box& GetBoundingBox() const { return oBoundingBox; }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXMesh() override;

private:
    Array<GFXMeshSubset*> aSubsets;
    Box oBoundingBox;
};

} // namespace Quarrion::EngineCore
