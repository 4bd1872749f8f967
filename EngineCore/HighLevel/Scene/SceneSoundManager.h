#pragma once

#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

class File;
class Scene;

// The music of a scene: its musics, their volume ramps and cross-fades.
//
// Scene music comes with the sound subsystem, which does not exist in the engine yet:
// the sound section of a scene file is kept as read and written back unchanged, no
// music plays, and the scene lists no music among its resources.
class SceneSoundManager
{
public:
    SceneSoundManager() = default;
    SceneSoundManager(const SceneSoundManager&) = delete;
    SceneSoundManager& operator=(const SceneSoundManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    // Advances the music for one frame; without musics there is nothing to advance.
    void RunOneFrame(float /*frameTime*/) {}
    // Forgets the current and next music; none is kept.
    void Reinit() {}
    // Removes the scene's musics: the kept section is dropped.
    void Clear() { oData.Clear(); }
    // The contents of the scene file's sound section.
    bool Save(File& file) const { return oData.Save(file); }
    bool Load(File& file) { return oData.Load(file); }
    // Appends the scene's musics; none are known, so false.
    bool SearchReferencedResources(uint32_t /*type*/, Array<ResourceRef>& /*references*/,
                                   bool /*onlyModified*/) const
    {
        return false;
    }

private:
    Scene* pScene = nullptr;
    SceneDataBlock oData;
};

} // namespace Quarrion::EngineCore
