// Two ZQBIN connection managers on loopback in one process, a host and a client, each
// with its network manager and game manager over the one kernel: their worker
// threads move the frames, their main sides (driven here) act on them.
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Platform/Sockets.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkNamespace.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

class ZQBINThreads : public ClientGameManager
{
protected:
    void SetUp() override
    {
        ClientGameManager::SetUp();
        oLimits.fFailurePauseSeconds = 0.2f;
        oLimits.fConnectSeconds = 5.0f;
        oClientNetwork.Init(&oKernel, &oClient);
        oClient.Init(&oClientNetwork);
        oNetwork.SetTimeLimits(oLimits);
        oClientNetwork.SetTimeLimits(oLimits);
        pHost = oNetwork.GetZQBINConnectionManager();
        pClient = oClientNetwork.GetZQBINConnectionManager();
        ASSERT_NE(pHost, nullptr);
        ASSERT_NE(pClient, nullptr);
        oManager.SetLocalUserID(1);
        oManager.SetNextUserID(1);
        iPort = FreePort();
        ASSERT_TRUE(pHost->CreateHost(iPort));
    }
    void TearDown() override
    {
        pClient->Reset();
        pHost->Reset();
        ClientGameManager::TearDown();
    }

    // Runs both main sides until the condition holds; false after a minute.
    bool RunUntil(const std::function<bool()>& condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end)
        {
            pHost->RunOneFrame();
            pClient->RunOneFrame();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The client's hello answered: it knows its id.
    void Connect()
    {
        pClient->SetHost(EngineCore::String("127.0.0.1"), iPort);
        ASSERT_TRUE(RunUntil([&] { return oClient.GetLocalUserID() != 0; }));
    }

    NetworkTimeLimits oLimits;
    NetworkManager oClientNetwork;
    GameManager oClient;
    ZQBINConnectionManager* pHost = nullptr;
    ZQBINConnectionManager* pClient = nullptr;
    uint16_t iPort = 0;
};

TEST_F(ZQBINThreads, AClientGetsItsIdJoinsPingsAndLeaves)
{
    Connect();
    EXPECT_EQ(oClient.GetLocalUserID(), 2u);
    EXPECT_EQ(oClient.GetNextUserID(), 7u);
    EXPECT_NE(oManager.GetGameUser(2), nullptr);

    // Join: the host's broadcast confirms it, and its 16s tell the client of every user.
    // The server and session chosen, as the mirror of the scripts' choice makes them.
    NetworkInfos& clientInfos = *oClientNetwork.GetNetworkInfos();
    clientInfos.hGameServers.AddEmpty(88);
    clientInfos.iCurrentServerID = 88;
    clientInfos.iCurrentSessionID = EngineCore::Crc32::Compute(EngineCore::String("Default"));
    pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandJoinSession);
    ASSERT_TRUE(RunUntil([&] { return clientInfos.iSessionStatus == 2 && oClient.GetGameUser(1) != nullptr; }))
        << "session status " << clientInfos.iSessionStatus << ", host user known " << (oClient.GetGameUser(1) != nullptr)
        << ", client running " << pClient->IsRunning() << ", host connections " << pHost->GetConnectionCount();

    // A ping measures the delay to the server.
    pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
    ASSERT_TRUE(RunUntil([&] { return clientInfos.hGameServers.Get(88)->fCurrentPingDelay > 0.0f; }));

    // Leaving removes the user from the host and drops the client's connection.
    pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandUserLeft);
    ASSERT_TRUE(RunUntil([&] { return oManager.GetGameUser(2) == nullptr && !pClient->IsRunning(); }));
    EXPECT_EQ(clientInfos.iSessionStatus, 0u);
    // The closed connection is seen and given up: the host keeps its two own.
    ASSERT_TRUE(RunUntil([&] { return pHost->GetConnectionCount() == 2u; }));
}

TEST_F(ZQBINThreads, ARefusedServerEndsTheClientThread)
{
    pClient->SetHost(EngineCore::String("127.0.0.1"), FreePort());
    ASSERT_TRUE(RunUntil([&] { return !pClient->IsRunning(); }));
    EXPECT_EQ(oClientNetwork.GetNetworkInfos()->iServerStatus, 0u);
}

