#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "Support/GrowthTiming.h"

#include "Tests/EngineCore/LowLevel/Core/CountedValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::CountedValue;
using Quarrion::EngineCore::Testing::Oversized;

namespace
{
using CountedTable = HashTable<uint32_t, CountedValue, kMemoryCategoryAI>;

class HashTableTest : public Quarrion::EngineCore::Testing::CountedValueTest
{
};

// The entries in index order, values read as ints (-1 for a default value).
template <typename Table>
std::vector<std::pair<uint64_t, int>> Entries(const Table& table)
{
    std::vector<std::pair<uint64_t, int>> entries;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        entries.emplace_back(*table.GetKeyAt(i), table.GetAt(i)->Get());
    return entries;
}

using Entry = std::pair<uint64_t, int>;
} // namespace

TEST_F(HashTableTest, EmptyTableFindsNothingAndChangesNothing)
{
    uint32_t blocks = Memory::GetAllocCount();
    CountedTable table;
    uint32_t index = 77;
    EXPECT_FALSE(table.SearchIndex(0, index));
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(table.Get(0), nullptr);
    EXPECT_FALSE(table.Set(0, CountedValue(1)));
    table.Remove(0);
    table.RemoveAt(0);
    table.RemoveAll(true);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}

TEST_F(HashTableTest, KeepsInsertionOrderAndClosesGaps)
{
    CountedTable table;
    EXPECT_TRUE(table.Add(5, CountedValue(50)));
    EXPECT_TRUE(table.Add(9, CountedValue(90)));
    EXPECT_TRUE(table.AddEmpty(7));
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{5, 50}, {9, 90}, {7, -1}}));
    table.Remove(9);
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{5, 50}, {7, -1}}));
    uint32_t index = 0;
    EXPECT_TRUE(table.SearchIndex(7, index));
    EXPECT_EQ(index, 1u);
}

TEST_F(HashTableTest, PresentKeyIsRefusedAndKeepsItsValue)
{
    CountedTable table;
    table.Add(1, CountedValue(10));
    int64_t assigned = CountedValue::iAssignments;
    EXPECT_FALSE(table.Add(1, CountedValue(11)));
    EXPECT_FALSE(table.AddEmpty(1));
    EXPECT_EQ(CountedValue::iAssignments, assigned); // the given value is not copied
    EXPECT_EQ(table.Get(1)->Get(), 10);
    EXPECT_EQ(table.GetCount(), 1u);
}

TEST_F(HashTableTest, GetAndSetReachOnlyPresentKeys)
{
    CountedTable table;
    table.Add(3, CountedValue(30));
    const CountedTable& view = table;
    EXPECT_EQ(view.Get(3)->Get(), 30);
    EXPECT_EQ(view.Get(4), nullptr);
    *table.Get(3) = CountedValue(31);
    EXPECT_TRUE(table.Set(3, CountedValue(32)));
    EXPECT_FALSE(table.Set(4, CountedValue(40)));
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{3, 32}}));
}

TEST_F(HashTableTest, RemoveAtIgnoresIndexesPastTheEnd)
{
    CountedTable table;
    table.Add(1, CountedValue(1));
    table.Add(2, CountedValue(2));
    table.RemoveAt(2);
    table.RemoveAt(0xFFFFFFFF);
    EXPECT_EQ(table.GetCount(), 2u);
    table.RemoveAt(0);
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{2, 2}}));
}

TEST_F(HashTableTest, RemoveAllWithoutFreeingLetsRefillingAllocateNothing)
{
    HashTable<uint32_t, uint32_t> table;
    for (uint32_t i = 0; i < 6; ++i)
        table.Add(i, i * 2);
    table.RemoveAll(false);
    EXPECT_EQ(table.GetCount(), 0u);
    uint32_t blocks = Memory::GetAllocCount();
    uint32_t bytes = Memory::GetAllocSize();
    for (uint32_t i = 0; i < 6; ++i)
        table.Add(i + 10, i);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
    table.RemoveAll(true);
    EXPECT_EQ(Memory::GetAllocCount(), blocks - 2);
}

