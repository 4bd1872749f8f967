// Feeds hostile bytes to the download cache's readers: as the first bytes of a cached
// file for the VIR2 and QEC2 header readers and the cleaning's validity check, and as
// the text of a reply header for the revalidation against the stored validators. The
// sanitizers catch any read outside the bytes; the checks catch a broken bound.
#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "EngineCore/LowLevel/Core/ByteOrder.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Quarrion;
using ClientCore::CacheEntry;
using Quarrion::Fuzz::Check;

namespace
{
// One scratch file for the whole run, removed at exit.
const std::string& ScratchPath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/quarrion-fuzz-cache-XXXXXX";
        int descriptor = mkstemp(pattern);
        if (descriptor >= 0)
            close(descriptor);
        std::string made = descriptor >= 0 ? pattern : "";
        static const std::string removed = made;
        std::atexit([] { std::remove(removed.c_str()); });
        return made;
    }();
    return path;
}

bool WriteScratch(const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (!file)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20) || ScratchPath().empty() || !WriteScratch(data, size))
        return 0;
    const EngineCore::String path(ScratchPath().c_str());

    CacheEntry::HTTPHeader header;
    const bool readable = CacheEntry::ReadHTTPHeader(data, static_cast<uint32_t>(size), header);
    if (readable)
        Check(header.iSize >= CacheEntry::kMinHTTPHeaderSize && header.iSize < CacheEntry::kHeaderReadSize &&
              header.iSize <= size);

    CacheEntry http;
    if (http.LoadCacheHTTPHeader(path))
        Check(http.GetHeaderSize() >= CacheEntry::kMinHTTPHeaderSize && http.GetHeaderSize() <= size);
    CacheEntry engine;
    if (engine.LoadCacheEngineHeader(path))
        Check(size >= CacheEntry::kEngineHeaderSize);
    Check(engine.GetHeaderSize() == CacheEntry::kEngineHeaderSize);
    static ClientCore::CacheManager manager;
    // Today pinned to the input's own day stamp, so the check reaches the header's
    // size and end mark whatever the date: a header the reader accepts must pass it.
    if (size >= CacheEntry::kMinHTTPHeaderSize)
        manager.SetToday(static_cast<int>(EngineCore::ReadLittleEndianU32(data + 4)));
    const bool valid = manager.IsCacheFileValid(path);
    if (readable)
        Check(valid);
    // And a fixed day, for the age test.
    manager.SetToday(40);
    manager.IsCacheFileValid(path);

    // The same bytes as a reply header, against the validators just read.
    std::string text(reinterpret_cast<const char*>(data), size);
    http.sLocalPath = path;
    http.CheckCacheHeader(EngineCore::String(text.c_str()));
    Check(http.HasFlag(CacheEntry::kFlagHeaderChecked));
    uint32_t value = 0;
    CacheEntry::ParseDecimal(http.sContentLength, value);
    return 0;
}
