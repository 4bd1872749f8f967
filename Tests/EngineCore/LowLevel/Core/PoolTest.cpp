/*
 * Tests two allocators that take their memory from the counted Memory functions: a pool of equal
 * slots acquired and released one at a time, and a block that hands out pieces from front to back
 * and is freed as a whole. The pool's payloads stay constructed until the pool is destroyed, so
 * Acquire and Release only move slots between lists. A block is normally created, filled with
 * Take, sealed and then released piece by piece until nothing is alive and it frees itself. The
 * tests see that through the Memory counters, because the pointer is dead by then.
 */
#include "EngineCore/LowLevel/Core/Pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// The counts are static and shared by all instances, so a test resets them before use. The 7 shows
// that a payload really was constructed.
struct Counted
{
    Counted() { ++iConstructed; }
    ~Counted() { ++iDestroyed; }
    int value = 7;
    static inline int iConstructed = 0;
    static inline int iDestroyed = 0;
};
}

TEST(SlotPool, HandsOutSlotsInAddressOrderThenReusesTheLastReturned)
{
    SlotPool<uint64_t> pool;
    ASSERT_TRUE(pool.Create(8, kMemoryCategoryDefault));
    uint64_t* a = pool.Acquire();
    uint64_t* b = pool.Acquire();
    uint64_t* c = pool.Acquire();
    EXPECT_EQ(a, pool.GetSlotPayload(0));
    EXPECT_EQ(b, pool.GetSlotPayload(1));
    EXPECT_EQ(c, pool.GetSlotPayload(2));
    EXPECT_EQ(pool.GetUsedCount(), 3u);
    EXPECT_TRUE(pool.Release(b));
    // The slot just returned comes back first, although slots 3 to 7 have never been used.
    EXPECT_EQ(pool.Acquire(), b);
    EXPECT_TRUE(pool.Release(a));
    EXPECT_TRUE(pool.Release(c));
    // LIFO: c then a.
    EXPECT_EQ(pool.Acquire(), c);
    EXPECT_EQ(pool.Acquire(), a);
}

TEST(SlotPool, FullPoolReturnsNullAndForeignAddressesAreRefused)
{
    SlotPool<uint32_t> pool;
    EXPECT_EQ(pool.Acquire(), nullptr); // not created
    ASSERT_TRUE(pool.Create(4, kMemoryCategoryDefault));
    std::set<uint32_t*> seen;
    for (int i = 0; i < 4; ++i)
        seen.insert(pool.Acquire());
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(pool.IsFull());
    EXPECT_EQ(pool.Acquire(), nullptr);
    uint32_t outside = 0;
    // An address outside the pool's memory is refused, and the used count must stay at 4.
    EXPECT_FALSE(pool.Release(&outside));
    EXPECT_EQ(pool.GetUsedCount(), 4u);
    for (uint32_t* p : seen)
        EXPECT_TRUE(pool.Release(p));
    EXPECT_EQ(pool.GetUsedCount(), 0u);
    // With nothing in use the pool owns nothing.
    EXPECT_FALSE(pool.Owns(pool.GetSlotPayload(0)));
}

TEST(SlotPool, ConstructsPayloadsOnceAndFreesTheWholeBlock)
{
    uint32_t size = Memory::GetAllocSize();
    Counted::iConstructed = Counted::iDestroyed = 0;
    {
        // The inner scope ends the pool's life, so that its destructor can be checked afterwards.
        SlotPool<Counted> pool;
        ASSERT_TRUE(pool.Create(5, kMemoryCategoryDefault));
        EXPECT_EQ(Counted::iConstructed, 5);
        // BlockSize is the whole allocation for five slots, so the difference in the counter has
        // to match it exactly.
        EXPECT_EQ(Memory::GetAllocSize(), size + SlotPool<Counted>::BlockSize(5));
        Counted* a = pool.Acquire();
        EXPECT_EQ(a->value, 7);
        pool.Release(a);
        EXPECT_EQ(Counted::iConstructed, 5);
        EXPECT_EQ(Counted::iDestroyed, 0);
    }
    EXPECT_EQ(Counted::iDestroyed, 5);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

TEST(SlotPool, RandomAcquireReleaseKeepsBothListsConsistent)
{
    SlotPool<int> pool;
    ASSERT_TRUE(pool.Create(64, kMemoryCategoryDefault));
    std::vector<int*> held;
    // A fixed start makes the sequence the same on every run, and the step below relies on
    // unsigned arithmetic wrapping.
    uint32_t state = 12345;
    for (int step = 0; step < 5000; ++step)
    {
        state = state * 1103515245u + 12345u;
        // Two of the three remainders ask for a slot, so the pool tends to fill up. When it is
        // full the step releases instead, and a release with nothing held does nothing.
        if ((state >> 16) % 3 != 0 && !pool.IsFull())
        {
            int* p = pool.Acquire();
            ASSERT_NE(p, nullptr);
            // A slot handed out twice would show up here as equal to one still held.
            for (int* q : held)
                ASSERT_NE(p, q);
            held.push_back(p);
        }
        else if (!held.empty())
        {
            size_t i = (state >> 8) % held.size();
            ASSERT_TRUE(pool.Release(held[i]));
            held.erase(held.begin() + static_cast<long>(i));
        }
        ASSERT_EQ(pool.GetUsedCount(), held.size());
    }
}

TEST(ArenaBlock, HandsOutAlignedPiecesUntilFull)
{
    const uint32_t blocks = Memory::GetAllocCount();
    ArenaBlock* block = ArenaBlock::Create(64, kMemoryCategoryDefault);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), blocks + 1);
    auto* a = static_cast<uint8_t*>(block->Take(1));
    auto* b = static_cast<uint8_t*>(block->Take(17));
    auto* c = static_cast<uint8_t*>(block->Take(16));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % ArenaBlock::kAlignment, 0u);
    // Lengths are rounded up to 16: the first piece fills 0 to 16, the 17 bytes fill 16 to 48, and
    // the last piece fills 48 to 64.
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(c - b, 32);
    EXPECT_EQ(block->GetUsed(), 64u);
    EXPECT_EQ(block->Take(1), nullptr); // full
    EXPECT_EQ(block->Take(0xFFFFFFFFu), nullptr); // rounding would wrap
    block->Seal();
    // Only the three successful Takes count; the two refused ones leave no holder behind.
    EXPECT_EQ(block->GetLiveCount(), 3u);
    block->Release(2);
    EXPECT_EQ(Memory::GetAllocCount(), blocks + 1);
    block->Release(1); // the last piece frees the block
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}

