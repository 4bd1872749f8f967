#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainLayerFields.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cfloat>
#include <cstdint>

namespace Quarrion::EngineCore
{

class Curve3;
class File;
struct GFXVertexV1N1T2;
struct Ray3;
class GFXMesh;
class GFXTexture;
class Object;
class ObjectModel;
class Resource;
class Scene;
class TerrainChunk;
class TerrainMaterialLayer;
class TerrainRoadLayer;
class TerrainVegetationLayer;
struct ResourceRef;

// The landscape of a scene: chunks laid edge to edge on a grid (chunk i stands in
// column i mod W along X and row i div W along Z, W the grid width), the level-of-detail
// tree over them, the material, vegetation and road layers, the geometry modifiers and
// the terrain-wide material colours and settings.
//
// Layers and modifiers refer to chunks by chunk index, chunks to layers by layer index:
// a chunk index stands in a layer's chunk list exactly when the layer's mask table has
// it and the chunk's table of that layer kind has the layer's index (the editing
// operations keep this, except when material layers are swapped or a chunk is removed).
//
// The particle updater thread reads heights and normals while its jobs run: whatever
// changes heights, boxes, the grid or the tree first waits for those jobs to end.
class Terrain
{
public:
    enum Flag : uint32_t
    {
        // The renderer maps each active node's light map with the node's UV offset and scale.
        kFlagLightMapFollowsNodeUVs = 0x02,
        // Chunks receive and cast dynamic shadows.
        kFlagShadowReceiver = 0x04,
        kFlagShadowCaster = 0x08,
        // The renderer lights the terrain nodes with the scene's dynamic lights.
        kFlagDynamicLighting = 0x10,
        // The scene builds collision geometry from the chunks' heights.
        kFlagCollisionGeometry = 0x20,
        // Saved geometry maps keep only their border normals.
        kFlagBorderNormalsOnly = 0x40,
        // Node texture names are left out of the referenced resources.
        kFlagSkipNodeTextureNames = 0x80,
    };

    // One chunk seen by the camera in the current frame.
    struct VisibleChunk
    {
        enum Flag : uint32_t
        {
            kFlagInsideFrustum = 0x02,
        };
        // Squared distance from the camera to the chunk object.
        float fDistance = 0.0f;
        uint32_t iFlags = 0;
        uint32_t iChunk = 0;
    };

    // One geometry modifier: settings only, stored with the terrain, and the chunks it
    // affects with one mask each.
    struct GeometryModifier
    {
        GeometryModifier() = default;
        GeometryModifier(const GeometryModifier&) = delete;
        GeometryModifier& operator=(const GeometryModifier&) = delete;

        uint8_t iExtraByte = 0;
        uint8_t iType = 0;
        uint8_t iOperatorType = 0;
        float fAmount = 1.0f;
        float fSoftness = 0.5f;
        float fHeightMin = FLT_MIN;
        float fHeightMax = FLT_MAX;
        float fDotMin = FLT_MIN;
        float fDotMax = FLT_MAX;
        float aParameters[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        // Height maps, one reference each.
        TerrainResourceSlots oResources;
        Array<uint32_t, kMemoryCategoryTerrain> aAffectedChunks;
        IntegerHashTable<TerrainMaskMap, kMemoryCategoryTerrain> hMasks;
    };

