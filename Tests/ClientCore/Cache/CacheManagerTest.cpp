#include "ClientCore/Cache/CacheSupport.h"
#include "ClientCore/Network/HTTPManagerSupport.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "Platform/FileSystem.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::FileManager;
using EngineCore::String;
using Quarrion::Tests::ReadWholeFile;

std::string Bytes(size_t count, char seed)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

std::string OKHeader(size_t length, const std::string& extra = "")
{
    return "HTTP/1.0 200 OK\r\nLast-Modified: Mon, 07 Dec 2026 10:00:00 GMT\r\n" + extra +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string MakePack(const std::string& game)
{
    Quarrion::Tests::FixturePack pack;
    pack.AddCompressed("Games/" + game + ".gam", std::string(64, 'g'));
    return pack.Build();
}

uint64_t FileSize(const std::string& path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

using DownloadCache = CacheFixture;

TEST_F(DownloadCache, AFileArrivesBehindAHeaderThatPythonReads)
{
    std::string content = Bytes(1000, 'a');
    oServed.WriteFile("a.xml", content);
    FileServer server(oServed.GetPath().string());
    ASSERT_NE(server.Port(), 0);
    std::string url = server.URL("/a.xml");
    Request(url, url);
    EXPECT_EQ(WaitForStatus(url), 1.0f);
    ASSERT_TRUE(std::filesystem::exists(CachedFile(url)));
    std::string fields = ReadCacheFile(CachedFile(url), content);
    // Tag, day, H, the cache name, the validators exactly as they followed the colons,
    // the end mark, the data size, the data and the length text.
    std::istringstream parts(fields);
    std::string tag;
    int day = -1;
    int size = 0;
    parts >> tag >> day >> size;
    EXPECT_EQ(tag, "VIR2");
    EXPECT_EQ(day, pCache->GetToday());
    EXPECT_EQ(static_cast<uint32_t>(size), pCache->GetCacheFileHeaderSize(String(url.c_str())));
    EXPECT_NE(fields.find(url + "| "), std::string::npos) << fields;
    EXPECT_NE(fields.find("GMT|| 1000 10 1000 1 1"), std::string::npos) << fields;
    CacheFileEntry* entry = Entry(url);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->HasFlag(CacheEntry::kFlagLoaded));

    // The engine's file layer reads it through the open hook, without the header.
    EngineCore::File file;
    ASSERT_TRUE(file.OpenForLoad(url.c_str(), true, nullptr, false, nullptr, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetStream().GetData()), file.GetStream().GetDataSize()),
              content);
}

TEST_F(DownloadCache, PacksTemporaryEntriesAndStreamsTakeTheirOwnRoads)
{
    std::string pack = MakePack("Remote");
    std::string movie = Bytes(70000, 'm');
    oServed.WriteFile("p.zqk", pack);
    oServed.WriteFile("m.ogv", movie);
    FileServer server(oServed.GetPath().string());

    // A pack: written behind its header, a valid pack at that offset.
    std::string packURL = server.URL("/p.zqk");
    Request(packURL, packURL);
    EXPECT_EQ(WaitForStatus(packURL), 1.0f);
    EXPECT_EQ(Entry(packURL)->GetKind(), CacheEntry::kKindPack);
    EXPECT_TRUE(EngineCore::PakFile::IsValid(String(CachedFile(packURL).c_str()), false,
                                             pCache->GetCacheFileHeaderSize(String(packURL.c_str()))));

    // A temporary entry: in memory only.
    Request("temp/t.ogv", server.URL("/m.ogv"));
    EXPECT_EQ(WaitForStatus("temp/t.ogv"), 1.0f);
    EXPECT_FALSE(std::filesystem::exists(CachedFile("temp/t.ogv")));
    String name("temp/t.ogv");
    Buffer image;
    float progress = 1.0f;
    uint32_t offset = 0;
    uint32_t size = 0;
    ASSERT_TRUE(CacheOpenFile(name, &image, &progress, offset, size, pCache));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetData()), image.GetDataSize()), movie);
    EXPECT_STREQ(name.GetBuffer(), "temp/t.ogv");

    // A stream: in memory, handed to its reader piece by piece, never written.
    Request("s.ogv", server.URL("/m.ogv"), true);
    EXPECT_EQ(WaitForStatus("s.ogv"), 1.0f);
    EXPECT_EQ(Entry("s.ogv")->GetKind(), CacheEntry::kKindStream);
    EXPECT_FALSE(std::filesystem::exists(CachedFile("s.ogv")));
    String streamName("s.ogv");
    Buffer piece;
    progress = 0.0f;
    ASSERT_TRUE(CacheOpenFile(streamName, &piece, &progress, offset, size, pCache));
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(size, movie.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece.GetData()), piece.GetDataSize()), movie);
}

TEST_F(DownloadCache, PiecesAreWrittenWithTheHeaderThenAboveAQuarterMegabyteThenAtTheEnd)
{
    const size_t kPiece = 100 * 1024;
    std::string content = Bytes(3 * kPiece, 'p');
    HTTPFixture server({{Send(OKHeader(content.size()) + content.substr(0, kPiece)), WaitFor("r1"),
                         Send(content.substr(kPiece, kPiece)), WaitFor("r2"), Send(content.substr(2 * kPiece))}});
    std::string url = server.URL("/big.bin");
    Request("big.bin", url);
    CacheFileEntry* entry = Entry("big.bin");
    ASSERT_NE(entry, nullptr);
    const std::string path = CachedFile("big.bin");

    // The header goes out with the first data, at once.
    ASSERT_TRUE(Pump([&] { return entry->GetProgress() == kPiece; }));
    ASSERT_TRUE(Pump([&] { return !Files()->IsFilePrewriting(String(path.c_str())); }));
    const uint64_t header = entry->GetHeaderSize();
    const uint64_t first = FileSize(path);
    EXPECT_GT(first, header);
    EXPECT_LE(first, header + kPiece);

    // The second piece stays in memory: less than a quarter megabyte waits.
    server.Release("r1");
    ASSERT_TRUE(Pump([&] { return entry->GetProgress() == 2 * kPiece; }));
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(FileSize(path), first);
    EXPECT_TRUE(entry->HasBufferedData());

    // The rest is written when the transfer ends.
    server.Release("r2");
    EXPECT_EQ(WaitForStatus("big.bin"), 1.0f);
    EXPECT_EQ(FileSize(path), header + content.size());
    EXPECT_EQ(ReadWholeFile(path).substr(header), content);
}

// The process's resident size, reported beside the heap counts.
uint64_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Hashes the data behind a cached file's header and a served file.
const char kSameData[] = R"(
import hashlib, sys
def digest(path, offset):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        f.seek(offset)
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()
print(int(digest(sys.argv[1], int(sys.argv[3])) == digest(sys.argv[2], 0)))
)";

