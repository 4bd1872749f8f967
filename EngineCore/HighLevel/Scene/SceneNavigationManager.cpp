// The navigation grid: its rebuild, its integrity check, its section of the scene file
// and its editing operations. The path search and the queries are in
// SceneNavigationManager_Search.cpp.
//
// Navigation section, version 6: version (u8), precision (f32), node count (u32), per
// node flags (u16), position (3 f32), eight links (u32) and cluster (u32); lookup entry
// count (u32) and entries (f32 x, u32 first node, u32 count); cluster count (u32) and
// per cluster a node count (u32) and its node indexes (u32). Versions 0 to 2 carry no
// precision, 0 and 1 no lookup table, 0 to 3 only four links, 0 to 5 no clusters;
// sections of version 5 and older are rebuilt from the positions.
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint16_t kRunTimeNodeFlags = SceneNavigationManager::kNodeFlagOccupied | SceneNavigationManager::kNodeFlagDisabled;
constexpr uint8_t kFirstPrecisionVersion = 3;
constexpr uint8_t kFirstLookupVersion = 2;
constexpr uint8_t kFirstDiagonalVersion = 4;
constexpr uint8_t kFirstClusterVersion = 6;
// Flags, position and the four axis links: the least a stored node takes.
constexpr uint32_t kMinimumNodeSize = 2 + 12 + 16;
constexpr uint32_t kLookupEntrySize = 12;
constexpr uint32_t kAxisSlotCount = 4;

// Logs a phase line and lets the editor refresh.
void LogPhase(const char* text)
{
    Log::Message(kLogCategoryDebug, text);
    Kernel::GetInstance()->RefreshEditorUI();
}

void LogPhaseEnd(const char* format, Timer& timer)
{
    timer.Update();
    Log::MessageF(kLogCategoryDebug, format, static_cast<int>(timer.GetElapsed()));
    Kernel::GetInstance()->RefreshEditorUI();
    timer.Reset();
}

