#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

bool GFXMesh::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXMesh();
    return resource != nullptr;
}

GFXMesh::~GFXMesh()
{
    for (uint32_t i = 0; i < aSubsets.GetCount(); ++i)
    {
        GFXMeshSubset* subset = aSubsets[i];
        Memory::Free(subset, true);
    }
}

GFXMeshSubset* GFXMesh::CreateSubset()
{
    GFXMeshSubset* subset = nullptr;
    if (!Memory::Alloc(subset, true, __FILE__, __LINE__, kMemoryCategoryMeshes))
        return nullptr;
    if (aSubsets.Add(subset) == Array<GFXMeshSubset*>::kInvalidIndex)
    {
        Memory::Free(subset, true);
        return nullptr;
    }
    return subset;
}

void GFXMesh::ComputeBoundingVolumes()
{
    bool empty = true;
    oBoundingBox = Box();
    for (uint32_t i = 0; i < aSubsets.GetCount(); ++i)
    {
        GFXVertexBuffer* buffer = aSubsets[i]->GetVB();
        if (!buffer || !buffer->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
            continue;
        const uint8_t* data = buffer->GetLockedData() + buffer->GetPositionOffset();
        for (uint32_t v = 0; v < buffer->GetVertexCount(); ++v, data += buffer->GetStride())
        {
            Vector3 p;
            std::memcpy(&p, data, sizeof(p));
            if (empty)
                oBoundingBox = Box(p, p);
            empty = false;
            oBoundingBox.min = Vector3(std::min(oBoundingBox.min.x, p.x), std::min(oBoundingBox.min.y, p.y),
                                       std::min(oBoundingBox.min.z, p.z));
            oBoundingBox.max = Vector3(std::max(oBoundingBox.max.x, p.x), std::max(oBoundingBox.max.y, p.y),
                                       std::max(oBoundingBox.max.z, p.z));
        }
        buffer->Unlock();
    }
}

bool GFXMesh::Load()
{
    return GFXRefuseResourceFile(*this, "Mesh", "mesh", true);
}

bool GFXMesh::Save()
{
    return GFXRefuseResourceFile(*this, "Mesh", "mesh", false);
}

} // namespace Quarrion::EngineCore
