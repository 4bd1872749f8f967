// Runs the player executable itself, as a user would, over folders of the test's own.
#include "Shell/PlayerProcessSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Quarrion::Shell::Tests
{
namespace
{

TEST_F(PlayerProcess, HelpPrintsTheUsageAndEnds)
{
    PlayerRun run = Run({"-w", "800", "-?"});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.sOutput.rfind("Qarvix Standalone Engine 1.8.0.0\nUsage : KVXEngine [OPTIONS] [ZQKfile]\n", 0), 0u);
}

TEST_F(PlayerProcess, APackWithoutAStartUpPackEndsWithStatusOne)
{
    std::string pack = WritePack(oGames, "Game.zqk", "Main");
    PlayerRun run = Run({pack});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(PlayerFolder() + "KVXLog.txt"));
}

TEST_F(PlayerProcess, ThePlayerRunsTheStartUpGameAndEndsCleanlyWhenAskedToQuit)
{
    WritePack(oGames, "KVXStartup.zqk", "Startup");
    std::string pack = WritePack(oGames, "Game.zqk", "Main");
    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", pack}, "offscreen",
                        [&] { return Log().find("Loaded game 'Startup'") != std::string::npos; });
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_NE(run.sOutput.find("Data Pack : file://" + pack + "\n"), std::string::npos);
    std::string log = Log();
    EXPECT_NE(log.find("KVXStartup.zqk loaded"), std::string::npos);
    // The start-up environment named the data pack for the start-up game.
    EXPECT_NE(log.find("KVXStartUpOptions.PackURI\">file://" + pack), std::string::npos);
}

TEST_F(PlayerProcess, TheOptionsPanelRunsTheOptionsPack)
{
    std::filesystem::create_directories(PlayerFolder());
    WritePack(oGames, "KVXOptions.zqk", "Options");
    std::filesystem::copy_file(oGames.Join("KVXOptions.zqk"), PlayerFolder() + "KVXOptions.zqk");
    PlayerRun run = Run({"-o"}, "offscreen",
                        [&] { return Log().find("Loaded game 'Options'") != std::string::npos; }, IsolatedPlayer());
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.iStatus, 0);
    // Without a pack the options panel is all there is to show.
    EXPECT_EQ(run.sOutput, "Option Panel mode\n");
}

TEST_F(PlayerProcess, AWindowThatCannotBeMadeEndsWithStatusOneAndTheReason)
{
    WritePack(oGames, "KVXStartup.zqk", "Startup");
    std::string pack = WritePack(oGames, "Game.zqk", "Main");
    PlayerRun run = Run({"-f", "0", pack}, "no-such-driver");
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_NE(Log().find("XXX Cannot create the player window: "), std::string::npos);
}

} // namespace
} // namespace Quarrion::Shell::Tests
