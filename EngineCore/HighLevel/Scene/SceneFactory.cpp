/*
 * Lists named scenes in three maps that must change together: by name for lookup, by scene for
 * removal, and by a running number for creation order. GetScene adds a reference to a listed scene
 * or falls through to CreatePersistantScene, which names a temporary scene with SetScenePersistant
 * and then lists it. The maps hold plain pointers without references, so RemoveScene must be
 * called before a listed scene is destroyed.
 */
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
    mScenesByName.clear();
    mListings.clear();
    mScenesInOrder.clear();
    KernelTrace::Record("SceneFactory::~SceneFactory", this);
}

// The key is an exact byte copy, so names that differ only in case are different scenes.
std::string SceneFactory::NameKey(const String& name)
{
    return std::string(name.GetBuffer(), name.GetLength());
}

Scene* SceneFactory::FindScene(const String& name) const
{
    auto found = mScenesByName.find(NameKey(name));
    return found == mScenesByName.end() ? nullptr : found->second;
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
    if (!SetScenePersistant(scene, name))
    {
        // Nothing has been listed yet, so giving up the creation reference undoes everything.
        scene->Release();
        return nullptr;
    }
    std::string key = NameKey(name);
    // The number only grows, so removals leave gaps but never disturb the order. The key is copied
    // into the first map and moved only into the second.
    const uint64_t order = iNextOrder++;
    mScenesByName.emplace(key, scene);
    mListings.emplace(scene, Listing{std::move(key), order});
    mScenesInOrder.emplace(order, scene);
    return scene;
}

bool SceneFactory::SetScenePersistant(Scene* scene, const String& name)
{
    // A listed scene given the name it already has is refused too, because the search finds the
    // scene itself.
    if (!scene || FindScene(name))
        return false;
    // A listed scene given another name is found under the new one.
    auto listing = mListings.find(scene);
    if (listing != mListings.end())
    {
        // The old name is erased before sName is overwritten, as it is the key needed to find that
        // entry. The creation order stays.
        mScenesByName.erase(listing->second.sName);
        listing->second.sName = NameKey(name);
        mScenesByName.emplace(listing->second.sName, scene);
    }
    scene->SetName(name);
    scene->SetID(Crc32::Compute(name));
    scene->SetPersistentFlag();
    return true;
}

bool SceneFactory::RemoveScene(Scene* scene)
{
    auto listing = mListings.find(scene);
    if (listing == mListings.end())
        return false;
    // The listing supplies the keys for the other two maps, so it is erased last. The scene
    // pointer serves only as a key and is never dereferenced.
    mScenesByName.erase(listing->second.sName);
    mScenesInOrder.erase(listing->second.iOrder);
    mListings.erase(listing);
    return true;
}

void SceneFactory::DumpContent()
{
    Log::Message(kLogCategoryNone, "========================");
    Log::Message(kLogCategoryNone, "Dumping Scene Factory :");
    Log::Message(kLogCategoryNone, "========================");
    Log::MessageF(kLogCategoryNone, "Scenes (%d) :", static_cast<int>(mScenesInOrder.size()));
    for (const auto& entry : mScenesInOrder)
    {
        const Scene* scene = entry.second;
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)",
                      scene->GetName().IsEmpty() ? "Unknown" : scene->GetName().GetBuffer(),
                      static_cast<int>(scene->GetRefCount()));
    }
    Log::Message(kLogCategoryNone, "========================");
}

} // namespace Quarrion::EngineCore
