#pragma once

// The player on a virtual X display, as a user sees it: Xvfb, with or without openbox
// managing the windows, and xdotool looking at the windows and pressing keys as a user
// would.
#include "Shell/PlayerProcessSupport.h"
#include "Support/HangWatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Quarrion::Shell::Tests
{

// A program of the test's own, stopped (SIGTERM, then waited for) with the object.
class DesktopProgram
{
public:
    // The program keeps inheritedFile open (when not negative); every other file of the
    // test's own that is closed on exec stays its own.
    DesktopProgram(const std::vector<std::string>& arguments, const std::string& display, int inheritedFile = -1)
    {
        iProcess = fork();
        if (iProcess == 0)
        {
            if (inheritedFile >= 0)
                fcntl(inheritedFile, F_SETFD, 0);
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
    pid_t Pid() const { return iProcess; }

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

// What a virtual desktop is: its screen's size, and whether a window manager runs.
struct DesktopSetup
{
    int iWidth = 800;
    int iHeight = 600;
    bool bWindowManager = true;
};

inline std::string DesktopSetupName(const DesktopSetup& setup)
{
    return std::to_string(setup.iWidth) + "x" + std::to_string(setup.iHeight) +
           (setup.bWindowManager ? "_openbox" : "_without_a_window_manager");
}

// A player run on a display of the test's own (800 by 600, managed by openbox, unless
// the fixture sets oSetup otherwise before SetUp). Xvfb takes the first free display
// number and says which: nothing of another server is touched.
class VirtualDesktop : public PlayerProcess
{
protected:
    void SetUp() override
    {
        for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/openbox"})
            if (!std::filesystem::exists(program))
                GTEST_SKIP() << program << " is not installed (scripts/deps.sh installs it)";
        int said[2];
        ASSERT_EQ(pipe2(said, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string screen = std::to_string(oSetup.iWidth) + "x" + std::to_string(oSetup.iHeight) + "x24";
        pServer = std::make_unique<DesktopProgram>(std::vector<std::string>{"Xvfb", "-displayfd",
                                                                            std::to_string(said[1]), "-screen", "0",
                                                                            screen, "-nolisten", "tcp"},
                                                   "", said[1]);
        close(said[1]);
        // Xvfb writes the number once it takes connections.
        std::string number;
        const bool started = pServer->WaitUntil([&] {
            char chunk[16];
            ssize_t count = 0;
            while ((count = read(said[0], chunk, sizeof(chunk))) > 0)
                number.append(chunk, static_cast<size_t>(count));
            return number.find('\n') != std::string::npos;
        });
        close(said[0]);
        ASSERT_TRUE(started) << "Xvfb did not start: it said '" << number << "'";
        sDisplay = ":" + number.substr(0, number.find('\n'));
        if (oSetup.bWindowManager)
        {
            pManager = std::make_unique<DesktopProgram>(std::vector<std::string>{"openbox", "--sm-disable"}, sDisplay);
            // A window shown before the manager runs would miss its requests: the test
            // begins once openbox has made windows of its own (after taking the screen).
            ASSERT_TRUE(pManager->WaitUntil([&] { return !Xdotool("search --classname Openbox").empty(); }))
                << "openbox did not start on " << sDisplay;
        }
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

    DesktopSetup oSetup;
    std::string sDisplay;
    std::unique_ptr<DesktopProgram> pServer;
    std::unique_ptr<DesktopProgram> pManager;
};

} // namespace Quarrion::Shell::Tests