bool IsFinitePosition(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsLink(uint32_t link, uint32_t count)
{
    return link == SceneNavigationManager::kInvalidIndex || link < count;
}

// Sampling steps along the lattice by repeated addition, which stops making progress
// once a coordinate is about 2^23 spacings from 0: boxes are kept well inside that,
// and to a number of columns a rebuild can take.
constexpr float kMaximumSamplingSteps = 1048576.0f;
constexpr float kMaximumSampledColumns = 67108864.0f;

// The multiple of p reached by stepping from 0 towards v, stopping before the step
// that would reach or pass v.
float ApproachOnLattice(float v, float p)
{
    float a = 0.0f;
    if (v > 0.0f)
        while (a + p < v)
            a += p;
    else
        while (a - p > v)
            a -= p;
    return a;
}

bool CanSample(const Box& box, float p)
{
    if (!(p > 0.0f) || !std::isfinite(p))
        return false;
    for (float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
        if (!std::isfinite(v) || std::fabs(v) / p > kMaximumSamplingSteps)
            return false;
    const float columns = ((box.max.x - box.min.x) / p + 2.0f) * ((box.max.z - box.min.z) / p + 2.0f);
    return columns <= kMaximumSampledColumns;
}

// The vertical segment through column (x, z) over the height of a box of centre c and
// diagonal length d.
Ray3 ColumnSegment(float x, float z, const Vector3& c, float d)
{
    return Ray3(Vector3(x, c.y + d, z), Vector3(x, c.y - d, z));
}
} // namespace

float SceneNavigationManager::fEpsilon = 0.0f;

void SceneNavigationManager::SetPrecision(float precision)
{
    if (std::fabs(fPrecision - precision) < Math_k_fEps)
        return;
    fPrecision = precision;
    Clear();
}

void SceneNavigationManager::Clear()
{
    aNodes.RemoveAll(true);
    aLookupTable.RemoveAll(true);
    aClusters.RemoveAll(true);
    aOpenList.RemoveAll(true);
    iOpenMark = 2;
    iClosedMark = 3;
}

template <typename Keep>
uint32_t SceneNavigationManager::KeepNodes(Keep keep)
{
    // Kept nodes move down over the removed ones, in order.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < aNodes.GetCount(); ++i)
    {
        if (!keep(aNodes[i]))
            continue;
        if (kept != i)
            aNodes[kept] = aNodes[i];
        ++kept;
    }
    const uint32_t removed = aNodes.GetCount() - kept;
    aNodes.RemoveAt(kept, removed);
    return removed;
}

bool SceneNavigationManager::Add(Object* object)
{
    const ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    if (!shape)
        return false;
    const Box& box = object->GetBoundingBox();
    const float p = fPrecision;
    if (!CanSample(box, p))
    {
        Log::WarningF(kLogCategoryDebug, "Navigation mesh : cannot sample a box this large at a spacing of %g", p);
        return false;
    }
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const float diagonal = (box.min - box.max).GetLength();
    const float startX = box.min.x > 0.0f ? ApproachOnLattice(box.min.x, p) - p : ApproachOnLattice(box.min.x, p);
    const float startZ = box.min.z > 0.0f ? ApproachOnLattice(box.min.z, p) - p : ApproachOnLattice(box.min.z, p);
    const float endX = box.max.x > 0.0f ? ApproachOnLattice(box.max.x, p) : ApproachOnLattice(box.max.x, p) + p;
    const float endZ = box.max.z > 0.0f ? ApproachOnLattice(box.max.z, p) : ApproachOnLattice(box.max.z, p) + p;
    Log::Message(kLogCategoryDebug, "Navigation mesh : adding object...");
    for (float x = startX; x <= endX; x += p)
        for (float z = startZ; z <= endZ; z += p)
        {
            uint32_t subset = 0;
            float squaredDistance = 0.0f;
            if (!shape->SearchNearestIntersectingMeshSubset(ColumnSegment(x, z, centre, diagonal), subset,
                                                            &squaredDistance, nullptr))
                continue;
            Node node;
            node.vPosition = Vector3(x, centre.y + diagonal - std::sqrt(squaredDistance), z);
            if (aNodes.Add(node) == Array<Node>::kInvalidIndex)
            {
                Log::Warning(kLogCategoryDebug, "Navigation mesh : out of memory while adding object");
                return Remesh();
            }
        }
    Log::Message(kLogCategoryDebug, "Navigation mesh : object added");
    return Remesh();
}

bool SceneNavigationManager::Remove(Object* object)
{
    const ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    if (!shape)
        return false;
    const Box& box = object->GetBoundingBox();
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const float diagonal = (box.min - box.max).GetLength();
    KeepNodes([&](const Node& node) {
        uint32_t subset = 0;
        return !shape->SearchNearestIntersectingMeshSubset(
            ColumnSegment(node.vPosition.x, node.vPosition.z, centre, diagonal), subset, nullptr, nullptr);
    });
    return Remesh();
}

bool SceneNavigationManager::RemoveSelection()
{
    KeepNodes([](const Node& node) { return !(node.iSelectionFlags & 0x1); });
    return Remesh();
}


int SceneNavigationManager::NodeSortFunc(const void* a, const void* b)
{
    const Vector3& p = static_cast<const Node*>(a)->vPosition;
    const Vector3& q = static_cast<const Node*>(b)->vPosition;
    const float e = fEpsilon;
    if (p.x < q.x - e)
        return -1;
    if (p.x > q.x + e)
        return 1;
    if (p.z < q.z - e)
        return -1;
    if (p.z > q.z + e)
        return 1;
    if (p.y > q.y + e)
        return -1;
    if (p.y < q.y - e)
        return 1;
    return 0;
}

// Rebuild.

bool SceneNavigationManager::Remesh()
{
    fEpsilon = fPrecision * 0.25f;
    // A position that is not finite has no place on the lattice, nor in the sort.
    if (const uint32_t dropped = KeepNodes([](const Node& node) { return IsFinitePosition(node.vPosition); }))
        Log::WarningF(kLogCategoryDebug, "Navigation mesh : %u nodes whose position is not finite were dropped",
                      dropped);
    Timer timer;
    timer.Reset();
    LogPhase("Navigation mesh : sorting nodes...");
    if (aNodes.GetCount() != 0)
        std::qsort(aNodes.GetItems(), aNodes.GetCount(), sizeof(Node), &NodeSortFunc);
    LogPhaseEnd("Navigation mesh : sorted nodes in %ds", timer);
    LogPhase("Navigation mesh : cleaning nodes...");
    CleanNodes();
    LogPhaseEnd("Navigation mesh : cleaned nodes in %ds", timer);
    LogPhase("Navigation mesh : connecting nodes...");
    ConnectNodes();
    LogPhaseEnd("Navigation mesh : connected nodes in %ds", timer);
    LogPhase("Navigation mesh : finding border nodes...");
    FindBorderNodes();
    LogPhaseEnd("Navigation mesh : found border nodes in %ds", timer);
    LogPhase("Navigation mesh : building lookup table...");
    BuildLookupTable();
    LogPhaseEnd("Navigation mesh : built lookup table in %ds", timer);
    LogPhase("Navigation mesh : building clusters table...");
    BuildClusterTable();
    LogPhaseEnd("Navigation mesh : built clusters table in %ds", timer);
    LogPhase("Navigation mesh : checking integrity...");
    CheckIntegrity(true);
    LogPhaseEnd("Navigation mesh : checked integrity in %ds", timer);
    Log::MessageF(kLogCategoryDebug, "Navigation mesh updated : %d nodes (%dKo+%dKo)", static_cast<int>(aNodes.GetCount()),
                  static_cast<int>(aNodes.GetCount() * 72 / 1024), static_cast<int>(aLookupTable.GetCount() * 12 / 1024));
    Kernel::GetInstance()->RefreshEditorUI();
    return true;
}

// Walking down a column from the top, a node stays when it lies at least 1.6 p below
// every node kept above it. A column is a run of sorted nodes within fEpsilon of its
// first node in x and z; the kept nodes of a column are therefore in strictly
// descending height, which ConnectNodes relies on.
void SceneNavigationManager::CleanNodes()
{
    const float e = fEpsilon;
    const float gap = 1.6f * fPrecision;
    const uint32_t count = aNodes.GetCount();
    uint32_t kept = 0;
    for (uint32_t first = 0; first < count;)
    {
        const Vector3 top = aNodes[first].vPosition;
        float lowestKept = top.y;
        uint32_t end = first + 1;
        aNodes[kept++] = aNodes[first];
        for (; end < count && std::fabs(top.x - aNodes[end].vPosition.x) < e &&
               std::fabs(top.z - aNodes[end].vPosition.z) < e;
             ++end)
        {
            const float y = aNodes[end].vPosition.y;
            if (y + gap > lowestKept)
                continue;
            lowestKept = y;
            aNodes[kept++] = aNodes[end];
        }
        first = end;
    }
    aNodes.RemoveAt(kept, count - kept);
    for (Node& node : aNodes)
    {
        node.iFlags = 0;
        node.iCluster = kInvalidIndex;
        for (uint32_t& link : node.aNeighbours)
            link = kInvalidIndex;
    }
}

namespace
{

// A column of the sorted, cleaned nodes: [iBegin, iEnd), heights strictly descending.
struct NavigationColumn
{
    uint32_t iBegin;
    uint32_t iEnd;
    float fZ;
};

// The slot of b as a neighbour of a on the lattice of spacing p and tolerance e: 0 to
// 7, or -1 when b is in a neighbouring row or column but not a neighbour.
int NeighbourSlot(const Vector3& a, const Vector3& b, float p, float e)
{
    if (std::fabs(a.z - b.z) < e)
        return std::fabs(a.x + p - b.x) < e ? 2 : (std::fabs(a.x - p - b.x) < e ? 3 : -1);
    if (std::fabs(a.x - b.x) < e)
        return std::fabs(a.z + p - b.z) < e ? 1 : (std::fabs(a.z - p - b.z) < e ? 0 : -1);
    if (std::fabs(a.x + p - b.x) < e)
        return std::fabs(a.z + p - b.z) < e ? 5 : (std::fabs(a.z - p - b.z) < e ? 4 : -1);
    if (std::fabs(a.x - p - b.x) < e)
        return std::fabs(a.z + p - b.z) < e ? 7 : (std::fabs(a.z - p - b.z) < e ? 6 : -1);
    return -1;
}

} // namespace

// Each node links, per slot, to the node of that lattice neighbour's column within p
// in height. Where two nodes of one column qualify the later one in the order below
// wins, and a node stops after eight finds: first the columns after its own in the
// sorted order (the next column of its x run, then the next run's columns from -z to
// +z), each column top down; then the columns before it (the previous column of its
// run, then the previous run's columns from +z to -z), each bottom up. Only the three
// columns of a run near the node's z are looked at, and only their nodes within p in
// height (found by bisection), so the rebuild stays n log n however tall the columns.
void SceneNavigationManager::ConnectNodes()
{
    const float p = fPrecision;
    const float e = fEpsilon;
    for (Node& node : aNodes)
        node.iFlags &= static_cast<uint16_t>(~kNodeFlagBorder);
    if (!(p > 0.0f) || !(e > 0.0f) || aNodes.GetCount() == 0)
        return;

    // Columns in node order, and the x runs as ranges of columns.
    Array<NavigationColumn, kMemoryCategoryNavigation> columns;
    Array<uint32_t, kMemoryCategoryNavigation> runStarts;
    Array<uint32_t, kMemoryCategoryNavigation> columnRuns;
    const uint32_t count = aNodes.GetCount();
    for (uint32_t first = 0; first < count;)
    {
        const Vector3& top = aNodes[first].vPosition;
        uint32_t end = first + 1;
        while (end < count && std::fabs(top.x - aNodes[end].vPosition.x) < e &&
               std::fabs(top.z - aNodes[end].vPosition.z) < e)
            ++end;
        const bool newRun = runStarts.GetCount() == 0 ||
                            top.x > aNodes[columns[runStarts[runStarts.GetCount() - 1]].iBegin].vPosition.x + e;
        if ((newRun && runStarts.Add(columns.GetCount()) == Array<uint32_t>::kInvalidIndex) ||
            columnRuns.Add(runStarts.GetCount() - 1) == Array<uint32_t>::kInvalidIndex ||
            columns.Add(NavigationColumn{first, end, top.z}) == Array<NavigationColumn>::kInvalidIndex)
        {
            Log::Warning(kLogCategoryDebug, "Navigation mesh : out of memory while connecting nodes");
            return;
        }
        first = end;
    }
    if (runStarts.Add(columns.GetCount()) == Array<uint32_t>::kInvalidIndex)
        return;

    uint32_t nodeColumn = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        while (i >= columns[nodeColumn].iEnd)
            ++nodeColumn;
        Node& node = aNodes[i];
        const Vector3 a = node.vPosition;
        uint32_t k = 0;
        // The nodes of a column within p in height of a, forwards or backwards.
        auto linkColumn = [&](const NavigationColumn& column, bool forwards) {
            const Node* begin = aNodes.GetItems() + column.iBegin;
            const Node* end = aNodes.GetItems() + column.iEnd;
            const Node* low =
                std::partition_point(begin, end, [&](const Node& b) { return a.y - b.vPosition.y <= -p; });
            const Node* high =
                std::partition_point(low, end, [&](const Node& b) { return a.y - b.vPosition.y < p; });
            for (uint32_t step = 0; step < static_cast<uint32_t>(high - low) && k <= 7; ++step)
            {
                const Node& b = forwards ? low[step] : high[-1 - static_cast<int64_t>(step)];
                const int slot = NeighbourSlot(a, b.vPosition, p, e);
                if (slot >= 0)
                {
                    node.aNeighbours[slot] = static_cast<uint32_t>(&b - aNodes.GetItems());
                    ++k;
                }
            }
        };
        // The columns of a run whose z lies within p (and the tolerance) of a's.
        auto nearColumns = [&](uint32_t run, uint32_t& first, uint32_t& last) {
            const NavigationColumn* begin = columns.GetItems() + runStarts[run];
            const NavigationColumn* end = columns.GetItems() + runStarts[run + 1];
            const NavigationColumn* lo =
                std::partition_point(begin, end, [&](const NavigationColumn& c) { return c.fZ <= a.z - p - e; });
            const NavigationColumn* hi =
                std::partition_point(lo, end, [&](const NavigationColumn& c) { return c.fZ < a.z + p + e; });
            first = static_cast<uint32_t>(lo - columns.GetItems());
            last = static_cast<uint32_t>(hi - columns.GetItems());
        };
        const uint32_t run = columnRuns[nodeColumn];
        const uint32_t runCount = runStarts.GetCount() - 1;
        if (nodeColumn + 1 < runStarts[run + 1])
            linkColumn(columns[nodeColumn + 1], true);
        if (run + 1 < runCount)
        {
            uint32_t first = 0, last = 0;
            nearColumns(run + 1, first, last);
            for (uint32_t c = first; c < last; ++c)
                linkColumn(columns[c], true);
        }
        if (nodeColumn > runStarts[run])
            linkColumn(columns[nodeColumn - 1], false);
        if (run > 0)
        {
            uint32_t first = 0, last = 0;
            nearColumns(run - 1, first, last);
            for (uint32_t c = last; c-- > first;)
                linkColumn(columns[c], false);
        }
    }
}

