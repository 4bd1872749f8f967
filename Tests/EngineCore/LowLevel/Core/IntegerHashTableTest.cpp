/*
 * Checks that two integer-keyed tables keep their entries in ascending unsigned key order with
 * each value beside its key. The typed tests run the same body on both tables with an
 * instance-counting value, and the last two tests use keys wider than 32 bits on the 64-bit table
 * alone. Tables are filled through small helpers that store the key as the value, then read back
 * by index, so a wrong order and a wrong pairing both show up as a list mismatch.
 */
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"

#include "Tests/EngineCore/LowLevel/Core/CountedValue.h"
#include "Tests/EngineCore/LowLevel/Core/SortedTableModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::CountedValue;

namespace
{
template <typename Table>
class IntegerHashTableTest : public Quarrion::EngineCore::Testing::CountedValueTest
{
};

using Tables = testing::Types<IntegerHashTable<CountedValue, kMemoryCategoryAnimations>,
                              IntegerHashTable64<CountedValue, kMemoryCategoryDefault>>;
TYPED_TEST_SUITE(IntegerHashTableTest, Tables);

// Widens each key to 64 bits, so one expected list serves both tables whatever their key type.
template <typename Table>
std::vector<uint64_t> Keys(const Table& table)
{
    std::vector<uint64_t> keys;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        keys.push_back(*table.GetKeyAt(i));
    return keys;
}

template <typename Table>
std::vector<int> Values(const Table& table)
{
    std::vector<int> values;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        values.push_back(table.GetAt(i)->Get());
    return values;
}

// Keys must be distinct, since a refused Add is a failure here. ASSERT_TRUE ends only this helper,
// so the calling test carries on after a failure.
template <typename Table>
void Fill(Table& table, std::initializer_list<uint32_t> keys)
{
    for (uint32_t key : keys)
        ASSERT_TRUE(table.Add(key, CountedValue(int(key))));
}
} // namespace

TYPED_TEST(IntegerHashTableTest, InsertsAtTheSortedPlace)
{
    struct Case
    {
        // Listed in insertion order, which need not be sorted.
        std::initializer_list<uint32_t> before;
        uint32_t key;
        bool added;
        std::vector<uint64_t> after;
    };
    // New and duplicate keys meet tables of zero to three entries, at the front, middle and back.
    // The last two rows cross the sign bit: a signed comparison would put 0x80000000 before 0.
    const Case cases[] = {
        {{}, 5, true, {5}},
        {{10}, 3, true, {3, 10}},
        {{10}, 20, true, {10, 20}},
        {{10}, 10, false, {10}},
        {{10, 20}, 15, true, {10, 15, 20}},
        {{10, 20}, 5, true, {5, 10, 20}},
        {{10, 20}, 20, false, {10, 20}},
        {{10, 20, 30}, 5, true, {5, 10, 20, 30}},
        {{10, 20, 30}, 40, true, {10, 20, 30, 40}},
        {{10, 20, 30}, 25, true, {10, 20, 25, 30}},
        {{10, 20, 30}, 10, false, {10, 20, 30}},
        {{10, 20, 30}, 30, false, {10, 20, 30}},
        {{0, 0x7FFFFFFF}, 0xFFFFFFFF, true, {0, 0x7FFFFFFF, 0xFFFFFFFF}},
        {{0xFFFFFFFF, 1, 0}, 0x80000000, true, {0, 1, 0x80000000, 0xFFFFFFFF}},
    };
    for (const Case& c : cases)
    {
        TypeParam table;
        Fill(table, c.before);
        // 1000 equals no key in the table, so a refused Add that still overwrote the value would
        // be seen below.
        EXPECT_EQ(table.Add(c.key, CountedValue(1000)), c.added) << c.key;
        EXPECT_EQ(Keys(table), c.after) << c.key;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
        {
            // Adding 15 to {10, 20} must give the values 10, 1000, 20; adding 20 again must leave
            // 10, 20.
            int expected = c.added && *table.GetKeyAt(i) == c.key ? 1000 : int(*table.GetKeyAt(i));
            EXPECT_EQ(table.GetAt(i)->Get(), expected) << "value paired with key " << *table.GetKeyAt(i);
        }
        // Starts far past the end of these small tables, so an index left unset cannot pass for a
        // found place.
        uint32_t index = 0xABC;
        EXPECT_TRUE(table.SearchIndex(c.key, index));
        EXPECT_EQ(*table.GetKeyAt(index), c.key);
    }
}

TYPED_TEST(IntegerHashTableTest, AbsentKeyLeavesTheIndexAlone)
{
    TypeParam table;
    uint32_t index = 42;
    EXPECT_FALSE(table.SearchIndex(7, index));
    Fill(table, {10, 20, 30});
    for (uint32_t key : {0u, 15u, 25u, 31u, 0xFFFFFFFFu})
        EXPECT_FALSE(table.SearchIndex(key, index)) << key;
    // One check covers every miss above, because the index is never reset between searches.
    EXPECT_EQ(index, 42u);
}

