// The read side of the navigation grid: the A* path search and the nearest-node,
// nearest-point and random-node queries.
//
// The search keeps its open list as a binary min-heap on total cost whose position k
// has its parent at k / 2 (the root, 0, has the single child 1), and tells the nodes
// of the current search from stale ones by two marks that advance by 2 each search;
// every 126th search sweeps all marks back to 0. It stops as soon as the goal enters
// the open list, so a path is not always a shortest one.
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kAxisStepCost = 10.0f;
// Ten times the square root of 2 is about 14.14, so a diagonal link costs a little more than one
// axis link and less than the two axis links round the corner, 20.
constexpr float kDiagonalStepCost = 14.0f;
constexpr uint32_t kFirstDiagonalSlot = 4;
constexpr float kPositionTolerance = 1e-6f;
} // namespace

// The children of position i sit at 2i and 2i + 1; for the root the first of these is the root
// itself, so only entry 1 can replace it. An entry moves down past children of equal cost too, the
// right child being taken before the left when they tie. With one entry or none, a call for the
// root changes nothing.
void SceneNavigationManager::SiftDown(uint32_t i)
{
    Node** heap = aOpenList.GetItems();
    const uint32_t size = aOpenList.GetCount();
    for (;;)
    {
        uint32_t candidate;
        if (2 * i + 1 < size)
        {
            candidate = heap[i]->fTotalCost >= heap[2 * i]->fTotalCost ? 2 * i : i;
            if (!(heap[candidate]->fTotalCost < heap[2 * i + 1]->fTotalCost))
                candidate = 2 * i + 1;
        }
        else if (2 * i < size)
            candidate = heap[i]->fTotalCost < heap[2 * i]->fTotalCost ? i : 2 * i;
        else
            return;
        if (candidate == i)
            return;
        Node* moved = heap[i];
        heap[i] = heap[candidate];
        heap[candidate] = moved;
        i = candidate;
    }
}

// A strict rise stops below a parent of equal cost. Otherwise the entry also passes its equals,
// which brings the newest of several equal totals nearer the root. An entry starting at position 5
// is compared with 2, then 1, then 0.
void SceneNavigationManager::SiftUp(uint32_t k, bool strict)
{
    Node** heap = aOpenList.GetItems();
    while (k > 0)
    {
        const uint32_t parent = k / 2;
        const bool rise = strict ? heap[parent]->fTotalCost > heap[k]->fTotalCost
                                 : heap[parent]->fTotalCost >= heap[k]->fTotalCost;
        if (!rise)
            return;
        Node* moved = heap[k];
        heap[k] = heap[parent];
        heap[parent] = moved;
        k = parent;
    }
}

