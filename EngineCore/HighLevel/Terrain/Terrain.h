#pragma once

#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"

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
// terrain data block of a scene file is kept as read and written back unchanged (it
// gives no chunks), the terrain references no resources or models, and its chunks are
// the least ones of TerrainChunk, made in code: a box and a grid of heights each.
class Terrain
{
public:
    Terrain() = default;
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    TerrainChunkTree& GetChunkTree() { return oChunkTree; }

    // Appends a chunk with the box (-16, -16, -16)-(16, 16, 16) and no heights; index
    // receives its index. False when memory runs out.
    bool AddChunk(uint32_t& index);
    // Nothing for an index at or past the chunk count.
    void SetChunkBoundingBoxAt(uint32_t index, const Box& box);
    uint32_t GetChunkCount() const { return aChunks.GetCount(); }
    // No check: index below GetChunkCount.
    TerrainChunk& GetChunkAt(uint32_t index) { return aChunks[index]; }
    const TerrainChunk& GetChunkAt(uint32_t index) const { return aChunks[index]; }
    // The union of the chunk boxes; all zero without chunks.
    void ComputeBoundingBox();
    const Box& GetBoundingBox() const { return oBoundingBox; }
    // The height of the first chunk under (x, z) that has heights; false outside the
    // terrain's box or where no chunk answers.
    bool GetHeight(float x, float z, float& height) const;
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
    Array<TerrainChunk, kMemoryCategoryTerrain> aChunks;
    Box oBoundingBox;
    TerrainChunkTree oChunkTree;
    SceneDataBlock oData;
};

} // namespace Quarrion::EngineCore
