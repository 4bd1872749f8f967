/*
 * Tests the sorted string table: its order, its handling of refused keys, its ownership of keys
 * and values, and removal, with one case for the unsorted HashTable it is compared with. Entries
 * are added in a mixed order and read back by index, so position and key-value pairing are checked
 * together. The fixture compares the number of string buffers in use before and after each test,
 * which catches keys or values that are not released. The last test hands a matching order and a
 * key generator to the shared random model.
 */
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include "Tests/EngineCore/LowLevel/Core/CountedValue.h"
#include "Tests/EngineCore/LowLevel/Core/SortedTableModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::CountedValue;
using Quarrion::EngineCore::Testing::StringBuffersInUse;

namespace
{
// Locals of a test body are destroyed before TearDown runs, so a buffer still in use there beyond
// the starting count was kept by something that should have released it.
class StringHashTableTest : public Quarrion::EngineCore::Testing::CountedValueTest
{
protected:
    void SetUp() override
    {
        CountedValueTest::SetUp();
        iBuffers = StringBuffersInUse();
    }
    void TearDown() override
    {
        CountedValueTest::TearDown();
        EXPECT_EQ(StringBuffersInUse(), iBuffers) << "string buffers not given back";
    }
    // The count at the start of the test; comparing against it, not zero, allows for buffers that
    // were already in use.
    int64_t iBuffers = 0;
};

// A String of size 1: a buffer holding only the NUL, as removing every character in
// place leaves it.
String EmptiedInPlace()
{
    String s("x");
    s.RemoveData(0, 1);
    return s;
}

// Lists the keys by index. A key of size 1 has no characters, so it gets a visible label to tell
// it from other keys in a failure message.
template <typename V>
std::vector<std::string> Keys(const StringHashTable<V>& table)
{
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        keys.push_back(table.GetKeyAt(i)->GetSize() == 1 ? "<size 1>" : table.GetKeyAt(i)->GetBuffer());
    return keys;
}

// Adds keys without values and requires each to be new. A failed ASSERT returns from this helper
// only; the calling test continues.
template <typename V>
void Fill(StringHashTable<V>& table, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        ASSERT_TRUE(table.AddEmpty(String(key))) << key;
}

// The table's order on standard strings, for the model: size first, then unsigned bytes.
struct SizeThenBytes
{
    // Size decides before content: "b" comes before "ab", although plain text order would put "ab"
    // first.
    bool operator()(const std::string& a, const std::string& b) const
    {
        return a.size() != b.size() ? a.size() < b.size() : a < b; // std::string compares as unsigned char
    }
};
} // namespace

TEST_F(StringHashTableTest, OrdersBySizeThenByBytes)
{
    StringHashTable<uint32_t> table;
    // An arbitrary start value: the failed search must leave it untouched.
    uint32_t index = 9;
    EXPECT_FALSE(table.SearchIndex(String("b"), index));
    EXPECT_EQ(index, 9u);
    Fill(table, {"b"});
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"b"}));
    Fill(table, {"abc", "ab", "a", "ba"});
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"a", "b", "ab", "ba", "abc"}));
}

