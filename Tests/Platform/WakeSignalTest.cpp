#include "Platform/WakeSignal.h"

#include "Platform/Sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Quarrion::Platform::Tests
{
namespace
{

// Far longer than any test waits: a wait that runs out means the signal never came.
constexpr int kLongWaitMs = 60000;

SocketWaitEntry EntryFor(const WakeSignal& signal)
{
    SocketWaitEntry entry;
    entry.iSocket = signal.GetDescriptor();
    return entry;
}

TEST(WakeSignal, ARaiseBeforeTheWaitIsKeptUntilCleared)
{
    WakeSignal signal;
    ASSERT_TRUE(signal.IsValid());
    SocketWaitEntry entry = EntryFor(signal);
    EXPECT_EQ(WaitSockets(&entry, 1, 0), 0);

    signal.Raise();
    EXPECT_EQ(WaitSockets(&entry, 1, kLongWaitMs), 1);
    EXPECT_TRUE(entry.bReadable);
    // Still raised: only a clear ends it.
    EXPECT_EQ(WaitSockets(&entry, 1, 0), 1);

    signal.Clear();
    EXPECT_EQ(WaitSockets(&entry, 1, 0), 0);
    EXPECT_FALSE(entry.bReadable);
}

TEST(WakeSignal, SeveralRaisesWakeOnceAndAClearOfNothingDoesNotBlock)
{
    WakeSignal signal;
    ASSERT_TRUE(signal.IsValid());
    // Nothing raised: the clear returns at once.
    signal.Clear();
    for (int i = 0; i < 3; ++i)
        signal.Raise();
    SocketWaitEntry entry = EntryFor(signal);
    EXPECT_EQ(WaitSockets(&entry, 1, 0), 1);
    signal.Clear();
    EXPECT_EQ(WaitSockets(&entry, 1, 0), 0);
}

// A wait over a socket with nothing to read is ended by another thread's raise, and
// only the signal reads as ready.
TEST(WakeSignal, ARaiseFromAnotherThreadEndsAWaitOverSockets)
{
    int error = 0;
    int listener = CreateTCPSocket(error);
    ASSERT_NE(listener, kNoSocket);
    ASSERT_TRUE(BindAnyAddress(listener, 0, error));
    ASSERT_TRUE(ListenSocket(listener, 1, error));

    WakeSignal signal;
    ASSERT_TRUE(signal.IsValid());
    SocketWaitEntry entries[2];
    entries[0].iSocket = listener;
    entries[1] = EntryFor(signal);
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        signal.Raise();
    });
    const int ready = WaitSockets(entries, 2, kLongWaitMs);
    raiser.join();
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(entries[0].bReadable);
    EXPECT_TRUE(entries[1].bReadable);
    CloseSocket(listener);
}

} // namespace
} // namespace Quarrion::Platform::Tests
