#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXMesh;

// An object's use of a mesh: the mesh (one reference held) with per-subset materials
// and overrides.
//
// This is the least form until meshes are built: it holds the mesh, and its stored
// record (the rest of the shape's part) is kept as read and written back unchanged
// under the record version it was read with; a record read under another version
// cannot be written (Save is false with a warning).
class GFXMeshInstance
{
public:
    GFXMeshInstance() = default;
    // Releases the mesh.
    ~GFXMeshInstance();
    GFXMeshInstance(const GFXMeshInstance&) = delete;
    GFXMeshInstance& operator=(const GFXMeshInstance&) = delete;

    GFXMesh* GetMesh() const { return pMesh; }
    // Holds one reference on the new mesh (null allowed) and releases the old one.
    void SetMesh(GFXMesh* mesh);
    // Takes the mesh and stored record of source; true.
    bool Copy(const GFXMeshInstance* source);

    // Reads the record: the rest of the innermost open section.
    bool Load(File& file, uint8_t version);
    bool Save(File& file) const;

private:
    GFXMesh* pMesh = nullptr;
    Buffer oRecord;
    uint8_t iVersion = 0;
};

} // namespace Quarrion::EngineCore
