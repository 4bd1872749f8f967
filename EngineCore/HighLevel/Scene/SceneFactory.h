#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace Quarrion::EngineCore
{

class Scene;

// The kernel's registry of persistent scenes: scenes known by name, shared by every
// game that refers to that name. It hands out scenes by name, creating an empty one
// (ID: the CRC-32 of the name) the first time a name is asked for, and lists them in
// order of creation without a reference of its own: a scene leaves the list when it is
// destroyed. Temporary scenes have no name and are not listed. It knows the folder
// scene files live in ("Scenes/").
//
// The factory neither releases nor destroys the scenes it lists when it goes; it only
// forgets them, and scenes reach the factory through the kernel, which forgets the
// factory when it destroys it, so a scene released after shut-down finds none.
class SceneFactory
{
public:
    SceneFactory();
    ~SceneFactory();
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    // The scene known under that name with a new reference for the caller, or a new
    // empty scene of that name with its one reference; null when it cannot be created.
    // The scene is not loaded.
    Scene* GetScene(const String& name);
    // A new unnamed, unlisted scene with its one reference; null when it cannot be
    // created.
    Scene* CreateTemporaryScene();
    // A new listed scene of that name with its one reference; null when it cannot be
    // created or a listed scene has that name.
    Scene* CreatePersistantScene(const String& name);
    // Names the scene (ID: the CRC-32 of the name) and marks it persistent, without
    // listing it; false, with nothing changed, when a listed scene has that name.
    bool SetScenePersistant(Scene* scene, const String& name);
    // Takes a scene off the list; false when it is not listed.
    bool RemoveScene(Scene* scene);
    // Scenes live as long as their users hold references: nothing to do.
    void RemoveAllScenes() {}
    uint32_t GetSceneCount() const { return static_cast<uint32_t>(mScenesInOrder.size()); }

    const String& GetDirectory() const { return sDirectory; }
    // Writes the listed scenes to the log (category 0).
    void DumpContent();

private:
    // Where a listed scene is found: the name it was listed under and its place in the
    // order of creation.
    struct Listing
    {
        std::string sName;
        uint64_t iOrder = 0;
    };

    // The listed scene of that name, or null.
    Scene* FindScene(const String& name) const;
    static std::string NameKey(const String& name);

    // A game file names its scenes one after the other, and every scene going away
    // leaves the list: both find their scene without walking the list, so that loading
    // or releasing n scenes does not cost n times the list. Names are unique among
    // listed scenes (compared by their bytes).
    std::unordered_map<std::string, Scene*> mScenesByName;
    std::unordered_map<const Scene*, Listing> mListings;
    std::map<uint64_t, Scene*> mScenesInOrder;
    uint64_t iNextOrder = 0;
    String sDirectory;
};

} // namespace Quarrion::EngineCore
