// FastFourierTransform (the voice encoder's transform) against FFTW's single-precision
// one-dimensional transform of the same 2048 complex points, in both directions, in the
// same run. Each iteration copies the same input in and transforms it in place.
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Sound/FastFourierTransform.h"

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using Quarrion::EngineCore::FastFourierTransform;

namespace
{
constexpr unsigned int kPoints = 2048;

// Returns 2048 complex points as 4096 floats, real and imaginary parts alternating. The generator
// is seeded afresh on each call, so both benchmarks and SidesAgree get identical input.
std::vector<float> RandomPoints()
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
    std::vector<float> points(2 * kPoints);
    for (float& v : points)
        v = value(generator);
    return points;
}

void Ours(benchmark::State& state, int sign)
{
    const std::vector<float> source = RandomPoints();
    std::vector<float> data(source.size());
    for (auto _ : state)
    {
        // The transform overwrites its input, so without this copy each iteration would work on
        // the previous one's output.
        std::memcpy(data.data(), source.data(), source.size() * sizeof(float));
        FastFourierTransform(data.data(), kPoints, sign);
        benchmark::DoNotOptimize(data.data());
    }
}

void FFTW(benchmark::State& state, int sign)
{
    const std::vector<float> source = RandomPoints();
    // FFTW's own allocator returns memory aligned for its SIMD code; it has to be released with
    // fftwf_free.
    fftwf_complex* data = fftwf_alloc_complex(kPoints);
    // FFTW_MEASURE times trial transforms and overwrites data while planning, so the plan is made
    // before the input is copied in, and outside the timed loop. FFTW_BACKWARD is the transform
    // with the positive exponent, hence its pairing with a positive sign.
    fftwf_plan plan = fftwf_plan_dft_1d(kPoints, data, data, sign > 0 ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state)
    {
        std::memcpy(data, source.data(), source.size() * sizeof(float));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(data);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(data);
}

// Checks once, before timing, that both sides compute the same transform.
bool SidesAgree(int sign)
{
    const std::vector<float> source = RandomPoints();
    std::vector<float> ours = source;
    FastFourierTransform(ours.data(), kPoints, sign);
    fftwf_complex* data = fftwf_alloc_complex(kPoints);
    // FFTW_ESTIMATE picks a plan without trial runs, which is enough for a single untimed
    // transform.
    fftwf_plan plan = fftwf_plan_dft_1d(kPoints, data, data, sign > 0 ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
    std::memcpy(data, source.data(), source.size() * sizeof(float));
    fftwf_execute(plan);
    double worst = 0.0;
    double largest = 0.0;
    for (unsigned int k = 0; k < kPoints; ++k)
    {
        // The error at each point is the distance between the two complex results, so real and
        // imaginary differences count together.
        worst = std::max(worst, std::hypot(double(ours[2 * k] - data[k][0]), double(ours[2 * k + 1] - data[k][1])));
        largest = std::max(largest, std::hypot(double(data[k][0]), double(data[k][1])));
    }
    fftwf_destroy_plan(plan);
    fftwf_free(data);
    std::printf("sign %+d: largest difference from FFTW %.3g of %.3g\n", sign, worst, largest);
    // The limit is relative to the largest output: with a largest magnitude of 1,000,000, the
    // worst difference must stay below 100.
    return worst < 1e-4 * largest;
}
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    std::vector<QuarrionBench::Comparison> comparisons;
    for (int sign : {+1, -1})
    {
        // A disagreement in either direction ends the program before any timing runs.
        if (!SidesAgree(sign))
            return 1;
        const std::string suffix = sign > 0 ? "/2048/+1" : "/2048/-1";
        benchmark::RegisterBenchmark(("FastFourierTransform" + suffix).c_str(), Ours, sign);
        benchmark::RegisterBenchmark(("FFTW fftwf_plan_dft_1d" + suffix).c_str(), FFTW, sign);
        // The pair must repeat the two registered names exactly, including the suffix that tells
        // the directions apart.
        comparisons.push_back({"FastFourierTransform" + suffix, "FFTW fftwf_plan_dft_1d" + suffix});
    }
    return QuarrionBench::RunComparisons(argc, argv, comparisons);
}
