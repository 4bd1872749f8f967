#pragma once

// Runs the player executable itself, as a user would, over folders of the test's own:
// a temporary home and data folder, and the video driver the test names.
#include "ClientCore/Engine/ClientLoadingSupport.h"
#include "Support/TemporaryFolder.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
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

using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::TemporaryFolder;

struct PlayerRun
{
    int iStatus = -1;
    std::string sOutput;
    std::string sErrors;
    bool bTimedOut = false;
    // Cut before the log had its first line.
    bool bNoSignOfLife = false;
    // The lines written on stderr.
    std::vector<std::string> ErrorLines() const
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < sErrors.size())
        {
            size_t end = sErrors.find('\n', start);
            if (end == std::string::npos)
                end = sErrors.size();
            lines.push_back(sErrors.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
};

class PlayerProcess : public testing::Test
{
protected:
    // Limits that catch a hung player, not a slow one: the sanitized player on a loaded
    // machine takes many times its quiet time. A player still running without the first
    // line of its log (written as the engine starts) is stuck before it and is cut
    // sooner.
    static constexpr std::chrono::seconds kRunLimit{300};
    static constexpr std::chrono::seconds kFirstLogLineLimit{90};

    // Runs the player with the arguments; once ready() holds, it is asked to quit as
    // the desktop would ask it (SIGTERM). The run is cut after the time limit.
    PlayerRun Run(const std::vector<std::string>& arguments, const char* videoDriver = "offscreen",
                  const std::function<bool()>& ready = nullptr, const std::string& player = QUARRION_PLAYER_PATH,
                  std::chrono::seconds limit = kRunLimit)
    {
        PlayerRun run;
        std::string output = oHome.Join("stdout.txt");
        std::string errors = oHome.Join("stderr.txt");
        pid_t child = fork();
        if (child == 0)
        {
            int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, 1);
            int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(errorFile, 2);
            setenv("HOME", oHome.GetPath().c_str(), 1);
            setenv("XDG_DATA_HOME", oData.GetPath().c_str(), 1);
            setenv("SDL_VIDEODRIVER", videoDriver, 1);
            // The program's own stderr only: not the list of the drivers' suppressed leaks.
            setenv("LSAN_OPTIONS", "suppressions=" QUARRION_SOURCE_DIR "/Tests/lsan.supp:print_suppressions=0", 1);
            std::vector<char*> argv{const_cast<char*>(player.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(player.c_str(), argv.data());
            _exit(127);
        }
        auto start = std::chrono::steady_clock::now();
        bool asked = false;
        bool alive = false;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0)
        {
            auto elapsed = std::chrono::steady_clock::now() - start;
            if (!asked && ready && ready())
            {
                kill(child, SIGTERM);
                asked = true;
            }
            if (!alive && elapsed > std::min(limit, std::chrono::seconds(kFirstLogLineLimit)))
            {
                alive = Log().find('\n') != std::string::npos;
                if (!alive && !run.bTimedOut)
                {
                    kill(child, SIGKILL);
                    run.bTimedOut = true;
                    run.bNoSignOfLife = true;
                }
            }
            if (elapsed > limit && !run.bTimedOut)
            {
                kill(child, SIGKILL);
                run.bTimedOut = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.sOutput = ReadWholeFile(output);
        run.sErrors = ReadWholeFile(errors);
        return run;
    }
    // The player executable in a folder of its own, whose resources folder is empty: the
    // packs built beside the real one do not take part.
    std::string IsolatedPlayer() const
    {
        std::string player = oApplication.Join("KVXEngine");
        std::error_code error;
        std::filesystem::create_hard_link(QUARRION_PLAYER_PATH, player, error);
        if (error)
            std::filesystem::copy_file(QUARRION_PLAYER_PATH, player);
        return player;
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
    TemporaryFolder oApplication;
};

} // namespace Quarrion::Shell::Tests
