// Crc32::Compute against zlib's crc32 on a small and a large block.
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

// Names are hashed through the text form: short keys, one table step per byte.
void OursText(benchmark::State& state)
{
    const char* name = "textures/environment/sky_day_01.dds";
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32::Compute(name));
}

void ReferenceText(benchmark::State& state)
{
    const char* name = "textures/environment/sky_day_01.dds";
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(std::strlen(name))));
}
}

int main(int argc, char** argv)
{
    std::vector<QuarrionBench::Comparison> comparisons;
    for (size_t size : kSizes)
    {
        std::string suffix = "/";
        suffix += std::to_string(size); // one append: GCC 12 misreads "/" + text at -O3 (-Wrestrict)
        benchmark::RegisterBenchmark(("Crc32::Compute" + suffix).c_str(), Ours, size);
        benchmark::RegisterBenchmark(("zlib crc32" + suffix).c_str(), Reference, size);
        comparisons.push_back({"Crc32::Compute" + suffix, "zlib crc32" + suffix});
    }
    benchmark::RegisterBenchmark("Crc32::Compute(text)", OursText);
    benchmark::RegisterBenchmark("zlib crc32 with strlen", ReferenceText);
    comparisons.push_back({"Crc32::Compute(text)", "zlib crc32 with strlen"});
    return QuarrionBench::RunComparisons(argc, argv, comparisons);
}
