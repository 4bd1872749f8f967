// TerrainChunkTree::Update on a 32 x 32-chunk terrain for a fixed camera, after warm-up
// updates that leave the selection stable (every active node's mesh built, no texture
// to load), against a plain recursive screen-size selection in GLM over copies of the
// same node boxes and the same camera, doing the same work: the same refinement test,
// the walk of the subtrees below each chosen inner node, the frustum test and squared
// distance per entry, and a sort in the frustum first, then nearest.
#include "Bench/Compare.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// 32 chunks of 64 units make a terrain 2,048 units wide and 1,024 chunks in all.
constexpr uint32_t kChunksPerSide = 32;
constexpr float kChunkWidth = 64.0f;

// A flat copy of one tree node. Children are indices into aNodes, and kNoNode in the first slot
// marks a leaf.
struct ReferenceNode
{
    glm::vec3 vMin;
    glm::vec3 vMax;
    glm::vec3 vPosition;
    uint32_t aChildren[4];
    uint32_t iFlags;
};

// One chosen node. fDistance holds the squared distance to the camera, which sorts the same way as
// the distance and saves a square root.
struct ReferenceEntry
{
    uint32_t iNode;
    float fDistance;
    bool bInFrustum;
};

struct Setting
{
    Terrain* pTerrain = nullptr;
    Object* pCamera = nullptr;
    std::vector<ReferenceNode> aNodes;
    std::vector<uint32_t> aRoots;
    std::vector<ReferenceEntry> aEntries;
    glm::vec4 aPlanes[6];
    glm::vec3 vCamera;
    float fFactor = 1.0f;
    float fThreshold = 0.5f;

    // The order matters: the chunks are filled before the tree is built, the camera is placed
    // before its matrices are computed, and the nodes are copied only after the warm-up, when the
    // positions of their objects can be read.
    Setting()
    {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModePlayer);
        pTerrain = new Terrain();
        for (uint32_t z = 0; z < kChunksPerSide; ++z)
            for (uint32_t x = 0; x < kChunksPerSide; ++x)
            {
                uint32_t index = 0;
                pTerrain->AddChunk(index);
                // Chunk x = 2, z = 1 has its minimum at (128, 0, 64) and its maximum at (192, 20,
                // 128).
                const Vector3 min(float(x) * kChunkWidth, 0.0f, float(z) * kChunkWidth);
                pTerrain->SetChunkBoundingBoxAt(index, {min, min + Vector3(kChunkWidth, 20.0f, kChunkWidth)});
                pTerrain->SetChunkPositionAt(index, min + Vector3(kChunkWidth * 0.5f, 0.0f, kChunkWidth * 0.5f));
                TerrainGeometryMap& map = pTerrain->GetChunkAt(index)->GetGeometryMap();
                map.SetSize(3);
                // Flat chunks with heights from 0 to 19, which stay inside the box height of 20.
                // For x = 2, z = 1 the height is (14 + 3) % 20 = 17.
                map.Clear(float((x * 7 + z * 3) % 20), Vector3(0, 1, 0));
            }
        pTerrain->SetChunkSize(8);
        // The same value that Select() compares against, so both sides refine at the same screen
        // size.
        pTerrain->SetNodeScreenSizeThreshold(fThreshold);
        pTerrain->RebuildChunkTree();
        pCamera = kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
        pCamera->GetTransform().SetTranslation(Vector3(700.0f, 60.0f, 500.0f), Transform::kGlobalSpace);
        pCamera->Update(true);
        ObjectCameraAttributes* attributes = pCamera->GetCameraAttributes();
        attributes->ComputeMatrices(0.75f, 0);
        // Warm-up: the meshes of the selection get built.
        for (int i = 0; i < 10; ++i)
            pTerrain->Update(pCamera);

