/*
 * Exercises a manager that serves text buffers from three fixed-slot pools and turns to the
 * general allocator when no pool fits or the small one is full. Buffers are taken with GetBuffer
 * and handed back with ReleaseBuffer, which nulls the caller's pointer. Results are read from the
 * pools' own counters and from Memory's running count and byte total. Those totals are shared by
 * the whole process, so the tests compare them with a reading taken earlier, not with zero.
 */
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Each test uses a manager of its own so pool creation and fullness are observable.
class StringManagerTest : public testing::Test
{
protected:
    StringManager oManager;
};
}

TEST_F(StringManagerTest, SizeClassesPickThePoolThatFits)
{
    struct Case { uint32_t size; int pool; };
    // Sizes sit on both sides of each limit: 16 still fits the small pool and 17 goes to the
    // medium one. Pool 3 means that none of the three owns the buffer, as for 65 and 1000.
    const Case cases[] = {{0, 0}, {1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}, {1000, 3}};
    for (const Case& c : cases)
    {
        char* buffer = oManager.GetBuffer(c.size);
        ASSERT_NE(buffer, nullptr) << c.size;
        EXPECT_EQ(oManager.GetSmallPool().Owns(buffer), c.pool == 0) << c.size;
        EXPECT_EQ(oManager.GetMediumPool().Owns(buffer), c.pool == 1) << c.size;
        EXPECT_EQ(oManager.GetLargePool().Owns(buffer), c.pool == 2) << c.size;
        // A size 0 request does get a small slot, but a release with size 0 does nothing, so the
        // slot goes back as size 1.
        uint32_t releaseSize = c.size ? c.size : 1;
        oManager.ReleaseBuffer(releaseSize, buffer);
        EXPECT_EQ(buffer, nullptr);
    }
}

TEST_F(StringManagerTest, PoolsAreCreatedOnFirstUseWithTheirCapacities)
{
    EXPECT_FALSE(oManager.GetSmallPool().IsCreated());
    uint32_t size = Memory::GetAllocSize();
    char* buffer = oManager.GetBuffer(10);
    EXPECT_EQ(oManager.GetSmallPool().GetSlotCount(), 8192u);
    EXPECT_FALSE(oManager.GetMediumPool().IsCreated());
    // The 10-byte request raises the total by the block for all 8192 slots, since the pool is
    // allocated whole on first use.
    EXPECT_EQ(Memory::GetAllocSize(), size + SlotPool<StringManager::SmallBuffer>::BlockSize(8192));
    oManager.ReleaseBuffer(10, buffer);
    char* medium = oManager.GetBuffer(20);
    char* large = oManager.GetBuffer(50);
    EXPECT_EQ(oManager.GetMediumPool().GetSlotCount(), 4096u);
    EXPECT_EQ(oManager.GetLargePool().GetSlotCount(), 2048u);
    oManager.ReleaseBuffer(20, medium);
    oManager.ReleaseBuffer(50, large);
}

TEST_F(StringManagerTest, FirstBuffersAreConsecutiveSlotsAndTheLastReturnedComesBackFirst)
{
    char* a = oManager.GetBuffer(5);
    char* b = oManager.GetBuffer(5);
    char* c = oManager.GetBuffer(5);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(b - a, c - b);
    // ReleaseBuffer clears b, so its address is saved first for the comparison.
    char* second = b;
    oManager.ReleaseBuffer(5, b);
    EXPECT_EQ(oManager.GetBuffer(5), second);
    b = second;
    for (char* p : {a, b, c})
        oManager.ReleaseBuffer(5, p);
}

TEST_F(StringManagerTest, FullSmallPoolFallsBackOnTheAllocatorWithASizeWord)
{
    std::vector<char*> held;
    for (uint32_t i = 0; i < StringManager::kSmallCount; ++i)
        held.push_back(oManager.GetBuffer(16));
    EXPECT_EQ(oManager.GetSmallPool().GetUsedCount(), 8192u);
    // Read after the pool is full, so the pool's own block is already in the baseline.
    uint32_t count = Memory::GetAllocCount();
    uint32_t size = Memory::GetAllocSize();
    char* extra = oManager.GetBuffer(12);
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(oManager.GetMediumPool().IsCreated()); // never borrows from a larger pool
    EXPECT_EQ(Memory::GetAllocCount(), count + 1);
    // The 12 bytes asked for plus a 4-byte size word make 16.
    EXPECT_EQ(Memory::GetAllocSize(), size + 16);
    // Size 0 with the small pool full gets nothing.
    EXPECT_EQ(oManager.GetBuffer(0), nullptr);
    oManager.ReleaseBuffer(12, extra);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
    for (char*& p : held)
        oManager.ReleaseBuffer(16, p);
    EXPECT_EQ(oManager.GetSmallPool().GetUsedCount(), 0u);
}

TEST_F(StringManagerTest, ShrunkBuffersReturnToTheirRealOwner)
{
    // Taken for 40 bytes (medium pool), given back with the shrunk size 10.
    char* medium = oManager.GetBuffer(40);
    // 40 lies between 33 and 64, so the slot comes from the large pool.
    EXPECT_EQ(oManager.GetLargePool().GetUsedCount(), 1u);
    // Size 10 alone would point to the small pool; the large pool's count must drop instead.
    oManager.ReleaseBuffer(10, medium);
    EXPECT_EQ(oManager.GetLargePool().GetUsedCount(), 0u);
    // An allocator block of 100 bytes given back with a size of 10 frees 104 bytes.
    uint32_t size = Memory::GetAllocSize();
    char* block = oManager.GetBuffer(100);
    EXPECT_EQ(Memory::GetAllocSize(), size + 104);
    oManager.ReleaseBuffer(10, block);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

TEST_F(StringManagerTest, ReleaseWithSizeZeroLeavesThePointer)
{
    char* buffer = oManager.GetBuffer(8);
    char* kept = buffer;
    // The pointer survives, so the buffer can still be released properly with its real size.
    oManager.ReleaseBuffer(0, buffer);
    EXPECT_EQ(buffer, kept);
    oManager.ReleaseBuffer(8, buffer);
    EXPECT_EQ(buffer, nullptr);
    char* none = nullptr;
    oManager.ReleaseBuffer(8, none);
    EXPECT_EQ(none, nullptr);
}

TEST(StringManager, DestroyingTheManagerFreesExactlyTheCreatedBlocks)
{
    uint32_t count = Memory::GetAllocCount();
    uint32_t size = Memory::GetAllocSize();
    {
        StringManager manager;
        char* small = manager.GetBuffer(3);
        char* large = manager.GetBuffer(60);
        manager.ReleaseBuffer(3, small);
        manager.ReleaseBuffer(60, large);
        // Two blocks, one each for the small and large pools, outlive the release of their
        // buffers; they go when the manager leaves the scope.
        EXPECT_EQ(Memory::GetAllocCount(), count + 2);
    }
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}