TEST_F(ZQBINThreads, HostingStopsAndStartsDuringTraffic)
{
    Connect();
    for (int i = 0; i < 5; ++i)
    {
        pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
        pHost->RunOneFrame();
        pClient->RunOneFrame();
    }
    EXPECT_TRUE(pHost->CreateHost(0));
    EXPECT_FALSE(pHost->IsHosting());
    EXPECT_TRUE(pHost->CreateHost(ZQBINConnectionManager::kNoPort));
    pClient->SetHost(EngineCore::String(), ZQBINConnectionManager::kNoPort);
    EXPECT_FALSE(pClient->IsRunning());
}

// Each side's main thread runs its frames at a game's pace, the host's on a thread of
// its own: the ping the client's main thread queues, and the answer the host's main
// thread queues, wake the workers from their waits on the sockets and leave at once,
// rather than when a wait runs out (a whole slice, 100 ms, for each of the two).
TEST_F(ZQBINThreads, FramesQueuedByTheMainThreadsLeaveWithoutWaitingOutTheWorkersWaits)
{
    Connect();
    NetworkInfos& clientInfos = *oClientNetwork.GetNetworkInfos();
    clientInfos.hGameServers.AddEmpty(88);
    clientInfos.iCurrentServerID = 88;
    ServerInfos* server = clientInfos.hGameServers.Get(88);
    const auto frame = std::chrono::milliseconds(5);
    std::atomic<bool> stop{false};
    std::thread hostMain([&] {
        while (!stop.load())
        {
            pHost->RunOneFrame();
            std::this_thread::sleep_for(frame);
        }
    });
    constexpr size_t kTrips = 21;
    std::vector<std::chrono::steady_clock::duration> trips;
    for (size_t i = 0; i < kTrips; ++i)
    {
        // The answer sets the delay again.
        server->fCurrentPingDelay = -1.0f;
        const auto start = std::chrono::steady_clock::now();
        pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
        while (server->fCurrentPingDelay < 0.0f && std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
        {
            pClient->RunOneFrame();
            std::this_thread::sleep_for(frame);
        }
        if (server->fCurrentPingDelay < 0.0f)
            break;
        trips.push_back(std::chrono::steady_clock::now() - start);
    }
    stop = true;
    hostMain.join();
    ASSERT_EQ(trips.size(), kTrips) << "a ping went unanswered";
    std::sort(trips.begin(), trips.end());
    // Two waits run out would take two slices; even one is more than a round trip
    // needs with both main threads a frame late.
    EXPECT_LT(trips[kTrips / 2], std::chrono::milliseconds(100))
        << "median round trip " << std::chrono::duration<double, std::milli>(trips[kTrips / 2]).count() << " ms";
}

TEST_F(ZQBINThreads, AClientCutOffByTheHostReconnectsAndKeepsItsPlace)
{
    Connect();
    NetworkInfos& clientInfos = *oClientNetwork.GetNetworkInfos();
    clientInfos.hGameServers.AddEmpty(88);
    clientInfos.iCurrentServerID = 88;
    clientInfos.iCurrentSessionID = EngineCore::Crc32::Compute(EngineCore::String("Default"));
    pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandJoinSession);
    ASSERT_TRUE(RunUntil([&] { return clientInfos.iSessionStatus == 2 && oClient.GetGameUser(1) != nullptr; }));
    const uint32_t hostConnections = pHost->GetConnectionCount();

    // The host's side of the client's buffer connection goes; the client sees the
    // close, pauses, connects again and says who it is. (The lookup walks the list
    // under its lock; the connection found stays while the client is connected.)
    ZQBINRequest* cut = pHost->GetBufferRequestForUser(2);
    ASSERT_NE(cut, nullptr);
    cut->Disconnect();
    // Pings until one comes back: only a reconnected client's can.
    const float before = clientInfos.hGameServers.Get(88)->fCurrentPingDelay;
    auto lastPing = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(RunUntil([&] {
        if (clientInfos.hGameServers.Get(88)->fCurrentPingDelay != before)
            return true;
        if (std::chrono::steady_clock::now() - lastPing > std::chrono::milliseconds(200))
        {
            pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
            lastPing = std::chrono::steady_clock::now();
        }
        return false;
    })) << "host connections " << pHost->GetConnectionCount() << ", client running " << pClient->IsRunning();
    // The old connection is given up: the host holds as many as before.
    ASSERT_TRUE(RunUntil([&] { return pHost->GetConnectionCount() == hostConnections; }));

    EXPECT_TRUE(pClient->IsRunning());
    EXPECT_EQ(oClient.GetLocalUserID(), 2u);
    EXPECT_EQ(clientInfos.iSessionStatus, 2u);
    // Nobody was told that the user left: both users tables still hold both users.
    EXPECT_NE(oManager.GetGameUser(2), nullptr);
    EXPECT_NE(oClient.GetGameUser(1), nullptr);
    EXPECT_NE(oClient.GetGameUser(2), nullptr);
}

