/*
 * Builds vertex data for three editor aids: the splat vertices of a paint brush, a scratch copy of
 * a shape on which picked faces are highlighted, and the split of a picked subset into two new
 * meshes. SetTemporaryPreviewObject has to run before faces are picked: it records the shape,
 * empties aSelectedMeshFaces and gives the scratch copy an empty buffer in the shape's vertex
 * format. Face picks then fill that list and buffer. ExplodeMeshFromSelection reads the list,
 * together with iPickedMeshSubset, to sort the subset's faces into a selected mesh and a rest
 * mesh.
 */
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kPreviewVertexBufferUsage = 1;
constexpr uint8_t kExplodedVertexBufferUsage = 0;

// A new named mesh of one subset holding a buffer of count vertices; null, with
// nothing left behind, when either cannot be made.
GFXMesh* CreateExplodedMesh(const String& name, uint8_t format, uint32_t count)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreatePersistantResource(Resource::kTypeMesh, name))
                            : nullptr;
    if (!mesh)
        return nullptr;
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* buffer = nullptr;
    if (!subset || !GFXVertexBuffer::Create(format, kExplodedVertexBufferUsage, count, &buffer))
    {
        mesh->Release();
        return nullptr;
    }
    subset->SetVB(buffer);
    // The creation reference is given up once the subset has the buffer; the explode later reaches
    // it through GetSubset(0)->GetVB().
    buffer->Release();
    return mesh;
}

// Copies the elements the explode keeps (position, normal, texture coordinate sets 0
// to 2) of one vertex; the target's other bytes stay zero.
void CopyExplodedVertex(const GFXVertexBuffer& from, const uint8_t* source, uint8_t* target)
{
    // Byte offsets within one vertex, paired with sizes: three floats for position and normal, two
    // for a texture coordinate set. One offset serves both source and target because the explode
    // creates its buffers with the source's format.
    const struct
    {
        uint8_t iOffset;
        uint8_t iSize;
    } elements[] = {{from.GetPositionOffset(), 12},    {from.GetNormalOffset(), 12},
                    {from.GetTexCoord0Offset(), 8},   {from.GetTexCoord1Offset(), 8},
                    {from.GetTexCoord2Offset(), 8}};
    for (const auto& element : elements)
        if (element.iOffset != GFXVertexBuffer::kNoElement && element.iOffset + element.iSize <= from.GetStride())
            std::memcpy(target + element.iOffset, source + element.iOffset, element.iSize);
}

// The vertex buffer of the shape's mesh's first subset, or null.
GFXVertexBuffer* PreviewFirstSubsetBuffer(const Object* object)
{
    const ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    const GFXMeshSubset* subset = mesh && mesh->GetSubsetCount() > 0 ? mesh->GetSubset(0) : nullptr;
    return subset ? subset->GetVB() : nullptr;
}

// Gives the temporary copy an empty mesh of the previewed mesh's vertex format, with
// room for as many vertices, which face selection fills.
void GivePreviewEmptyMesh(Object* temporary, const Object* previewed)
{
    ObjectShapeAttributes* shape = temporary->GetShapeAttributes();
    if (!shape)
        return;
    // The old instance goes before the checks below, so an early return leaves the copy without a
    // mesh instance rather than with the previewed shape's full mesh.
    shape->DestroyMeshInstance();
    GFXVertexBuffer* source = PreviewFirstSubsetBuffer(previewed);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!source || !factory)
        return;
    GFXMesh* mesh = static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh));
    if (!mesh)
        return;
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* buffer = nullptr;
    if (subset &&
        GFXVertexBuffer::Create(source->GetVertexFormat(), kPreviewVertexBufferUsage, source->GetVertexCount(), &buffer))
    {
        // Capacity matches the previewed buffer but nothing is in use yet; picks append three
        // vertices per face. An indexed mesh can outgrow this: 8 vertices hold 2 unindexed faces,
        // and the third pick makes ToggleObjectFaceSelection enlarge the buffer.
        buffer->SetInUseCount(0);
        subset->SetVB(buffer);
        buffer->Release();
    }
    shape->CreateMeshInstance(mesh);
    mesh->Release();
}
} // namespace

void SceneEditionManager::ComputePaintBrushSplatVB(const Vector2& centre, const Vector2& size, float unused)
{
    // Emptied first, so that without a scene or terrain the brush has no splat vertices instead of
    // those from the last call.
    aPaintBrushSplatVertices.RemoveAll(false);
    if (const Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr)
        terrain->ComputeSplatVertices(centre, size, unused, aPaintBrushSplatVertices);
}

void SceneEditionManager::SetTemporaryPreviewObject(Object* object)
{
    // Null ends the preview but keeps the temporary object, which the next shape reuses.
    if (!object)
    {
        if (pTemporaryPreviewObject)
        {
            aSelectedMeshFaces.RemoveAll(true);
            pPreviewObject = nullptr;
        }
        return;
    }
    // Choosing the same shape again returns here, which keeps the faces already picked on it. An
    // object that is not a shape leaves the current preview as it is.
    if (object == pPreviewObject || !(object->GetType() & Object::kTypeShape))
        return;
    // Face numbers refer to one mesh, so those of the previous shape must go before the preview
    // changes.
    aSelectedMeshFaces.RemoveAll(true);
    pPreviewObject = object;
    if (!pTemporaryPreviewObject)
    {
        ObjectFactory* factory = Object::GetFactory();
        pTemporaryPreviewObject = factory ? factory->CreateObject(object->GetType(), 0) : nullptr;
        if (!pTemporaryPreviewObject)
            return;
    }
    pTemporaryPreviewObject->Copy(*object, true);
    // This has to follow Copy, which may bring the previewed object's own mesh along.
    GivePreviewEmptyMesh(pTemporaryPreviewObject, object);
}

