#pragma once

// Times for the tests that compare how work grows with its input (a growth ratio
// between two sizes or two orders), never against a fixed limit.
//
// The time counted is the processor time of the test process, not the wall clock: on a
// machine with more runnable threads than cores, a run of some tens of milliseconds is
// preempted many times while a run of a few milliseconds may fit in one time slice, so
// wall times stretch the larger run of a pair far more than the smaller and the ratio
// says more about the machine's load than about the work.
#include <ctime>

namespace Quarrion::Tests
{

// The processor time used so far by every thread of the process, in seconds.
inline double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The shortest of runs timings of work, each after an untimed prepare, in seconds:
// the shortest is the least disturbed by other processes sharing the machine.
template <typename Prepare, typename Work>
double ShortestSecondsAfter(Prepare&& prepare, Work&& work, int runs = 3)
{
    double shortest = 0.0;
    for (int r = 0; r < runs; ++r)
    {
        prepare();
        const double start = ProcessorSeconds();
        work();
        const double seconds = ProcessorSeconds() - start;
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
