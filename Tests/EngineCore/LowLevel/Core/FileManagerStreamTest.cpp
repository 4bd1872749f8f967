// Streamed files: a File opened in stream mode holds a window of at most
// File::kStreamPieceSize bytes of its source; a consumer takes bytes from the front
// while the file manager's worker appends the next ones, from a pack, the disk or the
// download cache.
#include "EngineCore/LowLevel/Core/FileManager.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "FileManagerFixture.h"
#include "Fuzz/Support/FuzzImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests;

namespace
{
constexpr uint32_t kTwentyMegabytes = 20 * 1024 * 1024;

class FileManagerStream : public FileManagerTest
{
protected:
    bool OpenStream(File& file, const std::string& path)
    {
        return file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, true);
    }

    // Takes bytes from the front of the image, as a movie or music player does, until
    // expected bytes came or the stream ended with the image empty: every other time
    // a bite that leaves part of the window, else all of it. The window never grows
    // past one piece.
    std::string Drain(File& file, size_t expected)
    {
        std::string consumed;
        consumed.reserve(expected);
        bool windowKept = true;
        uint32_t round = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                file.LockStream(true);
                Buffer& image = file.GetStream();
                windowKept = windowKept && image.GetDataSize() <= File::kStreamPieceSize;
                const uint32_t bite = ++round % 2 ? 700000 : File::kStreamPieceSize;
                const uint32_t take = std::min<uint32_t>(image.GetDataSize(), bite);
                consumed.append(reinterpret_cast<const char*>(image.GetData()), take);
                image.RemoveLeft(take);
                const bool done = consumed.size() >= expected || (!file.IsStreaming() && image.GetDataSize() == 0);
                file.LockStream(false);
                return done;
            },
            false));
        EXPECT_TRUE(windowKept);
        return consumed;
    }

    uint32_t ImageSize(File& file)
    {
        file.LockStream(true);
        const uint32_t size = file.GetStream().GetDataSize();
        file.LockStream(false);
        return size;
    }
};

// A download cache that serves one file from memory: the open gets the first window,
// every later call appends what fits.
struct MemoryCache
{
    std::string sPath;
    std::string sContent;
    uint32_t iServed = 0;
    uint32_t iLaterCalls = 0;
};

bool ServeFromMemory(String& path, Buffer* image, float* progress, uint32_t& streamOffset, uint32_t& sourceSize,
                     void* owner)
{
    MemoryCache& cache = *static_cast<MemoryCache*>(owner);
    if (cache.sPath != path.GetBuffer())
        return false;
    const bool later = streamOffset == 1;
    cache.iLaterCalls += later;
    uint32_t room = later ? image->GetCapacity() - image->GetDataSize() : File::kStreamPieceSize;
    const uint32_t count = std::min<uint32_t>(room, uint32_t(cache.sContent.size()) - cache.iServed);
    image->AddData(count, cache.sContent.data() + cache.iServed);
    cache.iServed += count;
    sourceSize = uint32_t(cache.sContent.size());
    *progress = 1.0f;
    return true;
}

// A download cache that holds its file on disk behind a header of its own and says
// how much of it has arrived.
struct DiskCache
{
    std::string sPath;
    std::string sLocalCopy;
    uint32_t iLaterCalls = 0;
};

bool ServeFromDisk(String& path, Buffer*, float* progress, uint32_t& streamOffset, uint32_t&, void* owner)
{
    DiskCache& cache = *static_cast<DiskCache*>(owner);
    if (cache.sPath != path.GetBuffer())
        return false;
    *progress = 1.0f;
    if (streamOffset == 1)
    {
        ++cache.iLaterCalls;
        return true;
    }
    path = cache.sLocalCopy.c_str();
    streamOffset = 4;
    return true;
}
}

TEST_F(FileManagerStream, ATwentyMegabyteEntryStreamsFromAPackByteForByte)
{
    const std::string content = RandomBytes(kTwentyMegabytes, 3);
    // The same entry from a plain pack and from a named one, which only serves the
    // paths below its name.
    struct Case
    {
        const char* pPackName;
        std::string sPath;
    };
    const Case cases[] = {{"", "Movies/intro.ogg"}, {"Cache/P", oFolder.Join("Cache/P/Movies/intro.ogg")}};
    for (const Case& c : cases)
    {
        FixturePack fixture;
        fixture.AddCompressed("Movies/other.bin", "other");
        fixture.AddStream("Movies/intro.ogg", content);
        ASSERT_TRUE(AddPack(fixture, "movies.zqk", c.pPackName));

        File file;
        ASSERT_TRUE(OpenStream(file, c.sPath)) << c.sPath;
        file.LockStream(true);
        EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagPack);
        EXPECT_EQ(file.GetStream().GetDataSize(), File::kStreamPieceSize);
        EXPECT_EQ(file.GetSourceSize(), kTwentyMegabytes);
        file.LockStream(false);

        const std::string consumed = Drain(file, content.size());
        EXPECT_EQ(consumed.size(), content.size()) << c.sPath;
        EXPECT_TRUE(consumed == content) << c.sPath;
        EXPECT_TRUE(WaitUntil([&] { return !file.IsStreaming(); }, false));
        EXPECT_EQ(ImageSize(file), 0u);
        EXPECT_TRUE(file.Close());
        pManager->RemoveAllPakFile(true);
    }
}