TEST_F(DownloadCache, ALargeFastDownloadHoldsNoMoreMemoryThanASmallOne)
{
    // Frames paced as a player's: the server sends far more than a frame's write.
    struct Run
    {
        uint64_t iPeakHeap = 0;
        uint64_t iEndHeap = 0;
        uint64_t iPeakResident = 0;
    };
    auto download = [&](const std::string& name, size_t size) {
        {
            std::ofstream out(oServed.Join(name), std::ios::binary);
            std::string block = Bytes(1 << 20, name[0]);
            for (size_t written = 0; written < size; written += block.size())
                out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
        }
        FileServer server(oServed.GetPath().string());
        const std::string url = server.URL("/" + name);
        Run run;
        const uint64_t heap = LiveHeapBytes();
        const uint64_t resident = ResidentBytes();
        Request(name, url);
        float status = 0.0f;
        auto sample = [&] {
            run.iPeakHeap = std::max(run.iPeakHeap, LiveHeapBytes() - std::min(heap, LiveHeapBytes()));
            run.iPeakResident = std::max(run.iPeakResident, ResidentBytes() - std::min(resident, ResidentBytes()));
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (status != 1.0f && status != -2.0f && std::chrono::steady_clock::now() < deadline)
        {
            Frame();
            sample();
            status = Status(name);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        EXPECT_EQ(status, 1.0f) << name;
        for (int i = 0; i < 5; ++i)
            Frame();
        run.iEndHeap = LiveHeapBytes() - std::min(heap, LiveHeapBytes());
        // The cache file is the header and every byte served.
        const uint32_t header = pCache->GetCacheFileHeaderSize(String(name.c_str()));
        EXPECT_EQ(FileSize(CachedFile(name)), header + size) << name;
        Quarrion::Tests::TemporaryFolder scratch;
        EXPECT_EQ(Quarrion::Tests::TrimLineEnd(
                      Quarrion::Tests::RunPython(scratch, kSameData,
                                                 {CachedFile(name), oServed.Join(name), std::to_string(header)})
                          .value_or("")),
                  "1")
            << name;
        EXPECT_TRUE(pCache->RemoveCacheFile(String(name.c_str())));
        std::filesystem::remove(oServed.Join(name));
        return run;
    };
    const Run small = download("small.bin", 2u << 20);
    const Run large = download("large.bin", 320u << 20);
    std::cout << "heap growth: small " << (small.iPeakHeap >> 20) << " MiB, large " << (large.iPeakHeap >> 20)
              << " MiB; after the large one " << (large.iEndHeap >> 20) << " MiB; resident growth: small "
              << (small.iPeakResident >> 20) << " MiB, large " << (large.iPeakResident >> 20) << " MiB\n";
    // What waits for the disk is bounded whatever the file's size: the request's window,
    // the buffers and the queued write (each near the bound on unwritten bytes).
    EXPECT_LT(large.iPeakHeap, small.iPeakHeap + 8 * uint64_t(CacheEntry::kUnwrittenLimit));
    EXPECT_LT(large.iEndHeap, 16u << 20);
}

TEST_F(DownloadCache, APieceThatWouldPassTheBufferSizeStartsANewBuffer)
{
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("temp/large.bin"));
    ASSERT_NE(entry, nullptr);
    entry->SetProgressValues(0, 0);
    std::string piece(CacheEntry::kBufferSize - 1000, 'x');
    const uint32_t total = static_cast<uint32_t>(piece.size() + 2000);
    EXPECT_EQ(CacheProcessFile(piece.data(), static_cast<uint32_t>(piece.size()), total, false, "", entry, pCache),
              piece.size() + 3);
    EXPECT_EQ(entry->GetBufferCount(), 1u);
    EXPECT_EQ(CacheProcessFile(piece.data(), 1000, total, false, "", entry, pCache), piece.size() + 1003);
    EXPECT_EQ(entry->GetBufferCount(), 1u);
    EXPECT_EQ(CacheProcessFile(piece.data(), 1000, total, true, "", entry, pCache), 0u);
    ASSERT_EQ(entry->GetBufferCount(), 2u);
    EXPECT_EQ(entry->aBuffers[0]->GetDataSize(), CacheEntry::kBufferSize);
    EXPECT_EQ(entry->aBuffers[1]->GetDataSize(), 1000u);
    EXPECT_TRUE(entry->HasFlag(CacheEntry::kFlagComplete));
}

TEST_F(DownloadCache, DataThatOutrunsTheDiskWaitsWithTheRequest)
{
    // More pieces of a megabyte arrive in every frame (in which the file manager hands a
    // write back) than the bound holds: the cache takes no more once the bound on
    // unwritten bytes is passed (the request keeps the piece and offers it again), and
    // every byte reaches the file.
    const uint32_t kPiece = 1u << 20;
    const uint32_t kTotal = 64u << 20;
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("fast.bin"));
    ASSERT_NE(entry, nullptr);
    entry->SetProgressValues(0, 0);
    const std::string header = OKHeader(kTotal);
    std::string piece = Bytes(kPiece, 'f');
    uint32_t sent = 0;
    uint32_t calls = 0;
    uint32_t refused = 0;
    uint64_t most = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (sent < kTotal && std::chrono::steady_clock::now() < deadline)
    {
        piece[0] = static_cast<char>(sent >> 20);
        const bool last = sent + kPiece == kTotal;
        const uint32_t result =
            CacheProcessFile(piece.data(), kPiece, kTotal, last, header.c_str(), entry, pCache);
        // The bytes held: the buffers and the write still queued, counted here from
        // the entry's own storage.
        const FileManager::FileEntry* writer = entry->pWriterEntry;
        const bool writing = writer && !writer->bInvalid;
        most = std::max(most, entry->GetBufferedSize() + (writing ? writer->oData.GetDataSize() : 0));
        if (result == HTTPRequest::kResultKeepAlive)
        {
            // The request is held only while a write is on its way to free the room.
            EXPECT_TRUE(writing) << sent;
            ++refused;
        }
        else
        {
            ASSERT_EQ(result, last ? 0u : sent + kPiece + 3) << sent;
            sent += kPiece;
        }
        if (++calls % 24 == 0)
        {
            Files()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_EQ(sent, kTotal);
    EXPECT_GT(refused, 0u);
    EXPECT_LE(most, uint64_t(CacheEntry::kUnwrittenLimit) + 2 * kPiece);
    EXPECT_EQ(WaitForStatus("fast.bin"), 1.0f);
    // Every piece in its place behind the header.
    const std::string written = ReadWholeFile(CachedFile("fast.bin"));
    ASSERT_EQ(written.size(), entry->GetHeaderSize() + uint64_t(kTotal));
    for (uint32_t i = 0; i < kTotal / kPiece; ++i)
    {
        piece[0] = static_cast<char>(i);
        ASSERT_EQ(written.compare(entry->GetHeaderSize() + size_t(i) * kPiece, kPiece, piece), 0) << i;
    }
    // Nothing is held once the file is whole.
    EXPECT_EQ(entry->GetUnwrittenSize(), 0u);
    EXPECT_EQ(entry->GetBufferCount(), 0u);
}

// Pieces of uneven sizes: the write on its way holds less than the next piece, and
// once it is done the buffers alone leave no room for that piece. The cache then
// queues what waits before it holds the request: nothing else would (no status is
// asked), and the download would wait for ever.
TEST_F(DownloadCache, WhatWaitsIsQueuedBeforeTheRequestIsHeld)
{
    // A piece size that does not divide the bound.
    const uint32_t kPiece = 1000u << 10;
    const uint32_t kSmall = 300u << 10;
    const uint32_t kTotal = 64u << 20;
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("uneven.bin"));
    ASSERT_NE(entry, nullptr);
    entry->SetProgressValues(0, 0);
    const String path(CachedFile("uneven.bin").c_str());
    const std::string header = OKHeader(kTotal);
    const std::string piece = Bytes(kPiece, 'u');
    auto written = [&] {
        return Pump([&] {
            Files()->Update();
            return !Files()->IsFilePrewriting(path);
        });
    };
    uint32_t sent = 0;
    auto offer = [&](uint32_t length) {
        const uint32_t result = CacheProcessFile(piece.data(), length, kTotal, false, header.c_str(), entry, pCache);
        if (result != HTTPRequest::kResultKeepAlive)
            sent += length;
        return result;
    };
    // The header with the first piece, written; then a small piece, queued alone.
    ASSERT_EQ(offer(kPiece), kPiece + 3);
    ASSERT_TRUE(written());
    uint32_t result = offer(kSmall);
    ASSERT_EQ(result, kPiece + kSmall + 3);
    ASSERT_TRUE(Files()->IsFilePrewriting(path));
    // Whole pieces wait in memory until the bound holds the request.
    for (int i = 0; i < 64 && (result = offer(kPiece)) != HTTPRequest::kResultKeepAlive; ++i)
        ASSERT_EQ(result, sent + 3);
    ASSERT_EQ(result, HTTPRequest::kResultKeepAlive);
    ASSERT_GT(entry->GetBufferedSize() + kPiece, uint64_t(CacheEntry::kUnwrittenLimit));
    // The small write done, the piece offered again: what waits goes to the disk, and
    // the request is held only while it does; then the piece is taken.
    ASSERT_TRUE(written());
    EXPECT_EQ(offer(kPiece), HTTPRequest::kResultKeepAlive);
    EXPECT_TRUE(Files()->IsFilePrewriting(path));
    EXPECT_EQ(entry->GetBufferedSize(), 0u);
    ASSERT_TRUE(written());
    const uint32_t before = sent;
    EXPECT_EQ(offer(kPiece), before + kPiece + 3);
}

TEST_F(DownloadCache, AMissingFileFailsAndCannotBeOpened)
{
    FileServer server(oServed.GetPath().string());
    std::string url = server.URL("/missing.xml");
    Request("missing.xml", url);
    EXPECT_EQ(WaitForStatus("missing.xml"), -2.0f);
    String name("missing.xml");
    Buffer image;
    float progress = 0.0f;
    uint32_t offset = 0;
    uint32_t size = 0;
    EXPECT_FALSE(CacheOpenFile(name, &image, &progress, offset, size, pCache));
    EXPECT_FALSE(std::filesystem::exists(CachedFile("missing.xml")));
}

TEST_F(DownloadCache, ACopyIsRevalidatedByASecondCacheOnTheSameFolder)
{
    std::string content = Bytes(5000, 'r');
    oServed.WriteFile("r.xml", content);
    FileServer server(oServed.GetPath().string());
    std::string url = server.URL("/r.xml");
    Request(url, url);
    ASSERT_EQ(WaitForStatus(url), 1.0f);
    const std::string path = CachedFile(url);
    const std::string bytes = ReadWholeFile(path);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    {
        // Unchanged validators: the first reply ends the request, nothing is written.
        CacheManager second;
        second.Init(pNetwork, nullptr);
        second.SetGameKey(String());
        second.SendFileRequest(String(url.c_str()), String(url.c_str()), String(), String(), nullptr, nullptr,
                               nullptr, false);
        EXPECT_LT(CacheGetFileStatus(String(url.c_str()), &second), 1.0f);
        float status = 0.0f;
        ASSERT_TRUE(Pump([&] { return (status = CacheGetFileStatus(String(url.c_str()), &second)) == 1.0f; }));
        EXPECT_EQ(server.Requests().size(), 2u);
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtime, before.st_mtime);
        EXPECT_EQ(ReadWholeFile(path), bytes);
    }
    {
        // Without validation the copy is used at once and the server hears nothing.
        CacheManager third;
        third.Init(pNetwork, nullptr);
        third.UseW3CValidation(false);
        third.SetGameKey(String());
        EXPECT_GE(CacheGetFileStatus(String(url.c_str()), &third), 0.99f);
        ASSERT_TRUE(Pump([&] { return CacheGetFileStatus(String(url.c_str()), &third) == 1.0f; }));
        for (int i = 0; i < 20; ++i)
            Frame();
        EXPECT_EQ(server.Requests().size(), 2u);
    }
    {
        // A changed file is downloaded again.
        std::string changed = Bytes(6000, 'c');
        oServed.WriteFile("r.xml", changed);
        CacheManager fourth;
        fourth.Init(pNetwork, nullptr);
        fourth.SetGameKey(String());
        fourth.SendFileRequest(String(url.c_str()), String(url.c_str()), String(), String(), nullptr, nullptr,
                               nullptr, false);
        ASSERT_TRUE(Pump([&] { return CacheGetFileStatus(String(url.c_str()), &fourth) == 1.0f; }));
        EXPECT_EQ(ReadWholeFile(path).substr(fourth.GetCacheFileHeaderSize(String(url.c_str()))), changed);
    }
}

TEST_F(DownloadCache, HeaderFieldsAreReadWholeAndInAnyCaseSoTheCopyValidates)
{
    const std::string content = Bytes(50301, 'h');
    struct Case
    {
        const char* sName;
        std::string sHeader;
    };
    const Case cases[] = {
        {"another-field.bin", "HTTP/1.0 200 OK\r\nLast-Modified: Mon, 07 Dec 2026 10:00:00 GMT\r\n"
                              "X-Stored-Content-Length: 5\r\nContent-Length: 50301\r\n\r\n"},
        {"lower-case.bin", "HTTP/1.0 200 OK\r\nlast-modified: Mon, 07 Dec 2026 10:00:00 GMT\r\n"
                           "content-length: 50301\r\n\r\n"},
    };
    for (const Case& c : cases)
    {
        // The same reply to the download and to the next start's revalidation.
        HTTPFixture server({{Send(c.sHeader + content)}});
        const std::string url = server.URL(std::string("/") + c.sName);
        Request(c.sName, url);
        ASSERT_EQ(WaitForStatus(c.sName), 1.0f) << c.sName;
        const std::string path = CachedFile(c.sName);
        // The stored length is the reply's own, and equals the data stored.
        const std::string read = ReadCacheFile(path, content);
        EXPECT_NE(read.find("|| 50301 10 50301 1 1"), std::string::npos) << c.sName << ": " << read;
        const std::string bytes = ReadWholeFile(path);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        // The next start finds its validators unchanged and uses the copy as it is.
        CacheManager next;
        next.Init(pNetwork, nullptr);
        next.SetGameKey(String());
        next.SendFileRequest(String(c.sName), String(url.c_str()), String(), String(), nullptr, nullptr, nullptr,
                             false);
        ASSERT_TRUE(Pump([&] { return CacheGetFileStatus(String(c.sName), &next) == 1.0f; })) << c.sName;
        EXPECT_TRUE(server.HasRequest(1)) << c.sName;
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.sName;
        EXPECT_EQ(after.st_mtime, before.st_mtime) << c.sName;
        EXPECT_EQ(ReadWholeFile(path), bytes) << c.sName;
    }
}

