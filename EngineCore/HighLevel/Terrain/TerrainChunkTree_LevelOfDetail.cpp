// The chunk tree's frame step: choosing the active nodes by screen size, sorting them,
// building their missing meshes, and obtaining node textures (at most one per frame)
// from the pack, the file manager's preloads or the host's download cache.
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kHighestTerrainQuality = 4;
// Below this distance the camera stands at the node's centre: its size counts as 0.
constexpr float kNodeNearestDistance = 0.000001f;

// Indexed by map kind, as is the table below, so the entries of both must stay in the order of the
// kinds.
constexpr uint32_t kNodeFailureFlags[TerrainChunkTree::kMapKindCount] = {
    TerrainChunkTree::Node::kFlagAlbedoFailed, TerrainChunkTree::Node::kFlagNormalFailed,
    TerrainChunkTree::Node::kFlagLightFailed};
constexpr uint32_t kChunkModifiedFlags[TerrainChunkTree::kMapKindCount] = {
    TerrainChunk::kFlagAlbedoMapModified, TerrainChunk::kFlagNormalMapModified, TerrainChunk::kFlagLightMapModified};

// The terrain quality the first game asks for, clamped to 0..4; false without a game.
bool ReadRequestedTerrainQuality(uint8_t& quality)
{
    // Without a game the caller's value stays untouched, and Update keeps the quality it already
    // has.
    Kernel* kernel = Kernel::GetInstance();
    GameFactory* factory = kernel ? kernel->GetGameFactory() : nullptr;
    if (!factory || factory->GetGameCount() == 0 || !factory->GetGameAt(0))
        return false;
    const uint32_t option = factory->GetGameAt(0)->GetOption(Game::kOptionTerrainsQuality);
    // The clamp comes before the narrowing to 8 bits: an option of 256 gives 4, where narrowing
    // first would give 0.
    quality = uint8_t(std::min<uint32_t>(option, kHighestTerrainQuality));
    return true;
}

// Returns the texture with a reference that UnloadNodeTexture later gives back, or null. A
// resource of another type found under the name is released at once and counts as not found.
GFXTexture* GetTerrainNodeTexture(const String& name)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    Resource* resource = factory ? factory->GetResource(Resource::kTypeTexture, name) : nullptr;
    if (resource && resource->GetType() != Resource::kTypeTexture)
    {
        resource->Release();
        return nullptr;
    }
    return static_cast<GFXTexture*>(resource);
}
} // namespace

// ---------------------------------------------------------------------------------
// Selection

