// The LAN search. Its targets are a pure function; the search itself probes the
// private networks of the machine's interfaces, so it runs only inside a network
// namespace of its own: the test runs its own program again under "unshare -rn",
// where it gives the loopback interface private and public addresses and brings it up.
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Platform/Sockets.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkNamespace.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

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

uint32_t Address(const char* text)
{
    uint32_t address = 0;
    Platform::ParseIPv4(text, address);
    return address;
}

TEST(ZQBINLANSearchTargets, OnlyHostsOneTo246OfPrivateNetworksButHost127)
{
    for (const char* text : {"10.9.8.1", "172.20.1.9", "192.168.0.33", "192.168.1.7"})
    {
        std::vector<uint32_t> targets = ZQBINConnectionManager::GetLANSearchTargets(Address(text));
        ASSERT_EQ(targets.size(), 245u) << text;
        const uint32_t network = Address(text) & 0xFFFFFF00u;
        for (uint32_t target : targets)
        {
            EXPECT_EQ(target & 0xFFFFFF00u, network) << text;
            EXPECT_GE(target & 0xFF, 1u);
            EXPECT_LE(target & 0xFF, 246u);
            EXPECT_NE(target & 0xFF, 127u);
        }
    }
    for (const char* text : {"127.0.0.1", "198.51.100.7", "192.168.2.1", "172.32.0.1", "11.0.0.1"})
        EXPECT_TRUE(ZQBINConnectionManager::GetLANSearchTargets(Address(text)).empty()) << text;
}

class ZQBINLANSearch : public ClientGameManager
{
};

// Inside the namespace: a host listens, a second manager searches.
TEST_F(ZQBINLANSearch, FindsTheHostsOfPrivateNetworksInsideANamespace)
{
    if (!IsInsideNetworkNamespace())
        GTEST_SKIP() << "runs only inside its own network namespace (see the test that starts it)";
    ASSERT_TRUE(SetUpLoopback({"10.9.8.1/32", "192.168.1.7/32", "198.51.100.7/32"}));

    NetworkManager searchNetwork;
    GameManager searchGames;
    searchNetwork.Init(&oKernel, &searchGames);
    searchGames.Init(&searchNetwork);
    NetworkTimeLimits limits;
    limits.fLANConnectSeconds = 5.0f;
    limits.fLANAnswerSeconds = 5.0f;
    searchNetwork.SetTimeLimits(limits);
    ZQBINConnectionManager* host = oNetwork.GetZQBINConnectionManager();
    ZQBINConnectionManager* search = searchNetwork.GetZQBINConnectionManager();
    const uint16_t port = 25354;
    ASSERT_TRUE(host->CreateHost(port));

    NetworkInfos& infos = *searchNetwork.GetNetworkInfos();
    infos.iNetworkStatus = NetworkInfos::kStatusPending;
    search->SearchLANServerOnPort(port);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (infos.iNetworkStatus == NetworkInfos::kStatusPending && std::chrono::steady_clock::now() < end)
    {
        host->RunOneFrame();
        search->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The statuses settle once the search's pass has ended.
    for (int i = 0; i < 50; ++i)
    {
        host->RunOneFrame();
        search->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(infos.iNetworkStatus, NetworkInfos::kStatusSearchFinished);
    std::vector<std::string> found;
    for (uint32_t i = 0; i < infos.hGameServers.GetCount(); ++i)
    {
        const ServerInfos* server = infos.hGameServers.GetAt(i);
        found.push_back(server->sName.GetBuffer());
        EXPECT_EQ(server->iPort, port);
        EXPECT_EQ(server->iID, EngineCore::Crc32::Compute(server->sName));
        EXPECT_EQ(server->sSessionCookie, "Default");
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"10.9.8.1", "192.168.1.7"}));
    search->Reset();
    host->Reset();
    // Tells the test outside that the search ran here.
    if (!HasFailure())
        MarkRanInsideNetworkNamespace();
}

// Inside the namespace: a Python host answers the probe on 10.9.8.1 at once and on
// 10.9.8.5 only after 300 ms; the search waits for both.
TEST_F(ZQBINLANSearch, WaitsForEveryProbeToAnswerInsideANamespace)
{
    if (!IsInsideNetworkNamespace())
        GTEST_SKIP() << "runs only inside its own network namespace (see the test that starts it)";
    ASSERT_TRUE(SetUpLoopback({"10.9.8.1/32", "10.9.8.5/32"}));
    PythonPeer host({FixtureScript("zqbin_peer.py"), "1", "10.9.8.5=0.3", "0.0.0.0"});
    ASSERT_NE(host.Port(), 0) << "the Python host did not start";
    const uint16_t port = static_cast<uint16_t>(host.Port());
    NetworkTimeLimits limits;
    limits.fLANConnectSeconds = 5.0f;
    limits.fLANAnswerSeconds = 5.0f;
    oNetwork.SetTimeLimits(limits);
    ZQBINConnectionManager* search = oNetwork.GetZQBINConnectionManager();
    NetworkInfos& infos = *oNetwork.GetNetworkInfos();
    infos.iNetworkStatus = NetworkInfos::kStatusPending;
    search->SearchLANServerOnPort(port);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((infos.iNetworkStatus == NetworkInfos::kStatusPending || search->IsRunning()) &&
           std::chrono::steady_clock::now() < end)
    {
        search->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    search->RunOneFrame();
    EXPECT_EQ(infos.iNetworkStatus, NetworkInfos::kStatusSearchFinished);
    std::vector<std::string> found;
    for (uint32_t i = 0; i < infos.hGameServers.GetCount(); ++i)
        found.push_back(infos.hGameServers.GetAt(i)->sName.GetBuffer());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"10.9.8.1", "10.9.8.5"}));
    search->Reset();
    const std::string report = host.Finish();
    EXPECT_NE(report.find("recv S 0 256 ok"), std::string::npos) << report;
    if (!HasFailure())
        MarkRanInsideNetworkNamespace();
}

TEST(ZQBINLANSearchNamespace, RunsTheSearchInANetworkNamespaceOfItsOwn)
{
    RunInsideNetworkNamespace("ZQBINLANSearch.FindsTheHostsOfPrivateNetworksInsideANamespace");
}

TEST(ZQBINLANSearchNamespace, RunsTheSlowAnswerInANetworkNamespaceOfItsOwn)
{
    RunInsideNetworkNamespace("ZQBINLANSearch.WaitsForEveryProbeToAnswerInsideANamespace");
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