TEST_F(HashTableTest, CopyReplacesTheEntriesAndGrowsToTheSourceCount)
{
    CountedTable source;
    for (uint32_t i = 0; i < 10; ++i)
        source.Add(100 - i, CountedValue(int(i)));
    struct Case
    {
        uint32_t targetEntries;
        uint32_t expectedCapacity;
    };
    for (Case c : {Case{4, 10}, Case{16, 16}})
    {
        CountedTable target;
        for (uint32_t i = 0; i < c.targetEntries; ++i)
            target.Add(i, CountedValue(-5));
        int64_t destroyed = CountedValue::iDestructions;
        EXPECT_TRUE(target.Copy(source));
        EXPECT_EQ(CountedValue::iDestructions - destroyed, int64_t(c.targetEntries));
        EXPECT_EQ(Entries(target), Entries(source));
        EXPECT_EQ(Memory::GetArrayCount(target.GetKeyAt(0)), c.expectedCapacity);
        EXPECT_EQ(Memory::GetArrayCount(target.GetAt(0)), c.expectedCapacity);
        uint32_t index = 0;
        EXPECT_TRUE(target.SearchIndex(91, index));
        EXPECT_EQ(index, 9u);
    }
}

TEST_F(HashTableTest, CopyOntoItselfAndAssignmentKeepTheEntries)
{
    IntegerHashTable<CountedValue> table;
    table.Add(2, CountedValue(20));
    table.Add(1, CountedValue(10));
    EXPECT_TRUE(table.Copy(table));
    IntegerHashTable<CountedValue>& alias = table;
    table = alias;
    IntegerHashTable<CountedValue> copy(table);
    IntegerHashTable<CountedValue> assigned;
    assigned = table;
    table.Set(1, CountedValue(11));
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{1, 11}, {2, 20}}));
    EXPECT_EQ(Entries(copy), (std::vector<Entry>{{1, 10}, {2, 20}}));
    EXPECT_EQ(Entries(assigned), (std::vector<Entry>{{1, 10}, {2, 20}}));
}

TEST_F(HashTableTest, SwapExchangesTheEntriesWithoutCopyingAny)
{
    IntegerHashTable<CountedValue> table;
    table.Add(1, CountedValue(10));
    IntegerHashTable<CountedValue> other;
    for (uint32_t i = 2; i < 7; ++i)
        other.Add(i, CountedValue(int(i) * 10));
    const CountedValue* held = other.Get(4);
    const int64_t made = CountedValue::iConstructions;
    table.Swap(other);
    EXPECT_EQ(CountedValue::iConstructions, made);
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}}));
    EXPECT_EQ(Entries(other), (std::vector<Entry>{{1, 10}}));
    EXPECT_EQ(table.Get(4), held);
    uint32_t index = 0;
    EXPECT_TRUE(table.SearchIndex(6, index));
    EXPECT_EQ(index, 4u);
}

TEST_F(HashTableTest, ABatchMergesWithTheEntriesATableHolds)
{
    // The table's own entries stay, a key the table or the batch already holds is
    // refused, and the batch's entries, read in any order, land in their sorted places.
    IntegerHashTable<CountedValue> table;
    for (const uint32_t key : {20u, 40u, 60u})
        table.Add(key, CountedValue(int(key)));
    SortedTableBatch<IntegerHashTable<CountedValue>, uint32_t, CountedValue> batch(table);
    for (const uint32_t key : {70u, 40u, 10u, 50u, 10u, 30u})
        if (CountedValue* value = batch.Add(key))
            *value = CountedValue(int(key) + 1);
    EXPECT_EQ(batch.GetCount(), 4u);
    EXPECT_TRUE(batch.MoveInto(table));
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{10, 11}, {20, 20}, {30, 31}, {40, 40}, {50, 51}, {60, 60}, {70, 71}}));
    EXPECT_EQ(batch.GetCount(), 0u);
}

