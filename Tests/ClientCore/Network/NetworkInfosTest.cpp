/*
 * Checks the server table of NetworkInfos and the NetworkManager functions that work out hosts,
 * ports, the machine's own address and the proxy. Servers are keyed by the CRC32 of their address,
 * so a lookup by id and one by address meet at the same entry. The address helpers are static and
 * run on plain strings and lists, while the proxy cases need a fresh manager each, because Init
 * reads the environment.
 */
#include "ClientCore/Network/NetworkInfos.h"

#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Platform/Sockets.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Crc32;
using EngineCore::String;
using Quarrion::Tests::ScopedEnvironment;

TEST(NetworkInformation, ServersComeIntoBeingThroughTheirIds)
{
    NetworkInfos infos;
    EXPECT_EQ(infos.GetEnvironnmentServer(), nullptr);
    EXPECT_EQ(infos.GetAuthenticateServer(), nullptr);
    EXPECT_EQ(infos.GetDataServer(), nullptr);
    // The three getters above ran with ids of 0 and added nothing to the table.
    EXPECT_EQ(infos.hHTTPServers.GetCount(), 0u);
    EXPECT_EQ(infos.iNetworkStatus + infos.iCurrentServerID + infos.iServerStatus + infos.iCurrentSessionID +
                  infos.iSessionStatus,
              0u);

    uint32_t key = Crc32::Compute(String("http://env.example/"));
    infos.iEnvironmentServerID = key;
    infos.iDataServerID = key;
    // No entry was added for this id, so the getter makes one, with port -1 as no address has
    // given it a port. The data server has the same id and therefore shares the entry.
    ServerInfos* environment = infos.GetEnvironnmentServer();
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->iID, key);
    EXPECT_EQ(environment->iPort, -1);
    EXPECT_EQ(infos.GetDataServer(), environment);
    EXPECT_EQ(infos.GetHTTPServer(key), environment);
    EXPECT_EQ(infos.GetHTTPServer(String("http://env.example/")), environment);

    ServerInfos* first = infos.AddHTTPServer(String("host.example"), String("a=1"));
    // Adding a known address again keeps its entry and replaces the cookie. The count is then 2:
    // the environment server and this host.
    ServerInfos* second = infos.AddHTTPServer(String("host.example"), String("b=2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(infos.hHTTPServers.GetCount(), 2u);
    EXPECT_STREQ(second->sSessionCookie.GetBuffer(), "b=2");
    EXPECT_STREQ(second->sAddress.GetBuffer(), "host.example");
    EXPECT_EQ(second->iID, Crc32::Compute(String("host.example")));
    EXPECT_EQ(infos.GetHTTPServer(String("host.example")), second);
    // A lookup by address does not create an entry: the empty address is found only after it has
    // been added, under id 0.
    EXPECT_EQ(infos.GetHTTPServer(String()), nullptr);
    EXPECT_EQ(infos.AddHTTPServer(String(), String())->iID, 0u);
    EXPECT_NE(infos.GetHTTPServer(String()), nullptr);
}

TEST(NetworkInformation, HostNamesAndPortsComeFromAddresses)
{
    struct Case
    {
        const char* sURL;
        const char* sHost;
        int iPort;
        bool bNoPath;
    };
    // The result is true when nothing follows the host and port. A missing port means 80, while
    // one that is empty, not fully numeric or above 65535 gives 0: 70000 must not wrap to 4464 as
    // it would in 16 bits.
    const Case cases[] = {
        {"http://host.example:8080/a", "host.example", 8080, false},
        {"http://host.example", "host.example", 80, true},
        {"host.example/x", "host.example", 80, false},
        {"http://host.example:70000/", "host.example", 0, false},
        {"http://host.example:8x/", "host.example", 0, false},
        {"http://host.example:/", "host.example", 0, false},
        {"http://host.example:65535", "host.example", 65535, true},
    };
    for (const Case& c : cases)
    {
        String host;
        // No case expects -5, so a port left unwritten by the call would show up.
        int port = -5;
        EXPECT_EQ(NetworkManager::GetHTTPHostName(String(c.sURL), host, port), c.bNoPath) << c.sURL;
        EXPECT_STREQ(host.GetBuffer(), c.sHost) << c.sURL;
        EXPECT_EQ(port, c.iPort) << c.sURL;
    }
    String host;
    int port = 0;
    // BuildHostName takes an address without a scheme and falls back to port 5354 instead of 80. A
    // port out of range gives 0 here too.
    NetworkManager::BuildHostName(String("game.example"), host, port);
    EXPECT_STREQ(host.GetBuffer(), "game.example");
    EXPECT_EQ(port, 5354);
    NetworkManager::BuildHostName(String("game.example:6000"), host, port);
    EXPECT_EQ(port, 6000);
    NetworkManager::BuildHostName(String("game.example:70000"), host, port);
    EXPECT_EQ(port, 0);
}

TEST(NetworkInformation, TheCurrentAddressIsTheLastPrivateOne)
{
    uint32_t home = 0;
    uint32_t office = 0;
    uint32_t lab = 0;
    uint32_t open = 0;
    uint32_t other = 0;
    ASSERT_TRUE(Platform::ParseIPv4("192.168.1.20", home));
    ASSERT_TRUE(Platform::ParseIPv4("10.2.3.4", office));
    ASSERT_TRUE(Platform::ParseIPv4("172.20.0.9", lab));
    ASSERT_TRUE(Platform::ParseIPv4("8.8.4.4", open));
    ASSERT_TRUE(Platform::ParseIPv4("192.168.2.1", other));
    struct Case
    {
        std::vector<uint32_t> aAddresses;
        const char* sExpected;
    };
    const Case cases[] = {
        {{home, office}, "10.2.3.4"},
        {{office, home}, "192.168.1.20"},
        {{lab, open}, "172.20.0.9"},
        {{open, other}, "machine"},
        {{0xFFFFFFFFu}, "machine"},
        {{}, "machine"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(NetworkManager::ChooseCurrentIP(String("machine"), c.aAddresses).GetBuffer(), c.sExpected);
}

TEST(NetworkInformation, TheSystemsProxyIsReadAtInit)
{
    struct Case
    {
        std::optional<std::string> sAllProxy;
        const char* sHost;
        int iPort;
    };
    // A proxy without a port gets 1080, and a manager that finds no proxy reports 1080 as well,
    // with an empty host. An address with a port but no host gives an empty host and -1, not the
    // 99 it names.
    const Case cases[] = {
        {"socks4://proxy.example:1234", "proxy.example", 1234},
        {"socks4://proxy.example", "proxy.example", 1080},
        {"socks5://:99", "", -1},
        {std::nullopt, "", 1080},
    };
    for (const Case& c : cases)
    {
        // Both variables must be in place before Init. SOCKS_PROXY is kept unset in every case, so
        // that only ALL_PROXY makes the difference.
        ScopedEnvironment all("ALL_PROXY", c.sAllProxy);
        ScopedEnvironment socks("SOCKS_PROXY", std::nullopt);
        NetworkManager network;
        EXPECT_EQ(network.GetHTTPConnectionManager(), nullptr);
        EXPECT_TRUE(network.Init(nullptr, nullptr));
        EXPECT_NE(network.GetHTTPConnectionManager(), nullptr);
        EXPECT_STREQ(network.GetProxyHost().GetBuffer(), c.sHost) << c.sAllProxy.value_or("(none)");
        EXPECT_EQ(network.GetProxyPort(), c.iPort) << c.sAllProxy.value_or("(none)");
    }
}

TEST(NetworkInformation, NoWakeUpServiceLeavesAnUnreachableHostUnreachable)
{
    NetworkManager network;
    EXPECT_FALSE(network.WakeUpConnection());
    static int calls = 0;
    // The counter reaches the callback through the user pointer registered with it, so the count
    // of 1 also shows that the pointer is passed on.
    network.SetNetwork_WakeUpConnectionCallback(
        [](void* user) {
            ++*static_cast<int*>(user);
            return true;
        },
        &calls);
    EXPECT_TRUE(network.WakeUpConnection());
    EXPECT_EQ(calls, 1);
    // Init is not called on this manager: its network information, client type 0 and proxy port
    // 1080 are there from construction.
    NetworkManager* made = NetworkManager::GetNewNetworkManager();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetNetworkInfos(), nullptr);
    EXPECT_EQ(made->GetClientType(), 0);
    EXPECT_EQ(made->GetProxyPort(), 1080);
    EXPECT_FALSE(made->IsStopped());
    // The caller owns the manager and gives it back through the engine's Memory, not with delete.
    EngineCore::Memory::Free(made, true);
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
