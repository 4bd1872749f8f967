// The engine driven by a host written in C (Tests/Shell/CHost/KVXCHost.c, compiled as
// C), run as its own process under the sanitizers.
#include "Shell/PlayerProcessSupport.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace Quarrion::Shell::Tests
{
namespace
{

const std::string kResources = QUARRION_RESOURCES_DIR;

class CHost : public PlayerProcess
{
protected:
    PlayerRun RunHost(const std::vector<std::string>& arguments)
    {
        return Run(arguments, "offscreen", nullptr, QUARRION_CHOST_PATH);
    }
};

TEST_F(CHost, OpensItsWindowPlaysTheSamplePackAndShutsDownCleanly)
{
    PlayerRun run = RunHost({"play", "file://" + kResources + "/KVXStartup.zqk", "file://" + kResources + "/Sample.zqk",
                             "Sample: first frame"});
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    EXPECT_EQ(run.sErrors, "");
    EXPECT_NE(Log().find("Sample: onSceneReady Playground"), std::string::npos) << Log();
}

TEST_F(CHost, ShuttingDownFromTheErrorCallbackWaitsForTheFrameToEnd)
{
    // A pack without a game: the engine logs "Cannot load Application" and the host's
    // error callback shuts it down while the frame is still running.
    Quarrion::Tests::FixturePack pack;
    pack.AddCompressed("Scripts/a.lua", "x = 1");
    std::string broken = oGames.WriteFile("Broken.zqk", pack.Build());
    PlayerRun run = RunHost({"shutdown-on-error", "file://" + broken});
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    EXPECT_EQ(run.sErrors.find("AddressSanitizer"), std::string::npos) << run.sErrors;
    EXPECT_EQ(run.sErrors, "");
    EXPECT_EQ(run.sOutput.rfind("shutting down on: Cannot load Application : Games/", 0), 0u) << run.sOutput;
}

} // namespace
} // namespace Quarrion::Shell::Tests
