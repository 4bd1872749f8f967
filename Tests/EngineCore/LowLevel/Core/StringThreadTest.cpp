// The process-wide StringManager's per-thread caches in front of the shared pools: what a
// thread gives back it takes again without the lock, cached slots count as free, a
// thread's cache goes back to the pools when the thread ends, and strings made on one
// thread and dropped on another keep the pools consistent (this file also runs under
// ThreadSanitizer).
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
uint32_t PoolSlotsHandedOut()
{
    const StringManager& manager = StringManager::GetInstance();
    return manager.GetSmallPool().GetUsedCount() + manager.GetMediumPool().GetUsedCount() +
           manager.GetLargePool().GetUsedCount();
}

// Runs work on a thread of its own and waits for it to end.
template <typename Work>
void OnOwnThread(Work work)
{
    std::thread thread(work);
    thread.join();
}
}

TEST(StringThreads, ADroppedBufferIsTheNextOneTakenOfItsSizeClassAndCountsAsFree)
{
    OnOwnThread([] {
        const uint32_t inUse = StringManager::GetInstance().GetPooledBuffersInUse();
        const char* first;
        {
            String name("crate_01");
            first = name.GetBuffer();
            EXPECT_EQ(StringManager::GetInstance().GetPooledBuffersInUse(), inUse + 1);
        }
        EXPECT_EQ(StringManager::GetInstance().GetPooledBuffersInUse(), inUse);
        String other("barrel_02");
        EXPECT_EQ(other.GetBuffer(), first);
        // Another size class is served apart.
        String medium("a name of twenty chars");
        EXPECT_NE(medium.GetBuffer(), first);
    });
}

TEST(StringThreads, AThreadsCacheGoesBackToThePoolsWhenTheThreadEnds)
{
    // Warm the pools (and this thread's cache) first, so that only the worker's slots move.
    { String warm("x"); }
    const uint32_t handedOut = PoolSlotsHandedOut();
    const uint32_t inUse = StringManager::GetInstance().GetPooledBuffersInUse();
    OnOwnThread([] {
        // More strings than a cache keeps, of the three size classes, dropped together.
        std::vector<String> strings;
        for (uint32_t i = 0; i < 3 * StringManager::kThreadCacheDepth; ++i)
            strings.emplace_back(std::string(1 + i % 60, 'n').c_str());
        strings.clear();
    });
    EXPECT_EQ(PoolSlotsHandedOut(), handedOut);
    EXPECT_EQ(StringManager::GetInstance().GetPooledBuffersInUse(), inUse);
}

TEST(StringThreads, StringsMadeOnOneThreadAndDroppedOnAnotherKeepThePoolsConsistent)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 4000;
    const uint32_t inUse = StringManager::GetInstance().GetPooledBuffersInUse();
    // Each thread hands every string it makes to the next one, which checks and drops it.
    std::vector<std::vector<String>> handOver(kThreads);
    std::vector<std::mutex> locks(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
            {
                String text(std::to_string(t * kRounds + i).c_str());
                for (int piece = 0; piece < i % 12; ++piece)
                    text += "-part";
                {
                    std::lock_guard<std::mutex> lock(locks[(t + 1) % kThreads]);
                    handOver[(t + 1) % kThreads].push_back(text);
                }
                std::vector<String> received;
                {
                    std::lock_guard<std::mutex> lock(locks[t]);
                    received.swap(handOver[t]);
                }
                for (const String& s : received)
                    if (s.GetLength() == 0 || s.GetBuffer()[0] < '0' || s.GetBuffer()[0] > '9')
                        ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::vector<String>& left : handOver)
        left.clear();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(StringManager::GetInstance().GetPooledBuffersInUse(), inUse);
}
