#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;
class Scene;
struct Box;
struct Ray3;

// A scene's navigation grid: walkable points on a regular lattice of spacing
// `precision` in the horizontal plane (x = i p, z = j p) at the height of the surface
// there, several per (x, z) column when surfaces lie far enough above one another.
// Each node links to up to eight lattice neighbours (slots 0 to 3 along the axes:
// -z, +z, +x, -x; slots 4 to 7 the diagonals: +x-z, +x+z, -x-z, -x+z). A lookup table
// of runs of equal x serves nearest-node queries, and a cluster table lists the
// connected components. Paths are searched with A* over the links (FindPath).
//
// Nodes are referred to by index in the sorted node array; indexes change at every
// rebuild or load. After Remesh and after Load every link, lookup entry and cluster
// entry lies inside the node array: a loaded section whose lookup or cluster entries
// do not is dropped whole with a warning, and links that do not are cut by
// CheckIntegrity(true).
//
// Main thread only. fEpsilon is shared by every manager: rebuilds must not overlap.
class SceneNavigationManager
{
public:
    static constexpr uint32_t kInvalidIndex = 0xFFFFFFFFu;
    static constexpr uint32_t kNeighbourCount = 8;
    static constexpr uint8_t kFileVersion = 6;

    enum NodeFlag : uint16_t
    {
        kNodeFlagBorder = 0x0001,
        kNodeFlagOccupied = 0x0100,
        kNodeFlagDisabled = 0x0200,
    };

    struct Node
    {
        uint16_t iFlags = 0;
        uint8_t iSelectionFlags = 0;
        uint8_t iSearchMark = 0;
        uint32_t iCluster = kInvalidIndex;
        float fTotalCost = 0.0f;
        float fPathCost = 0.0f;
        float fHeuristicCost = 0.0f;
        Node* pParent = nullptr;
        Vector3 vPosition;
        uint32_t aNeighbours[kNeighbourCount] = {kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex,
                                                 kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex};
    };

    // One run of nodes of (nearly) the same x, in z order.
    struct NodeLookupInfo
    {
        float fX = 0.0f;
        uint32_t iFirstNode = 0;
        uint32_t iNodeCount = 0;
    };

    // The nodes of one connected component, in flood-fill order.
    struct NodeClusterInfo
    {
        Array<uint32_t, kMemoryCategoryNavigation> aNodes;
    };

    SceneNavigationManager() = default;
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    float GetPrecision() const { return fPrecision; }
    // A change of at least 1e-6 stores the spacing and empties the grid.
    void SetPrecision(float precision);
    // Empties nodes, tables and the open list; the precision stays.
    void Clear();

    uint32_t GetNodeCount() const { return aNodes.GetCount(); }
    // No check: index below GetNodeCount.
    const Node& GetNodeAt(uint32_t index) const { return aNodes[index]; }
    Node& GetNodeAt(uint32_t index) { return aNodes[index]; }
    // The nodes, for the editor's changes; Remesh makes them consistent again.
    Array<Node, kMemoryCategoryNavigation>& GetNodes() { return aNodes; }
    const Array<NodeLookupInfo, kMemoryCategoryNavigation>& GetLookupTable() const { return aLookupTable; }
    uint32_t GetClusterCount() const { return aClusters.GetCount(); }
    const NodeClusterInfo& GetClusterAt(uint32_t index) const { return aClusters[index]; }