TEST_F(ZQBINThreads, APythonHostAnsweringLateIsWaitedForAndLeft)
{
    // The host answers every ping 300 ms late.
    PythonPeer server({FixtureScript("zqbin_peer.py"), "1", "0.3"});
    ASSERT_NE(server.Port(), 0) << "the Python host did not start";
    NetworkInfos& clientInfos = *oClientNetwork.GetNetworkInfos();
    clientInfos.hGameServers.AddEmpty(88);
    clientInfos.iCurrentServerID = 88;
    pClient->SetHost(EngineCore::String("127.0.0.1"), static_cast<uint16_t>(server.Port()));
    ASSERT_TRUE(RunUntil([&] { return oClient.GetLocalUserID() != 0; }));
    ServerInfos* entry = clientInfos.hGameServers.Get(88);
    entry->fCurrentPingDelay = -1.0f;
    pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
    ASSERT_TRUE(RunUntil([&] { return entry->fCurrentPingDelay >= 0.0f; }));
    EXPECT_GE(entry->fCurrentPingDelay, 0.25f);
    // The client leaves while the answer to its next ping is still on its way.
    pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
    for (int i = 0; i < 20; ++i)
    {
        pClient->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pClient->SetHost(EngineCore::String(), ZQBINConnectionManager::kNoPort);
    EXPECT_FALSE(pClient->IsRunning());
    EXPECT_EQ(clientInfos.iServerStatus, 0u);
    const std::string report = server.Finish();
    // The leave reached the host before the connection went.
    EXPECT_NE(report.find("recv S 2 2 ok"), std::string::npos) << report;
}

// Inside the namespace: a Python host on a private address takes the search's probe
// and answers it only long after; Reset stops the search at once.
TEST_F(ZQBINThreads, ALANSearchIsStoppedByResetInsideANamespace)
{
    if (!IsInsideNetworkNamespace())
        GTEST_SKIP() << "runs only inside its own network namespace (see the test that starts it)";
    ASSERT_TRUE(SetUpLoopback({"10.9.8.1/32"}));
    PythonPeer slow({FixtureScript("zqbin_peer.py"), "1", "600", "10.9.8.1"});
    ASSERT_NE(slow.Port(), 0) << "the Python host did not start";
    NetworkTimeLimits limits = oLimits;
    limits.fLANConnectSeconds = 30.0f;
    limits.fLANAnswerSeconds = 300.0f;
    oClientNetwork.SetTimeLimits(limits);
    NetworkInfos& infos = *oClientNetwork.GetNetworkInfos();
    infos.iNetworkStatus = NetworkInfos::kStatusPending;
    pClient->SearchLANServerOnPort(static_cast<uint16_t>(slow.Port()));
    // The probe reaches the host, which holds its answer.
    for (int i = 0; i < 50; ++i)
    {
        pClient->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(pClient->IsRunning());
    const auto before = std::chrono::steady_clock::now();
    pClient->Reset();
    const auto waited = std::chrono::steady_clock::now() - before;
    // Far less than the answer limit: the search gave up within a slice or so.
    EXPECT_LT(waited, std::chrono::seconds(60));
    EXPECT_EQ(infos.iNetworkStatus, NetworkInfos::kStatusNone);
    EXPECT_EQ(infos.hGameServers.GetCount(), 0u);
    const std::string report = slow.Finish();
    EXPECT_NE(report.find("recv S 0 256 ok"), std::string::npos) << "the probe never reached the host: " << report;
    if (!HasFailure())
        MarkRanInsideNetworkNamespace();
}

TEST(ZQBINThreadsNamespace, RunsTheStoppedSearchInANetworkNamespaceOfItsOwn)
{
    RunInsideNetworkNamespace("ZQBINThreads.ALANSearchIsStoppedByResetInsideANamespace");
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