TEST_F(DownloadCache, AChangedEntityTagDownloadsAgain)
{
    std::string first = Bytes(300, '1');
    std::string second = Bytes(300, '2');
    HTTPFixture server({{Send(OKHeader(300, "ETag: \"a\"\r\n") + first)},
                        {Send(OKHeader(300, "ETag: \"a\"\r\n") + first)},
                        {Send(OKHeader(300, "ETag: \"b\"\r\n") + second)}});
    std::string url = server.URL("/e.xml");
    const std::string expectations[] = {first, first, second};
    const char* tags[] = {" \"a\"", " \"a\"", " \"b\""};
    for (int round = 0; round < 3; ++round)
    {
        const std::string& expected = expectations[round];
        CacheManager cache;
        cache.Init(pNetwork, nullptr);
        cache.SetGameKey(String());
        cache.SendFileRequest(String("e.xml"), String(url.c_str()), String(), String(), nullptr, nullptr, nullptr,
                              false);
        ASSERT_TRUE(Pump([&] { return CacheGetFileStatus(String("e.xml"), &cache) == 1.0f; }));
        EXPECT_EQ(ReadWholeFile(CachedFile("e.xml")).substr(cache.GetCacheFileHeaderSize(String("e.xml"))), expected);
        EXPECT_STREQ(cache.GetGameEntry()->GetCacheFile(String("e.xml"))->sEntityTag.GetBuffer(),
                     tags[round]);
    }
}

TEST_F(DownloadCache, ADamagedPackWithMatchingValidatorsIsFetchedAgainInTheSameRequest)
{
    std::string pack = MakePack("Remote");
    oServed.WriteFile("d.zqk", pack);
    FileServer server(oServed.GetPath().string());
    std::string url = server.URL("/d.zqk");
    Request(url, url);
    ASSERT_EQ(WaitForStatus(url), 1.0f);
    const std::string path = CachedFile(url);
    const uint32_t header = pCache->GetCacheFileHeaderSize(String(url.c_str()));
    std::string damaged = ReadWholeFile(path);
    for (size_t i = header; i < header + 20; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    Quarrion::Tests::TemporaryFolder scratch;
    std::filesystem::copy_file(scratch.WriteFile("d", damaged), path,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_FALSE(EngineCore::PakFile::IsValid(String(path.c_str()), false, header));

    CacheManager second;
    second.Init(pNetwork, nullptr);
    second.SetGameKey(String());
    second.SendFileRequest(String(url.c_str()), String(url.c_str()), String(), String(), nullptr, nullptr, nullptr,
                           false);
    ASSERT_TRUE(Pump([&] { return CacheGetFileStatus(String(url.c_str()), &second) == 1.0f; }));
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(ReadWholeFile(path).substr(header), pack);
    EXPECT_TRUE(EngineCore::PakFile::IsValid(String(path.c_str()), false, header));
}

TEST_F(DownloadCache, ADownloadCutShortIsNeverTakenForWhole)
{
    const std::string content = Bytes(1000, 'c');
    // A later start of the player takes a cached copy as it finds it, without asking.
    auto laterStatus = [&](const std::string& name) {
        CacheManager later;
        later.Init(pNetwork, nullptr);
        later.UseW3CValidation(false);
        later.SetGameKey(String());
        return CacheGetFileStatus(String(name.c_str()), &later);
    };
    // What a failed download wrote is gone once its writes are done.
    auto failedAndGone = [&](const std::string& name) {
        return Pump([&] { return Status(name) == -2.0f && !std::filesystem::exists(CachedFile(name)); },
                    std::chrono::minutes(2));
    };
    for (bool validation : {true, false})
    {
        pCache->UseW3CValidation(validation);
        // The server closes after 400 of the 1000 bytes it announced.
        const std::string closed = validation ? "closed-on.bin" : "closed-off.bin";
        HTTPFixture server({{Send(OKHeader(1000) + content.substr(0, 400))},
                            {Send(OKHeader(1000) + content.substr(0, 400)), WaitFor("go")}});
        Request(closed, server.URL("/" + closed));
        EXPECT_EQ(WaitForStatus(closed), -2.0f) << closed;
        ASSERT_TRUE(Pump([&] { return pHTTP->GetRequestInProgressCount() == 0; }));
        EXPECT_TRUE(failedAndGone(closed)) << closed;
        EXPECT_EQ(laterStatus(closed), -1.0f) << closed;

        // The player leaves the game while the rest is still on its way: the part on
        // disk goes, and a later start fetches the file again.
        const std::string left = validation ? "left-on.bin" : "left-off.bin";
        Request(left, server.URL("/" + left));
        const String path(CachedFile(left).c_str());
        ASSERT_TRUE(Pump([&] {
            return Entry(left)->GetProgress() == 400 && !Files()->IsFilePrewriting(path) &&
                   FileSize(CachedFile(left)) > 400;
        }));
        pCache->SetGameKey(String());
        // Let go before its end: nothing of it stays once its writes are done.
        EXPECT_TRUE(Pump([&] { return !std::filesystem::exists(CachedFile(left)); }, std::chrono::seconds(20)))
            << left;
        server.Release("go");
        EXPECT_EQ(laterStatus(left), -1.0f) << left;
    }

    // A request layer that stops waiting and counts what came as the whole.
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("counted.bin"));
    ASSERT_NE(entry, nullptr);
    entry->SetProgressValues(0, 0);
    const std::string header = OKHeader(1000);
    EXPECT_EQ(CacheProcessFile(content.data(), 400, 1000, false, header.c_str(), entry, pCache), 403u);
    EXPECT_EQ(CacheProcessFile(nullptr, 0, 400, true, header.c_str(), entry, pCache),
              HTTPRequest::kResultCannotProcess);
    EXPECT_TRUE(failedAndGone("counted.bin"));
}

// However a download fails, nothing of it stays once its writes are done, though no one
// asks for its status again: the client stops at the first failure it reads.
TEST_F(DownloadCache, AFailedDownloadLeavesNothingOnceItsWritesAreDone)
{
    // Frames as the client runs them, without a status query.
    auto gone = [&](const std::string& name) {
        return Pump([&] { return !std::filesystem::exists(CachedFile(name)); }, std::chrono::seconds(30));
    };
    // Asks for the status until it is final; the last status.
    auto settled = [&](const std::string& name) {
        float status = 0.0f;
        Pump([&] {
            status = Status(name);
            return status < 0.0f || status == 1.0f;
        });
        return status;
    };

    // The failure comes while the first writes are still queued (the file manager's
    // results are not collected) and more waits in memory.
    const uint32_t kPiece = 1u << 20;
    const uint32_t kAnnounced = 64u << 20;
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("queued.bin"));
    ASSERT_NE(entry, nullptr);
    entry->SetProgressValues(0, 0);
    const std::string header = OKHeader(kAnnounced);
    const std::string piece = Bytes(kPiece, 'q');
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(CacheProcessFile(piece.data(), kPiece, kAnnounced, false, header.c_str(), entry, pCache),
                  (i + 1) * kPiece + 3);
    const String path(CachedFile("queued.bin").c_str());
    ASSERT_TRUE(Files()->IsFilePrewriting(path));
    ASSERT_TRUE(entry->HasBufferedData());
    EXPECT_EQ(CacheProcessFile(nullptr, HTTPRequest::kFailedLength, 0, false, header.c_str(), entry, pCache),
              HTTPRequest::kResultCannotProcess);
    EXPECT_FALSE(entry->HasBufferedData());
    EXPECT_EQ(Status("queued.bin"), -2.0f);
    EXPECT_TRUE(gone("queued.bin"));
    EXPECT_EQ(pCache->GetDiscardedFileCount(), 0u);

    // Real servers: one announcing a length and closing after many megabytes, one that
    // sends a few bytes slowly and closes.
    const std::string block = Bytes(kPiece, 'b');
    HTTPFixture cut({{Send(OKHeader(kAnnounced)), Repeat(block, 40)}});
    Request("cut.bin", cut.URL("/cut.bin"));
    EXPECT_EQ(settled("cut.bin"), -2.0f);
    EXPECT_TRUE(gone("cut.bin"));
    HTTPFixture slow({{Send(OKHeader(1000)), Drip(Bytes(60, 's'), 0.02)}});
    Request("slow.bin", slow.URL("/slow.bin"));
    EXPECT_EQ(settled("slow.bin"), -2.0f);
    EXPECT_TRUE(gone("slow.bin"));
}

