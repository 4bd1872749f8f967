#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "ClientCore/Network/HTTPManagerSupport.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "Support/LogCapture.h"
#include "Support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::String;
using Quarrion::Tests::LogCapture;

std::string OK(const std::string& body, const std::string& extra = "")
{
    return "HTTP/1.0 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool HasWarning(const LogCapture& log, int category, const std::string& text)
{
    for (const LogCapture::Entry& entry : log.Warnings())
        if (entry.iCategory == category && entry.sText == text)
            return true;
    return false;
}

using HTTPConnections = HTTPManagerFixture;

TEST_F(HTTPConnections, QueuedRequestsRunOneAfterTheOtherWithAFrameBetween)
{
    HTTPFixture server({{Send(OK("first"))}, {Send(OK("second"))}});
    ASSERT_NE(server.Port(), 0);
    ReplyRecord first;
    ReplyRecord second;
    first.pFrame = second.pFrame = &iFrame;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/a.txt").c_str()), String(), &RecordReply, &first, nullptr));
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/b.txt").c_str()), String(), &RecordReply, &second, nullptr));
    EXPECT_EQ(pHTTP->GetRequestInQueueCount(), 2u);
    ASSERT_TRUE(Pump([&] { return Idle() && second.bFinished; }));
    EXPECT_EQ(first.sBody, "first");
    EXPECT_EQ(second.sBody, "second");
    ASSERT_FALSE(first.aFrames.empty());
    ASSERT_FALSE(second.aFrames.empty());
    EXPECT_GT(second.aFrames.front(), first.aFrames.back() + 1);
    EXPECT_EQ(server.Request(0), "GET /a.txt HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Qarvix ZidUredav\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(server.Request(1).substr(0, 20), "GET /b.txt HTTP/1.0\r");
}

TEST_F(HTTPConnections, AFailedReplyReachesItsCallbackAsAFailure)
{
    HTTPFixture server({{Send("HTTP/1.0 404 Not Found\r\nX-Why: 200 OK\r\nContent-Length: 4\r\n\r\ngone")}});
    pNetwork->GetNetworkInfos()->iNetworkStatus = NetworkInfos::kStatusPending;
    ReplyRecord reply;
    LogCapture log;
    std::string url = server.URL("/missing");
    ASSERT_TRUE(pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_FALSE(reply.aLengths.empty());
    EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength);
    EXPECT_TRUE(reply.sBody.empty());
    EXPECT_TRUE(HasWarning(log, 102, url + " failed"));
    EXPECT_EQ(pNetwork->GetNetworkInfos()->iNetworkStatus, NetworkInfos::kStatusNone);
}

TEST_F(HTTPConnections, ASilentServerTimesOut)
{
    HTTPFixture server({{Hold()}});
    // The time-out ends a pending authentication or configuration fetch.
    pNetwork->GetNetworkInfos()->iNetworkStatus = NetworkInfos::kStatusPending;
    ReplyRecord reply;
    LogCapture log;
    std::string url = server.URL("/silent");
    ASSERT_TRUE(pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr));
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(HasWarning(log, 102, url + " timeout"));
    ASSERT_FALSE(reply.aLengths.empty());
    EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength);
    EXPECT_FALSE(server.Request(0).empty());
    EXPECT_EQ(pNetwork->GetNetworkInfos()->iNetworkStatus, NetworkInfos::kStatusNone);
}

// Time limits under which only the limit a case is about can end its request.
NetworkTimeLimits LongLimits()
{
    NetworkTimeLimits limits;
    limits.fIdleSeconds = 600.0f;
    limits.fFinishedIdleSeconds = 600.0f;
    limits.fNoLengthIdleSeconds = 600.0f;
    limits.fConnectSeconds = 2.0f;
    limits.fHeaderSeconds = 600.0f;
    limits.fRateSpanSeconds = 600.0f;
    return limits;
}

bool HasWarningStarting(const LogCapture& log, int category, const std::string& text)
{
    for (const LogCapture::Entry& entry : log.Warnings())
        if (entry.iCategory == category && entry.sText.rfind(text, 0) == 0)
            return true;
    return false;
}

TEST_F(HTTPConnections, RepliesTheClientCannotTakeEndInBoundedTimeAndMemory)
{
    const std::string piece(65536, 'z');
    struct Case
    {
        const char* sName;
        std::vector<ReplyStep> aSteps;
        std::string sReason;
    };
    const Case cases[] = {
        {"a length of 99999999999, then data without end",
         {Send("HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n"), Repeat(piece, -1)},
         "the reply announces 99999999999 bytes, more than the 4294967292 this client takes"},
        {"chunked, a chunk of FFFFFFFFFFFFFFFF, then data without end",
         {Send("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n"), Repeat(piece, -1)},
         "the reply is sent with the transfer coding 'chunked'"},
        {"a length of 2^32 + 10, then 10 bytes",
         {Send("HTTP/1.0 200 OK\r\nContent-Length: 4294967306\r\n\r\n0123456789"), Hold()},
         "the reply announces 4294967306 bytes"},
        {"no length, data past the largest reply",
         {Send("HTTP/1.0 200 OK\r\n\r\n"), Repeat(piece, -1)},
         "the reply runs past 8388608 bytes, the most this client takes"},
        {"more than its length", {Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcdefgh"), Hold()},
         "the reply sends more than its Content-Length of 4 bytes"},
        {"a length of 1000000, then a byte a second",
         {Send("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n"), Drip(std::string(60, 'b'), 1.0)},
         "the reply body moved "},
        {"the header a byte a second", {Drip("HTTP/1.0 200 OK\r\nX-Slow: " + std::string(60, 'h'), 1.0)},
         "no complete reply header within 2 s"},
    };
    for (const Case& c : cases)
    {
        MakeNetwork();
        NetworkTimeLimits limits = LongLimits();
        limits.fHeaderSeconds = 2.0f;
        limits.fRateSpanSeconds = 2.0f;
        limits.iMaxReplyBytes = c.sReason.find("8388608") != std::string::npos ? 8u << 20 : 0xFFFFFFFFu;
        pHTTP->SetTimeLimits(limits);
        HTTPFixture server({c.aSteps});
        ASSERT_NE(server.Port(), 0) << c.sName;
        pNetwork->GetNetworkInfos()->iNetworkStatus = NetworkInfos::kStatusPending;
        ReplyRecord reply;
        LogCapture log;
        const std::string url = server.URL("/x.zqk");
        const uint64_t before = ResidentBytes();
        uint64_t peak = before;
        ASSERT_TRUE(pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr)) << c.sName;
        EXPECT_TRUE(Pump(
            [&] {
                peak = std::max(peak, ResidentBytes());
                return Idle();
            },
            std::chrono::minutes(3)))
            << c.sName;
        EXPECT_LT(peak - before, uint64_t{256} << 20) << c.sName;
        ASSERT_FALSE(reply.aLengths.empty()) << c.sName;
        EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength) << c.sName;
        EXPECT_TRUE(HasWarningStarting(log, 102, url + ": " + c.sReason)) << c.sName;
        EXPECT_TRUE(HasWarning(log, 102, url + " failed")) << c.sName;
        EXPECT_EQ(pNetwork->GetNetworkInfos()->iNetworkStatus, NetworkInfos::kStatusNone) << c.sName;
        pHTTP->Reset(false);
    }
}

