// The test programs end on SIGTERM and SIGINT, also once the video system is up: a
// hung test can be stopped like any program. The outer tests run this program again
// for the inner suite, which does nothing in a normal run. The inner program starts
// with both signals at their default action whatever this program was started with (a
// background job or nohup starts it with SIGINT ignored, which a program inherits).
#include "Platform/VideoSystem.h"
#include "Support/HangWatch.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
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

// The line the inner run adds once a quit request is in its event queue.
constexpr const char* kQuitRequestedLine = "quit requested";

TEST(TerminationSignalsInner, WaitsWithTheVideoSystemUp)
{
    const char* readyFile = std::getenv(kReadyFileVariable);
    if (!readyFile)
        GTEST_SKIP() << "runs inside the TerminationSignals tests only";
    const std::string dispositions = DispositionsLine();
    ASSERT_TRUE(StartVideoSystem());
    std::ofstream(readyFile) << dispositions << "\n";
    // Far longer than the outer test waits for the end. Meanwhile the events are read as
    // an event loop would read them: a signal that SDL's own handlers caught shows as a
    // quit request, which is written down once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    bool quitRequested = false;
    while (std::chrono::steady_clock::now() < end)
    {
        if (!quitRequested)
        {
            SDL_PumpEvents();
            quitRequested = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
            if (quitRequested)
                std::ofstream(readyFile, std::ios::app) << kQuitRequestedLine << "\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct SignalledRun
{
    bool bReady = false;
    // The signal became a quit request in the inner run's event queue.
    bool bQuitRequested = false;
    // Still running once its end or its quit request was waited for (then killed).
    bool bSurvived = false;
    // How the inner run found the signals as it started.
    std::string sDispositions;
    int iStatus = 0;
};

// The inner test in a process of its own, SDL_NO_SIGNAL_HANDLERS set to sdlHandlers
// when that is not null, started at the object's construction, so that the runs a test
// needs start side by side; it is killed at the object's end if it still runs. The
// sanitized program may take long to start, or to end, on a loaded machine: it is cut
// as hung only once it has spent far more processor time than either takes, or after
// the hang catcher's minutes.
class InnerRun
{
public:
    explicit InnerRun(const char* sdlHandlers) : sReady(oFolder.Join("ready"))
    {
        iChild = fork();
        if (iChild == 0)
        {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            GiveTheSignalsTheirDefaults();
            setenv(kReadyFileVariable, sReady.c_str(), 1);
            if (sdlHandlers)
                setenv("SDL_NO_SIGNAL_HANDLERS", sdlHandlers, 1);
            else
                unsetenv("SDL_NO_SIGNAL_HANDLERS");
            execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=TerminationSignalsInner.*", nullptr);
            _exit(127);
        }
        oStarting = Quarrion::Tests::HangWatch(iChild);
    }
    ~InnerRun()
    {
        if (iChild > 0 && !HasEnded())
        {
            kill(iChild, SIGKILL);
            waitpid(iChild, &oRun.iStatus, 0);
        }
    }
    InnerRun(const InnerRun&) = delete;
    InnerRun& operator=(const InnerRun&) = delete;

    // Sends the signal once the video system is up, and waits until the run has ended
    // or has made a quit request of it. A signal the inner run found ignored is not
    // sent: the run would only tell that at the hang catcher's limit.
    SignalledRun Signal(int signal)
    {
        if (iChild <= 0)
            return oRun;
        Quarrion::Tests::WaitWhileNotHung(oStarting, [&] { return HasEnded() || ReadLines(); },
                                          std::chrono::milliseconds(20));
        oRun.bReady = !HasEnded() && ReadLines();
        const std::string name = signal == SIGTERM ? "SIGTERM " : "SIGINT ";
        if (!oRun.bReady || oRun.sDispositions.find(name + "ignored") != std::string::npos)
            return oRun;
        kill(iChild, signal);
        const Quarrion::Tests::HangWatch ending(iChild);
        Quarrion::Tests::WaitWhileNotHung(ending, [&] { return HasEnded() || (ReadLines() && oRun.bQuitRequested); },
                                          std::chrono::milliseconds(20));
        oRun.bSurvived = !HasEnded();
        return oRun;
    }

private:
    bool HasEnded() { return bEnded || (bEnded = waitpid(iChild, &oRun.iStatus, WNOHANG) == iChild); }
    // Reads the ready file's whole lines: true once the first has been written.
    bool ReadLines()
    {
        std::ifstream file(sReady);
        std::string line;
        if (std::getline(file, line) && !file.eof())
            oRun.sDispositions = line;
        if (std::getline(file, line) && !file.eof())
            oRun.bQuitRequested = line == kQuitRequestedLine;
        return !oRun.sDispositions.empty();
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    const std::string sReady;
    pid_t iChild = -1;
    bool bEnded = false;
    Quarrion::Tests::HangWatch oStarting;
    SignalledRun oRun;
};

// Both signals, each sent to a run of its own; the runs start side by side.
void ExpectBothSignalsEndTheTestProgram()
{
    InnerRun terminated(nullptr);
    InnerRun interrupted(nullptr);
    const std::pair<int, InnerRun*> runs[] = {{SIGTERM, &terminated}, {SIGINT, &interrupted}};
    for (const auto& [signal, inner] : runs)
    {
        SCOPED_TRACE(signal);
        const SignalledRun run = inner->Signal(signal);
        ASSERT_TRUE(run.bReady);
        EXPECT_EQ(run.sDispositions, "SIGTERM default, SIGINT default");
        EXPECT_FALSE(run.bQuitRequested);
        EXPECT_FALSE(run.bSurvived);
        EXPECT_TRUE(WIFSIGNALED(run.iStatus) && WTERMSIG(run.iStatus) == signal) << run.iStatus;
    }
}

TEST(TerminationSignals, EndTheTestProgramOnceTheVideoSystemIsUp)
{
    ExpectBothSignalsEndTheTestProgram();
}

// Started as a background job or under nohup, the test program runs with SIGINT (or
// both) ignored: the inner program still starts with both at their default, and ends.
TEST(TerminationSignals, EndTheTestProgramStartedWithThemIgnored)
{
    const IgnoredSignals ignored;
    ExpectBothSignalsEndTheTestProgram();
}

// What the player relies on, and the window test asks for by the variable: SDL keeps
// the process running and makes a quit request of the signal.
TEST(TerminationSignals, BecomeAQuitRequestWhenTheEnvironmentAsksForSDLsHandlers)
{
    InnerRun inner("0");
    const SignalledRun run = inner.Signal(SIGTERM);
    ASSERT_TRUE(run.bReady);
    EXPECT_TRUE(run.bQuitRequested);
    EXPECT_TRUE(run.bSurvived);
}

} // namespace
} // namespace Quarrion::Platform::Tests
