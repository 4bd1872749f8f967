/*
 * Checks a growable array for its contents, its capacity after each kind of growth, and the number
 * of elements it constructs and destroys. Elements that count their own lives and own a small
 * allocation show up a missed or doubled destructor call, while the allocator's totals show when
 * storage is kept or returned. The early tests fix one rule each, with small worked cases. The
 * later ones combine them, first in a long random run against a standard vector and then with
 * strings that own buffers.
 */
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "Tests/EngineCore/LowLevel/Core/CountedValue.h"

#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::Aligned16;
using Quarrion::EngineCore::Testing::Aligned8;
using Quarrion::EngineCore::Testing::CountedValue;
using Quarrion::EngineCore::Testing::NearlyOversized;
using Quarrion::EngineCore::Testing::Oversized;
using Quarrion::EngineCore::Testing::StringBuffersInUse;

namespace
{
using CountedArray = Array<CountedValue, kMemoryCategoryAI>;

// Adds nothing to the shared base; it only gives these tests their own suite name.
class ArrayTest : public Quarrion::EngineCore::Testing::CountedValueTest
{
};

// Copies the elements out as plain integers, so that a comparison creates no counted elements and
// leaves the construction and destruction totals alone.
std::vector<int> Contents(const CountedArray& array)
{
    std::vector<int> values;
    for (const CountedValue& value : array)
        values.push_back(value.Get());
    return values;
}

// Appends to what is there and does not replace it. Each value passes through a temporary that is
// destroyed as well, so tests that count destructions take their starting figure after this call.
void Fill(CountedArray& array, std::initializer_list<int> values)
{
    for (int value : values)
        array.Add(CountedValue(value));
}

// The word in front of the first slot, as the allocator's size is read back from it.
template <typename T, unsigned char category>
uint32_t StorageWord(const Array<T, category>& array)
{
    // The array keeps its capacity and the allocator keeps its own count in front of the block.
    // The two must agree after each reallocation. The tests ask for it only when the array holds a
    // block.
    return Memory::GetArrayCount(array.GetItems());
}
} // namespace

TEST_F(ArrayTest, FirstAddTakesABlockOfFourSlots)
{
    // Taken before the array exists, so the difference at the end is what the array and its single
    // element cost. The temporary passed to Add has already returned its own integer by then,
    // which is why only one is counted.
    uint32_t size = Memory::GetAllocSize();
    CountedArray array;
    EXPECT_EQ(array.GetItems(), nullptr);
    EXPECT_EQ(array.Add(CountedValue(1)), 0u);
    EXPECT_EQ(array.GetCapacity(), 4u);
    EXPECT_EQ(StorageWord(array), 4u);
    // The block and the value the element owns.
    EXPECT_EQ(Memory::GetAllocSize() - size, 4 * sizeof(CountedValue) + Memory::kArrayHeaderSize + sizeof(int));
}

TEST_F(ArrayTest, AppendingGrowsByDoublingThenByHalfTheCapacity)
{
    Array<uint32_t> array;
    std::vector<uint32_t> capacities;
    // One append more than 10368, so that the last growth, to 15552, takes place. Up to 1024 a
    // full array doubles; from 2048 on it adds half: 2048 + 1024 = 3072, then 3072 + 1536 = 4608.
    for (uint32_t i = 0; i < 10369; ++i)
    {
        uint32_t before = array.GetCapacity();
        ASSERT_EQ(array.Add(i), i);
        if (array.GetCapacity() != before)
            capacities.push_back(array.GetCapacity());
        ASSERT_EQ(StorageWord(array), array.GetCapacity());
    }
    EXPECT_EQ(capacities,
              (std::vector<uint32_t>{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072, 4608, 6912, 10368, 15552}));
    // Each of the growths after the first moved the elements to a larger block, so they are all
    // read back once at the end.
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        ASSERT_EQ(array[i], i);
}

