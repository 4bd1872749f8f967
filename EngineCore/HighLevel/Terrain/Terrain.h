#pragma once

#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class ObjectModel;
class Scene;
class TerrainChunk;
class TerrainVegetationLayer;
class GFXTexture;
class Object;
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
        // What the renderer reads: lightmap coordinates follow the node coordinates,
        // chunks receive and cast dynamic shadows, dynamic lights light the terrain.
        kFlagLightMapFollowsNodeUVs = 0x2,
        kFlagShadowReceiver = 0x4,
        kFlagShadowCaster = 0x8,
        kFlagDynamicLighting = 0x10,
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

    // ---- What the renderer reads ----
    // One node of the chunk tree chosen for drawing: its chunk and its baked textures
    // (each may be absent).
    struct ActiveNode
    {
        uint32_t iChunkIndex = 0;
        GFXTexture* pBaseTexture = nullptr;
        GFXTexture* pNormalMap = nullptr;
        GFXTexture* pLightMap = nullptr;
        Vector2 vUVOffset{0.0f, 0.0f};
        Vector2 vUVScale{1.0f, 1.0f};
    };
    // Brings the chunk tree up to date for the camera (null allowed).
    void Update(Object* camera) { oChunkTree.Update(camera); }
    GFXColor GetMaterialEmissive() const { return oMaterialEmissive; }
    GFXColor GetMaterialAmbient() const { return oMaterialAmbient; }
    GFXColor GetMaterialDiffuse() const { return oMaterialDiffuse; }
    GFXColor GetMaterialSpecular() const { return oMaterialSpecular; }
    void SetMaterialColors(GFXColor emissive, GFXColor ambient, GFXColor diffuse, GFXColor specular)
    {
        oMaterialEmissive = emissive;
        oMaterialAmbient = ambient;
        oMaterialDiffuse = diffuse;
        oMaterialSpecular = specular;
    }
    uint8_t GetTextureFilteringMode() const { return iTextureFilteringMode; }
    void SetTextureFilteringMode(uint8_t mode) { iTextureFilteringMode = mode; }
    Array<ActiveNode, kMemoryCategoryTerrain>& GetActiveNodes() { return aActiveNodes; }
    const Array<ActiveNode, kMemoryCategoryTerrain>& GetActiveNodes() const { return aActiveNodes; }
    // The vegetation layers, not owned here.
    Array<TerrainVegetationLayer*, kMemoryCategoryTerrain>& GetVegetationLayers() { return aVegetationLayers; }
    const Array<TerrainVegetationLayer*, kMemoryCategoryTerrain>& GetVegetationLayers() const
    {
        return aVegetationLayers;
    }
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
    // What the renderer reads.
    GFXColor oMaterialEmissive{0x000000FF};
    GFXColor oMaterialAmbient{0x7F7F7FFF};
    GFXColor oMaterialDiffuse{0xFFFFFFFF};
    GFXColor oMaterialSpecular{0x000000FF};
    uint8_t iTextureFilteringMode = 0;
    Array<ActiveNode, kMemoryCategoryTerrain> aActiveNodes;
    Array<TerrainVegetationLayer*, kMemoryCategoryTerrain> aVegetationLayers;
    String sDatasURL;
};

} // namespace Quarrion::EngineCore