TEST_F(HTTPConnections, SlowButMovingRepliesComplete)
{
    NetworkTimeLimits limits = LongLimits();
    limits.fHeaderSeconds = 3.0f;
    limits.fRateSpanSeconds = 0.5f;
    limits.fMinBytesPerSecond = 1024.0f;
    pHTTP->SetTimeLimits(limits);
    // 40 KiB at about 10 KiB a second, after a header that takes a second and a half.
    std::vector<ReplyStep> steps = {Drip("HTTP/1.0 200 OK\r\nContent-Length: 40960\r\n\r\n", 0.035)};
    std::string body;
    for (int i = 0; i < 20; ++i)
    {
        std::string part(2048, static_cast<char>('a' + i));
        body += part;
        steps.push_back(Send(part));
        steps.push_back(Pause(0.2));
    }
    HTTPFixture server({steps});
    ReplyRecord reply;
    LogCapture log;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/slow").c_str()), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_TRUE(reply.bFinished);
    EXPECT_EQ(reply.sBody, body);
    EXPECT_NE(reply.aLengths.back(), HTTPRequest::kFailedLength);
    EXPECT_TRUE(log.Warnings().empty());
}

// Keeps every byte back until told to let go, noting the most it held.
struct HeldReply
{
    uint32_t iMostHeld = 0;
    uint64_t iTaken = 0;
    bool bLetGo = false;
    bool bFinished = false;
    bool bFailed = false;
};
uint32_t HoldBack(const char*, uint32_t length, uint32_t, bool finished, const char*, void* user1, void*)
{
    auto* held = static_cast<HeldReply*>(user1);
    if (length == HTTPRequest::kFailedLength)
    {
        held->bFailed = true;
        return HTTPRequest::kResultDone;
    }
    held->iMostHeld = std::max(held->iMostHeld, length);
    if (!held->bLetGo)
        return HTTPRequest::kResultKeepAlive;
    held->iTaken += length;
    held->bFinished = finished;
    return finished ? HTTPRequest::kResultDone : static_cast<uint32_t>(held->iTaken + 3);
}

TEST_F(HTTPConnections, AReceiverThatHoldsTheReplyBackStopsItsReading)
{
    NetworkTimeLimits limits = LongLimits();
    limits.iMaxHeldBytes = 1u << 20;
    // Held back longer than a rate span: the wait is the receiver's, not a stall.
    limits.fRateSpanSeconds = 1.0f;
    pHTTP->SetTimeLimits(limits);
    const std::string piece(65536, 'w');
    const uint32_t pieces = 1024;
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(65536u * pieces) + "\r\n\r\n"),
                         Repeat(piece, pieces)}});
    HeldReply held;
    const uint64_t before = ResidentBytes();
    uint64_t peak = before;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/big").c_str()), String(), &HoldBack, &held, nullptr));
    const auto letGo = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    ASSERT_TRUE(Pump([&] {
        peak = std::max(peak, ResidentBytes());
        held.bLetGo = std::chrono::steady_clock::now() > letGo;
        return Idle();
    }));
    EXPECT_FALSE(held.bFailed);
    EXPECT_TRUE(held.bFinished);
    EXPECT_EQ(held.iTaken, 65536u * pieces);
    // Reads stop exactly at the window: nothing past it is taken from the socket.
    EXPECT_EQ(held.iMostHeld, 1u << 20);
    EXPECT_LT(peak - before, uint64_t{256} << 20);
}

TEST_F(HTTPConnections, AReplyWithoutLengthEndsAtItsShortIdleLimit)
{
    NetworkTimeLimits limits = LongLimits();
    limits.fNoLengthIdleSeconds = 0.5f;
    pHTTP->SetTimeLimits(limits);
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\n\r\nsome"), Hold()}});
    ReplyRecord reply;
    LogCapture log;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/open").c_str()), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }, std::chrono::minutes(3)));
    EXPECT_EQ(reply.sBody, "some");
    EXPECT_TRUE(reply.bFinished);
    EXPECT_NE(reply.aLengths.back(), HTTPRequest::kFailedLength);
    // A reply without length has no length to fall short of: no time-out is logged.
    EXPECT_TRUE(log.Warnings().empty());
}

TEST_F(HTTPConnections, AFinishedReplyIsNotKeptAliveByItsReceiver)
{
    NetworkTimeLimits limits = LongLimits();
    limits.fFinishedIdleSeconds = 0.5f;
    pHTTP->SetTimeLimits(limits);
    HTTPFixture server({{Send(OK("done")), Hold()}});
    ReplyRecord reply;
    for (int i = 0; i < 1000000; ++i)
        reply.aResults.push_back(HTTPRequest::kResultKeepAlive);
    LogCapture log;
    const std::string url = server.URL("/kept");
    ASSERT_TRUE(pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }, std::chrono::minutes(3)));
    EXPECT_TRUE(reply.bFinished);
    EXPECT_TRUE(HasWarning(log, 102, url + " timeout"));
}

