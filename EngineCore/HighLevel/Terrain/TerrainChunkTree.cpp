// The chunk tree's nodes: building them over the chunks, their levels and bounds, the
// node meshes and the height sampling those meshes read.
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Skirts hang this far below the grid's edge, never below the terrain.
constexpr float kNodeSkirtDepth = 10.0f;
// Vertex counts above this need 4-byte indices.
constexpr uint32_t kNodeMaxShortIndexVertices = 65536;

// A float truncated to an unsigned integer, saturating: NaN and negatives give 0,
// values of 2^32 or more 0xFFFFFFFF.
uint32_t TruncateTreeValue(float value)
{
    // The test is written as a negation because a comparison with NaN is false: NaN leaves here
    // together with zero and the negatives instead of reaching the cast.
    if (!(value > 0.0f))
        return 0;
    // 2^32 is exactly representable as a float while 0xFFFFFFFF is not, hence the comparison
    // against the power of two. Converting a float outside the range of the integer type is
    // undefined in C++, so larger values must not reach the cast below.
    if (value >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return uint32_t(value);
}

// Grows the box in place to enclose both. An inverted box (min at FLT_MAX, max at -FLT_MAX) is
// neutral on either side, which is how leaves without a chunk drop out of their parent's bounds.
void ExtendTreeBox(Box& box, const Box& other)
{
    box.min = Vector3(std::min(box.min.x, other.min.x), std::min(box.min.y, other.min.y),
                      std::min(box.min.z, other.min.z));
    box.max = Vector3(std::max(box.max.x, other.max.x), std::max(box.max.y, other.max.y),
                      std::max(box.max.z, other.max.z));
}

// The buffer must be locked for writing and index must be below its vertex count. Offsets come
// from the buffer's own format, and each vector is copied as three consecutive floats starting at
// its x.
void WriteTreeVertex(GFXVertexBuffer& buffer, uint32_t index, const Vector3& position, const Vector3& normal,
                     float u, float v)
{
    uint8_t* vertex = buffer.GetLockedData() + size_t(index) * buffer.GetStride();
    std::memcpy(vertex + buffer.GetPositionOffset(), &position.x, 3 * sizeof(float));
    std::memcpy(vertex + buffer.GetNormalOffset(), &normal.x, 3 * sizeof(float));
    const float uv[2] = {u, v};
    std::memcpy(vertex + buffer.GetTexCoord0Offset(), uv, sizeof(uv));
}

// Writes indices one after the other at the buffer's own index size.
class TreeIndexWriter
{
public:
    // The size is 2 or 4 bytes and must match the index buffer's. The caller provides room for
    // every index it will write, since the writer only moves its pointer forward.
    TreeIndexWriter(uint8_t* out, uint8_t size)
        : pOut(out)
        , iSize(size)
    {
    }
    void Write(std::initializer_list<uint32_t> indices)
    {
        for (uint32_t index : indices)
        {
            // At size 2 the index is narrowed to 16 bits, so the caller picks that size only when
            // the highest index is at most 65535.
            if (iSize == 2)
            {
                const uint16_t small = uint16_t(index);
                std::memcpy(pOut, &small, sizeof(small));
            }
            else
                std::memcpy(pOut, &index, sizeof(index));
            pOut += iSize;
        }
    }

private:
    uint8_t* pOut;
    uint8_t iSize;
};
} // namespace

TerrainChunkTree::TerrainChunkTree()
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    Resource* resource = factory ? factory->CreateTemporaryResource(Resource::kTypeMaterial) : nullptr;
    // Without a kernel, a resource factory or a material, pMaterial stays null and the tree is
    // still constructed.
    if (!resource)
        return;
    // This one material goes into slot 0 of each node mesh instance that BuildNodeMesh sets up, so
    // changing it affects all of them. The tree keeps the reference until its destructor.
    pMaterial = static_cast<GFXMaterial*>(resource);
    pMaterial->SetDynLightingShadowCaster(true);
    pMaterial->SetDynLightingShadowReceiver(true);
    pMaterial->SetPreLightingReceiver(true);
    pMaterial->SetPreLightingType(GFXMaterial::kPreLightingLightMap);
}

