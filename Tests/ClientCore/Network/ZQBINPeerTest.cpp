// Two clients of the engine meet through a Python ZQBIN host written from the
// protocol's tables: what one client sends crosses the Python host to the other, and
// both ends check the bytes.
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "Platform/Sockets.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::CommandBuffer;

constexpr uint32_t kServerID = 88;

std::string Bytes(const Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetDataSize());
}

std::string Frame(char kind, uint32_t user, uint32_t target, const std::string& payload)
{
    return "QMN3" + std::string(1, kind) +
           ByteWriter().U32(static_cast<uint32_t>(payload.size())).U32(user).U32(target).sBytes + payload;
}

// One frame as the Python host reported it.
struct Received
{
    std::string sKind;
    uint32_t iUser = 0;
    uint32_t iTarget = 0;
    std::string sVerdict;
    std::string sHex;
};

std::vector<Received> ParseReport(const std::string& report)
{
    std::vector<Received> frames;
    std::istringstream lines(report);
    std::string word;
    while (lines >> word)
    {
        if (word != "recv")
            continue;
        Received frame;
        lines >> frame.sKind >> frame.iUser >> frame.iTarget >> frame.sVerdict >> frame.sHex;
        frames.push_back(frame);
    }
    return frames;
}

// A client of the Python host: its network and game managers, its server chosen.
struct Client
{
    NetworkManager& rNetwork;
    GameManager& rGames;
    ZQBINConnectionManager* pConnections = nullptr;

    Client(NetworkManager& network, GameManager& games, const NetworkTimeLimits& limits)
        : rNetwork(network), rGames(games)
    {
        rNetwork.SetTimeLimits(limits);
        pConnections = rNetwork.GetZQBINConnectionManager();
        rNetwork.GetNetworkInfos()->hGameServers.AddEmpty(kServerID);
        rNetwork.GetNetworkInfos()->iCurrentServerID = kServerID;
    }
    ~Client() { pConnections->Reset(); }
    ServerInfos* Server() { return rNetwork.GetNetworkInfos()->hGameServers.Get(kServerID); }
};

class ZQBINPythonPeer : public ClientGameManager
{
protected:
    void SetUp() override
    {
        ClientGameManager::SetUp();
        oLimits.fFailurePauseSeconds = 0.2f;
        oLimits.fConnectSeconds = 5.0f;
    }