// The deletion of a failed part waits for its queued writes, which would bring the file
// back; a new download of the same file, under any spelling of its path, keeps what it
// writes. The file manager writes nothing queued behind an entry that is not ready, so
// the writes wait for as long as the test holds that entry back.
TEST_F(DownloadCache, AFailedPartGoesOnceItsWritesAreDoneUnlessItsFileIsDownloadedAgain)
{
    Quarrion::Tests::TemporaryFolder local;
    const std::string folder = local.GetPath().string();
    const String blocker(local.Join("blocker").c_str());
    const std::string part = Bytes(1u << 20, 'p');
    const std::string whole = Bytes(300000, 'w');
    struct Case
    {
        const char* sName;
        std::string sFile;
        std::string sFailed;
        std::string sAgain;
    };
    const Case cases[] = {
        {"no new download", "gone.bin", "file://" + folder + "/gone.bin", ""},
        {"the same name", "same.bin", "file://" + folder + "/same.bin", "file://" + folder + "/same.bin"},
        {"a doubled slash", "slash.bin", "file://" + folder + "/slash.bin", "file://" + folder + "//slash.bin"},
        {"a dot folder", "dot.bin", "file://" + folder + "/dot.bin", "file://" + folder + "/./dot.bin"},
    };
    for (const Case& c : cases)
    {
        const std::string path = folder + "/" + c.sFile;
        ASSERT_TRUE(Files()->PrewriteFile(blocker)) << c.sName;
        // Cut short after a megabyte of the four it announced, once the cache has taken
        // that megabyte (a cut seen in the same pass as the data would fail the reply
        // before any of it was handed over, and nothing would be written).
        HTTPFixture cut({{Send(OKHeader(4u << 20) + part), WaitFor("cut")}});
        Request(c.sFailed, cut.URL("/part"));
        CacheFileEntry* failed = Entry(c.sFailed);
        ASSERT_NE(failed, nullptr) << c.sName;
        ASSERT_TRUE(Pump([&] {
            const uint32_t progress = failed->GetProgress();
            return progress != CacheEntry::kProgressUnknown && progress != CacheEntry::kProgressFailed &&
                   progress >= part.size();
        }, std::chrono::minutes(3))) << c.sName;
        cut.Release("cut");
        EXPECT_EQ(WaitForStatus(c.sFailed), -2.0f) << c.sName;
        EXPECT_EQ(pCache->GetDiscardedFileCount(), 1u) << c.sName;
        CacheFileEntry* again = nullptr;
        std::unique_ptr<HTTPFixture> server;
        if (!c.sAgain.empty())
        {
            server = std::make_unique<HTTPFixture>(std::vector<std::vector<ReplyStep>>{{Send(OKHeader(whole.size()) + whole)}});
            Request(c.sAgain, server->URL("/whole"));
            again = Entry(c.sAgain);
            ASSERT_NE(again, nullptr) << c.sName;
            ASSERT_TRUE(Pump([&] { return again->HasFlag(CacheEntry::kFlagComplete); })) << c.sName;
            // Its writes are queued behind the part's: the deletion is dropped.
            EXPECT_EQ(pCache->GetDiscardedFileCount(), 0u) << c.sName;
        }
        // Frames while the writes wait delete nothing under them.
        for (int i = 0; i < 20; ++i)
            Frame();
        EXPECT_FALSE(std::filesystem::exists(path)) << c.sName;
        Files()->GetPrewroteFile(blocker)->SetReady(true);
        const String failedPath = Entry(c.sFailed)->sLocalPath;
        const String againPath = again ? again->sLocalPath : failedPath;
        ASSERT_TRUE(Pump([&] {
            return !Files()->IsFilePrewriting(blocker) && !Files()->IsFilePrewriting(failedPath) &&
                   !Files()->IsFilePrewriting(againPath) && pCache->GetDiscardedFileCount() == 0;
        })) << c.sName;
        if (!again)
        {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.sName;
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(path)) << c.sName;
        // The download's end rewrites the file's header once more: read it after that.
        EXPECT_EQ(WaitForStatus(c.sAgain), 1.0f) << c.sName;
        ASSERT_TRUE(Pump([&] { return !Files()->IsFilePrewriting(againPath); })) << c.sName;
        const std::string read = ReadCacheFile(path, whole);
        EXPECT_EQ(read.substr(0, 5), "VIR2 ") << c.sName;
        EXPECT_EQ(read.substr(read.size() - 14), " 10 300000 1 1") << c.sName << ": " << read;
    }
}

// A reply that ends short of the length it announced, or past it, is not the file: it
// fails, and nothing of it stays once its writes are done.
TEST_F(DownloadCache, AReplyEndingAwayFromItsAnnouncedLengthFailsAndLeavesNothing)
{
    const std::string content = Bytes(1200, 'm');
    struct Case
    {
        const char* sName;
        uint32_t iReceived;
        bool bWhole;
    };
    const Case cases[] = {{"short.bin", 400, false}, {"long.bin", 1200, false}, {"exact.bin", 1000, true}};
    for (const Case& c : cases)
    {
        CacheFileEntry* entry = pCache->AddNewFileEntry(String(c.sName));
        ASSERT_NE(entry, nullptr) << c.sName;
        entry->SetProgressValues(0, 0);
        const std::string header = OKHeader(1000);
        Quarrion::Tests::LogCapture log;
        // The request layer ends the reply with what came as its whole.
        const uint32_t result =
            CacheProcessFile(content.data(), c.iReceived, c.iReceived, true, header.c_str(), entry, pCache);
        EXPECT_EQ(result, c.bWhole ? HTTPRequest::kResultDone : HTTPRequest::kResultCannotProcess) << c.sName;
        bool logged = false;
        const std::string warning = std::string("Cache : '") + c.sName + "' ended after " +
                                    std::to_string(c.iReceived) + " of its 1000 bytes : the download failed";
        for (const Quarrion::Tests::LogCapture::Entry& line : log.Warnings())
            logged = logged || line.sText == warning;
        EXPECT_EQ(logged, !c.bWhole) << c.sName;
        const float status = WaitForStatus(c.sName);
        EXPECT_EQ(status, c.bWhole ? 1.0f : -2.0f) << c.sName;
        const String path(CachedFile(c.sName).c_str());
        const bool settled = Pump([&] { return !Files()->IsFilePrewriting(path) && pCache->GetDiscardedFileCount() == 0; },
                                  std::chrono::seconds(30));
        EXPECT_TRUE(settled) << c.sName;
        EXPECT_EQ(std::filesystem::exists(CachedFile(c.sName)), c.bWhole) << c.sName;
    }
    const std::string read = ReadCacheFile(CachedFile("exact.bin"), content.substr(0, 1000));
    EXPECT_EQ(read.substr(0, 5), "VIR2 ");
    EXPECT_EQ(read.substr(read.size() - 12), " 10 1000 1 1") << read;
}

// A temporary entry holds its whole file in memory: past 16 MiB it is refused, however
// the bytes would come, and a file of 16 MiB exactly is taken.
TEST_F(DownloadCache, AnEntryKeptInMemoryHoldsAtMostSixteenMegabytes)
{
    const uint32_t bound = CacheManager::kInMemoryLimit;
    ASSERT_EQ(bound, 16u << 20);
    const std::string block(1u << 20, 'k');
    Quarrion::Tests::TemporaryFolder local;
    std::string exact;
    for (int i = 0; i < 16; ++i)
        exact += block;
    const std::string exactFile = local.WriteFile("exact.xml", exact);
    const std::string overFile = local.WriteFile("over.xml", exact + "x");
    // A length past the bound, then silence: refused at the header, not at a time-out.
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bound + 1) + "\r\n\r\nabc"),
                         Hold()},
                        {Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bound) + "\r\n\r\n"),
                         Repeat(block, 16)}});
    struct Case
    {
        const char* sName;
        std::string sAddress;
        bool bTaken;
        const char* sRefusal;
    };
    const Case cases[] = {
        {"temp/announced-over.xml", server.URL("/over.xml"), false, "a reply kept in memory holds at most 16777216 bytes"},
        {"temp/announced-exact.xml", server.URL("/exact.xml"), true, ""},
        {"temp/local-over.xml", "file://" + overFile, false, "a file kept in memory holds at most 16777216 bytes"},
        {"temp/local-exact.xml", "file://" + exactFile, true, ""},
    };
    for (const Case& c : cases)
    {
        Quarrion::Tests::LogCapture log;
        Request(c.sName, c.sAddress);
        EXPECT_EQ(WaitForStatus(c.sName), c.bTaken ? 1.0f : -2.0f) << c.sName;
        ASSERT_TRUE(Pump([&] { return pHTTP->GetRequestInProgressCount() == 0; })) << c.sName;
        bool refused = false;
        bool timedOut = false;
        for (const Quarrion::Tests::LogCapture::Entry& line : log.Warnings())
        {
            refused = refused || line.sText.find(std::string("is refused : ") + c.sRefusal) != std::string::npos;
            timedOut = timedOut || line.sText.find(" timeout") != std::string::npos;
        }
        EXPECT_EQ(refused, !c.bTaken) << c.sName;
        EXPECT_FALSE(timedOut) << c.sName;
        if (c.bTaken)
        {
            EXPECT_EQ(Entry(c.sName)->GetBufferedSize(), bound) << c.sName;
        }
    }
}

// Every folder on a script's path in its folder is checked for links, at any depth.
TEST_F(DownloadCache, ALinkDeepInTheScriptsFolderIsNeverFollowed)
{
    EngineCore::Kernel& kernel = *EngineCore::Kernel::GetInstance();
    const std::string files = WorkFolder() + ".files";
    Quarrion::Tests::TemporaryFolder outside;
    outside.WriteFile("secret.xml", "<secret/>");
    std::filesystem::create_directories(files + "/a/b/c");
    for (const char* link : {"/a/out", "/a/b/out", "/a/b/c/out"})
        ASSERT_EQ(symlink(outside.GetPath().c_str(), (files + link).c_str()), 0) << link;
    Buffer data;
    data.AddData(7, "hostile");
    ASSERT_TRUE(kernel.CreateCacheFile(String("doc.xml"), data));
    Quarrion::Tests::LogCapture log;
    int read = 0;
    for (const std::string folder : {"a/out", "a/b/out", "a/b/c/out"})
    {
        const String name(("read" + std::to_string(read++) + ".xml").c_str());
        kernel.AddCacheFile(name, String(("file://" + folder + "/secret.xml").c_str()), String(), false);
        EXPECT_EQ(kernel.GetCacheFileStatus(name), -1.0f) << folder;
        EXPECT_FALSE(kernel.SendCacheFile(String("doc.xml"), String(("file://" + folder + "/copy.xml").c_str())))
            << folder;
        EXPECT_FALSE(kernel.CreateCacheFile(String(("file://" + folder + "/new.xml").c_str()), data)) << folder;
    }
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(outside.GetPath()))
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"secret.xml"});
    EXPECT_FALSE(log.Warnings().empty());
    // The same depths without a link are the scripts' own.
    EXPECT_TRUE(kernel.SendCacheFile(String("doc.xml"), String("file://a/b/c/copy.xml")));
    EXPECT_EQ(ReadWholeFile(files + "/a/b/c/copy.xml"), "hostile");
}

