// The chunk tree record of a terrain data block:
//   u16 root count, root count x u16 root node index, u16 node count, then per node
//   u32 parent, u32 chunk (0xFFFFFFFF for an inner node) and u32 flags; an inner node
//   goes on with its box (2 x Vector3), String albedo and normal map names, String
//   light map name (data block versions above 17) and 4 x u32 children.
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <vector>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kTreeLightMapNameVersion = 18;
constexpr uint32_t kTreeMaxStoredCount = 0xFFFF;
// Parent, chunk and flags.
constexpr uint32_t kTreeNodeRecordBytes = 12;

// One node record as read, before any object is made for it.
struct StoredTreeNode
{
    uint32_t iParent = TerrainChunkTree::kNoNode;
    uint32_t iChunk = TerrainChunkTree::kNoNode;
    uint32_t iFlags = 0;
    Box oBox;
    String aNames[TerrainChunkTree::kMapKindCount];
    uint32_t aChildren[4] = {TerrainChunkTree::kNoNode, TerrainChunkTree::kNoNode, TerrainChunkTree::kNoNode,
                             TerrainChunkTree::kNoNode};
};

bool IsTreeRecordCountInSection(File& file, uint32_t count, uint32_t bytesEach)
{
    return !file.IsDamaged() && uint64_t(count) * bytesEach <= file.GetBytesLeftInSection();
}

// Reads the record into plain structures; false when it is cut short.
bool ReadStoredTree(File& file, uint8_t version, std::vector<uint32_t>& roots, std::vector<StoredTreeNode>& nodes)
{
    uint16_t rootCount = 0;
    file >> rootCount;
    if (!IsTreeRecordCountInSection(file, rootCount, 2))
        return false;
    roots.resize(rootCount);
    for (uint32_t& root : roots)
    {
        uint16_t index = 0;
        file >> index;
        root = index;
    }
    uint16_t nodeCount = 0;
    file >> nodeCount;
    if (!IsTreeRecordCountInSection(file, nodeCount, kTreeNodeRecordBytes))
        return false;
    nodes.resize(nodeCount);
    for (StoredTreeNode& node : nodes)
    {
        file >> node.iParent >> node.iChunk >> node.iFlags;
        if (node.iChunk == TerrainChunkTree::kNoNode)
        {
            file >> node.oBox.min >> node.oBox.max >> node.aNames[TerrainChunkTree::kMapAlbedo] >>
                node.aNames[TerrainChunkTree::kMapNormal];
            if (version >= kTreeLightMapNameVersion)
                file >> node.aNames[TerrainChunkTree::kMapLight];
            for (uint32_t& child : node.aChildren)
                file >> child;
        }
        if (file.IsDamaged())
            return false;
    }
    return true;
}

// True when the roots and children name nodes of the record, the parents name nodes
// or none, the leaves name chunks of the terrain, and every node reached from the
// roots is reached once, at most TerrainChunkTree::kMaxLevel levels down, naming as
// its parent the node that lists it (none for a root): the walks up the tree then
// always end at a root.
bool IsStoredTreeSound(const std::vector<uint32_t>& roots, const std::vector<StoredTreeNode>& nodes,
                       uint32_t chunkCount)
{
    const size_t count = nodes.size();
    for (const StoredTreeNode& node : nodes)
    {
        if (node.iParent != TerrainChunkTree::kNoNode && node.iParent >= count)
            return false;
        if (node.iChunk != TerrainChunkTree::kNoNode && node.iChunk >= chunkCount)
            return false;
        if (node.iChunk == TerrainChunkTree::kNoNode)
            for (uint32_t child : node.aChildren)
                if (child >= count)
                    return false;
    }
    struct Pending
    {
        uint32_t iIndex;
        uint32_t iDepth;
        uint32_t iLister;
    };
    std::vector<bool> reached(count, false);
    std::vector<Pending> pending;
    for (uint32_t root : roots)
    {
        if (root >= count)
            return false;
        pending.push_back({root, 0, TerrainChunkTree::kNoNode});
    }
    while (!pending.empty())
    {
        const Pending next = pending.back();
        pending.pop_back();
        if (reached[next.iIndex] || next.iDepth > TerrainChunkTree::kMaxLevel)
            return false;
        const StoredTreeNode& node = nodes[next.iIndex];
        if (node.iParent != next.iLister)
            return false;
        reached[next.iIndex] = true;
        if (node.iChunk == TerrainChunkTree::kNoNode)
            for (uint32_t child : node.aChildren)
                pending.push_back({child, next.iDepth + 1, next.iIndex});
    }
    return true;
}
} // namespace

