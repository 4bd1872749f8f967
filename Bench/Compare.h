#pragma once

// Shared main for benchmarks that run engine code beside a reference implementation.
// Every program prints, after the normal report, one line per pair with the ratio
// reference time / engine time (above 1: the engine is faster). With
// --benchmark_repetitions the ratio comes from the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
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
// themselves) while the console reporter prints as usual.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            auto ratio = run.counters.find("ratio");
            if (run.run_type == Run::RT_Aggregate)
            {
                if (run.aggregate_name != "median")
                    continue;
                aMedianTimes[name] = run.GetAdjustedRealTime();
                if (ratio != run.counters.end())
                    aMedianRatios[name] = ratio->second.value;
                continue;
            }
            aTimes[name].push_back(run.GetAdjustedRealTime());
            if (ratio != run.counters.end())
                aRatios[name].push_back(ratio->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median time of the runs of a benchmark; false when it did not run.
    bool GetTime(const std::string& name, double& time) const { return Get(aMedianTimes, aTimes, name, time); }
    // The median of a benchmark's "ratio" counter; false when it has none.
    bool GetRatio(const std::string& name, double& ratio) const { return Get(aMedianRatios, aRatios, name, ratio); }
    // Names of the benchmarks that reported a "ratio" counter, in name order.
    std::vector<std::string> GetRatioNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : aRatios)
            names.push_back(entry.first);
        for (const auto& entry : aMedianRatios)
            if (!aRatios.count(entry.first))
                names.push_back(entry.first);
        return names;
    }

private:
    static bool Get(const std::map<std::string, double>& medians, const std::map<std::string, std::vector<double>>& all,
                    const std::string& name, double& value)
    {
        auto median = medians.find(name);
        if (median != medians.end())
        {
            value = median->second;
            return true;
        }
        auto runs = all.find(name);
        if (runs == all.end() || runs->second.empty())
            return false;
        std::vector<double> sorted = runs->second;
        std::sort(sorted.begin(), sorted.end());
        size_t middle = sorted.size() / 2;
        value = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        return true;
    }

    std::map<std::string, double> aMedianTimes;
    std::map<std::string, double> aMedianRatios;
    std::map<std::string, std::vector<double>> aTimes;
    std::map<std::string, std::vector<double>> aRatios;
};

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
inline int RunComparisons(int argc, char** argv, const std::vector<Comparison>& comparisons)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-44s %-44s %s\n", "engine", "reference", "ratio reference/engine (above 1: engine faster)");
    for (const Comparison& c : comparisons)
    {
        double ours = 0.0;
        double reference = 0.0;
        if (!reporter.GetTime(c.sOurs, ours) || !reporter.GetTime(c.sReference, reference) || ours <= 0)
            continue;
        std::printf("%-44s %-44s %.3f\n", c.sOurs.c_str(), c.sReference.c_str(), reference / ours);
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