TEST_F(ArrayTest, GrowTakesTheStepOfThePolicyOrTheSlotsAsked)
{
    // Asking for 0 slots means one step of the policy. Otherwise the larger of the request and
    // half the capacity is added: 100 with 10 gives 150 because half is 50, while 100 with 51
    // gives 151.
    struct Case
    {
        uint32_t capacity, n, expected;
    };
    // Asked slots below half the capacity take half the capacity; an empty array gets
    // exactly the slots asked.
    for (Case c : {Case{0, 0, 4}, Case{4, 0, 8}, Case{1023, 0, 2046}, Case{1024, 0, 2048}, Case{2048, 0, 3072},
                   Case{4096, 0, 6144}, Case{4, 10, 14}, Case{0, 3, 3}, Case{100, 10, 150}, Case{100, 51, 151},
                   Case{0, 5000, 5000}})
    {
        Array<uint16_t> array;
        if (c.capacity > 0)
        {
            // From empty, a request is met exactly, which makes this a way to reach the starting
            // capacity of the case.
            ASSERT_TRUE(array.Grow(c.capacity));
            // One element that has to survive the next growth. It fits in the block just taken, so
            // the capacity stays that of the case.
            array.Add(42);
        }
        EXPECT_TRUE(array.Grow(c.n));
        EXPECT_EQ(array.GetCapacity(), c.expected) << "from " << c.capacity << " by " << c.n;
        EXPECT_EQ(StorageWord(array), c.expected);
        if (c.capacity > 0)
        {
            EXPECT_EQ(array[0], 42);
        }
    }
}

// A plain record of 64 bytes: copying the storage, not taking blocks, is then the cost
// that a growth policy decides.
struct WideRecord
{
    uint32_t aWords[16];
};

TEST_F(ArrayTest, LongRunsOfAppendsAndSmallGrowsTakeLinearTime)
{
    // Appending one by one, or growing by a few slots before each append, copies each
    // element a bounded number of times: sixteen times the elements take about sixteen
    // times as long (about 256 times when every growth copies the whole block).
    auto fill = [](uint32_t n) {
        Array<WideRecord> added;
        Array<WideRecord> grown;
        WideRecord record{};
        for (uint32_t i = 0; i < n; ++i)
        {
            record.aWords[0] = i;
            added.Add(record);
            // Asks for two slots only when full. The array still speeds up, because half the
            // capacity soon exceeds the request: 2, 4, 6, 9 slots and so on. Were the request
            // always taken literally, the copying would grow with the square of the count.
            if (grown.GetCount() == grown.GetCapacity())
                grown.Grow(2);
            grown.Add(record);
        }
        // The last record holds n - 1, so the final terms cancel and the result is 2n, for example
        // 1000 for 500 elements. Using the stored value also ties the result to what was written.
        return added.GetCount() + grown.GetCount() + grown[n - 1].aWords[0] - (n - 1);
    };
    const uint32_t counts[2] = {500, 8000};
    auto time = [&](int k) {
        const uint32_t n = counts[k];
        return Quarrion::Tests::ShortestSeconds([&] { EXPECT_EQ(fill(n), 2 * n); }, 5);
    };
    const auto times = Quarrion::Tests::ShortestInTurns(64.0, 0.05, time);
    // The limit of 64 lies well between the factor of about 16 for linear work and about 256 for
    // quadratic work. The fixed 0.05 s absorbs noise when the times are tiny.
    EXPECT_LT(times.fSecond, 64 * times.fFirst + 0.05) << times.fFirst << " s against " << times.fSecond << " s";
}

TEST_F(ArrayTest, AddEmptyAppendsConstructedOrRawSlots)
{
    CountedArray array;
    // Adding no elements returns the current count and takes no storage.
    EXPECT_EQ(array.AddEmpty(0, true), 0u);
    EXPECT_EQ(array.GetItems(), nullptr);
    EXPECT_EQ(array.AddEmpty(5, true), 0u);
    EXPECT_EQ(array.GetCount(), 5u);
    // The policy's steps are followed until the elements fit, 4 and then 8. This differs from
    // Grow, which would give an empty array exactly the 5 slots asked for.
    EXPECT_EQ(array.GetCapacity(), 8u);
    EXPECT_EQ(CountedValue::iConstructions, 5);
    EXPECT_EQ(Contents(array), (std::vector<int>{-1, -1, -1, -1, -1}));

    Array<uint8_t> bytes;
    EXPECT_EQ(bytes.AddEmpty(1025, false), 0u);
    EXPECT_EQ(bytes.GetCapacity(), 2048u); // as many steps as appending one by one
    EXPECT_EQ(bytes.AddEmpty(3, false), 1025u);
    EXPECT_EQ(bytes.AddEmpty(5000, false), 1028u);
    // The array holds 1028 elements and needs room for 6028, so it steps from 2048 through 3072
    // and 4608 to 6912, in a single call.
    EXPECT_EQ(bytes.GetCapacity(), 6912u);
}