// The player goes while a download runs and its last write is still queued: the
// manager waits for the write, then deletes the part.
TEST_F(DownloadCache, ADownloadLetGoAtExitLeavesNothing)
{
    const std::string block = Bytes(1u << 20, 'e');
    HTTPFixture server({{Send(OKHeader(8u << 20) + block + block), WaitFor("go")}});
    auto other = std::make_unique<CacheManager>();
    other->Init(pNetwork, nullptr);
    other->SetGameKey(String());
    other->SendFileRequest(String("exit.bin"), String(server.URL("/exit.bin").c_str()), String(), String(), nullptr,
                           nullptr, nullptr, false);
    CacheFileEntry* entry = other->GetGameEntry()->GetCacheFile(String("exit.bin"));
    ASSERT_NE(entry, nullptr);
    const String path(CachedFile("exit.bin").c_str());
    // The replies only: the writes stay queued, though the file manager's thread
    // performs them.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!(entry->GetProgress() == 2u << 20 && Files()->IsFilePrewriting(path) && FileSize(path.GetBuffer()) > 0) &&
           std::chrono::steady_clock::now() < deadline)
    {
        pNetwork->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(Files()->IsFilePrewriting(path));
    ASSERT_GT(FileSize(path.GetBuffer()), 0u);
    other.reset();
    EXPECT_FALSE(std::filesystem::exists(path.GetBuffer()));
    server.Release("go");
    // The fixture's manager takes the file hooks back.
    EngineCore::File::SetOpenCacheFileCallback(&CacheOpenFile, pCache);
    EngineCore::File::SetCloseCacheFileCallback(&CacheCloseFile, pCache);
}

TEST_F(DownloadCache, RemovalNeverDeletesAFileOutsideTheCacheFolder)
{
    Quarrion::Tests::TemporaryFolder outside;
    // A plain local file, and one that happens to carry a download's header.
    const std::string plain = outside.WriteFile("plain.xml", "mine");
    CacheEntry::HTTPHeader fields;
    fields.sContentLength = "4";
    Buffer headed;
    CacheEntry::WriteHTTPHeader(fields, headed);
    headed.AddData(4, "mine");
    const std::string carrying = outside.WriteFile(
        "carrying.xml", std::string(reinterpret_cast<const char*>(headed.GetData()), headed.GetDataSize()));

    const std::string plainName = "file://" + plain;
    Request(plainName, plainName);
    ASSERT_EQ(WaitForStatus(plainName), 1.0f);
    EXPECT_TRUE(pCache->RemoveCacheFile(String(plainName.c_str())));
    const std::string carryingName = "file://" + carrying;
    ASSERT_NE(pCache->AddNewFileEntry(String(carryingName.c_str())), nullptr);
    ASSERT_FALSE(Entry(carryingName)->HasFlag(CacheEntry::kFlagNoHeader));
    EXPECT_TRUE(CacheRemoveFile(String(carryingName.c_str()), pCache));
    EXPECT_TRUE(pCache->RemoveCacheFile(String(carryingName.c_str())));

    EXPECT_EQ(ReadWholeFile(plain), "mine");
    EXPECT_TRUE(std::filesystem::exists(carrying));
}

TEST_F(DownloadCache, CleaningRemovesCopiesPastTheirAgeAndDamagedFiles)
{
    pCache->SetToday(100);
    pCache->AddNewFileEntry(String("probe.xml")); // makes the cache folder
    auto cached = [&](const std::string& name, uint32_t day) {
        CacheEntry::HTTPHeader fields;
        fields.iDayStamp = day;
        fields.sContentLength = "4";
        Buffer bytes;
        CacheEntry::WriteHTTPHeader(fields, bytes);
        bytes.AddData(4, "data");
        std::ofstream(CachedFile(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetDataSize());
    };
    cached("thirty.xml", 70);
    cached("thirty-one.xml", 69);
    cached("next-year.xml", 300);
    std::ofstream(CachedFile("made.xml")) << "QEC2data";
    std::ofstream(CachedFile("damaged.xml")) << "VIR2 not a header";
    pCache->CleanCache(false);
    EXPECT_TRUE(std::filesystem::exists(CachedFile("thirty.xml")));
    EXPECT_FALSE(std::filesystem::exists(CachedFile("thirty-one.xml")));
    EXPECT_FALSE(std::filesystem::exists(CachedFile("next-year.xml")));
    EXPECT_TRUE(std::filesystem::exists(CachedFile("made.xml")));
    EXPECT_FALSE(std::filesystem::exists(CachedFile("damaged.xml")));
}

TEST_F(DownloadCache, NetworkSchemesAreKnownInAnyCase)
{
    oServed.WriteFile("caps.xml", "caps");
    FileServer server(oServed.GetPath().string());
    const std::string rest = server.URL("/caps.xml").substr(std::string("http").size());
    struct Case
    {
        const char* sScheme;
        float fStatus;
    };
    // Secure addresses are refused as failed fetches, never read as local files.
    const Case cases[] = {{"HTTP", 1.0f}, {"Http", 1.0f}, {"HTTPS", -2.0f}, {"Https", -2.0f}, {"https", -2.0f}};
    for (const Case& test : cases)
    {
        const std::string name = std::string(test.sScheme) + ".xml";
        Request(name, test.sScheme + rest);
        EXPECT_EQ(WaitForStatus(name), test.fStatus) << test.sScheme;
        EXPECT_FALSE(Entry(name)->HasFlag(CacheEntry::kFlagNoHeader)) << test.sScheme;
    }
}

TEST_F(DownloadCache, TheOpenHookRefusesTooLittleAndFindsNamesWithoutTheirFolders)
{
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("b/c.xml"));
    ASSERT_NE(entry, nullptr);
    entry->SetProgressValues(5, 10);
    struct Case
    {
        const char* sName;
        float fAsked;
        bool bOpened;
        float fReported;
    };
    const Case cases[] = {
        {"b/c.xml", 1.0f, false, 1.0f}, {"b/c.xml", 0.0f, true, 0.5f}, {"a/b/c.xml", 0.0f, true, 0.5f},
        {"x/y/b/c.xml", 0.0f, true, 0.5f}, {"a/c.xml", 0.0f, false, 0.0f}, {"c.xml", 0.0f, false, 0.0f},
    };
    for (const Case& test : cases)
    {
        String name(test.sName);
        float progress = test.fAsked;
        uint32_t offset = 0;
        uint32_t size = 0;
        Buffer image;
        EXPECT_EQ(CacheOpenFile(name, &image, &progress, offset, size, pCache), test.bOpened) << test.sName;
        if (test.bOpened)
        {
            EXPECT_FLOAT_EQ(progress, test.fReported) << test.sName;
            EXPECT_STREQ(name.GetBuffer(), entry->sLocalPath.GetBuffer()) << test.sName;
            EXPECT_EQ(size, 10u);
        }
    }
    // Registered under its last name only, the entry is found from any folder.
    ASSERT_NE(pCache->AddNewFileEntry(String("d.xml")), nullptr);
    pCache->GetGameEntry()->GetCacheFile(String("d.xml"))->SetProgressValues(1, 2);
    String deep("a/b/d.xml");
    float progress = 0.0f;
    uint32_t offset = 0;
    uint32_t size = 0;
    EXPECT_TRUE(CacheOpenFile(deep, nullptr, &progress, offset, size, pCache));
}

TEST_F(DownloadCache, RemovingADownloadDeletesItsFileAndForgetsItsStatus)
{
    oServed.WriteFile("gone.xml", "content");
    FileServer server(oServed.GetPath().string());
    Request("gone.xml", server.URL("/gone.xml"));
    ASSERT_EQ(WaitForStatus("gone.xml"), 1.0f);
    ASSERT_TRUE(std::filesystem::exists(CachedFile("gone.xml")));
    EXPECT_TRUE(CacheRemoveFile(String("gone.xml"), pCache));
    EXPECT_FALSE(std::filesystem::exists(CachedFile("gone.xml")));
    EXPECT_EQ(Status("gone.xml"), -1.0f);
    EXPECT_FALSE(CacheRemoveFile(String("unknown.xml"), pCache));
    // The manager's own removal forgets the entry.
    Request("gone.xml", server.URL("/gone.xml"));
    ASSERT_EQ(WaitForStatus("gone.xml"), 1.0f);
    EXPECT_TRUE(pCache->RemoveCacheFile(String("gone.xml")));
    EXPECT_EQ(Entry("gone.xml"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(CachedFile("gone.xml")));
}

TEST_F(DownloadCache, AnUploadIsReportedSentOnlyByAWholeReply)
{
    // The reply's bytes say nothing of the upload: however many of them came, only a
    // whole reply (which the HTTP manager hands over once the whole request reached the
    // server) reports it sent. Outside a request the manager serves no bytes of the
    // request are known, and the progress stays at 0.
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("temp/up.xml"));
    ASSERT_NE(entry, nullptr);
    entry->iSendTotal = 10;
    EXPECT_EQ(CacheSendProcessFile(nullptr, 4, 10, false, "", entry, pCache), 7u);
    EXPECT_FLOAT_EQ(pCache->GetSendCacheFileProgress(String("temp/up.xml")), 0.0f);
    EXPECT_EQ(CacheSendProcessFile(nullptr, 10, 10, false, "", entry, pCache), 13u);
    EXPECT_FLOAT_EQ(pCache->GetSendCacheFileProgress(String("temp/up.xml")), 0.0f);
    EXPECT_EQ(CacheSendProcessFile(nullptr, 3, 3, true, "", entry, pCache), 0u);
    EXPECT_EQ(pCache->GetSendCacheFileProgress(String("temp/up.xml")), 1.0f);
    EXPECT_EQ(CacheSendProcessFile(nullptr, HTTPRequest::kFailedLength, 10, false, "", entry, pCache),
              HTTPRequest::kResultCannotProcess);
    EXPECT_EQ(pCache->GetSendCacheFileProgress(String("temp/up.xml")), -2.0f);
}

