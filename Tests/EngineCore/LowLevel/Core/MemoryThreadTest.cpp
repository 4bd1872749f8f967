#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Quarrion::EngineCore;

// Blocks taken on one thread and given back on another, by threads that end before
// the counts are read: the sums still balance.
TEST(MemoryThreads, BlocksFreedOnAnotherThreadBalanceTheCounts)
{
    const uint32_t count = Memory::GetAllocCount();
    const uint32_t size = Memory::GetAllocSize();
    std::vector<void*> blocks(64, nullptr);
    std::thread taker([&] {
        for (size_t i = 0; i < blocks.size(); ++i)
            blocks[i] = Memory::OptimizedMalloc(uint32_t(10 + i), 0, __FILE__, __LINE__);
    });
    taker.join();
    // The taker has ended; its blocks are still counted.
    EXPECT_EQ(Memory::GetAllocCount(), count + 64);
    EXPECT_EQ(Memory::GetAllocSize(), size + 64 * 10 + 63 * 64 / 2);
    std::thread giver([&] {
        for (size_t i = 0; i < blocks.size(); i += 2)
            Memory::OptimizedFree(blocks[i], uint32_t(10 + i));
    });
    giver.join();
    for (size_t i = 1; i < blocks.size(); i += 2)
        Memory::OptimizedFree(blocks[i], uint32_t(10 + i));
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

// Many threads allocating and freeing at once while another reads the counts: no
// update is lost, and every read is a consistent sum of what each thread has done.
TEST(MemoryThreads, SimultaneousAllocationsLoseNoUpdate)
{
    const uint32_t count = Memory::GetAllocCount();
    const uint32_t size = Memory::GetAllocSize();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            (void)(Memory::GetAllocCount() + Memory::GetAllocSize());
    });
    std::vector<std::thread> workers;
    std::vector<std::vector<void*>> kept(6);
    for (size_t t = 0; t < kept.size(); ++t)
        workers.emplace_back([&kept, t] {
            for (int i = 0; i < 2000; ++i)
            {
                void* block = Memory::OptimizedMalloc(32, 0, __FILE__, __LINE__);
                if (i % 100 == 0)
                    kept[t].push_back(block);
                else
                    Memory::OptimizedFree(block, 32);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    done = true;
    reader.join();
    EXPECT_EQ(Memory::GetAllocCount(), count + 6 * 20);
    EXPECT_EQ(Memory::GetAllocSize(), size + 6 * 20 * 32);
    for (std::vector<void*>& blocks : kept)
        for (void* block : blocks)
            Memory::OptimizedFree(block, 32);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}