TEST_F(StringHashTableTest, BytesCompareAsUnsignedValuesInEveryMix)
{
    // The keys have equal length and the same first byte, so the second byte alone decides.
    // Compared as signed values, 0x80 and 0xC3 would be negative and sort before 'A'.
    const char* keys[] = {"xA", "xz", "x\xC3", "x\x80", "x\x7F"};
    const std::vector<std::string> sorted = {"xA", "xz", "x\x7F", "x\x80", "x\xC3"};
    // Starts in ascending order, which next_permutation needs in order to run through all 120
    // insertion orders.
    std::vector<uint32_t> order = {0, 1, 2, 3, 4};
    do
    {
        StringHashTable<uint32_t> table;
        for (uint32_t i : order)
            ASSERT_TRUE(table.Add(String(keys[i]), i));
        EXPECT_EQ(Keys(table), sorted);
        for (uint32_t i = 0; i < 5; ++i)
        {
            ASSERT_NE(table.Get(String(keys[i])), nullptr) << keys[i];
            EXPECT_EQ(*table.Get(String(keys[i])), i);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(StringHashTableTest, EmptyKeyAndKeyOfSizeOneAreDistinctAndComeFirst)
{
    // The number of ordinary keys already in the table varies, so the two special keys are
    // inserted in front of none, one or several entries.
    for (uint32_t others : {0u, 1u, 2u, 5u})
    {
        StringHashTable<uint32_t> table;
        const char* names[] = {"a", "bb", "c", "ddd", "e"};
        for (uint32_t i = 0; i < others; ++i)
            table.Add(String(names[i]), i);
        EXPECT_TRUE(table.Add(String(), 100));
        // String() and String("") count as the same key, so both later additions are refused and
        // the value must still be 100 below.
        EXPECT_FALSE(table.Add(String(), 101));
        EXPECT_FALSE(table.Add(String(""), 102));
        EXPECT_TRUE(table.Add(EmptiedInPlace(), 200));
        EXPECT_FALSE(table.AddEmpty(EmptiedInPlace()));
        EXPECT_EQ(table.GetKeyAt(0)->GetSize(), 0u);
        EXPECT_EQ(*table.GetAt(0), 100u);
        EXPECT_EQ(table.GetKeyAt(1)->GetSize(), 1u);
        EXPECT_EQ(*table.GetAt(1), 200u);
        EXPECT_EQ(*table.Get(String()), 100u);
        EXPECT_EQ(*table.Get(EmptiedInPlace()), 200u);
        EXPECT_EQ(table.GetCount(), others + 2);
    }
}

TEST_F(StringHashTableTest, PresentKeyIsRefusedEverywhere)
{
    StringHashTable<CountedValue> table;
    EXPECT_TRUE(table.Add(String("key"), CountedValue(1)));
    EXPECT_FALSE(table.Add(String("key"), CountedValue(2)));
    EXPECT_FALSE(table.AddEmpty(String("key")));
    EXPECT_EQ(table.Get(String("key"))->Get(), 1);
    uint32_t index = 5;
    // For a present key there is no insertion position, and the caller's variable must keep its
    // value.
    EXPECT_FALSE(table.SearchInsertionIndex(String("key"), index));
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(table.Get(String("Key")), nullptr); // case matters
    EXPECT_EQ(table.Get(String("kez")), nullptr);
}

TEST_F(StringHashTableTest, InsertionIndexKeepsTheOrder)
{
    StringHashTable<uint32_t> table;
    Fill(table, {"b", "d", "f", "hh"});
    struct Case
    {
        const char* key;
        uint32_t index;
    };
    // "aa" goes to 3, after the three one-letter keys and before "hh"; "aaa" is longer than "hh"
    // and goes to 4, the end. The search inserts nothing, so the cases do not affect each other.
    for (Case c : {Case{"a", 0}, Case{"c", 1}, Case{"e", 2}, Case{"g", 3}, Case{"aa", 3}, Case{"zz", 4}, Case{"aaa", 4}})
    {
        uint32_t index = 99;
        EXPECT_TRUE(table.SearchInsertionIndex(String(c.key), index)) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
}

TEST_F(StringHashTableTest, KeepsItsOwnCopyOfEachKey)
{
    StringHashTable<CountedValue> table;
    String key("alpha");
    table.Add(key, CountedValue(1));
    // Assigning and then appending to the caller's String must not reach the key inside the table,
    // whether or not the two shared a buffer.
    key = "omega";
    key += "!";
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(table.Get(String("alpha"))->Get(), 1);
    EXPECT_EQ(table.Get(key), nullptr);
}

TEST_F(StringHashTableTest, RemovalKeepsTheOrderAndThePairs)
{
    StringHashTable<String> table;
    for (const char* name : {"one", "two", "three", "four", "five", "six"})
        table.Add(String(name), String(name) + String("!"));
    // The sorted table is one, six, two, five, four, three. Removing "four", then the absent
    // "seven", which must change nothing, and then index 0 drops "four" and "one".
    table.Remove(String("four"));
    table.Remove(String("seven"));
    table.RemoveAt(0);
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"six", "two", "five", "three"}));
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        EXPECT_EQ(std::string(table.GetAt(i)->GetBuffer()), std::string(table.GetKeyAt(i)->GetBuffer()) + "!");
    // The new entry must start with an empty value and not show one left over from a removed
    // entry.
    EXPECT_TRUE(table.AddEmpty(String("ten")));
    EXPECT_EQ(table.Get(String("ten"))->GetSize(), 0u);
}

TEST_F(StringHashTableTest, RemovingEntriesByTheirValuesKeepsTheOrderAndThePairs)
{
    // Every key and value removed is destroyed (the fixture counts the buffers given
    // back), the others stay sorted with their values, and the table works on.
    const struct
    {
        const char* pWhat;
        std::vector<std::string> removed;
    } cases[] = {
        {"none", {}},
        {"the first and the last", {"six", "three"}},
        {"a run in the middle", {"two", "five"}},
        {"all", {"six", "two", "five", "four", "three"}},
    };
    for (const auto& c : cases)
    {
        StringHashTable<String> table;
        for (const char* name : {"two", "three", "four", "five", "six"})
            table.Add(String(name), String(name) + String("!"));
        // The predicate receives just the value, so it strips the final "!" to recover the key
        // that was stored with it.
        table.RemoveEntriesIf([&](const String& value) {
            const std::string text(value.GetBuffer());
            return std::find(c.removed.begin(), c.removed.end(), text.substr(0, text.size() - 1)) != c.removed.end();
        });
        std::vector<std::string> kept;
        // These names are in table order, so the filtered list is the exact expected sequence and
        // needs no sorting.
        for (const char* key : {"six", "two", "five", "four", "three"})
            if (std::find(c.removed.begin(), c.removed.end(), key) == c.removed.end())
                kept.push_back(key);
        EXPECT_EQ(Keys(table), kept) << c.pWhat;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
            EXPECT_EQ(std::string(table.GetAt(i)->GetBuffer()), std::string(table.GetKeyAt(i)->GetBuffer()) + "!")
                << c.pWhat;
        for (const std::string& key : kept)
            EXPECT_NE(table.Get(String(key.c_str())), nullptr) << c.pWhat << ": " << key;
        // At six letters "twelve" is longer than the other keys, so it must land last, even in the
        // case where the table was emptied.
        EXPECT_TRUE(table.Add(String("twelve"), String("twelve!"))) << c.pWhat;
        EXPECT_EQ(Keys(table).back(), "twelve") << c.pWhat;
    }
}

TEST_F(StringHashTableTest, UnsortedTableComparesSizesThenText)
{
    // Refused additions take no position: the five accepted keys have indexes 0 to 4, which puts
    // "abcde" at 4. "abcd" and "abcD" have equal sizes and differ only in the last character, so
    // the text itself must be compared.
    HashTable<String, uint32_t> table;
    EXPECT_TRUE(table.Add(String(), 1));
    EXPECT_FALSE(table.Add(String(""), 2));
    EXPECT_TRUE(table.Add(EmptiedInPlace(), 3));
    EXPECT_TRUE(table.Add(String("abcd"), 4));
    EXPECT_TRUE(table.Add(String("abcD"), 5));
    EXPECT_TRUE(table.Add(String("abcde"), 6));
    EXPECT_FALSE(table.Add(String("abcd"), 7));
    EXPECT_EQ(*table.Get(String("abcD")), 5u);
    EXPECT_EQ(*table.Get(EmptiedInPlace()), 3u);
    EXPECT_STREQ(table.GetKeyAt(4)->GetBuffer(), "abcde"); // insertion order
}

// Random operations against std::map with the same order: same entries in the same
// order, each value with its key; every key and value released exactly once.
TEST_F(StringHashTableTest, BehavesAsAnOrderedMapUnderRandomOperations)
{
    // Includes bytes on both sides of 0x80, so a signed comparison would disagree with the model's
    // order.
    const char alphabet[] = {'a', 'b', 'Z', '\x7F', '\x80', '\xE9'};
    auto randomKey = [&](std::mt19937_64& random) {
        // Lengths 0 to 4 over six characters allow 1 + 6 + 36 + 216 + 1296 = 1555 keys, few enough
        // for keys to repeat and hit present entries often.
        uint32_t length = random() % 5;
        if (random() % 50 == 0)
            length = 64 + random() % 3; // beyond the pools: allocator blocks
        std::string key;
        // Long keys use just 'a' and 'b'; short ones draw from the whole alphabet.
        for (uint32_t i = 0; i < length; ++i)
            key += alphabet[random() % (length > 4 ? 2 : std::size(alphabet))];
        return key;
    };
    // Converting through c_str keeps the whole key because the alphabet has no NUL. The order
    // passed here must match the table's own, or the comparison by index would fail on correct
    // contents.
    Quarrion::EngineCore::Testing::RunAgainstOrderedMap<StringHashTable<CountedValue>, std::string, SizeThenBytes>(
        4242, 100000, randomKey, [](const std::string& key) { return String(key.c_str()); },
        [](const String& a, const std::string& b) { return a.GetBuffer() == b; });
}
