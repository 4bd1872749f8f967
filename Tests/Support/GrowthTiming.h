#pragma once

// Times for the tests that compare how work grows with its input (a growth ratio
// between two sizes or two orders), never against a fixed limit.
//
// The time counted is the processor time of the test process, not the wall clock: on a
// machine with more runnable threads than cores, a run of some tens of milliseconds is
// preempted many times while a run of a few milliseconds may fit in one time slice, so
// wall times stretch the larger run of a pair far more than the smaller and the ratio
// says more about the machine's load than about the work.
#include <algorithm>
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

// The processor time used so far by the calling thread alone, in seconds.
inline double ThreadProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The shortest of runs timings of work done on the calling thread alone, in seconds of
// that thread's processor time. For work that starts no thread of its own in a process
// whose other threads keep running (a sound device's mixer): the process's time would
// count their processor time over however long the wall clock stretched the run, which
// a loaded machine stretches more for the larger run of a pair.
template <typename Work>
double ShortestThreadSeconds(Work&& work, int runs = 3)
{
    double shortest = 0.0;
    for (int r = 0; r < runs; ++r)
    {
        const double start = ThreadProcessorSeconds();
        work();
        const double seconds = ThreadProcessorSeconds() - start;
        if (r == 0 || seconds < shortest)
            shortest = seconds;
    }
    return shortest;
}

// The shortest times of one work on a smaller and a larger input (or in a kind and a
// worse order), for a test that bounds how the time grows from the first to the second.
struct GrowthTimes
{
    double fFirst = 0.0;
    double fSecond = 0.0;
};

// Times measure(0) and measure(1), each returning the seconds of its case, in turns: a
// turn times both cases one after the other, so that both meet much the same load.
// Turns are repeated, up to rounds, only while the second case's shortest time so far
// is not under bound times the first's plus slack. Other processes only ever add to a
// time (a core shared or given to another virtual machine, caches emptied by a
// neighbour), so work that truly grows within the bound shows it in some turn, while
// work that grows faster misses the bound in every turn; an idle machine pays for one
// turn only.
template <typename Measure>
GrowthTimes ShortestInTurns(double bound, double slack, Measure&& measure, int rounds = 5)
{
    GrowthTimes times;
    for (int round = 0; round < rounds; ++round)
    {
        const double first = measure(0);
        const double second = measure(1);
        times.fFirst = round == 0 ? first : std::min(times.fFirst, first);
        times.fSecond = round == 0 ? second : std::min(times.fSecond, second);
        if (times.fSecond < bound * times.fFirst + slack)
            break;
    }
    return times;
}

} // namespace Quarrion::Tests
