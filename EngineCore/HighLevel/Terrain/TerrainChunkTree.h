#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXMaterial;
class GFXTexture;
class Object;
class Terrain;
struct ResourceRef;

// The level-of-detail quadtree over a terrain's chunks. Its leaves show the chunks
// themselves (a leaf's object is its chunk's object); each inner node covers a square
// block of chunks with a shape object of its own whose mesh is a coarse grid sampled
// from the chunks' heights. Every frame Update picks the nodes large enough on screen
// (the active nodes, read by the renderer), builds their missing meshes and obtains at
// most one node texture; a node whose own textures are not ready is drawn with those
// of its nearest ready ancestor, placed by a UV offset and scale. Node textures made
// from files of one CRC32 are shared through a table of use counts.
class TerrainChunkTree
{
public:
    static constexpr uint32_t kNoNode = 0xFFFFFFFF;
    // The levels are bytes: a deeper tree cannot be described, so no node has more
    // ancestors than this.
    static constexpr uint32_t kMaxLevel = 255;

    struct Node
    {
        enum Flag : uint32_t
        {
            kFlagMeshNeeded = 0x02,
            kFlagAlbedoFailed = 0x04,
            kFlagNormalFailed = 0x08,
            kFlagLightFailed = 0x10,
            kFlagAnyFailed = 0x1C,
        };

        uint32_t iParent = kNoNode;
        uint32_t aChildren[4] = {kNoNode, kNoNode, kNoNode, kNoNode};
        // The chunk of a leaf; kNoNode for an inner node.
        uint32_t iChunk = kNoNode;
        uint32_t iFlags = kFlagMeshNeeded;
        Box oBox;
        // 0 for a leaf, one more than its children for an inner node.
        uint8_t iLevel = 0;
        // One reference held.
        Object* pObject = nullptr;
        // Per map kind (albedo, normal, light): the texture name, the loaded texture
        // (one reference) and the CRC32 it is shared under (0: not shared).
        String aMapNames[3];
        GFXTexture* aTextures[3] = {nullptr, nullptr, nullptr};
        uint32_t aCrcs[3] = {0, 0, 0};
        // Neither the node nor any node below it holds a mesh or a texture since its
        // subtree was last released: releasing it again has nothing to do.
        bool bSubtreeReleased = false;

        bool IsLeaf() const { return aChildren[0] == kNoNode; }
    };

    // The three map kinds of a node.
    enum MapKind : uint32_t
    {
        kMapAlbedo = 0,
        kMapNormal = 1,
        kMapLight = 2,
        kMapKindCount = 3,
    };

    // One node chosen for drawing, with the textures to draw it with (the node's own
    // or an ancestor's; no reference held) and where its UVs land in them.
    struct ActiveNode
    {
        uint32_t iNode = kNoNode;
        // Squared distance from the camera to the node object.
        float fDistance = 0.0f;
        uint8_t bInFrustum = 0;
        GFXTexture* aTextures[3] = {nullptr, nullptr, nullptr};
        Vector2 vUVOffset{0.0f, 0.0f};
        Vector2 vUVScale{1.0f, 1.0f};
    };

    // A shared node texture (no reference held) and the node slots that hold it.
    struct TextureInfo
    {
        GFXTexture* pTexture = nullptr;
        uint32_t iUseCount = 0;
    };

    // Takes a shadow casting and receiving, pre-lit material for the node meshes.
    TerrainChunkTree();
    ~TerrainChunkTree();
    TerrainChunkTree(const TerrainChunkTree&) = delete;
    TerrainChunkTree& operator=(const TerrainChunkTree&) = delete;

