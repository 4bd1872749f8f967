// The download cache's open hook on the file manager's thread, against the replies
// and status queries of the main thread.
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Network/LoopbackServer.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::String;

// A started client engine over folders of the test's own, with its cache and the
// kernel's file manager.
class CacheThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        oEngine.SetWorkPath(oRoot.GetPath().c_str());
        ASSERT_TRUE(oEngine.Init());
        pCache = oEngine.GetCacheManager();
        pFiles = EngineCore::Kernel::GetInstance()->GetFileManager();
        ASSERT_NE(pCache, nullptr);
        ASSERT_NE(pFiles, nullptr);
    }

    Quarrion::Tests::TemporaryFolder oRoot;
    Quarrion::Tests::TemporaryFolder oData;
    Quarrion::Tests::ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    Quarrion::Tests::ScopedEnvironment oAllProxy{"ALL_PROXY", std::nullopt};
    Quarrion::Tests::ScopedEnvironment oSocksProxy{"SOCKS_PROXY", std::nullopt};
    ClientEngine oEngine;
    CacheManager* pCache = nullptr;
    EngineCore::FileManager* pFiles = nullptr;
};

TEST_F(CacheThreads, AStreamFilledOnTheMainThreadIsReadByTheFileManagersThread)
{

    std::string content(1024 * 1024, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 % 253);
    const uint32_t total = static_cast<uint32_t>(content.size());
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("movie.ogv"));
    ASSERT_NE(entry, nullptr);
    entry->SetKind(CacheEntry::kKindStream);
    entry->SetProgressValues(0, 0);

    const size_t kPiece = 48 * 1024;
    size_t fed = 0;
    auto feed = [&] {
        const size_t count = std::min(kPiece, content.size() - fed);
        CacheProcessFile(content.data() + fed, static_cast<uint32_t>(count), total, fed + count == content.size(),
                         "HTTP/1.0 200 OK\r\n\r\n", entry, pCache);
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
        EXPECT_GE(CacheGetFileStatus(String("movie.ogv"), static_cast<void*>(pCache)), 0.0f);
        pFiles->Update();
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
    EXPECT_EQ(CacheGetFileStatus(String("movie.ogv"), static_cast<void*>(pCache)), 1.0f);
    file.Close();
}

TEST_F(CacheThreads, ADownloadThatOutrunsTheDiskIsWrittenByTheFileManagersThread)
{
    CacheFileEntry* entry = pCache->AddNewFileEntry(String("large.bin"));
    ASSERT_NE(entry, nullptr);
    entry->SetProgressValues(0, 0);

    // Pieces of a megabyte, more in each frame than the bound holds: while the worker
    // writes one batch, the main thread buffers the next and refuses what passes it.
    const uint32_t kPiece = 1u << 20;
    const uint32_t kTotal = 4 * CacheEntry::kUnwrittenLimit;
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n";
    std::string piece(kPiece, '\0');
    uint32_t sent = 0;
    uint32_t calls = 0;
    uint32_t refused = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (sent < kTotal && std::chrono::steady_clock::now() < deadline)
    {
        std::fill(piece.begin(), piece.end(), static_cast<char>('a' + sent / kPiece % 26));
        const uint32_t result = CacheProcessFile(piece.data(), kPiece, kTotal, sent + kPiece == kTotal,
                                                 header.c_str(), entry, pCache);
        if (result == HTTPRequest::kResultKeepAlive)
            ++refused;
        else
            sent += kPiece;
        EXPECT_LE(entry->GetUnwrittenSize(), uint64_t(CacheEntry::kUnwrittenLimit) + kPiece);
        if (++calls % 24 == 0)
            pFiles->Update();
    }
    ASSERT_EQ(sent, kTotal);
    EXPECT_GT(refused, 0u);
    float status = 0.0f;
    while (status != 1.0f && status != -2.0f && std::chrono::steady_clock::now() < deadline)
    {
        pFiles->Update();
        status = CacheGetFileStatus(String("large.bin"), static_cast<void*>(pCache));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status, 1.0f);
    std::FILE* written = std::fopen(entry->sLocalPath.GetBuffer(), "rb");
    ASSERT_NE(written, nullptr);
    std::fseek(written, 0, SEEK_END);
    EXPECT_EQ(std::ftell(written), long(entry->GetHeaderSize()) + long(kTotal));
    std::fclose(written);
}

// The main thread reads an upload's progress in its response callback while the HTTP
// worker sends it and takes the server's acknowledgements; the server answers at once,
// ends its sending and then reads the upload. The status only rises, and says sent
// once the server has the whole upload.
TEST_F(CacheThreads, AnUploadsProgressIsReadWhileTheWorkerSendsIt)
{
    LoopbackServer server(64, true);
    ASSERT_NE(server.Port(), 0);
    const std::string content(8u << 20, 'c');
    EngineCore::Buffer data;
    ASSERT_TRUE(data.AddData(static_cast<uint32_t>(content.size()), content.data()));
    ASSERT_TRUE(pCache->CreateCacheFile(String("up.bin"), data));
    NetworkManager* network = oEngine.GetNetworkManager();
    ASSERT_NE(network, nullptr);
    ASSERT_TRUE(pCache->SendCacheFile(String("up.bin"), String(server.URL("/up").c_str())));
    float status = 0.0f;
    float last = 0.0f;
    bool rising = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (status >= 0.0f && status < 1.0f && std::chrono::steady_clock::now() < deadline)
    {
        network->RunOneFrame();
        pFiles->Update();
        status = pCache->GetSendCacheFileProgress(String("up.bin"));
        rising = rising && status >= last;
        last = status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status, 1.0f);
    EXPECT_TRUE(rising);
    EXPECT_GT(server.BodyRead(), uint64_t{content.size()});
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