void SceneNavigationManager::UpdateBorderFlag(Node& node)
{
    node.iFlags &= static_cast<uint16_t>(~kNodeFlagBorder);
    for (uint32_t slot = 0; slot < kAxisSlotCount; ++slot)
        if (node.aNeighbours[slot] == kInvalidIndex)
            node.iFlags |= kNodeFlagBorder;
}

void SceneNavigationManager::FindBorderNodes()
{
    for (Node& node : aNodes)
        for (uint32_t slot = 0; slot < kAxisSlotCount; ++slot)
            if (node.aNeighbours[slot] == kInvalidIndex)
                node.iFlags |= kNodeFlagBorder;
}

bool SceneNavigationManager::BuildLookupTable()
{
    aLookupTable.RemoveAll(false);
    for (uint32_t i = 0; i < aNodes.GetCount(); ++i)
    {
        const float x = aNodes[i].vPosition.x;
        if (i == 0 || x > aLookupTable[aLookupTable.GetCount() - 1].fX + 0.25f * fPrecision)
            aLookupTable.Add(NodeLookupInfo{x, i, 1});
        else
            ++aLookupTable[aLookupTable.GetCount() - 1].iNodeCount;
    }
    return true;
}

bool SceneNavigationManager::BuildClusterTable()
{
    aClusters.RemoveAll(false);
    for (Node& node : aNodes)
        node.iCluster = kInvalidIndex;
    for (uint32_t i = 0; i < aNodes.GetCount(); ++i)
    {
        if (aNodes[i].iCluster != kInvalidIndex)
            continue;
        const uint32_t cluster = aClusters.GetCount();
        if (aClusters.AddEmpty(1, true) == Array<NodeClusterInfo>::kInvalidIndex)
            return true;
        Array<uint32_t, kMemoryCategoryNavigation> list;
        list.Add(i);
        aNodes[i].iCluster = cluster;
        BuildClusterTableRecursive(i, list);
        aClusters[cluster].aNodes.Copy(list);
    }
    return true;
}

