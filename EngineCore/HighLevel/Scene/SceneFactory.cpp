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
    sDirectory.Empty();
    aScenes.RemoveAll(true);
    KernelTrace::Record("SceneFactory::~SceneFactory", this);
}

Scene* SceneFactory::FindScene(const String& name) const
{
    for (Scene* scene : aScenes)
        if (scene->GetName().IsSameText(name))
            return scene;
    return nullptr;
}

Scene* SceneFactory::GetScene(const String& name)
{
    if (Scene* scene = FindScene(name))
    {
        scene->AddRef();
        return scene;
    }
    return CreatePersistantScene(name);
}

Scene* SceneFactory::CreateTemporaryScene()
{
    return new (kMemoryCategoryDefault, __FILE__, __LINE__) Scene();
}

Scene* SceneFactory::CreatePersistantScene(const String& name)
{
    Scene* scene = CreateTemporaryScene();
    if (!scene)
        return nullptr;
    if (!SetScenePersistant(scene, name) || aScenes.Add(scene) == Array<Scene*>::kInvalidIndex)
    {
        scene->Release();
        return nullptr;
    }
    return scene;
}

bool SceneFactory::SetScenePersistant(Scene* scene, const String& name)
{
    if (!scene || FindScene(name))
        return false;
    scene->SetName(name);
    scene->SetID(Crc32::Compute(name));
    scene->SetPersistentFlag();
    return true;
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