// Works in two passes over the subset's faces: the first counts the listed ones to size the
// buffers, the second copies vertices. The outputs are written on success alone, and the caller
// then owns a reference to both meshes. Selecting no face or all faces returns false, since one of
// the two meshes would be empty.
bool SceneEditionManager::ExplodeMeshFromSelection(GFXMesh** rest, GFXMesh** selected, const String& restName,
                                                   const String& selectedName)
{
    if (aSelectedMeshFaces.GetCount() == 0 || !pPreviewObject || !rest || !selected)
        return false;
    const ObjectShapeAttributes* shape = pPreviewObject->GetShapeAttributes();
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    // A pick that missed leaves no subset to split.
    if (!mesh || iPickedMeshSubset >= mesh->GetSubsetCount())
        return false;
    GFXMeshSubset* subset = mesh->GetSubset(iPickedMeshSubset);
    if (!subset || !subset->GetVB())
        return false;
    if (subset->GetIB())
        subset->RemoveIB();
    // A subset RemoveIB left indexed (damaged, or not a triangle list) has no faces to
    // take in vertex order.
    if (subset->GetIB())
        return false;
    // Fetched after RemoveIB, since expanding the triangles may give the subset another buffer.
    // From here face f is vertices 3f to 3f + 2.
    GFXVertexBuffer* source = subset->GetVB();
    // The division drops a trailing partial triangle: 10 vertices in use make 3 faces.
    const uint32_t faceCount = source->GetInUseCount() / 3;
    // Only faces of this subset count: the list may still hold faces of another pick.
    uint32_t selectedCount = 0;
    // The break counts a face once even if it is listed twice. The sizes must agree with the copy
    // loop, which places a face once.
    for (uint32_t face = 0; face < faceCount; ++face)
        for (uint32_t listed : aSelectedMeshFaces)
            if (listed == face)
            {
                ++selectedCount;
                break;
            }
    bool made = false;
    if (selectedCount > 0 && selectedCount < faceCount &&
        source->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        const uint8_t format = source->GetVertexFormat();
        // With 12 faces of which 4 are selected, the rest buffer gets 24 vertices and the selected
        // one 12.
        GFXMesh* restMesh = CreateExplodedMesh(restName, format, 3 * (faceCount - selectedCount));
        GFXMesh* selectedMesh = restMesh ? CreateExplodedMesh(selectedName, format, 3 * selectedCount) : nullptr;
        GFXVertexBuffer* restBuffer = restMesh ? restMesh->GetSubset(0)->GetVB() : nullptr;
        GFXVertexBuffer* selectedBuffer = selectedMesh ? selectedMesh->GetSubset(0)->GetVB() : nullptr;
        if (restBuffer && selectedBuffer &&
            restBuffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        {
            if (selectedBuffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
            {
                const uint32_t stride = source->GetStride();
                std::memset(restBuffer->GetLockedData(), 0, size_t(restBuffer->GetVertexCount()) * stride);
                std::memset(selectedBuffer->GetLockedData(), 0, size_t(selectedBuffer->GetVertexCount()) * stride);
                // Write positions counted in faces, one per side, so faces keep their relative
                // order: with 1 and 3 of five selected, the rest mesh receives 0, 2, 4 and the
                // selected mesh 1, 3.
                uint32_t nextRest = 0, nextSelected = 0;
                for (uint32_t face = 0; face < faceCount; ++face)
                {
                    bool isSelected = false;
                    for (uint32_t listed : aSelectedMeshFaces)
                        isSelected = isSelected || listed == face;
                    uint8_t* target = isSelected
                                          ? selectedBuffer->GetLockedData() + size_t(nextSelected++) * 3 * stride
                                          : restBuffer->GetLockedData() + size_t(nextRest++) * 3 * stride;
                    for (uint32_t corner = 0; corner < 3; ++corner)
                        CopyExplodedVertex(*source, source->GetLockedData() + (size_t(face) * 3 + corner) * stride,
                                           target + size_t(corner) * stride);
                }
                selectedBuffer->Unlock();
                made = true;
            }
            restBuffer->Unlock();
        }
        if (made)
        {
            restMesh->Optimize();
            selectedMesh->Optimize();
            *rest = restMesh;
            *selected = selectedMesh;
        }
        else
        {
            if (selectedMesh)
                selectedMesh->Release();
            if (restMesh)
                restMesh->Release();
        }
        // Outside the test of made, so that success and failure both give back the lock.
        source->Unlock();
    }
    // The subset turned into plain triangles gets its index buffer back.
    mesh->Optimize();
    return made;
}

} // namespace Quarrion::EngineCore
