/*
 * Checks the JPG allocation wrapper by reading the engine's block and byte counters before and
 * after its calls. Comparing differences instead of absolute values keeps the tests independent of
 * whatever is already allocated.
 */
#include "EngineCore/External/JPG/JPGMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace Quarrion::EngineCore;

TEST(JPGMemoryWrapper, BlocksAreAccountedAlignedAndGivenBackWhole)
{
    const uint32_t blocks = Memory::GetAllocCount();
    const uint32_t bytes = Memory::GetAllocSize();
    void* first = JPGMemoryWrapper_malloc(100);
    void* second = JPGMemoryWrapper_malloc(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
    EXPECT_EQ(Memory::GetAllocCount(), blocks + 2);
    // Each block carries its size in front of it.
    EXPECT_GT(Memory::GetAllocSize(), bytes + 101);
    // Fills the whole requested range, so a block shorter than 100 bytes could show up as damage.
    std::memset(first, 0x5A, 100);
    JPGMemoryWrapper_free(first);
    JPGMemoryWrapper_free(second);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

TEST(JPGMemoryWrapper, NothingForZeroBytesOrNull)
{
    const uint32_t blocks = Memory::GetAllocCount();
    EXPECT_EQ(JPGMemoryWrapper_malloc(0), nullptr);
    // At 4294967295 bytes, adding even one byte for a stored size no longer fits in 32 bits.
    EXPECT_EQ(JPGMemoryWrapper_malloc(static_cast<size_t>(UINT32_MAX)), nullptr);
    JPGMemoryWrapper_free(nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}