    // ---- Nodes and build ----
    // Builds the nodes over the terrain's chunks into an empty tree: one root per
    // square block of the shorter side, children consecutive in the node array. False
    // without a terrain or chunks, or when a node cannot be allocated (the tree is then
    // emptied).
    bool Build(Terrain* terrain);
    void InitNode(Node& node) const;
    // Releases every node's object and textures and frees the nodes and the texture
    // table; the roots and the active list stay.
    void DestroyNodes();
    // Builds the node's grid mesh of chunk size x chunk size cells with skirts onto its
    // object; always true (a failure leaves the node without mesh).
    bool BuildNodeMesh(uint32_t node);
    // Takes the node's mesh off its object and marks it needed.
    void DestroyNodeMesh(uint32_t node);
    void UpdateLevels();
    void UpdateBoundingVolumes();
    // Puts every node object in the sectors of the terrain's scene.
    void UpdateNodesSectors();
    // The terrain height and normal at (x, z): the geometry map's bilinear values
    // with interpolate, else the sample at or before the point.
    float GetVertexHeight(float x, float z, bool interpolate) const;
    Vector3 GetVertexNormal(float x, float z, bool interpolate) const;
    // Both interpolated values with one search of the chunk.
    void GetVertexHeightAndNormal(float x, float z, float& height, Vector3& normal) const;
    // Builds (needed) or drops the mesh of the first node showing the chunk.
    void EditionNeedsChunkMeshToBeLoaded(uint32_t chunk, bool needed);

    uint32_t GetNodeCount() const { return aNodes.GetCount(); }
    const Node& GetNodeAt(uint32_t index) const { return *aNodes[index]; }
    const Array<uint32_t>& GetRoots() const { return aRoots; }
    uint8_t GetDepth() const { return iDepth; }
    uint32_t GetChunkSize() const { return iChunkSize; }
    void SetBounds(const Box& bounds) { oBounds = bounds; }
    const Box& GetBounds() const { return oBounds; }
    GFXMaterial* GetMaterial() const { return pMaterial; }

    // ---- Stored form ----
    // The tree record in a terrain data block: roots, nodes, inner boxes and texture
    // names. Save recomputes the inner boxes first; false, writing nothing, when a
    // count does not fit in 16 bits. Load replaces the tree by the record's (levels,
    // objects and root meshes made anew); a record that is cut short or does not
    // describe trees over the terrain's chunks is dropped with a warning and the tree
    // is built from the chunks instead. Both answer false only when nothing was saved.
    bool Save(File& file);
    bool Load(File& file, uint8_t version, Terrain* terrain);

    // ---- Level of detail and node textures ----
    // One frame for the camera: selection, sort, missing meshes, at most one texture.
    void Update(Object* camera);
    const Array<ActiveNode>& GetActiveNodes() const { return aActiveNodes; }
    Array<ActiveNode>& GetActiveNodes() { return aActiveNodes; }
    // The share of the active nodes whose textures are ready or not wanted; 1 before
    // the first update.
    float GetLoadingProgress() const { return fLoadingProgress; }
    float GetScreenSizeThreshold() const { return fScreenSizeThreshold; }
    void SetScreenSizeThreshold(float threshold) { fScreenSizeThreshold = threshold; }
    // The terrain quality last read from the first game's option, 0 to 4.
    uint8_t GetVisualQuality() const { return iQuality; }
    // qsort order of the active list: in the frustum first, then nearest first.
    static int NodeSortFunc(const void* a, const void* b);
    // The nearest ancestor's ready textures into the entry; returns the highest
    // eligible ancestor met whose textures are not ready, or kNoNode.
    uint32_t ChooseBestTexturesAndUVsForActiveNode(ActiveNode& entry) const;
    // True when a texture was obtained for the node in this call.
    bool LoadNodeTextures(uint32_t node);
    GFXTexture* SearchForTextureWithSameCrc32(uint32_t crc) const;
    void RememberTextureWithCrc32(uint32_t crc, GFXTexture* texture);
    void ForgetTextureWithCrc32(uint32_t crc);
    const IntegerHashTable<TextureInfo>& GetTextureTable() const { return hTextures; }
    void UnloadNodeTexture(uint32_t node, MapKind kind);
    void UnloadNodeAlbedoTexture(uint32_t node) { UnloadNodeTexture(node, kMapAlbedo); }
    void UnloadNodeNormalTexture(uint32_t node) { UnloadNodeTexture(node, kMapNormal); }
    void UnloadNodeLightTexture(uint32_t node) { UnloadNodeTexture(node, kMapLight); }
    void UnloadResourcesRecursive(uint32_t node);
    // Renames one kind of the node's texture, releasing the texture and clearing the
    // kind's failure; the same name does nothing.
    void SetNodeMapNameAt(uint32_t node, MapKind kind, const String& name);
    void SetNodeAlbedoMapNameAt(uint32_t node, const String& name) { SetNodeMapNameAt(node, kMapAlbedo, name); }
    void SetNodeNormalMapNameAt(uint32_t node, const String& name) { SetNodeMapNameAt(node, kMapNormal, name); }
    void SetNodeLightMapNameAt(uint32_t node, const String& name) { SetNodeMapNameAt(node, kMapLight, name); }
    void HandleVisualQualityChange();
    // Passes the chunks' modified flags on to their leaves and the leaves' ancestors.
    void UpdateModificationFlags();
    bool IsTextureEligible(const Node& node) const;
    bool AreTexturesReady(const Node& node) const;
    const String& GetPendingCacheFile() const { return sPendingCacheFile; }