TEST_F(ArrayTest, InsertAtMovesLaterElementsUp)
{
    CountedArray array;
    Fill(array, {1, 2});
    EXPECT_TRUE(array.InsertAt(0, CountedValue(9)));
    // Index 3 equals the count at this point, so this insertion is an append. The last one, into a
    // full block of four, has to grow and shift at once.
    EXPECT_TRUE(array.InsertAt(3, CountedValue(8)));
    EXPECT_TRUE(array.InsertAt(2, CountedValue(7)));
    EXPECT_EQ(Contents(array), (std::vector<int>{9, 1, 7, 2, 8}));
}

TEST_F(ArrayTest, RemoveAtDestroysOnlyTheRunAndIgnoresRunsOutside)
{
    CountedArray array;
    Fill(array, {1, 2, 3, 4});
    // Starting figure for the removal. Exactly two destructions must follow: the element 4 is
    // moved down into the gap without a destructor call for its old slot.
    int64_t destroyed = CountedValue::iDestructions;
    array.RemoveAt(1, 2);
    EXPECT_EQ(CountedValue::iDestructions - destroyed, 2);
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 4}));
    EXPECT_EQ(array.GetCapacity(), 4u);

    Fill(array, {5, 6});
    struct Case
    {
        uint32_t index, n;
    };
    // With four elements, a run that reaches past the end is ignored whole and not shortened: 3
    // and 2 would end at 5. The last two cases add up to 0 and 1 in 32 bits, so a plain sum would
    // make them look as if they fitted.
    for (Case c : {Case{3, 2}, Case{1, 0}, Case{4, 1}, Case{5, 1}, Case{1, 0xFFFFFFFF}, Case{0xFFFFFFFF, 2}})
    {
        array.RemoveAt(c.index, c.n);
        EXPECT_EQ(Contents(array), (std::vector<int>{1, 4, 5, 6})) << c.index << " " << c.n;
    }
    array.RemoveAt(3, 1);
    array.RemoveAt(0, 1);
    EXPECT_EQ(Contents(array), (std::vector<int>{4, 5}));
}

TEST_F(ArrayTest, RemoveAllKeepsOrReleasesTheStorage)
{
    CountedArray array;
    Fill(array, {1, 2, 3, 4, 5});
    // Six blocks belong to the array here: its storage and one integer for each of the five
    // elements.
    uint32_t blocks = Memory::GetAllocCount();
    array.RemoveAll(false);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 8u);
    EXPECT_EQ(Memory::GetAllocCount(), blocks - 5); // only the values the elements owned
    // Eight elements fill the kept storage without growing it, so only their eight integers are
    // new: 5 fewer and then 8 more is 3 above the starting figure.
    Fill(array, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Memory::GetAllocCount(), blocks + 3);
    array.RemoveAll(true);
    EXPECT_EQ(array.GetItems(), nullptr);
    EXPECT_EQ(array.GetCapacity(), 0u);
    // The eight integers and the storage go, nine blocks in all, which takes the total from 3
    // above to 6 below.
    EXPECT_EQ(Memory::GetAllocCount(), blocks - 6);
}

TEST_F(ArrayTest, FreeExtraTrimsToTheCount)
{
    CountedArray array;
    Fill(array, {1, 2, 3, 4, 5});
    array.FreeExtra();
    EXPECT_EQ(array.GetCapacity(), 5u);
    EXPECT_EQ(StorageWord(array), 5u);
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 2, 3, 4, 5}));
    // The same address afterwards shows that an array without spare slots is not reallocated.
    const CountedValue* items = array.GetItems();
    array.FreeExtra(); // count = capacity: nothing
    EXPECT_EQ(array.GetItems(), items);
    array.RemoveAll(false);
    // With no elements left, trimming gives the block back altogether instead of keeping one of
    // zero slots.
    array.FreeExtra();
    EXPECT_EQ(array.GetItems(), nullptr);
    EXPECT_EQ(array.GetCapacity(), 0u);
}

