/*
 * Pins down how a progress record counts, notifies and passes stop requests through nested
 * operations. Adding a child links it to its parent, a request goes one level down to the newest
 * child or stays on a record that has none, and removing the child lifts its request back up. The
 * tests follow this path on one thread first, then with a second thread asking for stops the whole
 * time.
 */
#include "EngineCore/LowLevel/Core/ProgressData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Quarrion::EngineCore;

namespace
{
// The callback takes no argument, so the count has to live outside the test. It outlasts a single
// run of the test, which is why it is set to zero before the callback is registered.
int iNotifications = 0;
void CountNotification()
{
    ++iNotifications;
}
}

TEST(ProgressData, StartsEmptyAndNotifiesThroughItsCallback)
{
    ProgressData progress;
    EXPECT_EQ(progress.GetProgressValue(), 0u);
    EXPECT_EQ(progress.GetProgressTotal(), 0u);
    EXPECT_EQ(progress.GetParentProgress(), nullptr);
    EXPECT_EQ(progress.GetProgressChildCount(), 0u);
    EXPECT_FALSE(progress.IsProgressStopRequested());
    // No callback is set yet, so this call only has to return.
    progress.NotifyProgress();

    iNotifications = 0;
    progress.SetProgressCallback(CountNotification);
    progress.SetProgressTotal(1000);
    progress.SetProgressValue(250);
    progress.NotifyProgress();
    // Both setters ran with the callback in place, so a count of 1 shows that they do not notify
    // by themselves.
    EXPECT_EQ(iNotifications, 1);
    EXPECT_EQ(progress.GetProgressTotal(), 1000u);
    EXPECT_EQ(progress.GetProgressValue(), 250u);
}

TEST(ProgressData, StopMarksOnlyTheMostRecentChildOrTheRecordItself)
{
    ProgressData parent, first, second;
    parent.StopProgress();
    EXPECT_TRUE(parent.IsProgressStopRequested());
    parent.ResetProgress();

    parent.AddProgressChild(&first);
    parent.AddProgressChild(&second);
    EXPECT_EQ(first.GetParentProgress(), &parent);
    EXPECT_EQ(second.GetParentProgress(), &parent);
    parent.StopProgress();
    EXPECT_FALSE(parent.IsProgressStopRequested());
    EXPECT_FALSE(first.IsProgressStopRequested());
    EXPECT_TRUE(second.IsProgressStopRequested());

    // The removed child hands its request to the parent but keeps its parent pointer.
    parent.RemoveProgressChild();
    EXPECT_TRUE(parent.IsProgressStopRequested());
    EXPECT_EQ(parent.GetProgressChildCount(), 1u);
    EXPECT_EQ(second.GetParentProgress(), &parent);
}

TEST(ProgressData, RemovingWithoutChildrenChangesNothing)
{
    ProgressData progress;
    progress.RemoveProgressChild();
    EXPECT_FALSE(progress.IsProgressStopRequested());
    progress.StopProgress();
    progress.RemoveProgressChild();
    EXPECT_TRUE(progress.IsProgressStopRequested());
}

// A request made to the outer operation while it runs a nested one reaches the
// operation it marked and travels back up level by level; a child that finished
// without a request of its own does not take the parent's away.
TEST(ProgressData, StopRequestTravelsThroughNestedChildren)
{
    ProgressData outer, middle, inner;
    outer.AddProgressChild(&middle);
    middle.AddProgressChild(&inner);

    outer.StopProgress();
    EXPECT_TRUE(middle.IsProgressStopRequested());
    EXPECT_FALSE(inner.IsProgressStopRequested());

    // inner carries no request, so removal has to combine the two flags; copying the child's flag
    // would clear middle's.
    middle.RemoveProgressChild();
    EXPECT_TRUE(middle.IsProgressStopRequested());
    outer.RemoveProgressChild();
    EXPECT_TRUE(outer.IsProgressStopRequested());

    // The same from the innermost record up.
    outer.ResetProgress();
    middle.ResetProgress();
    outer.AddProgressChild(&middle);
    middle.AddProgressChild(&inner);
    middle.StopProgress();
    EXPECT_TRUE(inner.IsProgressStopRequested());
    middle.RemoveProgressChild();
    outer.RemoveProgressChild();
    EXPECT_TRUE(outer.IsProgressStopRequested());
}

TEST(ProgressData, ResetClearsEverythingAndForgetsChildren)
{
    ProgressData parent, child;
    parent.AddProgressChild(&child);
    parent.SetProgressTotal(10);
    parent.SetProgressValue(5);
    child.StopProgress();
    parent.StopProgress();
    // The parent's request went to the child, so this removal is what sets the parent's own flag
    // and gives the reset something to clear.
    parent.RemoveProgressChild();
    parent.AddProgressChild(&child);
    parent.ResetProgress();
    EXPECT_FALSE(parent.IsProgressStopRequested());
    EXPECT_EQ(parent.GetProgressValue(), 0u);
    EXPECT_EQ(parent.GetProgressTotal(), 0u);
    EXPECT_EQ(parent.GetProgressChildCount(), 0u);
    // The child is not touched.
    EXPECT_TRUE(child.IsProgressStopRequested());
    EXPECT_EQ(child.GetParentProgress(), &parent);
}

TEST(ProgressData, DestructionStopsTheMostRecentChild)
{
    // Declared outside the block so that it outlives the parent and its flag can still be read.
    ProgressData child;
    {
        ProgressData parent;
        parent.AddProgressChild(&child);
    }
    EXPECT_TRUE(child.IsProgressStopRequested());
}

// The operation's thread pushes and pops children without pause while another thread
// keeps asking it to stop: no push or pop is lost, and the stop requests reach it.
TEST(ProgressData, StopFromAnotherThreadWhileChildrenComeAndGo)
{
    ProgressData root;
    std::atomic<bool> done{false};
    std::atomic<int> stops{0};
    std::thread stopper([&] {
        while (!done.load())
        {
            root.StopProgress();
            stops.fetch_add(1);
            std::this_thread::yield();
        }
    });
    ProgressData children[8];
    // Both limits must be met, so a stopper thread that starts late still overlaps the pushes and
    // pops.
    for (int round = 0; round < 2000 || stops.load() < 1000; ++round)
    {
        for (ProgressData& child : children)
            root.AddProgressChild(&child);
        for (int i = 0; i < 8; ++i)
            root.RemoveProgressChild();
    }
    done.store(true);
    stopper.join();
    EXPECT_EQ(root.GetProgressChildCount(), 0u);
    // No record is reset here, so a request that marked a child moves to root when that child is
    // removed and stays there.
    EXPECT_TRUE(root.IsProgressStopRequested());
}