TEST_F(FileManagerStream, ATwentyMegabyteFileStreamsFromDiskByteForByte)
{
    const std::string content = RandomBytes(kTwentyMegabytes, 4);
    const std::string path = oFolder.WriteFile("Movies/intro.ogg", content);

    File file;
    ASSERT_TRUE(OpenStream(file, path));
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagDisk);
    const std::string consumed = Drain(file, content.size());
    EXPECT_EQ(consumed.size(), content.size());
    EXPECT_TRUE(consumed == content);
    EXPECT_TRUE(WaitUntil([&] { return !file.IsStreaming(); }, false));
    EXPECT_EQ(file.GetSourceSize(), kTwentyMegabytes);
    // A stream is never kept in the precache.
    EXPECT_EQ(pManager->GetPreloadedFile(String(path.c_str())), nullptr);
}

TEST_F(FileManagerStream, AFileWhoseReaderHoldsItIsNotToppedUp)
{
    const std::string path = oFolder.WriteFile("music.ogg", RandomBytes(6 * 1024 * 1024, 5));
    File file;
    ASSERT_TRUE(OpenStream(file, path));

    file.LockStream(true);
    file.GetStream().RemoveLeft(1024 * 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(file.GetStream().GetDataSize(), File::kStreamPieceSize - 1024 * 1024);
    EXPECT_EQ(file.GetStreamOffset(), File::kStreamPieceSize);
    file.LockStream(false);

    EXPECT_TRUE(WaitUntil([&] { return ImageSize(file) == File::kStreamPieceSize; }, false));
    file.LockStream(true);
    EXPECT_EQ(file.GetStreamOffset(), File::kStreamPieceSize + 1024 * 1024);
    file.LockStream(false);
}

TEST_F(FileManagerStream, TheDownloadCacheCanFeedAStreamItself)
{
    MemoryCache cache{"Music/theme.ogg", RandomBytes(11 * 1024 * 1024, 6), 0, 0};
    File::SetOpenCacheFileCallback(&ServeFromMemory, &cache);

    File file;
    ASSERT_TRUE(OpenStream(file, cache.sPath));
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagCache);
    const std::string consumed = Drain(file, cache.sContent.size());
    EXPECT_TRUE(consumed == cache.sContent);
    EXPECT_TRUE(file.Close());
    // Read after Close, which waited for the worker's pass.
    EXPECT_GT(cache.iLaterCalls, 1u);
}

TEST_F(FileManagerStream, AStreamFromTheDownloadCachesCopyOnDiskEndsWhenTheDownloadIsComplete)
{
    const std::string content = RandomBytes(10 * 1024 * 1024, 7);
    DiskCache cache{"Music/theme.ogg", oFolder.WriteFile("Cache/0001.dat", "HEAD" + content), 0};
    File::SetOpenCacheFileCallback(&ServeFromDisk, &cache);

    File file;
    ASSERT_TRUE(OpenStream(file, cache.sPath));
    EXPECT_EQ(file.GetStreamFlags(),
              File::kStreamFlagStreamed | File::kStreamFlagDisk | File::kStreamFlagCache);
    const std::string consumed = Drain(file, content.size() + 1);
    EXPECT_EQ(consumed.size(), content.size());
    EXPECT_TRUE(consumed == content);
    EXPECT_FALSE(file.IsStreaming());
    EXPECT_TRUE(file.Close());
    EXPECT_GT(cache.iLaterCalls, 0u);
}