TerrainChunkTree::~TerrainChunkTree()
{
    // DestroyNodes leaves the roots and the active list alone, so they are emptied here, before
    // the nodes their indices refer to are freed.
    aRoots.RemoveAll(true);
    aActiveNodes.RemoveAll(true);
    DestroyNodes();
    if (pMaterial)
        pMaterial->Release();
    pMaterial = nullptr;
    sPendingCacheFile.Empty();
}

// ---------------------------------------------------------------------------------
// Nodes

void TerrainChunkTree::InitNode(Node& node) const
{
    node.iChunk = kNoNode;
    node.iLevel = 0;
    node.pObject = nullptr;
    for (uint32_t& child : node.aChildren)
        child = kNoNode;
    node.iParent = kNoNode;
    for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
    {
        node.aTextures[kind] = nullptr;
        node.aCrcs[kind] = 0;
    }
    // An assignment, not an OR: it also clears the failure bits of the three map kinds.
    node.iFlags = Node::kFlagMeshNeeded;
    node.bSubtreeReleased = false;
}

bool TerrainChunkTree::AllocNode(uint32_t parent, uint32_t& index)
{
    // Nodes are allocated one by one and the array stores only pointers, so adding nodes never
    // moves an existing one and a Node reference stays valid while the tree grows.
    Node* node = nullptr;
    if (!Memory::Alloc(node, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    if (aNodes.Add(node) == Array<Node*>::kInvalidIndex)
    {
        // The array did not take the pointer, so nothing else would free the node.
        Memory::Free(node, true);
        return false;
    }
    // InitNode resets the parent to kNoNode, so the real parent has to be set after it.
    InitNode(*node);
    node->iParent = parent;
    index = aNodes.GetCount() - 1;
    return true;
}

void TerrainChunkTree::DestroyNodes()
{
    for (Node* node : aNodes)
    {
        // Balances the reference each node holds: the creation reference of an inner node's shape
        // object, or the one a leaf added on its chunk's object.
        if (node->pObject)
            node->pObject->Release();
        for (uint32_t kind = 0; kind < kMapKindCount; ++kind)
        {
            if (node->aTextures[kind])
                node->aTextures[kind]->Release();
            node->aMapNames[kind].Empty();
        }
        Memory::Free(node, true);
    }
    aNodes.RemoveAll(true);
    // The table holds no references of its own, so once the nodes have released their textures its
    // pointers must go too.
    hTextures.RemoveAll(true);
}

void TerrainChunkTree::CopyTerrainSettings(Terrain* terrain)
{
    pTerrain = terrain;
    oBounds = terrain->GetBoundingBox();
    iChunksX = terrain->GetGridWidth();
    iChunksZ = terrain->GetGridHeight();
    fScreenSizeThreshold = terrain->GetNodeScreenSizeThreshold();
    // The chunk size is the world width divided by the columns, cut to whole units: a box 1024
    // wide over 8 columns gives 128. LocateChunk relies on it for its fractions. With no columns
    // it is 0, which LocateChunk checks for.
    iChunkSize = iChunksX != 0 ? TruncateTreeValue(std::fabs(oBounds.max.x - oBounds.min.x) / float(iChunksX)) : 0;
}

bool TerrainChunkTree::Build(Terrain* terrain)
{
    // A rebuild replaces the nodes: appending to the old ones would keep stale roots.
    aActiveNodes.RemoveAll(false);
    aRoots.RemoveAll(false);
    DestroyNodes();
    iDepth = 0;
    pTerrain = terrain;
    if (!terrain || terrain->GetChunkCount() == 0)
        return false;
    CopyTerrainSettings(terrain);
    // Roots are square, with the shorter side of the grid as their edge. A grid of 8 columns by 4
    // rows has side 4 and two roots laid out along X, covering columns 0 to 3 and 4 to 7.
    const uint32_t side = std::min(iChunksX, iChunksZ);
    if (side == 0)
        return false;
    const uint32_t rootCount = std::max(iChunksX, iChunksZ) / side;
    for (uint32_t r = 0; r < rootCount; ++r)
    {
        uint32_t root = kNoNode;
        if (!AllocNode(kNoNode, root))
            continue;
        if (aRoots.Add(root) == Array<uint32_t>::kInvalidIndex)
            return false;
        const bool alongZ = rootCount > 1 && iChunksZ > iChunksX;
        const bool alongX = rootCount > 1 && !alongZ;
        const uint32_t z0 = alongZ ? r * side : 0;
        const uint32_t x0 = alongX ? r * side : 0;
        // The ranges are half open: z1 and x1 are the first row and column outside the block.
        if (!BuildRecursive(root, z0, z0 + side, x0, x0 + side))
        {
            // A tree with holes would show gaps: none is kept.
            Log::WarningF(kLogCategoryNone, "Terrain quadtree : out of memory after %u nodes", aNodes.GetCount());
            // Frees the roots finished earlier in this loop as well, so their indices have to be
            // removed from aRoots too.
            DestroyNodes();
            aRoots.RemoveAll(true);
            iDepth = 0;
            return false;
        }
    }
    // Runs once every root is complete, because levels are counted upwards from the leaves.
    UpdateLevels();
    Log::MessageF(0, "Terrain quadtree built : %d nodes (total depth : %d)", int(aNodes.GetCount()), int(iDepth));
    return true;
}

bool TerrainChunkTree::BuildRecursive(uint32_t index, uint32_t z0, uint32_t z1, uint32_t x0, uint32_t x1)
{
    // Splits until the block is at most one chunk in both directions; what remains is a leaf.
    if (z0 + 1 < z1 || x0 + 1 < x1)
    {
        const uint32_t zm = z0 + (z1 - z0) / 2;
        const uint32_t xm = x0 + (x1 - x0) / 2;
        Kernel* kernel = Kernel::GetInstance();
        ObjectFactory* factory = kernel ? kernel->GetObjectFactory() : nullptr;
        // A failed creation leaves the object null and the build goes on. The node still takes
        // part in the tree's bounds, but BuildNodeMesh makes no mesh for it.
        aNodes[index]->pObject = factory ? factory->CreateObject(Object::kTypeShape, 0) : nullptr;
        // All four children are allocated before any of them is split, which keeps siblings
        // consecutive: root 0 gets nodes 1 to 4, then the children of node 1 become 5 to 8.
        for (uint32_t c = 0; c < 4; ++c)
        {
            uint32_t child = kNoNode;
            if (!AllocNode(index, child))
                return false;
            aNodes[index]->aChildren[c] = child;
        }
        // Rows run along Z and columns along X. For a block of 4 by 4 chunks at the origin, child
        // 0 covers rows 0-1 and columns 0-1, child 1 rows 2-3 and columns 0-1, child 2 rows 0-1
        // and columns 2-3, child 3 rows 2-3 and columns 2-3.
        const uint32_t rows[4][2] = {{z0, zm}, {zm, z1}, {z0, zm}, {zm, z1}};
        const uint32_t columns[4][2] = {{x0, xm}, {x0, xm}, {xm, x1}, {xm, x1}};
        for (uint32_t c = 0; c < 4; ++c)
            if (!BuildRecursive(aNodes[index]->aChildren[c], rows[c][0], rows[c][1], columns[c][0], columns[c][1]))
                return false;
        // The children's boxes are final only after the recursion above, so the parent's box is
        // joined from them here.
        Node& node = *aNodes[index];
        node.oBox = aNodes[node.aChildren[0]]->oBox;
        for (uint32_t c = 1; c < 4; ++c)
            ExtendTreeBox(node.oBox, aNodes[node.aChildren[c]]->oBox);
        if (node.pObject)
        {
            // The object sits at the centre of the block in X and Z but at height 0, because
            // BuildNodeMesh writes the sampled terrain heights straight into the vertices; any
            // other Y would shift the mesh up or down.
            const Vector3 centre = node.oBox.GetCenter();
            node.pObject->GetTransform().SetTranslation(Vector3(centre.x, 0.0f, centre.z), Transform::kGlobalSpace);
        }
        return true;
    }
    Node& node = *aNodes[index];
    // Chunks are numbered row by row along X: in a grid 8 wide, column 3 of row 2 is chunk 3 + 2 *
    // 8 = 19.
    node.iChunk = x0 + z0 * iChunksX;
    const TerrainChunk* chunk =
        node.iChunk < pTerrain->GetChunkCount() ? pTerrain->GetChunkAt(node.iChunk) : nullptr;
    if (!chunk)
    {
        // The grid names a chunk that is not there: an inverted box adds nothing to the
        // parent's.
        node.oBox = Box(Vector3(FLT_MAX, FLT_MAX, FLT_MAX), Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
        return true;
    }
    node.pObject = chunk->GetObject();
    // The leaf shares the chunk's object, and DestroyNodes releases it for leaves and inner nodes
    // alike, so the leaf needs its own reference.
    if (node.pObject)
        node.pObject->AddRef();
    node.oBox = chunk->GetBoundingBox();
    node.aMapNames[kMapAlbedo] = chunk->GetAlbedoTextureName();
    node.aMapNames[kMapNormal] = chunk->GetNormalTextureName();
    return true;
}

// Works from the bottom up, giving leaves 0 and each parent a level above its children. Over 8 by
// 8 chunks the root ends at level 3.
uint8_t TerrainChunkTree::UpdateNodeLevelRecursive(uint32_t index)
{
    Node& node = *aNodes[index];
    if (node.IsLeaf())
    {
        node.iLevel = 0;
        return 0;
    }
    uint8_t levels[4];
    for (uint32_t c = 0; c < 4; ++c)
        levels[c] = UpdateNodeLevelRecursive(node.aChildren[c]);
    node.iLevel = uint8_t(levels[0] + 1);
    return node.iLevel;
}

void TerrainChunkTree::UpdateLevels()
{
    for (uint32_t root : aRoots)
        UpdateNodeLevelRecursive(root);
    // Build allocates the first root before anything else, so node 0 is a root, and its roots all
    // span the same number of chunks. The depth counts levels, leaves included: a root at level 3
    // gives 4.
    iDepth = aRoots.GetCount() != 0 ? uint8_t(aNodes[0]->iLevel + 1) : 0;
}

void TerrainChunkTree::UpdateBoundingVolumesRecursive(uint32_t index)
{
    Node& node = *aNodes[index];
    // Leaf boxes are the input here and are not read again from the chunks, so they must be
    // current before the call. Unlike the build, this does not move the node objects.
    if (node.IsLeaf())
        return;
    // Children first, since the parent's box is joined from their updated ones.
    for (uint32_t child : node.aChildren)
        UpdateBoundingVolumesRecursive(child);
    node.oBox = aNodes[node.aChildren[0]]->oBox;
    for (uint32_t c = 1; c < 4; ++c)
        ExtendTreeBox(node.oBox, aNodes[node.aChildren[c]]->oBox);
}

void TerrainChunkTree::UpdateBoundingVolumes()
{
    for (uint32_t root : aRoots)
        UpdateBoundingVolumesRecursive(root);
}

void TerrainChunkTree::UpdateNodesSectors()
{
    Scene* scene = pTerrain ? pTerrain->GetScene() : nullptr;
    SceneSectorManager* sectors = scene ? scene->GetSectorManager() : nullptr;
    if (!sectors)
        return;
    // Covers leaves as well, whose objects belong to the chunks. The node's own box is handed over
    // as the extent to file the object under.
    for (Node* node : aNodes)
        if (node->pObject)
            sectors->UpdateObject(node->pObject, &node->oBox);
}

// ---------------------------------------------------------------------------------
// Node meshes

void TerrainChunkTree::DestroyNodeMesh(uint32_t index)
{
    if (index >= aNodes.GetCount())
        return;
    Node& node = *aNodes[index];
    ObjectShapeAttributes* shape = node.pObject ? node.pObject->GetShapeAttributes() : nullptr;
    // Only the mesh is taken off; the mesh instance stays on the shape, and BuildNodeMesh puts the
    // next mesh into it.
    if (shape && shape->GetMeshInstance())
        shape->GetMeshInstance()->SetMesh(nullptr);
    // Set even when there was no object or mesh to clear.
    node.iFlags |= Node::kFlagMeshNeeded;
}

bool TerrainChunkTree::BuildNodeMesh(uint32_t index)
{
    if (index >= aNodes.GetCount())
        return true;
    Node& node = *aNodes[index];
    // Cleared before anything can fail, so a build that gives up does not leave the node marked as
    // needing a mesh.
    node.iFlags &= ~Node::kFlagMeshNeeded;
    const uint32_t n = pTerrain ? pTerrain->GetChunkSize() : 0;
    // Without cells there is no grid to build; without an object nothing to show it.
    if (n == 0 || !node.pObject)
        return true;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    if (!mesh)
        return true;
    GFXMeshSubset* subset = mesh->CreateSubset();
    if (!subset)
    {
        mesh->Release();
        return true;
    }
    // Vertices are stored relative to the object while the samplers take world coordinates, so
    // this position is added to each sampled point.
    const Vector3 position = node.pObject->ComputeGlobalTranslation();
    // The grid has n cells whatever the size of the block, so higher nodes get coarser cells. For
    // n = 128, a node 256 wide has step 2 and runs from -128 to 128 around its object. The step is
    // cut to whole units.
    const float step = std::floor(std::fabs(node.oBox.max.x - node.oBox.min.x) / float(n));
    const float start = -step * float(n / 2);
    const float far = start + step * float(n);
    const uint32_t side = n + 1;
    const uint32_t gridVertices = side * side;
    // Four skirt strips of one vertex per edge point follow the grid. For n = 128: 129 * 129 + 4 *
    // 129 = 17157 vertices, and 6 * 128 * 128 + 24 * 128 = 101376 indices, which fits 2-byte
    // indices.
    const uint32_t vertexCount = gridVertices + 4 * side;
    // Six indices for each of the n * n cells, plus six for each of the n quads in each of the
    // four skirts. The index loops below must write exactly this many.
    const uint32_t indexCount = 6 * n * n + 24 * n;
    const uint8_t indexSize = vertexCount > kNodeMaxShortIndexVertices ? 4 : 2;
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, GFXVertexBuffer::kUsageStatic,
                                 vertexCount, &vertices))
    {
        mesh->Release();
        return true;
    }
    if (!GFXIndexBuffer::Create(indexSize, GFXVertexBuffer::kUsageStatic, indexCount, &indices))
    {
        // Each failure path releases what has been created up to that point.
        vertices->Release();
        mesh->Release();
        return true;
    }
    if (vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        if (indices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        {
            const float inverseN = 1.0f / float(n);
            auto sample = [&](float localX, float localZ, float& height, Vector3& normal) {
                // Takes stored samples rather than interpolated values.
                height = GetVertexHeight(position.x + localX, position.z + localZ, false);
                normal = GetVertexNormal(position.x + localX, position.z + localZ, false);
            };
            float height = 0.0f;
            Vector3 normal;
            // V(i, j) = i + j (n + 1): i along Z, j along X; u runs along Z, v along X.
            for (uint32_t j = 0; j < side; ++j)
                for (uint32_t i = 0; i < side; ++i)
                {
                    const float x = start + step * float(j);
                    const float z = start + step * float(i);
                    sample(x, z, height, normal);
                    WriteTreeVertex(*vertices, i + j * side, Vector3(x, height, z), normal, float(i) * inverseN,
                                    float(j) * inverseN);
                }
            // The lowest point of the whole terrain limits the skirts.
            const float floor = oBounds.min.y;
            // The strips follow the low Z, high Z, low X and high X edges, in that order. Each
            // skirt vertex repeats the position, normal and UV of its edge vertex and differs only
            // in height, so the shading carries on down the skirt that hides cracks between
            // neighbouring nodes.
            for (uint32_t k = 0; k < side; ++k)
            {
                const float along = start + step * float(k);
                const float t = float(k) * inverseN;
                const struct
                {
                    float x, z, u, v;
                } strips[4] = {{along, start, 0.0f, t}, {along, far, 1.0f, t}, {start, along, t, 0.0f},
                               {far, along, t, 1.0f}};
                for (uint32_t s = 0; s < 4; ++s)
                {
                    sample(strips[s].x, strips[s].z, height, normal);
                    // With a terrain floor at 20, an edge height of 25 gives max(20, 15) = 20, and
                    // an edge height of 50 gives 40.
                    const float y = std::max(floor, height - kNodeSkirtDepth);
                    WriteTreeVertex(*vertices, gridVertices + s * side + k, Vector3(strips[s].x, y, strips[s].z),
                                    normal, strips[s].u, strips[s].v);
                }
            }
            auto v = [side](uint32_t i, uint32_t j) { return i + j * side; };
            TreeIndexWriter out(indices->GetLockedData(), indexSize);
            for (uint32_t a = 0; a < n; ++a)
                for (uint32_t k = 0; k < n; ++k)
                {
                    const uint32_t d = v(a, k);
                    const uint32_t b = v(a, k + 1);
                    // d + 1 is the next vertex along Z and b the next along X. Both triangles run
                    // along Z first and then X, so the cross product of their edges points up;
                    // reversing the order would turn the surface over.
                    out.Write({d, d + 1, b + 1, b + 1, b, d});
                }
            // Each skirt quad joins two neighbouring edge vertices of the grid to the two skirt
            // vertices below them. The corner order differs between the four loops so that each
            // wall faces away from the node, with the same winding convention as the grid.
            for (uint32_t c = 0; c < n; ++c)
            {
                const uint32_t s = gridVertices + c;
                out.Write({v(0, c), s + 1, s, s + 1, v(0, c), v(0, c + 1)});
            }
            for (uint32_t c = 0; c < n; ++c)
            {
                const uint32_t s = gridVertices + side + c;
                out.Write({v(n, c), s, s + 1, s + 1, v(n, c + 1), v(n, c)});
            }
            for (uint32_t c = 0; c < n; ++c)
            {
                const uint32_t s = gridVertices + 2 * side + c;
                out.Write({v(c, 0), s, s + 1, s + 1, v(c + 1, 0), v(c, 0)});
            }
            for (uint32_t c = 0; c < n; ++c)
            {
                const uint32_t s = gridVertices + 3 * side + c;
                out.Write({v(c, n), s + 1, s, v(c + 1, n), s + 1, v(c, n)});
            }
            indices->Unlock();
        }
        vertices->Unlock();
    }
    subset->SetVB(vertices);
    subset->SetIB(indices);
    mesh->ComputeBoundingVolumes();
    // Clears the way for a later release: without it bSubtreeReleased could still claim that this
    // subtree holds nothing.
    MarkNodeInUse(index);
    if (ObjectShapeAttributes* shape = node.pObject->GetShapeAttributes())
    {
        // An instance left over from an earlier mesh is reused; one is created only the first
        // time.
        if (shape->GetMeshInstance())
            shape->GetMeshInstance()->SetMesh(mesh);
        else
            shape->CreateMeshInstance(mesh);
        // Asked for again because the creation above may not have produced an instance.
        if (GFXMeshInstance* instance = shape->GetMeshInstance())
        {
            instance->SetMaterial(0, pMaterial);
            // Drawn as an occluder.
            instance->SetInstanceFlags(instance->GetInstanceFlags() | 0x1);
        }
        node.pObject->Update(true);
    }
    // Drops the creation references held by this method, now that the subset and the shape have
    // been given the buffers and the mesh.
    indices->Release();
    vertices->Release();
    mesh->Release();
    return true;
}

void TerrainChunkTree::EditionNeedsChunkMeshToBeLoaded(uint32_t chunk, bool needed)
{
    // A linear search over the nodes; inner nodes keep kNoNode as their chunk, so a real chunk
    // index matches leaves only. An index no leaf shows does nothing.
    for (uint32_t i = 0; i < aNodes.GetCount(); ++i)
        if (aNodes[i]->iChunk == chunk)
        {
            if (needed)
                BuildNodeMesh(i);
            else
                DestroyNodeMesh(i);
            return;
        }
}

// ---------------------------------------------------------------------------------
// Height sampling

[[gnu::always_inline]] inline bool TerrainChunkTree::LocateChunk(float x, float z, uint32_t& chunk, float& fx, float& fz) const
{
    // Also protects the "count - 1" clamps below, which would wrap around for an empty grid.
    if (!pTerrain || iChunksX == 0 || iChunksZ == 0)
        return false;
    // A zero extent or chunk size (degenerate chunk boxes) gives column, row and
    // fraction 0 rather than a division by zero.
    const float extentX = std::fabs(oBounds.max.x - oBounds.min.x);
    const float extentZ = std::fabs(oBounds.max.z - oBounds.min.z);
    const float offsetX = x - oBounds.min.x;
    const float offsetZ = z - oBounds.min.z;
    // Points outside the bounds fall on the nearest border chunk: negative offsets truncate to 0
    // and large ones are clamped. Within, an offset of 300 on a box 1024 wide with 8 columns gives
    // 2.34, so column 2.
    const uint32_t column =
        extentX > 0.0f ? std::min(TruncateTreeValue(offsetX / extentX * float(iChunksX)), iChunksX - 1) : 0;
    const uint32_t row =
        extentZ > 0.0f ? std::min(TruncateTreeValue(offsetZ / extentZ * float(iChunksZ)), iChunksZ - 1) : 0;
    // Computed in 64 bits so that a large grid cannot wrap around to a valid index.
    const uint64_t index = uint64_t(column) + uint64_t(row) * iChunksX;
    if (index >= pTerrain->GetChunkCount())
        return false;
    chunk = uint32_t(index);
    const float size = float(iChunkSize);
    // Continuing the example, chunk size 128 gives (300 - 256) / 128 = 0.34. The fraction is not
    // clamped: for a point outside the bounds it can be below 0 or above 1.
    fx = iChunkSize != 0 ? (offsetX - float(column) * size) / size : 0.0f;
    fz = iChunkSize != 0 ? (offsetZ - float(row) * size) / size : 0.0f;
    return true;
}

namespace
{
// The sample at or before fraction f of a map of s samples per side.
uint32_t GetTreeSampleIndex(float fraction, uint32_t s)
{
    // Needs s of at least 1, as s - 1 would wrap at 0. Fractions below 0 give the first sample and
    // those above 1 the last; 0.34 on 129 samples gives 43.
    return std::min(TruncateTreeValue(fraction * float(s - 1)), s - 1);
}
} // namespace

float TerrainChunkTree::GetVertexHeight(float x, float z, bool interpolate) const
{
    uint32_t chunk = 0;
    float fx = 0.0f, fz = 0.0f;
    if (!LocateChunk(x, z, chunk, fx, fz))
        return 0.0f;
    const TerrainGeometryMap& map = pTerrain->GetChunkAt(chunk)->GetGeometryMap();
    if (interpolate)
        return map.GetInterpolatedHeight(fz, fx);
    const uint32_t s = map.GetSize();
    if (s == 0)
        return 0.0f;
    // Samples along Z are adjacent and each step along X skips a full run of s. With s = 129, fz =
    // 0.5 and fx = 0.25 this reads cell 64 + 32 * 129 = 4192.
    return map.GetCells()[GetTreeSampleIndex(fz, s) + GetTreeSampleIndex(fx, s) * s].fHeight;
}

Vector3 TerrainChunkTree::GetVertexNormal(float x, float z, bool interpolate) const
{
    uint32_t chunk = 0;
    float fx = 0.0f, fz = 0.0f;
    if (!LocateChunk(x, z, chunk, fx, fz))
        return Vector3();
    const TerrainGeometryMap& map = pTerrain->GetChunkAt(chunk)->GetGeometryMap();
    if (interpolate)
        return map.GetInterpolatedNormal(fz, fx);
    const uint32_t s = map.GetSize();
    if (s == 0)
        return Vector3();
    const int8_t* bytes = map.GetCells()[GetTreeSampleIndex(fz, s) + GetTreeSampleIndex(fx, s) * s].aNormal;
    constexpr float kInverse127 = 1.0f / 127.0f;
    // Maps the stored bytes back to about -1 to 1, with 127 giving 1. The result is not normalised
    // again, so its length can be slightly off 1.
    return Vector3(float(bytes[0]) * kInverse127, float(bytes[1]) * kInverse127, float(bytes[2]) * kInverse127);
}

void TerrainChunkTree::GetVertexHeightAndNormal(float x, float z, float& height, Vector3& normal) const
{
    uint32_t chunk = 0;
    float fx = 0.0f, fz = 0.0f;
    if (!LocateChunk(x, z, chunk, fx, fz))
    {
        // Both outputs are written on a miss too, so the caller never reads stale values.
        height = 0.0f;
        normal = Vector3();
        return;
    }
    const TerrainGeometryMap& map = pTerrain->GetChunkAt(chunk)->GetGeometryMap();
    // The fractions go in as Z then X, the same order as in the two single-value samplers.
    map.GetInterpolatedHeightAndNormal(fz, fx, height, normal);
}

} // namespace Quarrion::EngineCore