    Terrain() = default;
    // Removes the chunks, layers and modifiers, last first.
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // ---- Terrain-wide settings ----
    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }
    float GetNodeScreenSizeThreshold() const { return fNodeScreenSizeThreshold; }
    // Also the chunk tree's; no clamp.
    void SetNodeScreenSizeThreshold(float threshold);
    uint8_t GetChunkSize() const { return iChunkSize; }
    void SetChunkSize(uint8_t size) { iChunkSize = size; }
    uint16_t GetChunkTextureSize() const { return iChunkTextureSize; }
    void SetChunkTextureSize(uint16_t size) { iChunkTextureSize = size; }
    uint8_t GetTextureFilteringMode() const { return iTextureFilteringMode; }
    void SetTextureFilteringMode(uint8_t mode) { iTextureFilteringMode = mode; }
    GFXColor GetMaterialEmissive() const { return oMaterialEmissive; }
    GFXColor GetMaterialAmbient() const { return oMaterialAmbient; }
    GFXColor GetMaterialDiffuse() const { return oMaterialDiffuse; }
    GFXColor GetMaterialSpecular() const { return oMaterialSpecular; }
    void SetMaterialEmissive(const GFXColor& color) { oMaterialEmissive = color; }
    void SetMaterialAmbient(const GFXColor& color) { oMaterialAmbient = color; }
    void SetMaterialDiffuse(const GFXColor& color) { oMaterialDiffuse = color; }
    void SetMaterialSpecular(const GFXColor& color) { oMaterialSpecular = color; }
    // The base address node textures stream from; a value that is not empty ends in "/".
    void SetDatasURL(const String& url);
    const String& GetDatasURL() const { return sDatasURL; }
    // The share of the active nodes' textures obtained, 0 to 1.
    float GetLoadingProgress() const { return oChunkTree.GetLoadingProgress(); }

    // ---- Chunks ----
    uint32_t GetChunkCount() const { return aChunks.GetCount(); }
    // The chunk of an index below the count.
    TerrainChunk* GetChunkAt(uint32_t index) const { return aChunks[index]; }
    // Chunk settings; an index at or past the count does nothing.
    void SetChunkBoundingBoxAt(uint32_t index, const Box& box);
    void SetChunkMeshAt(uint32_t index, GFXMesh* mesh);
    // The translation of the chunk's object, in global space.
    void SetChunkPositionAt(uint32_t index, const Vector3& position);
    void SetChunkAlbedoMapNameAt(uint32_t index, const String& name);
    void SetChunkNormalMapNameAt(uint32_t index, const String& name);
    void SetChunkLightMapNameAt(uint32_t index, const String& name);
    // Setting a flag passes it on to the chunk tree's nodes.
    void SetChunkGeometryModifiedFlagAt(uint32_t index, bool modified);
    void SetChunkAlbedoMapModifiedFlagAt(uint32_t index, bool modified);
    void SetChunkNormalMapModifiedFlagAt(uint32_t index, bool modified);
    void SetChunkLightMapModifiedFlagAt(uint32_t index, bool modified);

    // The neighbours of a chunk on the grid (N +X, S -X, E +Z, W -Z): true with the
    // neighbour's index when it exists, false with out untouched otherwise.
    bool GetChunkNAdjacentChunk(uint32_t index, uint32_t& out) const;
    bool GetChunkSAdjacentChunk(uint32_t index, uint32_t& out) const;
    bool GetChunkEAdjacentChunk(uint32_t index, uint32_t& out) const;
    bool GetChunkWAdjacentChunk(uint32_t index, uint32_t& out) const;
    bool GetChunkNEAdjacentChunk(uint32_t index, uint32_t& out) const;
    bool GetChunkNWAdjacentChunk(uint32_t index, uint32_t& out) const;
    bool GetChunkSEAdjacentChunk(uint32_t index, uint32_t& out) const;
    bool GetChunkSWAdjacentChunk(uint32_t index, uint32_t& out) const;

    // ---- Bounding box, grid and tree ----
    // The union of the chunk boxes and the grid counts: a chunk reaching more than 0.5
    // past the box along X or Z adds a column or row.
    void ComputeBoundingBox();
    const Box& GetBoundingBox() const { return oBoundingBox; }
    uint16_t GetGridWidth() const { return iGridWidth; }
    uint16_t GetGridHeight() const { return iGridHeight; }
    void SetGridSize(uint16_t width, uint16_t height)
    {
        iGridWidth = width;
        iGridHeight = height;
    }
    // The chunk's vertical extent from its heights, and the terrain box when that may
    // change it.
    void UpdateChunkBoundingBoxAt(uint32_t index);
    // The bounding box, then the chunk tree built anew; what the build answers.
    bool RebuildChunkTree();
    TerrainChunkTree& GetChunkTree() { return oChunkTree; }
    const TerrainChunkTree& GetChunkTree() const { return oChunkTree; }

