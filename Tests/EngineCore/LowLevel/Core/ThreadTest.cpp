#include "EngineCore/LowLevel/Core/Thread.h"
#include "Support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace Quarrion::EngineCore;

namespace
{
// Waits as the engine's thread owners do, giving up after a minute so that a broken
// handshake fails the test instead of hanging it.
bool WaitUntilStopped(const Thread& thread)
{
    return Quarrion::Tests::WaitUntil([&] { return !thread.IsRunning(); });
}

bool WaitFor(const std::atomic<int>& value, int expected)
{
    return Quarrion::Tests::WaitUntil([&] { return value.load() == expected; });
}

// A worker in the engine's style: loops until its owner raises the stop flag, and its
// destructor stops it before its members go away.
class LoopingThread : public Thread
{
public:
    LoopingThread() { SetName("LoopingThread"); }
    ~LoopingThread() override
    {
        bStopRequested.store(true);
        WaitUntilStopped(*this);
    }
    std::atomic<bool> bStopRequested{false};
    std::atomic<int> iRuns{0};
    std::atomic<int> iRounds{0};

protected:
    int Run() override
    {
        iRuns.fetch_add(1);
        while (!bStopRequested.load())
        {
            iRounds.fetch_add(1);
            usleep(1000);
        }
        return 7;
    }
};
}

TEST(Thread, StartsStopsByItsFlagAndStartsAgain)
{
    LoopingThread thread;
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    ASSERT_TRUE(WaitFor(thread.iRuns, 1));
    while (thread.iRounds.load() < 3)
        usleep(1000);

    thread.bStopRequested.store(true);
    ASSERT_TRUE(WaitUntilStopped(thread));

    thread.bStopRequested.store(false);
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(WaitFor(thread.iRuns, 2));
    EXPECT_TRUE(thread.IsRunning());
}

TEST(Thread, StartOnARunningThreadCreatesNoSecondOne)
{
    LoopingThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor(thread.iRuns, 1));
    usleep(20000);
    EXPECT_EQ(thread.iRuns.load(), 1);
}

// A system that refuses to create the thread must not leave the running flag up, or
// an owner waiting for it to fall would wait for ever. Run in a child process whose
// address space is capped so that no thread stack can be mapped; the child is a fresh
// run of this test alone, so no stack of an earlier thread waits in the C library's
// cache to be reused.
TEST(Thread, RefusedCreationReportsFailureAndLeavesTheThreadStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LoopingThread thread;
            rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            rlimit capped = limit;
            FILE* status = std::fopen("/proc/self/statm", "r");
            unsigned long pages = 0;
            if (!status || std::fscanf(status, "%lu", &pages) != 1)
                _exit(3);
            std::fclose(status);
            capped.rlim_cur = pages * static_cast<unsigned long>(getpagesize()) + 64 * 1024;
            setrlimit(RLIMIT_AS, &capped);
            bool started = thread.Start();
            bool running = thread.IsRunning();
            setrlimit(RLIMIT_AS, &limit);
            thread.bStopRequested.store(true);
            _exit(!started && !running ? 0 : (started ? 1 : 2));
        },
        testing::ExitedWithCode(0), "");
}

TEST(Thread, PriorityIsClampedToMinusOneToOne)
{
    const struct
    {
        float in;
        float stored;
    } cases[] = {{5.0f, 1.0f}, {-3.0f, -1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {0.25f, 0.25f}, {NAN, -1.0f}};
    LoopingThread thread;
    EXPECT_EQ(thread.GetPriority(), 0.0f);
    for (const auto& c : cases)
    {
        thread.SetPriority(c.in);
        EXPECT_EQ(thread.GetPriority(), c.stored) << c.in;
    }
}

TEST(Thread, NameKeepsItsFirst63Characters)
{
    LoopingThread thread;
    EXPECT_STREQ(thread.GetName(), "LoopingThread");
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += static_cast<char>('a' + i % 26);
    thread.SetName(longName.c_str());
    EXPECT_EQ(std::string(thread.GetName()), longName.substr(0, 63));
}

TEST(ThreadMutex, TryLockFailsOnlyWhileAnotherThreadHoldsIt)
{
    Thread::Mutex mutex;
    ASSERT_TRUE(mutex.TryLock());
    bool tryWhileHeld = true;
    std::thread([&] { tryWhileHeld = mutex.TryLock(); }).join();
    EXPECT_FALSE(tryWhileHeld);
    mutex.Unlock();

    std::atomic<int> step{0};
    bool otherTook = false;
    std::thread other([&] {
        otherTook = mutex.TryLock();
        step.store(1);
        WaitFor(step, 2);
        mutex.Unlock();
        step.store(3);
    });
    ASSERT_TRUE(WaitFor(step, 1));
    EXPECT_TRUE(otherTook);
    EXPECT_FALSE(mutex.TryLock());
    step.store(2);
    ASSERT_TRUE(WaitFor(step, 3));
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
    other.join();
}

TEST(ThreadMutex, LockSerialisesUpdatesFromManyThreads)
{
    Thread::Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                mutex.Lock();
                long value = counter;
                counter = value + 1;
                mutex.Unlock();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}