void TerrainChunkTree::Update(Object* camera)
{
    // Without a terrain or camera attributes the step ends here, and the active list of the
    // previous call stays as it was.
    ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!pTerrain || !attributes)
        return;
    vCameraPosition = camera->ComputeGlobalTranslation();
    oFrustum = attributes->GetFrustum();
    // The particle updater thread reads the box: it is written only when it changed.
    const Box& bounds = pTerrain->GetBoundingBox();
    if (!(bounds.min == oBounds.min && bounds.max == oBounds.max))
        oBounds = bounds;
    uint8_t quality = 0;
    // This has to run before the active list is refilled: the entries copy texture pointers from
    // the nodes, so they must see only the textures that survive the change.
    if (ReadRequestedTerrainQuality(quality) && quality != iQuality)
    {
        iQuality = quality;
        HandleVisualQualityChange();
    }
    aActiveNodes.RemoveAll(false);
    const uint32_t chunkCount = pTerrain->GetChunkCount();
    // Grow takes the number of entries to add, not the new capacity: with 256 chunks and room for
    // 100, it is asked for 156.
    if (aActiveNodes.GetCapacity() < chunkCount)
        aActiveNodes.Grow(chunkCount - aActiveNodes.GetCapacity());
    const float factor = attributes->GetInverseDoubleTangent();
    // A false result means the root is too small on screen and has added nothing, so it is added
    // here and its area is still covered.
    for (uint32_t root : aRoots)
        if (!UpdateRecursive(root, camera, factor))
            AppendActiveNode(root);
    // The order of NodeSortFunc, without a call through a pointer per comparison.
    std::sort(aActiveNodes.begin(), aActiveNodes.end(), [](const ActiveNode& a, const ActiveNode& b) {
        return a.bInFrustum != b.bInFrustum ? a.bInFrustum > b.bInFrustum : a.fDistance < b.fDistance;
    });
    Kernel* kernel = Kernel::GetInstance();
    // Frees the single download slot once the file has arrived, even when the node that asked for
    // it is no longer active. That node finds the finished file by its status when its turn comes.
    if (!sPendingCacheFile.IsEmpty() && kernel->GetCacheFileStatus(sPendingCacheFile) >= 1.0f)
        sPendingCacheFile.Empty();
    ++iFramesSinceLastLoad;
    // Leaving here also avoids a division by zero in the progress below.
    if (aActiveNodes.GetCount() == 0)
    {
        fLoadingProgress = 1.0f;
        return;
    }
    uint32_t pending = 0;
    for (ActiveNode& entry : aActiveNodes)
    {
        const uint32_t index = entry.iNode;
        // Missing meshes are built for every active node that needs one in the same frame; only
        // the texture loads are rationed.
        if (aNodes[index]->iFlags & Node::kFlagMeshNeeded)
            BuildNodeMesh(index);
        const Node& node = *aNodes[index];
        if (AreTexturesReady(node))
            continue;
        // The entry may borrow an ancestor's textures here, and the returned node is the one to
        // load next, so detail arrives from coarse to fine.
        uint32_t load = ChooseBestTexturesAndUVsForActiveNode(entry);
        if (load == kNoNode)
        {
            // Nothing above is waiting, so the node's own maps are next. A node the quality rules
            // out, or one with a failed map, is not counted as pending, or the progress would
            // never reach 1.
            if (!IsTextureEligible(node) || (node.iFlags & Node::kFlagAnyFailed))
                continue;
            load = index;
        }
        // An attempt that obtains nothing leaves the counter alone, so the next node in the sorted
        // list can try in the same frame. With an interval of 1 or more, a success stops further
        // attempts until enough frames have passed.
        if (iFramesSinceLastLoad >= iLoadInterval && LoadNodeTextures(load))
            iFramesSinceLastLoad = 0;
        else
            ++pending;
    }
    // With 12 active nodes of which 3 still wait, the progress is 0.75.
    fLoadingProgress = 1.0f - float(pending) / float(aActiveNodes.GetCount());
}

// Returns true when the node's area is fully covered by entries added during the call, false when
// the node is below the size threshold and has added nothing, which leaves it to the caller. The
// size is the box diagonal over the camera distance, times the factor: 50 / 200 * 1.2 gives 0.3.
bool TerrainChunkTree::UpdateRecursive(uint32_t index, Object* camera, float screenSizeFactor)
{
    const Node& node = *aNodes[index];
    const Vector3 centre = node.oBox.GetCenter();
    const float diagonal = (node.oBox.max - node.oBox.min).GetLength();
    const float distance = (centre - vCameraPosition).GetLength();
    float size = distance >= kNodeNearestDistance ? diagonal / distance : 0.0f;
    size *= screenSizeFactor;
    size = size > 0.0f ? std::min(size, 1.0f) : 0.0f;
    if (size < fScreenSizeThreshold)
        return false;
    bool refined[4] = {false, false, false, false};
    bool anyRefined = false;
    for (uint32_t c = 0; c < 4; ++c)
    {
        const uint32_t child = node.aChildren[c];
        refined[c] = child != kNoNode && UpdateRecursive(child, camera, screenSizeFactor);
        anyRefined |= refined[c];
    }
    // One child large enough is reason to split the node. If only child 0 returned true, its
    // entries are already in the list, and children 1 to 3 are added whole, so the four quarters
    // are covered without overlap.
    if (anyRefined)
    {
        for (uint32_t c = 0; c < 4; ++c)
            if (!refined[c])
                AppendActiveNode(node.aChildren[c]);
        return true;
    }
    // No child is large enough, so this node stands for its whole area, and the meshes and
    // textures below it can go.
    AppendActiveNode(index);
    if (!node.IsLeaf())
        for (uint32_t c = 0; c < 4; ++c)
            UnloadResourcesRecursive(aNodes[index]->aChildren[c]);
    return true;
}

Vector3 TerrainChunkTree::GetNodePosition(const Node& node) const
{
    // Only a leaf whose chunk is gone has no object.
    return node.pObject ? node.pObject->ComputeGlobalTranslation() : node.oBox.GetCenter();
}

