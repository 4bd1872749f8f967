#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

class GFXMesh;

// One use of a mesh in a scene: the mesh, held with one reference.
//
// This is the least form of the instance until meshes are built: it carries the mesh
// only (no per-subset materials, overrides or lightmap buffers).
class GFXMeshInstance
{
public:
    GFXMeshInstance() = default;
    // Releases the mesh.
    ~GFXMeshInstance();
    GFXMeshInstance(const GFXMeshInstance&) = delete;
    GFXMeshInstance& operator=(const GFXMeshInstance&) = delete;

    // Holds the mesh with a new reference, releasing the previous one; the same mesh
    // changes nothing, null clears.
    void SetMesh(GFXMesh* mesh);
    GFXMesh* GetMesh() const { return pMesh; }

private:
    GFXMesh* pMesh = nullptr;
};

} // namespace Quarrion::EngineCore