TEST_F(DownloadCache, AnUploadAnsweredAtOnceByAServerThatNeverReadsIsNeverSent)
{
    // A 1 MiB file sent to a server that answers 200 with a 5 MiB page as soon as the
    // request's header is in, and never reads the body: the upload stops moving and
    // fails at its idle limit, and its status never says sent meanwhile.
    Buffer data;
    const std::string content = Bytes(1u << 20, 'u');
    ASSERT_TRUE(data.AddData(static_cast<uint32_t>(content.size()), content.data()));
    ASSERT_TRUE(pCache->CreateCacheFile(String("up.bin"), data));
    const std::string page(5u << 20, 'p');
    HTTPFixture server({{Early(), Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                                       "\r\n\r\n" + page),
                         Pause(600.0)}});
    ASSERT_TRUE(pCache->SendCacheFile(String("up.bin"), String(server.URL("/up").c_str())));
    float status = 0.0f;
    float most = 0.0f;
    ASSERT_TRUE(Pump([&] {
        status = pCache->GetSendCacheFileProgress(String("up.bin"));
        most = std::max(most, status);
        return status == 1.0f || status == -2.0f || Idle();
    }));
    EXPECT_EQ(status, -2.0f);
    EXPECT_LT(most, 1.0f);
}

TEST_F(DownloadCache, AnUploadsProgressIsTheShareOfItsRequestThatReachedTheServer)
{
    // The server reads half of a 1 MiB upload, then waits for the test: the status
    // tells that half and stays below 1 until the server has read the rest and
    // answered. No limit ends the request meanwhile.
    NetworkTimeLimits limits = pHTTP->GetTimeLimits();
    limits.fIdleSeconds = 600.0f;
    pHTTP->SetTimeLimits(limits);
    Buffer data;
    const std::string content = Bytes(1u << 20, 'h');
    ASSERT_TRUE(data.AddData(static_cast<uint32_t>(content.size()), content.data()));
    ASSERT_TRUE(pCache->CreateCacheFile(String("half.bin"), data));
    HTTPFixture server({{Early(), Trickle(512 << 10, 0.0, 1), WaitFor("go"), Drain(), Send("HTTP/1.0 200 OK\r\n"
                                                                                            "Content-Length: 6\r\n"
                                                                                            "\r\nstored")}});
    ASSERT_TRUE(pCache->SendCacheFile(String("half.bin"), String(server.URL("/up").c_str())));
    float status = 0.0f;
    ASSERT_TRUE(Pump([&] {
        status = pCache->GetSendCacheFileProgress(String("half.bin"));
        return status >= 0.45f || status < 0.0f || Idle();
    }, std::chrono::minutes(3)));
    EXPECT_GE(status, 0.45f);
    EXPECT_LT(status, 0.6f);
    EXPECT_FALSE(server.HasRequest(0));
    // The server has read its half and waits, with a small receive buffer; the client
    // has handed its system far more of the request, which waits there unacknowledged
    // (the kernel's own count). The status, asked again then, still tells only what
    // the server acknowledged: it is set anew by the next response callback.
    std::string trickled;
    ASSERT_TRUE(Pump([&] {
        trickled = ReadFileBytes(server.RecordDir() + "/trickled-0.txt");
        return (!trickled.empty() && UnacknowledgedToPort(server.Port()) >= (256u << 10)) || Idle();
    }, std::chrono::minutes(3)));
    ASSERT_FALSE(trickled.empty());
    CacheFileEntry* entry = Entry("half.bin");
    ASSERT_NE(entry, nullptr);
    entry->SetSendProgress(CacheEntry::kProgressUnknown, false);
    ASSERT_TRUE(Pump([&] {
        status = pCache->GetSendCacheFileProgress(String("half.bin"));
        return status != -1.0f || Idle();
    }, std::chrono::minutes(3)));
    EXPECT_GE(status, 0.45f);
    // What the server read, and at most what its receive buffer holds beside.
    const float acknowledged = static_cast<float>(std::stoull(trickled) + (16u << 10));
    EXPECT_LE(status, acknowledged / static_cast<float>(content.size()));
    EXPECT_FALSE(server.HasRequest(0));
    server.Release("go");
    ASSERT_TRUE(Pump([&] {
        status = pCache->GetSendCacheFileProgress(String("half.bin"));
        return status == 1.0f || status < 0.0f || Idle();
    }, std::chrono::minutes(3)));
    EXPECT_EQ(status, 1.0f);
    const std::string request = server.Request(0);
    EXPECT_NE(request.find(content), std::string::npos);
}

TEST_F(DownloadCache, AnUploadWhoseAnswerStopsShortIsNeverSent)
{
    // The server reads the whole upload, answers 10 of the 100 bytes it announces and
    // goes silent: the answer is no whole reply, and the upload fails at the idle
    // limit with the reason, never reported sent.
    Buffer data;
    const std::string content = Bytes(1u << 20, 's');
    ASSERT_TRUE(data.AddData(static_cast<uint32_t>(content.size()), content.data()));
    ASSERT_TRUE(pCache->CreateCacheFile(String("short.bin"), data));
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"), Pause(600.0)}});
    Quarrion::Tests::LogCapture log;
    const std::string url = server.URL("/up");
    ASSERT_TRUE(pCache->SendCacheFile(String("short.bin"), String(url.c_str())));
    float status = 0.0f;
    float most = 0.0f;
    ASSERT_TRUE(Pump([&] {
        status = pCache->GetSendCacheFileProgress(String("short.bin"));
        most = std::max(most, status);
        return status == 1.0f || status == -2.0f;
    }));
    EXPECT_EQ(status, -2.0f);
    EXPECT_LT(most, 1.0f);
    EXPECT_NE(server.Request(0).find(content), std::string::npos);
    const std::string reason =
        url + ": the reply stopped after 10 of the 100 bytes the reply's Content-Length announces";
    bool logged = false;
    for (const Quarrion::Tests::LogCapture::Entry& line : log.Warnings())
        logged = logged || line.sText == reason;
    EXPECT_TRUE(logged) << reason;
}

TEST_F(DownloadCache, RequestsAreMadeOnlyWhenTheCacheNeedsThem)
{
    oServed.WriteFile("once.zqk", MakePack("Once"));
    oServed.WriteFile("twice.xml", "twice");
    FileServer server(oServed.GetPath().string());
    // A complete pack is not fetched again; a complete named file is.
    Request("once.zqk", server.URL("/once.zqk"));
    ASSERT_EQ(WaitForStatus("once.zqk"), 1.0f);
    ASSERT_TRUE(Pump([&] { return pHTTP->GetRequestInProgressCount() == 0; }));
    Request("once.zqk", server.URL("/once.zqk"));
    // Nothing was asked for: the pack stays whole and handed over.
    EXPECT_EQ(pHTTP->GetRequestInProgressCount(), 0u);
    EXPECT_EQ(Status("once.zqk"), 1.0f);
    Request("twice.xml", server.URL("/twice.xml"));
    ASSERT_EQ(WaitForStatus("twice.xml"), 1.0f);
    Request("twice.xml", server.URL("/twice.xml"));
    ASSERT_TRUE(Pump([&] { return server.Requests().size() == 3 && pHTTP->GetRequestInProgressCount() == 0; }));
    EXPECT_EQ(server.Requests().size(), 3u);

    // A request with a callback passes through: no entry is made.
    ReplyRecord reply;
    pCache->SendFileRequest(String("passing.xml"), String(server.URL("/twice.xml").c_str()), String(), String(),
                            &RecordReply, &reply, nullptr, false);
    ASSERT_TRUE(Pump([&] { return reply.bFinished; }));
    EXPECT_EQ(reply.sBody, "twice");
    EXPECT_EQ(Entry("passing.xml"), nullptr);

    // A relative "file://" address found only under the work folder W.
    std::filesystem::create_directories(WorkFolder() + "local");
    std::ofstream(WorkFolder() + "local/w.xml") << "in W";
    Request("w.xml", "file://local/w.xml");
    EXPECT_EQ(WaitForStatus("w.xml"), 1.0f);
    EXPECT_STREQ(Entry("w.xml")->sLocalPath.GetBuffer(), (WorkFolder() + "local/w.xml").c_str());
}

TEST_F(DownloadCache, CreatedFilesAreWrittenAtOnceBehindTheirFourByteTag)
{
    Buffer data;
    data.AddData(10, "0123456789");
    ASSERT_TRUE(pCache->CreateCacheFile(String("made.xml"), data));
    EXPECT_EQ(ReadWholeFile(CachedFile("made.xml")), "QEC20123456789");
    EXPECT_EQ(pCache->GetCacheFileHeaderSize(String("made.xml")), 4u);
    EXPECT_EQ(WaitForStatus("made.xml"), 1.0f);
    EXPECT_TRUE(pCache->IsCacheFileValid(String(CachedFile("made.xml").c_str())));

    // A temporary one stays in memory.
    ASSERT_TRUE(pCache->CreateCacheFile(String("temp/made.xml"), data));
    EXPECT_FALSE(std::filesystem::exists(CachedFile("temp/made.xml")));
    EXPECT_EQ(Status("temp/made.xml"), 1.0f);

    // Copied out to a local file without its header; a download is not.
    Quarrion::Tests::TemporaryFolder out;
    std::string target = out.Join("copy.xml");
    EXPECT_TRUE(pCache->SendCacheFile(String("made.xml"), String(("file://" + target).c_str())));
    EXPECT_EQ(ReadWholeFile(target), "0123456789");
    EXPECT_EQ(pCache->GetSendCacheFileProgress(String("made.xml")), 1.0f);
}

// ---------------------------------------------------------------------------------
// Names and paths kept in their folders, failed writes, and requests ended in time

