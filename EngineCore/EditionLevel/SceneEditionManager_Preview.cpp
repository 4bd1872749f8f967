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

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kPreviewVertexBufferUsage = 1;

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
    aPaintBrushSplatVertices.RemoveAll(false);
    if (const Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr)
        terrain->ComputeSplatVertices(centre, size, unused, aPaintBrushSplatVertices);
}

void SceneEditionManager::SetTemporaryPreviewObject(Object* object)
{
    if (!object)
    {
        if (pTemporaryPreviewObject)
        {
            aSelectedMeshFaces.RemoveAll(true);
            pPreviewObject = nullptr;
        }
        return;
    }
    if (object == pPreviewObject || !(object->GetType() & Object::kTypeShape))
        return;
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
    GivePreviewEmptyMesh(pTemporaryPreviewObject, object);
}

} // namespace Quarrion::EngineCore
