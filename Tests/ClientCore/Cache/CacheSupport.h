#pragma once

// A started client engine with its download cache over folders of the test's own,
// and the Python servers the downloads come from.
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARRION_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARRION_SANITIZED_HEAP 1
#endif
#endif
#ifdef QUARRION_SANITIZED_HEAP
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace Quarrion::ClientCore::Tests
{

// The heap bytes in use: the allocator's own count, which under AddressSanitizer leaves
// out the freed blocks it holds back in quarantine (the resident size counts them).
inline uint64_t LiveHeapBytes()
{
#ifdef QUARRION_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Python's http.server over a folder: files with Content-Length and Last-Modified,
// 404 for the others, POST bodies recorded.
class FileServer
{
public:
    explicit FileServer(const std::string& folder)
        : oServer({std::string(QUARRION_FIXTURES_DIR) + "/Cache/file_server.py", folder, oLog.Join("requests.log")})
    {
    }
    int Port() const { return oServer.Port(); }
    std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }
    // One JSON line per request received so far.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Quarrion::Tests::ReadWholeFile(oLog.Join("requests.log")));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string LogPath() const { return oLog.Join("requests.log"); }

private:
    Quarrion::Tests::TemporaryFolder oLog;
    PythonPeer oServer;
};

// Reads a cached file the way the format describes it, with struct, and prints its
// fields: tag, day, H, the four texts (hex), the byte at H - 1, the data size and
// whether the data equals the file given as second argument.
const char kCacheFileReader[] = R"(
import struct, sys
raw = open(sys.argv[1], "rb").read()
tag = raw[:4].decode("latin-1")
if tag == "QEC2":
    print("QEC2", len(raw) - 4, int(raw[4:] == open(sys.argv[2], "rb").read()))
    sys.exit(0)
day, size = struct.unpack("<IH", raw[4:10])
texts, offset = [], 10
for _ in range(4):
    length = raw[offset]
    texts.append(raw[offset + 1:offset + 1 + length].decode("latin-1"))
    offset += 1 + length
data = raw[size:]
print(tag, day, size, "|".join(texts), raw[size - 1], len(data), int(data == open(sys.argv[2], "rb").read()),
      int(texts[3].strip() == str(len(data))))
)";

class CacheFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        oEngine.SetWorkPath(oRoot.GetPath().c_str());
        ASSERT_TRUE(oEngine.Init());
        pCache = oEngine.GetCacheManager();
        pNetwork = oEngine.GetNetworkManager();
        ASSERT_NE(pCache, nullptr);
        ASSERT_NE(pNetwork, nullptr);
        pHTTP = pNetwork->GetHTTPConnectionManager();
        NetworkTimeLimits limits;
        limits.fIdleSeconds = 2.0f;
        limits.fFinishedIdleSeconds = 0.5f;
        limits.fNoLengthIdleSeconds = 0.5f;
        limits.fConnectSeconds = 2.0f;
        pHTTP->SetTimeLimits(limits);
    }

    EngineCore::FileManager* Files() const { return EngineCore::Kernel::GetInstance()->GetFileManager(); }
    // One frame of the main thread as the client runs it: the HTTP replies, the file
    // manager's writes, then the cache's deletions.
    void Frame()
    {
        pNetwork->RunOneFrame();
        Files()->Update();
        pCache->Update();
    }
    bool Pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    float Status(const std::string& name) { return CacheGetFileStatus(EngineCore::String(name.c_str()), pCache); }
    // No HTTP request is queued or in progress.
    bool Idle() const { return pHTTP->GetRequestInQueueCount() == 0 && pHTTP->GetRequestInProgressCount() == 0; }
    // Frames until the status of name is final (1 or -2); the last status.
    float WaitForStatus(const std::string& name)
    {
        float status = 0.0f;
        Pump([&] {
            status = Status(name);
            return status == 1.0f || status == -2.0f || status == -1.0f;
        });
        return status;
    }
    void Request(const std::string& name, const std::string& url, bool stream = false)
    {
        pCache->SendFileRequest(EngineCore::String(name.c_str()), EngineCore::String(url.c_str()),
                                EngineCore::String(), EngineCore::String(), nullptr, nullptr, nullptr, stream);
    }
    std::string WorkFolder() const { return oData.GetPathWithSlash() + "Kelvory/"; }
    std::string CachedFile(const std::string& name) const
    {
        return WorkFolder() + ".cache/" + SystemInfo::ComputeKeyFileName(EngineCore::String(name.c_str())).GetBuffer();
    }
    // The Python reader's line for a cached file, checked against the original bytes.
    std::string ReadCacheFile(const std::string& path, const std::string& original)
    {
        Quarrion::Tests::TemporaryFolder scratch;
        std::string expected = scratch.WriteFile("original", original);
        return Quarrion::Tests::TrimLineEnd(
            Quarrion::Tests::RunPython(scratch, kCacheFileReader, {path, expected}).value_or(""));
    }
    CacheFileEntry* Entry(const std::string& name) const
    {
        return pCache->GetGameEntry() ? pCache->GetGameEntry()->GetCacheFile(EngineCore::String(name.c_str()))
                                      : nullptr;
    }

    Quarrion::Tests::TemporaryFolder oRoot;
    Quarrion::Tests::TemporaryFolder oData;
    Quarrion::Tests::TemporaryFolder oServed;
    Quarrion::Tests::ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    Quarrion::Tests::ScopedEnvironment oAllProxy{"ALL_PROXY", std::nullopt};
    Quarrion::Tests::ScopedEnvironment oSocksProxy{"SOCKS_PROXY", std::nullopt};
    ClientEngine oEngine;
    CacheManager* pCache = nullptr;
    NetworkManager* pNetwork = nullptr;
    HTTPConnectionManager* pHTTP = nullptr;
};

} // namespace Quarrion::ClientCore::Tests