TEST_F(ArrayTest, CopyReusesTheStorageAndGrowsToExactlyTheSourceCount)
{
    CountedArray source;
    Fill(source, {1, 2, 3});
    CountedArray large;
    large.Grow(16);
    Fill(large, {7, 7, 7, 7, 7});
    EXPECT_TRUE(large.Copy(source));
    // The target already had room, so it keeps its 16 slots, and its five old elements give way to
    // the three copied ones.
    EXPECT_EQ(large.GetCapacity(), 16u);
    EXPECT_EQ(Contents(large), (std::vector<int>{1, 2, 3}));

    CountedArray small;
    small.Grow(2);
    EXPECT_TRUE(small.Copy(source));
    // Too small at 2 slots, the target takes exactly the source's count of 3, not the 4 that a
    // growth step would give.
    EXPECT_EQ(small.GetCapacity(), 3u);
    EXPECT_EQ(Contents(small), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Contents(source), (std::vector<int>{1, 2, 3}));

    CountedArray empty;
    EXPECT_TRUE(small.Copy(empty));
    EXPECT_EQ(small.GetCount(), 0u);
    // Copying an empty array removes the elements but keeps the storage.
    EXPECT_EQ(small.GetCapacity(), 3u);
}

TEST_F(ArrayTest, CopyOntoItselfLeavesTheContents)
{
    CountedArray array;
    Fill(array, {1, 2, 3});
    // A copy normally destroys the target's elements first, and here those are also the source. An
    // unchanged total shows that the self-copy is recognised before that happens, both through
    // Copy and through the assignment operator.
    int64_t destroyed = CountedValue::iDestructions;
    EXPECT_TRUE(array.Copy(array));
    CountedArray& alias = array;
    array = alias;
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(CountedValue::iDestructions, destroyed);
}

TEST_F(ArrayTest, CopyConstructionAndAssignmentCopyTheElements)
{
    CountedArray array;
    Fill(array, {4, 5});
    CountedArray copy(array);
    CountedArray assigned;
    assigned = array;
    // Changed after both copies were made. They must keep 4, which shows that the elements were
    // duplicated and not shared.
    array[0] = CountedValue(6);
    EXPECT_EQ(Contents(copy), (std::vector<int>{4, 5}));
    EXPECT_EQ(Contents(assigned), (std::vector<int>{4, 5}));
}

TEST_F(ArrayTest, AddIfNotPresentAppendsOnlyNewValues)
{
    CountedArray array;
    EXPECT_TRUE(array.AddIfNotPresent(CountedValue(3)));
    EXPECT_TRUE(array.AddIfNotPresent(CountedValue(4)));
    EXPECT_FALSE(array.AddIfNotPresent(CountedValue(3)));
    // The argument is a reference into the array itself and must be found like a value from
    // outside.
    EXPECT_FALSE(array.AddIfNotPresent(array[1]));
    EXPECT_EQ(Contents(array), (std::vector<int>{3, 4}));
}

TEST_F(ArrayTest, ValuesTakenFromTheArrayItselfSurviveGrowthAndMoves)
{
    CountedArray array;
    Fill(array, {1, 2, 3, 4}); // full: the next Add grows and frees the old block
    // The argument lives in the block that this call replaces, so its value has to be secured
    // before the old block goes.
    EXPECT_EQ(array.Add(array[0]), 4u);
    EXPECT_TRUE(array.InsertAt(1, array[3]));   // moves up before it is read
    EXPECT_TRUE(array.InsertAt(3, array[0]));   // stays in place
    EXPECT_TRUE(array.InsertAt(2, array[2]));   // the slot it is inserted into
    // Step by step: 1 2 3 4 1, then 1 4 2 3 4 1, then 1 4 2 1 3 4 1, then 1 4 2 2 1 3 4 1. Each
    // insertion must use the value the argument had when the call was made, even if its slot has
    // moved since.
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 4, 2, 2, 1, 3, 4, 1}));
    EXPECT_EQ(array.GetCapacity(), 8u);
    EXPECT_TRUE(array.InsertAt(0, array[7])); // full again
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 1, 4, 2, 2, 1, 3, 4, 1}));
}

