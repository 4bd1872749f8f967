// Reading every entry of a 100 MB pack of mixed entries (text-like scene data, mesh-like
// numbers, incompressible image-like noise; 4 KiB to 4 MiB each) through PakFile,
// against raw zlib uncompress of the same compressed bytes held in memory. The pack is
// built on first use with the engine's own builder in a temporary folder, which main
// removes when the runs are over. The goal is a throughput ratio of at least 0.9: the
// pack reader's seek, read, unscrambling and CRC check should cost little beside
// inflating.
#include "Bench/Compare.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using Quarrion::EngineCore::Buffer;
using Quarrion::EngineCore::Kernel;
using Quarrion::EngineCore::PakFile;
using Quarrion::EngineCore::String;

namespace
{
constexpr uint64_t kPackDataSize = 100u << 20;

struct BenchPack
{
    std::filesystem::path oFolder;
    std::string sPath;
    std::vector<std::string> aNames;
    // Each entry's stored zlib stream, unscrambled, and its size once inflated.
    std::vector<std::vector<uint8_t>> aCompressed;
    std::vector<uint32_t> aSizes;
    uint64_t iTotalSize = 0;
    uint32_t iLargest = 0;
};

std::vector<uint8_t> MeshLikeBytes(std::mt19937& random, size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::normal_distribution<float> step(0.0f, 0.01f);
    float value = 0.0f;
    for (size_t i = 0; i + 4 <= size; i += 4)
    {
        value += step(random);
        std::memcpy(&bytes[i], &value, 4);
    }
    return bytes;
}

std::vector<uint8_t> NoiseBytes(std::mt19937& random, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

void WriteSource(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes source files of the three kinds until their estimated compressed size reaches
// the target, builds the pack, then takes each entry's stored bytes from the file for
// the reference side.
// The temporary folder, once made: main removes it (a static's own clean-up would run
// after the pack it belongs to is already destroyed).
std::filesystem::path oTemporaryFolder;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    if (!oTemporaryFolder.empty())
        std::filesystem::remove_all(oTemporaryFolder);
    std::exit(1);
}

BenchPack& GetPack()
{
    static BenchPack pack = [] {
        BenchPack made;
        std::string pattern = (std::filesystem::temp_directory_path() / "quarrion-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            Fail("cannot make the temporary folder");
        made.oFolder = pattern;
        oTemporaryFolder = made.oFolder;
        std::filesystem::path source = made.oFolder / "source";
        std::vector<uint8_t> text = QuarrionBench::TextLikeBytes(48u << 20);
        std::mt19937 random(2024);
        PakFile builder;
        builder.SetName(String("Bench"));
        Kernel::GetInstance()->SetWorkPath(String((source.string() + "/").c_str()));
        uint64_t estimate = 0;
        for (uint32_t index = 0; estimate < kPackDataSize; ++index)
        {
            size_t size = size_t(4096) << (random() % 11);
            std::vector<uint8_t> bytes;
            std::string name;
            switch (index % 3)
            {
            case 0:
            {
                size_t start = random() % (text.size() - size);
                bytes.assign(text.begin() + std::ptrdiff_t(start), text.begin() + std::ptrdiff_t(start + size));
                name = "Scenes/scene" + std::to_string(index) + ".xml";
                estimate += size / 4;
                break;
            }
            case 1:
                bytes = MeshLikeBytes(random, size);
                name = "Meshes/mesh" + std::to_string(index) + ".msh";
                estimate += size * 5 / 8;
                break;
            default:
                bytes = NoiseBytes(random, size / 4);
                name = "Textures/texture" + std::to_string(index) + ".jpg";
                estimate += size / 4;
                break;
            }
            WriteSource(source / name, bytes);
            builder.AddFile(String(name.c_str()), false);
        }
        if (!builder.BuildPakFile(String(), String(made.oFolder.c_str()), false, true))
            Fail("the pack could not be built");
        Kernel::GetInstance()->SetWorkPath(String());
        std::filesystem::remove_all(source);
        made.sPath = (made.oFolder / "Bench.zqk").string();

        std::ifstream in(made.sPath, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uint32_t key = builder.GetCRC();
        for (uint32_t i = 0; i < builder.GetEntryCount(); ++i)
        {
            const PakFile::PakFileEntry& entry = builder.GetEntryAt(i);
            std::vector<uint8_t> stored(file.begin() + builder.GetDataOffset() + entry.iOffset,
                                        file.begin() + builder.GetDataOffset() + entry.iOffset + entry.iSize);
            for (size_t b = 0; b < stored.size(); ++b)
                stored[b] ^= static_cast<uint8_t>(key >> (8 * (b % 4)));
            made.aNames.push_back(entry.sName.GetBuffer());
            made.aCompressed.push_back(std::move(stored));
            made.aSizes.push_back(entry.iUncompressedSize);
            made.iTotalSize += entry.iUncompressedSize;
            made.iLargest = std::max(made.iLargest, entry.iUncompressedSize);
        }
        std::printf("pack: %zu entries, %.1f MB stored, %.1f MB inflated\n", made.aNames.size(),
                    (file.size() - builder.GetDataOffset()) / 1048576.0, made.iTotalSize / 1048576.0);
        return made;
    }();
    return pack;
}

void OursReadEveryEntry(benchmark::State& state)
{
    BenchPack& bench = GetPack();
    PakFile pak;
    if (!pak.LoadPakFile(String(bench.sPath.c_str()), false, nullptr, String(), 0))
        Fail("the pack could not be loaded");
    pak.SetUsePakSystem(true);
    std::vector<String> names;
    for (const std::string& name : bench.aNames)
        names.emplace_back(name.c_str());
    Buffer out;
    for (auto _ : state)
        for (const String& name : names)
        {
            uint32_t size = 0;
            if (!pak.OpenFile(name, &out, size, 0, 0))
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(out.GetData());
        }
    state.SetBytesProcessed(int64_t(state.iterations() * bench.iTotalSize));
}

void ReferenceUncompressEveryEntry(benchmark::State& state)
{
    BenchPack& bench = GetPack();
    std::vector<uint8_t> out(bench.iLargest + 1);
    for (auto _ : state)
        for (size_t i = 0; i < bench.aCompressed.size(); ++i)
        {
            uLongf size = out.size();
            if (uncompress(out.data(), &size, bench.aCompressed[i].data(), bench.aCompressed[i].size()) != Z_OK)
                state.SkipWithError("uncompress failed");
            benchmark::DoNotOptimize(out.data());
        }
    state.SetBytesProcessed(int64_t(state.iterations() * bench.iTotalSize));
}
}

int main(int argc, char** argv)
{
    // Each pass over the pack takes about half a second: several passes steady the
    // measurement.
    constexpr double kMinTime = 2.0;
    benchmark::RegisterBenchmark("PakFile::OpenFile/every entry", OursReadEveryEntry)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
    benchmark::RegisterBenchmark("uncompress/every entry", ReferenceUncompressEveryEntry)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(kMinTime);
    int result = QuarrionBench::RunComparisons(argc, argv,
                                               {{"PakFile::OpenFile/every entry/min_time:2.000",
                                                 "uncompress/every entry/min_time:2.000"}});
    if (!oTemporaryFolder.empty())
        std::filesystem::remove_all(oTemporaryFolder);
    return result;
}
