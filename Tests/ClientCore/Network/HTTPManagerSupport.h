#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Quarrion::ClientCore::Tests
{

// The resident size of this process, in bytes (0 when it cannot be read).
inline uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    uint64_t resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The content of a file a scripted server records, once it exists; empty after the
// time limit.
inline std::string WaitForRecordedFile(const std::string& path, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The kernel's count of bytes that this host's client of a loopback server on port has
// sent and the server has not acknowledged (the send queue of the established
// connection whose far end is the port, in /proc/net/tcp); 0 when there is none.
inline uint64_t UnacknowledgedToPort(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues) || state != "01")
            continue;
        const size_t colon = remote.find(':');
        if (colon == std::string::npos || std::stoi(remote.substr(colon + 1), nullptr, 16) != port)
            continue;
        return std::stoull(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return 0;
}

// What a response callback received, frame by frame.
struct ReplyRecord
{
    std::string sBody;
    std::vector<uint32_t> aLengths;
    std::vector<uint64_t> aFrames;
    bool bFinished = false;
    std::string sHeader;
    // Results to answer in turn; once used up, 0 when finished, else the length + 3.
    std::vector<uint32_t> aResults;
    // The bytes of each call, when asked to keep them.
    std::vector<std::string> aCalls;
    uint64_t* pFrame = nullptr;
    // When set, each call that hands over a reply (its header, not a failure) is
    // checked against the request the manager serves: the calls made before the whole
    // request had reached the server are counted.
    const HTTPConnectionManager* pManager = nullptr;
    int iHandedUndelivered = 0;
};

inline uint32_t RecordReply(const char* data, uint32_t length, uint32_t, bool finished, const char* header,
                            void* user1, void*)
{
    auto* record = static_cast<ReplyRecord*>(user1);
    if (record->pManager && header && *header && length != HTTPRequest::kFailedLength)
    {
        const HTTPRequest* served = record->pManager->GetServedRequest();
        if (!served || served->GetRequestBytesDelivered() < served->GetRequestSize())
            ++record->iHandedUndelivered;
    }
    record->aLengths.push_back(length);
    record->aFrames.push_back(record->pFrame ? *record->pFrame : 0);
    record->bFinished = finished;
    record->sHeader = header ? header : "";
    std::string bytes = data && length != HTTPRequest::kFailedLength ? std::string(data, length) : std::string();
    record->aCalls.push_back(bytes);
    size_t call = record->aLengths.size() - 1;
    uint32_t result = call < record->aResults.size() ? record->aResults[call]
                                                     : (finished ? HTTPRequest::kResultDone : length + 3);
    if (result != HTTPRequest::kResultNotConsumed && result != HTTPRequest::kResultKeepAlive)
        record->sBody += bytes;
    return result;
}

// A network manager made as the client makes it, with its HTTP connection manager on
// shortened time limits and no proxy from the test's own environment.
class HTTPManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override { MakeNetwork(); }

    void MakeNetwork()
    {
        pNetwork.reset(new NetworkManager());
        ASSERT_TRUE(pNetwork->Init(nullptr, nullptr));
        pHTTP = pNetwork->GetHTTPConnectionManager();
        ASSERT_NE(pHTTP, nullptr);
        NetworkTimeLimits limits;
        limits.fIdleSeconds = 1.0f;
        limits.fFinishedIdleSeconds = 0.5f;
        limits.fNoLengthIdleSeconds = 0.5f;
        limits.fConnectSeconds = 2.0f;
        pHTTP->SetTimeLimits(limits);
    }

    void Frame()
    {
        ++iFrame;
        pNetwork->RunOneFrame();
    }
    // Runs frames, 1 ms apart, until done answers true; false after a minute.
    bool Pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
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
    bool Idle() const { return pHTTP->GetRequestInQueueCount() == 0 && pHTTP->GetRequestInProgressCount() == 0; }

    Quarrion::Tests::ScopedEnvironment oAllProxy{"ALL_PROXY", std::nullopt};
    Quarrion::Tests::ScopedEnvironment oSocksProxy{"SOCKS_PROXY", std::nullopt};
    std::unique_ptr<NetworkManager> pNetwork;
    HTTPConnectionManager* pHTTP = nullptr;
    uint64_t iFrame = 0;
};

} // namespace Quarrion::ClientCore::Tests