void TerrainChunkTree::AppendActiveNode(uint32_t index)
{
    const Node& node = *aNodes[index];
    ActiveNode entry;
    entry.iNode = index;
    // The squared distance is enough for ordering. It is measured to the node's position, while
    // UpdateRecursive measures to the centre of the box.
    entry.fDistance = (GetNodePosition(node) - vCameraPosition).GetSquaredLength();
    entry.bInFrustum = oFrustum.Intersect(node.oBox) != Frustum::kOutside ? 1 : 0;
    // The entry takes no reference of its own; the node keeps the textures alive. A texture the
    // node obtains later in this frame shows up in the entry only after the next Update.
    for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
        entry.aTextures[kind] = node.aTextures[kind];
    aActiveNodes.Add(entry);
}

// Three-way comparison for a qsort-style caller: nodes in the frustum first, then the nearest. It
// must agree with the comparison in Update.
int TerrainChunkTree::NodeSortFunc(const void* a, const void* b)
{
    const ActiveNode& first = *static_cast<const ActiveNode*>(a);
    const ActiveNode& second = *static_cast<const ActiveNode*>(b);
    if (first.bInFrustum != second.bInFrustum)
        return first.bInFrustum ? -1 : 1;
    if (first.fDistance < second.fDistance)
        return -1;
    return first.fDistance > second.fDistance ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Textures chosen for drawing

bool TerrainChunkTree::IsTextureEligible(const Node& node) const
{
    // At quality 4 every node may have its own textures. Below that, roots and leaves still may,
    // and other nodes only on levels divisible by 5 minus the quality: quality 2 gives a step of
    // 3, so levels 3, 6 and so on.
    if (iQuality >= kHighestTerrainQuality || node.iParent == kNoNode || node.IsLeaf())
        return true;
    return node.iLevel % (kHighestTerrainQuality + 1 - iQuality) == 0;
}

bool TerrainChunkTree::AreTexturesReady(const Node& node) const
{
    // A map without a name needs no texture. A map that failed keeps the node unready, which is
    // why callers test the failure flags separately.
    for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
        if (!node.aMapNames[kind].IsEmpty() && !node.aTextures[kind])
            return false;
    return true;
}

// Walks up from the parent to the nearest ancestor whose textures are ready, and lends them to the
// entry with matching texture coordinates. Returns the highest unready ancestor passed on the way,
// or kNoNode. With no ready ancestor, the entry keeps its own textures and coordinates.
uint32_t TerrainChunkTree::ChooseBestTexturesAndUVsForActiveNode(ActiveNode& entry) const
{
    const Box& box = aNodes[entry.iNode]->oBox;
    uint32_t result = kNoNode;
    // A node has at most kMaxLevel ancestors: the bound keeps a parent loop from
    // spinning should one ever get past the checks of a loaded tree.
    uint32_t steps = 0;
    for (uint32_t a = aNodes[entry.iNode]->iParent; a != kNoNode && steps++ < kMaxLevel; a = aNodes[a]->iParent)
    {
        const Node& ancestor = *aNodes[a];
        if (!IsTextureEligible(ancestor) || (ancestor.iFlags & Node::kFlagAnyFailed))
            continue;
        if (!AreTexturesReady(ancestor))
        {
            // Each unready ancestor replaces the one below it, so the coarsest is loaded first and
            // can serve the most nodes.
            result = a;
            continue;
        }
        for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
            entry.aTextures[kind] = ancestor.aTextures[kind];
        // u runs along Z, v along X.
        const Box& outer = ancestor.oBox;
        const float outerZ = std::fabs(outer.max.z - outer.min.z);
        const float outerX = std::fabs(outer.max.x - outer.min.x);
        // Places the node's box inside the ancestor's: if the ancestor spans Z 0 to 400 and the
        // node 100 to 200, u starts at 0.25 and is scaled by 0.25.
        entry.vUVOffset = Vector2((box.min.z - outer.min.z) / outerZ, (box.min.x - outer.min.x) / outerX);
        entry.vUVScale =
            Vector2(std::fabs(box.max.z - box.min.z) / outerZ, std::fabs(box.max.x - box.min.x) / outerX);
        break;
    }
    return result;
}

// ---------------------------------------------------------------------------------
// Texture acquisition

bool TerrainChunkTree::LoadNodeTextures(uint32_t index)
{
    if (index >= aNodes.GetCount())
        return false;
    Node& node = *aNodes[index];
    bool obtained = false;
    for (uint32_t k = 0; k < kMapKindCount; ++k)
    {
        const MapKind kind = MapKind(k);
        // Skips maps already held, unnamed or failed, so repeated calls move on to the next
        // missing map.
        if (node.aTextures[kind] || node.aMapNames[kind].IsEmpty() || (node.iFlags & kNodeFailureFlags[kind]))
            continue;
        // A root tries all its missing maps in one call, since it is the last fallback for the
        // nodes below. Other nodes stop after the first map obtained, which spreads the cost over
        // several frames.
        if (node.iParent == kNoNode)
            obtained |= LoadRootNodeTexture(node, kind);
        else if (pTerrain->GetDatasURL().IsEmpty() ? LoadPackedNodeTexture(node, kind)
                                                   : LoadDownloadedNodeTexture(node, kind))
        {
            obtained = true;
            break;
        }
    }
    // Clears the released marks, or UnloadResourcesRecursive would skip this node and keep its new
    // textures.
    if (obtained)
        MarkNodeInUse(index);
    return obtained;
}

bool TerrainChunkTree::LoadRootNodeTexture(Node& node, MapKind kind)
{
    node.aTextures[kind] = GetTerrainNodeTexture(Kernel::GetInstance()->GetPackName() + node.aMapNames[kind]);
    if (node.aTextures[kind])
        return true;
    node.iFlags |= kNodeFailureFlags[kind];
    return false;
}

// Tries a texture already shared under the same checksum, then waits for the file's preload, then
// creates the texture. A false result without a failure flag only means not yet, and a later frame
// asks again.
bool TerrainChunkTree::LoadPackedNodeTexture(Node& node, MapKind kind)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (!factory)
        return false;
    const String& name = node.aMapNames[kind];
    const String relative = kernel->GetPackName() + factory->GetResourcesDirectory() +
                            factory->GetDirectory(Resource::kTypeTexture) + name + ".dds";
    String path;
    if (!Resource::BuildWorkPath(relative, "texture", name, kLogCategoryLoadSave, path))
    {
        node.iFlags |= kNodeFailureFlags[kind];
        return false;
    }
    const uint32_t crc = File::GetCRC(path);
    if (GFXTexture* shared = SearchForTextureWithSameCrc32(crc))
    {
        // Each node holds its own reference, because UnloadNodeTexture releases once per node.
        shared->AddRef();
        node.aTextures[kind] = shared;
        node.aCrcs[kind] = crc;
        RememberTextureWithCrc32(crc, shared);
        return true;
    }
    // The texture is created only once its file is in memory, so the frame does not wait for the
    // disk. Without a file manager it is created directly.
    if (FileManager* files = kernel->GetFileManager())
    {
        if (files->IsFilePreloading(path))
            return false;
        const FileManager::FileEntry* entry = files->GetPreloadedFile(path);
        if (!entry || !entry->IsReady() || entry->bInvalid)
        {
            files->PreloadFile(path);
            return false;
        }
    }
    GFXTexture* texture = GetTerrainNodeTexture(kernel->GetPackName() + name);
    if (!texture)
    {
        // The flag stops further attempts until the map gets a new name or its chunk is reported
        // as modified.
        node.iFlags |= kNodeFailureFlags[kind];
        return false;
    }
    node.aTextures[kind] = texture;
    node.aCrcs[kind] = crc;
    RememberTextureWithCrc32(crc, texture);
    return true;
}

