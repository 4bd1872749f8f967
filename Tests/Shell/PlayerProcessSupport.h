#pragma once

// Runs the player executable itself, as a user would, over folders of the test's own:
// a temporary home and data folder, and the video driver the test names.
#include "ClientCore/Engine/ClientLoadingSupport.h"
#include "Support/HangWatch.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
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
    // The player's log as the run ended.
    std::string sLog;
    bool bTimedOut = false;
    // Cut before the log had its first line: busy at something else, or still without
    // it at the wall-clock limit.
    bool bNoSignOfLife = false;
    // The player's peak resident size, in KiB (0 when it was not seen to end).
    long iPeakResidentKB = 0;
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

// Limits that catch a hung player, not a slow one: the sanitized player on a loaded
// machine takes many times its quiet time, and may wait minutes for a processor before
// its first log line (written as the engine starts). So the wall-clock limit is only a
// hang catcher of many minutes; a player that has spent this much processor time
// without that line is busy at something else, and is cut then.
constexpr std::chrono::seconds kPlayerRunLimit = Quarrion::Tests::HangWatch::kWallLimit;
constexpr double kPlayerProcessorSecondsBeforeTheLog = Quarrion::Tests::HangWatch::kProcessorLimit;

// The player's own folder under a data folder, with its slash.
inline std::string PlayerFolderIn(const TemporaryFolder& data)
{
    return data.GetPathWithSlash() + "Kelvory/Player/";
}

// The log the player writes under a data folder.
inline std::string PlayerLogIn(const TemporaryFolder& data)
{
    const std::string path = PlayerFolderIn(data) + "KVXLog.txt";
    return std::filesystem::exists(path) ? ReadWholeFile(path) : std::string();
}

// One player process running in the background over a home and a data folder of its
// own, with its output in files of the home folder. It is killed when it hangs (see
// the limits above) or is still running at the object's end.
class PlayerChild
{
public:
    PlayerChild(const TemporaryFolder& home, const TemporaryFolder& data) : rHome(home), rData(data) {}
    ~PlayerChild()
    {
        if (iChild > 0 && !bEnded)
        {
            kill(iChild, SIGKILL);
            waitpid(iChild, nullptr, 0);
        }
    }
    PlayerChild(const PlayerChild&) = delete;
    PlayerChild& operator=(const PlayerChild&) = delete;

