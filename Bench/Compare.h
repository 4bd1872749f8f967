#pragma once

// Shared main for benchmarks that run engine code beside a reference implementation:
// each comparison names an engine benchmark and its reference, and after the normal
// report a line per comparison gives the engine's throughput as a ratio of the
// reference's (above 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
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

class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                aTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> aTimes;
};

inline int RunComparisons(int argc, char** argv, const std::vector<Comparison>& comparisons)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-40s %-40s %s\n", "engine", "reference", "throughput ratio");
    for (const Comparison& c : comparisons)
    {
        auto ours = reporter.aTimes.find(c.sOurs);
        auto reference = reporter.aTimes.find(c.sReference);
        if (ours == reporter.aTimes.end() || reference == reporter.aTimes.end() || ours->second <= 0)
            continue;
        std::printf("%-40s %-40s %.3f\n", c.sOurs.c_str(), c.sReference.c_str(), reference->second / ours->second);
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
