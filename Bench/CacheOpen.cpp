// Opening a 1 MiB file that the download cache holds behind a VIR2 header: File's
// OpenForLoad, whose cache hook finds the entry under its two mutexes and sends the
// file layer to the local copy at the header's offset, against fopen, fseek past the
// same header and fread of the same bytes. One File is reused and closed each time;
// its close frees the image, so the reference allocates and frees its buffer per open
// too. Neither side has a file manager, so neither is served from memory. The goal is
// a ratio of at least 0.9: the hook adds a name lookup and two lock pairs to the read.
#include "Bench/Compare.h"

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using Quarrion::ClientCore::CacheEntry;
using Quarrion::ClientCore::CacheManager;
using Quarrion::EngineCore::Buffer;
using Quarrion::EngineCore::File;
using Quarrion::EngineCore::String;

namespace
{
constexpr uint32_t kDataSize = 1u << 20;
const char kName[] = "http://bench.example/data/level.bin";

struct BenchCache
{
    std::filesystem::path oFolder;
    std::unique_ptr<CacheManager> pCache;
    std::string sLocalPath;
    uint32_t iHeaderSize = 0;
};

[[noreturn]] void Fail(BenchCache& bench, const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    bench.pCache.reset();
    if (!bench.oFolder.empty())
        std::filesystem::remove_all(bench.oFolder);
    std::exit(1);
}

BenchCache& GetCache()
{
    static BenchCache bench;
    if (bench.pCache)
        return bench;
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrion-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        Fail(bench, "cannot make the temporary folder");
    bench.oFolder = pattern;
    // The cache's work folder is the temporary one: the user's own cache stays untouched.
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    bench.pCache = std::make_unique<CacheManager>();
    bench.pCache->Init(nullptr, nullptr);
    bench.pCache->UseW3CValidation(false);
    bench.pCache->SetGameKey(String());
    std::filesystem::create_directories(bench.pCache->GetCachePath().GetBuffer());

    CacheEntry::HTTPHeader header;
    header.iDayStamp = static_cast<uint32_t>(bench.pCache->GetToday());
    header.sCacheName = String(kName);
    header.sLastModified = String(" Mon, 07 Dec 2026 10:00:00 GMT");
    header.sContentLength = String(std::to_string(kDataSize).c_str());
    Buffer file;
    CacheEntry::WriteHTTPHeader(header, file);
    bench.iHeaderSize = file.GetDataSize();
    std::string data(kDataSize, '\0');
    for (uint32_t i = 0; i < kDataSize; ++i)
        data[i] = static_cast<char>(i * 131 + (i >> 9));
    file.AddData(kDataSize, data.data());
    bench.sLocalPath = std::string(bench.pCache->GetCachePath().GetBuffer()) +
                       Quarrion::ClientCore::SystemInfo::ComputeKeyFileName(String(kName)).GetBuffer();
    if (!file.DumpToFile(bench.sLocalPath.c_str()))
        Fail(bench, "cannot write the cached file");
    if (Quarrion::ClientCore::CacheGetFileStatus(String(kName), bench.pCache.get()) != 1.0f)
        Fail(bench, "the cache does not take its own file");
    return bench;
}

void OursOpenForLoad(benchmark::State& state)
{
    GetCache();
    File file;
    for (auto _ : state)
    {
        if (!file.OpenForLoad(kName, true, nullptr, false, nullptr, false) ||
            file.GetStream().GetDataSize() != kDataSize)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(file.GetStream().GetData());
        file.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}

void ReferenceSeekAndRead(benchmark::State& state)
{
    BenchCache& bench = GetCache();
    for (auto _ : state)
    {
        std::FILE* source = std::fopen(bench.sLocalPath.c_str(), "rb");
        if (!source || std::fseek(source, long(bench.iHeaderSize), SEEK_SET) != 0)
            state.SkipWithError("open failed");
        auto* bytes = static_cast<uint8_t*>(std::malloc(kDataSize));
        if (!bytes || std::fread(bytes, 1, kDataSize, source) != kDataSize)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes);
        std::free(bytes);
        std::fclose(source);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
}

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    benchmark::RegisterBenchmark("File::OpenForLoad/cached 1 MiB", OursOpenForLoad)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("fopen+fseek+fread/1 MiB", ReferenceSeekAndRead)->Unit(benchmark::kMicrosecond);
    int result = QuarrionBench::RunComparisons(argc, argv,
                                               {{"File::OpenForLoad/cached 1 MiB", "fopen+fseek+fread/1 MiB"}});
    BenchCache& bench = GetCache();
    bench.pCache.reset();
    std::filesystem::remove_all(bench.oFolder);
    return result;
}
