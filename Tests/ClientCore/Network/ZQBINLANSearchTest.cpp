// The LAN search. Its targets are a pure function; the search itself probes the
// private networks of the machine's interfaces, so it runs only inside a network
// namespace of its own: the test runs its own program again under "unshare -rn",
// where it gives the loopback interface private and public addresses and brings it up,
// and a host (a second manager or the Python ZQBIN host) listens.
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
protected:
    // Searches the port with a network manager of its own and shortened limits, running
    // the host's main side too when there is one; the names of the servers found, in
    // order. The status turns to finished only once every private network has been
    // probed: the servers are all there when it does, and the table changes no more.
    std::vector<std::string> Search(uint16_t port, ZQBINConnectionManager* host)
    {
        NetworkManager searchNetwork;
        GameManager searchGames;
        searchNetwork.Init(&oKernel, &searchGames);
        searchGames.Init(&searchNetwork);
        NetworkTimeLimits limits;
        limits.fLANConnectSeconds = 5.0f;
        limits.fLANAnswerSeconds = 5.0f;
        searchNetwork.SetTimeLimits(limits);
        ZQBINConnectionManager* search = searchNetwork.GetZQBINConnectionManager();
        NetworkInfos& infos = *searchNetwork.GetNetworkInfos();
        infos.iNetworkStatus = NetworkInfos::kStatusPending;
        search->SearchLANServerOnPort(port);
        auto runFrame = [&] {
            if (host)
                host->RunOneFrame();
            search->RunOneFrame();
        };
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (infos.iNetworkStatus == NetworkInfos::kStatusPending && std::chrono::steady_clock::now() < end)
        {
            runFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(infos.iNetworkStatus, NetworkInfos::kStatusSearchFinished);
        const uint32_t countWhenFinished = infos.hGameServers.GetCount();
        // The statuses settle once the search's pass has ended.
        for (int i = 0; i < 50; ++i)
        {
            runFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(infos.iNetworkStatus, NetworkInfos::kStatusSearchFinished);
        EXPECT_EQ(infos.hGameServers.GetCount(), countWhenFinished)
            << "the status turned to finished before the search ended";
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
        search->Reset();
        return found;
    }
};

// Inside the namespace: a host listens, a second manager searches.
TEST_F(ZQBINLANSearch, FindsTheHostsOfPrivateNetworksInsideANamespace)
{
    if (!IsInsideNetworkNamespace())
        GTEST_SKIP() << "runs only inside its own network namespace (see the test that starts it)";
    ASSERT_TRUE(SetUpLoopback({"10.9.8.1/32", "192.168.1.7/32", "198.51.100.7/32"}));
    ZQBINConnectionManager* host = oNetwork.GetZQBINConnectionManager();
    const uint16_t port = 25354;
    ASSERT_TRUE(host->CreateHost(port));
    EXPECT_EQ(Search(port, host), (std::vector<std::string>{"10.9.8.1", "192.168.1.7"}));
    host->Reset();
    // Tells the test outside that the search ran here.
    if (!HasFailure())
        MarkRanInsideNetworkNamespace();
}

// Inside the namespace: a Python host listening at every address answers the probe at
// once on 10.9.8.1 and 300 ms late on 10.9.8.5. The search waits for every probe it
// pinged, not only for the quickest answer.
TEST_F(ZQBINLANSearch, WaitsForTheServersThatAnswerLateInsideANamespace)
{
    if (!IsInsideNetworkNamespace())
        GTEST_SKIP() << "runs only inside its own network namespace (see the test that starts it)";
    ASSERT_TRUE(SetUpLoopback({"10.9.8.1/32", "192.168.1.7/32", "198.51.100.7/32", "10.9.8.5/32"}));
    PythonPeer peer({FixtureScript("zqbin_peer.py"), "1", "0.3", "0.0.0.0", "0", "10.9.8.5"});
    ASSERT_NE(peer.Port(), 0) << "the Python host did not start";
    EXPECT_EQ(Search(static_cast<uint16_t>(peer.Port()), nullptr),
              (std::vector<std::string>{"10.9.8.1", "10.9.8.5", "192.168.1.7"}));
    // Each private interface's network was probed once: 10.9.8.0/24 twice (its two
    // addresses), 192.168.1.0/24 once; each probe is a ping for user 0.
    const std::string report = peer.Finish();
    EXPECT_EQ(CountOf(report, "recv "), 5u) << report;
    EXPECT_EQ(CountOf(report, "recv S 0 256 ok"), 5u) << report;
    if (!HasFailure())
        MarkRanInsideNetworkNamespace();
}

TEST(ZQBINLANSearchNamespace, RunsTheSearchInANetworkNamespaceOfItsOwn)
{
    RunInsideNetworkNamespace("ZQBINLANSearch.FindsTheHostsOfPrivateNetworksInsideANamespace");
}

TEST(ZQBINLANSearchNamespace, RunsTheLateAnswerSearchInANetworkNamespaceOfItsOwn)
{
    RunInsideNetworkNamespace("ZQBINLANSearch.WaitsForTheServersThatAnswerLateInsideANamespace");
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
