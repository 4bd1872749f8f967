#pragma once

// Times for the tests that compare how work grows with its input (a growth ratio
// between two sizes or two orders), never against a fixed limit.
#include <chrono>

namespace Quarrion::Tests
{

// The shortest of runs timings of work, each after an untimed prepare, in seconds:
// the shortest is the least disturbed by other processes sharing the machine.
template <typename Prepare, typename Work>
double ShortestSecondsAfter(Prepare&& prepare, Work&& work, int runs = 3)
{
    double shortest = 0.0;
    for (int r = 0; r < runs; ++r)
    {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r == 0 || seconds < shortest)
            shortest = seconds;
    }
    return shortest;
}

template <typename Work>
double ShortestSeconds(Work&& work, int runs = 3)
{
    return ShortestSecondsAfter([] {}, work, runs);
}

} // namespace Quarrion::Tests
