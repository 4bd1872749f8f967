// Path search on a 256 x 256 navigation grid with walls: the engine's FindPath beside
// a plain A* over std::priority_queue on the same links, costs (10 along an axis, 14
// along a diagonal) and heuristic (10 times the Manhattan distance), for the same
// start and goal pairs. Printed: the engine's throughput as a ratio of the plain A*'s
// (above 1: the engine is faster).
#include "Bench/Compare.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include <cmath>
#include <queue>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr uint32_t kSide = 256;
constexpr int kPairCount = 16;

struct Setup
{
    SceneNavigationManager oGrid;
    std::vector<std::pair<uint32_t, uint32_t>> aPairs;
};

Setup& GetSetup()
{
    static Setup setup;
    static bool built = false;
    if (built)
        return setup;
    built = true;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (uint32_t i = 0; i < kSide; ++i)
        for (uint32_t j = 0; j < kSide; ++j)
        {
            // Walls every 32 columns with gaps, and scattered single obstacles.
            const bool wall = i % 32 == 16 && j % 64 > 8;
            if (wall || u(random) < 0.08f)
                continue;
            SceneNavigationManager::Node node;
            node.vPosition = Vector3(float(i), 0.0f, float(j));
            setup.oGrid.GetNodes().Add(node);
        }
    setup.oGrid.Remesh();
    std::uniform_int_distribution<uint32_t> pick(0, setup.oGrid.GetNodeCount() - 1);
    while (setup.aPairs.size() < kPairCount)
    {
        const uint32_t from = pick(random), to = pick(random);
        Array<uint32_t> path;
        if (setup.oGrid.FindPath(from, to, path) && path.GetCount() > 64)
            setup.aPairs.push_back({from, to});
    }
    return setup;
}

void EngineFindPath(benchmark::State& state)
{
    Setup& s = GetSetup();
    Array<uint32_t> path;
    for (auto _ : state)
        for (const auto& [from, to] : s.aPairs)
        {
            path.RemoveAll(false);
            benchmark::DoNotOptimize(s.oGrid.FindPath(from, to, path));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairCount);
}

// A plain A* on the grid's links: g costs in a vector, an open set in a
// std::priority_queue with lazy deletion, a closed flag per node.
bool PlainAStar(const SceneNavigationManager& grid, uint32_t from, uint32_t to, std::vector<uint32_t>& path,
                std::vector<float>& g, std::vector<uint32_t>& parent, std::vector<uint8_t>& closed)
{
    const uint32_t count = grid.GetNodeCount();
    g.assign(count, INFINITY);
    parent.assign(count, SceneNavigationManager::kInvalidIndex);
    closed.assign(count, 0);
    const Vector3 goal = grid.GetNodeAt(to).vPosition;
    using Entry = std::pair<float, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    g[from] = 0.0f;
    open.push({0.0f, from});
    while (!open.empty())
    {
        const uint32_t current = open.top().second;
        open.pop();
        if (closed[current])
            continue;
        if (current == to)
        {
            for (uint32_t n = to; n != SceneNavigationManager::kInvalidIndex; n = parent[n])
                path.push_back(n);
            return true;
        }
        closed[current] = 1;
        const SceneNavigationManager::Node& node = grid.GetNodeAt(current);
        for (uint32_t slot = 0; slot < 8; ++slot)
        {
            const uint32_t next = node.aNeighbours[slot];
            if (next == SceneNavigationManager::kInvalidIndex || closed[next])
                continue;
            const float cost = g[current] + (slot < 4 ? 10.0f : 14.0f);
            if (cost >= g[next])
                continue;
            g[next] = cost;
            parent[next] = current;
            const Vector3& p = grid.GetNodeAt(next).vPosition;
            open.push({cost + 10.0f * (std::fabs(p.x - goal.x) + std::fabs(p.z - goal.z)), next});
        }
    }
    return false;
}

void PlainAStarPriorityQueue(benchmark::State& state)
{
    Setup& s = GetSetup();
    std::vector<uint32_t> path;
    std::vector<float> g;
    std::vector<uint32_t> parent;
    std::vector<uint8_t> closed;
    for (auto _ : state)
        for (const auto& [from, to] : s.aPairs)
        {
            path.clear();
            benchmark::DoNotOptimize(PlainAStar(s.oGrid, from, to, path, g, parent, closed));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairCount);
}

BENCHMARK(EngineFindPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainAStarPriorityQueue)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return QuarrionBench::RunComparisons(argc, argv, {{"EngineFindPath", "PlainAStarPriorityQueue"}});
}