namespace
{
// A download cache whose top-ups of a stream (from the file manager's thread) wait,
// once it is gated, until the test lets them go; it lives on the heap so that a hook
// called after its owner went is a read of freed memory.
struct GatedCache
{
    std::atomic<uint32_t> iTopUps{0};
    std::string sContent = std::string(File::kStreamPieceSize / 2, 'g');
};
std::atomic<bool> bTopUpGated{false};
std::atomic<bool> bTopUpInProgress{false};
std::atomic<bool> bTopUpLetGo{false};
std::atomic<uint32_t> iCallsWithoutOwner{0};

bool ServeGated(String&, Buffer* image, float* progress, uint32_t& streamOffset, uint32_t& sourceSize, void* owner)
{
    auto* cache = static_cast<GatedCache*>(owner);
    if (!cache)
    {
        ++iCallsWithoutOwner;
        return false;
    }
    *progress = 0.5f;
    sourceSize = 4 * File::kStreamPieceSize;
    if (streamOffset != 1)
        return image->AddData(uint32_t(cache->sContent.size()), cache->sContent.data());
    if (bTopUpGated)
    {
        bTopUpInProgress = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!bTopUpLetGo && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The owner is read once more after the wait, as a cache that appends does.
    ++cache->iTopUps;
    return true;
}

// The scheduler's state letter of a thread of this process ('S' while it sleeps in a
// wait), or 0 once it has ended.
char ThreadState(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos || line.rfind(')') + 2 >= line.size())
        return 0;
    return line[line.rfind(')') + 2];
}
} // namespace

// The hook and its owner are one pair for the file manager's top-up: removing the hook
// while a top-up runs waits until that call has returned, so the owner may go at once
// after the removal, and no top-up ever pairs the hook with another owner (or none).
TEST_F(FileManagerStream, RemovingTheCacheHookWaitsForATopUpInProgress)
{
    auto* cache = new GatedCache();
    iCallsWithoutOwner = 0;
    bTopUpInProgress = false;
    bTopUpLetGo = false;
    bTopUpGated = false;
    File::SetOpenCacheFileCallback(&ServeGated, cache);

    File file;
    ASSERT_TRUE(OpenStream(file, "Movies/gated.ogg"));
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagCache);
    EXPECT_TRUE(WaitUntil([&] { return cache->iTopUps.load() > 0; }, false));
    bTopUpGated = true;
    ASSERT_TRUE(WaitUntil([&] { return bTopUpInProgress.load(); }, false));

    // The removal, then the owner's end, on a thread of their own, as a download cache
    // that goes while the file manager's thread runs.
    std::atomic<pid_t> remover{0};
    std::atomic<bool> removed{false};
    std::thread removal([&] {
        remover = static_cast<pid_t>(syscall(SYS_gettid));
        File::SetOpenCacheFileCallback(nullptr, nullptr);
        delete cache;
        removed = true;
    });
    // Until the top-up is let go the removal either returned (it did not wait) or
    // sleeps in its wait.
    EXPECT_TRUE(WaitUntil([&] { return removed || (remover != 0 && ThreadState(remover) == 'S'); }, false));
    EXPECT_FALSE(removed) << "the hook was removed while a call of it was in progress";
    bTopUpLetGo = true;
    removal.join();
    EXPECT_TRUE(removed);
    bTopUpGated = false;
    EXPECT_EQ(iCallsWithoutOwner.load(), 0u);
    EXPECT_TRUE(file.Close());
}

// The fuzz targets' image: a hook called without an owner serves nothing, and an image
// served inside another hands the hook back to the outer one when it goes (files the
// outer run still streams keep their owner).
TEST_F(FileManagerStream, TheFuzzImageRefusesANullOwnerAndHandsBackTheHookItReplaced)
{
    String path("Any.bin");
    Buffer image;
    float progress = 0.0f;
    uint32_t offset = 0;
    uint32_t size = 0;
    EXPECT_FALSE(Quarrion::Fuzz::ServeImage(path, &image, &progress, offset, size, nullptr));
    EXPECT_EQ(image.GetDataSize(), 0u);

    const uint8_t outer[] = {'o', 'u', 't'};
    const uint8_t inner[] = {'i', 'n', 'n', 'e', 'r'};
    {
        Quarrion::Fuzz::ServedImage served(outer, sizeof(outer));
        {
            Quarrion::Fuzz::ServedImage nested(inner, sizeof(inner));
            EXPECT_EQ(File::GetOpenCacheFileCallbackOwner(), &nested.GetImage());
        }
        EXPECT_EQ(File::GetOpenCacheFileCallbackOwner(), &served.GetImage());
        File file;
        ASSERT_TRUE(file.OpenForLoad("Any.bin", true, "", false, nullptr, false));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetStream().GetData()), file.GetStream().GetDataSize()),
                  "out");
    }
    EXPECT_EQ(File::GetOpenCacheFileCallback(), nullptr);
}
