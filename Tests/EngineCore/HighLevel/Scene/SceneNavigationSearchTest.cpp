/*
 * Checks path search, nearest-node, cluster and random-node queries on small hand-built grids and
 * on seeded random ones. Small grids pin down exact results and edge cases. Larger ones are judged
 * by an independent answer: a Dijkstra search for reachability and a lower bound on cost, a
 * brute-force distance scan, or a Python model that reads the saved grid and must print the same
 * text. The helpers turn positions into node indexes and paths into costs, so the tests depend on
 * the links and not on the order in which nodes were added.
 */
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "SceneNavigationTestSupport.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Grid = SceneNavigationManager;
constexpr uint32_t kNone = SceneNavigationManager::kInvalidIndex;

// Runs one search into a fresh array, copied to a vector so it can be compared with a literal
// list. A failed search and a search from a node to itself both give an empty vector, so a caller
// that must tell them apart has to pass found.
std::vector<uint32_t> Path(Grid& grid, uint32_t from, uint32_t to, bool* found = nullptr)
{
    Array<uint32_t> path;
    const bool ok = grid.FindPath(from, to, path);
    if (found)
        *found = ok;
    return std::vector<uint32_t>(path.begin(), path.end());
}

// A rebuild sorts the nodes, so an index is looked up by position after the grid is built. The
// comparison is exact, which suits the whole-number coordinates used here. ADD_FAILURE does not
// stop the test, so the caller carries on with kNone.
uint32_t NodeAt(const Grid& grid, float x, float y, float z)
{
    for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
        if (grid.GetNodeAt(i).vPosition == Vector3(x, y, z))
            return i;
    ADD_FAILURE() << "no node at " << x << " " << y << " " << z;
    return kNone;
}

// The cost of a path (goal first) by its links: 10 per axis step, 14 per diagonal one;
// -1 when two consecutive nodes are not linked.
int PathCost(const Grid& grid, const std::vector<uint32_t>& path)
{
    int cost = 0;
    // The list runs from goal to start, so counting down follows the direction of travel. The path
    // must hold at least one node, because size() - 1 is unsigned; a single node costs 0.
    for (size_t i = path.size() - 1; i > 0; --i)
    {
        const Grid::Node& node = grid.GetNodeAt(path[i]);
        int step = -1;
        // The link is looked up on the node being left, so a link that exists only in the opposite
        // direction does not count. Slots 0 to 3 are the axis neighbours and 4 to 7 the diagonal
        // ones.
        for (uint32_t slot = 0; slot < 8; ++slot)
            if (node.aNeighbours[slot] == path[i - 1])
                step = slot < 4 ? 10 : 14;
        if (step < 0)
            return -1;
        cost += step;
    }
    return cost;
}

// Dijkstra over the links with the same step costs, disabled nodes never entered:
// the optimal cost, or -1 when the goal cannot be reached.
int OptimalCost(const Grid& grid, uint32_t from, uint32_t to)
{
    // -1 stands for a node not reached yet, which is why the relaxation below tests for a negative
    // value before it compares costs.
    std::vector<int> best(grid.GetNodeCount(), -1);
    using Entry = std::pair<int, uint32_t>;
    // std::greater turns the queue into a min-heap, and the pair puts the cost first, so the
    // cheapest entry comes out first and equal costs are ordered by index.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    best[from] = 0;
    open.push({0, from});
    while (!open.empty())
    {
        auto [cost, index] = open.top();
        open.pop();
        // The queue cannot lower the cost of an entry it holds, so a cheaper route pushes a second
        // one. The older, dearer entry is recognised here and dropped.
        if (cost > best[index])
            continue;
        // The goal is accepted when it is taken out, not when it is first seen: step costs are
        // positive, so only then can no cheaper route remain.
        if (index == to)
            return cost;
        for (uint32_t slot = 0; slot < 8; ++slot)
        {
            const uint32_t next = grid.GetNodeAt(index).aNeighbours[slot];
            // The flag is tested on the node being entered and never on the start, so a disabled
            // start can still be left while a disabled goal yields -1, as the tested search is
            // expected to behave.
            if (next == kNone || (grid.GetNodeAt(next).iFlags & Grid::kNodeFlagDisabled))
                continue;
            const int c = cost + (slot < 4 ? 10 : 14);
            if (best[next] < 0 || c < best[next])
            {
                best[next] = c;
                open.push({c, next});
            }
        }
    }
    return -1;
}

