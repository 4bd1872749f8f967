#pragma once

// Shared main for benchmarks that run engine code beside a reference implementation.
// Every program prints, after the normal report, one line per pair with the ratio
// reference time / engine time (above 1: the engine is faster). Both sides are warmed
// first; with --benchmark_repetitions the ratio is the median of interleaved rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

namespace QuarrionBench
{

struct Comparison
{
    std::string sOurs;
    std::string sReference;
};

// Keeps every run's time (and its "ratio" counter, for benchmarks that time both sides
// themselves), one per round, while the console reporter prints as usual.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate)
                continue;
            const std::string name = run.run_name.str();
            aTimes[name].push_back(run.GetAdjustedRealTime());
            auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end())
                aRatios[name].push_back(ratio->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median over the rounds of reference time / engine time, each round's pair
    // taken together; false when either side is missing from a round.
    bool GetRatio(const Comparison& comparison, double& ratio) const
    {
        auto ours = aTimes.find(comparison.sOurs);
        auto reference = aTimes.find(comparison.sReference);
        if (ours == aTimes.end() || reference == aTimes.end() || ours->second.size() != reference->second.size())
            return false;
        std::vector<double> ratios;
        for (size_t round = 0; round < ours->second.size(); ++round)
        {
            if (ours->second[round] <= 0)
                return false;
            ratios.push_back(reference->second[round] / ours->second[round]);
        }
        return Median(ratios, ratio);
    }
    // The median of a benchmark's "ratio" counter over the rounds; false when it has none.
    bool GetRatio(const std::string& name, double& ratio) const
    {
        auto runs = aRatios.find(name);
        return runs != aRatios.end() && Median(runs->second, ratio);
    }
    // Names of the benchmarks that reported a "ratio" counter, in name order.
    std::vector<std::string> GetRatioNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : aRatios)
            names.push_back(entry.first);
        return names;
    }

private:
    static bool Median(std::vector<double> values, double& median)
    {
        if (values.empty())
            return false;
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
        return true;
    }

    std::map<std::string, std::vector<double>> aTimes;
    std::map<std::string, std::vector<double>> aRatios;
};

// Swallows the reports of the warm-up round.
class SilentReporter : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
};

// Takes --benchmark_repetitions=N out of the arguments: the repetitions become rounds
// of every benchmark in turn (see RunComparisons). 1 when it is not given.
inline int TakeRounds(int& argc, char** argv)
{
    const std::string flag = "--benchmark_repetitions=";
    int rounds = 1;
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.compare(0, flag.size(), flag) == 0)
            rounds = std::max(1, std::atoi(argument.c_str() + flag.size()));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return rounds;
}

// Keeps memory the process frees for its next allocations instead of handing it back
// to the system: a benchmark whose code (or driver) allocates and frees large blocks
// every iteration would otherwise time page faults, which come and go from run to run.
inline void KeepFreedMemory()
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_MAX, 0);
}

// Runs the registered benchmarks and prints each comparison's ratio. A benchmark that
// times both sides itself reports its own "ratio" counter (reference / ours), printed
// too.
//
// A first round of every benchmark, unreported, warms both sides of each pair (GL state
// and program compiles, caches, first allocations), so that neither side is timed cold
// and no iteration count is chosen from a cold run. --benchmark_repetitions=N then runs
// N rounds of all the benchmarks one after another rather than N repetitions of each in
// a row: the two sides of a pair take turns under the same conditions, every round
// chooses its iteration counts afresh, and the ratio printed is the median of the
// rounds' ratios.
inline int RunComparisons(int argc, char** argv, const std::vector<Comparison>& comparisons)
{
    const int rounds = TakeRounds(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SilentReporter warmUp;
    benchmark::RunSpecifiedBenchmarks(&warmUp);
    RecordingReporter reporter;
    for (int round = 0; round < rounds; ++round)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-44s %-44s %s\n", "engine", "reference", "ratio reference/engine (above 1: engine faster)");
    for (const Comparison& c : comparisons)
    {
        double ratio = 0.0;
        if (reporter.GetRatio(c, ratio))
            std::printf("%-44s %-44s %.3f\n", c.sOurs.c_str(), c.sReference.c_str(), ratio);
    }
    for (const std::string& name : reporter.GetRatioNames())
    {
        double ratio = 0.0;
        if (reporter.GetRatio(name, ratio))
            std::printf("%-44s %-44s %.3f\n", name.c_str(), "(both sides in each iteration)", ratio);
    }
    benchmark::Shutdown();
    return 0;
}

// Deterministic text-like bytes that compress well.
inline std::vector<uint8_t> TextLikeBytes(size_t count)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(count);
    uint32_t x = 12345;
    while (bytes.size() < count)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::string line = "<object name=\"crate" + std::to_string(x % 97) + "\" mass=\"" + std::to_string(x % 1000) + "\"/>\n";
        for (char c : line)
            if (bytes.size() < count)
                bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

} // namespace QuarrionBench
