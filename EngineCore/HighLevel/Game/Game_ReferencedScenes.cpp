// The game's scene references: the table keyed by scene ID, its block of the game
// file, loading and unloading the referenced scenes, and preloading a scene for the
// current player.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"

namespace Quarrion::EngineCore
{

namespace
{
// Flags words appear from this game file version on.
constexpr uint8_t kFirstSceneFlagsVersion = 10;
} // namespace

void Game::AddReferencedScene(const String& name, uint32_t flags)
{
    uint32_t sceneID = Crc32::Compute(name);
    if (hReferencedScenes.Get(sceneID))
        return;
    SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory();
    Scene* scene = factory ? factory->GetScene(name) : nullptr;
    if (!scene)
        return;
    // The factory's reference becomes the entry's.
    if (!hReferencedScenes.Add(sceneID, SceneRef{scene, flags}))
        scene->Release();
}

void Game::RemoveReferencedSceneAt(uint32_t index)
{
    if (index >= hReferencedScenes.GetCount())
        return;
    Scene* scene = hReferencedScenes.GetAt(index)->pScene;
    if (!scene)
        return;
    hReferencedScenes.RemoveAt(index);
    // A scene that goes away must not stay the one being preloaded.
    if (scene == pPreloadingScene)
    {
        scene->StopPreloading();
        pPreloadingScene = nullptr;
    }
    scene->Release();
}

void Game::RemoveReferencedScene(const String& name)
{
    uint32_t index;
    if (hReferencedScenes.SearchIndex(Crc32::Compute(name), index))
        RemoveReferencedSceneAt(index);
}

void Game::RemoveAllReferencedScenes()
{
    if (pPreloadingScene)
    {
        pPreloadingScene->StopPreloading();
        pPreloadingScene = nullptr;
    }
    for (uint32_t i = 0; i < hReferencedScenes.GetCount(); ++i)
        if (Scene* scene = hReferencedScenes.GetAt(i)->pScene)
            scene->Release();
    hReferencedScenes.RemoveAll(true);
}

const String* Game::GetReferencedSceneNameAt(uint32_t index) const
{
    if (index >= hReferencedScenes.GetCount())
        return nullptr;
    const Scene* scene = hReferencedScenes.GetAt(index)->pScene;
    return scene ? &scene->GetName() : nullptr;
}

void Game::SetReferencedSceneExternalAt(uint32_t index, bool external)
{
    if (index >= hReferencedScenes.GetCount())
        return;
    SceneRef* reference = hReferencedScenes.GetAt(index);
    if (external)
        reference->iFlags |= SceneRef::kFlagExternal;
    else
        reference->iFlags &= ~static_cast<uint32_t>(SceneRef::kFlagExternal);
}

bool Game::LoadAllReferencedScenes()
{
    bool result = true;
    for (uint32_t i = 0; i < hReferencedScenes.GetCount(); ++i)
    {
        const SceneRef* reference = hReferencedScenes.GetAt(i);
        if ((reference->iFlags & SceneRef::kFlagAddedAtRunTime) || !reference->pScene)
            continue;
        if (!reference->pScene->Load() && !(reference->iFlags & SceneRef::kFlagExternal))
            result = false;
    }
    return result;
}

void Game::UnloadAllReferencedScenes()
{
    for (uint32_t i = 0; i < hReferencedScenes.GetCount(); ++i)
    {
        if (Scene* scene = hReferencedScenes.GetAt(i)->pScene)
        {
            scene->StopPreloading();
            scene->Clear();
        }
    }
}

void Game::UnloadReferencedScene(uint32_t sceneID)
{
    for (uint32_t queued : aReferencedScenesToUnload)
        if (queued == sceneID)
            return;
    aReferencedScenesToUnload.Add(sceneID);
}

Scene* Game::GetReferencedScene(uint32_t sceneID) const
{
    const SceneRef* reference = hReferencedScenes.Get(sceneID);
    return reference ? reference->pScene : nullptr;
}

bool Game::LoadReferencedScenes(File& file, uint8_t version)
{
    uint32_t count = 0;
    file >> count;
    RemoveAllReferencedScenes();
    // Each reference is at least a String count, and a flags word from version 10.
    uint32_t entrySize = version >= kFirstSceneFlagsVersion ? 8 : 4;
    if (!CheckCount(file, count, entrySize, "scene references"))
        return true;
    // The references are gathered and put in the table at once: their scene IDs come in
    // no order, and inserting each at its sorted place would move the table's tail once
    // per reference. As with AddReferencedScene, the first reference of a scene ID wins
    // and the factory's reference to the scene becomes the entry's.
    SortedTableBatch<IntegerHashTable<SceneRef>, uint32_t, SceneRef> read(hReferencedScenes);
    SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory();
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        String name;
        uint32_t flags = 0;
        file >> name;
        if (version >= kFirstSceneFlagsVersion)
            file >> flags;
        if (name.IsEmpty())
        {
            Log::Warning(kLogCategoryLoadSave, "Invalid Scene reference, discarding it");
            continue;
        }
        const uint32_t sceneID = Crc32::Compute(name);
        if (!read.IsNew(sceneID))
            continue;
        Scene* scene = factory ? factory->GetScene(name) : nullptr;
        if (!scene)
            continue;
        *read.Add(sceneID) = SceneRef{scene, flags};
    }
    // A scene whose entry could not be placed gives its reference back.
    if (!read.MoveInto(hReferencedScenes, [](uint32_t, const SceneRef& reference) { reference.pScene->Release(); }))
        Log::Warning(kLogCategoryLoadSave, "Not enough memory to keep every scene reference");
    return true;
}

bool Game::SaveReferencedScenes(File& file)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < hReferencedScenes.GetCount(); ++i)
        if (!(hReferencedScenes.GetAt(i)->iFlags & SceneRef::kFlagAddedAtRunTime))
            ++count;
    file << count;
    for (uint32_t i = 0; i < hReferencedScenes.GetCount(); ++i)
    {
        const SceneRef* reference = hReferencedScenes.GetAt(i);
        if (reference->iFlags & SceneRef::kFlagAddedAtRunTime)
            continue;
        file << (reference->pScene ? reference->pScene->GetName() : String()) << reference->iFlags;
    }
    return true;
}

bool Game::StartCurrentPlayerScenePreloading(Scene* scene)
{
    if (scene == pPreloadingScene)
        return true;
    if (scene == pCurrentPlayerScene)
        return false;
    if (pPreloadingScene)
        pPreloadingScene->StopPreloading();
    pPreloadingScene = scene;
    return scene ? scene->StartPreloading() : false;
}

float Game::GetCurrentPlayerScenePreloadingStatus() const
{
    return pPreloadingScene ? pPreloadingScene->GetPreloadingStatus() : -1.0f;
}

} // namespace Quarrion::EngineCore