    // ---- Frame update and queries ----
    // Once per frame before drawing: the chunk tree's update, then, when there are
    // vegetation layers, the visible chunks (farthest first) and every vegetation
    // layer's instance list refilled for the camera. Nothing for a null camera.
    void Update(Object* camera);
    // qsort order of visible chunks: the farther first.
    static int ChunkSortFunc(const void* first, const void* second);
    const Array<VisibleChunk, kMemoryCategoryTerrain>& GetVisibleChunks() const { return aVisibleChunks; }
    // The chunk tree's interpolated height and normal at (x, z); false, outputs
    // untouched, outside the terrain box in x or z (NaN included). Read only, so the
    // particle updater thread may call them while its jobs run.
    bool GetHeight(float x, float z, float& height) const;
    bool GetNormal(float x, float z, Vector3& normal) const;
    bool GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const;
    // The nearest hit of the segment on the active node meshes (each moved by its
    // object's translation only), as a squared distance from the ray's origin; a
    // near-vertical ray answers with the first node it hits.
    bool SearchNearestActiveNodeIntersection(const Ray3& ray, float* distance) const;
    // The chunk whose object lies nearest the point; false without chunks.
    bool GetNearestChunk(uint32_t& chunk, const Vector3& point) const;
    // The chunk whose box holds the point (bounds inclusive); with ignoreHeight the
    // point's height is taken in the middle of the boxes.
    bool GetContainingChunk(uint32_t& chunk, const Vector3& point, bool ignoreHeight) const;
    // The point of the visible roads' curves nearest the point, found to the given
    // precision (along the curve); false without such a curve or with a precision
    // that is not positive.
    bool FindClosestRoad(const Vector3& point, uint32_t& layer, uint32_t& curve, Vector3& closest, float precision,
                         bool horizontal) const;
    // Appends count points of the circle laid on the ground; false below 3 points.
    bool SearchActiveNodeProjectedCirclePoints(const Vector3& centre, float radius, uint32_t count,
                                               Array<Vector3>& points) const;
    // The four corners of a ground quad in the plane y = 0 (first components along Z).
    bool ComputeSplatVertices(const Vector2& centre, const Vector2& size, float unused,
                              Array<GFXVertexV1N1T2>& vertices) const;

    // ---- Geometry modifiers ----
    uint32_t GetGeometryModifierCount() const { return aGeometryModifiers.GetCount(); }
    GeometryModifier* GetGeometryModifierAt(uint32_t index) const { return aGeometryModifiers[index]; }
    bool AddGeometryModifier(uint32_t& index);
    void RemoveGeometryModifierAt(uint32_t index);
    void RemoveAllGeometryModifiers();
    // Settings by modifier index; an index at or past the count does nothing.
    void SetGeometryModifierTypeAt(uint32_t index, uint8_t type);
    void SetGeometryModifierOperatorTypeAt(uint32_t index, uint8_t type);
    void SetGeometryModifierAmountAt(uint32_t index, float value);
    void SetGeometryModifierSoftnessAt(uint32_t index, float value);
    void SetGeometryModifierHeightMinAt(uint32_t index, float value);
    void SetGeometryModifierHeightMaxAt(uint32_t index, float value);
    void SetGeometryModifierDotMinAt(uint32_t index, float value);
    void SetGeometryModifierDotMaxAt(uint32_t index, float value);
    // Slots 0 to 7; another slot does nothing.
    void SetGeometryModifierParameterAt(uint32_t index, uint8_t slot, float value);
    // Slots 0 and 1, one reference held; another slot does nothing.
    void SetGeometryModifierResourceAt(uint32_t index, uint8_t slot, Resource* resource);