    // Samples a shape object with vertical rays, one per lattice column over its
    // bounding box, adds a node where each ray first hits, then rebuilds. False, with
    // nothing changed, for an object that is not a shape or that the lattice cannot
    // cover (spacing not positive, box beyond the reach of float steps).
    bool Add(Object* object);
    // Removes every node whose column crosses the shape (whatever surface the node
    // stands on), then rebuilds. False for an object that is not a shape.
    bool Remove(Object* object);
    // Removes the editor's selected nodes, then rebuilds. True.
    bool RemoveSelection();
    // Drops nodes whose position is not finite, then sorts, cleans, links, marks
    // borders, rebuilds the lookup and cluster tables and checks the links, logging
    // each phase; n log n in the node count. True.
    bool Remesh();
    bool BuildLookupTable();
    bool BuildClusterTable();
    // True when every link is -1 or a node index; with repair, other links become -1
    // and their node's border flag is recomputed.
    bool CheckIntegrity(bool repair);
    // Sets (enable false) or clears the disabled flag of every node in the box, faces
    // included.
    void EnableNodesInBox(const Box& box, bool enable);
    // The normal of the surface around a node from its axis neighbours; (0, 1, 0) when
    // they give none. No check: node below GetNodeCount.
    Vector3 GetNodeNormalVector(uint32_t node) const;
    // Takes the other's nodes (search marks reset), tables and precision. False when
    // memory runs out (the grid is then empty).
    bool Copy(const SceneNavigationManager& other);
    uint32_t ComputeSystemMemoryUsed() const { return 72 * aNodes.GetCount() + 12 * aLookupTable.GetCount(); }
    bool BuildLODs() { return true; }

    // The navigation section (version 6 written, 0 to 6 read). Load answers false, with
    // the grid empty, for a section that cannot be read whole or that holds a spacing
    // or a position that is not finite.
    bool Save(File& file) const;
    bool Load(File& file);

    // Path search and node queries.

    // Appends a path from `from` to `to` (goal first, start last) and answers true;
    // false, with path unchanged, when the goal cannot be reached or an index is not a
    // node. Nothing is appended when from equals to.
    bool FindPath(uint32_t from, uint32_t to, Array<uint32_t>& path);
    // The node nearest to point through the lookup table; kInvalidIndex when empty or
    // when a coordinate is NaN.
    uint32_t FindNearestNode(const Vector3& point) const;
    uint32_t FindNearestNodeInCluster(const Vector3& point, uint32_t cluster) const;
    // The nearest point on the links of the nearest node; false without nodes.
    bool FindNearestPoint(const Vector3& point, Vector3& result) const;
    uint32_t FindRandomNode() const;
    uint32_t FindRandomNodeInCluster(uint32_t cluster) const;
    // The grid offers no ray test: false.
    bool LaunchRay(const Ray3&) const { return false; }

    // The sort order of Remesh: x, then z, then height descending, within fEpsilon.
    static int NodeSortFunc(const void* a, const void* b);
    // Shared by every manager; each Remesh sets it to a quarter of its spacing.
    static float fEpsilon;

private:
    // Keeps, in order, the nodes keep(node) answers true for; the count removed.
    template <typename Keep>
    uint32_t KeepNodes(Keep keep);
    // Remesh steps.
    void CleanNodes();
    void ConnectNodes();
    void FindBorderNodes();
    static void UpdateBorderFlag(Node& node);
    void BuildClusterTableRecursive(uint32_t node, Array<uint32_t, kMemoryCategoryNavigation>& list);
    // Load steps.
    bool ReadNodes(File& file, uint8_t version);
    bool ReadLookupTable(File& file);
    bool ReadClusters(File& file);
    bool CheckLoadedTables() const;
    // Heap of the path search.
    void SiftDown(uint32_t position);
    void SiftUp(uint32_t position, bool strict);

    Scene* pScene = nullptr;
    Array<Node, kMemoryCategoryNavigation> aNodes;
    Array<NodeLookupInfo, kMemoryCategoryNavigation> aLookupTable;
    Array<NodeClusterInfo, kMemoryCategoryNavigation> aClusters;
    float fPrecision = 1.0f;
    Array<Node*, kMemoryCategoryNavigation> aOpenList;
    uint8_t iOpenMark = 2;
    uint8_t iClosedMark = 3;
};

} // namespace Quarrion::EngineCore
