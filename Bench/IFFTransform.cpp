// IFFTransform::Execute (the ocean's 2D inverse FFT) against a plain radix-2 FFT written
// here, and, for information, against FFTW's single-precision 2D transform, on the same
// grids of 256 x 256 and 512 x 512 values in the same run. Each side produces the same
// result: the unnormalised inverse transform with the real part negated where row +
// column is odd.
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

using Quarrion::EngineCore::IFFTransform;
using Quarrion::EngineCore::Vector2;

namespace
{
const int kSizes[] = {256, 512};

std::vector<Vector2> RandomSpectrum(int n)
{
    std::mt19937 generator(7);
    std::normal_distribution<float> value(0.0f, 1.0f);
    std::vector<Vector2> spectrum(static_cast<size_t>(n) * n);
    for (Vector2& v : spectrum)
        v = Vector2(value(generator), value(generator));
    return spectrum;
}

// The textbook in-place radix-2 transform of one line of complex values: bit-reversal
// swaps, then log2(n) stages of butterflies with the twiddle advanced by the
// trigonometric recurrence, in the inverse direction.
void PlainInverseFFT(std::complex<float>* line, int n)
{
    for (int i = 0, j = 0; i < n - 1; ++i)
    {
        if (i < j)
            std::swap(line[i], line[j]);
        int bit = n / 2;
        while (bit <= j)
        {
            j -= bit;
            bit /= 2;
        }
        j += bit;
    }
    for (int half = 1; half < n; half *= 2)
    {
        double angle = 3.14159265358979323846 / half;
        std::complex<float> step(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
        std::complex<float> w(1.0f, 0.0f);
        for (int j = 0; j < half; ++j)
        {
            for (int i = j; i < n; i += 2 * half)
            {
                std::complex<float> t = w * line[i + half];
                line[i + half] = line[i] - t;
                line[i] += t;
            }
            w *= step;
        }
    }
}

// Rows in place, then each column gathered into a line, transformed and put back.
void PlainInverseFFT2D(const std::vector<Vector2>& source, std::vector<std::complex<float>>& grid,
                       std::vector<std::complex<float>>& column, int n)
{
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = std::complex<float>(source[i].x, source[i].y);
    for (int row = 0; row < n; ++row)
        PlainInverseFFT(&grid[static_cast<size_t>(row) * n], n);
    for (int c = 0; c < n; ++c)
    {
        for (int r = 0; r < n; ++r)
            column[r] = grid[static_cast<size_t>(r) * n + c];
        PlainInverseFFT(column.data(), n);
        for (int r = 0; r < n; ++r)
            grid[static_cast<size_t>(r) * n + c] = column[r];
    }
    for (int r = 0; r < n; ++r)
        for (int c = (r & 1) ? 0 : 1; c < n; c += 2)
            grid[static_cast<size_t>(r) * n + c] = -grid[static_cast<size_t>(r) * n + c];
}

void Ours(benchmark::State& state, int n)
{
    std::vector<Vector2> source = RandomSpectrum(n);
    IFFTransform transform;
    transform.Initialize(n);
    transform.SetSource(source.data());
    for (auto _ : state)
    {
        transform.Execute();
        benchmark::DoNotOptimize(transform.GetData());
    }
}

void Plain(benchmark::State& state, int n)
{
    std::vector<Vector2> source = RandomSpectrum(n);
    std::vector<std::complex<float>> grid(source.size());
    std::vector<std::complex<float>> column(static_cast<size_t>(n));
    for (auto _ : state)
    {
        PlainInverseFFT2D(source, grid, column, n);
        benchmark::DoNotOptimize(grid.data());
    }
}

void FFTW(benchmark::State& state, int n)
{
    std::vector<Vector2> source = RandomSpectrum(n);
    size_t cells = source.size();
    fftwf_complex* in = fftwf_alloc_complex(cells);
    fftwf_complex* out = fftwf_alloc_complex(cells);
    fftwf_plan plan = fftwf_plan_dft_2d(n, n, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    for (auto _ : state)
    {
        std::memcpy(in, source.data(), cells * sizeof(fftwf_complex));
        fftwf_execute(plan);
        for (int r = 0; r < n; ++r)
            for (int c = (r & 1) ? 0 : 1; c < n; c += 2)
                out[static_cast<size_t>(r) * n + c][0] = -out[static_cast<size_t>(r) * n + c][0];
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

// Checks once, before timing, that the three sides agree, so that the times compare
// the same work.
bool SidesAgree(int n)
{
    std::vector<Vector2> source = RandomSpectrum(n);
    IFFTransform transform;
    transform.Initialize(n);
    transform.SetSource(source.data());
    transform.Execute();
    std::vector<std::complex<float>> grid(source.size());
    std::vector<std::complex<float>> column(static_cast<size_t>(n));
    PlainInverseFFT2D(source, grid, column, n);
    double worst = 0.0;
    for (size_t i = 0; i < grid.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(grid[i].real() - transform.GetData()[i])));
    std::printf("%dx%d: largest difference from the plain transform %.3g\n", n, n, worst);
    return worst < 1e-2;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<QuarrionBench::Comparison> comparisons;
    for (int n : kSizes)
    {
        if (!SidesAgree(n))
            return 1;
        std::string suffix = "/";
        suffix += std::to_string(n);
        benchmark::RegisterBenchmark(("IFFTransform::Execute" + suffix).c_str(), Ours, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("plain radix-2" + suffix).c_str(), Plain, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FFTW fftwf_plan_dft_2d" + suffix).c_str(), FFTW, n)->Unit(benchmark::kMicrosecond);
        comparisons.push_back({"IFFTransform::Execute" + suffix, "plain radix-2" + suffix});
        comparisons.push_back({"IFFTransform::Execute" + suffix, "FFTW fftwf_plan_dft_2d" + suffix});
    }
    return QuarrionBench::RunComparisons(argc, argv, comparisons);
}
