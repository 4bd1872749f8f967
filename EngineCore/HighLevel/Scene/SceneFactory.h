#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Scene;

// The kernel's factory of scenes. It hands out scenes by name, creating an empty one
// (ID: the CRC-32 of the name) the first time a name is asked for, and lists the live
// scenes without a reference of its own: a scene leaves the list when it is destroyed.
// It knows the folder scene files live in ("Scenes/"). Persistent scenes keep their
// name in the list; temporary scenes are listed without one.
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
    // A new unnamed scene with its one reference; null when it cannot be created.
    Scene* CreateTemporaryScene();
    // A new scene kept under name with its one reference; null when it cannot be
    // created or another listed scene has that name.
    Scene* CreatePersistantScene(const String& name);
    // Names a listed scene (ID: the CRC-32 of the name) and marks it persistent; false
    // when it is not listed or another listed scene has that name.
    bool SetScenePersistant(Scene* scene, const String& name);
    // Takes a destroyed scene off the list; false when it is not listed.
    bool RemoveScene(Scene* scene);
    uint32_t GetSceneCount() const { return aScenes.GetCount(); }

    const String& GetDirectory() const { return sDirectory; }
    // Writes the listed scenes to the log (category 0).
    void DumpContent();

private:
    Array<Scene*> aScenes;
    String sDirectory;
};

} // namespace Quarrion::EngineCore
