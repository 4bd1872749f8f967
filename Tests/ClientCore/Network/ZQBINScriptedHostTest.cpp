// An engine client of a Python ZQBIN host that plays a script of system messages once
// it has answered the client's hello (zqbin_script_host.py).
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

constexpr uint32_t kServerID = 93;
constexpr uint32_t kClientUser = 2;

class ZQBINScriptedHost : public ClientGameManager
{
protected:
    void TearDown() override
    {
        if (pConnections)
            pConnections->Reset();
        ClientGameManager::TearDown();
    }

    // Connects the fixture's managers (with a game) to a scripted host playing the
    // steps; false when the hello was not answered.
    bool Connect(const std::vector<std::string>& steps)
    {
        std::vector<std::string> arguments = {FixtureScript("zqbin_script_host.py"), std::to_string(kClientUser)};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        pHost = std::make_unique<PythonPeer>(arguments);
        if (pHost->Port() == 0)
            return false;
        Bind();
        NetworkTimeLimits limits;
        limits.fConnectSeconds = 5.0f;
        oNetwork.SetTimeLimits(limits);
        pConnections = oNetwork.GetZQBINConnectionManager();
        Infos().hGameServers.AddEmpty(kServerID);
        Infos().iCurrentServerID = kServerID;
        Infos().iCurrentSessionID = 7;
        pConnections->SetHost(EngineCore::String("127.0.0.1"), static_cast<uint16_t>(pHost->Port()));
        return RunUntil([&] { return oManager.GetLocalUserID() == kClientUser; });
    }
    bool RunUntil(const std::function<bool()>& condition) { return RunManagersUntil({pConnections}, condition); }
    NetworkInfos& Infos() { return *oNetwork.GetNetworkInfos(); }
    static std::string Step(const std::string& frame) { return "send:" + ToHex(frame); }

    std::unique_ptr<PythonPeer> pHost;
    ZQBINConnectionManager* pConnections = nullptr;
};

// The host's drop (1024) takes the client out of its server and session: both
// statuses fall to 0, while the connection itself stays.
TEST_F(ZQBINScriptedHost, ADropClearsTheServerAndSessionStatuses)
{
    // The drop, then a scene change about user 500 that shows the drop was read.
    ASSERT_TRUE(Connect({Step(ZQBINFrame('S', kClientUser, MessageBuilder::kServerCommandDrop, "")), "users:16:500:1"}));
    ASSERT_TRUE(RunUntil([&] { return oManager.GetGameUser(500) != nullptr; }));
    EXPECT_EQ(Infos().iServerStatus, 0u);
    EXPECT_EQ(Infos().iSessionStatus, 0u);
    EXPECT_TRUE(pConnections->IsRunning());
    EXPECT_TRUE(pConnections->GetBufferRequest()->Connected());
}

// Without the drop the same script leaves the client connected: the statuses above
// come from the drop alone.
TEST_F(ZQBINScriptedHost, WithoutADropTheStatusesStayConnected)
{
    ASSERT_TRUE(Connect({"users:16:500:1"}));
    ASSERT_TRUE(RunUntil([&] { return oManager.GetGameUser(500) != nullptr; }));
    EXPECT_EQ(Infos().iServerStatus, 2u);
    EXPECT_EQ(Infos().iSessionStatus, 2u);
}

// A host that names ever more unknown users (joins, scene changes, scene leaves) adds
// them up to the table's bound, and the refusal is logged once.
TEST_F(ZQBINScriptedHost, TheUsersAPeerNamesAreBoundedWithOneWarning)
{
    const uint32_t each = GameManager::kMaxGameUsers;
    ASSERT_TRUE(Connect({"users:1:1000:" + std::to_string(each), "users:16:" + std::to_string(1000 + each) + ":" +
                                                                      std::to_string(each),
                         "users:32:" + std::to_string(1000 + 2 * each) + ":" + std::to_string(each),
                         // A scene change about the first user: everything before it was read.
                         "users:16:1000:1"}));
    ASSERT_TRUE(RunUntil([&] {
        const GameUser* user = oManager.GetGameUser(1000);
        return user && user->iSceneID == 1;
    })) << oManager.GetGameUserCount() << " users";
    EXPECT_EQ(oManager.GetGameUserCount(), GameManager::kMaxGameUsers);
    // The local user came first; the others in the order they were named.
    EXPECT_NE(oManager.GetGameUser(kClientUser), nullptr);
    EXPECT_NE(oManager.GetGameUser(1000 + GameManager::kMaxGameUsers - 2), nullptr);
    EXPECT_EQ(oManager.GetGameUser(1000 + GameManager::kMaxGameUsers - 1), nullptr);
    EXPECT_EQ(oManager.GetGameUser(1000 + 2 * each), nullptr);
    pConnections->Reset();
    size_t refusals = 0;
    for (const std::string& warning : oRecorder.Names("warning: "))
        refusals += warning.find("users already, user") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 1u);

    // A user leaving makes room for one more, and a later refusal is logged again.
    oManager.RemoveGameUser(1000);
    EXPECT_TRUE(oManager.AddNewGameUser(5000, 0));
    EXPECT_FALSE(oManager.AddNewGameUser(5001, 0));
    refusals = 0;
    for (const std::string& warning : oRecorder.Names("warning: "))
        refusals += warning.find("users already, user") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 2u);
}

// A host that names the client's own user (a join, a scene) before it answers the
// client's hello makes the client add a remote user under that id first; the answer
// then gives the id to the local player, which takes it over: the current player is
// the local one under the id, and no remote player of the id is left.
TEST_F(ZQBINScriptedHost, TheLocalPlayerTakesOverItsIdFromAUserNamedBeforeTheAnswer)
{
    const std::string scene = ZQBINFrame('S', kClientUser, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(3).sBytes);
    ASSERT_TRUE(Connect({"users:1:" + std::to_string(kClientUser) + ":1", Step(scene), "answer"}));
    EngineCore::GamePlayer* local = pGame->GetPlayer(pGame->GetCurrentPlayerID());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(pGame->GetCurrentPlayerID(), kClientUser);
    EXPECT_EQ(pGame->GetDefaultPlayerID(), kClientUser);
    EXPECT_TRUE(local->IsLocal());
    EXPECT_EQ(pGame->GetPlayers().GetCount(), 1u);
    const GameUser* user = oManager.GetGameUser(kClientUser);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->pPlayer, nullptr);
    EXPECT_EQ(oRecorder.Names("message: Changed default user ID from 00000000 to 0x00000002").size(), 1u);
    EXPECT_EQ(pConnections->GetBufferRequest()->GetUserID(), kClientUser);
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