bool TerrainChunkTree::TakeDownloadedNodeTexture(Node& node, MapKind kind)
{
    // The slot is freed before the result is known, so a file that makes no texture cannot block
    // other downloads.
    sPendingCacheFile.Empty();
    // A finished download that does not make a texture leaves the kind missing: it is
    // tried again later, and the frame's one load stays free for the nodes after it.
    node.aTextures[kind] = GetTerrainNodeTexture(node.aMapNames[kind]);
    return node.aTextures[kind] != nullptr;
}

bool TerrainChunkTree::LoadDownloadedNodeTexture(Node& node, MapKind kind)
{
    Kernel* kernel = Kernel::GetInstance();
    const String& name = node.aMapNames[kind];
    // One download is followed at a time. With the slot empty, a status of 1 or more means the
    // file is already there, a negative one that it must be requested, and anything between that
    // it is on its way.
    if (sPendingCacheFile.IsEmpty())
    {
        sPendingCacheFile = name + ".dds";
        const float status = kernel->GetCacheFileStatus(sPendingCacheFile);
        if (status >= 1.0f)
            return TakeDownloadedNodeTexture(node, kind);
        if (status < 0.0f)
            kernel->AddCacheFile(sPendingCacheFile,
                                 pTerrain->GetDatasURL() + "Resources/Textures/" + sPendingCacheFile, String(), false);
        return false;
    }
    // The slot belongs to another map, so this one waits its turn without being marked as failed.
    if (!sPendingCacheFile.BeginsBy(name))
        return false;
    const float status = kernel->GetCacheFileStatus(sPendingCacheFile);
    // The file was already asked for, so here a negative status means failure, unlike the same
    // status on an empty slot.
    if (status < 0.0f)
    {
        sPendingCacheFile.Empty();
        node.iFlags |= kNodeFailureFlags[kind];
        return false;
    }
    return status >= 1.0f && TakeDownloadedNodeTexture(node, kind);
}

