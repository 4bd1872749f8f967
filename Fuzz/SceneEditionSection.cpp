// Reads scene edition sections from hostile bytes into the edition manager of a scene
// holding a few objects: the layer and object counts must never drive reads past the
// section, the default layer must end up an existing layer, and every object must stay
// on exactly the layer it records. The manager then saves, and reads what it saved.
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Fuzz/Support/FuzzScratch.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;

namespace
{
void CheckLayers(const Scene& scene, const SceneEditionManager& manager)
{
    Check(manager.GetLayerCount() >= 1);
    Check(manager.GetDefaultLayer() < manager.GetLayerCount());
    for (uint32_t i = 0; i < scene.GetObjectCount(); ++i)
    {
        Object* object = scene.GetObjectAt(i);
        uint16_t layer = object->GetEditionData()->GetLayer();
        Check(layer < manager.GetLayerCount());
        uint32_t found = 0;
        for (uint32_t k = 0; k < manager.GetLayerObjectCount(layer); ++k)
            found += manager.GetLayerObjectAt(layer, k) == object ? 1 : 0;
        Check(found == 1);
    }
}

void LoadInSection(File& file, SceneEditionManager& manager)
{
    file.BeginReadSection();
    manager.Load(file);
    file.EndReadSection();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages(Kernel::kModeEditor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Scene* scene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene();
    if (!scene)
        return 0;
    for (uint32_t type : {0u, uint32_t(Object::kTypeCamera), uint32_t(Object::kTypeGroup)})
        scene->CreateObject(type);
    SceneEditionManager& manager = *scene->GetEditionManager();
    {
        Quarrion::Fuzz::ServedImage served(data, size);
        File file;
        if (file.OpenForLoad("Fuzz.section", true, "", false, nullptr, false))
            LoadInSection(file, manager);
    }
    CheckLayers(*scene, manager);
    // Saved as the scene saves its file (the same reservation); closing the file writes
    // it to the scratch folder.
    File copy;
    copy.OpenForSave(Quarrion::Fuzz::ScratchPath("written.section").c_str(), true, Scene::kFileCapacityHint);
    copy.BeginWriteSection();
    manager.Save(copy);
    copy.EndWriteSection();
    Buffer& image = copy.GetStream();
    manager.Clear();
    {
        Quarrion::Fuzz::ServedImage written(image.GetData(), image.GetDataSize());
        File reread;
        if (reread.OpenForLoad("Again.section", true, "", false, nullptr, false))
            LoadInSection(reread, manager);
    }
    CheckLayers(*scene, manager);
    scene->Release();
    return 0;
}