TYPED_TEST(IntegerHashTableTest, PresentKeyKeepsItsValueAndIndex)
{
    TypeParam table;
    Fill(table, {10, 20, 30});
    EXPECT_FALSE(table.Add(20, CountedValue(99)));
    EXPECT_FALSE(table.AddEmpty(20));
    EXPECT_EQ(table.Get(20)->Get(), 20);
    uint32_t index = 0;
    EXPECT_TRUE(table.SearchIndex(20, index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(table.Add(5, CountedValue(5)));
    // An index holds only until the next insertion: key 5 goes in front and moves 20 from 1 to 2.
    EXPECT_TRUE(table.SearchIndex(20, index));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(table.Get(20)->Get(), 20);
}

TYPED_TEST(IntegerHashTableTest, AddEmptyConstructsTheNewValueAtItsPlace)
{
    TypeParam table;
    Fill(table, {10, 30});
    // Read after Fill, whose own values would otherwise be counted.
    int64_t constructed = CountedValue::iConstructions;
    EXPECT_TRUE(table.AddEmpty(20));
    EXPECT_TRUE(table.AddEmpty(40));
    EXPECT_EQ(CountedValue::iConstructions - constructed, 2);
    EXPECT_EQ(Values(table), (std::vector<int>{10, -1, 30, -1}));
    *table.Get(20) = CountedValue(21);
    EXPECT_EQ(Values(table), (std::vector<int>{10, 21, 30, -1}));
}

TYPED_TEST(IntegerHashTableTest, RemovalKeepsTheOrderAndThePairs)
{
    TypeParam table;
    Fill(table, {1, 2, 3, 4, 5});
    // First, middle and last entries go in turn; 6 was never stored, so removing it must change
    // nothing.
    table.Remove(1);
    table.Remove(3);
    table.Remove(5);
    table.Remove(6);
    EXPECT_EQ(Keys(table), (std::vector<uint64_t>{2, 4}));
    EXPECT_EQ(Values(table), (std::vector<int>{2, 4}));
    // Two entries remain, so index 2 is one past the end and is ignored, while index 1 removes key
    // 4.
    table.RemoveAt(2);
    table.RemoveAt(1);
    EXPECT_EQ(Keys(table), (std::vector<uint64_t>{2}));
}

// Random operations against std::map: same entries in the same order, each value with
// its key, and every value constructed is destroyed once.
TYPED_TEST(IntegerHashTableTest, BehavesAsAnOrderedMapUnderRandomOperations)
{
    using Key = std::remove_cvref_t<decltype(*std::declval<TypeParam>().GetKeyAt(0))>;
    const Key extremes[] = {0, 1, Key(0x7FFFFFFF), Key(0x80000000), Key(0xFFFFFFFF), Key(~Key(0)), Key(~Key(0) >> 1)};
    auto randomKey = [&](std::mt19937_64& random) -> Key {
        if (random() % 10 == 0)
            return extremes[random() % std::size(extremes)];
        // 2999 fits in 12 bits, so the shift below moves the whole number to the top of the key
        // without losing bits. With 64-bit keys, 5 becomes 5 << 52 | 5, which differs from plain 5
        // only in the high half.
        Key key = Key(random() % 3000);
        return random() % 2 ? Key(key << (sizeof(Key) * 8 - 12)) | key : key;
    };
    Quarrion::EngineCore::Testing::RunAgainstOrderedMap<TypeParam, Key, std::less<Key>>(
        77, 100000, randomKey, [](Key key) { return key; }, [](Key a, Key b) { return a == b; });
}

TEST(IntegerHashTable64Test, OrdersByTheHighHalfThenTheLowHalf)
{
    IntegerHashTable64<uint32_t> table;
    const unsigned long long keys[] = {0x8000000000000000ull, 0x100000000ull, 0xFFFFFFFFull, 0x80000000ull,
                                       0x7FFFFFFFull, 0x100000001ull, 0x0000000200000000ull, 0};
    for (unsigned long long key : keys)
        EXPECT_TRUE(table.Add(key, uint32_t(key >> 8)));
    EXPECT_EQ(Keys(table), (std::vector<uint64_t>{0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000, 0x100000001,
                                                  0x200000000, 0x8000000000000000}));
    for (unsigned long long key : keys)
        EXPECT_EQ(*table.Get(key), uint32_t(key >> 8));
    // Key 1 shares its low half with the stored 0x100000001, so a lookup that ignored the high
    // half would find an entry.
    EXPECT_FALSE(table.Add(0x100000000ull, 1));
    EXPECT_EQ(table.Get(0x1ull), nullptr); // same low half as nothing stored
}

TEST(IntegerHashTable64Test, CopyLeavesExactlyTheSourceEntries)
{
    IntegerHashTable64<uint32_t> source;
    IntegerHashTable64<uint32_t> target;
    for (uint32_t i = 0; i < 5; ++i)
        source.Add(uint64_t(5 - i) << 32, i);
    // The target starts with more entries than the source, so any left over after the copy would
    // show.
    for (uint32_t i = 0; i < 20; ++i)
        target.Add(i, i);
    EXPECT_TRUE(target.Copy(source));
    EXPECT_EQ(Keys(target), Keys(source));
    EXPECT_EQ(*target.Get(uint64_t(5) << 32), 0u);
    target.RemoveAll(false);
    // Counted after RemoveAll(false), which keeps the storage: the next Add must fit without a new
    // block.
    uint32_t blocks = Memory::GetAllocCount();
    EXPECT_TRUE(target.Add(1, 1));
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}