    // The root nodes' loaded textures (modified only, with onlyModified) and, with
    // withNames and without onlyModified, the other nodes' texture names.
    bool SearchReferencedTextures(Array<ResourceRef>& references, bool onlyModified, bool withNames) const;

private:
    // The terrain, its box, grid counts, chunk size and screen-size threshold.
    void CopyTerrainSettings(Terrain* terrain);
    bool BuildRecursive(uint32_t node, uint32_t z0, uint32_t z1, uint32_t x0, uint32_t x1);
    bool AllocNode(uint32_t parent, uint32_t& index);
    uint8_t UpdateNodeLevelRecursive(uint32_t node);
    void UpdateBoundingVolumesRecursive(uint32_t node);
    // The chunk under (x, z) and the fractions of the point across it along X and Z;
    // false when the grid names no chunk there.
    bool LocateChunk(float x, float z, uint32_t& chunk, float& fx, float& fz) const;
    bool UpdateRecursive(uint32_t node, Object* camera, float screenSizeFactor);
    void AppendActiveNode(uint32_t node);
    Vector3 GetNodePosition(const Node& node) const;
    bool LoadRootNodeTexture(Node& node, MapKind kind);
    // Each answers whether the kind was obtained; false goes on with the next kind.
    bool LoadPackedNodeTexture(Node& node, MapKind kind);
    bool LoadDownloadedNodeTexture(Node& node, MapKind kind);
    bool TakeDownloadedNodeTexture(Node& node, MapKind kind);
    void UpdateModificationFlagsRecursive(uint32_t node);
    // The node holds a mesh or a texture again: it and its ancestors have something
    // to release.
    void MarkNodeInUse(uint32_t node);

    Terrain* pTerrain = nullptr;
    Box oBounds;
    uint32_t iChunksX = 0;
    uint32_t iChunksZ = 0;
    uint32_t iChunkSize = 0;
    Array<uint32_t> aRoots;
    Array<Node*> aNodes;
    Array<ActiveNode> aActiveNodes;
    IntegerHashTable<TextureInfo> hTextures;
    uint32_t iLoadInterval = 1;
    uint32_t iFramesSinceLastLoad = 0;
    Vector3 vCameraPosition;
    Frustum oFrustum;
    float fLoadingProgress = 1.0f;
    float fScreenSizeThreshold = 0.5f;
    String sPendingCacheFile;
    GFXMaterial* pMaterial = nullptr;
    uint8_t iQuality = 0;
    uint8_t iDepth = 0;
};

} // namespace Quarrion::EngineCore
