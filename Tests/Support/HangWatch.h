#pragma once

// Tells a child process that hangs from one that is only slow. On a loaded machine a
// process may wait minutes for a processor, or be stopped, through no fault of its own:
// the wall-clock time it takes to reach a step says little. Its own processor time says
// more: a child that has spent a good deal of it without reaching the step the test
// waits for is busy at something else (spinning in a loop), while one that spent none
// is starved or blocked. Only a wall-clock limit of many minutes, a hang catcher below
// CTest's limit for a test, tells a blocked child from a starved one.
#include "Support/TestTimeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Quarrion::Tests
{

// The processor seconds, user and system, a process has used so far: all its threads
// together, the ended ones included, as the kernel counts them for the whole process
// (/proc/<pid>/stat's utime and stime; a thread's own schedstat would miss the others).
// Its own only, not its children's: a child that leaves its work to programs it starts
// (a shell script) shows as idle while they spin. -1 when the process cannot be read
// (it has been waited for).
inline double ProcessorSecondsOf(pid_t process)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string stat;
    if (process <= 0 || !std::getline(file, stat))
        return -1.0;
    // The name, in parentheses, may hold spaces and parentheses: the fields are counted
    // from its last closing one, whose next field is the state (the third).
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return -1.0;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field <= 13; ++field)
        fields >> skipped;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system))
        return -1.0;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// CTest's limit for one test, which runs the cases of a few suites in one process.
constexpr std::chrono::seconds kTestTimeLimit{QUARRION_TEST_TIMEOUT_SECONDS};

// The hang catcher's deadline that every watch of the running test case shares: its
// wall-clock limit counted from the case's start, so that a case that chains watches
// (a server, then a program, then its end) stays within it as a whole. Outside a test
// case, the limit counted from now.
inline std::chrono::steady_clock::time_point SharedDeadline(std::chrono::seconds limit)
{
    static std::mutex mutex;
    static const testing::TestInfo* test = nullptr;
    static testing::TimeInMillis testStart = 0;
    static std::chrono::steady_clock::time_point deadline;
    const auto now = std::chrono::steady_clock::now();
    const testing::TestInfo* current = testing::UnitTest::GetInstance()->current_test_info();
    if (!current)
        return now + limit;
    std::lock_guard<std::mutex> lock(mutex);
    const testing::TimeInMillis start = current->result()->start_timestamp();
    if (current != test || start != testStart)
    {
        test = current;
        testStart = start;
        // The case's start is told by the system clock: the time since then, taken off.
        const auto wallNow = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        const auto since = std::chrono::milliseconds(start > 0 ? wallNow.count() - start : 0);
        deadline = now + limit - std::max(std::chrono::milliseconds(0), std::min<std::chrono::milliseconds>(since, limit));
    }
    return deadline;
}

// Watches one child process from its construction: it has hung once it has spent its
// processor time since, or outlived the wall-clock limit (the case's shared deadline,
// or the watch's own shorter limit).
class HangWatch
{
public:
    // The hang catcher: many minutes (480 s), counted for a whole test case, and far
    // enough below CTest's limit for the test that the rest of its cases can still end.
    static constexpr std::chrono::seconds kWallLimit{kTestTimeLimit * 2 / 5};
    // Far more processor time than any child of the fixtures spends on a step they
    // wait for (starting a sanitized program, a Python peer, one frame), quiet or loaded.
    static constexpr double kProcessorLimit = 60.0;

    explicit HangWatch(pid_t process = -1, double processorLimit = kProcessorLimit,
                       std::chrono::seconds wallLimit = kWallLimit) :
        iProcess(process), fProcessorLimit(processorLimit),
        oDeadline(std::min(std::chrono::steady_clock::now() + wallLimit, SharedDeadline(kWallLimit))),
        fProcessorAtStart(ProcessorSecondsOf(process))
    {
    }

    // The processor seconds the process has used since the start; 0 when it cannot be
    // read.
    double ProcessorSeconds() const
    {
        const double now = ProcessorSecondsOf(iProcess);
        return now >= 0.0 && fProcessorAtStart >= 0.0 ? now - fProcessorAtStart : 0.0;
    }
    // Busy at something other than what it is waited for.
    bool HasSpentItsProcessorTime() const { return ProcessorSeconds() > fProcessorLimit; }
    bool HasOutlivedItsLimit() const { return std::chrono::steady_clock::now() > oDeadline; }
    // When the wall-clock limit runs out.
    std::chrono::steady_clock::time_point Deadline() const { return oDeadline; }
    bool HasHung() const { return HasSpentItsProcessorTime() || HasOutlivedItsLimit(); }
    // Whether the process has ended (or never started), told without waiting for it: its
    // status stays for its owner to collect.
    bool HasEnded() const
    {
        siginfo_t info{};
        return iProcess <= 0 || waitid(P_PID, static_cast<id_t>(iProcess), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid == iProcess;
    }

private:
    pid_t iProcess;
    double fProcessorLimit;
    std::chrono::steady_clock::time_point oDeadline;
    double fProcessorAtStart;
};

// Looks every step until the condition holds (true), or the watched process has ended
// without it or has hung (false).
inline bool WaitWhileNotHung(const HangWatch& watch, const std::function<bool()>& condition,
                             std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    while (!condition())
    {
        if (watch.HasEnded())
            return condition();
        if (watch.HasHung())
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace Quarrion::Tests
