// The short form of the sample's long run (Bench/SampleLongRun.cpp runs 100,000
// frames): the sample runs in this process, headless, and the engine holds no more
// allocations and no more bytes at its last frame than at frame 1,000, each counted
// after a full Lua collection.
#include "Bench/SampleLongRun.h"
#include "Support/TemporaryFolder.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

namespace Quarrion::Shell::Tests
{
namespace
{

using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

TEST(SampleLongRun, LiveAllocationsDoNotGrowAfterTheFirstThousandFrames)
{
    TemporaryFolder home;
    ScopedEnvironment homeVariable("HOME", home.GetPath().c_str());
    ScopedEnvironment dataVariable("XDG_DATA_HOME", home.GetPath().c_str());
    Bench::SampleRun run;
    ASSERT_TRUE(run.Start(QUARRION_RESOURCES_DIR));
    ASSERT_TRUE(run.RunUntil(1000));
    const Bench::SampleRunCounts settled = run.Count();
    ASSERT_TRUE(run.RunUntil(1300));
    const Bench::SampleRunCounts last = run.Count();
    run.Stop();
    EXPECT_GT(settled.iLiveAllocations, 0u);
    // Bytes too: a block that keeps growing leaks without a new allocation.
    EXPECT_GT(settled.iLiveBytes, 0u);
    EXPECT_LE(last.iLiveAllocations, settled.iLiveAllocations)
        << "frame 1,000: " << settled.iLiveAllocations << " allocations, " << settled.iLiveBytes
        << " bytes; frame 1,300: " << last.iLiveAllocations << " allocations, " << last.iLiveBytes << " bytes";
    EXPECT_LE(last.iLiveBytes, settled.iLiveBytes)
        << "frame 1,000: " << settled.iLiveBytes << " bytes; frame 1,300: " << last.iLiveBytes << " bytes";
}

} // namespace
} // namespace Quarrion::Shell::Tests
