/*
 * Checks the allocation functions in the style of malloc, calloc, realloc and free that sit on the
 * engine's counted Memory. The tests read the global allocation counters before a step and compare
 * them after it, so a block that is not given back, or one allocated by a refused request, shows
 * up as a difference. That holds only while nothing else allocates through Memory between the two
 * readings.
 */
#include "EngineCore/External/OGG/OGGMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore::Tests
{
namespace
{

bool IsAligned(const void* block)
{
    return reinterpret_cast<uintptr_t>(block) % 16 == 0;
}

TEST(OGGMemoryWrapper, BlocksAreAlignedCountedAndGivenBackWhole)
{
    const uint32_t count = Memory::GetAllocCount();
    const uint32_t size = Memory::GetAllocSize();
    void* block = OGGMemoryWrapper_malloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block));
    EXPECT_EQ(Memory::GetAllocCount(), count + 1);
    // The header counts as part of the block: a request for 100 bytes raises the size by 100 plus
    // kOGGMemoryHeaderSize.
    EXPECT_EQ(Memory::GetAllocSize(), size + 100 + kOGGMemoryHeaderSize);
    OGGMemoryWrapper_free(block);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
    EXPECT_EQ(OGGMemoryWrapper_malloc(0), nullptr);
    OGGMemoryWrapper_free(nullptr);
}

TEST(OGGMemoryWrapper, CallocZeroesAndRefusesAnOverflowingProduct)
{
    auto* block = static_cast<uint8_t*>(OGGMemoryWrapper_calloc(7, 9));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(block[i], 0) << i;
    OGGMemoryWrapper_free(block);
    // The wrapped products would be 8 bytes and 0: the caller asked for far more.
    const uint32_t count = Memory::GetAllocCount();
    EXPECT_EQ(OGGMemoryWrapper_calloc(SIZE_MAX / 8 + 2, 8), nullptr);
    EXPECT_EQ(OGGMemoryWrapper_calloc(SIZE_MAX / 2 + 1, 16), nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(OGGMemoryWrapper_calloc(0, 16), nullptr);
    EXPECT_EQ(OGGMemoryWrapper_calloc(16, 0), nullptr);
}

TEST(OGGMemoryWrapper, ReallocActsAsMallocGrowsKeepingBytesAndFreesAtZero)
{
    const uint32_t count = Memory::GetAllocCount();
    auto* block = static_cast<uint8_t*>(OGGMemoryWrapper_realloc(nullptr, 8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count + 1);
    std::memcpy(block, "abcdefgh", 8);
    auto* grown = static_cast<uint8_t*>(OGGMemoryWrapper_realloc(block, 4096));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(IsAligned(grown));
    EXPECT_EQ(std::memcmp(grown, "abcdefgh", 8), 0);
    // Growing may move the bytes to a new block, but the old one must then be given back, so one
    // live allocation remains.
    EXPECT_EQ(Memory::GetAllocCount(), count + 1);
    auto* shrunk = static_cast<uint8_t*>(OGGMemoryWrapper_realloc(grown, 3));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "abc", 3), 0);
    // A size of zero frees the block and returns null, so shrunk must not be freed again.
    EXPECT_EQ(OGGMemoryWrapper_realloc(shrunk, 0), nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
