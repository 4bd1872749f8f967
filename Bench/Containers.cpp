// The engine's containers beside their standard counterparts: Array append and
// iteration against std::vector, and keyed-table lookups against std::map and
// std::unordered_map at 100, 10^4 and 10^6 keys. After the runs, each pair is printed
// with the ratio reference time / our time (above 1: ours is faster).
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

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
// Appends per timed pass, on both the Array and the vector side.
constexpr uint32_t kAppendCount = 10000;
constexpr uint32_t kIterateCount = 1000000;
constexpr uint32_t kLookupCount = 4096;

// The array is built inside the timed loop and nothing is reserved, so each pass pays for
// construction, all growth from empty to 10,000 elements and destruction. VectorAppend has the
// same shape, which keeps the pair comparable.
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
    // Brings the count to kIterateCount first, because the indexed writes below need elements that
    // already exist. The filling stays outside the timed loop.
    array.AddEmpty(kIterateCount, false);
    for (uint32_t i = 0; i < kIterateCount; ++i)
        array[i] = i;
    for (auto _ : state)
    {
        // The total of 0 to 999,999 is 499,999,500,000, which does not fit in 32 bits, so the sum
        // is 64 bits wide.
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
template <typename Key>
struct KeySet
{
    std::vector<Key> aKeys;
    // Holds kLookupCount entries whatever the table size. They are drawn with replacement, so a
    // key can occur more than once; with 100 keys it must.
    std::vector<Key> aLookups;
};

// Seeding with n gives the same keys on each run. Sorting puts equal keys side by side, as
// std::unique requires, and the erase may leave slightly fewer than n: at 10^6 draws from 2^32
// values, roughly 116 repeats are to be expected. n must not be 0, or the modulo below would
// divide by zero.
std::shared_ptr<KeySet<uint32_t>> IntegerKeys(uint32_t n)
{
    std::mt19937 random(n);
    auto set = std::make_shared<KeySet<uint32_t>>();
    set->aKeys.resize(n);
    for (uint32_t& key : set->aKeys)
        key = random();
    std::sort(set->aKeys.begin(), set->aKeys.end());
    set->aKeys.erase(std::unique(set->aKeys.begin(), set->aKeys.end()), set->aKeys.end());
    // The index is taken modulo the size after the erase, not modulo n, so it stays inside aKeys
    // when duplicates were dropped.
    for (uint32_t i = 0; i < kLookupCount; ++i)
        set->aLookups.push_back(set->aKeys[random() % set->aKeys.size()]);
    return set;
}

// Names of 6 to 24 letters, digits, '/' and '.', in the string table's order (length
// first, then bytes), so that filling the table appends.
std::shared_ptr<KeySet<std::string>> NameKeys(uint32_t n)
{
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._";
    std::mt19937 random(n);
    auto set = std::make_shared<KeySet<std::string>>();
    for (uint32_t i = 0; i < n; ++i)
    {
        // random() % 19 gives 0 to 18, hence lengths of 6 to 24.
        std::string name(6 + random() % 19, ' ');
        // sizeof counts the terminating zero of the literal, so 1 is taken off to keep that byte
        // out of the names.
        for (char& c : name)
            c = kCharacters[random() % (sizeof(kCharacters) - 1)];
        set->aKeys.push_back(name);
    }
    // Length decides before content: "zzzzzz" comes before "aaaaaaa". A plain string sort would
    // break the appending order wanted for the string table.
    std::sort(set->aKeys.begin(), set->aKeys.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    set->aKeys.erase(std::unique(set->aKeys.begin(), set->aKeys.end()), set->aKeys.end());
    for (uint32_t i = 0; i < kLookupCount; ++i)
        set->aLookups.push_back(set->aKeys[random() % set->aKeys.size()]);
    return set;
}

// Runs the lookups over a table built from the keys. toKey turns a key of the set into
// the table's key type (once, before timing); find returns a pointer to the value.
template <typename Table, typename Key, typename ToKey, typename Insert, typename Find>
void Lookup(benchmark::State& state, const KeySet<Key>& set, ToKey toKey, Insert insert, Find find)
{
    Table table;
    // Values are 0, 1, 2 and so on in key order, so each table built from one set holds the same
    // pairs and its lookups give the same sum.
    uint32_t value = 0;
    for (const Key& key : set.aKeys)
        insert(table, toKey(key), value++);
    // The element type is whatever toKey returns: String for the engine's string table, the key
    // itself elsewhere. Converting here keeps the cost of building a String out of the timed loop.
    std::vector<decltype(toKey(set.aKeys[0]))> lookups;
    for (const Key& key : set.aLookups)
        lookups.push_back(toKey(key));
    for (auto _ : state)
    {
        uint64_t sum = 0;
        // The result is dereferenced without a check, which relies on each lookup key having been
        // drawn from aKeys. An absent key would make findMap dereference end().
        for (const auto& key : lookups)
            sum += *find(table, key);
        benchmark::DoNotOptimize(sum);
    }
    // One item is one lookup, 4096 per iteration, so the reported rates can be compared across
    // table sizes.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lookups.size()));
}

std::vector<QuarrionBench::Comparison> RegisterAll()
{
    std::vector<QuarrionBench::Comparison> comparisons;
    // Registers both benchmarks and records their names as a pair. The names in the pair must
    // equal the registered ones, so both come from the same strings.
    auto compare = [&](const std::string& ours, auto oursFunction, const std::string& reference, auto referenceFunction) {
        benchmark::RegisterBenchmark(ours.c_str(), oursFunction);
        benchmark::RegisterBenchmark(reference.c_str(), referenceFunction);
        comparisons.push_back({ours, reference});
    };
    compare("Array/Append", ArrayAppend, "std::vector/Append", VectorAppend);
    compare("Array/Iterate", ArrayIterate, "std::vector/Iterate", VectorIterate);

    // Our table against std::map and std::unordered_map over the same keys.
    auto compareLookups = [&](const std::string& ours, auto oursFunction, auto mapFunction, auto unorderedFunction,
                              const std::string& suffix) {
        compare(ours + suffix, oursFunction, "std::map" + suffix, mapFunction);
        // Registered directly rather than through compare, which would register our benchmark a
        // second time. Our one run thus serves both comparisons.
        benchmark::RegisterBenchmark(("std::unordered_map" + suffix).c_str(), unorderedFunction);
        comparisons.push_back({ours + suffix, "std::unordered_map" + suffix});
    };
    auto insertTable = [](auto& t, const auto& k, uint32_t v) { t.Add(k, v); };
    auto findTable = [](auto& t, const auto& k) { return t.Get(k); };
    auto insertMap = [](auto& t, const auto& k, uint32_t v) { t.emplace(k, v); };
    // Returns the address of the mapped value so that Lookup can dereference it just as it does
    // the result of the engine tables' Get.
    auto findMap = [](auto& t, const auto& k) { return &t.find(k)->second; };
    auto same = [](const auto& k) { return k; };
    auto toString = [](const std::string& k) { return String(k.c_str()); };

    for (uint32_t n : {100u, 10000u, 1000000u})
    {
        // The benchmarks run only after RegisterAll has returned. The lambdas below capture this
        // shared pointer by value and so keep the key set alive until then; capturing by reference
        // would leave them dangling.
        auto integers = IntegerKeys(n);
        std::string suffix = "/Lookup/" + std::to_string(n);
        compareLookups(
            "IntegerHashTable",
            [=](benchmark::State& s) { Lookup<IntegerHashTable<uint32_t>>(s, *integers, same, insertTable, findTable); },
            [=](benchmark::State& s) { Lookup<std::map<uint32_t, uint32_t>>(s, *integers, same, insertMap, findMap); },
            [=](benchmark::State& s) {
                Lookup<std::unordered_map<uint32_t, uint32_t>>(s, *integers, same, insertMap, findMap);
            },
            suffix);

        auto names = NameKeys(n);
        // Differs from the integer suffix so that the std::map and std::unordered_map benchmarks
        // of the two key kinds get distinct names.
        suffix = "/NameLookup/" + std::to_string(n);
        compareLookups(
            "StringHashTable",
            [=](benchmark::State& s) { Lookup<StringHashTable<uint32_t>>(s, *names, toString, insertTable, findTable); },
            [=](benchmark::State& s) { Lookup<std::map<std::string, uint32_t>>(s, *names, same, insertMap, findMap); },
            [=](benchmark::State& s) {
                Lookup<std::unordered_map<std::string, uint32_t>>(s, *names, same, insertMap, findMap);
            },
            suffix);
    }
    return comparisons;
}
} // namespace

int main(int argc, char** argv)
{
    return QuarrionBench::RunComparisons(argc, argv, RegisterAll());
}
