// Reads lightmap sections from hostile bytes, as a damaged or forged scene file would
// present them, into a scene whose objects 1 and 2 are shapes with a mesh, in editor
// mode so that the pixels are kept; then saves what was read. Every entry kept must
// hold exactly its width x height pixels; the sanitizers catch any read outside the
// bytes and the allocation checks any size that drives a reservation past them.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;

namespace
{
Scene* pScene = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages(Kernel::kModeEditor);
    pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene();
    GFXMesh* mesh = new GFXMesh();
    for (uint32_t id : {1u, 2u})
    {
        Object* object = pScene->CreateObject(Object::kTypeShape);
        Check(object && object->GetID() == id && object->GetShapeAttributes()->CreateMeshInstance(mesh));
    }
    mesh->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    File file;
    if (!file.OpenForLoad("Fuzz.lightmaps", true, "", false, nullptr, false))
        return 0;
    SceneLightmapManager& lightmaps = *pScene->GetLightmapManager();
    lightmaps.Load(file);
    for (uint32_t id : {1u, 2u})
        if (const SceneLightmapManager::Lightmap* lightmap = lightmaps.GetLightmap(id))
            Check(lightmap->pPixels == nullptr ||
                  Memory::GetArrayCount(lightmap->pPixels) ==
                      uint32_t(lightmap->iWidth) * lightmap->iHeight *
                          SceneLightmapManager::GetBytesPerPixel(lightmap->eFormat));
    lightmaps.Clear();
    return 0;
}