bool TerrainChunkTree::Save(File& file)
{
    if (aRoots.GetCount() > kTreeMaxStoredCount || aNodes.GetCount() > kTreeMaxStoredCount)
    {
        Log::WarningF(kLogCategoryLoadSave, "Terrain quadtree of %u nodes cannot be saved.", aNodes.GetCount());
        return false;
    }
    UpdateBoundingVolumes();
    file << uint16_t(aRoots.GetCount());
    for (uint32_t root : aRoots)
        file << uint16_t(root);
    file << uint16_t(aNodes.GetCount());
    for (const Node* node : aNodes)
    {
        file << node->iParent << node->iChunk << node->iFlags;
        if (node->iChunk != kNoNode)
            continue;
        file << node->oBox.min << node->oBox.max << node->aMapNames[kMapAlbedo] << node->aMapNames[kMapNormal]
             << node->aMapNames[kMapLight];
        for (uint32_t child : node->aChildren)
            file << child;
    }
    return true;
}

bool TerrainChunkTree::Load(File& file, uint8_t version, Terrain* terrain)
{
    aActiveNodes.RemoveAll(false);
    aRoots.RemoveAll(false);
    DestroyNodes();
    iDepth = 0;
    if (!terrain)
        return false;
    CopyTerrainSettings(terrain);
    std::vector<uint32_t> roots;
    std::vector<StoredTreeNode> nodes;
    if (!ReadStoredTree(file, version, roots, nodes) || !IsStoredTreeSound(roots, nodes, terrain->GetChunkCount()))
    {
        Log::Warning(kLogCategoryLoadSave, "Terrain quadtree record is damaged: the tree is built from the chunks.");
        Build(terrain);
        return true;
    }
    if ((!roots.empty() && !aRoots.Grow(uint32_t(roots.size()))) ||
        (!nodes.empty() && !aNodes.Grow(uint32_t(nodes.size()))))
    {
        Log::Warning(kLogCategoryLoadSave, "Not enough memory for the terrain quadtree: it is built from the chunks.");
        Build(terrain);
        return true;
    }
    Kernel* kernel = Kernel::GetInstance();
    ObjectFactory* factory = kernel ? kernel->GetObjectFactory() : nullptr;
    for (const StoredTreeNode& stored : nodes)
    {
        uint32_t index = kNoNode;
        if (!AllocNode(stored.iParent, index))
        {
            Log::Warning(kLogCategoryLoadSave, "Not enough memory for the terrain quadtree: it is built from the chunks.");
            Build(terrain);
            return true;
        }
        Node& node = *aNodes[index];
        node.iChunk = stored.iChunk;
        node.iFlags = (stored.iFlags & ~uint32_t(Node::kFlagAnyFailed)) | Node::kFlagMeshNeeded;
        if (stored.iChunk == kNoNode)
        {
            node.oBox = stored.oBox;
            for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
                node.aMapNames[kind] = stored.aNames[kind];
            for (uint32_t c = 0; c < 4; ++c)
                node.aChildren[c] = stored.aChildren[c];
            node.pObject = factory ? factory->CreateObject(Object::kTypeShape, 0) : nullptr;
            if (node.pObject)
            {
                const Vector3 centre = node.oBox.GetCenter();
                node.pObject->GetTransform().SetTranslation(Vector3(centre.x, 0.0f, centre.z),
                                                            Transform::kGlobalSpace);
                node.pObject->Update(true);
            }
            continue;
        }
        const TerrainChunk& chunk = *terrain->GetChunkAt(stored.iChunk);
        node.pObject = chunk.GetObject();
        if (node.pObject)
            node.pObject->AddRef();
        node.oBox = chunk.GetBoundingBox();
        node.aMapNames[kMapAlbedo] = chunk.GetAlbedoTextureName();
        node.aMapNames[kMapNormal] = chunk.GetNormalTextureName();
        node.aMapNames[kMapLight] = chunk.GetLightTextureName();
    }
    for (uint32_t root : roots)
        aRoots.Add(root);
    UpdateLevels();
    for (uint32_t root : roots)
    {
        BuildNodeMesh(root);
        LoadNodeTextures(root);
    }
    return true;
}

} // namespace Quarrion::EngineCore
