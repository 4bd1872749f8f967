#pragma once

#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class ObjectModel;
class Scene;
class TerrainChunk;
struct ResourceRef;
struct Vector3;

// The terrain of a scene: chunks under a level-of-detail tree, with their layers.
//
// Terrains come with the terrain subsystem, which does not exist in the engine yet: the
// terrain data block of a scene file is kept as read and written back unchanged, and
// the terrain references no resources or models. Chunks (box, object, heights) and the
// flags word are made and set in code only; the data block does not carry them. The
// height under a point is read from the first chunk whose box covers it, its grid of
// heights laid evenly over the box.
class Terrain
{
public:
    enum Flag : uint32_t
    {
        // The scene builds collision geometry from the chunks' heights.
        kFlagCollisionGeometry = 0x20,
    };

    Terrain() = default;
    // Destroys the chunks.
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }

    uint32_t GetChunkCount() const { return aChunks.GetCount(); }
    // The chunk of an index below the count.
    TerrainChunk* GetChunkAt(uint32_t index) const { return aChunks[index]; }
    // Appends a chunk with a box of 32 units a side around its origin and a new shape
    // and collider object from the kernel's object factory; index receives its index.
    // False when memory or the factory fails.
    bool AddChunk(uint32_t& index);
    // Destroys one chunk, the later ones moving down; an index past the end does nothing.
    void RemoveChunkAt(uint32_t index);
    // Removes the last chunk until there is none.
    void RemoveAllChunks();
    // The chunk's box; an index past the end does nothing.
    void SetChunkBoundingBoxAt(uint32_t index, const Box& box);
    // The translation of the chunk's object, in global space; an index past the end
    // does nothing.
    void SetChunkPositionAt(uint32_t index, const Vector3& position);

    // The union of the chunk boxes; all zero without chunks.
    void ComputeBoundingBox();
    const Box& GetBoundingBox() const { return oBoundingBox; }
    // The height at (x, z), interpolated between the four heights around it; false
    // outside the terrain's box or where no chunk with heights covers the point.
    bool GetHeight(float x, float z, float& height) const;
    // The height at (x, z) as GetHeight gives it, and the unit normal of the height
    // field there; false, outputs untouched, where GetHeight fails. Reads only, so the
    // particle updater thread may call it while the terrain stays as it is.
    bool GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const;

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

    // The address the terrain's data streams from (empty: everything comes from the
    // pack). Only kept for now: the terrain does not stream its data yet.
    void SetDatasURL(const String& url) { sDatasURL = url; }
    const String& GetDatasURL() const { return sDatasURL; }

private:
    // GetHeight, with the normal too when one is asked for.
    bool SampleHeight(float x, float z, float& height, Vector3* normal) const;

    Scene* pScene = nullptr;
    uint32_t iFlags = 0;
    Array<TerrainChunk*, kMemoryCategoryTerrain> aChunks;
    Box oBoundingBox;
    TerrainChunkTree oChunkTree;
    SceneDataBlock oData;
    String sDatasURL;
};

} // namespace Quarrion::EngineCore