    // ---- Layers ----
    uint32_t GetVegetationLayerCount() const { return aVegetationLayers.GetCount(); }
    TerrainVegetationLayer* GetVegetationLayerAt(uint32_t index) const { return aVegetationLayers[index]; }
    // The vegetation layers in order (the renderer draws them, scripts hide them).
    const Array<TerrainVegetationLayer*, kMemoryCategoryTerrain>& GetVegetationLayers() const
    {
        return aVegetationLayers;
    }
    uint32_t GetMaterialLayerCount() const { return aMaterialLayers.GetCount(); }
    TerrainMaterialLayer* GetMaterialLayerAt(uint32_t index) const { return aMaterialLayers[index]; }
    uint32_t GetRoadLayerCount() const { return aRoadLayers.GetCount(); }
    TerrainRoadLayer* GetRoadLayerAt(uint32_t index) const { return aRoadLayers[index]; }
    // Append a new layer; index receives its index. False when memory runs out.
    bool AddVegetationLayer(uint32_t& index);
    bool AddMaterialLayer(uint32_t& index);
    bool AddRoadLayer(uint32_t& index);

    // Vegetation layer settings; an index at or past the count does nothing.
    void SetVegetationLayerTypeAt(uint32_t index, uint8_t type);
    void SetVegetationLayerMeshModelAt(uint32_t index, ObjectModel* model);
    void SetVegetationLayerGrassTextureAt(uint32_t index, GFXTexture* texture);
    void SetVegetationLayerGrassTextureFilteringModeAt(uint32_t index, uint8_t mode);
    void SetVegetationLayerGrassColorAt(uint32_t index, GFXColor color);
    void SetVegetationLayerGrassSizeAt(uint32_t index, const Vector2& size);
    void SetVegetationLayerScaleRandomFactorAt(uint32_t index, float value);
    void SetVegetationLayerGrassViewDistanceAt(uint32_t index, float value);
    void SetVegetationLayerGrassAlphaRefAt(uint32_t index, float value);
    void SetVegetationLayerGrassDensityAt(uint32_t index, float value);
    void SetVegetationLayerGrassWindAmplitudeAt(uint32_t index, float value);
    void SetVegetationLayerGrassWindSpeedAt(uint32_t index, float value);
    void SetVegetationLayerGrassAlbedoMapMixAt(uint32_t index, float value);
    void SetVegetationLayerGrassLightMapMixAt(uint32_t index, float value);
    void SetVegetationLayerGrassSlopeRangeAt(uint32_t index, float a, float b, float c, float d);
    void SetVegetationLayerGrassHeightRangeAt(uint32_t index, float a, float b, float c, float d);
    // Material layer settings; an index at or past the count does nothing.
    void SetMaterialLayerNameAt(uint32_t index, const String& name);
    void SetMaterialLayerAlbedoMapNameAt(uint32_t index, const String& name);
    void SetMaterialLayerNormalMapNameAt(uint32_t index, const String& name);
    void SetMaterialLayerOperatorAt(uint32_t index, uint8_t op);
    void SetMaterialLayerColorAt(uint32_t index, GFXColor color);
    void SetMaterialLayerUVScaleAt(uint32_t index, const Vector2& scale);
    void SetMaterialLayerUVOffsetAt(uint32_t index, const Vector2& offset);
    void SetMaterialLayerRelaxingIterationsAt(uint32_t index, uint16_t iterations);
    void SetMaterialLayerSoftnessAt(uint32_t index, float softness);
    void SetMaterialLayerSlopeRangeAt(uint32_t index, float a, float b, float c, float d);
    void SetMaterialLayerHeightRangeAt(uint32_t index, float a, float b, float c, float d);
    void SetMaterialLayerUseTerrainUVSpaceAt(uint32_t index, bool use);
    void SetMaterialLayerDisappearUnderRoadsAt(uint32_t index, bool disappear);
    // Road layer settings; an index at or past the count does nothing.
    void SetRoadLayerNameAt(uint32_t index, const String& name);
    void SetRoadLayerInnerWidthAt(uint32_t index, float width);
    void SetRoadLayerOuterWidthAt(uint32_t index, float width);