TEST_F(ArrayTest, FailedGrowthReportsAndChangesNothing)
{
    Array<Oversized> huge;
    // Not even one slot of this type can be allocated, so the fallback to a smaller step fails
    // too.
    EXPECT_FALSE(huge.Grow(0));
    EXPECT_EQ(huge.AddEmpty(1, false), Array<Oversized>::kInvalidIndex);
    EXPECT_EQ(huge.GetCount(), 0u);
    EXPECT_EQ(huge.GetItems(), nullptr);

    CountedArray array;
    Fill(array, {1, 2, 3, 4});
    const CountedValue* items = array.GetItems();
    // 4 + 0xFFFFFFFF wraps to 3 in 32 bits and must not pass for a small request. The request on
    // the next line does not wrap, at 0xFFFFFFF4 slots, but no block can hold that many.
    EXPECT_FALSE(array.Grow(0xFFFFFFFF));
    EXPECT_EQ(array.AddEmpty(0xFFFFFFF0, true), CountedArray::kInvalidIndex);
    EXPECT_EQ(array.GetItems(), items);
    EXPECT_EQ(array.GetCapacity(), 4u);
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ArrayTest, GrowthThatCannotTakeItsStepTakesExactlyTheSlotsNeeded)
{
    // The policy's first step, four slots of 1100 MiB, passes the allocator's 32-bit
    // block size; one slot fits. The slot is left unconstructed, so nothing is touched.
    Array<NearlyOversized> appended;
    // Four slots would need 4400 MiB, above the 4096 MiB that 32 bits can express. After that
    // refusal the array retries with just the one slot required.
    ASSERT_EQ(appended.AddEmpty(1, false), 0u);
    EXPECT_EQ(appended.GetCapacity(), 1u);
    // Returned before the second array takes its own block, so the two of 1100 MiB are not held at
    // the same time.
    appended.RemoveAll(true);
    Array<NearlyOversized> grown;
    EXPECT_TRUE(grown.Grow(0));
    EXPECT_EQ(grown.GetCapacity(), 1u);
}

TEST_F(ArrayTest, ElementsOfEightAndSixteenByteAlignmentStayAligned)
{
    Array<Aligned8> eights;
    Array<Aligned16> sixteens;
    for (uint32_t i = 0; i < 100; ++i)
    {
        // Inserting in the middle makes the elements move both within a block and from one block
        // to the next. The word in front of the first slot must not push them off their alignment
        // in either case.
        eights.InsertAt(i / 2, Aligned8{i});
        sixteens.InsertAt(i / 3, Aligned16{static_cast<long double>(i)});
    }
    sixteens.RemoveAt(10, 5);
    // Moves the remaining 95 elements to a block of exactly that size, whose first slot must be
    // aligned as well.
    sixteens.FreeExtra();
    for (const Aligned8& e : eights)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&e) % alignof(Aligned8), 0u);
    for (const Aligned16& s : sixteens)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&s) % alignof(Aligned16), 0u);
    // 1000 is above the values inserted, so it counts as new and forces a growth of the trimmed
    // block.
    EXPECT_TRUE(sixteens.AddIfNotPresent(Aligned16{1000}));
}