// The flood fill in depth-first pre-order, slots 0 to 7, with a stack of its own so
// that a large grid cannot exhaust the call stack: each entry is a node and the next
// slot to look at.
void SceneNavigationManager::BuildClusterTableRecursive(uint32_t start, Array<uint32_t, kMemoryCategoryNavigation>& list)
{
    struct Visit
    {
        uint32_t iNode;
        uint32_t iSlot;
    };
    Array<Visit, kMemoryCategoryNavigation> stack;
    stack.Add(Visit{start, 0});
    while (stack.GetCount() != 0)
    {
        Visit& top = stack[stack.GetCount() - 1];
        if (top.iSlot == kNeighbourCount)
        {
            stack.RemoveAt(stack.GetCount() - 1, 1);
            continue;
        }
        const Node& node = aNodes[top.iNode];
        const uint32_t next = node.aNeighbours[top.iSlot++];
        if (next == kInvalidIndex || next >= aNodes.GetCount() || aNodes[next].iCluster != kInvalidIndex)
            continue;
        aNodes[next].iCluster = node.iCluster;
        list.Add(next);
        stack.Add(Visit{next, 0});
    }
}

bool SceneNavigationManager::CheckIntegrity(bool repair)
{
    bool valid = true;
    const uint32_t count = aNodes.GetCount();
    for (Node& node : aNodes)
    {
        bool repaired = false;
        for (uint32_t& link : node.aNeighbours)
        {
            if (IsLink(link, count))
                continue;
            valid = false;
            if (repair)
            {
                link = kInvalidIndex;
                repaired = true;
            }
        }
        if (repaired)
            UpdateBorderFlag(node);
    }
    return valid;
}