    // ---- Stored form and searches ----
    // The terrain data block inside the scene file's terrain section. Save unifies the
    // chunk borders and rounds the heights as it writes; it refuses, writing nothing,
    // a terrain whose counts or chunk indices do not fit in 16 bits. Load reads any
    // version into a fresh terrain.
    bool Save(File& file);
    bool Load(File& file);
    // The sections of the data block, each in a File section of its own.
    bool SaveChunks(File& file);
    bool SaveGeometryModifiers(File& file);
    bool SaveTerrainMaterialLayers(File& file);
    bool SaveTerrainVegetationLayers(File& file);
    bool SaveTerrainRoadLayers(File& file);
    bool SaveChunkTree(File& file);
    bool LoadChunks(File& file, uint8_t version);
    bool LoadGeometryModifiers(File& file, uint8_t version);
    bool LoadTerrainMaterialLayers(File& file, uint8_t version);
    bool LoadTerrainVegetationLayers(File& file, uint8_t version);
    bool LoadTerrainRoadLayers(File& file, uint8_t version);
    bool LoadChunkTree(File& file, uint8_t version);
    // Appends what the terrain refers to (type 0x7FFFFFFF for any): the root nodes'
    // loaded textures, the other nodes' texture names, the sources (modifier height
    // maps, material layer maps) unless skipSources, and the vegetation resources;
    // true when anything was appended.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipSources) const;
    // Appends the mesh vegetation layers' models and what they refer to; true when
    // anything was appended.
    bool SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const;

    // ---- Editing ----
    // Appends a chunk with flags 0, the box (-16, -16, -16)-(16, 16, 16) and a new
    // shape and collider object without ID; false when memory or the factory fails.
    bool AddChunk(uint32_t& index);
    // Destroys one chunk, the later ones moving down; nothing else is renumbered.
    void RemoveChunkAt(uint32_t index);
    void RemoveAllChunks();
    // Removing a material or vegetation layer renumbers the later layers' keys in the
    // chunks' tables; removing a road layer only moves the later ones down.
    void RemoveMaterialLayerAt(uint32_t index);
    void RemoveVegetationLayerAt(uint32_t index);
    void RemoveRoadLayerAt(uint32_t index);
    void RemoveAllMaterialLayers();
    void RemoveAllVegetationLayers();
    void RemoveAllRoadLayers();
    // Exchange two records only: the chunks' material tables keep their indices.
    void SwapMaterialLayers(uint32_t a, uint32_t b);
    void SwapRoadLayers(uint32_t a, uint32_t b);
    // Exchanges the chunks' anchors of the two layers too, and empties both layers'
    // instance lists.
    void SwapVegetationLayers(uint32_t a, uint32_t b);
    // Road curves (Catmull-Rom) and their points; out-of-range indices do nothing and
    // answer false.
    bool AddRoadLayerCurveAt(uint32_t layer, uint32_t& curve);
    void RemoveRoadLayerCurveAt(uint32_t layer, uint32_t curve);
    bool AddRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, const Vector3& point);
    bool SetRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, uint32_t point, const Vector3& value);
    bool RemoveRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, uint32_t point);
    // The chunks a modifier affects, each once with an empty mask; the chunk index is
    // not compared with the chunk count.
    void AddGeometryModifierAffectedChunkAt(uint32_t index, uint32_t chunk);
    void RemoveGeometryModifierAffectedChunkAt(uint32_t index, uint32_t chunk);
    void RemoveGeometryModifierAllAffectedChunksAt(uint32_t index);
    // Ties a chunk and a layer both ways; false when an index is out of range or the
    // chunk's table has the layer already.
    bool AddChunkMaterialLayerInfluence(uint32_t chunk, uint32_t layer);
    bool AddChunkVegetationLayerInfluence(uint32_t chunk, uint32_t layer);
    void RemoveChunkMaterialLayerInfluence(uint32_t chunk, uint32_t layer);
    void RemoveChunkVegetationLayerInfluence(uint32_t chunk, uint32_t layer);
    // Appends an anchor to the chunk's entry for the layer: axes x 127 in signed bytes
    // (components outside -1..1 wrap), the scale (at most 1) x 255 in the colour's
    // alpha. False when the chunk has no entry for the layer.
    bool AddChunkVegetationAnchor(uint32_t chunk, uint32_t layer, const Vector3& position, const Vector3& axis0,
                                  const Vector3& axis1, const Vector3& axis2, float scale, GFXColor color);
    void ClearChunkVegetationAnchorList(uint32_t chunk, uint32_t layer);
    // Gives the border cells shared with the N, S, E and W neighbours their mean
    // height and the normalised sum of their normals.
    void UnifyChunkBorders(uint32_t index);
    void UnifyChunksBorders();