TEST(SceneNavigationSearch, EdgeCasesOfThePathSearch)
{
    Grid grid;
    MakeNavigationBlock(grid, 3, 3);
    const uint32_t corner = NodeAt(grid, 0, 0, 0);
    const uint32_t centre = NodeAt(grid, 1, 0, 1);
    const uint32_t opposite = NodeAt(grid, 2, 0, 2);
    const uint32_t side = NodeAt(grid, 1, 0, 0);
    bool found = false;
    // Start equal to goal counts as success with an empty path, not with a path of one node.
    EXPECT_TRUE(Path(grid, corner, corner, &found).empty());
    EXPECT_TRUE(found);
    EXPECT_EQ(Path(grid, corner, side), (std::vector<uint32_t>{side, corner}));
    // Two diagonal steps cost 14 + 14 = 28, against 40 for four axis steps, so the route must pass
    // through the centre.
    const std::vector<uint32_t> diagonal = Path(grid, corner, opposite);
    EXPECT_EQ(diagonal, (std::vector<uint32_t>{opposite, centre, corner}));
    EXPECT_EQ(PathCost(grid, diagonal), 28);

    // A disabled goal is never reached; a disabled start does not matter.
    grid.EnableNodesInBox(Box{Vector3(2, 0, 2), Vector3(2, 0, 2)}, false);
    Array<uint32_t> path;
    // The marker value shows that a failed search leaves the caller's array as it was, neither
    // cleared nor partly filled.
    path.Add(77);
    EXPECT_FALSE(grid.FindPath(corner, opposite, path));
    ASSERT_EQ(path.GetCount(), 1u);
    EXPECT_EQ(path[0], 77u);
    EXPECT_FALSE(Path(grid, corner, opposite).size());
    EXPECT_EQ(Path(grid, opposite, centre), (std::vector<uint32_t>{centre, opposite}));
    // Indexes outside the grid are refused.
    EXPECT_FALSE(grid.FindPath(corner, grid.GetNodeCount(), path));
    EXPECT_FALSE(grid.FindPath(kNone, corner, path));
}

// The nodes at x = 0 and 1 and those at 5 and 6 form two runs, with a gap of 4 that no link spans.
// found starts as true, so the check passes only if the search really reports failure.
TEST(SceneNavigationSearch, GoalInAnotherClusterIsNotReached)
{
    Grid grid;
    for (float x : {0.0f, 1.0f, 5.0f, 6.0f})
        AddNavigationNode(grid, x, 0, 0);
    grid.Remesh();
    ASSERT_EQ(grid.GetClusterCount(), 2u);
    bool found = true;
    Path(grid, NodeAt(grid, 0, 0, 0), NodeAt(grid, 6, 0, 0), &found);
    EXPECT_FALSE(found);
}

// Each search marks nodes with a fresh pair of values in a uint8_t, so the values have to wrap.
// The expected peaks are 5 for search 1, 253 for search 125, 3 for search 126 and 5 for search
// 127. They count from the grid's first search, so another search before the loop would shift
// them.
TEST(SceneNavigationSearch, MarksAreSweptEvery126Searches)
{
    Grid grid;
    MakeNavigationBlock(grid, 4, 1);
    const uint32_t a = NodeAt(grid, 0, 0, 0);
    const uint32_t b = NodeAt(grid, 3, 0, 0);
    for (int search = 1; search <= 127; ++search)
    {
        ASSERT_EQ(Path(grid, a, b).size(), 4u) << search;
        // The maximum is taken over all nodes, so a single mark left from before the wrap would
        // show: search 126 would still read 253 instead of 3.
        uint8_t highest = 0;
        for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
            highest = std::max(highest, grid.GetNodeAt(i).iSearchMark);
        // Search n uses the marks 2n + 2 and 2n + 3, the 126th the first pair again.
        const int expected = search < 126 ? 2 * search + 3 : 2 * (search - 125) + 1;
        EXPECT_EQ(highest, expected) << search;
    }
}