void SceneNavigationManager::EnableNodesInBox(const Box& box, bool enable)
{
    for (Node& node : aNodes)
    {
        const Vector3& p = node.vPosition;
        if (p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y || p.z < box.min.z || p.z > box.max.z)
            continue;
        if (enable)
            node.iFlags &= static_cast<uint16_t>(~kNodeFlagDisabled);
        else
            node.iFlags |= kNodeFlagDisabled;
    }
}

Vector3 SceneNavigationManager::GetNodeNormalVector(uint32_t index) const
{
    static const uint32_t pairs[4][2] = {{0, 2}, {2, 1}, {1, 3}, {3, 0}};
    const Node& node = aNodes[index];
    Vector3 sum;
    for (const auto& pair : pairs)
    {
        const uint32_t a = node.aNeighbours[pair[0]];
        const uint32_t b = node.aNeighbours[pair[1]];
        if (a == kInvalidIndex || b == kInvalidIndex)
            continue;
        const Vector3 u = (node.vPosition - aNodes[a].vPosition).GetNormalized();
        const Vector3 v = (aNodes[b].vPosition - node.vPosition).GetNormalized();
        sum += u.Cross(v);
    }
    if (sum == Vector3())
        return Vector3(0.0f, 1.0f, 0.0f);
    return sum.GetNormalized();
}