private:
    // Waits until no particle job runs (they read heights from another thread).
    static void FlushParticleUpdates();
    // True when every count and chunk index Save writes as 16 bits fits.
    bool CanBeSaved() const;
    bool LoadGeometryModifier(File& file, uint8_t version);
    void FillVegetationInstances(const Vector3& camera, const Frustum& frustum);
    TerrainVegetationLayer* FindVegetationLayer(uint32_t index) const
    {
        return index < aVegetationLayers.GetCount() ? aVegetationLayers[index] : nullptr;
    }
    TerrainMaterialLayer* FindMaterialLayer(uint32_t index) const
    {
        return index < aMaterialLayers.GetCount() ? aMaterialLayers[index] : nullptr;
    }
    TerrainRoadLayer* FindRoadLayer(uint32_t index) const
    {
        return index < aRoadLayers.GetCount() ? aRoadLayers[index] : nullptr;
    }
    GeometryModifier* FindGeometryModifier(uint32_t index) const
    {
        return index < aGeometryModifiers.GetCount() ? aGeometryModifiers[index] : nullptr;
    }
    Curve3* FindRoadLayerCurve(uint32_t layer, uint32_t curve) const;
    TerrainChunk* FindChunk(uint32_t index) const { return index < aChunks.GetCount() ? aChunks[index] : nullptr; }
    void SetChunkModifiedFlagAt(uint32_t index, uint32_t flag, bool modified);

    Array<TerrainChunk*, kMemoryCategoryTerrain> aChunks;
    Array<GeometryModifier*, kMemoryCategoryTerrain> aGeometryModifiers;
    Array<TerrainVegetationLayer*, kMemoryCategoryTerrain> aVegetationLayers;
    Array<TerrainRoadLayer*, kMemoryCategoryTerrain> aRoadLayers;
    Array<TerrainMaterialLayer*, kMemoryCategoryTerrain> aMaterialLayers;
    GFXColor oMaterialEmissive{0x000000FF};
    GFXColor oMaterialAmbient{0x404040FF};
    GFXColor oMaterialDiffuse{0x808080FF};
    GFXColor oMaterialSpecular{0x000000FF};
    Box oBoundingBox;
    uint16_t iGridWidth = 0;
    uint16_t iGridHeight = 0;
    uint8_t iChunkSize = 32;
    uint8_t iTextureFilteringMode = 1;
    uint16_t iChunkTextureSize = 1024;
    uint32_t iFlags = 0;
    float fNodeScreenSizeThreshold = 0.5f;
    Scene* pScene = nullptr;
    TerrainChunkTree oChunkTree;
    Array<VisibleChunk, kMemoryCategoryTerrain> aVisibleChunks;
    String sDatasURL;
};

} // namespace Quarrion::EngineCore
