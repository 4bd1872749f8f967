// The short form of the sample's long run (Bench/SampleLongRun.cpp runs 100,000
// frames): the sample runs in this process, headless, and the engine holds no more
// allocations and no more bytes at its last frame than at frame 1,300, each counted
// after a full Lua collection. By frame 1,300 the mover, which slides along x every
// frame, has left the view, and with it the last working arrays that grow to their
// largest (the clipper's polygons, the occlusion counters of what it hid); until
// then their growth is not a leak.
#include "Bench/SampleLongRun.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

namespace Quarrion::Shell::Tests
{
namespace
{

using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

TEST(SampleLongRun, LiveAllocationsDoNotGrowOnceTheMoverHasLeftTheView)
{
    TemporaryFolder home;
    ScopedEnvironment homeVariable("HOME", home.GetPath().c_str());
    ScopedEnvironment dataVariable("XDG_DATA_HOME", home.GetPath().c_str());
    Bench::SampleRun run;
    ASSERT_TRUE(run.Start(QUARRION_RESOURCES_DIR));
    ASSERT_TRUE(run.RunUntil(1300));
    const Bench::SampleRunCounts settled = run.Count();
    ASSERT_TRUE(run.RunUntil(1600));
    const Bench::SampleRunCounts last = run.Count();
    run.Stop();
    EXPECT_GT(settled.iLiveAllocations, 0u);
    // Bytes too: a block that keeps growing leaks without a new allocation.
    EXPECT_GT(settled.iLiveBytes, 0u);
    EXPECT_LE(last.iLiveAllocations, settled.iLiveAllocations)
        << "frame 1,300: " << settled.iLiveAllocations << " allocations, " << settled.iLiveBytes
        << " bytes; frame 1,600: " << last.iLiveAllocations << " allocations, " << last.iLiveBytes << " bytes";
    EXPECT_LE(last.iLiveBytes, settled.iLiveBytes)
        << "frame 1,300: " << settled.iLiveBytes << " bytes; frame 1,600: " << last.iLiveBytes << " bytes";
}

} // namespace
} // namespace Quarrion::Shell::Tests
