// Sorting 40,000 opaque render items through the renderer's comparator (called through
// its pointer, as the renderer's sort does) against std::sort with an inlined lambda
// on the same keys (order key descending, distance, object address, subset index).
// Both sort the same shuffled copy every iteration.
#include "Bench/Compare.h"

#include "EngineCore/HighLevel/Rendering/RenderInfo.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr size_t kItems = 40000;

std::vector<RenderInfo> aItems;
// Supplies up to 256 distinct addresses for pObject. No Object lives here, so the pointers serve
// as sort keys and must not be followed.
char aObjects[256];

// Fills aItems from a fixed seed, so each run of the program builds the same sequence of keys. It
// has to run before either benchmark, which would otherwise copy and sort an empty vector.
void MakeItems()
{
    std::mt19937 random(40000);
    aItems.resize(kItems);
    for (RenderInfo& item : aItems)
    {
        // Three order keys, 127 to 129, over 40,000 items leave large groups of equals, so many
        // comparisons go on to the distance.
        item.iOrderKey = uint16_t(127 + random() % 3);
        item.pObject = reinterpret_cast<Object*>(&aObjects[random() % 256]);
        // Distances run from 0 to 999.99 in steps of 0.01. A remainder of 12345, for example,
        // gives about 123.45.
        item.fDistance = float(random() % 100000) * 0.01f;
        item.iSubsetIndex = random() % 4;
    }
}

void SortThroughComparator(benchmark::State& state)
{
    int (*compare)(const void*, const void*) = RenderInfo_SortFunc;
    std::vector<RenderInfo> items;
    for (auto _ : state)
    {
        // The copy is inside the timed loop on both sides; without it, later iterations would sort
        // items already in order.
        items = aItems;
        // std::sort needs a strict "comes before" answer, so only a negative result counts; a
        // result of zero makes neither item precede the other.
        std::sort(items.begin(), items.end(),
                  [compare](const RenderInfo& a, const RenderInfo& b) { return compare(&a, &b) < 0; });
        benchmark::DoNotOptimize(items.data());
    }
}

void SortInlined(benchmark::State& state)
{
    std::vector<RenderInfo> items;
    for (auto _ : state)
    {
        items = aItems;
        std::sort(items.begin(), items.end(), [](const RenderInfo& a, const RenderInfo& b) {
            // Higher order keys come first: 129 sorts before 128, whatever the distances are.
            if (a.iOrderKey != b.iOrderKey)
                return a.iOrderKey > b.iOrderKey;
            if (a.fDistance != b.fDistance)
                return a.fDistance < b.fDistance;
            // The addresses are compared as integers, because the built-in < on pointers to
            // unrelated objects has no specified order.
            if (a.pObject != b.pObject)
                return reinterpret_cast<uintptr_t>(a.pObject) < reinterpret_cast<uintptr_t>(b.pObject);
            return a.iSubsetIndex < b.iSubsetIndex;
        });
        benchmark::DoNotOptimize(items.data());
    }
}
} // namespace

int main(int argc, char** argv)
{
    MakeItems();
    benchmark::RegisterBenchmark("Renderer comparator sort 40000 items", SortThroughComparator)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("std::sort inlined keys 40000 items", SortInlined)->Unit(benchmark::kMillisecond);
    return QuarrionBench::RunComparisons(
        argc, argv, {{"Renderer comparator sort 40000 items", "std::sort inlined keys 40000 items"}});
}