TEST_F(DownloadCache, CleaningEverythingRemovesGameFoldersButNoLinkTarget)
{
    Quarrion::Tests::TemporaryFolder outside;
    std::string kept = outside.WriteFile("kept.txt", "mine");
    Buffer data;
    data.AddData(4, "data");
    pCache->InitGame(String("http://host/Game.zqk"));
    ASSERT_TRUE(pCache->CreateCacheFile(String("inside.xml"), data));
    const std::string gameFolder = pCache->GetCachePath().GetBuffer();
    ASSERT_TRUE(std::filesystem::exists(gameFolder));
    std::filesystem::create_directories(gameFolder + "sub/deeper");
    std::ofstream(gameFolder + "sub/deeper/f") << "x";
    std::filesystem::create_directory_symlink(outside.GetPath(), gameFolder + "link");
    pCache->InitGame(String());
    // The game's pack file beside its folder, a file the cleaning keeps.
    std::ofstream(CachedFile("http://host/Game.zqk")) << "QEC2";

    pCache->CleanCache(false);
    EXPECT_TRUE(std::filesystem::exists(gameFolder));
    EXPECT_TRUE(std::filesystem::exists(gameFolder + "sub/deeper/f"));
    pCache->CleanCache(true);
    EXPECT_FALSE(std::filesystem::exists(gameFolder));
    EXPECT_EQ(ReadWholeFile(kept), "mine");
    EXPECT_TRUE(std::filesystem::exists(outside.GetPath()));

    // A folder outside the root cache folder is refused.
    EXPECT_FALSE(Platform::DeleteDirectoryTree((WorkFolder() + ".cache").c_str(), outside.GetPath().c_str()));
    EXPECT_FALSE(Platform::DeleteDirectoryTree((WorkFolder() + ".cache").c_str(),
                                               (WorkFolder() + ".cache/../x").c_str()));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(DownloadCache, ScriptsCannotReachFilesOutsideTheWorkFolders)
{
    EngineCore::Kernel& kernel = *EngineCore::Kernel::GetInstance();
    Quarrion::Tests::TemporaryFolder outside;
    std::string secret = outside.WriteFile("secret.xml", "secret");
    oData.WriteFile("x.xml", "beside W");
    oRoot.WriteFile("sub/x.xml", "under the work path");
    Quarrion::Tests::LogCapture log;

    // An absolute path after "file://" passes the kernel's own name check.
    EXPECT_EQ(kernel.GetCacheFileStatus(String(("file://" + secret).c_str())), -1.0f);
    kernel.AddCacheFile(String("x.xml"), String("file://../x.xml"), String(), false);
    EXPECT_EQ(kernel.GetCacheFileStatus(String("x.xml")), -1.0f);
    kernel.Install(String(("file://" + secret).c_str()));
    EXPECT_EQ(kernel.GetInstallationStatus(String(("file://" + secret).c_str())), -1.0f);
    EXPECT_FALSE(log.Warnings().empty());

    // A relative one is read under the work path.
    auto added = [&](const char* name, const char* address) {
        kernel.AddCacheFile(String(name), String(address), String(), false);
        if (!Pump([&] { return kernel.GetCacheFileStatus(String(name)) == 1.0f; }))
            return std::string("<not fetched>");
        EngineCore::File file;
        if (!file.OpenForLoad(name, true, nullptr, false, nullptr, false))
            return std::string("<not opened>");
        return std::string(reinterpret_cast<const char*>(file.GetStream().GetData()), file.GetStream().GetDataSize());
    };
    EXPECT_EQ(added("y.xml", "file://sub/x.xml"), "under the work path");

    // Writes land in the scripts' own folder of W: a created file copied out, and
    // nothing to the absolute path.
    Buffer data;
    data.AddData(4, "made");
    ASSERT_TRUE(kernel.CreateCacheFile(String("made.xml"), data));
    EXPECT_TRUE(kernel.SendCacheFile(String("made.xml"), String("file://copy.xml")));
    EXPECT_EQ(ReadWholeFile(WorkFolder() + ".files/copy.xml"), "made");
    EXPECT_FALSE(std::filesystem::exists(WorkFolder() + "copy.xml"));
    // A script reads back what it wrote.
    EXPECT_EQ(added("back.xml", "file://copy.xml"), "made");
    EXPECT_FALSE(kernel.SendCacheFile(String("made.xml"), String(("file://" + outside.Join("copy.xml")).c_str())));
    EXPECT_FALSE(std::filesystem::exists(outside.Join("copy.xml")));
    EXPECT_FALSE(kernel.CreateCacheFile(String(("file://" + outside.Join("new.xml")).c_str()), data));
    EXPECT_FALSE(std::filesystem::exists(outside.Join("new.xml")));
    EXPECT_EQ(ReadWholeFile(secret), "secret");
}

TEST_F(DownloadCache, ScriptWritesNeverReachThePlayersOwnFiles)
{
    EngineCore::Kernel& kernel = *EngineCore::Kernel::GetInstance();
    // The player's configuration and the start-up pack it looks for first.
    const std::string player = WorkFolder() + "Player/";
    std::filesystem::create_directories(player);
    std::ofstream(player + "KVXClient.cfg") << "the player's options";
    std::ofstream(player + "KVXStartup.zqk") << "the start-up pack";
    Buffer data;
    data.AddData(7, "hostile");
    // The two calls xml.send makes: the document stored, then copied to its address;
    // and a document created under the file's own name.
    for (const char* target : {"Player/KVXClient.cfg", "Player/KVXStartup.zqk", "./Player/KVXClient.cfg"})
    {
        const String address((std::string("file://") + target).c_str());
        ASSERT_TRUE(kernel.CreateCacheFile(String("doc.xml"), data)) << target;
        kernel.SendCacheFile(String("doc.xml"), address);
        kernel.CreateCacheFile(address, data);
    }
    EXPECT_EQ(ReadWholeFile(player + "KVXClient.cfg"), "the player's options");
    EXPECT_EQ(ReadWholeFile(player + "KVXStartup.zqk"), "the start-up pack");
    // The script has its own copies, in its own folder.
    EXPECT_EQ(ReadWholeFile(WorkFolder() + ".files/Player/KVXClient.cfg"), "hostile");
}

// The player started without a root folder works in W; one started on a pack in its
// own folder works there. Neither lets a script read the player's files.
TEST_F(DownloadCache, NoWorkPathLeadsScriptsToThePlayersOwnFiles)
{
    EngineCore::Kernel& kernel = *EngineCore::Kernel::GetInstance();
    const String before = kernel.GetWorkPath();
    const std::string player = WorkFolder() + "Player/";
    std::filesystem::create_directories(player);
    std::ofstream(player + "KVXClient.cfg") << "the player's options";
    std::ofstream(player + "KVXPreferences.cfg") << "every game's saved values";
    std::ofstream(player + "secret.xml") << "<secret/>";
    Quarrion::Tests::LogCapture log;
    for (const std::string& work : {WorkFolder(), player})
    {
        kernel.SetWorkPath(String(work.c_str()));
        // As an address (cache.addFile, xml.receive) and as a name (cache.getFileStatus).
        for (const char* address : {"Player/KVXClient.cfg", "Player/KVXPreferences.cfg", "KVXClient.cfg",
                                    "KVXPreferences.cfg", "./Player/secret.xml"})
        {
            kernel.AddCacheFile(String("read.xml"), String((std::string("file://") + address).c_str()), String(), false);
            EXPECT_EQ(kernel.GetCacheFileStatus(String("read.xml")), -1.0f) << work << " " << address;
        }
        for (const char* name : {"file://Player/secret.xml", "file://secret.xml"})
        {
            EXPECT_EQ(kernel.GetCacheFileStatus(String(name)), -1.0f) << work << " " << name;
            pCache->RemoveCacheFile(String(name));
        }
    }
    EXPECT_FALSE(log.Warnings().empty());
    kernel.SetWorkPath(before);
}

// A link planted in the scripts' folder, to a file or a folder, or that folder itself a
// link: scripts neither read nor write through it.
TEST_F(DownloadCache, ALinkInTheScriptsFolderIsNeverFollowed)
{
    EngineCore::Kernel& kernel = *EngineCore::Kernel::GetInstance();
    const std::string player = WorkFolder() + "Player";
    const std::string files = WorkFolder() + ".files";
    std::filesystem::create_directories(player);
    std::filesystem::create_directories(files);
    std::ofstream(player + "/KVXClient.cfg") << "<options/>";
    Quarrion::Tests::TemporaryFolder outside;
    ASSERT_EQ(symlink((player + "/KVXClient.cfg").c_str(), (files + "/link.cfg").c_str()), 0);
    ASSERT_EQ(symlink(player.c_str(), (files + "/dir").c_str()), 0);
    ASSERT_EQ(symlink(outside.Join("out.xml").c_str(), (files + "/out.xml").c_str()), 0);
    Quarrion::Tests::LogCapture log;

    for (const char* address : {"file://link.cfg", "file://dir/KVXClient.cfg"})
    {
        kernel.AddCacheFile(String("read.xml"), String(address), String(), false);
        EXPECT_EQ(kernel.GetCacheFileStatus(String("read.xml")), -1.0f) << address;
    }
    Buffer data;
    data.AddData(7, "hostile");
    ASSERT_TRUE(kernel.CreateCacheFile(String("doc.xml"), data));
    for (const char* target : {"file://link.cfg", "file://dir/KVXClient.cfg", "file://out.xml"})
        EXPECT_FALSE(kernel.SendCacheFile(String("doc.xml"), String(target))) << target;
    EXPECT_FALSE(kernel.CreateCacheFile(String("file://dir/new.xml"), data));
    // A download under the name of the link.
    HTTPFixture server({{Send(OKHeader(10) + "0123456789")}});
    kernel.AddCacheFile(String("file://out.xml"), String(server.URL("/out.xml").c_str()), String(), false);
    float status = 0.0f;
    Pump([&] {
        status = kernel.GetCacheFileStatus(String("file://out.xml"));
        return status != 0.0f && status < 0.99f;
    }, std::chrono::seconds(20));
    EXPECT_LT(status, 0.0f);
    EXPECT_EQ(ReadWholeFile(player + "/KVXClient.cfg"), "<options/>");
    EXPECT_FALSE(std::filesystem::exists(player + "/new.xml"));
    EXPECT_FALSE(std::filesystem::exists(outside.Join("out.xml")));

    // The scripts' folder itself.
    std::filesystem::remove_all(files);
    ASSERT_EQ(symlink(outside.GetPath().c_str(), files.c_str()), 0);
    EXPECT_FALSE(kernel.SendCacheFile(String("doc.xml"), String("file://copy.xml")));
    EXPECT_FALSE(std::filesystem::exists(outside.Join("copy.xml")));
    EXPECT_FALSE(log.Warnings().empty());
}

TEST_F(DownloadCache, AFileThatCannotBeWrittenFailsItsEntry)
{
    Buffer data;
    data.AddData(10, "0123456789");
    pCache->AddNewFileEntry(String("probe.xml")); // makes the cache folder
    ASSERT_EQ(symlink("/dev/full", CachedFile("full.xml").c_str()), 0);
    Quarrion::Tests::LogCapture log;
    EXPECT_FALSE(pCache->CreateCacheFile(String("full.xml"), data));
    EXPECT_EQ(Status("full.xml"), -2.0f);
    EXPECT_FALSE(log.Warnings().empty());

    // A download of one piece (only the header's write) and one of several pieces.
    const size_t kPiece = 300 * 1024;
    std::string big = Bytes(2 * kPiece, 'f');
    HTTPFixture server({{Send(OKHeader(10) + "0123456789")},
                        {Send(OKHeader(big.size()) + big.substr(0, kPiece)), Pause(0.3), Send(big.substr(kPiece))}});
    for (const char* name : {"one.xml", "two.xml"})
    {
        ASSERT_EQ(symlink("/dev/full", CachedFile(name).c_str()), 0) << name;
        Request(name, server.URL(std::string("/") + name));
        EXPECT_EQ(WaitForStatus(name), -2.0f) << name;
        Pump([&] { return pHTTP->GetRequestInProgressCount() == 0; });
    }
}

TEST_F(DownloadCache, AFileIsOpenedOnlyOnceItsLastWriteIsDone)
{
    HTTPFixture server({{Send(OKHeader(10) + "0123456789")}});
    Request("late.xml", server.URL("/late.xml"));
    CacheFileEntry* entry = Entry("late.xml");
    ASSERT_NE(entry, nullptr);
    // The replies only: the file manager's Update does not run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!entry->HasFlag(CacheEntry::kFlagComplete) && std::chrono::steady_clock::now() < deadline)
    {
        pNetwork->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(entry->HasFlag(CacheEntry::kFlagComplete));
    EngineCore::File file;
    EXPECT_FALSE(file.OpenForLoad("late.xml", true, nullptr, false, nullptr, false));
    const String path(CachedFile("late.xml").c_str());
    ASSERT_TRUE(Pump([&] { return !Files()->IsFilePrewriting(path); }));
    ASSERT_TRUE(file.OpenForLoad("late.xml", true, nullptr, false, nullptr, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetStream().GetData()), file.GetStream().GetDataSize()),
              "0123456789");
}

TEST_F(DownloadCache, ANewGameKeyEndsTheDownloadsOfTheOldEntries)
{
    const size_t kPiece = 64 * 1024;
    std::string content = Bytes(2 * kPiece, 'k');
    HTTPFixture server({{Send(OKHeader(content.size()) + content.substr(0, kPiece)), WaitFor("go"),
                         Send(content.substr(kPiece))}});
    Request("running.xml", server.URL("/running.xml"));
    CacheFileEntry* entry = Entry("running.xml");
    ASSERT_TRUE(Pump([&] { return entry->GetProgress() > 0 && entry->GetProgress() != CacheEntry::kProgressUnknown; }));
    pCache->SetGameKey(String("another"));
    EXPECT_EQ(Entry("running.xml"), nullptr);
    server.Release("go");
    // The destroyed entry is never called back (AddressSanitizer would see it).
    ASSERT_TRUE(Pump([&] { return pHTTP->GetRequestInProgressCount() == 0; }));
    for (int i = 0; i < 20; ++i)
        Frame();
    // A restarted entry ends its earlier request the same way.
    HTTPFixture slow({{Send(OKHeader(4) + "ab"), WaitFor("go"), Send("cd")}, {Send(OKHeader(4) + "wxyz")}});
    Request("again.xml", slow.URL("/again.xml"));
    ASSERT_TRUE(Pump([&] { return Entry("again.xml")->GetProgress() == 2; }));
    Request("again.xml", slow.URL("/again.xml"));
    EXPECT_EQ(WaitForStatus("again.xml"), 1.0f);
    slow.Release("go");
    EXPECT_EQ(ReadWholeFile(CachedFile("again.xml")).substr(Entry("again.xml")->GetHeaderSize()), "wxyz");
}

TEST_F(DownloadCache, OnlyAStreamDropsWhatArrivesAfterItsReaderClosedIt)
{
    // A file read while it downloads, closed before its end, is still written whole.
    CacheFileEntry* file = pCache->AddNewFileEntry(String("partial.bin"));
    ASSERT_NE(file, nullptr);
    file->SetProgressValues(0, 0);
    EXPECT_EQ(CacheProcessFile("abcd", 4, 8, false, "", file, pCache), 7u);
    String name("partial.bin");
    float progress = 0.0f;
    uint32_t offset = 0;
    uint32_t size = 0;
    ASSERT_TRUE(CacheOpenFile(name, nullptr, &progress, offset, size, pCache));
    ASSERT_TRUE(CacheCloseFile(String("partial.bin"), pCache));
    ASSERT_TRUE(file->HasFlag(CacheEntry::kFlagClosed));
    EXPECT_EQ(CacheProcessFile("efgh", 4, 8, true, "", file, pCache), 0u);
    EXPECT_EQ(WaitForStatus("partial.bin"), 1.0f);
    EXPECT_EQ(ReadWholeFile(CachedFile("partial.bin")).substr(file->GetHeaderSize()), "abcdefgh");

    // A stream's closed reader takes no more.
    CacheFileEntry* stream = pCache->AddNewFileEntry(String("stream.ogv"));
    ASSERT_NE(stream, nullptr);
    stream->SetKind(CacheEntry::kKindStream);
    stream->SetProgressValues(0, 0);
    CacheProcessFile("abcd", 4, 8, false, "", stream, pCache);
    stream->SetFlag(CacheEntry::kFlagClosed);
    CacheProcessFile("efgh", 4, 8, true, "", stream, pCache);
    EXPECT_EQ(stream->GetProgress(), 8u);
    ASSERT_EQ(stream->GetBufferCount(), 1u);
    EXPECT_EQ(stream->aBuffers[0]->GetDataSize(), 4u);
}

// A stream whose reader takes less than arrives holds the request at the bound, and
// takes more once the reader took some: its memory stays bounded, and no data is lost.
TEST_F(DownloadCache, AStreamAheadOfItsReaderWaitsWithTheRequest)
{
    const uint32_t kPiece = 1u << 20;
    const uint32_t kTotal = 64u << 20;
    CacheFileEntry* stream = pCache->AddNewFileEntry(String("long.ogv"));
    ASSERT_NE(stream, nullptr);
    stream->SetKind(CacheEntry::kKindStream);
    stream->SetProgressValues(0, 0);
    std::string piece = Bytes(kPiece, 'v');
    uint32_t sent = 0;
    uint32_t result = 0;
    for (int i = 0; i < 64 && (result = CacheProcessFile(piece.data(), kPiece, kTotal, false, "", stream, pCache)) !=
                                  HTTPRequest::kResultKeepAlive;
         ++i)
        sent += kPiece;
    EXPECT_EQ(result, HTTPRequest::kResultKeepAlive);
    EXPECT_LE(stream->GetBufferedSize(), uint64_t(CacheEntry::kUnwrittenLimit));
    EXPECT_GE(stream->GetBufferedSize() + kPiece, uint64_t(CacheEntry::kUnwrittenLimit));
    // The reader takes a window's worth: the piece is taken.
    String name("long.ogv");
    Buffer image;
    float progress = 0.0f;
    uint32_t offset = 0;
    uint32_t size = 0;
    ASSERT_TRUE(CacheOpenFile(name, &image, &progress, offset, size, pCache));
    EXPECT_EQ(image.GetDataSize(), CacheEntry::kBufferSize);
    EXPECT_EQ(CacheProcessFile(piece.data(), kPiece, kTotal, false, "", stream, pCache), sent + kPiece + 3);
    // Once its reader closed it, nothing is kept and nothing holds the request.
    ASSERT_TRUE(CacheCloseFile(name, pCache));
    EXPECT_EQ(CacheProcessFile(piece.data(), kPiece, kTotal, false, "", stream, pCache), sent + 2 * kPiece + 3);
}

TEST_F(DownloadCache, AnOpenOffTheMainThreadHandsNothingOver)
{
    // No limit of the download is for a busy machine to reach: the test is about what
    // a finished one hands over.
    NetworkTimeLimits limits = pHTTP->GetTimeLimits();
    limits.fIdleSeconds = 600.0f;
    limits.fConnectSeconds = 600.0f;
    pHTTP->SetTimeLimits(limits);
    oServed.WriteFile("far.xml", "far away");
    FileServer server(oServed.GetPath().string());
    Quarrion::Tests::LogCapture log;
    Request("far.xml", server.URL("/far.xml"));
    CacheFileEntry* entry = Entry("far.xml");
    ASSERT_NE(entry, nullptr);
    // Complete and written, not yet handed over: no status query has run.
    ASSERT_TRUE(Pump([&] {
        return entry->HasFlag(CacheEntry::kFlagComplete) && !Files()->IsFilePrewriting(String(CachedFile("far.xml").c_str()));
    }, std::chrono::minutes(3)));
    // A failed download completes its entry too: the cause is in the log.
    std::string warnings;
    for (const Quarrion::Tests::LogCapture::Entry& line : log.Warnings())
        warnings += "\n" + line.sText;
    ASSERT_NE(entry->GetProgress(), CacheEntry::kProgressFailed) << "the download failed:" << warnings;
    ASSERT_FALSE(entry->HasFlag(CacheEntry::kFlagLoaded));
    bool opened = false;
    float progress = 1.0f;
    String name("far.xml");
    std::thread other([&] {
        uint32_t offset = 0;
        uint32_t size = 0;
        opened = CacheOpenFile(name, nullptr, &progress, offset, size, pCache);
    });
    other.join();
    // The stale pending flag keeps it refused until the main thread looks again.
    EXPECT_FALSE(entry->HasFlag(CacheEntry::kFlagLoaded));
    EXPECT_FALSE(entry->HasFlag(CacheEntry::kFlagPreloadRequested));
    EXPECT_FALSE(opened);
    // The main thread's status query finds the write done and asks for the preload:
    // complete, not handed over yet, the file opens from any thread.
    EXPECT_FLOAT_EQ(Status("far.xml"), 0.99f);
    EXPECT_TRUE(entry->HasFlag(CacheEntry::kFlagPreloadRequested));
    std::thread again([&] {
        uint32_t offset = 0;
        uint32_t size = 0;
        progress = 1.0f;
        opened = CacheOpenFile(name, nullptr, &progress, offset, size, pCache);
    });
    again.join();
    EXPECT_TRUE(opened);
    EXPECT_FLOAT_EQ(progress, 0.99f);
    EXPECT_FALSE(entry->HasFlag(CacheEntry::kFlagLoaded));
    EXPECT_STREQ(name.GetBuffer(), CachedFile("far.xml").c_str());
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
