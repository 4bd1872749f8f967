// The download cache's open hook on the file manager's thread, against the replies
// and status queries of the main thread.
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::String;

TEST(CacheThreads, AStreamFilledOnTheMainThreadIsReadByTheFileManagersThread)
{
    Quarrion::Tests::TemporaryFolder root;
    Quarrion::Tests::TemporaryFolder data;
    Quarrion::Tests::ScopedEnvironment dataVariable("XDG_DATA_HOME", data.GetPath().string());
    ClientEngine engine;
    engine.SetWorkPath(root.GetPath().c_str());
    ASSERT_TRUE(engine.Init());
    CacheManager* cache = engine.GetCacheManager();
    EngineCore::FileManager* files = EngineCore::Kernel::GetInstance()->GetFileManager();
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(files, nullptr);

    std::string content(1024 * 1024, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 % 253);
    const uint32_t total = static_cast<uint32_t>(content.size());
    CacheFileEntry* entry = cache->AddNewFileEntry(String("movie.ogv"));
    ASSERT_NE(entry, nullptr);
    entry->SetKind(CacheEntry::kKindStream);
    entry->SetProgressValues(0, 0);

    const size_t kPiece = 48 * 1024;
    size_t fed = 0;
    auto feed = [&] {
        const size_t count = std::min(kPiece, content.size() - fed);
        CacheProcessFile(content.data() + fed, static_cast<uint32_t>(count), total, fed + count == content.size(),
                         "HTTP/1.0 200 OK\r\n\r\n", entry, cache);
        fed += count;
    };
    feed();

    EngineCore::File file;
    ASSERT_TRUE(file.OpenForLoad("movie.ogv", true, nullptr, false, nullptr, true));
    ASSERT_TRUE(file.IsStreaming());

    // The main thread goes on receiving and asking while the worker tops the file up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    size_t seen = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (fed < content.size())
            feed();
        EXPECT_GE(CacheGetFileStatus(String("movie.ogv"), static_cast<void*>(cache)), 0.0f);
        files->Update();
        file.LockStream(true);
        seen = file.GetStream().GetDataSize();
        const bool prefix =
            seen <= content.size() &&
            std::string(reinterpret_cast<const char*>(file.GetStream().GetData()), seen) == content.substr(0, seen);
        file.LockStream(false);
        ASSERT_TRUE(prefix) << seen;
        if (seen == content.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(seen, content.size());
    EXPECT_EQ(CacheGetFileStatus(String("movie.ogv"), static_cast<void*>(cache)), 1.0f);
    file.Close();
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
