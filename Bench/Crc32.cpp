// Crc32::Compute against zlib's crc32 on a small and a large block (the engine hands
// blocks to zlib itself, so that pair measures the wrapper), and the engine's own
// byte-wise text form against zlib with strlen on a short name.
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Core/Crc32.h"

#include <cstring>
#include <zlib.h>

using Quarrion::EngineCore::Crc32;

namespace
{
const size_t kSizes[] = {4096, 16 << 20};

void Ours(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> data = QuarrionBench::TextLikeBytes(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32::Compute(static_cast<uint32_t>(size), data.data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void Reference(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> data = QuarrionBench::TextLikeBytes(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(size)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Names are hashed through the text form: short keys, one table step per byte. The
// name is hidden from the compiler on every pass, so the reference's strlen runs for
// real instead of being folded into a constant.
const char kName[] = "textures/environment/sky_day_01.dds";

void OursText(benchmark::State& state)
{
    for (auto _ : state)
    {
        const char* name = kName;
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(Crc32::Compute(name));
    }
}

void ReferenceText(benchmark::State& state)
{
    for (auto _ : state)
    {
        const char* name = kName;
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(std::strlen(name))));
    }
}
}

int main(int argc, char** argv)
{
    std::vector<QuarrionBench::Comparison> comparisons;
    for (size_t size : kSizes)
    {
        std::string suffix = "/";
        suffix += std::to_string(size); // one append: GCC 12 misreads "/" + text at -O3 (-Wrestrict)
        const std::string ours = "Crc32::Compute, calls zlib" + suffix;
        benchmark::RegisterBenchmark(ours.c_str(), Ours, size);
        benchmark::RegisterBenchmark(("zlib crc32" + suffix).c_str(), Reference, size);
        comparisons.push_back({ours, "zlib crc32" + suffix});
    }
    benchmark::RegisterBenchmark("Crc32::Compute(text)", OursText);
    benchmark::RegisterBenchmark("zlib crc32 with strlen", ReferenceText);
    comparisons.push_back({"Crc32::Compute(text)", "zlib crc32 with strlen"});
    return QuarrionBench::RunComparisons(argc, argv, comparisons);
}