TEST(SceneNavigationSearch, PathsAgreeWithDijkstraOnRandomGrids)
{
    std::mt19937 random(11);
    for (int round = 0; round < 6; ++round)
    {
        Grid grid;
        MakeRandomNavigationGrid(grid, random, 18, 15, 0.2f);
        std::uniform_int_distribution<uint32_t> pick(0, grid.GetNodeCount() - 1);
        for (int k = 0; k < 3; ++k)
        {
            const Vector3 centre = grid.GetNodeAt(pick(random)).vPosition;
            // Half a box side is one unit, so nodes around the chosen one are disabled too. This
            // can cut the grid into areas that no longer reach each other, which gives the queries
            // unreachable goals to test.
            grid.EnableNodesInBox(Box{centre - Vector3(1, 1, 1), centre + Vector3(1, 1, 1)}, false);
        }
        for (int query = 0; query < 60; ++query)
        {
            const uint32_t from = pick(random);
            const uint32_t to = pick(random);
            bool found = false;
            const std::vector<uint32_t> path = Path(grid, from, to, &found);
            const int optimum = from == to ? 0 : OptimalCost(grid, from, to);
            // Reachability must agree exactly in both directions: no path may be missed, and none
            // may be reported where the links offer no way through.
            ASSERT_EQ(found, optimum >= 0) << from << " " << to;
            if (!found || from == to)
                continue;
            ASSERT_GE(path.size(), 2u);
            EXPECT_EQ(path.front(), to);
            EXPECT_EQ(path.back(), from);
            const int cost = PathCost(grid, path);
            // Only a lower bound is checked, because the search need not return the cheapest path.
            // The distance estimate written out in the Python model below counts 10 per unit along
            // x and z, so one diagonal step is estimated at 20 but costs 14, and an overestimate
            // can settle on a longer route. A broken chain gives -1 and fails here as well.
            EXPECT_GE(cost, optimum);
            // The bound leaves out the last entry, the start, since a search may begin on a
            // disabled node.
            for (size_t i = 0; i + 1 < path.size(); ++i)
                EXPECT_FALSE(grid.GetNodeAt(path[i]).iFlags & Grid::kNodeFlagDisabled);
        }
    }
}

// The search and the nearest-node query written again in Python from their
// description, reading the grid's saved section: same paths, same nodes.
constexpr const char* kModel = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
def take(fmt):
    global pos
    values = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return values
version, = take('B'); precision, = take('f'); count, = take('I')
nodes = []
for i in range(count):
    flags, = take('H'); x, y, z = take('3f'); links = take('8I'); cluster, = take('I')
    nodes.append((flags, x, y, z, links))
entries = [take('fII') for _ in range(take('I')[0])]
NONE = 0xFFFFFFFF

