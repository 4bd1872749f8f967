/*
 * Drives client requests over real loopback sockets, with Python programs as the other end. The
 * TCP tests call a request directly: connect, send, receive, listen. The SOCKS tests check the
 * bytes of the proxy request, then run whole HTTP requests through a scripted proxy, pumping
 * frames until the manager is idle and reading what the proxy and the server recorded. The proxy
 * setting comes from the environment, so it has to be in place before the network manager is made.
 * The last test starts this same binary again in a network namespace, where the test above it does
 * the checking.
 */
#include "ClientCore/Network/NetworkRequest.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/HTTPManagerSupport.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Platform/Sockets.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::String;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ScopedEnvironment;

TEST(TCPConnections, SendsAtMost16384BytesPerCallAndSeesThePeerClose)
{
    // One reply per connection, in order: the first is held open so the send is judged on a live
    // connection, the second has no steps. The second connection's bytes are therefore looked up
    // below as request 1, not 0.
    HTTPFixture server({{Hold()}, {}});
    NetworkRequest request("");
    request.SetHost(String("127.0.0.1"), static_cast<uint16_t>(server.Port()));
    ASSERT_TRUE(request.Connect());
    Buffer data;
    // A null source only makes room for the 20000 bytes, which the memset then fills. The size has
    // to exceed 16384, or a send without a cap would pass too.
    data.AddData(20000, nullptr);
    std::memset(data.GetData(), 'a', 20000);
    // The other 3616 bytes stay with the caller to send again; a short send is not a failure.
    EXPECT_EQ(request.SendData(data), 16384);
    EXPECT_FALSE(request.HasFailed());
    request.Disconnect();
    EXPECT_EQ(request.GetSocket(), -1);

    // The second request's reply is an immediate close: a receive with nothing waiting
    // tells it at once.
    NetworkRequest closing("");
    closing.SetHost(String("127.0.0.1"), static_cast<uint16_t>(server.Port()));
    ASSERT_TRUE(closing.Connect());
    Buffer get;
    std::string text = "GET / HTTP/1.0\r\n\r\n";
    get.AddData(static_cast<uint32_t>(text.size()), text.data());
    ASSERT_EQ(closing.SendData(get), static_cast<int32_t>(text.size()));
    // Waits until the server has the request, so the loop below looks for the close that answers
    // it.
    ASSERT_FALSE(server.Request(1).empty());
    Buffer into;
    into.Reserve(64);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // ReceiveData returns 0 both while nothing has arrived and once the peer has closed, so the
    // loop asks IsClosedByPeer to tell the two apart. The deadline keeps a missed close from
    // hanging the test.
    while (!closing.IsClosedByPeer() && std::chrono::steady_clock::now() < deadline)
    {
        EXPECT_EQ(closing.ReceiveData(&into), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(closing.IsClosedByPeer());
    // An orderly close by the peer is an end, not an error: the two states are kept apart.
    EXPECT_FALSE(closing.HasFailed());
    EXPECT_EQ(into.GetDataSize(), 0u);
}

// An HTTP request's connection has the receive buffer that holds what a reply brings
// between two of the worker's passes (the kernel reports twice the size asked); a
// plain request's connection keeps the system's own tuning.
TEST(TCPConnections, AnHTTPRequestsConnectionAsksForItsReceiveBuffer)
{
    // Linux silently cuts a requested receive buffer down to rmem_max, so the exact comparison
    // below would fail on a system with a lower limit. If the file cannot be read, the allowance
    // does not reach the needed size and the test is skipped as well.
    long allowance = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> allowance;
    if (allowance < static_cast<long>(HTTPRequest::kReceiveBufferSize))
        GTEST_SKIP() << "the system allows receive buffers of " << allowance << " bytes only";
    HTTPFixture server({{Hold()}, {Hold()}});
    auto receiveBuffer = [](int socket) {
        int size = 0;
        socklen_t length = sizeof(size);
        EXPECT_EQ(getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
        return static_cast<long>(size);
    };
    const String url(("http://127.0.0.1:" + std::to_string(server.Port()) + "/").c_str());
    HTTPRequest* http = HTTPRequest::CreateGetRequest(url, String(), nullptr, nullptr, nullptr, false);
    ASSERT_NE(http, nullptr);
    // No manager takes part here, so the host is set by hand, and connecting alone is enough to
    // read the buffer size: no request is sent.
    http->SetHost(String("127.0.0.1"), static_cast<uint16_t>(server.Port()));
    ASSERT_TRUE(http->Connect());
    EXPECT_EQ(receiveBuffer(http->GetSocket()), 2 * static_cast<long>(HTTPRequest::kReceiveBufferSize));
    HTTPRequest::Destroy(http);

    NetworkRequest plain("");
    plain.SetHost(String("127.0.0.1"), static_cast<uint16_t>(server.Port()));
    ASSERT_TRUE(plain.Connect());
    // Compared with the plain size, not the doubled one: a connection that had asked for the HTTP
    // buffer would report twice this bound.
    EXPECT_LT(receiveBuffer(plain.GetSocket()), static_cast<long>(HTTPRequest::kReceiveBufferSize));
}

// One request and one log serve both failures, so the warnings add up: the first is entry 0, the
// second entry 1.
TEST(TCPConnections, ListenersReportEachFailure)
{
    LogCapture log;
    NetworkRequest request("LocalHost");
    EXPECT_FALSE(request.CreateHost(0));
    ASSERT_EQ(log.Warnings().size(), 1u);
    // The text is compared whole, including the two spaces before the colon.
    EXPECT_EQ(log.Warnings()[0].sText, "Cannot create listener  : invalid port.");
    EXPECT_EQ(log.Warnings()[0].iCategory, 116);

    // The running server already holds its port, which makes the bind fail. The error code depends
    // on the system, so the text is checked by its start: rfind from position 0 returns 0 just
    // when the text begins with it.
    HTTPFixture server({{Hold()}});
    EXPECT_FALSE(request.CreateHost(static_cast<uint16_t>(server.Port())));
    ASSERT_EQ(log.Warnings().size(), 2u);
    EXPECT_EQ(log.Warnings()[1].sText.rfind("Cannot bind listener (error code : ", 0), 0u) << log.Warnings()[1].sText;
    // A failed CreateHost leaves the name as it was given; a successful one replaces it with the
    // current IP, as the next test shows.
    EXPECT_STREQ(request.GetHostName().GetBuffer(), "LocalHost");
    EXPECT_EQ(request.GetSocket(), -1);
}

TEST(TCPConnections, APeerReachesAListener)
{
    NetworkRequest listener("LocalHost");
    uint16_t port = 0;
    // The start depends on the process id, so test processes running side by side tend to try
    // different ports. Process 12345 starts at 41345, then tries 41352, and so on until a bind
    // succeeds. Candidates stay below 65000, so adding 7 cannot overflow 16 bits.
    for (uint16_t candidate = 41000 + static_cast<uint16_t>(getpid() % 2000); port == 0 && candidate < 65000;
         candidate = static_cast<uint16_t>(candidate + 7))
        if (listener.CreateHost(candidate))
            port = candidate;
    ASSERT_NE(port, 0);
    EXPECT_STREQ(listener.GetHostName().GetBuffer(), NetworkManager::GetCurrentIP().GetBuffer());
    // The client connects, sends and closes before anything is accepted. This works because the
    // kernel completes the handshake for a listening socket and keeps the connection and its five
    // bytes queued.
    std::string said = RunPython("import socket, sys\n"
                                 "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=60)\n"
                                 "s.sendall(b'hello')\n"
                                 "s.close()\n"
                                 "print('sent')\n",
                                 {std::to_string(port)});
    EXPECT_EQ(said, "sent\n");
    int error = 0;
    int accepted = Platform::AcceptSocket(listener.GetSocket(), error);
    ASSERT_NE(accepted, Platform::kNoSocket) << error;
    // The accepted socket is already connected, so this request gets it through SetSocket and
    // never calls Connect.
    NetworkRequest peer("");
    peer.SetSocket(accepted);
    Buffer into;
    into.Reserve(64);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // TCP may deliver the five bytes in pieces, so receives are repeated until all of them are in.
    while (into.GetDataSize() < 5 && std::chrono::steady_clock::now() < deadline)
    {
        peer.ReceiveData(&into);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(BufferBytes(into), "hello");
}

TEST(TCPConnections, OnlyTheTCPBackEndMovesData)
{
    // A server really listens on the address, so each refusal below comes from the protocol and
    // not from an unreachable host.
    HTTPFixture server({{Hold()}});
    for (int32_t protocol : {2, 3, 4, 7})
    {
        NetworkRequest request("");
        request.SetProtocol(protocol);
        request.SetHost(String("127.0.0.1"), static_cast<uint16_t>(server.Port()));
        EXPECT_FALSE(request.Connect()) << protocol;
        EXPECT_FALSE(request.Reconnect()) << protocol;
        EXPECT_FALSE(request.CreateHost(45000)) << protocol;
        Buffer data;
        // The buffer is not empty, so a result of 0 means that nothing was sent, not that there
        // was nothing to send.
        data.AddData(4, "abcd");
        EXPECT_EQ(request.SendData(data), 0) << protocol;
        EXPECT_EQ(request.ReceiveData(&data), 0) << protocol;
        EXPECT_EQ(request.GetSocket(), -1) << protocol;
        EXPECT_FALSE(request.HasFailed()) << protocol;
    }
    EXPECT_TRUE(ZQBINConnectionManager::IsProtocolAvailable(1));
    for (int32_t protocol : {0, 2, 3, 4})
        EXPECT_FALSE(ZQBINConnectionManager::IsProtocolAvailable(protocol));
}

TEST(TCPConnections, AnEmptyHostOrPortZeroIsUnreachableAtOnce)
{
    // Each case spoils one half of the address and keeps the other usable. A single Connect call
    // must settle it, with no waiting or retry.
    for (auto [host, port] : {std::pair{"", 80}, std::pair{"127.0.0.1", 0}})
    {
        NetworkRequest request("");
        request.SetHost(String(host), static_cast<uint16_t>(port));
        EXPECT_FALSE(request.Connect());
        EXPECT_TRUE(request.IsUnreachable());
    }
}

TEST(SOCKSProxy, RequestsCarryThePortHighByteFirstAndTheAddressOrTheName)
{
    Buffer out;
    NetworkRequest::BuildProxyRequest(String("10.1.2.3"), 0x1F90, true, 0x0A010203, out);
    EXPECT_EQ(BufferBytes(out), std::string("\x04\x01\x1F\x90\x0A\x01\x02\x03\x00", 9));
    NetworkRequest::BuildProxyRequest(String("far.invalid"), 80, false, 0, out);
    EXPECT_EQ(BufferBytes(out), std::string("\x04\x01\x00\x50\x00\x00\x00\x01\x00", 9) + "far.invalid" + std::string(1, '\0'));
}

class SOCKSProxyRoutes : public HTTPManagerFixture
{
protected:
    // Left empty so that no network manager is made before the proxy variable is set; each test
    // calls Start once its proxy's port is known.
    void SetUp() override {}
    // The network manager, made once the proxy variable is set, as a user sets it.
    void Start(int proxyPort)
    {
        // emplace ends the previous setting before making the new one, so a test may call Start
        // again with another proxy.
        oProxy.emplace("ALL_PROXY", "socks4://127.0.0.1:" + std::to_string(proxyPort));
        MakeNetwork();
        EXPECT_STREQ(pNetwork->GetProxyHost().GetBuffer(), "127.0.0.1");
        EXPECT_EQ(pNetwork->GetProxyPort(), proxyPort);
    }
    std::optional<ScopedEnvironment> oProxy;
};

TEST_F(SOCKSProxyRoutes, AGrantedRequestReachesTheServerThroughTheProxy)
{
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\nproxied")}});
    Quarrion::Tests::TemporaryFolder records;
    // The proxy is told the real server's port, so a request for port 1 still ends at the fixture.
    PythonPeer proxy({FixtureScript("socks4_proxy.py"), records.GetPath().string(), "grant",
                      std::to_string(server.Port())});
    ASSERT_NE(proxy.Port(), 0);
    Start(proxy.Port());
    ReplyRecord reply;
    // Nothing listens on port 1: the direct attempt is refused, the proxy takes over.
    ASSERT_TRUE(pHTTP->SendGetMessage(String("http://127.0.0.1:1/via"), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_EQ(reply.sBody, "proxied");
    EXPECT_EQ(ReadFileBytes(records.Join("socks-0.bin")), std::string("\x04\x01\x00\x01\x7F\x00\x00\x01\x00", 9));
    EXPECT_EQ(server.Request(0).substr(0, 19), "GET /via HTTP/1.0\r\n");
}

TEST_F(SOCKSProxyRoutes, ARefusalIsReportedOnceByTheNextFrame)
{
    Quarrion::Tests::TemporaryFolder records;
    PythonPeer proxy({FixtureScript("socks4_proxy.py"), records.GetPath().string(), "deny", "1"});
    Start(proxy.Port());
    // Set to nonzero values first, so that the zeros checked below prove the refusal reset them.
    pNetwork->GetNetworkInfos()->iServerStatus = 2;
    pNetwork->GetNetworkInfos()->iSessionStatus = 2;
    LogCapture log;
    ReplyRecord reply;
    ASSERT_TRUE(pHTTP->SendGetMessage(String("http://127.0.0.1:1/x"), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    // Further frames give the report time to appear, and would expose a refusal that is reported
    // again on every frame.
    for (int i = 0; i < 3; ++i)
        Frame();
    int denied = 0;
    for (const LogCapture::Entry& entry : log.Warnings())
        denied += entry.iCategory == 116 && entry.sText == "Proxy NetworkRequest Denied";
    EXPECT_EQ(denied, 1);
    EXPECT_EQ(pNetwork->GetNetworkInfos()->iServerStatus, 0u);
    EXPECT_EQ(pNetwork->GetNetworkInfos()->iSessionStatus, 0u);
    ASSERT_FALSE(reply.aLengths.empty());
    EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength);
}

TEST_F(SOCKSProxyRoutes, ASilentProxyFailsAtTheConnectLimit)
{
    Quarrion::Tests::TemporaryFolder records;
    PythonPeer proxy({FixtureScript("socks4_proxy.py"), records.GetPath().string(), "silent", "1"});
    Start(proxy.Port());
    ReplyRecord reply;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pHTTP->SendGetMessage(String("http://127.0.0.1:1/x"), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    // This is a lower bound: the request must have waited for the silent proxy instead of failing
    // early. The upper bound is the limit of Pump itself.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    ASSERT_FALSE(reply.aLengths.empty());
    EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength);
}

TEST_F(SOCKSProxyRoutes, AProxyThatClosesWithoutAnsweringFailsAtOnce)
{
    Quarrion::Tests::TemporaryFolder records;
    PythonPeer proxy({FixtureScript("socks4_proxy.py"), records.GetPath().string(), "close", "1"});
    ASSERT_NE(proxy.Port(), 0);
    Start(proxy.Port());
    // The connect limit is far beyond the test's own limit: only a request that takes
    // the end of the connection for the refusal it is ends within it.
    NetworkTimeLimits limits = pHTTP->GetTimeLimits();
    limits.fConnectSeconds = 3600.0f;
    limits.fIdleSeconds = 3600.0f;
    pHTTP->SetTimeLimits(limits);
    LogCapture log;
    ReplyRecord reply;
    ASSERT_TRUE(pHTTP->SendGetMessage(String("http://127.0.0.1:1/x"), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    // The proxy had received the whole request before it closed, so the failure comes from the
    // close and not from a proxy that could not be reached.
    EXPECT_EQ(ReadFileBytes(records.Join("socks-0.bin")), std::string("\x04\x01\x00\x01\x7F\x00\x00\x01\x00", 9));
    ASSERT_FALSE(reply.aLengths.empty());
    EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength);
    bool denied = false;
    for (const LogCapture::Entry& entry : log.Warnings())
        denied = denied || entry.sText == "Proxy NetworkRequest Denied";
    EXPECT_TRUE(denied);
}

TEST_F(SOCKSProxyRoutes, AFloodingProxyIsRefusedInBoundedTimeAndMemory)
{
    struct Case
    {
        // A null warning stands for the text about the endless header, which contains the URL and
        // is put together in the check below.
        const char* sMode;
        const char* sWarning;
    };
    // Garbage instead of an answer is a refusal; garbage after a grant is a reply
    // whose header never ends.
    const Case cases[] = {{"flood", "Proxy NetworkRequest Denied"}, {"grant-flood", nullptr}};
    for (const Case& c : cases)
    {
        Quarrion::Tests::TemporaryFolder records;
        PythonPeer proxy({FixtureScript("socks4_proxy.py"), records.GetPath().string(), c.sMode, "1"});
        ASSERT_NE(proxy.Port(), 0);
        // Each case gets its own proxy and a new Start, so the time limits have to be set again
        // afterwards.
        Start(proxy.Port());
        NetworkTimeLimits limits = pHTTP->GetTimeLimits();
        // Time limits far beyond the test's: the flood ends by its bytes, never by a limit.
        limits.fConnectSeconds = 600.0f;
        limits.fIdleSeconds = 600.0f;
        pHTTP->SetTimeLimits(limits);
        LogCapture log;
        ReplyRecord reply;
        // Measured after the proxy and the manager are up, so the difference covers the request
        // alone. The peak starts at this value and can only rise, so the unsigned subtraction
        // below cannot wrap.
        const uint64_t before = ResidentBytes();
        uint64_t peak = before;
        const std::string url = "http://127.0.0.1:1/x";
        ASSERT_TRUE(pHTTP->SendGetMessage(String(url.c_str()), String(), &RecordReply, &reply, nullptr));
        ASSERT_TRUE(Pump(
            [&] {
                // Memory is sampled whenever Pump checks the condition, so growth is noticed while
                // the flood runs, not just after it.
                peak = std::max(peak, ResidentBytes());
                return Idle();
            },
            std::chrono::minutes(3)))
            << c.sMode;
        for (int i = 0; i < 3; ++i)
            Frame();
        // 64 MiB leaves ample room above the 1048576 byte header limit, yet a client that kept
        // storing the flood would pass it.
        EXPECT_LT(peak - before, uint64_t{64} << 20) << c.sMode;
        ASSERT_FALSE(reply.aLengths.empty()) << c.sMode;
        EXPECT_EQ(reply.aLengths.back(), HTTPRequest::kFailedLength) << c.sMode;
        bool warned = false;
        for (const LogCapture::Entry& entry : log.Warnings())
            warned = warned || (c.sWarning ? entry.sText == c.sWarning
                                           : entry.sText == url + ": the reply header does not end within 1048576 bytes");
        EXPECT_TRUE(warned) << c.sMode;
    }
}

// Runs inside a network namespace of its own (see the test below): a name that does
// not resolve goes to the proxy as a name.
TEST_F(SOCKSProxyRoutes, InANamespaceANameTheMachineCannotResolveGoesToTheProxy)
{
    if (!std::getenv("QUARRION_IN_NETWORK_NAMESPACE"))
        GTEST_SKIP() << "run by UnresolvedNamesGoAsSocks4A inside its own network namespace";
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nname")}});
    Quarrion::Tests::TemporaryFolder records;
    PythonPeer proxy({FixtureScript("socks4_proxy.py"), records.GetPath().string(), "grant",
                      std::to_string(server.Port())});
    Start(proxy.Port());
    // Limits far beyond the test's: the request goes by what the proxy and the server
    // answer, however late a busy machine lets them answer.
    NetworkTimeLimits limits = pHTTP->GetTimeLimits();
    limits.fConnectSeconds = 600.0f;
    limits.fIdleSeconds = 600.0f;
    pHTTP->SetTimeLimits(limits);
    ReplyRecord reply;
    ASSERT_TRUE(
        pHTTP->SendGetMessage(String("http://far.invalid:8080/n"), String(), &RecordReply, &reply, nullptr));
    ASSERT_TRUE(Pump([&] { return Idle(); }));
    EXPECT_EQ(reply.sBody, "name");
    EXPECT_EQ(ReadFileBytes(records.Join("socks-0.bin")),
              std::string("\x04\x01\x1F\x90\x00\x00\x00\x01\x00", 9) + "far.invalid" + std::string(1, '\0'));
    EXPECT_NE(server.Request(0).find("Host: far.invalid\r\n"), std::string::npos);
    // The parent needs this file as proof: a skipped test, or a filter that matches none, also
    // exits with status 0.
    if (!HasFailure())
        std::ofstream(std::getenv("QUARRION_IN_NETWORK_NAMESPACE")) << "passed";
}

TEST(SOCKSProxy, UnresolvedNamesGoAsSocks4A)
{
    // A trial run first: where user or network namespaces are not permitted, the test is skipped
    // instead of failing.
    if (std::system("unshare -rn true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "unshare cannot make a network namespace here";
    // The link is resolved here, in the test process, to give the child shell a real path to run.
    std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    char path[4096] = {};
    // readlink adds no terminating zero; the zeroed array and the one byte held back provide it.
    ssize_t length = readlink(self.c_str(), path, sizeof(path) - 1);
    ASSERT_GT(length, 0);
    Quarrion::Tests::TemporaryFolder folder;
    std::string marker = folder.Join("passed");
    // The child's output is kept, and shown when it fails.
    std::string output = folder.Join("output.txt");
    std::string command = "QUARRION_IN_NETWORK_NAMESPACE='" + marker + "' unshare -rn sh -c 'ip link set lo up && exec \"" +
                          std::string(path) +
                          "\" --gtest_filter=SOCKSProxyRoutes.InANamespaceANameTheMachineCannotResolveGoesToTheProxy'"
                          " > '" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(status == 0 && ReadFileBytes(marker) == "passed")
        << command << "\nended with status " << status << "; its output:\n" << ReadFileBytes(output);
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