TEST_F(HTTPConnections, AReplyItsReceiverCannotProcessEndsWithAWarning)
{
    HTTPFixture server({{Send(OK("unwanted"))}});
    ReplyRecord reply;
    reply.aResults = {HTTPRequest::kResultCannotProcess};
    LogCapture log;
    const std::string url = server.URL("/unwanted");
    ASSERT_TRUE(pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_EQ(reply.aLengths.size(), 1u);
    EXPECT_TRUE(HasWarning(log, 102, url + " cannot be processed."));
}

TEST_F(HTTPConnections, TheNextRequestStartsNoEarlierThanTheFrameAfterTheRemoval)
{
    HTTPFixture server({{Send(OK("first"))}, {Send(OK("second"))}});
    ReplyRecord first;
    ReplyRecord second;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/a").c_str()), String(), &RecordReply, &first, nullptr));
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/b").c_str()), String(), &RecordReply, &second, nullptr));
    // A frame that removes the ended request starts nothing: between the two there is
    // a frame with the channel empty and the second request still queued.
    bool gap = false;
    ASSERT_TRUE(Pump([&] {
        gap = gap || (pHTTP->GetRequestInProgressCount() == 0 && pHTTP->GetRequestInQueueCount() == 1);
        return Idle() && second.bFinished;
    }));
    EXPECT_TRUE(first.bFinished);
    EXPECT_TRUE(gap);
}

TEST_F(HTTPConnections, DataNotConsumedComesAgainAndKeepAliveOutlastsTheIdleLimit)
{
    // The body comes in two pieces, 1.5 s apart: longer than the idle limit of 1 s.
    std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\n";
    HTTPFixture server({{Send(header + "abcd"), Pause(1.5), Send("efgh")}});
    ReplyRecord reply;
    reply.aResults = {HTTPRequest::kResultNotConsumed};
    for (int i = 0; i < 100000; ++i)
        reply.aResults.push_back(HTTPRequest::kResultKeepAlive);
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/slow").c_str()), String(), &RecordReply, &reply, nullptr));
    // Once the second piece is in, the receiver takes everything.
    ASSERT_TRUE(Pump([&] {
        if (!reply.aCalls.empty() && reply.aCalls.back() == "abcdefgh")
            reply.aResults.resize(reply.aCalls.size());
        return Idle();
    }));
    ASSERT_GE(reply.aCalls.size(), 3u);
    // The bytes the first call left come again with the next ones.
    size_t firstData = 0;
    while (firstData < reply.aCalls.size() && reply.aCalls[firstData].empty())
        ++firstData;
    ASSERT_LT(firstData + 1, reply.aCalls.size());
    EXPECT_EQ(reply.aCalls[firstData], "abcd");
    EXPECT_EQ(reply.aCalls[firstData + 1].substr(0, 4), "abcd");
    EXPECT_EQ(reply.sBody, "abcdefgh");
    EXPECT_NE(reply.aLengths.back(), HTTPRequest::kFailedLength);
}

TEST_F(HTTPConnections, APlayerKeepsEachServersSessionCookie)
{
    for (int clientType : {1, 0})
    {
        MakeNetwork();
        pNetwork->SetClientType(clientType);
        HTTPFixture server({{Send(OK("in", "Set-Cookie: sid=abc; Path=/\r\n"))}, {Send(OK("again"))}});
        ReplyRecord first;
        ReplyRecord second;
        ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/login").c_str()), String("given=1"), &RecordReply,
                                          &first, nullptr));
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/next").c_str()), String(), &RecordReply, &second,
                                          nullptr));
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        std::string sent = server.Request(0);
        std::string next = server.Request(1);
        if (clientType == 1)
        {
            EXPECT_NE(sent.find("Cookie: given=1;\r\n"), std::string::npos);
            EXPECT_NE(next.find("Cookie: sid=abc;\r\n"), std::string::npos) << next;
            ServerInfos* entry = pNetwork->GetNetworkInfos()->GetHTTPServer(String("127.0.0.1"));
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry->sSessionCookie.GetBuffer(), "sid=abc");
        }
        else
        {
            EXPECT_EQ(sent.find("Cookie"), std::string::npos);
            EXPECT_EQ(next.find("Cookie"), std::string::npos);
            EXPECT_EQ(pNetwork->GetNetworkInfos()->hHTTPServers.GetCount(), 0u);
        }
    }
}

int iCancelCalls = 0;
bool CountCancel(int)
{
    ++iCancelCalls;
    return true;
}

TEST_F(HTTPConnections, ACancelledRequestIsNeverCalledBackAgain)
{
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart"), Hold()}});
    iCancelCalls = 0;
    pHTTP->SetHTTPCancelCallback(&CountCancel);
    ReplyRecord reply;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/long").c_str()), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return !reply.sBody.empty(); }));
    size_t calls = reply.aLengths.size();
    pHTTP->CancelHTTPConnection(0);
    pHTTP->CancelHTTPConnection(0);
    EXPECT_EQ(iCancelCalls, 1);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(reply.aLengths.size(), calls);
    // An empty channel is still the host's to hear of.
    pHTTP->CancelHTTPConnection(0);
    EXPECT_EQ(iCancelCalls, 2);
}

// Cancels its own request when told the reply is over, without saying it is done.
uint32_t CancelOnFinish(const char* data, uint32_t length, uint32_t total, bool finished, const char* header,
                        void* user1, void* user2)
{
    uint32_t result = RecordReply(data, length, total, finished, header, user1, nullptr);
    if (finished)
    {
        static_cast<HTTPConnectionManager*>(user2)->CancelHTTPConnection(0);
        return 5;
    }
    return result;
}