def find_path(start, goal):
    if start == goal:
        return []
    closed = set(); opened = set()
    g = {start: 0.0}; h = {start: 0.0}; f = {start: 0.0}; parent = {start: None}
    heap = [start]
    def up(k, strict):
        while k > 0:
            p = k // 2
            if (f[heap[p]] > f[heap[k]]) if strict else (f[heap[p]] >= f[heap[k]]):
                heap[p], heap[k] = heap[k], heap[p]; k = p
            else:
                return
    def down(i):
        while True:
            n = len(heap)
            if 2 * i + 1 < n:
                c = 2 * i if f[heap[i]] >= f[heap[2 * i]] else i
                if not f[heap[c]] < f[heap[2 * i + 1]]:
                    c = 2 * i + 1
            elif 2 * i < n:
                c = i if f[heap[i]] < f[heap[2 * i]] else 2 * i
            else:
                return
            if c == i:
                return
            heap[i], heap[c] = heap[c], heap[i]; i = c
    gx, gz = nodes[goal][1], nodes[goal][3]
    while True:
        if not heap:
            return None
        c = heap[0]; closed.add(c); opened.discard(c)
        last = heap.pop()
        if heap:
            heap[0] = last
        down(0)
        for s in range(8):
            n = nodes[c][4][s]
            if n == NONE or n in closed or nodes[n][0] & 0x200:
                continue
            step = 14.0 if s >= 4 else 10.0
            if n in opened:
                cost = g[c] + step
                if cost >= g[n]:
                    continue
                parent[n] = c; g[n] = cost; f[n] = cost + h[n]
                up(heap.index(n), True)
            else:
                heap.append(n)
                g[n] = g[c] + step; parent[n] = c
                h[n] = 10.0 * (abs(nodes[n][1] - gx) + abs(nodes[n][3] - gz))
                f[n] = g[n] + h[n]
                up(len(heap) - 1, False); opened.add(n)
        if goal in opened:
            path = []; n = goal
            while n is not None:
                path.append(n); n = parent[n]
            return path

def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]

def nearest(px, py, pz):
    if not entries:
        return NONE
    e = len(entries) - 1
    if px <= entries[0][0]:
        e = 0
    else:
        for i in range(len(entries) - 1):
            if entries[i][0] <= px <= entries[i + 1][0]:
                e = i if abs(entries[i][0] - px) < abs(entries[i + 1][0] - px) else i + 1
                break
    lo = entries[e][1]; hi = lo + entries[e][2] - 1
    while True:
        zlo = nodes[lo][3]; zhi = nodes[hi][3]
        if pz <= zlo: r = lo; break
        if pz >= zhi: r = hi; break
        if hi == lo + 1:
            r = lo if abs(zlo - pz) <= abs(zhi - pz) else hi; break
        mid = (lo + hi) // 2
        if pz <= nodes[mid][3]: hi = mid
        else: lo = mid
    best = r; d = abs(py - nodes[r][2]); i = r + 1
    while i < len(nodes) and abs(nodes[i][1] - nodes[r][1]) < 1e-6 and abs(nodes[i][3] - nodes[r][3]) < 1e-6:
        if abs(py - nodes[i][2]) < d:
            best = i; d = abs(py - nodes[i][2])
        i += 1
    return best

for line in sys.stdin:
    words = line.split()
    if words[0] == 'path':
        p = find_path(int(words[1]), int(words[2]))
        print('none' if p is None else ' '.join(map(str, p)))
    else:
        print(nearest(*(f32(float(w)) for w in words[1:4])))
)PY";