        const TerrainChunkTree& tree = pTerrain->GetChunkTree();
        for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            const TerrainChunkTree::Node& node = tree.GetNodeAt(i);
            // A node without an object is placed at the centre of its box. This position serves
            // the sort distance; the refinement test uses the box centre for every node.
            const Vector3 position = node.pObject ? node.pObject->ComputeGlobalTranslation() : node.oBox.GetCenter();
            ReferenceNode copy{{node.oBox.min.x, node.oBox.min.y, node.oBox.min.z},
                               {node.oBox.max.x, node.oBox.max.y, node.oBox.max.z},
                               {position.x, position.y, position.z},
                               {node.aChildren[0], node.aChildren[1], node.aChildren[2], node.aChildren[3]},
                               0};
            aNodes.push_back(copy);
        }
        for (uint32_t root : tree.GetRoots())
            aRoots.push_back(root);
        // Copied after ComputeMatrices(), so the reference tests against the planes of the final
        // camera.
        for (uint32_t p = 0; p < 6; ++p)
        {
            const Plane& plane = attributes->GetFrustum().GetPlane(p);
            aPlanes[p] = glm::vec4(plane.a, plane.b, plane.c, plane.d);
        }
        const Vector3 camera = pCamera->ComputeGlobalTranslation();
        vCamera = glm::vec3(camera.x, camera.y, camera.z);
        fFactor = attributes->GetInverseDoubleTangent();
        // Room for one entry per chunk. clear() keeps the capacity, so the timed runs do not
        // allocate while they stay within 1,024 entries.
        aEntries.reserve(kChunksPerSide * kChunksPerSide);
    }

    // Tests only the box corner that lies farthest along each plane's normal. If even that corner
    // is not in front of the plane, the whole box is outside. A box near an edge of the frustum
    // can pass all six planes and still be outside.
    bool InFrustum(const ReferenceNode& node) const
    {
        for (const glm::vec4& plane : aPlanes)
        {
            const glm::vec3 normal(plane);
            // greaterThan gives 1 for a positive component and 0 otherwise, so mix picks the
            // maximum or minimum per axis. A normal of (1, 0, -1) picks max.x, min.y and min.z.
            const glm::vec3 far = glm::mix(node.vMin, node.vMax, glm::vec3(glm::greaterThan(normal, glm::vec3(0.0f))));
            if (!(glm::dot(normal, far) + plane.w > 0.0f))
                return false;
        }
        return true;
    }

    void Append(uint32_t index)
    {
        const ReferenceNode& node = aNodes[index];
        const glm::vec3 offset = node.vPosition - vCamera;
        aEntries.push_back({index, glm::dot(offset, offset), InFrustum(node)});
    }

    // Marks a node and its whole subtree, recursing until a leaf. The outcome of the selection
    // does not depend on the bit, and setting it again on a later run changes nothing.
    void Release(uint32_t index)
    {
        ReferenceNode& node = aNodes[index];
        node.iFlags |= 2;
        // The first child stands for all four: this relies on a node having either four children
        // or none.
        if (node.aChildren[0] != TerrainChunkTree::kNoNode)
            for (uint32_t child : node.aChildren)
                Release(child);
    }

    // Returns false when the node is too small on screen and adds nothing, which leaves the caller
    // to cover its area. Returns true when the node or its descendants have been added as entries
    // covering it.
    bool Select(uint32_t index)
    {
        const ReferenceNode& node = aNodes[index];
        const glm::vec3 centre = (node.vMin + node.vMax) * 0.5f;
        const float distance = glm::length(centre - vCamera);
        // Box diagonal over distance. A 64 x 20 x 64 box has a diagonal of about 92.7: with a
        // factor of 1 it gives 0.62 at distance 150 and is accepted, but 0.46 at 200 and is
        // refused. The guard avoids a division by zero; such a node gets size 0.
        float size = distance >= 1e-6f ? glm::length(node.vMax - node.vMin) / distance : 0.0f;
        size = glm::clamp(size * fFactor, 0.0f, 1.0f);
        if (size < fThreshold)
            return false;
        bool refined[4] = {false, false, false, false};
        bool any = false;
        for (uint32_t c = 0; c < 4; ++c)
        {
            // The kNoNode test must come first, as Select() would use the value as an index. All
            // four children are tried, even after one has succeeded.
            refined[c] = node.aChildren[c] != TerrainChunkTree::kNoNode && Select(node.aChildren[c]);
            any |= refined[c];
        }
        if (any)
        {
            // Once one child is refined the parent can no longer be drawn, so the children that
            // refused are added themselves to leave no hole.
            for (uint32_t c = 0; c < 4; ++c)
                if (!refined[c])
                    Append(node.aChildren[c]);
            return true;
        }
        // No child was large enough, so this node covers the whole area and the subtree below it
        // is walked as released.
        Append(index);
        if (node.aChildren[0] != TerrainChunkTree::kNoNode)
            for (uint32_t child : node.aChildren)
                Release(child);
        return true;
    }

    void Reference()
    {
        aEntries.clear();
        // A root that is too small has no parent to fall back on, so it is added here and the
        // whole terrain stays covered.
        for (uint32_t root : aRoots)
            if (!Select(root))
                Append(root);
        // When the frustum flags differ, the entry inside comes first; otherwise the smaller
        // squared distance does. Equal entries compare false both ways, as std::sort requires.
        std::sort(aEntries.begin(), aEntries.end(), [](const ReferenceEntry& a, const ReferenceEntry& b) {
            return a.bInFrustum != b.bInFrustum ? a.bInFrustum : a.fDistance < b.fDistance;
        });
    }
};

Setting& GetSetting()
{
    // Built on first use, before the timing loop of the benchmark that asks for it.
    static Setting setting;
    return setting;
}

void Ours(benchmark::State& state)
{
    Setting& setting = GetSetting();
    for (auto _ : state)
    {
        setting.pTerrain->Update(setting.pCamera);
        benchmark::DoNotOptimize(setting.pTerrain->GetChunkTree().GetActiveNodes().GetItems());
    }
    // Both sides report their entry count, so a difference in the selections can show up in the
    // results.
    state.counters["entries"] = double(setting.pTerrain->GetChunkTree().GetActiveNodes().GetCount());
}

void Reference(benchmark::State& state)
{
    Setting& setting = GetSetting();
    for (auto _ : state)
    {
        setting.Reference();
        benchmark::DoNotOptimize(setting.aEntries.data());
    }
    state.counters["entries"] = double(setting.aEntries.size());
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("TerrainChunkTree::Update 32x32", Ours);
    benchmark::RegisterBenchmark("GLM screen-size selection 32x32", Reference);
    return QuarrionBench::RunComparisons(argc, argv,
                                         {{"TerrainChunkTree::Update 32x32", "GLM screen-size selection 32x32"}});
}