TEST_F(HTTPConnections, AReceiverThatCancelsItsOwnRequestHearsNoMore)
{
    // The server goes silent: the time-out ends the request, as finished when the
    // reply has no length (its end is the silence), as failed when its body stopped
    // short of its length; the receiver cancels it in that last call.
    struct Case
    {
        const char* sName;
        std::string sReply;
        bool bFailed;
    };
    const Case cases[] = {
        {"no length", "HTTP/1.0 200 OK\r\n\r\npart", false},
        {"a body short of its length", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart", true},
    };
    for (const Case& c : cases)
    {
        MakeNetwork();
        HTTPFixture server({{Send(c.sReply), Hold()}});
        ReplyRecord reply;
        ASSERT_TRUE(
            pHTTP->SendGetMessage(String(server.URL("/short").c_str()), String(), &CancelOnFinish, &reply, pHTTP))
            << c.sName;
        ASSERT_TRUE(Pump([&] { return reply.bFinished; })) << c.sName;
        size_t calls = reply.aLengths.size();
        ASSERT_TRUE(Pump([&] { return Idle(); })) << c.sName;
        for (int i = 0; i < 20; ++i)
            Frame();
        EXPECT_EQ(reply.aLengths.size(), calls) << c.sName;
        EXPECT_EQ(reply.aLengths.back() == HTTPRequest::kFailedLength, c.bFailed) << c.sName;
        EXPECT_EQ(reply.sBody, "part") << c.sName;
    }
}

TEST_F(HTTPConnections, ResetDestroysEveryRequestWithoutACallback)
{
    HTTPFixture server({{Hold()}});
    iCancelCalls = 0;
    pHTTP->SetHTTPCancelCallback(&CountCancel);
    ReplyRecord running;
    ReplyRecord queued;
    auto startTwo = [&] {
        ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/a").c_str()), String(), &RecordReply, &running, nullptr));
        ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/b").c_str()), String(), &RecordReply, &queued, nullptr));
        ASSERT_TRUE(Pump([&] { return pHTTP->GetRequestInProgressCount() == 1; }));
    };
    startTwo();
    ASSERT_FALSE(server.Request(0).empty());
    // A reset that does not restart tells the host nothing and leaves the stopped flag.
    EXPECT_TRUE(pNetwork->Reset(false));
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(pNetwork->IsStopped());
    EXPECT_EQ(iCancelCalls, 0);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_TRUE(running.aLengths.empty());
    EXPECT_TRUE(queued.aLengths.empty());

    EXPECT_FALSE(pNetwork->Reset(true));
    EXPECT_FALSE(pNetwork->IsStopped());
    startTwo();
    // A restart tells the host of the channel in use.
    EXPECT_FALSE(pNetwork->Reset(true));
    EXPECT_EQ(iCancelCalls, 1);
    EXPECT_TRUE(Idle());
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_TRUE(queued.aLengths.empty());
}

struct HostTransfer
{
    std::vector<std::string> aStarted;
    std::string sBody = "hosted";
    bool bSent = false;
};
HostTransfer* pHost = nullptr;

bool HostGet(int channel, const char* url, const char*)
{
    pHost->aStarted.push_back(std::to_string(channel) + " GET " + url);
    return true;
}
bool HostPost(int channel, const char* url, const char* data, unsigned long size, bool isFile, const char*)
{
    pHost->aStarted.push_back(std::to_string(channel) + " POST " + url + " " + std::string(data, size) +
                              (isFile ? " file" : ""));
    return true;
}
char aHostHeader[] = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n";
bool HostProgress(int, unsigned int* newBytes, unsigned int* total, bool*, char** data, char** header)
{
    *header = aHostHeader;
    *total = 6;
    *newBytes = 0;
    if (!pHost->bSent)
    {
        *newBytes = 6;
        *data = pHost->sBody.data();
        pHost->bSent = true;
        return true;
    }
    return false;
}

TEST_F(HTTPConnections, TheHostsServicesTakeTransfersOnlyWithBothGetAndPost)
{
    HostTransfer host;
    pHost = &host;
    pHTTP->SetHTTPGetCallback(&HostGet, true);
    pHTTP->SetHTTPPostCallback(&HostPost, true);
    pHTTP->SetHTTPProgressCallback(&HostProgress);
    ReplyRecord reply;
    ASSERT_TRUE(pHTTP->SendGetMessage(String("http://nowhere.invalid/x"), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_EQ(host.aStarted.size(), 1u);
    EXPECT_EQ(host.aStarted[0], "0 GET http://nowhere.invalid/x");
    EXPECT_EQ(reply.sBody, "hosted");
    EXPECT_TRUE(reply.bFinished);
    EXPECT_FALSE(pHTTP->IsRunning());

    host.bSent = false;
    ASSERT_TRUE(pHTTP->AddPostValue(String("A"), String("1")));
    ReplyRecord posted;
    ASSERT_TRUE(pHTTP->SendPostMessage(String("http://nowhere.invalid/p"), String(), &RecordReply, &posted, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_EQ(host.aStarted.size(), 2u);
    EXPECT_EQ(host.aStarted[1], "0 POST http://nowhere.invalid/p A=1");

    // A GET service alone does not take requests: the worker thread does.
    MakeNetwork();
    pHTTP->SetHTTPGetCallback(&HostGet, false);
    HTTPFixture server({{Send(OK("thread"))}});
    ReplyRecord threaded;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/t").c_str()), String(), &RecordReply, &threaded, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_EQ(threaded.sBody, "thread");
    EXPECT_EQ(host.aStarted.size(), 2u);
    pHost = nullptr;
}

TEST_F(HTTPConnections, OnlyPlainHTTPAddressesAreFetched)
{
    pNetwork->GetNetworkInfos()->iNetworkStatus = NetworkInfos::kStatusPending;
    ReplyRecord reply;
    LogCapture log;
    ASSERT_TRUE(pHTTP->SendGetMessage(String("https://127.0.0.1:1/secret"), String(), &RecordReply, &reply, nullptr));
    EXPECT_TRUE(HasWarning(log, 102, "https://127.0.0.1:1/secret cannot be fetched: only http addresses are supported"));
    for (int i = 0; i < 3 && reply.aLengths.empty(); ++i)
        Frame();
    ASSERT_EQ(reply.aLengths.size(), 1u);
    EXPECT_EQ(reply.aLengths[0], HTTPRequest::kFailedLength);
    EXPECT_EQ(pNetwork->GetNetworkInfos()->iNetworkStatus, NetworkInfos::kStatusNone);
    // Nothing answers on port 1: an http address there fails as unreachable.
    ReplyRecord refused;
    ASSERT_TRUE(pHTTP->SendGetMessage(String("http://127.0.0.1:1/x"), String(), &RecordReply, &refused, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_FALSE(refused.aLengths.empty());
    EXPECT_EQ(refused.aLengths.back(), HTTPRequest::kFailedLength);
    // A port that is no port is never connected to.
    ReplyRecord badPort;
    ASSERT_TRUE(pHTTP->SendGetMessage(String("http://127.0.0.1:70000/x"), String(), &RecordReply, &badPort, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    ASSERT_EQ(badPort.aLengths.size(), 1u);
    EXPECT_EQ(badPort.aLengths[0], HTTPRequest::kFailedLength);
}

TEST_F(HTTPConnections, FormsAndUploadsReachTheServerIntact)
{
    HTTPFixture server({{Send(OK("ok"))}});
    const std::string value = std::string("a&b=c+d%e \xC3\xA9", 15) + std::string(1, '\0') + "z";
    ASSERT_TRUE(pHTTP->AddPostValue(String("plain"), String("x")));
    Buffer bytes;
    bytes.AddData(static_cast<uint32_t>(value.size()), value.data());
    ASSERT_TRUE(pHTTP->AddPostValue(String("odd&name"), bytes, 64));
    ASSERT_TRUE(pHTTP->AddPostValue(String(), String("ignored")));
    ReplyRecord reply;
    ASSERT_TRUE(pHTTP->SendPostMessage(String(server.URL("/form").c_str()), String(), &RecordReply, &reply, nullptr));
    EXPECT_EQ(pHTTP->GetPendingPostBody().GetDataSize(), 0u);
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    std::string request = server.Request(0);
    std::string body = request.substr(request.find("\r\n\r\n") + 4);
    std::string parsed = RunPython("import sys, urllib.parse\n"
                                   "body = open(sys.argv[1], 'rb').read().split(b'\\r\\n\\r\\n', 1)[1]\n"
                                   "fields = urllib.parse.parse_qs(body.decode('ascii'), encoding='latin-1')\n"
                                   "for name in sorted(fields):\n"
                                   "    print(name.encode('latin-1').hex(), fields[name][0].encode('latin-1').hex())\n",
                                   {server.RecordDir() + "/request-0.bin"});
    EXPECT_EQ(parsed, ToHex("odd&name") + " " + ToHex(value) + "\n" + ToHex("plain") + " " + ToHex("x") + "\n");

    HTTPFixture uploads({{Send(OK("ok"))}});
    std::string data = std::string("\0\x01\r\n--KelvoFil\xFF", 15);
    Buffer file;
    file.AddData(static_cast<uint32_t>(data.size()), data.data());
    ReplyRecord uploaded;
    ASSERT_TRUE(pHTTP->SendBuffer(String(uploads.URL("/up").c_str()), String(), file, String("save.bin"),
                                  &RecordReply, &uploaded, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    std::string parts = RunPython(
        "import sys, email, email.policy\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "head, body = raw.split(b'\\r\\n\\r\\n', 1)\n"
        "ctype = [l for l in head.split(b'\\r\\n') if l.lower().startswith(b'content-type:')][0]\n"
        "message = email.message_from_bytes(ctype + b'\\r\\n\\r\\n' + body, policy=email.policy.HTTP)\n"
        "for part in message.iter_parts():\n"
        "    print(part.get_param('name', header='content-disposition'), part.get_filename(),\n"
        "          part.get_payload(decode=True).hex())\n",
        {uploads.RecordDir() + "/request-0.bin"});
    EXPECT_EQ(parts, "ZQFile save.bin " + ToHex(data) + "\n");
}

TEST_F(HTTPConnections, LengthsAtTheTopOfTheCountsAreRefusedAtTheHeader)
{
    // The largest reply stays below the values the download cache keeps for its
    // markers; the header alone decides, before any of the body is taken.
    struct Case
    {
        uint64_t iLength;
        bool bTaken;
    };
    const Case cases[] = {{4294967292u, true},  {4294967293u, false}, {4294967294u, false},
                          {4294967295u, false}, {4294967296u, false}, {4294967297u, false}};
    for (const Case& c : cases)
    {
        // No limit ends a request here: a refused one ends at its header, a taken one
        // when the test has seen its first bytes and cancels it.
        MakeNetwork();
        pHTTP->SetTimeLimits(LongLimits());
        const std::string length = std::to_string(c.iLength);
        HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: " + length + "\r\n\r\n0123456789"), Hold()}});
        ReplyRecord reply;
        LogCapture log;
        const std::string url = server.URL("/top");
        ASSERT_TRUE(pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr)) << length;
        if (c.bTaken)
        {
            // Taken: its first bytes are delivered as the body's.
            ASSERT_TRUE(Pump([&] { return reply.sBody == "0123456789" || Idle(); }, std::chrono::minutes(3)))
                << length;
            EXPECT_EQ(reply.sBody, "0123456789") << length;
            pHTTP->CancelHTTPConnection(0);
        }
        ASSERT_TRUE(Pump([&] { return Idle(); }, std::chrono::minutes(3))) << length;
        const bool refused =
            HasWarning(log, 102, url + ": the reply announces " + length +
                                     " bytes, more than the 4294967292 this client takes");
        EXPECT_EQ(refused, !c.bTaken) << length;
        ASSERT_FALSE(reply.aLengths.empty()) << length;
        if (c.bTaken)
            EXPECT_EQ(std::count(reply.aLengths.begin(), reply.aLengths.end(), HTTPRequest::kFailedLength), 0)
                << length;
        else
        {
            EXPECT_EQ(reply.sBody, "") << length;
            EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength) << length;
        }
    }
}

TEST_F(HTTPConnections, TheHostOfAnAddressIsSentWhateverTheCaseOfItsScheme)
{
    HTTPFixture server({{Send(OK("any case"))}});
    const std::string rest = server.URL("/a").substr(std::string("http").size());
    const char* schemes[] = {"HTTP", "Http", "http"};
    for (int i = 0; i < 3; ++i)
    {
        ReplyRecord reply;
        ASSERT_TRUE(pHTTP->SendGetMessage(String((schemes[i] + rest).c_str()), String(), &RecordReply, &reply,
                                          nullptr));
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        EXPECT_EQ(reply.sBody, "any case") << schemes[i];
        EXPECT_EQ(server.Request(i).substr(0, 38), "GET /a HTTP/1.0\r\nHost: 127.0.0.1\r\nUser") << schemes[i];
    }
}

TEST_F(HTTPConnections, AnUploadSlowerThanTheHeaderLimitSucceeds)
{
    // The upload takes about four times the header limit and the idle limit: the
    // header's time starts once the whole request has reached the server, and the
    // upload itself is watched by the idle limit, which its progress restarts.
    NetworkTimeLimits limits = LongLimits();
    limits.fHeaderSeconds = 1.0f;
    limits.fIdleSeconds = 1.0f;
    pHTTP->SetTimeLimits(limits);
    const uint32_t rate = 2u << 20;
    HTTPFixture server({{Throttle(rate), Send(OK("stored"))}});
    std::string data(8u << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 % 251);
    Buffer file;
    ASSERT_TRUE(file.AddData(static_cast<uint32_t>(data.size()), data.data()));
    ReplyRecord reply;
    LogCapture log;
    ASSERT_TRUE(pHTTP->SendBuffer(String(server.URL("/up").c_str()), String(), file, String("big.bin"), &RecordReply,
                                  &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }, std::chrono::seconds(120)));
    EXPECT_EQ(reply.sBody, "stored");
    ASSERT_FALSE(reply.aLengths.empty());
    EXPECT_NE(reply.aLengths.back(), HTTPRequest::kFailedLength);
    EXPECT_TRUE(log.Warnings().empty());
    // The file arrived whole, as the multipart body's one part.
    const std::string request = server.Request(0);
    const std::string closing = "\r\n--KelvoFile--\r\n";
    ASSERT_GE(request.size(), data.size() + closing.size());
    EXPECT_EQ(request.substr(request.size() - closing.size()), closing);
    EXPECT_TRUE(request.compare(request.size() - closing.size() - data.size(), data.size(), data) == 0);
}

// An upload whose bytes tell their place, and the request the server recorded ends with
// them whole.
std::string UploadBytes(uint32_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 % 251);
    return data;
}
bool EndsWithUpload(const std::string& request, const std::string& data)
{
    const std::string closing = "\r\n--KelvoFile--\r\n";
    return request.size() >= data.size() + closing.size() &&
           request.compare(request.size() - closing.size(), closing.size(), closing) == 0 &&
           request.compare(request.size() - closing.size() - data.size(), data.size(), data) == 0;
}

// Shuts down the server's sending side; it goes on reading.
ReplyStep ShutDownWriting()
{
    return {"shutdown", "", 0.0};
}

TEST_F(HTTPConnections, AnAnswerBeforeTheWholeUploadIsReadIsTheServersOwn)
{
    // The server answers once the request's header is in, before it reads the body: a
    // refusal ends the upload with its status, a success counts once all of it went
    // (its receiver is shown none of it before), and a server that then ends its
    // sending still gets the rest.
    const std::string refusal = "HTTP/1.0 413 Request Entity Too Large\r\nContent-Length: 9\r\n\r\ntoo large";
    const std::string refused =
        "the server answered 'HTTP/1.0 413 Request Entity Too Large' before the whole request reached it (";
    const std::string cut = "the connection ended before the whole request reached the server (";
    struct Case
    {
        const char* sName;
        std::vector<ReplyStep> aSteps;
        bool bStored;
        std::string sStatusLine;
        std::string sReason;
        std::string sEnd = " failed";
        // A file the server waits for, written once the receiver has been shown the
        // reply's header ("" for none).
        std::string sReleaseOnHeader = "";
    };
    const std::string shortEnd = "the connection ended after 3 of the 6 bytes the reply's Content-Length announces";
    const Case cases[] = {
        {"200 at once, then the whole body read", {Early(), Send(OK("stored")), Drain()}, true, "HTTP/1.0 200 OK", ""},
        {"413 at once, then closed", {Early(), Send(refusal)}, false, "HTTP/1.0 413", refused},
        {"413 at once, then the body read and dropped", {Early(), Send(refusal), Hold()}, false, "HTTP/1.0 413",
         refused},
        {"200 at once, then closed with the body unread", {Early(), Send(OK("stored"))}, false, "HTTP/1.0 200 OK", cut},
        // A lingering close: the server has said all it will, and reads what it was sent.
        {"200, then shut down writing", {Early(), Send(OK("stored")), ShutDownWriting(), Drain()}, true,
         "HTTP/1.0 200 OK", ""},
        {"200, then shut down writing and closed with the body unread",
         {Early(), Send(OK("stored")), ShutDownWriting()}, false, "HTTP/1.0 200 OK", cut},
        // Neither read nor closed: the idle limit ends the upload, which never arrived.
        {"200, then silence past the idle limit", {Early(), Send(OK("stored")), Pause(600.0)}, false,
         "HTTP/1.0 200 OK", "the request stopped moving before the whole request reached the server (", " timeout"},
        // The reply's first bytes come early, the rest once the server has read the upload
        // and the receiver has been shown the answer: the short early body is settled
        // before the rest of it can come, every time.
        {"part of the body early, the rest after the upload",
         {Early(), Send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsto"), Pause(2.0), Drain(), WaitFor("shown"),
          Send("red")},
         true, "HTTP/1.0 200 OK", "", " failed", "shown"},
        // The server's end of sending came with the early answer: once the upload has
        // gone, the answer is settled as it stands, short of its length.
        {"part of the body early, then shut down writing and the body read",
         {Early(), Send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsto"), ShutDownWriting(), Drain()}, false,
         "HTTP/1.0 200 OK", shortEnd},
    };
    const std::string data = UploadBytes(8u << 20);
    Buffer file;
    ASSERT_TRUE(file.AddData(static_cast<uint32_t>(data.size()), data.data()));
    for (const Case& c : cases)
    {
        MakeNetwork();
        NetworkTimeLimits limits = LongLimits();
        limits.fIdleSeconds = 20.0f;
        pHTTP->SetTimeLimits(limits);
        HTTPFixture server({c.aSteps});
        ASSERT_NE(server.Port(), 0) << c.sName;
        ReplyRecord reply;
        reply.pManager = pHTTP;
        LogCapture log;
        const std::string url = server.URL("/up");
        ASSERT_TRUE(pHTTP->SendBuffer(String(url.c_str()), String(), file, String("big.bin"), &RecordReply, &reply,
                                      nullptr))
            << c.sName;
        bool released = false;
        ASSERT_TRUE(Pump(
            [&] {
                if (!c.sReleaseOnHeader.empty() && !released && !reply.sHeader.empty())
                {
                    server.Release(c.sReleaseOnHeader);
                    released = true;
                }
                return Idle();
            },
            std::chrono::minutes(3)))
            << c.sName;
        ASSERT_FALSE(reply.aLengths.empty()) << c.sName;
        // The callback sees the server's reply, never the request's own header, and
        // nothing of a success before the whole request reached the server.
        EXPECT_EQ(reply.sHeader.substr(0, c.sStatusLine.size()), c.sStatusLine) << c.sName << ": " << reply.sHeader;
        EXPECT_EQ(reply.iHandedUndelivered, 0) << c.sName;
        if (c.bStored)
        {
            EXPECT_EQ(reply.sBody, "stored") << c.sName;
            EXPECT_TRUE(reply.bFinished) << c.sName;
            EXPECT_NE(reply.aLengths.back(), HTTPRequest::kFailedLength) << c.sName;
            EXPECT_TRUE(log.Warnings().empty()) << c.sName << ": " << log.Warnings().front().sText;
            EXPECT_TRUE(EndsWithUpload(server.Request(0), data)) << c.sName;
        }
        else
        {
            EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength) << c.sName;
            EXPECT_TRUE(reply.sBody.empty()) << c.sName << ": " << reply.sBody;
            EXPECT_TRUE(HasWarningStarting(log, 102, url + ": " + c.sReason)) << c.sName;
            EXPECT_TRUE(HasWarning(log, 102, url + c.sEnd)) << c.sName;
        }
    }
}

TEST_F(HTTPConnections, AnEarlyAnswerThatDripsItsBodyDoesNotKeepAnUnreadUploadAlive)
{
    // The server answers 200 once the request's header is in, then sends its body a
    // byte every quarter of a second and never reads the upload. The reply's bytes are
    // not the upload's movement: the upload, stuck, fails at its idle limit, and the
    // server sees its client go long before its body has all gone.
    NetworkTimeLimits limits = LongLimits();
    limits.fIdleSeconds = 2.0f;
    pHTTP->SetTimeLimits(limits);
    const std::string body(200, 'd');
    HTTPFixture server({{Early(), Send("HTTP/1.0 200 OK\r\nContent-Length: 200\r\n\r\n"), Drip(body, 0.25),
                         Pause(600.0)}});
    ASSERT_NE(server.Port(), 0);
    const std::string data = UploadBytes(8u << 20);
    Buffer file;
    ASSERT_TRUE(file.AddData(static_cast<uint32_t>(data.size()), data.data()));
    ReplyRecord reply;
    reply.pManager = pHTTP;
    LogCapture log;
    const std::string url = server.URL("/up");
    ASSERT_TRUE(
        pHTTP->SendBuffer(String(url.c_str()), String(), file, String("big.bin"), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }, std::chrono::minutes(3)));
    ASSERT_FALSE(reply.aLengths.empty());
    EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength);
    EXPECT_TRUE(reply.sBody.empty()) << reply.sBody;
    EXPECT_EQ(reply.iHandedUndelivered, 0);
    EXPECT_TRUE(HasWarningStarting(
        log, 102, url + ": the request stopped moving before the whole request reached the server ("));
    EXPECT_TRUE(HasWarning(log, 102, url + " timeout"));
    // The server counts the bytes it dripped until its client went.
    const std::string count = WaitForRecordedFile(server.RecordDir() + "/dripped-0.txt", std::chrono::minutes(2));
    ASSERT_FALSE(count.empty());
    EXPECT_LT(std::stoul(count), body.size());
}

TEST_F(HTTPConnections, AReplyShortOfItsLengthIsAFailureWithItsReason)
{
    // A reply that stops short of its Content-Length fails and says why, whether its
    // server then goes silent (the idle limit ends it) or closes; so does the upload it
    // answers, which the server read whole. A whole reply left open succeeds.
    const std::string cut = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
    const std::string stopped = "the reply stopped after 10 of the 100 bytes the reply's Content-Length announces";
    const std::string ended = "the connection ended after 10 of the 100 bytes the reply's Content-Length announces";
    struct Case
    {
        const char* sName;
        bool bUpload;
        std::vector<ReplyStep> aSteps;
        // The reason logged, "" for a success.
        std::string sReason;
        std::string sEnd;
    };
    const Case cases[] = {
        {"a download, then silence", false, {Send(cut), Pause(600.0)}, stopped, " timeout"},
        {"a download, then closed", false, {Send(cut)}, ended, " failed"},
        {"an upload read whole, then silence", true, {Send(cut), Pause(600.0)}, stopped, " timeout"},
        {"an upload read whole, then closed", true, {Send(cut)}, ended, " failed"},
        {"a whole download, then silence", false, {Send(OK("stored")), Pause(600.0)}, "", ""},
        {"a whole upload's answer, then silence", true, {Send(OK("stored")), Pause(600.0)}, "", ""},
    };
    const std::string data = UploadBytes(1u << 20);
    Buffer file;
    ASSERT_TRUE(file.AddData(static_cast<uint32_t>(data.size()), data.data()));
    for (const Case& c : cases)
    {
        MakeNetwork();
        NetworkTimeLimits limits = LongLimits();
        limits.fIdleSeconds = 2.0f;
        pHTTP->SetTimeLimits(limits);
        HTTPFixture server({c.aSteps});
        ASSERT_NE(server.Port(), 0) << c.sName;
        ReplyRecord reply;
        LogCapture log;
        const std::string url = server.URL("/cut");
        ASSERT_TRUE(c.bUpload ? pHTTP->SendBuffer(String(url.c_str()), String(), file, String("up.bin"),
                                                  &RecordReply, &reply, nullptr)
                              : pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr))
            << c.sName;
        ASSERT_TRUE(Pump([&] { return Idle(); }, std::chrono::minutes(3))) << c.sName;
        ASSERT_FALSE(reply.aLengths.empty()) << c.sName;
        if (c.bUpload)
        {
            EXPECT_TRUE(EndsWithUpload(server.Request(0), data)) << c.sName;
        }
        if (c.sReason.empty())
        {
            EXPECT_EQ(reply.sBody, "stored") << c.sName;
            EXPECT_TRUE(reply.bFinished) << c.sName;
            EXPECT_NE(reply.aLengths.back(), HTTPRequest::kFailedLength) << c.sName;
            for (const LogCapture::Entry& warning : log.Warnings())
                ADD_FAILURE() << c.sName << ": " << warning.sText;
            continue;
        }
        // The receiver may have taken the first bytes; the end is a failure.
        EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength) << c.sName;
        EXPECT_TRUE(HasWarning(log, 102, url + ": " + c.sReason)) << c.sName;
        EXPECT_TRUE(HasWarning(log, 102, url + c.sEnd)) << c.sName;
    }
}

// A suite of its own: its cases run for a minute, beside the other suites.
class HTTPSlowUploads : public HTTPManagerFixture
{
protected:
    // Uploads data to a server that plays steps, under the limits: the upload is
    // stored whole, with nothing logged, and takes at least least (the server's pace).
    void ExpectStored(const NetworkTimeLimits& limits, const std::string& data, const std::vector<ReplyStep>& steps,
                      std::chrono::seconds least)
    {
        pHTTP->SetTimeLimits(limits);
        Buffer file;
        ASSERT_TRUE(file.AddData(static_cast<uint32_t>(data.size()), data.data()));
        HTTPFixture server({steps});
        ReplyRecord reply;
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(pHTTP->SendBuffer(String(server.URL("/up").c_str()), String(), file, String("up.bin"),
                                      &RecordReply, &reply, nullptr));
        ASSERT_TRUE(Pump([&] { return Idle(); }, std::chrono::minutes(3)));
        EXPECT_GE(std::chrono::steady_clock::now() - start, least);
        EXPECT_EQ(reply.sBody, "stored");
        ASSERT_FALSE(reply.aLengths.empty());
        EXPECT_NE(reply.aLengths.back(), HTTPRequest::kFailedLength);
        for (const LogCapture::Entry& warning : log.Warnings())
            ADD_FAILURE() << warning.sText;
        EXPECT_TRUE(EndsWithUpload(server.Request(0), data));
    }
};

TEST_F(HTTPSlowUploads, AnUploadTheServerReadsALittleNowAndThenLivesOnItsAcknowledgements)
{
    // The player's own limits: 20 seconds in which none of the upload moves fail it.
    // The server reads 8 KiB of it every 15 seconds, twice, then the rest at once:
    // the socket never has room for more meanwhile, and only the server's
    // acknowledgements tell that the upload moves.
    ExpectStored(NetworkTimeLimits(), UploadBytes(8u << 20),
                 {Early(), Trickle(8192, 15.0, 2), Drain(), Send(OK("stored"))}, std::chrono::seconds(30));
}

TEST_F(HTTPSlowUploads, AnUploadWhoseLastBytesTheServerReadsSlowlyIsNotIdle)
{
    // All of a small upload is soon with the system, which hands it to a server that
    // reads it at 32 KiB a second (in 16 seconds): its acknowledgements, a few seconds
    // apart, are the only progress to see, for more than twice the idle limit.
    NetworkTimeLimits limits = LongLimits();
    limits.fIdleSeconds = 6.0f;
    ExpectStored(limits, UploadBytes(512u << 10), {Throttle(32u << 10), Send(OK("stored"))},
                 std::chrono::seconds(12));
}

TEST_F(HTTPConnections, ARequestQueuedBehindALongDownloadHasItsOwnHeaderTime)
{
    // The first reply takes longer than the header limit; the second request waits in
    // the queue all that time, and its header's time starts only once it is sent. The
    // limit leaves a busy machine seconds to answer the second request.
    NetworkTimeLimits limits = LongLimits();
    limits.fHeaderSeconds = 3.0f;
    pHTTP->SetTimeLimits(limits);
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nlong"), Pause(4.5), Send("done")},
                        {Send(OK("next"))}});
    ReplyRecord first;
    ReplyRecord second;
    LogCapture log;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/long").c_str()), String(), &RecordReply, &first, nullptr));
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/next").c_str()), String(), &RecordReply, &second, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_EQ(first.sBody, "longdone");
    EXPECT_EQ(second.sBody, "next");
    ASSERT_FALSE(second.aLengths.empty());
    EXPECT_NE(second.aLengths.back(), HTTPRequest::kFailedLength);
    EXPECT_TRUE(log.Warnings().empty());
}

// Holds every byte back for a while, as the download cache does when its writes fall
// behind, but takes the whole of a reply that is over (its last piece is always
// taken).
struct TimedHold
{
    std::chrono::steady_clock::time_point oLetGo = std::chrono::steady_clock::time_point::max();
    std::chrono::seconds oHeld{2};
    uint64_t iTaken = 0;
    bool bFinished = false;
    bool bFailed = false;
};
uint32_t HoldForAWhile(const char*, uint32_t length, uint32_t, bool finished, const char*, void* user1, void*)
{
    auto* hold = static_cast<TimedHold*>(user1);
    if (length == HTTPRequest::kFailedLength)
    {
        hold->bFailed = true;
        return HTTPRequest::kResultDone;
    }
    const auto now = std::chrono::steady_clock::now();
    if (length > 0 && hold->oLetGo == std::chrono::steady_clock::time_point::max())
        hold->oLetGo = now + hold->oHeld;
    if (!finished && now < hold->oLetGo)
        return HTTPRequest::kResultKeepAlive;
    hold->iTaken += length;
    hold->bFinished = finished;
    return finished ? HTTPRequest::kResultDone : static_cast<uint32_t>(hold->iTaken + 3);
}

TEST_F(HTTPConnections, AReplyWithoutLengthHeldByItsReceiverEndsWhole)
{
    // Held four times the short idle limit of a reply without length: the wait is
    // the receiver's, so the reply is never ended as complete where it stood.
    NetworkTimeLimits limits = LongLimits();
    limits.fNoLengthIdleSeconds = 0.5f;
    limits.iMaxHeldBytes = 1u << 20;
    pHTTP->SetTimeLimits(limits);
    const std::string piece(65536, 'n');
    const uint32_t pieces = 96;
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\n\r\n"), Repeat(piece, pieces)}});
    TimedHold hold;
    ASSERT_TRUE(pHTTP->SendGetMessage(String(server.URL("/open").c_str()), String(), &HoldForAWhile, &hold, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_FALSE(hold.bFailed);
    EXPECT_TRUE(hold.bFinished);
    EXPECT_EQ(hold.iTaken, uint64_t{65536} * pieces);
}

TEST_F(HTTPConnections, AServerThatNeverAcceptsDoesNotHoldTheFrames)
{
    if (!Quarrion::Tests::BlockedTime().IsKnown())
        GTEST_SKIP() << "the kernel keeps no scheduler accounting per thread (/proc/thread-self/schedstat): "
                        "the time a frame spends blocked cannot be told from a busy machine's delays";
    PythonPeer frozen({FixtureScript("http_server.py"), "--freeze"});
    ASSERT_NE(frozen.Port(), 0);
    ReplyRecord reply;
    std::string url = "http://127.0.0.1:" + std::to_string(frozen.Port()) + "/";
    ASSERT_TRUE(pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr));
    auto start = std::chrono::steady_clock::now();
    double longest = 0.0;
    bool known = true;
    ASSERT_TRUE(Pump([&] {
        Quarrion::Tests::BlockedTime blocked;
        Frame();
        longest = std::max(longest, blocked.Seconds());
        known = known && blocked.IsKnown();
        return Idle();
    }));
    ASSERT_TRUE(known);
    auto total = std::chrono::steady_clock::now() - start;
    // The connect limit is 2 s; a frame never waits for it. Told by the time a frame
    // spends blocked, which a busy machine does not lengthen as it does a frame's span.
    EXPECT_GE(total, std::chrono::milliseconds(1900));
    EXPECT_LT(longest, 1.0);
    ASSERT_FALSE(reply.aLengths.empty());
    EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength);
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
