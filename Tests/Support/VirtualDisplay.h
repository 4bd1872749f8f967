#pragma once

// A virtual X display of the test's own (Xvfb), with or without openbox managing its
// windows, and the programs a test starts on it, each watched by the hang catcher
// (HangWatch.h): a program slow to start or to end on a busy machine is waited for,
// one that hangs is stopped, and no fixed time of the wall clock decides either.
#include "Support/HangWatch.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Quarrion::Tests
{

// A program of the test's own, stopped (SIGTERM, then waited for) with the object when
// it still runs then.
class DesktopProgram
{
public:
    struct Options
    {
        // The display it runs on; empty keeps the test's own.
        std::string sDisplay;
        // Variables added to its environment ("NAME=value").
        std::vector<std::string> aEnvironment;
        // Where its output and errors go; empty throws them away.
        std::string sOutputFile;
        // A file of the test's that it keeps open (when not negative); every other one
        // closed on exec stays the test's own.
        int iInheritedFile = -1;
    };

    DesktopProgram(const std::vector<std::string>& arguments, const Options& options)
    {
        iProcess = fork();
        if (iProcess == 0)
        {
            if (options.iInheritedFile >= 0)
                fcntl(options.iInheritedFile, F_SETFD, 0);
            if (!options.sDisplay.empty())
                setenv("DISPLAY", options.sDisplay.c_str(), 1);
            for (const std::string& variable : options.aEnvironment)
            {
                const size_t equals = variable.find('=');
                setenv(variable.substr(0, equals).c_str(),
                       equals == std::string::npos ? "" : variable.substr(equals + 1).c_str(), 1);
            }
            const char* output = options.sOutputFile.empty() ? "/dev/null" : options.sOutputFile.c_str();
            std::freopen(output, "w", stdout);
            dup2(fileno(stdout), fileno(stderr));
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    DesktopProgram(const std::vector<std::string>& arguments, const std::string& display, int inheritedFile = -1) :
        DesktopProgram(arguments, Options{display, {}, std::string(), inheritedFile})
    {
    }
    ~DesktopProgram()
    {
        if (iProcess <= 0 || bCollected)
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
        return WaitWhileNotHung(HangWatch(iProcess), condition);
    }
    // Waits for the program's end while it has not hung, and gives its status as
    // waitpid has it; none when it hung (it is killed then) or never started.
    std::optional<int> WaitForTheEnd()
    {
        if (iProcess <= 0 || bCollected)
            return std::nullopt;
        const HangWatch watch(iProcess);
        WaitWhileNotHung(watch, [] { return false; }, std::chrono::milliseconds(50));
        const bool ended = watch.HasEnded();
        if (!ended)
            kill(iProcess, SIGKILL);
        int status = 0;
        waitpid(iProcess, &status, 0);
        bCollected = true;
        if (!ended)
            return std::nullopt;
        return status;
    }
    pid_t Pid() const { return iProcess; }

private:
    pid_t iProcess = -1;
    bool bCollected = false;
};

// Runs xdotool on the display; its output (empty when it fails).
inline std::string DesktopXdotool(const std::string& display, const std::string& arguments)
{
    std::optional<std::string> output = RunCommand("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
    return output ? *output : std::string();
}

// The first window id of xdotool's output; empty when there is none.
inline std::string DesktopFirstWindow(const std::string& output)
{
    return output.substr(0, output.find('\n'));
}

// An Xvfb server of a screen's size, managed by openbox when asked. Xvfb takes the
// first free display number and says which: nothing of another server is touched.
// Both are stopped with the object.
class VirtualDisplay
{
public:
    // Starts the server (and openbox); Start's result says whether all runs, Why() why
    // not.
    bool Start(int width, int height, bool windowManager)
    {
        int said[2];
        if (pipe2(said, O_CLOEXEC | O_NONBLOCK) != 0)
            return Fail("no pipe");
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        DesktopProgram::Options options;
        options.iInheritedFile = said[1];
        pServer = std::make_unique<DesktopProgram>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(said[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp"},
            options);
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
        if (!started)
            return Fail("Xvfb did not start: it said '" + number + "'");
        sName = ":" + number.substr(0, number.find('\n'));
        if (!windowManager)
            return true;
        pManager = std::make_unique<DesktopProgram>(std::vector<std::string>{"openbox", "--sm-disable"}, sName);
        // A window shown before the manager runs would miss its requests: the display
        // is ready once openbox has made windows of its own (after taking the screen).
        if (!pManager->WaitUntil([&] { return !DesktopXdotool(sName, "search --classname Openbox").empty(); }))
            return Fail("openbox did not start on " + sName);
        return true;
    }
    // Stops openbox, then the server.
    void Stop()
    {
        pManager.reset();
        pServer.reset();
    }
    // The display's name (":N"), for DISPLAY.
    const std::string& Name() const { return sName; }
    const std::string& Why() const { return sWhy; }

private:
    bool Fail(const std::string& why)
    {
        sWhy = why;
        return false;
    }

    std::string sName;
    std::string sWhy;
    std::unique_ptr<DesktopProgram> pServer;
    std::unique_ptr<DesktopProgram> pManager;
};

// Runs this test program again on a display of its own, for the cases the filter names,
// with the variables added: passed when it ended with status 0; otherwise its output,
// and whether it hung (it is killed then) or how it ended.
inline testing::AssertionResult ThisProgramPassesOnADisplay(const VirtualDisplay& display, const std::string& filter,
                                                            const std::vector<std::string>& environment)
{
    TemporaryFolder folder;
    DesktopProgram::Options options;
    options.sDisplay = display.Name();
    options.aEnvironment = environment;
    options.sOutputFile = folder.Join("output");
    DesktopProgram program({"/proc/" + std::to_string(getpid()) + "/exe", "--gtest_filter=" + filter}, options);
    const std::optional<int> status = program.WaitForTheEnd();
    if (!status)
        return testing::AssertionFailure() << "the run of " << filter << " on " << display.Name() << " hung\n"
                                           << ReadWholeFile(options.sOutputFile);
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return testing::AssertionFailure() << "the run of " << filter << " on " << display.Name()
                                           << " ended with status " << *status << "\n"
                                           << ReadWholeFile(options.sOutputFile);
    return testing::AssertionSuccess();
}

} // namespace Quarrion::Tests
