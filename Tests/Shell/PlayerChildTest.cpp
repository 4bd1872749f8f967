// The limits of the player process fixture, on stand-ins for the player (shell scripts
// run in its place): a player that is stopped or starved of processors is waited for,
// one busy without the first line of its log is cut by its processor time, one blocked
// for good by the hang catcher. And the processor time they go by, a whole process's.
#include "Shell/PlayerProcessSupport.h"
#include "Support/HangWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

// What a stand-in writes as the player's first log line.
const std::string kFirstLine = R"(mkdir -p "$XDG_DATA_HOME/Kelvory/Player" &&
echo started > "$XDG_DATA_HOME/Kelvory/Player/KVXLog.txt")";

class PlayerChildLimits : public testing::Test
{
protected:
    TemporaryFolder oHome;
    TemporaryFolder oData;
};

TEST_F(PlayerChildLimits, AStoppedPlayerIsWaitedForHoweverLongItGoesWithoutALogLine)
{
    // Stopped before its first log line for longer than the processor time it may spend
    // without one (as a starved process waits for a processor): it is not cut, and ends
    // normally once it goes on.
    PlayerChild child(oHome, oData);
    child.LimitProcessorTimeBeforeTheLog(1.0);
    ASSERT_TRUE(child.Start({"-c", "sleep 1; " + kFirstLine}, "offscreen", "/bin/sh"));
    const pid_t stopped = child.Pid();
    ASSERT_GT(stopped, 0);
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(child.WaitUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(5); }))
        << "cut while stopped";
    kill(stopped, SIGCONT);
    const PlayerRun run = child.Finish();
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_FALSE(run.bNoSignOfLife);
    EXPECT_EQ(run.iStatus, 0) << run.sErrors;
    EXPECT_EQ(child.Log(), "started\n");
}

TEST_F(PlayerChildLimits, APlayerBusyWithoutALogLineIsCutByItsProcessorTime)
{
    struct Case
    {
        const char* pName;
        std::string sScript;
    };
    const Case cases[] = {
        {"spins", "while :; do :; done"},
        {"spins and sleeps by turns", "while :; do i=0; while [ $i -lt 3000 ]; do i=$((i+1)); done; sleep 0.01; done"},
    };
    for (const Case& c : cases)
    {
        TemporaryFolder home;
        TemporaryFolder data;
        PlayerChild child(home, data);
        child.LimitProcessorTimeBeforeTheLog(0.5);
        ASSERT_TRUE(child.Start({"-c", c.sScript}, "offscreen", "/bin/sh"));
        const PlayerRun run = child.Finish();
        EXPECT_TRUE(run.bTimedOut) << c.pName;
        EXPECT_TRUE(run.bNoSignOfLife) << c.pName;
        EXPECT_EQ(run.iStatus, -1) << c.pName;
    }
}

TEST_F(PlayerChildLimits, APlayerBlockedForGoodIsCutAtTheWallClockLimit)
{
    PlayerChild child(oHome, oData);
    ASSERT_TRUE(child.Start({"-c", "exec sleep 600"}, "offscreen", "/bin/sh", std::chrono::seconds(1)));
    const PlayerRun run = child.Finish();
    EXPECT_TRUE(run.bTimedOut);
    EXPECT_TRUE(run.bNoSignOfLife);
    EXPECT_EQ(run.iStatus, -1);
}

TEST(HangWatch, TheWatchesOfATestCaseShareOneDeadlineUnderCTestsLimit)
{
    // The case began before its body: its watches' hang catcher runs out at the latest
    // kWallLimit after the body's start (the milliseconds of the case's start rounded),
    // however many watches the case makes one after the other, and however late.
    const auto bodyStart = std::chrono::steady_clock::now();
    static_assert(Quarrion::Tests::HangWatch::kWallLimit < Quarrion::Tests::kTestTimeLimit);
    const Quarrion::Tests::HangWatch first(getpid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const Quarrion::Tests::HangWatch second(getpid());
    EXPECT_EQ(second.Deadline(), first.Deadline());
    EXPECT_LE(first.Deadline(), bodyStart + Quarrion::Tests::HangWatch::kWallLimit + std::chrono::milliseconds(2));
    // A watch's own shorter limit holds as it is.
    const auto now = std::chrono::steady_clock::now();
    const Quarrion::Tests::HangWatch shorter(getpid(), 1.0, std::chrono::seconds(3));
    EXPECT_GE(shorter.Deadline(), now + std::chrono::seconds(3));
    EXPECT_LT(shorter.Deadline(), first.Deadline());
}

TEST(HangWatch, CountsTheProcessorTimeOfEveryThreadOfTheProcess)
{
    // A Python child spins on two threads of its own, one after the other, until each
    // has spent 0.3 s of processor time, ends them, says so and sleeps: its main thread
    // alone spent a fraction of that. The kernel's count for the ended process is the
    // reference.
    const char* script = "import threading, time\n"
                         "def spin():\n"
                         "    end = time.thread_time() + 0.3\n"
                         "    while time.thread_time() < end:\n"
                         "        pass\n"
                         "for _ in range(2):\n"
                         "    thread = threading.Thread(target=spin)\n"
                         "    thread.start()\n"
                         "    thread.join()\n"
                         "print('spun', flush=True)\n"
                         "time.sleep(600)\n";
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(output[1], 1);
        execl("/usr/bin/python3", "/usr/bin/python3", "-c", script, nullptr);
        _exit(127);
    }
    close(output[1]);
    ASSERT_GT(child, 0);
    const Quarrion::Tests::HangWatch watch(child, 30.0);
    // The line may reach the pipe in pieces: what has come is read until it is whole.
    char said[6] = {};
    size_t saidSize = 0;
    const bool spun = Quarrion::Tests::WaitWhileNotHung(watch, [&] {
        pollfd entry{output[0], POLLIN, 0};
        while (saidSize < 5 && poll(&entry, 1, 0) > 0)
        {
            const ssize_t got = read(output[0], said + saidSize, 5 - saidSize);
            if (got <= 0)
                break;
            saidSize += static_cast<size_t>(got);
        }
        return saidSize == 5;
    });
    EXPECT_TRUE(spun);
    EXPECT_STREQ(said, "spun\n");
    const double seen = Quarrion::Tests::ProcessorSecondsOf(child);
    EXPECT_GE(seen, 0.6);
    EXPECT_GE(watch.ProcessorSeconds(), 0.6);
    EXPECT_FALSE(watch.HasEnded());

    kill(child, SIGKILL);
    EXPECT_TRUE(Quarrion::Tests::WaitWhileNotHung(watch, [&] { return watch.HasEnded(); }));
    int status = 0;
    struct rusage usage = {};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    close(output[0]);
    const double counted = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    // The process slept from the look to its end; the look counts whole clock ticks.
    EXPECT_NEAR(seen, counted, 0.03);
    EXPECT_LT(Quarrion::Tests::ProcessorSecondsOf(child), 0.0);
}

} // namespace
} // namespace Quarrion::Shell::Tests