TEST_F(HashTableTest, BatchesMergeIntoPlaceWhereverTheirKeysFall)
{
    // String keys and counted values, moved by their bytes: every entry lands at its
    // sorted place, none is copied, and every key and value is destroyed once, with
    // the table or with the batch. Batches below, among and above the table's keys,
    // one of a single entry, and an empty one.
    const int64_t buffers = Testing::StringBuffersInUse();
    {
        StringHashTable<CountedValue> table;
        std::map<std::string, int, bool (*)(const std::string&, const std::string&)> model(
            +[](const std::string& a, const std::string& b) {
                return HashTableKeyOrder(String(a.c_str()), String(b.c_str())) < 0;
            });
        const std::vector<std::vector<int>> batches = {
            {500, 100, 300}, {50, 10, 40}, {999, 700}, {250, 150, 350, 5, 1000, 450}, {600}, {}, {20, 30, 45, 2000}};
        int next = 0;
        for (const std::vector<int>& keys : batches)
        {
            SortedTableBatch<StringHashTable<CountedValue>, String, CountedValue> batch(table);
            for (const int key : keys)
            {
                const std::string text = "key" + std::to_string(key);
                CountedValue* value = batch.Add(String(text.c_str()));
                ASSERT_NE(value, nullptr) << text;
                *value = CountedValue(++next);
                model[text] = next;
            }
            const int64_t copies = CountedValue::iConstructions + CountedValue::iAssignments;
            ASSERT_TRUE(batch.MoveInto(table));
            // Only the new slots' empty values were made; nothing was copied.
            EXPECT_EQ(CountedValue::iConstructions + CountedValue::iAssignments, copies + int64_t(keys.size()));
            ASSERT_EQ(table.GetCount(), model.size());
            uint32_t i = 0;
            for (const auto& [key, value] : model)
            {
                EXPECT_STREQ(table.GetKeyAt(i)->GetBuffer(), key.c_str()) << i;
                EXPECT_EQ(table.GetAt(i)->Get(), value) << key;
                ++i;
            }
            EXPECT_EQ(CountedValue::GetLiveCount(), int64_t(model.size()));
        }
        EXPECT_EQ(table.Get(String("key450"))->Get(), model["key450"]);
    }
    EXPECT_EQ(Testing::StringBuffersInUse(), buffers);
}

namespace
{
// A value of 64 KiB: a table of 65,533 of them is just under the allocator's 32-bit
// block size, so its values cannot grow by three more while its keys can. The table's
// values are never constructed or read whole: the block is address space only.
struct WideValue
{
    uint32_t iMark;
    char aPadding[64 * 1024 - sizeof(uint32_t)];
};
} // namespace

TEST_F(HashTableTest, ABatchWhoseValuesCannotGrowLeavesTheTablePairedAndReportsEachEntryLostOnce)
{
    constexpr uint32_t kHeld = 65533;
    IntegerHashTable<WideValue> table;
    // Filled by hand, keys 0, 2, 4 and so on, the values left unconstructed.
    Array<uint32_t>& keys = table.GetKeys();
    Array<WideValue>& values = table.GetValues();
    ASSERT_EQ(keys.AddEmpty(kHeld, false), 0u);
    ASSERT_EQ(values.AddEmpty(kHeld, false), 0u) << "the address space for the table could not be had";
    for (uint32_t i = 0; i < kHeld; ++i)
        keys[i] = 2 * i;
    const uint32_t marked[] = {0, 1, kHeld / 2, kHeld - 1};
    for (const uint32_t i : marked)
        values[i].iMark = 7 * i + 1;

    SortedTableBatch<IntegerHashTable<WideValue>, uint32_t, WideValue> batch(table);
    // Below every key of the table, among them, and above them all.
    const uint32_t added[] = {2 * kHeld + 1, 7, 2 * kHeld + 5};
    for (const uint32_t key : added)
    {
        WideValue* value = batch.Add(key);
        ASSERT_NE(value, nullptr) << key;
        value->iMark = key * 3;
    }
    std::map<uint32_t, int> lost;
    bool valuesMatched = true;
    EXPECT_FALSE(batch.MoveInto(table, [&](uint32_t key, const WideValue& value) {
        ++lost[key];
        valuesMatched = valuesMatched && value.iMark == key * 3;
    }));

    // Unchanged and paired: every key where it was, no slot added to either array.
    ASSERT_EQ(keys.GetCount(), kHeld);
    ASSERT_EQ(values.GetCount(), kHeld);
    EXPECT_EQ(table.GetCount(), kHeld);
    uint32_t misplaced = 0;
    for (uint32_t i = 0; i < kHeld; ++i)
        misplaced += keys[i] != 2 * i;
    EXPECT_EQ(misplaced, 0u);
    for (const uint32_t i : marked)
        EXPECT_EQ(values[i].iMark, 7 * i + 1) << i;
    for (const uint32_t key : added)
        EXPECT_EQ(table.Get(key), nullptr) << key;
    // Each entry of the batch reported once, with its own value; the batch is empty.
    EXPECT_EQ(lost, (std::map<uint32_t, int>{{7, 1}, {2 * kHeld + 1, 1}, {2 * kHeld + 5, 1}}));
    EXPECT_TRUE(valuesMatched);
    EXPECT_EQ(batch.GetCount(), 0u);
}

