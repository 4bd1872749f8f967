// Compressor's zlib front end against raw compress2 and uncompress, on a small and a
// large block of text-like data. The engine side calls zlib itself, so these pairs
// measure what the wrapper adds, and say so in their names.
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Core/Compressor.h"

#include <zlib.h>

using Quarrion::EngineCore::Compressor;

namespace
{
// 4 KiB and 16 MiB. Each size adds four benchmarks and two pairs in main, and becomes the suffix
// of their names.
const size_t kSizes[] = {4096, 16 << 20};

// Input and output buffers, prepared before timing starts. aPacked begins at compressBound(size),
// the most zlib can need, so the compression in the constructor always has room.
struct Data
{
    explicit Data(size_t size) : aPlain(QuarrionBench::TextLikeBytes(size)), aPacked(compressBound(size)), aOut(size)
    {
        // Goes in as the buffer's capacity and comes back as the number of bytes written.
        uLongf packedSize = aPacked.size();
        compress2(aPacked.data(), &packedSize, aPlain.data(), aPlain.size(), 9);
        // Cut to the real length, because the decompression benchmarks pass aPacked.size() as the
        // length of the stream.
        aPacked.resize(packedSize);
    }
    std::vector<uint8_t> aPlain;
    std::vector<uint8_t> aPacked;
    std::vector<uint8_t> aOut;
};

void OursCompress(benchmark::State& state, size_t size)
{
    Data data(size);
    // Leaves room for data that doesn't shrink: 4,096 bytes get 4096 + 4 + 32 = 4,132.
    // ReferenceCompress uses the same formula, so both sides write to equal buffers.
    std::vector<uint8_t> target(size + size / 1000 + 32);
    for (auto _ : state)
    {
        uint32_t targetSize = static_cast<uint32_t>(target.size());
        benchmark::DoNotOptimize(Compressor::CompressZLIB(data.aPlain.data(), static_cast<uint32_t>(size),
                                                          target.data(), &targetSize));
    }
    // Counts uncompressed bytes. The decompression benchmarks do so as well, which puts all the
    // throughput figures on one scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void ReferenceCompress(benchmark::State& state, size_t size)
{
    Data data(size);
    std::vector<uint8_t> target(size + size / 1000 + 32);
    for (auto _ : state)
    {
        // Set again in each iteration because compress2 replaces it with the output's length.
        // Otherwise the next call would be offered only that length as its capacity.
        uLongf targetSize = target.size();
        // Level 9, as for the packed data in the constructor.
        benchmark::DoNotOptimize(compress2(target.data(), &targetSize, data.aPlain.data(), size, 9));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void OursDecompress(benchmark::State& state, size_t size)
{
    Data data(size);
    for (auto _ : state)
    {
        uint32_t outSize = static_cast<uint32_t>(size);
        // Unpacks into the same aOut every time, so no allocation by the benchmark itself falls
        // inside the timed loop.
        benchmark::DoNotOptimize(Compressor::DecompressZLIB(data.aPacked.data(), static_cast<uint32_t>(data.aPacked.size()),
                                                            data.aOut.data(), &outSize));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void ReferenceDecompress(benchmark::State& state, size_t size)
{
    Data data(size);
    for (auto _ : state)
    {
        // uncompress treats this as the space available and then overwrites it with the unpacked
        // length, so it starts from the full size each time.
        uLongf outSize = size;
        benchmark::DoNotOptimize(uncompress(data.aOut.data(), &outSize, data.aPacked.data(), data.aPacked.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
}

int main(int argc, char** argv)
{
    std::vector<QuarrionBench::Comparison> comparisons;
    for (size_t size : kSizes)
    {
        std::string suffix = "/";
        suffix += std::to_string(size); // one append: GCC 12 misreads "/" + text at -O3 (-Wrestrict)
        const std::string compress = "CompressZLIB, calls zlib" + suffix;
        const std::string decompress = "DecompressZLIB, calls zlib" + suffix;
        benchmark::RegisterBenchmark(compress.c_str(), OursCompress, size);
        benchmark::RegisterBenchmark(("compress2" + suffix).c_str(), ReferenceCompress, size);
        benchmark::RegisterBenchmark(decompress.c_str(), OursDecompress, size);
        benchmark::RegisterBenchmark(("uncompress" + suffix).c_str(), ReferenceDecompress, size);
        // Pairs are built from the strings used for registration, since the ratios are looked up
        // by exact name. For the small block that gives "CompressZLIB, calls zlib/4096" against
        // "compress2/4096".
        comparisons.push_back({compress, "compress2" + suffix});
        comparisons.push_back({decompress, "uncompress" + suffix});
    }
    return QuarrionBench::RunComparisons(argc, argv, comparisons);
}
