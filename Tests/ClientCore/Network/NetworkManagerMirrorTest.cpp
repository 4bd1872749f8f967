// The network manager's mirror of its network information into the kernel's, its
// reset and its kernel callbacks, with a real kernel and game manager.
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Kernel;

class NetworkMirror : public ClientGameManager
{
protected:
    void SetUp() override
    {
        ClientGameManager::SetUp();
        pK = oKernel.GetNetworkInfos();
        pC = oNetwork.GetNetworkInfos();
        ASSERT_NE(pK, nullptr);
        ASSERT_NE(pC, nullptr);
        pK->hServers.RemoveAll(true);
        pK->sEnvironmentURL.Empty();
        pK->iCurrentServerID = pK->iCurrentServerStatus = pK->iCurrentSessionID = pK->iCurrentSessionStatus = 0;
    }
    Kernel::NetworkInfos* pK = nullptr;
    NetworkInfos* pC = nullptr;
};

TEST_F(NetworkMirror, TheScriptsChoicesAndTheNetworksAnswersMeet)
{
    // The same server id with status 1 takes the client's status.
    pC->iCurrentServerID = 5;
    pC->iServerStatus = 2;
    pK->iCurrentServerID = 5;
    pK->iCurrentServerStatus = 1;
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(pK->iCurrentServerStatus, 2u);

    // A session chosen before the server connects stays at 1 and sends nothing.
    pC->iServerStatus = 1;
    pK->iCurrentSessionID = 9;
    pK->iCurrentSessionStatus = 1;
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(pK->iCurrentSessionStatus, 1u);
    EXPECT_EQ(pC->iCurrentSessionID, 0u);
    EXPECT_EQ(oNetwork.GetZQBINConnectionManager()->GetBufferRequest()->GetPendingOutputSize(), 0u);

    // Equal counts are never synchronised; a longer kernel table is.
    pC->hGameServers.AddEmpty(1);
    pK->hServers.AddEmpty(2);
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(pC->hGameServers.Get(2), nullptr);
    pK->hServers.AddEmpty(3);
    pK->hServers.Get(3)->sName = EngineCore::String("10.1.2.3:6000");
    oNetwork.UpdateNetworkInfos();
    ASSERT_NE(pC->hGameServers.Get(3), nullptr);
    EXPECT_EQ(pC->hGameServers.Get(3)->sAddress, "10.1.2.3");
    EXPECT_EQ(pC->hGameServers.Get(3)->iPort, 6000);

    // A new environment address makes the server, the POST flag and an empty cookie.
    pK->sEnvironmentURL = EngineCore::String("http://env.example/");
    oManager.SetEnvironmentMethod(0);
    oNetwork.UpdateNetworkInfos();
    const uint32_t id = EngineCore::Crc32::Compute(pK->sEnvironmentURL);
    EXPECT_EQ(pC->iEnvironmentServerID, id);
    EXPECT_EQ(pC->iDataServerID, id);
    ASSERT_NE(pC->GetEnvironnmentServer(), nullptr);
    EXPECT_EQ(pC->GetEnvironnmentServer()->sAddress, "http://env.example/");
    EXPECT_TRUE(pC->GetEnvironnmentServer()->sSessionCookie.IsEmpty());
    EXPECT_EQ(oManager.GetEnvironmentMethod(), 1u);
}

TEST_F(NetworkMirror, ResetEmptiesBothSidesButTheEnvironmentAddress)
{
    pC->hGameServers.AddEmpty(4);
    pC->iNetworkStatus = 2;
    pC->iAuthenticationServerID = 77;
    pK->hServers.AddEmpty(4);
    pK->sEnvironmentURL = EngineCore::String("http://env.example/");
    EXPECT_TRUE(oNetwork.Reset(false));
    EXPECT_TRUE(oNetwork.IsStopped());
    EXPECT_EQ(pC->hGameServers.GetCount(), 0u);
    EXPECT_EQ(pK->hServers.GetCount(), 0u);
    EXPECT_EQ(pC->iNetworkStatus, 0u);
    EXPECT_EQ(pC->iAuthenticationServerID, 77u);
    // The mirror made the environment server again from the address that stayed.
    EXPECT_EQ(pC->iEnvironmentServerID, EngineCore::Crc32::Compute(pK->sEnvironmentURL));
    EXPECT_FALSE(oNetwork.Reset(true));
    EXPECT_FALSE(oNetwork.IsStopped());
}

TEST_F(NetworkMirror, TheKernelCallbacksReachTheManagerUntilItGoes)
{
    const uint16_t port = FreePort();
    {
        NetworkManager other;
        GameManager games;
        other.Init(&oKernel, &games);
        games.Init(&other);
        oKernel.NetworkCreateHost(port);
        EXPECT_TRUE(other.GetZQBINConnectionManager()->IsHosting());
        oKernel.NetworkCreateHost(0);
        EXPECT_FALSE(other.GetZQBINConnectionManager()->IsHosting());
    }
    // The manager that went took its callbacks with it.
    oKernel.NetworkCreateHost(port);
    oKernel.NetworkDisconnect();
    EXPECT_FALSE(oNetwork.GetZQBINConnectionManager()->IsHosting());
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