bool SceneNavigationManager::Copy(const SceneNavigationManager& other)
{
    if (&other == this)
        return true;
    fPrecision = other.fPrecision;
    bool copied = aNodes.Copy(other.aNodes) && aLookupTable.Copy(other.aLookupTable);
    if (copied)
    {
        aClusters.RemoveAll(false);
        copied = aClusters.AddEmpty(other.aClusters.GetCount(), true) != Array<NodeClusterInfo>::kInvalidIndex ||
                 other.aClusters.GetCount() == 0;
        for (uint32_t c = 0; copied && c < other.aClusters.GetCount(); ++c)
            copied = aClusters[c].aNodes.Copy(other.aClusters[c].aNodes);
    }
    if (!copied)
    {
        Clear();
        return false;
    }
    // The other grid's marks mean nothing to this grid's searches.
    for (Node& node : aNodes)
    {
        node.iSearchMark = 0;
        node.pParent = nullptr;
    }
    return true;
}

// Section.

bool SceneNavigationManager::Save(File& file) const
{
    file << kFileVersion << fPrecision << aNodes.GetCount();
    for (const Node& node : aNodes)
    {
        file << node.iFlags << node.vPosition;
        for (uint32_t link : node.aNeighbours)
            file << link;
        file << node.iCluster;
    }
    file << aLookupTable.GetCount();
    for (const NodeLookupInfo& entry : aLookupTable)
        file << entry.fX << entry.iFirstNode << entry.iNodeCount;
    file << aClusters.GetCount();
    for (const NodeClusterInfo& cluster : aClusters)
    {
        file << cluster.aNodes.GetCount();
        for (uint32_t node : cluster.aNodes)
            file << node;
    }
    return true;
}

bool SceneNavigationManager::Load(File& file)
{
    uint8_t version = 0;
    file >> version;
    if (version > kFileVersion)
        version = kFileVersion;
    float precision = fPrecision;
    if (version >= kFirstPrecisionVersion)
        file >> precision;
    Clear();
    if (!std::isfinite(precision))
    {
        Log::Warning(kLogCategoryDebug, "Navigation mesh : the stored spacing is not finite, discarding the grid");
        return false;
    }
    fPrecision = precision;
    if (!ReadNodes(file, version) || (version >= kFirstLookupVersion && !ReadLookupTable(file)))
    {
        Clear();
        return false;
    }
    if (version < kFirstClusterVersion)
        return Remesh();
    if (!ReadClusters(file))
    {
        Clear();
        return false;
    }
    if (!CheckLoadedTables())
    {
        Log::Warning(kLogCategoryDebug, "Navigation mesh : the stored tables name nodes that do not exist, discarding the grid");
        Clear();
        return true;
    }
    if (!CheckIntegrity(true))
        Log::Warning(kLogCategoryDebug, "Navigation mesh : links to nodes that do not exist were cut");
    return true;
}

