#pragma once

// Tells a child process that hangs from one that is only slow. On a loaded machine a
// process may wait minutes for a processor, or be stopped, through no fault of its own:
// the wall-clock time it takes to reach a step says little. Its own processor time says
// more: a child that has spent a good deal of it without reaching the step the test
// waits for is busy at something else (spinning in a loop), while one that spent none
// is starved or blocked. Only a wall-clock limit of many minutes, a hang catcher below
// the test runner's own limit, tells a blocked child from a starved one.
#include <chrono>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Quarrion::Tests
{

// The processor seconds, user and system, a process has used so far: all its threads
// together, the ended ones included, as the kernel counts them for the whole process
// (/proc/<pid>/stat; a thread's own schedstat would miss the others). -1 when the
// process cannot be read (it has been waited for).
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

// Watches one child process from its construction: it has hung once it has spent its
// processor time since, or outlived the wall-clock limit.
class HangWatch
{
public:
    // The hang catcher: many minutes, and less than CTest gives a test (600 s at least).
    static constexpr std::chrono::seconds kWallLimit{480};
    // Far more processor time than any child of the fixtures spends on a step they
    // wait for (starting a sanitized program, a Python peer, one frame), quiet or loaded.
    static constexpr double kProcessorLimit = 60.0;

    explicit HangWatch(pid_t process = -1, double processorLimit = kProcessorLimit,
                       std::chrono::seconds wallLimit = kWallLimit) :
        iProcess(process), fProcessorLimit(processorLimit), oWallLimit(wallLimit),
        oStart(std::chrono::steady_clock::now()), fProcessorAtStart(ProcessorSecondsOf(process))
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
    bool HasOutlivedItsLimit() const { return std::chrono::steady_clock::now() - oStart > oWallLimit; }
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
    std::chrono::seconds oWallLimit;
    std::chrono::steady_clock::time_point oStart;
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
