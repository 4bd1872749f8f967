#pragma once

// What a thread did with its time, as the scheduler counts it: the tests that prove
// that a call "returns at once" or "never waits for X" look at whether the thread
// blocked, not at how long a shared processor took to run it.
//
// A thread's wall time is its time on a processor, its time ready to run but waiting for
// a processor (what a loaded machine adds), and its time blocked (asleep, or waiting for
// a lock or a peer). The first two come from the scheduler's own accounting
// (/proc/.../schedstat); blocked is what is left. Each blocking wait also counts one
// voluntary context switch, which no load adds.
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace Quarrion::Tests
{

// The ids of the threads of this process (a new thread is found as the one id more).
inline std::set<std::string> ThreadIds()
{
    std::set<std::string> ids;
    if (DIR* folder = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                ids.insert(entry->d_name);
        closedir(folder);
    }
    return ids;
}

// The one thread started by start (its id), or an empty text when there is not one.
template <typename Start>
std::string NewThreadId(Start&& start)
{
    // ThreadSanitizer starts a helper thread of its own at the process's first thread
    // creation: a thread started and ended beforehand makes sure that one is not taken
    // for the thread start makes.
    static const bool kRuntimeStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)kRuntimeStarted;
    const std::set<std::string> before = ThreadIds();
    start();
    std::string found;
    for (const std::string& id : ThreadIds())
        if (!before.count(id))
        {
            if (!found.empty())
                return std::string();
            found = id;
        }
    return found;
}

// Looks every millisecond until the condition holds; false after the limit without. The
// limit catches a hang, not slowness: a busy machine may take long to get there.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::minutes(1))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How often the calling thread has blocked so far (each sleep, or wait on a lock or a
// condition that did not return at once, counts one).
inline long VoluntaryWaits()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// How often the thread with that id, of this process, has blocked so far; -1 once it
// has ended.
inline long VoluntaryWaitsOf(const std::string& task)
{
    std::ifstream status("/proc/self/task/" + task + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// Measures how long one thread blocks over an interval: the wall time less its time on
// a processor and its time waiting for one. Made on the thread it measures, or with the
// id of another thread of this process.
class BlockedTime
{
public:
    explicit BlockedTime(std::string task = std::string()) :
        sPath(task.empty() ? std::string("/proc/thread-self/schedstat") : "/proc/self/task/" + task + "/schedstat")
    {
        Restart();
    }

    void Restart()
    {
        oStart = std::chrono::steady_clock::now();
        bKnown = Read(iStartScheduled);
    }

    // False when the system does not keep the accounting (or the thread has ended).
    bool IsKnown() const { return bKnown; }

    // Seconds blocked since the start (or the last Restart); 0 when not known.
    double Seconds()
    {
        const auto now = std::chrono::steady_clock::now();
        uint64_t scheduled = 0;
        if (!bKnown || !Read(scheduled))
        {
            bKnown = false;
            return 0.0;
        }
        const double wall = std::chrono::duration<double>(now - oStart).count();
        const double blocked = wall - double(scheduled - iStartScheduled) * 1e-9;
        return blocked > 0.0 ? blocked : 0.0;
    }

private:
    // Nanoseconds on a processor plus nanoseconds waiting for one.
    bool Read(uint64_t& scheduled) const
    {
        std::ifstream stat(sPath);
        uint64_t running = 0;
        uint64_t waiting = 0;
        if (!(stat >> running >> waiting))
            return false;
        scheduled = running + waiting;
        return true;
    }

    std::string sPath;
    std::chrono::steady_clock::time_point oStart;
    uint64_t iStartScheduled = 0;
    bool bKnown = false;
};

} // namespace Quarrion::Tests
