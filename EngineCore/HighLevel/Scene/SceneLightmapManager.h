#pragma once

#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"

namespace Quarrion::EngineCore
{

class File;
class Scene;

// The lightmaps of a scene's objects.
//
// Lightmaps come with their own part of the scene subsystem, not built yet: the
// lightmap section of a scene file is kept as read and written back unchanged, and no
// object gets a lightmap.
class SceneLightmapManager
{
public:
    SceneLightmapManager() = default;
    SceneLightmapManager(const SceneLightmapManager&) = delete;
    SceneLightmapManager& operator=(const SceneLightmapManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    void Clear() { oData.Clear(); }
    // The contents of the scene file's lightmap section.
    bool Save(File& file) const { return oData.Save(file); }
    bool Load(File& file) { return oData.Load(file); }

private:
    Scene* pScene = nullptr;
    SceneDataBlock oData;
};

} // namespace Quarrion::EngineCore
