// Runs the player executable itself, as a user would, over folders of the test's own.
#include "ClientCore/Engine/ClientLoadingSupport.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::TemporaryFolder;

struct PlayerRun
{
    int iStatus = -1;
    std::string sOutput;
    bool bTimedOut = false;
};

class PlayerProcess : public testing::Test
{
protected:
    // Runs the player with the arguments; once ready() holds, it is asked to quit as
    // the desktop would ask it (SIGTERM). The run is cut after 60 seconds.
    PlayerRun Run(const std::vector<std::string>& arguments, const char* videoDriver = "offscreen",
                  const std::function<bool()>& ready = nullptr)
    {
        PlayerRun run;
        std::string output = oHome.Join("stdout.txt");
        pid_t child = fork();
        if (child == 0)
        {
            int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, 1);
            setenv("HOME", oHome.GetPath().c_str(), 1);
            setenv("XDG_DATA_HOME", oData.GetPath().c_str(), 1);
            setenv("SDL_VIDEODRIVER", videoDriver, 1);
            setenv("LSAN_OPTIONS", "suppressions=" QUARRION_SOURCE_DIR "/Tests/lsan.supp", 1);
            std::vector<char*> argv{const_cast<char*>(QUARRION_PLAYER_PATH)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(QUARRION_PLAYER_PATH, argv.data());
            _exit(127);
        }
        auto start = std::chrono::steady_clock::now();
        bool asked = false;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0)
        {
            auto elapsed = std::chrono::steady_clock::now() - start;
            if (!asked && ready && ready())
            {
                kill(child, SIGTERM);
                asked = true;
            }
            if (elapsed > std::chrono::seconds(60))
            {
                kill(child, SIGKILL);
                run.bTimedOut = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.sOutput = ReadWholeFile(output);
        return run;
    }
    std::string PlayerFolder() const { return oData.GetPathWithSlash() + "Kelvory/Player/"; }
    std::string Log() const
    {
        return std::filesystem::exists(PlayerFolder() + "KVXLog.txt") ? ReadWholeFile(PlayerFolder() + "KVXLog.txt")
                                                                      : std::string();
    }
    std::string WritePack(const TemporaryFolder& folder, const std::string& name, const std::string& game) const
    {
        Quarrion::Tests::FixturePack pack;
        pack.AddCompressed("Games/" + game + ".gam", ClientCore::Tests::EmptyGameFile());
        return folder.WriteFile(name, pack.Build());
    }

    TemporaryFolder oHome;
    TemporaryFolder oData;
    TemporaryFolder oGames;
};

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
                        [&] { return Log().find("Loaded game 'Options'") != std::string::npos; });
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
