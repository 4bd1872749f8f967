// The test programs end on SIGTERM and SIGINT, also once the video system is up: a
// hung test can be stopped like any program. The outer tests run this program again
// for the inner suite, which does nothing in a normal run. The inner program starts
// with both signals at their default action whatever this program was started with (a
// background job or nohup starts it with SIGINT ignored, which a program inherits).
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
#include <pthread.h>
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

// How a signal is handled in this process, as a word: "default", "ignored", "caught",
// and "blocked" after it when it is held back.
std::string DispositionOf(int signal)
{
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    std::string word = action.sa_handler == SIG_DFL ? "default" : action.sa_handler == SIG_IGN ? "ignored" : "caught";
    if (sigismember(&blocked, signal) == 1)
        word += " blocked";
    return word;
}

// The first line the inner run writes: how it found both signals as it started.
std::string DispositionsLine()
{
    return "SIGTERM " + DispositionOf(SIGTERM) + ", SIGINT " + DispositionOf(SIGINT);
}

// In a child about to run the inner program: both signals at their default action and
// let through, since ignored signals and the blocked set survive exec.
void GiveTheSignalsTheirDefaults()
{
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

// Ignores SIGTERM and SIGINT in this process for the object's life, as a shell does for
// a background job.
class IgnoredSignals
{
public:
    IgnoredSignals()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGTERM, &ignore, &oTerm);
        sigaction(SIGINT, &ignore, &oInt);
    }
    ~IgnoredSignals()
    {
        sigaction(SIGTERM, &oTerm, nullptr);
        sigaction(SIGINT, &oInt, nullptr);
    }
    IgnoredSignals(const IgnoredSignals&) = delete;
    IgnoredSignals& operator=(const IgnoredSignals&) = delete;

private:
    struct sigaction oTerm = {};
    struct sigaction oInt = {};
};

TEST(TerminationSignalsInner, WaitsWithTheVideoSystemUp)
{
    const char* readyFile = std::getenv(kReadyFileVariable);
    if (!readyFile)
        GTEST_SKIP() << "runs inside the TerminationSignals tests only";
    const std::string dispositions = DispositionsLine();
    ASSERT_TRUE(StartVideoSystem());
    std::ofstream(readyFile) << dispositions << "\n";
    // Far longer than the outer test waits for the end.
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

struct SignalledRun
{
    bool bReady = false;
    // Still running a while after the signal (then killed).
    bool bSurvived = false;
    // How the inner run found the signals as it started.
    std::string sDispositions;
    int iStatus = 0;
};

// Runs the inner test in a process of its own, SDL_NO_SIGNAL_HANDLERS set to
// sdlHandlers when that is not null, and sends it the signal once the video system is
// up; it has survived the signal when it still runs at endLimit. A signal the inner run
// found ignored is not sent: the run would only tell that after endLimit. The sanitized program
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
        GiveTheSignalsTheirDefaults();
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
    // Ready once the whole line is written.
    const auto readLine = [&] {
        std::ifstream file(ready);
        std::string line;
        if (std::getline(file, line) && !file.eof())
            run.sDispositions = line;
        return !run.sDispositions.empty();
    };
    const Quarrion::Tests::HangWatch starting(child);
    Quarrion::Tests::WaitWhileNotHung(starting, [&] { return hasEnded() || readLine(); },
                                      std::chrono::milliseconds(20));
    run.bReady = !ended && readLine();
    const std::string name = signal == SIGTERM ? "SIGTERM " : "SIGINT ";
    if (!run.bReady || run.sDispositions.find(name + "ignored") != std::string::npos)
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
        EXPECT_EQ(run.sDispositions, "SIGTERM default, SIGINT default");
        EXPECT_FALSE(run.bSurvived);
        EXPECT_TRUE(WIFSIGNALED(run.iStatus) && WTERMSIG(run.iStatus) == signal) << run.iStatus;
    }
}

// Started as a background job or under nohup, the test program runs with SIGINT (or
// both) ignored: the inner program still starts with both at their default, and ends.
TEST(TerminationSignals, EndTheTestProgramStartedWithThemIgnored)
{
    const IgnoredSignals ignored;
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        const SignalledRun run = RunAndSignal(signal, nullptr, Quarrion::Tests::HangWatch::kWallLimit);
        ASSERT_TRUE(run.bReady);
        EXPECT_EQ(run.sDispositions, "SIGTERM default, SIGINT default");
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
