#pragma once

// Runs a piece of a test on a thread of its own and waits for it up to a limit. A piece
// that has not ended by then is reported on stderr and ends the test program with a
// failure: a thread that hangs cannot be stopped, and nothing after it could be trusted.
// The limit catches hangs, not slowness: give it minutes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace Quarrion::Tests
{

inline void RunWithDeadline(const char* what, std::chrono::seconds limit, const std::function<void()>& work)
{
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready)
    {
        std::fprintf(stderr, "%s has not ended after %lld s: the test program stops\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}

} // namespace Quarrion::Tests
