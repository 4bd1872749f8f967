#pragma once

// The player on a virtual X display, as a user sees it: Xvfb with openbox managing the
// windows, and xdotool looking at the windows and pressing keys as a user would.
#include "Shell/PlayerProcessSupport.h"
#include "Support/HangWatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace Quarrion::Shell::Tests
{

// A program of the test's own, stopped (SIGTERM, then waited for) with the object.
class DesktopProgram
{
public:
    DesktopProgram(const std::vector<std::string>& arguments, const std::string& display)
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
    ~DesktopProgram()
    {
        if (iProcess <= 0)
            return;
        kill(iProcess, SIGTERM);
        int status = 0;
        waitpid(iProcess, &status, 0);
    }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;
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
inline std::string DesktopXdotool(const std::string& display, const std::string& arguments)
{
    std::optional<std::string> output =
        Quarrion::Tests::RunCommand("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
    return output ? *output : std::string();
}

// The first window id of xdotool's output; empty when there is none.
inline std::string DesktopFirstWindow(const std::string& output)
{
    return output.substr(0, output.find('\n'));
}

// A player run on a display of the test's own, 800 by 600, managed by openbox.
class VirtualDesktop : public PlayerProcess
{
protected:
    static constexpr int kScreenWidth = 800;
    static constexpr int kScreenHeight = 600;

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
        const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        pServer = std::make_unique<DesktopProgram>(
            std::vector<std::string>{"Xvfb", sDisplay, "-screen", "0", screen, "-nolisten", "tcp"}, "");
        ASSERT_TRUE(pServer->WaitUntil([&] { return std::filesystem::exists(socket); }))
            << "Xvfb did not start on " << sDisplay;
        pManager = std::make_unique<DesktopProgram>(std::vector<std::string>{"openbox", "--sm-disable"}, sDisplay);
        setenv("DISPLAY", sDisplay.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("DISPLAY");
        pManager.reset();
        pServer.reset();
    }

    std::string Xdotool(const std::string& arguments) const { return DesktopXdotool(sDisplay, arguments); }
    // Holds the key (or combination, "alt+Return") down a while, as a hand would: the
    // engine reads the keys' state once a frame, and a frame may take long on a loaded
    // machine.
    void Press(const std::string& key) const { Xdotool("keydown " + key + " sleep 0.4 keyup " + key + " sleep 0.3"); }

    std::string sDisplay;
    std::unique_ptr<DesktopProgram> pServer;
    std::unique_ptr<DesktopProgram> pManager;
};

} // namespace Quarrion::Shell::Tests