    // Runs the clients' main sides until the condition holds; false after a minute.
    static bool RunUntil(const std::vector<Client*>& clients, const std::function<bool()>& condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end)
        {
            for (Client* client : clients)
                client->pConnections->RunOneFrame();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // A ping answered: everything the client queued before it has been handled.
    static bool PingAnswered(Client& client)
    {
        client.Server()->fCurrentPingDelay = -1.0f;
        client.pConnections->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
        return RunUntil({&client}, [&] { return client.Server()->fCurrentPingDelay >= 0.0f; });
    }

    NetworkTimeLimits oLimits;
};

TEST_F(ZQBINPythonPeer, AIScenesAndVoiceCrossThePythonHostByteForByte)
{
    PythonPeer host({FixtureScript("zqbin_peer.py"), "1"});
    ASSERT_NE(host.Port(), 0) << "the Python host did not start";
    const uint16_t port = static_cast<uint16_t>(host.Port());

    // The receiver connects first (user 2) and says it is in scene 5.
    NetworkManager receiverNetwork;
    GameManager receiverGames;
    receiverNetwork.Init(&oKernel, &receiverGames);
    receiverGames.Init(&receiverNetwork);
    Client receiver(receiverNetwork, receiverGames, oLimits);
    receiver.pConnections->SetHost(EngineCore::String("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil({&receiver}, [&] { return receiver.rGames.GetLocalUserID() != 0; }));
    const uint32_t receiverID = receiver.rGames.GetLocalUserID();
    EXPECT_EQ(receiverID, 2u);
    const std::string inScene = Frame('S', receiverID, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(5).sBytes);
    receiver.pConnections->GetBufferRequest()->QueueOutput(static_cast<uint32_t>(inScene.size()), inScene.data());
    ASSERT_TRUE(PingAnswered(receiver));

    // The sender (the fixture's managers with a game) connects as user 3 and lists
    // the receiver for its voice.
    Bind();
    Client sender(oNetwork, oManager, oLimits);
    sender.pConnections->SetHost(EngineCore::String("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil({&sender}, [&] { return sender.rGames.GetLocalUserID() != 0; }));
    const uint32_t senderID = sender.rGames.GetLocalUserID();
    EXPECT_EQ(senderID, 3u);
    EngineCore::GamePlayer* player = pGame->GetPlayer(pGame->GetCurrentPlayerID());
    ASSERT_NE(player, nullptr);
    player->AddUserToSoundDiffusionList(receiverID);
    sender.pConnections->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandSoundDiffusionList);
    ASSERT_TRUE(PingAnswered(sender));

    // A user event to the receiver and a scene event to scene 5, by the game manager's
    // path for distant messages; a voice frame on the stream connection.
    oKernel.GetNetworkInfos()->iCurrentServerStatus = EngineCore::Kernel::NetworkInfos::kConnectionStatusConnected;
    const std::string userEvent = UserEventRecord(receiverID, "Hud", 1, StringArgument("onHit"));
    std::string sceneEvent = UserEventRecord(5, "Hud", 1, StringArgument("onWave"));
    sceneEvent[2] = 34;
    for (const std::string& record : {userEvent, sceneEvent})
    {
        CommandBuffer queue;
        queue.GetBuffer().AddData(static_cast<uint32_t>(record.size()), record.data());
        // A user event is taken; a scene event stays for the scene's own users too.
        sender.rGames.SendAIMetaMessage(&queue);
        EXPECT_EQ(queue.GetCursor(), record[2] == 17 ? record.size() : 0u);
    }
    Buffer voice;
    voice.AddData(6, "\x01\x02\x03\x04\x05\x06");
    ASSERT_TRUE(MessageBuilder::BuildAudioStream_BIN(&voice, senderID, 0, (1u << 16) | 8000u, &voice));
    EngineCore::Array<uint32_t> listeners;
    listeners.Add(receiverID);
    sender.pConnections->SendStreamToUsers(listeners, voice);

    // The receiver's connection, its main side not run: what arrived stays in its inputs.
    ZQBINRequest* in = receiver.pConnections->GetBufferRequest();
    std::string retyped = sceneEvent;
    retyped[2] = 17;
    std::memcpy(&retyped[3], &receiverID, sizeof(receiverID));
    const std::string expectedAI = userEvent + retyped;
    ASSERT_TRUE(RunUntil({&sender}, [&] {
        in->GetInputAIMessages();
        in->GetInputStream();
        return in->GetAIInput().GetDataSize() >= expectedAI.size() && in->GetStreamInput().GetDataSize() >= voice.GetDataSize();
    })) << "AI bytes " << in->GetAIInput().GetDataSize() << ", voice bytes " << in->GetStreamInput().GetDataSize();
    EXPECT_EQ(ToHex(Bytes(in->GetAIInput().GetBuffer())), ToHex(expectedAI));
    EXPECT_EQ(ToHex(Bytes(in->GetStreamInput())), ToHex(Bytes(voice)));

    // The Python host saw every frame well formed, the sender's as the engine built them.
    std::vector<Received> frames = ParseReport(host.Finish());
    ASSERT_FALSE(frames.empty());
    std::map<std::string, std::string> bySender;
    for (const Received& frame : frames)
    {
        EXPECT_EQ(frame.sVerdict, "ok") << frame.sKind << " " << frame.iTarget << " " << frame.sHex;
        if (frame.iUser == senderID && frame.sKind != "S")
            bySender[frame.sKind] = frame.sHex;
    }
    EXPECT_EQ(bySender["M"], ToHex(Frame('M', senderID, receiverID, userEvent)));
    EXPECT_EQ(bySender["B"], ToHex(Frame('B', senderID, 5, sceneEvent)));
    EXPECT_EQ(bySender["N"], ToHex(Bytes(voice)));
    EXPECT_EQ(bySender.size(), 3u);
    oKernel.GetNetworkInfos()->iCurrentServerStatus = 0;
    // The voice builder's working copy is the process's own.
    MessageBuilder::FreeProcessBuffers();
}

// The host's side of the id claims: Python clients from two loopback addresses.
TEST_F(ZQBINPythonPeer, AnIdIsTakenOverOnlyFromTheAddressThatHoldsIt)
{
    Bind();
    oManager.SetLocalUserID(1);
    oManager.SetNextUserID(1);
    ZQBINConnectionManager* host = oNetwork.GetZQBINConnectionManager();
    oNetwork.SetTimeLimits(oLimits);
    int error = 0;
    int probe = Platform::CreateTCPSocket(error);
    Platform::BindAnyAddress(probe, 0, error);
    const uint16_t port = Platform::GetLocalPort(probe);
    Platform::CloseSocket(probe);
    ASSERT_TRUE(host->CreateHost(port));
    const std::string game = std::to_string(oManager.GetGameID());
    auto client = [&](const char* source, uint32_t user) {
        return std::make_unique<PythonPeer>(std::vector<std::string>{
            FixtureScript("zqbin_client.py"), std::to_string(port), source, std::to_string(user), game});
    };
    auto runHostUntil = [&](const std::function<bool()>& condition) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end)
        {
            host->RunOneFrame();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    uint32_t loopback = 0;
    Platform::ParseIPv4("127.0.0.1", loopback);

    // The first client gets user 2.
    auto first = client("127.0.0.1", 0);
    ASSERT_NE(first->Port(), 0) << "the Python client did not start";
    ASSERT_TRUE(runHostUntil([&] { return host->GetBufferRequestForUser(2) != nullptr; }));
    ZQBINRequest* held = host->GetBufferRequestForUser(2);
    const uint32_t connections = host->GetConnectionCount();

    // From another address the claim is ignored: the id stays with the first client.
    auto stranger = client("127.0.0.2", 2);
    ASSERT_NE(stranger->Port(), 0) << "the Python client did not start";
    ASSERT_TRUE(runHostUntil([&] { return oRecorder.Names("warning: A client from another address claims the id of user 2").size() == 1; }));
    EXPECT_EQ(host->GetBufferRequestForUser(2), held);
    EXPECT_EQ(held->GetPeerAddress(), loopback);

    // From the same address it is the client again: the older connection goes, and
    // nobody hears that the user left.
    auto again = client("127.0.0.1", 2);
    ASSERT_NE(again->Port(), 0) << "the Python client did not start";
    // (The new connection exists before the old one goes: they never share an address.)
    ASSERT_TRUE(runHostUntil([&] {
        ZQBINRequest* now = host->GetBufferRequestForUser(2);
        return now && now != held;
    }));
    ZQBINRequest* taken = host->GetBufferRequestForUser(2);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(host->GetConnectionCount(), connections + 1);
    EXPECT_TRUE(taken->IsIdentified());
    EXPECT_NE(oManager.GetGameUser(2), nullptr);
    const std::string firstReport = first->Finish();
    EXPECT_NE(firstReport.find("closed"), std::string::npos) << firstReport;
    const std::string strangerReport = stranger->Finish();
    const std::string leave = "recv S 2 2 ";
    EXPECT_EQ(strangerReport.find(leave), std::string::npos) << strangerReport;
    const std::string againReport = again->Finish();
    EXPECT_NE(againReport.find("recv S 2 4 "), std::string::npos) << againReport;
    EXPECT_EQ(againReport.find(leave), std::string::npos) << againReport;
    host->Reset();
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
