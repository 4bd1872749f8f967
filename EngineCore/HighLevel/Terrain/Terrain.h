#pragma once

#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class ObjectModel;
class Scene;
struct ResourceRef;

// The terrain of a scene: chunks under a level-of-detail tree, with their layers.
//
// Terrains come with the terrain subsystem, which does not exist in the engine yet: the
// terrain data block of a scene file is kept as read and written back unchanged, and
// the terrain references no resources or models.
class Terrain
{
public:
    Terrain() = default;
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    TerrainChunkTree& GetChunkTree() { return oChunkTree; }
    // The terrain data block inside the scene file's terrain section.
    bool Save(File& file) const { return oData.Save(file); }
    bool Load(File& file) { return oData.Load(file); }
    bool SearchReferencedResources(uint32_t /*type*/, Array<ResourceRef>& /*references*/, bool /*onlyModified*/,
                                   bool /*skipModels*/) const
    {
        return false;
    }
    bool SearchReferencedObjectModels(uint32_t /*typeMask*/, Array<ObjectModel*>& /*models*/) const { return false; }

private:
    Scene* pScene = nullptr;
    TerrainChunkTree oChunkTree;
    SceneDataBlock oData;
};

} // namespace Quarrion::EngineCore