bool SceneNavigationManager::FindPath(uint32_t from, uint32_t to, Array<uint32_t>& path)
{
    if (from >= aNodes.GetCount() || to >= aNodes.GetCount())
        return false;
    if (from == to)
        return true;
    // The open mark stays even and the closed mark one above it: the first search uses 4 and 5.
    // Restarting at 255 keeps the 8-bit marks from wrapping round to values that nodes still
    // carry.
    iOpenMark = static_cast<uint8_t>(iOpenMark + 2);
    iClosedMark = static_cast<uint8_t>(iClosedMark + 2);
    if (iClosedMark == 255)
    {
        for (Node& node : aNodes)
            node.iSearchMark = 0;
        iOpenMark = 2;
        iClosedMark = 3;
    }
    // The heap and the parent links hold raw pointers into the node array, so nothing may add or
    // remove nodes while the search runs.
    Node* nodes = aNodes.GetItems();
    Node& start = nodes[from];
    Node& goal = nodes[to];
    start.fTotalCost = start.fPathCost = start.fHeuristicCost = 0.0f;
    // The walk back from the goal ends at this null; a parent left by an earlier search would lead
    // it on past the start.
    start.pParent = nullptr;
    aOpenList.RemoveAll(false);
    if (aOpenList.Add(&start) == Array<Node*>::kInvalidIndex)
        return false;
    for (;;)
    {
        if (aOpenList.GetCount() == 0)
            return false;
        Node* current = aOpenList[0];
        current->iSearchMark = iClosedMark;
        // The last entry takes the root's place and the array shrinks at its end, so no other
        // entry shifts before the order is restored.
        const uint32_t remaining = aOpenList.GetCount() - 1;
        if (remaining > 0)
            aOpenList[0] = aOpenList[remaining];
        aOpenList.RemoveAt(remaining, 1);
        SiftDown(0);
        for (uint32_t slot = 0; slot < kNeighbourCount; ++slot)
        {
            const uint32_t link = current->aNeighbours[slot];
            if (link == kInvalidIndex)
                continue;
            Node& next = nodes[link];
            // Closed nodes are not reopened, even by a cheaper way. The disabled flag is tested on
            // links only: a disabled start can be left, but a disabled goal is never entered.
            if (next.iSearchMark == iClosedMark || (next.iFlags & kNodeFlagDisabled))
                continue;
            const float step = slot >= kFirstDiagonalSlot ? kDiagonalStepCost : kAxisStepCost;
            const float cost = current->fPathCost + step;
            if (next.iSearchMark == iOpenMark)
            {
                if (cost >= next.fPathCost)
                    continue;
                next.pParent = current;
                next.fPathCost = cost;
                // Nodes do not record their heap position, hence the scan. It needs no bound,
                // because a node carries the current open mark only while it is in the list.
                uint32_t k = 0;
                while (aOpenList[k] != &next)
                    ++k;
                // The goal is unchanged, so the estimate from the first opening still holds. The
                // total only falls, so sifting up is enough.
                next.fTotalCost = cost + next.fHeuristicCost;
                SiftUp(k, true);
                continue;
            }
            if (aOpenList.Add(&next) == Array<Node*>::kInvalidIndex)
                return false;
            next.fPathCost = cost;
            next.pParent = current;
            // The estimate uses world distances along x and z and ignores height, while link costs
            // do not depend on the spacing. A goal 3 away in x and 2 in z gives 50.
            next.fHeuristicCost =
                10.0f * (std::fabs(next.vPosition.x - goal.vPosition.x) + std::fabs(next.vPosition.z - goal.vPosition.z));
            next.fTotalCost = next.fPathCost + next.fHeuristicCost;
            // The heap compares totals, so the entry just appended can be sifted only once its
            // total is set.
            SiftUp(aOpenList.GetCount() - 1, false);
            next.iSearchMark = iOpenMark;
        }
        if (goal.iSearchMark == iOpenMark)
            break;
    }
    // The caller's array is first touched here, after the last failing return.
    for (const Node* node = &goal; node; node = node->pParent)
        path.Add(static_cast<uint32_t>(node - nodes));
    return true;
}

uint32_t SceneNavigationManager::FindNearestNode(const Vector3& point) const
{
    const uint32_t entryCount = aLookupTable.GetCount();
    // A NaN coordinate is near no node (and would never leave the bisection below).
    if (entryCount == 0 || std::isnan(point.x) || std::isnan(point.y) || std::isnan(point.z))
        return kInvalidIndex;
    // The last run stays chosen when x lies beyond every run, since no pair in the scan then
    // brackets it.
    uint32_t e = entryCount - 1;
    if (point.x <= aLookupTable[0].fX)
        e = 0;
    else
    {
        for (uint32_t i = 0; i + 1 < entryCount; ++i)
        {
            const float x0 = aLookupTable[i].fX;
            const float x1 = aLookupTable[i + 1].fX;
            if (x0 <= point.x && point.x <= x1)
            {
                // A tie goes to the higher x: for 2.5 between runs at 2 and 3 both distances are
                // 0.5, and the run at 3 is taken.
                e = std::fabs(x0 - point.x) < std::fabs(x1 - point.x) ? i : i + 1;
                break;
            }
        }
    }
    const NodeLookupInfo& entry = aLookupTable[e];
    uint32_t lo = entry.iFirstNode;
    // A run must hold at least one node, or this unsigned subtraction would put hi before lo.
    uint32_t hi = entry.iFirstNode + entry.iNodeCount - 1;
    uint32_t result;
    for (;;)
    {
        const float zlo = aNodes[lo].vPosition.z;
        const float zhi = aNodes[hi].vPosition.z;
        if (point.z <= zlo)
        {
            result = lo;
            break;
        }
        if (point.z >= zhi)
        {
            result = hi;
            break;
        }
        if (hi <= lo + 1)
        {
            result = std::fabs(zlo - point.z) <= std::fabs(zhi - point.z) ? lo : hi;
            break;
        }
        // Here hi is at least lo + 2, so mid lies strictly between them and each round narrows the
        // range.
        const uint32_t mid = (lo + hi) / 2;
        if (point.z <= aNodes[mid].vPosition.z)
            hi = mid;
        else
            lo = mid;
    }
    // The nodes below in the same column: the one nearest in height.
    const Vector3& column = aNodes[result].vPosition;
    uint32_t best = result;
    float distance = std::fabs(point.y - column.y);
    for (uint32_t i = result + 1; i < aNodes.GetCount() && std::fabs(aNodes[i].vPosition.x - column.x) < kPositionTolerance &&
                                  std::fabs(aNodes[i].vPosition.z - column.z) < kPositionTolerance;
         ++i)
    {
        const float d = std::fabs(point.y - aNodes[i].vPosition.y);
        if (d < distance)
        {
            best = i;
            distance = d;
        }
    }
    return best;
}