// ---------------------------------------------------------------------------------
// Shared textures and unloading

GFXTexture* TerrainChunkTree::SearchForTextureWithSameCrc32(uint32_t crc) const
{
    // A checksum of 0 means none and matches nothing. The texture is returned without a new
    // reference; the caller adds its own.
    const TextureInfo* info = crc != 0 ? hTextures.Get(crc) : nullptr;
    return info ? info->pTexture : nullptr;
}

void TerrainChunkTree::RememberTextureWithCrc32(uint32_t crc, GFXTexture* texture)
{
    if (crc == 0)
        return;
    // Counts the node maps using the texture. The table takes no reference, so each call must be
    // matched by one to ForgetTextureWithCrc32.
    if (TextureInfo* info = hTextures.Get(crc))
        ++info->iUseCount;
    else
        hTextures.Add(crc, TextureInfo{texture, 1});
}

void TerrainChunkTree::ForgetTextureWithCrc32(uint32_t crc)
{
    TextureInfo* info = crc != 0 ? hTextures.Get(crc) : nullptr;
    // With two nodes on one texture, the first call lowers the count to 1 and the second removes
    // the entry.
    if (info && --info->iUseCount == 0)
        hTextures.Remove(crc);
}

void TerrainChunkTree::UnloadNodeTexture(uint32_t index, MapKind kind)
{
    if (index >= aNodes.GetCount() || kind >= kMapKindCount)
        return;
    Node& node = *aNodes[index];
    if (!node.aTextures[kind])
        return;
    // The table entry is dropped before the reference, so the table is not left pointing at a
    // texture its last node has let go. Resetting the checksum keeps a later unload from counting
    // down twice.
    ForgetTextureWithCrc32(node.aCrcs[kind]);
    node.aCrcs[kind] = 0;
    node.aTextures[kind]->Release();
    node.aTextures[kind] = nullptr;
}

void TerrainChunkTree::UnloadResourcesRecursive(uint32_t index)
{
    // The mark makes the call cheap when UpdateRecursive repeats it every frame for the same
    // subtree. The range check also turns away kNoNode.
    if (index >= aNodes.GetCount() || aNodes[index]->bSubtreeReleased)
        return;
    DestroyNodeMesh(index);
    for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
        UnloadNodeTexture(index, MapKind(kind));
    if (!aNodes[index]->IsLeaf())
        for (uint32_t c = 0; c < 4; ++c)
            UnloadResourcesRecursive(aNodes[index]->aChildren[c]);
    aNodes[index]->bSubtreeReleased = true;
}

void TerrainChunkTree::MarkNodeInUse(uint32_t index)
{
    // A marked node has only marked nodes below it, so an unmarked node has only unmarked
    // ancestors, and the walk can stop at the first one it meets.
    for (uint32_t n = index; n != kNoNode && aNodes[n]->bSubtreeReleased; n = aNodes[n]->iParent)
        aNodes[n]->bSubtreeReleased = false;
}

void TerrainChunkTree::SetNodeMapNameAt(uint32_t index, MapKind kind, const String& name)
{
    if (index >= aNodes.GetCount() || kind >= kMapKindCount)
        return;
    Node& node = *aNodes[index];
    String& held = node.aMapNames[kind];
    // The same name keeps the loaded texture and any failure flag. Two empty names are equal by
    // length alone.
    if (held.GetLength() == name.GetLength() && (name.IsEmpty() || held == name.GetBuffer()))
        return;
    held = name;
    UnloadNodeTexture(index, kind);
    node.iFlags &= ~kNodeFailureFlags[kind];
}

void TerrainChunkTree::HandleVisualQualityChange()
{
    // ChooseBestTexturesAndUVsForActiveNode passes over these nodes as lenders, so their textures
    // are released. Meshes are not touched.
    for (uint32_t i = 0; i < aNodes.GetCount(); ++i)
        if (!IsTextureEligible(*aNodes[i]) || (aNodes[i]->iFlags & Node::kFlagAnyFailed))
            for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
                UnloadNodeTexture(i, MapKind(kind));
}