// Both sides answer the same queries as text, one line per answer, and the texts are compared
// whole. Whole paths are compared, not costs, so the model also has to break ties between equal
// estimates as the grid does; a change to the heap's sifting or to the order in which neighbours
// are visited can fail this test while the paths stay valid.
TEST(SceneNavigationSearch, PathsAndNearestNodesMatchAnIndependentModel)
{
    Quarrion::Tests::TemporaryFolder folder;
    std::mt19937 random(5);
    for (int round = 0; round < 4; ++round)
    {
        Grid grid;
        // The spacing matters to the search order. In the model a step costs 10 whatever the
        // spacing, while the estimate uses world distance, so at spacing 2 an axis step towards
        // the goal costs 10 and lowers the estimate by 20.
        grid.SetPrecision(round % 2 ? 2.0f : 1.0f);
        MakeRandomNavigationGrid(grid, random, 16, 16, 0.25f);
        std::uniform_int_distribution<uint32_t> pick(0, grid.GetNodeCount() - 1);
        const Vector3 centre = grid.GetNodeAt(pick(random)).vPosition;
        grid.EnableNodesInBox(Box{centre - Vector3(2, 2, 2), centre + Vector3(2, 2, 2)}, false);
        const std::string section = folder.Join("grid" + std::to_string(round));
        {
            // The section is saved after the box was disabled, because the model learns about
            // disabled nodes only from the saved flags. The file is closed before the script opens
            // it.
            File file;
            ASSERT_TRUE(file.OpenForSave(section.c_str(), true, 0));
            grid.Save(file);
            ASSERT_TRUE(file.Close());
        }
        std::ostringstream queries, ours;
        std::uniform_real_distribution<float> coordinate(-3.0f, 35.0f), height(-1.0f, 8.0f);
        for (int query = 0; query < 50; ++query)
        {
            const uint32_t from = pick(random), to = pick(random);
            queries << "path " << from << " " << to << "\n";
            bool found = false;
            const std::vector<uint32_t> path = Path(grid, from, to, &found);
            // The output must match the script's character for character: "none" for a failed
            // search, an empty line when start and goal are the same, otherwise indexes separated
            // by single spaces with the goal first.
            if (!found)
                ours << "none";
            for (size_t i = 0; i < path.size(); ++i)
                ours << (i ? " " : "") << path[i];
            ours << "\n";
            const Vector3 point(coordinate(random), height(random), coordinate(random));
            char text[128];
            // Nine significant digits are enough to restore a float exactly. The script rounds its
            // parsed value back to single precision, so both sides query the same point and
            // borderline comparisons fall the same way.
            std::snprintf(text, sizeof(text), "near %.9g %.9g %.9g\n", point.x, point.y, point.z);
            queries << text;
            ours << grid.FindNearestNode(point) << "\n";
        }
        const std::string input = folder.WriteFile("queries", queries.str());
        const std::string script = folder.WriteFile("model.py", kModel);
        std::optional<std::string> model =
            Quarrion::Tests::RunCommand("/usr/bin/python3 '" + script + "' '" + section + "' < '" + input + "'");
        // A missing result fails the test instead of skipping it, so the machine needs Python at
        // the path above.
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(*model, ours.str()) << "round " << round;
    }
}

// As the model above spells out, the query first settles on the nearest x entry and then on the
// nearest z within it. That gives the true nearest node only when every x holds the same z values,
// hence full blocks here and no random gaps.
TEST(SceneNavigationSearch, NearestNodeAgreesWithBruteForceOnFullLattices)
{
    std::mt19937 random(3);
    for (float precision : {1.0f, 0.5f, 3.0f})
    {
        Grid grid;
        grid.SetPrecision(precision);
        MakeNavigationBlock(grid, 9, 7);
        // Nine by seven nodes span 8 by 6 spacings, so the points reach two spacings past each
        // edge.
        std::uniform_real_distribution<float> x(-2.0f * precision, 10.0f * precision), z(-2.0f * precision, 8.0f * precision);
        for (int query = 0; query < 200; ++query)
        {
            const Vector3 point(x(random), 0.3f, z(random));
            const uint32_t found = grid.FindNearestNode(point);
            ASSERT_NE(found, kNone);
            float best = 1e30f;
            for (uint32_t i = 0; i < grid.GetNodeCount(); ++i)
                best = std::min(best, (grid.GetNodeAt(i).vPosition - point).GetSquaredLength());
            // Distances are compared rather than indexes, so either of two equally near nodes is
            // accepted.
            EXPECT_NEAR((grid.GetNodeAt(found).vPosition - point).GetSquaredLength(), best, 1e-4f)
                << point.x << " " << point.z;
        }
    }
}

