#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::String;

struct Received
{
    std::string sBody;
    uint32_t iLastLength = 0;
    uint32_t iTotal = 0;
    bool bFinished = false;
    std::string sHeader;
    int iCalls = 0;
};

uint32_t Collect(const char* data, uint32_t length, uint32_t total, bool finished, const char* header, void* user1,
                 void*)
{
    auto* received = static_cast<Received*>(user1);
    ++received->iCalls;
    received->iLastLength = length;
    received->iTotal = total;
    received->bFinished = finished;
    received->sHeader = header;
    if (data && length != HTTPRequest::kFailedLength)
        received->sBody.append(data, length);
    return finished ? HTTPRequest::kResultDone : length + 3;
}

// Feeds the pieces as received data, the last one followed by the peer's close when
// closed is set.
void Feed(HTTPRequest& request, const std::vector<std::string>& pieces, bool closed)
{
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        request.GetWorkingBuffer().AddData(static_cast<uint32_t>(pieces[i].size()), pieces[i].data());
        request.AcceptReceived(static_cast<int32_t>(pieces[i].size()), false);
    }
    if (closed)
        request.AcceptReceived(0, true);
}

TEST(HTTPReplies, AreSortedIntoHeaderAndBody)
{
    struct Case
    {
        const char* sName;
        std::vector<std::string> aPieces;
        bool bClosed;
        bool bFinished;
        bool bStatusOK;
        bool bNoLength;
        uint32_t iTotal;
        std::string sBody;
        std::string sCookie;
    };
    const Case cases[] = {
        {"crlf", {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, false, true, true, false, 5, "hello", ""},
        {"lf only", {"HTTP/1.0 200 OK\nContent-Length: 2\n\nhi"}, false, true, true, false, 2, "hi", ""},
        {"header over two reads", {"HTTP/1.0 200 OK\r\nContent-Le", "ngth: 4\r\n\r\nab", "cd"}, false, true, true,
         false, 4, "abcd", ""},
        {"length 0", {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, false, true, true, false, 0, "", ""},
        {"no length, open", {"HTTP/1.0 200 OK\r\n\r\nsome"}, false, false, true, true, 0, "some", ""},
        {"no length, closed", {"HTTP/1.0 200 OK\r\n\r\nsome"}, true, true, true, true, 0, "some", ""},
        {"cookie with attributes",
         {"HTTP/1.0 200 OK\r\nSet-Cookie: sid=7; Path=/; HttpOnly\r\nContent-Length: 1\r\n\r\nx"}, false, true, true,
         false, 1, "x", "sid=7"},
        {"quoted, lower case",
         {"HTTP/1.0 200 OK\r\nset-cookie: \"sid=8\"\r\ncontent-length: 1\r\n\r\ny"}, false, true, true, false, 1,
         "y", "sid=8"},
        {"404 with 200 OK elsewhere", {"HTTP/1.0 404 Not Found\r\nX-Why: 200 OK\r\nContent-Length: 3\r\n\r\nnop"},
         false, true, false, false, 3, "", ""},
        {"closed short of its length", {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, true, true, false,
         false, 9, "", ""},
        {"closed before the header ends", {"HTTP/1.0 200 OK\r\nContent-"}, true, true, false, false, 0, "", ""},
        {"a longer name is no length", {"HTTP/1.0 200 OK\r\nContent-Lengthx: 2\r\n\r\nabcdef"}, true, true, true,
         true, 0, "abcdef", ""},
    };
    for (const Case& c : cases)
    {
        Received received;
        HTTPRequest* request =
            HTTPRequest::CreateGetRequest(String("http://h/x"), String(), &Collect, &received, nullptr, false);
        ASSERT_NE(request, nullptr);
        request->bPendingSend = false;
        Feed(*request, c.aPieces, c.bClosed);
        EXPECT_EQ(request->bFinished, c.bFinished) << c.sName;
        EXPECT_EQ(request->bStatusOK, c.bStatusOK) << c.sName;
        EXPECT_EQ(request->HasNoContentLength(), c.bNoLength) << c.sName;
        EXPECT_EQ(request->iTotal, c.iTotal) << c.sName;
        bool over = request->ProcessRequest();
        EXPECT_EQ(over, c.bFinished) << c.sName;
        if (c.bStatusOK)
        {
            EXPECT_EQ(received.sBody, c.sBody) << c.sName;
        }
        else
        {
            EXPECT_EQ(received.iLastLength, HTTPRequest::kFailedLength) << c.sName;
        }
        if (c.bStatusOK && c.bFinished)
        {
            EXPECT_STREQ(request->GetCookie().GetBuffer(), c.sCookie.c_str()) << c.sName;
        }
        HTTPRequest::Destroy(request);
    }
}

TEST(HTTPReplies, AHeaderThatNeverEndsFailsAtTheWorkingBuffersSize)
{
    HTTPRequest* request = HTTPRequest::CreateGetRequest(String("http://h/x"), String(), nullptr, nullptr, nullptr,
                                                         false);
    ASSERT_NE(request, nullptr);
    request->bPendingSend = false;
    std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    Feed(*request, {"HTTP/1.0 200 OK\r\n"}, false);
    uint32_t fed = 17;
    while (!request->bFinished && fed < 4 * HTTPRequest::kWorkingBufferSize)
    {
        Feed(*request, {line}, false);
        fed += static_cast<uint32_t>(line.size());
    }
    EXPECT_TRUE(request->bFinished);
    EXPECT_FALSE(request->bStatusOK);
    EXPECT_LE(fed, HTTPRequest::kWorkingBufferSize + line.size());
    EXPECT_LE(request->GetWorkingBuffer().GetCapacity(), 2 * HTTPRequest::kWorkingBufferSize);
    HTTPRequest::Destroy(request);
}

// A request whose reply is about to arrive, under the limits, handing it to received.
HTTPRequest* ReplyUnder(const NetworkTimeLimits& limits, Received& received)
{
    HTTPRequest* request =
        HTTPRequest::CreateGetRequest(String("http://h/x"), String(), &Collect, &received, nullptr, false);
    if (request)
    {
        request->SetTimeLimits(limits);
        request->bPendingSend = false;
    }
    return request;
}

TEST(HTTPReplies, RepliesTheClientCannotTakeFailWithTheirReason)
{
    struct Case
    {
        const char* sName;
        std::vector<std::string> aPieces;
        std::string sReason;
    };
    const Case cases[] = {
        {"chunked", {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\nxx"},
         "the reply is sent with the transfer coding 'chunked', which this client does not decode"},
        {"length past 64 bits", {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"},
         "the reply's Content-Length is not a number"},
        {"length past the limit", {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nab"},
         "the reply announces 99999999999 bytes, more than the 1000 this client takes"},
        {"length of 2^32 + 10", {"HTTP/1.0 200 OK\r\nContent-Length: 4294967306\r\n\r\n0123456789"},
         "the reply announces 4294967306 bytes, more than the 1000 this client takes"},
        {"more than its length at once", {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcdefgh"},
         "the reply sends more than its Content-Length of 4 bytes"},
        {"more than its length later", {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nab", "cde"},
         "the reply sends more than its Content-Length of 4 bytes"},
        {"no length, past the limit", {"HTTP/1.0 200 OK\r\n\r\n", std::string(600, 'a'), std::string(600, 'b')},
         "the reply runs past 1000 bytes, the most this client takes"},
        {"a header that does not end", {"HTTP/1.0 200 OK\r\n" + std::string(HTTPRequest::kWorkingBufferSize, 'h')},
         "the reply header does not end within 1048576 bytes"},
    };
    NetworkTimeLimits limits;
    limits.iMaxReplyBytes = 1000;
    for (const Case& c : cases)
    {
        Received received;
        HTTPRequest* request = ReplyUnder(limits, received);
        ASSERT_NE(request, nullptr);
        Feed(*request, c.aPieces, false);
        EXPECT_TRUE(request->bFinished) << c.sName;
        EXPECT_FALSE(request->bStatusOK) << c.sName;
        EXPECT_STREQ(request->GetFailureReason().GetBuffer(), c.sReason.c_str()) << c.sName;
        // Nothing of a refused reply is kept, and a later close does not revive it.
        EXPECT_EQ(request->GetReplyBody().GetDataSize(), 0u) << c.sName;
        Feed(*request, {"more"}, true);
        EXPECT_FALSE(request->bStatusOK) << c.sName;
        EXPECT_TRUE(request->ProcessRequest()) << c.sName;
        EXPECT_EQ(received.iLastLength, HTTPRequest::kFailedLength) << c.sName;
        EXPECT_TRUE(received.sBody.empty()) << c.sName;
        HTTPRequest::Destroy(request);
    }
    // A reply ends once its count reaches its length, never later.
    Received received;
    HTTPRequest* request = ReplyUnder(limits, received);
    ASSERT_NE(request, nullptr);
    Feed(*request, {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n", std::string(999, 'a')}, false);
    EXPECT_FALSE(request->bFinished);
    Feed(*request, {"b"}, false);
    EXPECT_TRUE(request->bFinished);
    EXPECT_TRUE(request->bStatusOK);
    EXPECT_TRUE(request->GetFailureReason().IsEmpty());
    HTTPRequest::Destroy(request);
}

uint32_t ReturnGiven(const char*, uint32_t, uint32_t, bool, const char*, void* user1, void*)
{
    return *static_cast<uint32_t*>(user1);
}

TEST(HTTPReplies, CallbackResultsDecideWhatBecomesOfTheData)
{
    struct Case
    {
        uint32_t iResult;
        bool bOver;
        uint32_t iBodyLeft;
    };
    const Case cases[] = {
        {HTTPRequest::kResultDone, true, 0},
        {HTTPRequest::kResultCannotProcess, true, 0},
        {HTTPRequest::kResultNotConsumed, false, 4},
        {HTTPRequest::kResultKeepAlive, false, 4},
        {7, false, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t result = c.iResult;
        HTTPRequest* request =
            HTTPRequest::CreateGetRequest(String("http://h/x"), String(), &ReturnGiven, &result, nullptr, false);
        ASSERT_NE(request, nullptr);
        request->bPendingSend = false;
        Feed(*request, {"HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nabcd"}, false);
        EXPECT_EQ(request->ProcessRequest(), c.bOver) << c.iResult;
        EXPECT_EQ(request->GetReplyBody().GetDataSize(), c.iBodyLeft) << c.iResult;
        HTTPRequest::Destroy(request);
    }
}

TEST(HTTPReplies, ANewResultRestartsTheIdleTimeAndARepeatedOneDoesNot)
{
    uint32_t result = 5;
    HTTPRequest* request =
        HTTPRequest::CreateGetRequest(String("http://h/x"), String(), &ReturnGiven, &result, nullptr, false);
    ASSERT_NE(request, nullptr);
    NetworkTimeLimits limits;
    limits.fIdleSeconds = 0.2f;
    request->SetTimeLimits(limits);
    EXPECT_FALSE(request->ProcessRequest());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(request->ProcessRequest());
    EXPECT_TRUE(request->IdleTimeOut());
    result = 6;
    EXPECT_FALSE(request->ProcessRequest());
    EXPECT_FALSE(request->IdleTimeOut());
    HTTPRequest::Destroy(request);
}

TEST(HTTPReplies, TheHostValueComesFromPlainHTTPAddressesOnly)
{
    struct Case
    {
        const char* sURL;
        const char* sHost;
    };
    const Case cases[] = {
        {"http://host.example:8080/a", "host.example"},
        {"http://host.example/a:b", "host.example"},
        {"http://host.example", "host.example"},
        {"HTTP://host.example:8080/a", "host.example"},
        {"Http://host.example", "host.example"},
        {"https://host.example/a", ""},
        {"host.example/a", ""},
        {"file://host.example/http://x", ""},
    };
    for (const Case& c : cases)
    {
        HTTPRequest* request =
            HTTPRequest::CreateGetRequest(String(c.sURL), String(), nullptr, nullptr, nullptr, false);
        ASSERT_NE(request, nullptr);
        EXPECT_STREQ(request->GetHostHeader().GetBuffer(), c.sHost) << c.sURL;
        EXPECT_TRUE(request->bPendingSend);
        EXPECT_EQ(request->GetPostData().GetDataSize(), 0u);
        HTTPRequest::Destroy(request);
    }
}

// The processor time of sending an upload of file over a socket pair whose other end a
// thread drains; transferred receives the request's count of bytes sent, expected the
// bytes of the request.
double UploadSeconds(const EngineCore::Buffer& file, uint64_t& transferred, uint64_t& expected)
{
    return Quarrion::Tests::ShortestSeconds([&] {
        HTTPRequest* request = HTTPRequest::CreateFilePostRequest(String("http://host/up"), String(), file,
                                                                  String("f.bin"), nullptr, nullptr, nullptr, false);
        ASSERT_NE(request, nullptr);
        expected = request->GetRequestSize();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        request->SetSocket(pair[0]);
        std::thread drain([&] {
            char bytes[65536];
            while (read(pair[1], bytes, sizeof(bytes)) > 0)
            {
            }
        });
        while (request->bPendingSend && request->SendRequest())
        {
        }
        transferred = request->iTransferred;
        // Closes its end of the pair: the drain ends.
        HTTPRequest::Destroy(request);
        drain.join();
        close(pair[1]);
    });
}

// An upload of size bytes as a file, under an idle limit of idleSeconds; null when it
// cannot be made.
HTTPRequest* CreateUpload(uint32_t size, float idleSeconds)
{
    const std::string bytes(size, 'u');
    EngineCore::Buffer file;
    if (!file.AddData(size, bytes.data()))
        return nullptr;
    HTTPRequest* request = HTTPRequest::CreateFilePostRequest(String("http://host/up"), String(), file,
                                                              String("f.bin"), nullptr, nullptr, nullptr, false);
    if (!request)
        return nullptr;
    NetworkTimeLimits limits;
    limits.fIdleSeconds = idleSeconds;
    request->SetTimeLimits(limits);
    return request;
}

TEST(HTTPUploads, AcknowledgementsOfAnUploadStillBeingSentRestartItsIdleTime)
{
    // The socket of an upload is filled, then has no room for the rest (the worker
    // sends no more). The request is left idle past its limit; then its reader takes
    // one piece of it, and the worker's next stall check sees the queue shrink: that
    // alone tells that the upload still moves, and its idle time starts again. One
    // thread does each step in turn, and the limit is far longer than the step from
    // the check to the question, so no schedule decides the outcome.
    HTTPRequest* request = CreateUpload(4u << 20, 6.0f);
    ASSERT_NE(request, nullptr);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    request->SetSocket(pair[0]);
    uint32_t filled = 0;
    do
    {
        filled = request->iTransferred;
        ASSERT_TRUE(request->SendRequest());
    } while (request->iTransferred != filled);
    ASSERT_TRUE(request->bPendingSend);
    request->StartTimers();
    EXPECT_FALSE(request->CheckStall());
    for (int round = 0; round < 2; ++round)
    {
        // Nothing moves: the request goes idle, and a stall check does not change that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!request->IdleTimeOut() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(request->CheckStall());
        ASSERT_TRUE(request->IdleTimeOut()) << "round " << round;
        // The reader takes a piece of the request (a send is at most 16 KiB, so one
        // of the socket's queued pieces goes whole): the next check sees it.
        char piece[NetworkRequest::kMaxSendSize];
        size_t taken = 0;
        while (taken < sizeof(piece))
        {
            const ssize_t got = read(pair[1], piece + taken, sizeof(piece) - taken);
            ASSERT_GT(got, 0);
            taken += static_cast<size_t>(got);
        }
        EXPECT_FALSE(request->CheckStall());
        EXPECT_FALSE(request->IdleTimeOut()) << "round " << round << ", " << filled << " bytes in the socket";
        EXPECT_TRUE(request->bPendingSend);
    }
    HTTPRequest::Destroy(request);
    close(pair[1]);
}

// A TCP connection over loopback: the client's end, and the server's end accepted from
// a listener whose receive buffer is receiveBuffer bytes (its window stays that
// small). False when the system refuses a step.
bool OpenLoopbackPair(int receiveBuffer, int& client, int& server)
{
    client = server = -1;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    bool ready = setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer)) == 0 &&
                 bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 listen(listener, 1) == 0 &&
                 getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (ready)
    {
        client = socket(AF_INET, SOCK_STREAM, 0);
        ready = client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    if (ready)
    {
        server = accept(listener, nullptr, nullptr);
        ready = server >= 0;
    }
    close(listener);
    return ready;
}

TEST(HTTPUploads, TheBytesThatReachedTheServerAreTheOnesItAcknowledgedAndTheirCountOnlyRises)
{
    // An upload over loopback TCP to a reader whose window is small and which takes a
    // piece now and then: most of what the worker hands to the socket waits there,
    // unacknowledged. After each send and after each stall check (the worker's steps,
    // between which the main thread reads the count for the upload's progress) the
    // count of request bytes that reached the server is at most what the reader's side
    // has received (read, or waiting in its socket), and never less than the count
    // before. One thread does each step in turn: no schedule decides the outcome.
    HTTPRequest* request = CreateUpload(1u << 20, 600.0f);
    ASSERT_NE(request, nullptr);
    int client = -1;
    int server = -1;
    ASSERT_TRUE(OpenLoopbackPair(2048, client, server));
    request->SetSocket(client);
    uint64_t read = 0;
    uint32_t counted = 0;
    int steps = 0;
    uint32_t mostUnacknowledged = 0;
    // The count now, against the previous one and what the reader's side holds.
    const auto check = [&](const char* step) {
        const uint32_t delivered = request->GetRequestBytesDelivered();
        int waiting = 0;
        ASSERT_EQ(ioctl(server, FIONREAD, &waiting), 0);
        int unacknowledged = 0;
        ASSERT_EQ(ioctl(client, SIOCOUTQ, &unacknowledged), 0);
        mostUnacknowledged = std::max(mostUnacknowledged, static_cast<uint32_t>(unacknowledged));
        EXPECT_LE(delivered, read + static_cast<uint64_t>(waiting))
            << "after a " << step << " (step " << steps << "), " << unacknowledged << " bytes unacknowledged";
        EXPECT_GE(delivered, counted) << "after a " << step << " (step " << steps << ")";
        counted = delivered;
        ++steps;
    };
    for (int round = 0; round < 16 && !HasFailure(); ++round)
    {
        // The worker sends until the socket takes no more, with a stall check after
        // each send, as its passes do.
        uint32_t before = 0;
        while (request->bPendingSend && !HasFailure())
        {
            before = request->iTransferred;
            ASSERT_TRUE(request->SendRequest());
            check("send");
            EXPECT_FALSE(request->CheckStall());
            check("stall check");
            if (request->iTransferred == before)
                break;
        }
        // The reader takes a piece.
        char piece[8192];
        const ssize_t got = recv(server, piece, sizeof(piece), 0);
        ASSERT_GT(got, 0);
        read += static_cast<uint64_t>(got);
        EXPECT_FALSE(request->CheckStall());
        check("stall check after a read");
    }
    // The socket held far more than the reader had taken: the bound above is tight.
    EXPECT_GT(mostUnacknowledged, 65536u);
    HTTPRequest::Destroy(request);
    close(server);
}

TEST(HTTPUploads, EachByteOfTheRequestIsMovedOnce)
{
    // Four times the upload costs about four times the work, not sixteen times.
    const uint32_t sizes[2] = {8u << 20, 32u << 20};
    EngineCore::Buffer files[2];
    for (int k = 0; k < 2; ++k)
    {
        const std::string data(sizes[k], 'u');
        files[k].AddData(sizes[k], data.data());
    }
    uint64_t expected[2] = {};
    const auto secondsToUpload = [&](int k) {
        uint64_t transferred = 0;
        const double seconds = UploadSeconds(files[k], transferred, expected[k]);
        EXPECT_EQ(transferred, expected[k]) << sizes[k] << " bytes uploaded";
        return seconds;
    };
    const auto times = Quarrion::Tests::ShortestInTurns(8.0, 0.05, secondsToUpload);
    EXPECT_GT(expected[1], uint64_t{32} << 20);
    EXPECT_LT(times.fSecond, 8.0 * times.fFirst + 0.05) << times.fFirst << " s, then " << times.fSecond << " s";
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
