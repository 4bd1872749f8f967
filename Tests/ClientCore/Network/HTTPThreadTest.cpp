#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/LoopbackServer.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::String;

struct Download
{
    uint64_t iBytes = 0;
    bool bOrdered = true;
    bool bDone = false;
    bool bFailed = false;
    int iCalls = 0;
};

uint32_t Consume(const char* data, uint32_t length, uint32_t, bool finished, const char*, void* user1, void*)
{
    auto* download = static_cast<Download*>(user1);
    ++download->iCalls;
    download->bFailed = download->bFailed || length == HTTPRequest::kFailedLength;
    if (data && length != HTTPRequest::kFailedLength)
    {
        for (uint32_t i = 0; i < length; ++i)
            download->bOrdered = download->bOrdered && data[i] == static_cast<char>('a' + (download->iBytes + i) % 26);
        download->iBytes += length;
    }
    download->bDone = download->bDone || finished;
    return finished ? HTTPRequest::kResultDone : length + 3;
}

bool RunFrames(NetworkManager& network, const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        network.RunOneFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A loopback server of kSize bytes and a network manager to fetch from it.
class HTTPThreads : public ::testing::Test
{
protected:
    static constexpr uint32_t kSize = 3u << 20;
    void SetUp() override
    {
        ASSERT_NE(oServer.Port(), 0);
        ASSERT_TRUE(oNetwork.Init(nullptr, nullptr));
        pHTTP = oNetwork.GetHTTPConnectionManager();
        ASSERT_NE(pHTTP, nullptr);
    }
    bool Idle() const { return pHTTP->GetRequestInQueueCount() == 0 && pHTTP->GetRequestInProgressCount() == 0; }
    // Uploads kUploadSize bytes as a file to url and runs frames until it has ended.
    void Upload(const std::string& url, Download& upload)
    {
        const std::string data(kUploadSize, 'u');
        EngineCore::Buffer file;
        ASSERT_TRUE(file.AddData(static_cast<uint32_t>(data.size()), data.data()));
        ASSERT_TRUE(
            pHTTP->SendBuffer(String(url.c_str()), String(), file, String("up.bin"), &Consume, &upload, nullptr));
        ASSERT_TRUE(RunFrames(oNetwork, [&] { return Idle(); }));
    }
    static constexpr uint32_t kUploadSize = 8u << 20;

    LoopbackServer oServer{kSize};
    NetworkManager oNetwork;
    HTTPConnectionManager* pHTTP = nullptr;
};

// The worker thread serves downloads while the main thread hands them over, cancels
// one in flight and resets the manager under it.
TEST_F(HTTPThreads, DownloadsCancelsAndResetsWhileTheWorkerRuns)
{

    Download whole;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(oServer.URL("/whole").c_str()), String(), &Consume, &whole, nullptr));
    ASSERT_TRUE(RunFrames(oNetwork, [&] { return Idle(); }));
    EXPECT_TRUE(whole.bDone);
    EXPECT_EQ(whole.iBytes, kSize);
    EXPECT_TRUE(whole.bOrdered);

    Download cancelled;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(oServer.URL("/cancel").c_str()), String(), &Consume, &cancelled, nullptr));
    ASSERT_TRUE(RunFrames(oNetwork, [&] { return cancelled.iBytes > 0 || cancelled.bDone; }));
    pHTTP->CancelHTTPConnection(0);
    int callsAtCancel = cancelled.iCalls;
    ASSERT_TRUE(RunFrames(oNetwork, [&] { return Idle(); }));
    EXPECT_EQ(cancelled.iCalls, callsAtCancel);

    Download reset;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(oServer.URL("/reset").c_str()), String(), &Consume, &reset, nullptr));
    ASSERT_TRUE(RunFrames(oNetwork, [&] { return reset.iCalls > 0; }));
    oNetwork.Reset(true);
    EXPECT_TRUE(Idle());

    Download after;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(oServer.URL("/after").c_str()), String(), &Consume, &after, nullptr));
    ASSERT_TRUE(RunFrames(oNetwork, [&] { return Idle(); }));
    EXPECT_EQ(after.iBytes, kSize);
    EXPECT_TRUE(after.bOrdered);
}

// Takes the bytes on one call in four and holds them back on the others.
uint32_t ConsumeNowAndThen(const char* data, uint32_t length, uint32_t total, bool finished, const char* header,
                           void* user1, void*)
{
    auto* download = static_cast<Download*>(user1);
    if (!finished && ++download->iCalls % 4 != 0)
        return HTTPRequest::kResultKeepAlive;
    --download->iCalls;
    return Consume(data, length, total, finished, header, user1, nullptr);
}

// The worker stops reading while the main thread holds a full window of the reply and
// goes on once it takes the bytes; its stall checks run meanwhile.
TEST_F(HTTPThreads, AReceiverThatHoldsBackGetsTheWholeDownloadInAWindow)
{
    NetworkTimeLimits limits;
    limits.iMaxHeldBytes = 256u << 10;
    limits.fRateSpanSeconds = 2.0f;
    pHTTP->SetTimeLimits(limits);
    Download held;
    ASSERT_TRUE(
        pHTTP->SendGetMessage(String(oServer.URL("/held").c_str()), String(), &ConsumeNowAndThen, &held, nullptr));
    ASSERT_TRUE(RunFrames(oNetwork, [&] { return Idle(); }));
    EXPECT_TRUE(held.bDone);
    EXPECT_EQ(held.iBytes, kSize);
    EXPECT_TRUE(held.bOrdered);
}

// The server answers an upload once its header is in and closes with the body unread:
// the worker reads the answer while the upload still goes out, and the main thread
// sees the upload fail, never succeed.
TEST_F(HTTPThreads, AnUploadAnsweredBeforeItsBodyIsReadFails)
{
    Download upload;
    Upload(oServer.URL("/up"), upload);
    EXPECT_TRUE(upload.bFailed);

    // The next request on the same worker is served whole.
    Download after;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(oServer.URL("/after").c_str()), String(), &Consume, &after, nullptr));
    ASSERT_TRUE(RunFrames(oNetwork, [&] { return Idle(); }));
    EXPECT_FALSE(after.bFailed);
    EXPECT_EQ(after.iBytes, kSize);
}

// The server answers an upload once its header is in, ends its sending and then reads
// the body: the worker goes on sending after the server's end, and the main thread is
// handed the reply only once the whole upload has reached the server.
TEST_F(HTTPThreads, AnUploadAnsweredThenReadAfterTheServersEndArrivesWhole)
{
    static constexpr uint32_t kReply = 1u << 20;
    LoopbackServer lingering(kReply, true);
    ASSERT_NE(lingering.Port(), 0);
    Download upload;
    Upload(lingering.URL("/up"), upload);
    EXPECT_FALSE(upload.bFailed);
    EXPECT_TRUE(upload.bDone);
    EXPECT_EQ(upload.iBytes, kReply);
    EXPECT_TRUE(upload.bOrdered);
    // The multipart body holds the file and its framing.
    EXPECT_GT(lingering.BodyRead(), uint64_t{kUploadSize});
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