TEST(SceneNavigationSearch, NearestNodeUsesTheOuterEntriesAndTheNearestHeight)
{
    Grid grid;
    // On an empty grid the query yields kNone, and the point query below returns false without
    // touching its result.
    EXPECT_EQ(grid.FindNearestNode(Vector3()), kNone);
    Vector3 result(9, 9, 9);
    EXPECT_FALSE(grid.FindNearestPoint(Vector3(), result));
    EXPECT_EQ(result, Vector3(9, 9, 9));
    MakeNavigationBlock(grid, 3, 3);
    AddNavigationNode(grid, 1, 5, 1);
    grid.Remesh();
    EXPECT_EQ(grid.FindNearestNode(Vector3(-50, 0, 0)), NodeAt(grid, 0, 0, 0));
    EXPECT_EQ(grid.FindNearestNode(Vector3(50, 0, 2)), NodeAt(grid, 2, 0, 2));
    // Storeys stand at heights 0 and 5 in this column. A query at 4 is 1 from the upper and 4 from
    // the lower, so it takes the upper; a query at 1 takes the lower.
    EXPECT_EQ(grid.FindNearestNode(Vector3(1, 4, 1)), NodeAt(grid, 1, 5, 1));
    EXPECT_EQ(grid.FindNearestNode(Vector3(1, 1, 1)), NodeAt(grid, 1, 0, 1));
}

TEST(SceneNavigationSearch, ClusterQueries)
{
    Grid grid;
    for (float x : {0.0f, 1.0f, 2.0f, 6.0f})
        AddNavigationNode(grid, x, 0, 0);
    grid.Remesh();
    const uint32_t far = NodeAt(grid, 6, 0, 0);
    const uint32_t cluster = grid.GetNodeAt(NodeAt(grid, 0, 0, 0)).iCluster;
    // Equal distances: the node listed first in the cluster.
    // The flood fill lists the cluster from x = 0 onwards.
    EXPECT_EQ(grid.FindNearestNodeInCluster(Vector3(1.5f, 0, 0), cluster), NodeAt(grid, 1, 0, 0));
    // The node at x = 6 is nearer overall, 1 away against 3, so this shows that the cluster limits
    // the choice. Passing kNone as the cluster, as the next check does, lifts that limit.
    EXPECT_EQ(grid.FindNearestNodeInCluster(Vector3(5, 0, 0), cluster), NodeAt(grid, 2, 0, 0));
    EXPECT_EQ(grid.FindNearestNodeInCluster(Vector3(5, 0, 0), kNone), far);
    // There are only two clusters, so 7 names none of them and the answer is kNone rather than a
    // node from elsewhere.
    EXPECT_EQ(grid.FindNearestNodeInCluster(Vector3(5, 0, 0), 7), kNone);
    EXPECT_EQ(grid.FindRandomNodeInCluster(7), kNone);
    EXPECT_EQ(grid.FindRandomNodeInCluster(grid.GetNodeAt(far).iCluster), far);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_LT(grid.FindRandomNode(), grid.GetNodeCount());
        EXPECT_EQ(grid.GetNodeAt(grid.FindRandomNodeInCluster(cluster)).iCluster, cluster);
    }
}

TEST(SceneNavigationSearch, RandomNodeOfOneNodeAndNearestPointOnLinks)
{
    Grid grid;
    EXPECT_EQ(grid.FindRandomNode(), kNone);
    AddNavigationNode(grid, 0, 0, 0);
    grid.Remesh();
    EXPECT_EQ(grid.FindRandomNode(), 0u);
    Vector3 result;
    // A node without links offers no segment to slide along, so the answer is the node itself,
    // however far off the query is.
    ASSERT_TRUE(grid.FindNearestPoint(Vector3(0.3f, 2, 0.4f), result));
    EXPECT_EQ(result, Vector3(0, 0, 0));

    Grid line;
    MakeNavigationBlock(line, 3, 1);
    // The nearest node is x = 1, but the answer lies on its link to x = 0: the query projects onto
    // that segment at x = 0.8, and its z offset of 0.3 disappears.
    ASSERT_TRUE(line.FindNearestPoint(Vector3(0.8f, 1.0f, 0.3f), result));
    EXPECT_NEAR(result.x, 0.8f, 1e-6f);
    EXPECT_EQ(result.z, 0.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