    // The processor time the player may spend before the first line of its log; set
    // before Start.
    void LimitProcessorTimeBeforeTheLog(double seconds) { fProcessorBeforeTheLog = seconds; }
    // Starts the player with the arguments; the limits count from now.
    bool Start(const std::vector<std::string>& arguments, const char* videoDriver = "offscreen",
               const std::string& player = QUARRION_PLAYER_PATH, std::chrono::seconds limit = kPlayerRunLimit)
    {
        const std::string output = rHome.Join("stdout.txt");
        const std::string errors = rHome.Join("stderr.txt");
        // The program's own stderr only: not the list of the drivers' suppressed leaks.
        const std::string leakOptions = "suppressions=" + QUARRION_SOURCE_DIR + "/Tests/lsan.supp:print_suppressions=0";
        iChild = fork();
        if (iChild == 0)
        {
            int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, 1);
            int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(errorFile, 2);
            setenv("HOME", rHome.GetPath().c_str(), 1);
            setenv("XDG_DATA_HOME", rData.GetPath().c_str(), 1);
            setenv("SDL_VIDEODRIVER", videoDriver, 1);
            setenv("LSAN_OPTIONS", leakOptions.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(player.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(player.c_str(), argv.data());
            _exit(127);
        }
        oWatch = Quarrion::Tests::HangWatch(iChild, fProcessorBeforeTheLog, limit);
        return iChild > 0;
    }
    // Waits until the condition holds (true), or until the player has ended or has been
    // cut as hung (false). A null condition waits for the end.
    bool WaitUntil(const std::function<bool()>& condition)
    {
        while (Watch())
        {
            if (condition && condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // One look at the player while something else is waited for: it is cut when it
    // has hung before the first line of its log or outlives its limit. False once it
    // has ended.
    bool Watch()
    {
        if (HasEnded())
            return false;
        if (!bAlive && oWatch.HasHung())
        {
            bAlive = Log().find('\n') != std::string::npos;
            if (!bAlive)
            {
                oRun.bNoSignOfLife = true;
                Cut();
            }
        }
        if (oWatch.HasOutlivedItsLimit())
            Cut();
        return true;
    }
    // Asks the player to quit as the desktop would ask it (SIGTERM).
    void AskToQuit()
    {
        if (iChild > 0 && !bEnded)
            kill(iChild, SIGTERM);
    }
    // Waits for the end within the limit and gives what the player did.
    PlayerRun Finish()
    {
        WaitUntil(nullptr);
        oRun.sOutput = ReadWholeFile(rHome.Join("stdout.txt"));
        oRun.sErrors = ReadWholeFile(rHome.Join("stderr.txt"));
        oRun.sLog = Log();
        return oRun;
    }
    std::string Log() const { return PlayerLogIn(rData); }
    // The player's process id; not positive when it did not start.
    pid_t Pid() const { return iChild; }

private:
    // Whether the process has ended (or never started).
    bool HasEnded()
    {
        if (bEnded)
            return true;
        int status = 0;
        struct rusage usage = {};
        const pid_t ended = iChild > 0 ? wait4(iChild, &status, WNOHANG, &usage) : -1;
        if (ended == 0)
            return false;
        bEnded = true;
        oRun.iPeakResidentKB = ended == iChild ? usage.ru_maxrss : 0;
        oRun.iStatus = ended == iChild && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    void Cut()
    {
        if (!oRun.bTimedOut)
            kill(iChild, SIGKILL);
        oRun.bTimedOut = true;
    }

    const TemporaryFolder& rHome;
    const TemporaryFolder& rData;
    pid_t iChild = -1;
    bool bEnded = false;
    bool bAlive = false;
    double fProcessorBeforeTheLog = kPlayerProcessorSecondsBeforeTheLog;
    Quarrion::Tests::HangWatch oWatch;
    PlayerRun oRun;
};

class PlayerProcess : public testing::Test
{
protected:
    static constexpr std::chrono::seconds kRunLimit = kPlayerRunLimit;

    // Runs the player with the arguments; once ready() holds, it is asked to quit as
    // the desktop would ask it (SIGTERM). The run is cut after the time limit.
    PlayerRun Run(const std::vector<std::string>& arguments, const char* videoDriver = "offscreen",
                  const std::function<bool()>& ready = nullptr, const std::string& player = QUARRION_PLAYER_PATH,
                  std::chrono::seconds limit = kRunLimit)
    {
        PlayerChild child(oHome, oData);
        child.Start(arguments, videoDriver, player, limit);
        if (ready && child.WaitUntil(ready))
            child.AskToQuit();
        return child.Finish();
    }
    // Runs the player once for each list of arguments, all side by side, each over a home
    // and a data folder of its own (its log is its run's sLog): runs that do not depend
    // on one another need not wait for one another's start and end. Once ready(log)
    // holds for a player's log, it is asked to quit as the desktop would ask it. The
    // runs come back in the order of their arguments.
    std::vector<PlayerRun> RunSideBySide(const std::vector<std::vector<std::string>>& argumentLists,
                                         const std::function<bool(const std::string&)>& ready = nullptr)
    {
        std::vector<std::unique_ptr<TemporaryFolder>> folders;
        std::vector<std::unique_ptr<PlayerChild>> children;
        for (const std::vector<std::string>& arguments : argumentLists)
        {
            const TemporaryFolder& home = *folders.emplace_back(std::make_unique<TemporaryFolder>());
            const TemporaryFolder& data = *folders.emplace_back(std::make_unique<TemporaryFolder>());
            children.push_back(std::make_unique<PlayerChild>(home, data));
            children.back()->Start(arguments);
        }
        // Every player is watched for its own limits while any still runs.
        std::vector<bool> asked(children.size(), false);
        for (bool running = true; running;)
        {
            running = false;
            for (size_t i = 0; i < children.size(); ++i)
            {
                if (!children[i]->Watch())
                    continue;
                running = true;
                if (ready && !asked[i] && ready(children[i]->Log()))
                {
                    children[i]->AskToQuit();
                    asked[i] = true;
                }
            }
            if (running)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<PlayerRun> runs;
        for (const std::unique_ptr<PlayerChild>& child : children)
            runs.push_back(child->Finish());
        return runs;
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
    std::string PlayerFolder() const { return PlayerFolderIn(oData); }
    std::string Log() const { return PlayerLogIn(oData); }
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