TEST(ArenaBlock, PiecesOfASmallerAlignmentPackTighter)
{
    const uint32_t blocks = Memory::GetAllocCount();
    ArenaBlock* block = ArenaBlock::Create(64, kMemoryCategoryDefault);
    ASSERT_NE(block, nullptr);
    auto* room = static_cast<const uint8_t*>(block->GetRoomBegin());
    EXPECT_EQ(static_cast<const uint8_t*>(block->GetRoomEnd()) - room, 64);
    // Start and length are both rounded to the alignment asked for: a fills 0 to 8, b 8 to 24, c
    // 32 to 48 and d 48 to 56.
    auto* a = static_cast<uint8_t*>(block->Take(1, 8));
    auto* b = static_cast<uint8_t*>(block->Take(9, 8));
    auto* c = static_cast<uint8_t*>(block->Take(1)); // back to the full alignment
    auto* d = static_cast<uint8_t*>(block->Take(8, 8));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a - room, 0);
    EXPECT_EQ(b - room, 8);
    EXPECT_EQ(c - room, 32); // 24 rounded up to 16
    EXPECT_EQ(d - room, 48);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % ArenaBlock::kAlignment, 0u);
    EXPECT_EQ(block->GetUsed(), 56u);
    EXPECT_EQ(block->Take(1), nullptr); // 56 rounds up to 64: no room left
    ASSERT_NE(block->Take(8, 8), nullptr); // the last 8 bytes
    EXPECT_EQ(block->Take(1, 8), nullptr);
    block->Seal();
    // Five Takes succeeded, the one for the last 8 bytes included.
    EXPECT_EQ(block->GetLiveCount(), 5u);
    block->Release(5);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}

TEST(ArenaBlock, SharedHoldersAreCountedAndADiscardedBlockIsFreedWhateverItsCount)
{
    const uint32_t blocks = Memory::GetAllocCount();
    const uint32_t bytes = Memory::GetAllocSize();
    ArenaBlock* block = ArenaBlock::Create(256, kMemoryCategoryDefault);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->Take(8), nullptr);
    block->CountShared(3); // three more holders of the piece
    block->Seal();
    // The piece itself and its three shared holders make 4.
    EXPECT_EQ(block->GetLiveCount(), 4u);
    block->Release(3);
    EXPECT_EQ(block->GetLiveCount(), 1u);
    block->Discard(); // its owner drops the last holder with the block
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

TEST(ArenaBlock, PiecesGivenBackBeforeSealDoNotFreeTheBlock)
{
    const uint32_t blocks = Memory::GetAllocCount();
    const uint32_t bytes = Memory::GetAllocSize();
    ArenaBlock* block = ArenaBlock::Create(256, kMemoryCategoryDefault);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->Take(8), nullptr);
    block->Release(1); // every piece so far is back, but the builder still holds it
    void* later = block->Take(8);
    ASSERT_NE(later, nullptr);
    std::memset(later, 0xAB, 8); // still writable: the block is alive
    block->Seal();
    // Two pieces were taken and one was given back, so sealing leaves one alive and the block
    // stays.
    EXPECT_EQ(block->GetLiveCount(), 1u);
    block->Release(1);
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);

    // Sealed with nothing alive: freed at once.
    ArenaBlock* unused = ArenaBlock::Create(256, kMemoryCategoryDefault);
    ASSERT_NE(unused, nullptr);
    unused->Seal();
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

TEST(ArenaBlock, PiecesGivenBackOnSeveralThreadsFreeTheBlockOnce)
{
    const uint32_t blocks = Memory::GetAllocCount();
    const uint32_t bytes = Memory::GetAllocSize();
    constexpr uint32_t kPieces = 4000;
    // Each piece takes exactly one alignment step, so all 4000 fit with no room left over.
    ArenaBlock* block = ArenaBlock::Create(kPieces * ArenaBlock::kAlignment, kMemoryCategoryDefault);
    ASSERT_NE(block, nullptr);
    for (uint32_t i = 0; i < kPieces; ++i)
        ASSERT_NE(block->Take(ArenaBlock::kAlignment), nullptr);
    // Sealing comes before the threads start, so the last Release, on whichever thread it happens,
    // is the one that frees the block.
    block->Seal();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([block]() {
            // Four threads with 1000 releases each match the 4000 pieces. No thread may touch the
            // block after its own last Release, since another may have freed it by then.
            for (uint32_t i = 0; i < kPieces / 4; ++i)
                block->Release(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    // A block never freed would leave the count one too high, and one freed twice would leave it
    // too low.
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}