// ---------------------------------------------------------------------------------
// Chunk modifications

void TerrainChunkTree::UpdateModificationFlags()
{
    for (uint32_t root : aRoots)
        UpdateModificationFlagsRecursive(root);
}

// Carries each chunk's modified flags to its leaf and then to all ancestors of that leaf, clearing
// them on the chunk so that a change is handled once.
void TerrainChunkTree::UpdateModificationFlagsRecursive(uint32_t index)
{
    Node& node = *aNodes[index];
    if (!node.IsLeaf())
    {
        for (uint32_t c = 0; c < 4; ++c)
            UpdateModificationFlagsRecursive(aNodes[index]->aChildren[c]);
        return;
    }
    // A leaf whose chunk was removed since the build names no chunk.
    if (!pTerrain || node.iChunk >= pTerrain->GetChunkCount())
        return;
    const TerrainChunk* chunk = pTerrain->GetChunkAt(node.iChunk);
    // The steps below test this copy, because the chunk's own flags are cleared in between.
    const uint32_t modified = chunk->GetFlags() & TerrainChunk::kFlagAllModified;
    if (modified == 0)
        return;
    if (modified & TerrainChunk::kFlagGeometryModified)
        pTerrain->SetChunkGeometryModifiedFlagAt(node.iChunk, false);
    if (modified & TerrainChunk::kFlagAlbedoMapModified)
        pTerrain->SetChunkAlbedoMapModifiedFlagAt(node.iChunk, false);
    if (modified & TerrainChunk::kFlagNormalMapModified)
        pTerrain->SetChunkNormalMapModifiedFlagAt(node.iChunk, false);
    if (modified & TerrainChunk::kFlagLightMapModified)
        pTerrain->SetChunkLightMapModifiedFlagAt(node.iChunk, false);
    const String* chunkNames[kMapKindCount] = {&chunk->GetAlbedoTextureName(), &chunk->GetNormalTextureName(),
                                               &chunk->GetLightTextureName()};
    if (modified & TerrainChunk::kFlagGeometryModified)
        node.iFlags |= Node::kFlagMeshNeeded;
    for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
        if (modified & kChunkModifiedFlags[kind])
        {
            // The texture is dropped even when the name is unchanged, unlike in SetNodeMapNameAt:
            // the content behind the name may be new.
            UnloadNodeTexture(index, MapKind(kind));
            node.aMapNames[kind] = *chunkNames[kind];
            node.iFlags &= ~kNodeFailureFlags[kind];
        }
    // The ancestors keep their names: their baked textures come back from them.
    uint32_t steps = 0;
    for (uint32_t a = node.iParent; a != kNoNode && steps++ < kMaxLevel; a = aNodes[a]->iParent)
    {
        // An ancestor's mesh covers the changed chunk too, so it is rebuilt when the ancestor next
        // becomes active.
        if (modified & TerrainChunk::kFlagGeometryModified)
            aNodes[a]->iFlags |= Node::kFlagMeshNeeded;
        for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
            if (modified & kChunkModifiedFlags[kind])
            {
                aNodes[a]->iFlags &= ~kNodeFailureFlags[kind];
                UnloadNodeTexture(a, MapKind(kind));
            }
    }
}

// ---------------------------------------------------------------------------------
// Searches

bool TerrainChunkTree::SearchReferencedTextures(Array<ResourceRef>& references, bool onlyModified,
                                                bool withNames) const
{
    bool added = false;
    // Root textures are reported as loaded objects. Other nodes are reported by name below, which
    // also covers maps not loaded at the moment.
    for (uint32_t root : aRoots)
        for (const GFXTexture* texture : aNodes[root]->aTextures)
            if (texture)
                added |= texture->AppendReference(references, onlyModified);
    // A bare name cannot tell whether its texture was modified, so the names are left out when
    // only modified ones are wanted.
    if (!withNames || onlyModified)
        return added;
    for (const Node* node : aNodes)
    {
        if (node->iParent == kNoNode)
            continue;
        for (const String& name : node->aMapNames)
            if (!name.IsEmpty())
                added |= references.AddIfNotPresent(ResourceRef(Resource::kTypeTexture, name));
    }
    return added;
}

} // namespace Quarrion::EngineCore