TEST_F(HashTableTest, ManySmallBatchesIntoOneTableCostTheirOwnEntries)
{
    // A table filled by thousands of batches of a few entries each, each batch's keys
    // above the table's: each batch costs its own entries, not the table's, so eight
    // times the batches take about eight times as long (sixty-four times when each
    // batch rebuilt or copied the table).
    const uint32_t batchCounts[2] = {500, 4000};
    const auto secondsToFill = [&](int k) {
        return Quarrion::Tests::ShortestSeconds(
            [&] {
                IntegerHashTable<String> table;
                uint32_t key = 0;
                for (uint32_t b = 0; b < batchCounts[k]; ++b)
                {
                    SortedTableBatch<IntegerHashTable<String>, uint32_t, String> batch(table);
                    // In the batch in descending order, all above the table.
                    for (uint32_t i = 4; i-- > 0;)
                        *batch.Add(key + i) = String("a value of some length");
                    key += 4;
                    ASSERT_TRUE(batch.MoveInto(table));
                }
                ASSERT_EQ(table.GetCount(), 4 * batchCounts[k]);
                for (uint32_t i = 0; i < table.GetCount(); i += 997)
                    ASSERT_EQ(*table.GetKeyAt(i), i);
            },
            3);
    };
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.002, secondsToFill);
    RecordProperty("seconds", std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.002)
        << times.fFirst << " s for 500 batches, " << times.fSecond << " s for 4,000";
}

TEST_F(HashTableTest, PointerValuesAreOnlyStored)
{
    CountedValue pointee(5);
    {
        HashTable<uint32_t, CountedValue*> table;
        table.Add(1, &pointee);
        table.RemoveAll(false);
        table.Add(1, &pointee);
    }
    EXPECT_EQ(pointee.Get(), 5);
    EXPECT_EQ(CountedValue::GetLiveCount(), 1);
}

TEST_F(HashTableTest, ValueTakenFromTheTableItselfIsCopiedSafely)
{
    CountedTable table;
    for (uint32_t i = 0; i < 4; ++i) // full: the next entry grows both arrays
        table.Add(i, CountedValue(int(i) * 10));
    EXPECT_TRUE(table.Add(9, *table.Get(2)));
    EXPECT_TRUE(table.Set(0, *table.Get(0)));
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {9, 20}}));
}

TEST_F(HashTableTest, FailedGrowthAddsNothingAndKeepsKeysAndValuesPaired)
{
    HashTable<uint32_t, Oversized> unsorted;
    EXPECT_FALSE(unsorted.AddEmpty(1));
    EXPECT_EQ(unsorted.GetCount(), 0u);
    uint32_t index = 0;
    EXPECT_FALSE(unsorted.SearchIndex(1, index));

    IntegerHashTable<Oversized> sorted;
    EXPECT_FALSE(sorted.AddEmpty(1));
    EXPECT_FALSE(sorted.AddEmpty(0));
    EXPECT_EQ(sorted.GetCount(), 0u);
    EXPECT_FALSE(sorted.SearchIndex(1, index));
}

TEST_F(HashTableTest, BaseOperationsUseTheDerivedSearch)
{
    IntegerHashTable<CountedValue, kMemoryCategoryAI> sorted;
    CountedTable& table = sorted;
    for (uint32_t key : {30u, 10u, 20u})
        EXPECT_TRUE(table.Add(key, CountedValue(int(key))));
    EXPECT_TRUE(table.AddEmpty(15));
    EXPECT_FALSE(table.Add(20, CountedValue(0)));
    table.Remove(10);
    EXPECT_TRUE(table.Set(30, CountedValue(33)));
    EXPECT_EQ(Entries(table), (std::vector<Entry>{{15, -1}, {20, 20}, {30, 33}}));
}
