// The LAN search. Its targets are a pure function; the search itself probes the
// private networks of the machine's interfaces, so it runs only inside a network
// namespace of its own: the test runs its own program again under "unshare -rn",
// where it gives the loopback interface private and public addresses and brings it up.
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Platform/Sockets.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace Quarrion::ClientCore::Tests
{
namespace
{

constexpr const char* kInsideVariable = "QUARRION_IN_NETWORK_NAMESPACE";

uint32_t Address(const char* text)
{
    uint32_t address = 0;
    Platform::ParseIPv4(text, address);
    return address;
}

// Runs a program and waits for it; its exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& arguments, char** environment = environ)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = arguments;
    for (std::string& argument : copy)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t process = -1;
    if (posix_spawnp(&process, argv[0], nullptr, nullptr, argv.data(), environment) != 0)
        return -1;
    int status = 0;
    if (waitpid(process, &status, 0) != process || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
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
    if (!std::getenv(kInsideVariable))
        GTEST_SKIP() << "runs only inside its own network namespace (see the test that starts it)";
    for (const char* address : {"10.9.8.1/32", "192.168.1.7/32", "198.51.100.7/32"})
        ASSERT_EQ(RunProgram({"ip", "addr", "add", address, "dev", "lo"}), 0) << address;
    ASSERT_EQ(RunProgram({"ip", "link", "set", "lo", "up"}), 0);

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
        std::ofstream(std::getenv(kInsideVariable)) << "searched\n";
}

TEST(ZQBINLANSearchNamespace, RunsTheSearchInANetworkNamespaceOfItsOwn)
{
    if (std::getenv(kInsideVariable))
        GTEST_SKIP() << "already inside the namespace";
    if (RunProgram({"unshare", "-rn", "true"}) != 0)
        GTEST_SKIP() << "unshare cannot make a network namespace here: the LAN search is not run";
    Quarrion::Tests::TemporaryFolder folder;
    const std::string marker = (folder.GetPath() / "searched").string();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(std::string(kInsideVariable) + "=" + marker);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> pointers;
    for (std::string& entry : environment)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    EXPECT_EQ(RunProgram({"unshare", "-rn", self,
                   "--gtest_filter=ZQBINLANSearch.FindsTheHostsOfPrivateNetworksInsideANamespace"},
                  pointers.data()),
              0);
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the search did not run inside the namespace";
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
