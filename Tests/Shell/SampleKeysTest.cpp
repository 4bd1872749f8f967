// The sample game played with the keyboard: the player runs in a window on a virtual X
// display (Xvfb, with openbox managing the windows), and xdotool presses the keys as a
// user would, once the sample has begun.
#include "Shell/PlayerProcessSupport.h"
#include "Support/HangWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

// A program of the test's own, stopped (SIGTERM, then waited for) with the object.
class SampleKeysProgram
{
public:
    SampleKeysProgram(const std::vector<std::string>& arguments, const std::string& display)
    {
        iProcess = fork();
        if (iProcess == 0)
        {
            if (!display.empty())
                setenv("DISPLAY", display.c_str(), 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~SampleKeysProgram()
    {
        if (iProcess <= 0)
            return;
        kill(iProcess, SIGTERM);
        int status = 0;
        waitpid(iProcess, &status, 0);
    }
    SampleKeysProgram(const SampleKeysProgram&) = delete;
    SampleKeysProgram& operator=(const SampleKeysProgram&) = delete;
    bool IsRunning() const { return iProcess > 0 && waitpid(iProcess, nullptr, WNOHANG) == 0; }
    // Waits until the condition holds (true), or until the program has hung (false): a
    // program slow to start on a busy machine is waited for.
    bool WaitUntil(const std::function<bool()>& condition) const
    {
        return Quarrion::Tests::WaitWhileNotHung(Quarrion::Tests::HangWatch(iProcess), condition);
    }

private:
    pid_t iProcess = -1;
};

// Runs xdotool on the display; its output.
std::string SampleKeysXdotool(const std::string& display, const std::string& arguments)
{
    std::optional<std::string> output =
        Quarrion::Tests::RunCommand("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
    return output ? *output : std::string();
}

// A "Mover: pushed to X Z after N moves" line of a log.
struct SampleKeysPush
{
    float x = 0.0f;
    float z = 0.0f;
    float moves = 0.0f;
};

std::vector<SampleKeysPush> SampleKeysPushes(const std::string& log)
{
    std::vector<SampleKeysPush> pushes;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t at = line.find("Mover: pushed to ");
        SampleKeysPush push;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Mover: pushed to %f %f after %f moves", &push.x, &push.z, &push.moves) == 3)
            pushes.push_back(push);
    }
    return pushes;
}

class SampleKeys : public PlayerProcess
{
protected:
    void SetUp() override
    {
        for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/openbox"})
            if (!std::filesystem::exists(program))
                GTEST_SKIP() << program << " is not installed (scripts/deps.sh installs it)";
        // A display number of this process's own, free of other test runs.
        const int number = 200 + static_cast<int>(getpid() % 700);
        sDisplay = ":" + std::to_string(number);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::error_code error;
        std::filesystem::remove(socket, error);
        pServer = std::make_unique<SampleKeysProgram>(
            std::vector<std::string>{"Xvfb", sDisplay, "-screen", "0", "800x600x24", "-nolisten", "tcp"}, "");
        ASSERT_TRUE(pServer->WaitUntil([&] { return std::filesystem::exists(socket); }))
            << "Xvfb did not start on " << sDisplay;
        pManager = std::make_unique<SampleKeysProgram>(std::vector<std::string>{"openbox", "--sm-disable"}, sDisplay);
        setenv("DISPLAY", sDisplay.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("DISPLAY");
        pManager.reset();
        pServer.reset();
    }

    std::string sDisplay;
    std::unique_ptr<SampleKeysProgram> pServer;
    std::unique_ptr<SampleKeysProgram> pManager;
};

TEST_F(SampleKeys, ArrowKeysPushTheMoverAndEscapeEndsThePlayer)
{
    // Once the sample runs (its ball rests): focus its window, press Right twice and Up
    // once, and when the three pushes are logged, Escape. Each key is held a while, as
    // a hand would: the engine reads the keys' state once a frame, and a frame may
    // take long on a loaded machine.
    auto press = [&](const std::string& key) {
        SampleKeysXdotool(sDisplay, "keydown " + key + " sleep 0.4 keyup " + key + " sleep 0.3");
    };
    int step = 0;
    auto play = [&] {
        const std::string log = Log();
        if (step == 0 && log.find("Sample: ball at rest") != std::string::npos)
        {
            const std::string window = SampleKeysXdotool(sDisplay, "search --onlyvisible --name Sample");
            if (window.empty())
                return false;
            SampleKeysXdotool(sDisplay, "windowactivate --sync " + window.substr(0, window.find('\n')));
            for (const char* key : {"Right", "Right", "Up"})
                press(key);
            step = 1;
        }
        else if (step == 1 && SampleKeysPushes(log).size() >= 3)
        {
            press("Escape");
            step = 2;
        }
        return false;
    };
    PlayerRun run = Run({"-f", "0", "-w", "320", "-h", "240", QUARRION_RESOURCES_DIR "/Sample.zqk"}, "x11", play);
    EXPECT_FALSE(run.bTimedOut) << "step " << step << "\n" << Log();
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    const std::vector<SampleKeysPush> pushes = SampleKeysPushes(Log());
    ASSERT_EQ(pushes.size(), 3u) << Log();
    // Right: half a unit along x, besides the 0.01 the mover goes by itself at each of
    // its moves in between; Up: half a unit along -z.
    const float movesBetween = pushes[1].moves - pushes[0].moves;
    EXPECT_GE(movesBetween, 0.0f);
    EXPECT_NEAR(pushes[1].x - pushes[0].x, 0.5f + 0.01f * movesBetween, 0.01f) << Log();
    EXPECT_NEAR(pushes[0].z, 0.0f, 1e-3f);
    EXPECT_NEAR(pushes[2].z, -0.5f, 1e-3f);
    EXPECT_NE(Log().find("Sample: Escape pressed, quitting"), std::string::npos) << Log();
}

} // namespace
} // namespace Quarrion::Shell::Tests
