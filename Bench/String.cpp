// The engine's String beside std::string: creating and destroying, appending and
// comparing short (pooled) and long texts. Each benchmark runs both sides in the same
// iteration, in batches, so both see the same machine state; the reported time is
// ours, and the counters give both per-operation times and the ratio std / ours
// (above 1: ours is faster), printed again at the end (from the medians with
// --benchmark_repetitions).
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Core/String.h"

#include <chrono>
#include <string>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kBatch = 256;

const char kShortText[] = "player_name";
const std::string kLongText(200, 'x');
const char kShortPiece[] = "abcd";
const char kLongPiece[] = "abcdefgh";

template <typename Ours, typename Reference>
void Compare(benchmark::State& state, Ours ours, Reference reference)
{
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0;
    double referenceSeconds = 0.0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            ours();
        Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            reference();
        Clock::time_point end = Clock::now();
        double oursBatch = std::chrono::duration<double>(middle - start).count();
        oursSeconds += oursBatch;
        referenceSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(oursBatch);
    }
    double operations = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ours_ns"] = oursSeconds * 1e9 / operations;
    state.counters["std_ns"] = referenceSeconds * 1e9 / operations;
    state.counters["ratio"] = oursSeconds > 0.0 ? referenceSeconds / oursSeconds : 0.0;
}

void CreateDestroy(benchmark::State& state, const char* text)
{
    Compare(
        state,
        [text] {
            String s(text);
            benchmark::DoNotOptimize(s.GetBuffer());
        },
        [text] {
            std::string s(text);
            benchmark::DoNotOptimize(s.data());
        });
}

void Append(benchmark::State& state, const char* piece, int count)
{
    Compare(
        state,
        [piece, count] {
            String s;
            for (int i = 0; i < count; ++i)
                s += piece;
            benchmark::DoNotOptimize(s.GetBuffer());
        },
        [piece, count] {
            std::string s;
            for (int i = 0; i < count; ++i)
                s += piece;
            benchmark::DoNotOptimize(s.data());
        });
}

// Two texts of the same length that differ in their last character: the comparison
// has to read them whole.
void CompareTexts(benchmark::State& state, const std::string& text)
{
    std::string other = text;
    other.back() = static_cast<char>(other.back() + 1);
    String a(text.c_str());
    String b(other.c_str());
    std::string sa = text;
    std::string sb = other;
    Compare(
        state,
        [&a, &b] {
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(a.CompareFast(b));
        },
        [&sa, &sb] {
            benchmark::DoNotOptimize(sa);
            benchmark::DoNotOptimize(sa.compare(sb));
        });
}
}

BENCHMARK_CAPTURE(CreateDestroy, Short, kShortText)->UseManualTime();
BENCHMARK_CAPTURE(CreateDestroy, Long, kLongText.c_str())->UseManualTime();
BENCHMARK_CAPTURE(Append, Short_8x4, kShortPiece, 8)->UseManualTime();
BENCHMARK_CAPTURE(Append, Long_64x8, kLongPiece, 64)->UseManualTime();
BENCHMARK_CAPTURE(CompareTexts, Short, std::string(kShortText))->UseManualTime();
BENCHMARK_CAPTURE(CompareTexts, Long, kLongText)->UseManualTime();

int main(int argc, char** argv)
{
    return QuarrionBench::RunComparisons(argc, argv, {});
}