// Compares full 3D distances over the whole cluster, in time linear in its size, whereas
// FindNearestNode settles x first, then z, then height. An invalid cluster index means no
// restriction.
uint32_t SceneNavigationManager::FindNearestNodeInCluster(const Vector3& point, uint32_t cluster) const
{
    if (cluster == kInvalidIndex)
        return FindNearestNode(point);
    if (cluster >= aClusters.GetCount() || aClusters[cluster].aNodes.GetCount() == 0)
        return kInvalidIndex;
    uint32_t best = kInvalidIndex;
    float bestDistance = Math_k_fMaxFloat;
    for (uint32_t node : aClusters[cluster].aNodes)
    {
        const float d = (aNodes[node].vPosition - point).GetSquaredLength();
        if (d < bestDistance)
        {
            best = node;
            bestDistance = d;
        }
    }
    return best;
}

// Projects the point onto each link of the nearest node and keeps the closest result. The node's
// own position is the starting candidate, so a node without links still gives an answer.
bool SceneNavigationManager::FindNearestPoint(const Vector3& point, Vector3& result) const
{
    const uint32_t nearest = FindNearestNode(point);
    if (nearest == kInvalidIndex)
        return false;
    const Node& node = aNodes[nearest];
    result = node.vPosition;
    float best = (point - node.vPosition).GetLength();
    for (uint32_t link : node.aNeighbours)
    {
        if (link == kInvalidIndex)
            continue;
        const Vector3 offset = aNodes[link].vPosition - node.vPosition;
        const float length = offset.GetLength();
        const Vector3 direction = offset.GetNormalized();
        const float t = direction.Dot(point - node.vPosition);
        // Clamps the projection to the link: on one of length 1, t = 0.3 gives a point along it,
        // -0.2 the node itself and 1.4 the neighbour.
        const Vector3 candidate =
            t < 0.0f ? node.vPosition : (t <= length ? node.vPosition + direction * t : aNodes[link].vPosition);
        const float d = (point - candidate).GetLength();
        if (d < best)
        {
            result = candidate;
            best = d;
        }
    }
    return true;
}

uint32_t SceneNavigationManager::FindRandomNode() const
{
    if (aNodes.GetCount() == 0)
        return kInvalidIndex;
    // With 5 nodes a draw of 0.6 gives 2.4, cut to index 2. Anything not above zero becomes 0
    // without a conversion.
    const float index = static_cast<float>(aNodes.GetCount() - 1) * Math::Rand();
    return index > 0.0f ? static_cast<uint32_t>(index) : 0;
}

uint32_t SceneNavigationManager::FindRandomNodeInCluster(uint32_t cluster) const
{
    if (cluster == kInvalidIndex)
        return FindRandomNode();
    if (aNodes.GetCount() == 0 || cluster >= aClusters.GetCount() || aClusters[cluster].aNodes.GetCount() == 0)
        return kInvalidIndex;
    // The draw picks a position in the cluster's list, which then yields the node index. The empty
    // case must be ruled out first, as count - 1 would wrap.
    const Array<uint32_t, kMemoryCategoryNavigation>& nodes = aClusters[cluster].aNodes;
    const float index = static_cast<float>(nodes.GetCount() - 1) * Math::Rand();
    return nodes[index > 0.0f ? static_cast<uint32_t>(index) : 0];
}

} // namespace Quarrion::EngineCore