// Random operations against std::vector: same contents in the same order after every
// step, and every element constructed is destroyed once.
TEST_F(ArrayTest, BehavesAsAVectorUnderRandomOperations)
{
    // A fixed seed gives the same run of operations each time, so a failure reported with its step
    // number can be reproduced.
    std::mt19937 random(20240611);
    CountedArray array;
    CountedArray other;
    std::vector<int> model;
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    for (int step = 0; step < 100000; ++step)
    {
        int value = static_cast<int>(pick(1000));
        uint32_t count = static_cast<uint32_t>(model.size());
        // Above 300 elements two more numbers can be drawn, and both fall to the removal case.
        // That raises its share from 2 in 10 to 4 in 12 and keeps the array from growing without
        // limit.
        uint32_t op = pick(count > 300 ? 12 : 10);
        switch (op)
        {
        case 0:
        case 1:
            ASSERT_EQ(array.Add(CountedValue(value)), count);
            model.push_back(value);
            break;
        case 2:
        {
            // The range includes the count itself, so appending through InsertAt is covered as
            // well.
            uint32_t index = pick(count + 1);
            ASSERT_TRUE(array.InsertAt(index, CountedValue(value)));
            model.insert(model.begin() + index, value);
            break;
        }
        case 3:
        {
            // Zero is possible, and then too the index returned is the current count. New elements
            // hold -1, as the model records.
            uint32_t n = pick(4);
            ASSERT_EQ(array.AddEmpty(n, true), count);
            model.insert(model.end(), n, -1);
            break;
        }
        case 4:
            // Needs an element to copy from; on an empty array the random index would also be a
            // remainder by zero.
            if (count > 0)
            {
                uint32_t source = pick(count);
                uint32_t index = pick(count + 1);
                ASSERT_TRUE(array.InsertAt(index, array[source]));
                int copied = model[source];
                model.insert(model.begin() + index, copied);
            }
            break;
        case 5:
        {
            bool present = std::find(model.begin(), model.end(), value) != model.end();
            ASSERT_EQ(array.AddIfNotPresent(CountedValue(value)), !present);
            if (!present)
                model.push_back(value);
            break;
        }
        case 6:
            if (pick(50) == 0)
            {
                // Now and then the contents are set aside and the array is emptied, half the time
                // giving up its storage. The other branch brings the saved contents back, which
                // are empty if nothing has been saved yet.
                other.Copy(array);
                array.RemoveAll(pick(2) == 0);
                model.clear();
            }
            else if (pick(20) == 0)
            {
                array.Copy(other);
                model.clear();
                for (const CountedValue& v : other)
                    model.push_back(v.Get());
            }
            break;
        case 7:
            array.FreeExtra();
            // Holds for an empty array too, where both are zero. The next append then has to grow
            // from a full block.
            ASSERT_EQ(array.GetCapacity(), count);
            break;
        default:
        {
            // Index and length can both run past the end. The model removes something only when
            // the whole run fits, which repeats the rule that other runs are ignored; the sum is
            // made in 64 bits so that it cannot wrap.
            uint32_t index = pick(count + 2);
            uint32_t n = pick(5);
            array.RemoveAt(index, n);
            if (n > 0 && uint64_t(index) + n <= count)
                model.erase(model.begin() + index, model.begin() + index + n);
            break;
        }
        }
        ASSERT_EQ(array.GetCount(), model.size()) << "step " << step;
        ASSERT_LE(array.GetCount(), array.GetCapacity());
        // Comparing the contents copies the whole array, so it is done on each 97th step and after
        // the insertions of the array's own elements, while the counts are compared at each step.
        if (step % 97 == 0 || op == 4)
        {
            ASSERT_EQ(Contents(array), model) << "step " << step;
        }
    }
    ASSERT_EQ(Contents(array), model);
    // Elements still alive must be exactly those in the two arrays. A higher figure means a missed
    // destructor call, a lower one a doubled call.
    EXPECT_EQ(CountedValue::GetLiveCount(), int64_t(array.GetCount() + other.GetCount()));
}

TEST_F(ArrayTest, StringElementsKeepTheirBuffersThroughMovesAndReleaseThemOnce)
{
    // Starting figure for the test. The inner scope ends before it is compared again, so both
    // arrays are destroyed by then.
    int64_t buffers = StringBuffersInUse();
    const std::string longText(70, 'L'); // beyond the pools: an allocator block
    {
        Array<String, kMemoryCategoryAI> array;
        for (const char* text : {"alpha", "beta", longText.c_str(), "delta"})
            array.Add(String(text));
        EXPECT_TRUE(array.InsertAt(1, String("inserted")));
        // Index 3 holds the long text at this point, so it now exists twice, each with its own
        // buffer. The removal that follows takes out "inserted" and "beta".
        EXPECT_TRUE(array.InsertAt(0, array[3]));
        array.RemoveAt(2, 2);
        EXPECT_EQ(array.AddEmpty(2, true), 4u);
        std::vector<std::string> texts;
        for (const String& s : array)
            texts.push_back(s.GetBuffer());
        EXPECT_EQ(texts, (std::vector<std::string>{longText, "alpha", longText, "delta", "", ""}));
        EXPECT_EQ(array[4].GetSize(), 0u);

        Array<String, kMemoryCategoryAI> copy;
        // An element that the copy has to release; its buffer would otherwise show in the final
        // figure.
        copy.Add(String("dropped"));
        copy.Copy(array);
        // Gives the copy a text of its own, and the original must still read the long one.
        copy[0] = "changed";
        EXPECT_STREQ(array[0].GetBuffer(), longText.c_str());
        array.FreeExtra();
        array.RemoveAll(false);
        // The emptied array keeps its block, which counts along with the block of the copy. The
        // copy has six elements, but its two empty strings hold no buffer, which leaves four.
        EXPECT_EQ(StringBuffersInUse(), buffers + 2 + 4); // both blocks and the four texts of the copy
    }
    EXPECT_EQ(StringBuffersInUse(), buffers);
}
