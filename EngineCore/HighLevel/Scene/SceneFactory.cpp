#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

SceneFactory::SceneFactory()
    : sDirectory("Scenes/")
{
    KernelTrace::Record("SceneFactory::SceneFactory", this);
}

SceneFactory::~SceneFactory()
{
    aScenes.RemoveAll(true);
    KernelTrace::Record("SceneFactory::~SceneFactory", this);
}

Scene* SceneFactory::GetScene(const String& name)
{
    for (Scene* scene : aScenes)
    {
        if (scene->GetName() == name.GetBuffer())
        {
            scene->AddRef();
            return scene;
        }
    }
    Scene* scene = new (kMemoryCategoryDefault, __FILE__, __LINE__) Scene();
    if (!scene)
        return nullptr;
    if (aScenes.Add(scene) == Array<Scene*>::kInvalidIndex)
    {
        scene->Release();
        return nullptr;
    }
    scene->SetName(name);
    scene->SetID(Crc32::Compute(name.GetLength(), name.GetBuffer()));
    return scene;
}

bool SceneFactory::RemoveScene(Scene* scene)
{
    for (uint32_t i = 0; i < aScenes.GetCount(); ++i)
    {
        if (aScenes[i] == scene)
        {
            aScenes.RemoveAt(i, 1);
            return true;
        }
    }
    return false;
}

void SceneFactory::DumpContent()
{
    Log::Message(kLogCategoryNone, "========================");
    Log::Message(kLogCategoryNone, "Dumping Scene Factory :");
    Log::Message(kLogCategoryNone, "========================");
    Log::MessageF(kLogCategoryNone, "Scenes (%d) :", static_cast<int>(aScenes.GetCount()));
    for (Scene* scene : aScenes)
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)",
                      scene->GetName().IsEmpty() ? "Unknown" : scene->GetName().GetBuffer(),
                      static_cast<int>(scene->GetRefCount()));
    Log::Message(kLogCategoryNone, "========================");
}

} // namespace Quarrion::EngineCore
