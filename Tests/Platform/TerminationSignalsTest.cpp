// The test programs end on SIGTERM and SIGINT, also once the video system is up: a
// hung test can be stopped like any program. The outer tests run this program again
// for the inner suite, which does nothing in a normal run.
#include "Platform/VideoSystem.h"
#include "Support/HangWatch.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Quarrion::Platform::Tests
{
namespace
{

// The file the inner run writes once the video system is up.
constexpr const char* kReadyFileVariable = "QUARRION_SIGNAL_TEST_READY_FILE";

TEST(TerminationSignalsInner, WaitsWithTheVideoSystemUp)
{
    const char* readyFile = std::getenv(kReadyFileVariable);
    if (!readyFile)
        GTEST_SKIP() << "runs inside the TerminationSignals tests only";
    ASSERT_TRUE(StartVideoSystem());
    std::ofstream(readyFile) << "ready\n";
    // Far longer than the outer test waits for the end.
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

struct SignalledRun
{
    bool bReady = false;
    // Still running a while after the signal (then killed).
    bool bSurvived = false;
    int iStatus = 0;
};

// Runs the inner test in a process of its own, SDL_NO_SIGNAL_HANDLERS set to
// sdlHandlers when that is not null, and sends it the signal once the video system is
// up; it has survived the signal when it still runs at endLimit. The sanitized program
// may take long to start, or to end, on a loaded machine: it is cut as hung only once
// it has spent far more processor time than either takes, or after the hang catcher's
// minutes.
SignalledRun RunAndSignal(int signal, const char* sdlHandlers, std::chrono::seconds endLimit)
{
    Quarrion::Tests::TemporaryFolder folder;
    const std::string ready = folder.Join("ready");
    SignalledRun run;
    const pid_t child = fork();
    if (child == 0)
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv(kReadyFileVariable, ready.c_str(), 1);
        if (sdlHandlers)
            setenv("SDL_NO_SIGNAL_HANDLERS", sdlHandlers, 1);
        else
            unsetenv("SDL_NO_SIGNAL_HANDLERS");
        execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=TerminationSignalsInner.*", nullptr);
        _exit(127);
    }
    if (child < 0)
        return run;
    bool ended = false;
    const std::function<bool()> hasEnded = [&] {
        return ended || (ended = waitpid(child, &run.iStatus, WNOHANG) == child);
    };
    const Quarrion::Tests::HangWatch starting(child);
    Quarrion::Tests::WaitWhileNotHung(starting, [&] { return hasEnded() || std::filesystem::exists(ready); },
                                      std::chrono::milliseconds(20));
    run.bReady = !ended && std::filesystem::exists(ready);
    if (!run.bReady)
    {
        if (!ended)
        {
            kill(child, SIGKILL);
            waitpid(child, &run.iStatus, 0);
        }
        return run;
    }
    kill(child, signal);
    const Quarrion::Tests::HangWatch ending(child, Quarrion::Tests::HangWatch::kProcessorLimit, endLimit);
    if (!Quarrion::Tests::WaitWhileNotHung(ending, hasEnded, std::chrono::milliseconds(20)))
    {
        run.bSurvived = true;
        kill(child, SIGKILL);
        waitpid(child, &run.iStatus, 0);
    }
    return run;
}

TEST(TerminationSignals, EndTheTestProgramOnceTheVideoSystemIsUp)
{
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        const SignalledRun run = RunAndSignal(signal, nullptr, Quarrion::Tests::HangWatch::kWallLimit);
        ASSERT_TRUE(run.bReady);
        EXPECT_FALSE(run.bSurvived);
        EXPECT_TRUE(WIFSIGNALED(run.iStatus) && WTERMSIG(run.iStatus) == signal) << run.iStatus;
    }
}

// What the player relies on, and the window test asks for by the variable: SDL keeps
// the process running and makes a quit request of the signal.
TEST(TerminationSignals, BecomeAQuitRequestWhenTheEnvironmentAsksForSDLsHandlers)
{
    const SignalledRun run = RunAndSignal(SIGTERM, "0", std::chrono::seconds(3));
    ASSERT_TRUE(run.bReady);
    EXPECT_TRUE(run.bSurvived);
}

} // namespace
} // namespace Quarrion::Platform::Tests
