/*
 * Checks the templates that allocate, construct and free single objects and arrays. Two measures
 * are used: the block and byte counters of Memory, and the construction and destruction counts of
 * CountedValue. The fixture notes the Memory counters before each test, so the expectations are
 * differences from that start. FreeArray is given no element count, so the byte balance after it
 * depends on the count stored in front of the array.
 */
#include "EngineCore/LowLevel/Core/Memory.h"

#include "Tests/EngineCore/LowLevel/Core/CountedValue.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Testing::Aligned16;
using Quarrion::EngineCore::Testing::CountedValue;
using Quarrion::EngineCore::Testing::Oversized;

namespace
{
class MemoryTemplates : public Quarrion::EngineCore::Testing::CountedValueTest
{
protected:
    void SetUp() override
    {
        // The base runs first, so whatever it may allocate is already in the starting values and
        // is not charged to the test.
        CountedValueTest::SetUp();
        iCount = Memory::GetAllocCount();
        iSize = Memory::GetAllocSize();
    }
    // Blocks and bytes allocated since the test started.
    int64_t Blocks() const { return int64_t(Memory::GetAllocCount()) - iCount; }
    // Both values are widened to signed 64 bits before the subtraction, so giving back too much
    // shows as a negative number instead of a wrapped one.
    int64_t Bytes() const { return int64_t(Memory::GetAllocSize()) - iSize; }

    uint32_t iCount = 0;
    uint32_t iSize = 0;
};
} // namespace

TEST_F(MemoryTemplates, AllocArrayOfNothingTakesNoBlockAndFreeArrayRefusesIt)
{
    // The pointer starts out non-null, and is never dereferenced, to show that AllocArray itself
    // sets it to null although the call succeeds.
    CountedValue* array = reinterpret_cast<CountedValue*>(this);
    EXPECT_TRUE(Memory::AllocArray(array, 0, true, __FILE__, __LINE__, kMemoryCategoryAI));
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(Blocks(), 0);
    EXPECT_FALSE(Memory::FreeArray(array, true));
    EXPECT_EQ(CountedValue::iConstructions, 0);
}

TEST_F(MemoryTemplates, ArrayBlockRecordsItsCountAndIsReleasedWithItsExactSize)
{
    CountedValue* array = nullptr;
    ASSERT_TRUE(Memory::AllocArray(array, 3, true, __FILE__, __LINE__, kMemoryCategoryDefault));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(Memory::GetArrayCount(array), 3u);
    uint32_t wordInFront;
    // The count occupies the 4 bytes directly before the first element, whatever the full size of
    // the header is.
    std::memcpy(&wordInFront, reinterpret_cast<uint8_t*>(array) - 4, 4);
    EXPECT_EQ(wordInFront, 3u);
    EXPECT_EQ(Blocks(), 1);
    // The header is part of the counted bytes, so FreeArray has to add it back to the size for the
    // counter to return to 0.
    EXPECT_EQ(Bytes(), int64_t(3 * sizeof(CountedValue) + Memory::kArrayHeaderSize));
    EXPECT_EQ(CountedValue::iConstructions, 3);

    array[1] = CountedValue(7);
    EXPECT_TRUE(Memory::FreeArray(array, true));
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(Blocks(), 0);
    EXPECT_EQ(Bytes(), 0);
}

TEST_F(MemoryTemplates, ConstructAndDestroyAreTheCallersChoice)
{
    CountedValue* array = nullptr;
    ASSERT_TRUE(Memory::AllocArray(array, 4, false, __FILE__, __LINE__, kMemoryCategoryDefault));
    EXPECT_EQ(CountedValue::iConstructions, 0);
    // No constructor ran on this memory, so the destroy flag has to be false as well.
    EXPECT_TRUE(Memory::FreeArray(array, false));
    EXPECT_EQ(CountedValue::iDestructions, 0);

    CountedValue* object = nullptr;
    ASSERT_TRUE(Memory::Alloc(object, false, __FILE__, __LINE__, kMemoryCategoryDefault));
    EXPECT_EQ(CountedValue::iConstructions, 0);
    // A single object has no header: only its own size is counted.
    EXPECT_EQ(Bytes(), int64_t(sizeof(CountedValue)));
    Memory::Free(object, false);
    EXPECT_EQ(CountedValue::iDestructions, 0);
    EXPECT_EQ(Bytes(), 0);
}

TEST_F(MemoryTemplates, FreeDestroysOnceAndNullsThePointer)
{
    CountedValue* object = nullptr;
    ASSERT_TRUE(Memory::Alloc(object, true, __FILE__, __LINE__, kMemoryCategoryNetwork));
    EXPECT_EQ(CountedValue::iConstructions, 1);
    *object = CountedValue(3);
    Memory::Free(object, true);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CountedValue::iDestructions, 2); // the temporary and the object
    EXPECT_EQ(Blocks(), 0);
    EXPECT_EQ(Bytes(), 0);
    // The first Free left the pointer null, so this second one must neither destroy nor release
    // anything.
    Memory::Free(object, true);
    EXPECT_EQ(CountedValue::iDestructions, 2);
}

TEST_F(MemoryTemplates, ConstructObjectOnNullDoesNothing)
{
    Memory::ConstructObject(static_cast<CountedValue*>(nullptr));
    EXPECT_EQ(CountedValue::iConstructions, 0);
}

TEST_F(MemoryTemplates, ConstructObjectLeavesTheBytesOfAPlainType)
{
    // A plain type must not be zeroed, so the pattern has to survive the call.
    uint32_t value = 0xDEADBEEF;
    Memory::ConstructObject(&value);
    EXPECT_EQ(value, 0xDEADBEEFu);
}

TEST_F(MemoryTemplates, ArrayTooLargeForTheAllocatorFailsWithNullAndNothingCounted)
{
    Oversized* big = reinterpret_cast<Oversized*>(this);
    EXPECT_FALSE(Memory::AllocArray(big, 4, false, __FILE__, __LINE__, kMemoryCategoryDefault));
    EXPECT_EQ(big, nullptr);
    uint64_t* words = reinterpret_cast<uint64_t*>(this);
    // 0x20000000 elements of 8 bytes make 2^32 bytes, which would wrap to 0 in 32 bits. The
    // request must fail rather than yield a tiny block.
    EXPECT_FALSE(Memory::AllocArray(words, 0x20000000u, false, __FILE__, __LINE__, kMemoryCategoryDefault));
    EXPECT_EQ(words, nullptr);
    EXPECT_EQ(Blocks(), 0);
    EXPECT_EQ(Bytes(), 0);
}

TEST_F(MemoryTemplates, ArrayElementsKeepTheirAlignment)
{
    Aligned16* array = nullptr;
    ASSERT_TRUE(Memory::AllocArray(array, 5, true, __FILE__, __LINE__, kMemoryCategoryDefault));
    for (uint32_t i = 0; i < 5; ++i)
    {
        // The header shifts the first element away from the start of the block, so its size must
        // keep the type's alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array + i) % alignof(Aligned16), 0u);
        array[i].fValue = i;
    }
    EXPECT_TRUE(Memory::FreeArray(array, true));
}
