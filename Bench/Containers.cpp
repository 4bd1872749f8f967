// The engine's containers beside their standard counterparts: Array append and
// iteration against std::vector, and keyed-table lookups against std::map and
// std::unordered_map at 100, 10^4 and 10^6 keys. After the runs, each of our
// benchmarks is printed with the ratio of its time to the reference's (below 1: ours
// is faster).
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr uint32_t kAppendCount = 10000;
constexpr uint32_t kIterateCount = 1000000;
constexpr uint32_t kLookupCount = 4096;

void ArrayAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        Array<uint32_t> array;
        for (uint32_t i = 0; i < kAppendCount; ++i)
            array.Add(i);
        benchmark::DoNotOptimize(array.GetItems());
    }
}

void VectorAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<uint32_t> vector;
        for (uint32_t i = 0; i < kAppendCount; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
}

void ArrayIterate(benchmark::State& state)
{
    Array<uint32_t> array;
    array.AddEmpty(kIterateCount, false);
    for (uint32_t i = 0; i < kIterateCount; ++i)
        array[i] = i;
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < array.GetCount(); ++i)
            sum += array[i];
        benchmark::DoNotOptimize(sum);
    }
}

void VectorIterate(benchmark::State& state)
{
    std::vector<uint32_t> vector(kIterateCount);
    for (uint32_t i = 0; i < kIterateCount; ++i)
        vector[i] = i;
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < vector.size(); ++i)
            sum += vector[i];
        benchmark::DoNotOptimize(sum);
    }
}

// n distinct random keys in ascending order, and the keys to look up: present ones in
// random order.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> IntegerKeys(uint32_t n)
{
    std::mt19937 random(n);
    std::vector<uint32_t> keys(n);
    for (uint32_t& key : keys)
        key = random();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<uint32_t> lookups(kLookupCount);
    for (uint32_t& key : lookups)
        key = keys[random() % keys.size()];
    return {keys, lookups};
}

// Runs the lookups over a table built from the keys; find returns the value or null.
template <typename Table, typename Insert, typename Find>
void Lookup(benchmark::State& state, const std::vector<uint32_t>& keys, const std::vector<uint32_t>& lookups,
            Insert insert, Find find)
{
    Table table;
    for (uint32_t key : keys)
        insert(table, key);
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (uint32_t key : lookups)
            sum += *find(table, key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lookups.size()));
}

// Our benchmark and its reference; the ratio printed is ours / reference.
struct Comparison
{
    std::string sOurs;
    std::string sReference;
};

// Keeps each run's time per iteration while the console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
            hTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(reports);
    }
    void PrintRatios(const std::vector<Comparison>& comparisons) const
    {
        std::printf("\n%-44s %-44s %8s\n", "ours", "reference", "ratio");
        for (const Comparison& c : comparisons)
        {
            auto ours = hTimes.find(c.sOurs);
            auto reference = hTimes.find(c.sReference);
            if (ours == hTimes.end() || reference == hTimes.end() || reference->second <= 0)
                continue;
            std::printf("%-44s %-44s %8.3f\n", c.sOurs.c_str(), c.sReference.c_str(), ours->second / reference->second);
        }
    }

private:
    std::map<std::string, double> hTimes;
};

std::vector<Comparison> RegisterAll()
{
    std::vector<Comparison> comparisons;
    auto compare = [&](const std::string& ours, auto oursFunction, const std::string& reference, auto referenceFunction) {
        benchmark::RegisterBenchmark(ours.c_str(), oursFunction);
        benchmark::RegisterBenchmark(reference.c_str(), referenceFunction);
        comparisons.push_back({ours, reference});
    };
    compare("Array/Append", ArrayAppend, "std::vector/Append", VectorAppend);
    compare("Array/Iterate", ArrayIterate, "std::vector/Iterate", VectorIterate);

    for (uint32_t n : {100u, 10000u, 1000000u})
    {
        auto data = std::make_shared<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>>(IntegerKeys(n));
        std::string suffix = "/Lookup/" + std::to_string(n);
        auto ours = [data](benchmark::State& state) {
            Lookup<IntegerHashTable<uint32_t>>(
                state, data->first, data->second, [](auto& t, uint32_t k) { t.Add(k, k); },
                [](auto& t, uint32_t k) { return t.Get(k); });
        };
        auto map = [data](benchmark::State& state) {
            Lookup<std::map<uint32_t, uint32_t>>(
                state, data->first, data->second, [](auto& t, uint32_t k) { t.emplace_hint(t.end(), k, k); },
                [](auto& t, uint32_t k) { return &t.find(k)->second; });
        };
        auto unorderedMap = [data](benchmark::State& state) {
            Lookup<std::unordered_map<uint32_t, uint32_t>>(
                state, data->first, data->second, [](auto& t, uint32_t k) { t.emplace(k, k); },
                [](auto& t, uint32_t k) { return &t.find(k)->second; });
        };
        compare("IntegerHashTable" + suffix, ours, "std::map" + suffix, map);
        benchmark::RegisterBenchmark(("std::unordered_map" + suffix).c_str(), unorderedMap);
        comparisons.push_back({"IntegerHashTable" + suffix, "std::unordered_map" + suffix});
    }
    return comparisons;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<Comparison> comparisons = RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(comparisons);
    benchmark::Shutdown();
    return 0;
}