bool SceneNavigationManager::ReadNodes(File& file, uint8_t version)
{
    uint32_t count = 0;
    file >> count;
    if (count > file.GetBytesLeftInSection() / kMinimumNodeSize)
    {
        Log::WarningF(kLogCategoryDebug, "Navigation mesh : %u nodes do not fit in the section", count);
        return false;
    }
    if (count != 0 && aNodes.AddEmpty(count, true) == Array<Node>::kInvalidIndex)
        return false;
    for (Node& node : aNodes)
    {
        file >> node.iFlags >> node.vPosition;
        if (!IsFinitePosition(node.vPosition))
        {
            Log::Warning(kLogCategoryDebug, "Navigation mesh : a stored position is not finite, discarding the grid");
            return false;
        }
        node.iFlags &= static_cast<uint16_t>(~kRunTimeNodeFlags);
        const uint32_t links = version >= kFirstDiagonalVersion ? kNeighbourCount : kAxisSlotCount;
        for (uint32_t slot = 0; slot < links; ++slot)
            file >> node.aNeighbours[slot];
        if (version >= kFirstClusterVersion)
            file >> node.iCluster;
    }
    if (file.IsDamaged())
    {
        Log::Warning(kLogCategoryDebug, "Navigation mesh : the section ends inside its nodes");
        return false;
    }
    return true;
}

bool SceneNavigationManager::ReadLookupTable(File& file)
{
    uint32_t count = 0;
    file >> count;
    if (count > file.GetBytesLeftInSection() / kLookupEntrySize ||
        (count != 0 && aLookupTable.AddEmpty(count, true) == Array<NodeLookupInfo>::kInvalidIndex))
    {
        Log::WarningF(kLogCategoryDebug, "Navigation mesh : %u lookup entries do not fit in the section", count);
        return false;
    }
    for (NodeLookupInfo& entry : aLookupTable)
        file >> entry.fX >> entry.iFirstNode >> entry.iNodeCount;
    return !file.IsDamaged();
}

bool SceneNavigationManager::ReadClusters(File& file)
{
    uint32_t count = 0;
    file >> count;
    if (count > file.GetBytesLeftInSection() / sizeof(uint32_t) ||
        (count != 0 && aClusters.AddEmpty(count, true) == Array<NodeClusterInfo>::kInvalidIndex))
    {
        Log::WarningF(kLogCategoryDebug, "Navigation mesh : %u clusters do not fit in the section", count);
        return false;
    }
    for (NodeClusterInfo& cluster : aClusters)
    {
        uint32_t size = 0;
        file >> size;
        if (size > file.GetBytesLeftInSection() / sizeof(uint32_t) ||
            (size != 0 && cluster.aNodes.AddEmpty(size, false) == Array<uint32_t>::kInvalidIndex))
        {
            Log::WarningF(kLogCategoryDebug, "Navigation mesh : a cluster of %u nodes does not fit in the section", size);
            return false;
        }
        file.ReadBuffer(cluster.aNodes.GetItems(), sizeof(uint32_t), size);
    }
    return !file.IsDamaged();
}

// Lookup entries that cover nodes past the array, empty ones, cluster lists and node
// clusters that name what does not exist: the queries would read outside the arrays.
bool SceneNavigationManager::CheckLoadedTables() const
{
    const uint32_t count = aNodes.GetCount();
    for (const NodeLookupInfo& entry : aLookupTable)
        if (entry.iNodeCount == 0 || entry.iFirstNode >= count || entry.iNodeCount > count - entry.iFirstNode)
            return false;
    for (const NodeClusterInfo& cluster : aClusters)
        for (uint32_t node : cluster.aNodes)
            if (node >= count)
                return false;
    for (const Node& node : aNodes)
        if (node.iCluster != kInvalidIndex && node.iCluster >= aClusters.GetCount())
            return false;
    return true;
}

} // namespace Quarrion::EngineCore
