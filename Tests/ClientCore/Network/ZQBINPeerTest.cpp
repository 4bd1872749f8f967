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
#include "Fakes/FrozenRelayClock.h"
#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::CommandBuffer;

constexpr uint32_t kServerID = 88;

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

bool SendAll(int socket, const std::string& bytes)
{
    return send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// What the host sent on the socket until it closed it or went quiet for the seconds, or
// (with enough set) until at least that many bytes came.
std::string ReadUntilQuiet(int socket, int seconds, bool& closed, size_t enough = SIZE_MAX)
{
    std::string got;
    closed = false;
    char bytes[4096];
    pollfd entry{socket, POLLIN, 0};
    while (!closed && got.size() < enough && poll(&entry, 1, seconds * 1000) == 1)
    {
        const ssize_t count = recv(socket, bytes, sizeof(bytes), 0);
        if (count <= 0)
            closed = true;
        else
            got.append(bytes, static_cast<size_t>(count));
    }
    return got;
}

// A voice frame of user: four bytes of 8 kHz mono voice.
std::string VoiceFrame(uint32_t user)
{
    return ZQBINFrame('N', user, 0, ByteWriter().U32(4).U32((1u << 16) | 8000u).sBytes + "\x01\x02\x03\x04");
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

    void TearDown() override
    {
        if (pHost)
            pHost->Reset();
        ClientGameManager::TearDown();
    }

    // Runs the clients' main sides until the condition holds; false after a minute.
    static bool RunUntil(const std::vector<Client*>& clients, const std::function<bool()>& condition)
    {
        std::vector<ZQBINConnectionManager*> managers;
        for (Client* client : clients)
            managers.push_back(client->pConnections);
        return RunManagersUntil(managers, condition);
    }
    bool RunHostUntil(const std::function<bool()>& condition) { return RunManagersUntil({pHost}, condition); }

    // The fixture's managers host a game on a free port as user 1; false when they
    // cannot.
    bool Host()
    {
        Bind();
        oManager.SetLocalUserID(1);
        oManager.SetNextUserID(1);
        oNetwork.SetTimeLimits(oLimits);
        pHost = oNetwork.GetZQBINConnectionManager();
        iHostPort = FreePort();
        return pHost->CreateHost(iHostPort);
    }
    // A Python client of the host, from source, playing the steps.
    std::unique_ptr<PythonPeer> Connect(const char* source, uint32_t user, const std::vector<std::string>& steps = {})
    {
        auto client = StartZQBINClient(iHostPort, source, user, oManager.GetGameID(), steps);
        EXPECT_NE(client->Port(), 0) << "the Python client did not start";
        return client;
    }
    // The warnings logged so far that contain text; read once the worker has ended
    // (the log callbacks run on the thread that logs).
    size_t WarningsContaining(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& name : oRecorder.Names("warning: "))
            count += name.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // A ping answered: everything the client queued before it has been handled.
    static bool PingAnswered(Client& client)
    {
        client.Server()->fCurrentPingDelay = -1.0f;
        client.pConnections->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
        return RunUntil({&client}, [&] { return client.Server()->fCurrentPingDelay >= 0.0f; });
    }

    NetworkTimeLimits oLimits;
    ZQBINConnectionManager* pHost = nullptr;
    uint16_t iHostPort = 0;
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
    const std::string inScene = ZQBINFrame('S', receiverID, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(5).sBytes);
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
        in->TakeInput();
        return in->GetAIInput().GetDataSize() >= expectedAI.size() && in->GetStreamInput().GetDataSize() >= voice.GetDataSize();
    })) << "AI bytes " << in->GetAIInput().GetDataSize() << ", voice bytes " << in->GetStreamInput().GetDataSize();
    EXPECT_EQ(ToHex(BufferBytes(in->GetAIInput().GetBuffer())), ToHex(expectedAI));
    EXPECT_EQ(ToHex(BufferBytes(in->GetStreamInput())), ToHex(BufferBytes(voice)));

    // The Python host saw every frame well formed, the sender's as the engine built them.
    std::vector<Received> frames = ParseReport(host.Finish());
    ASSERT_FALSE(frames.empty());
    std::map<std::string, std::string> bySender;
    std::vector<std::string> hellos;
    for (const Received& frame : frames)
    {
        if (frame.sKind == "S" && frame.iTarget == MessageBuilder::kServerCommandHello)
            hellos.push_back(frame.sHex);
        EXPECT_EQ(frame.sVerdict, "ok") << frame.sKind << " " << frame.iTarget << " " << frame.sHex;
        if (frame.iUser == senderID && frame.sKind != "S")
            bySender[frame.sKind] = frame.sHex;
    }
    EXPECT_EQ(bySender["M"], ToHex(ZQBINFrame('M', senderID, receiverID, userEvent)));
    EXPECT_EQ(bySender["B"], ToHex(ZQBINFrame('B', senderID, 5, sceneEvent)));
    EXPECT_EQ(bySender["N"], ToHex(BufferBytes(voice)));
    EXPECT_EQ(bySender.size(), 3u);
    // Each client said hello once, as user 0 with its game's id.
    std::sort(hellos.begin(), hellos.end());
    std::vector<std::string> expectedHellos;
    for (uint32_t game : {receiverGames.GetGameID(), oManager.GetGameID()})
        expectedHellos.push_back(
            ToHex(ZQBINFrame('S', 0, MessageBuilder::kServerCommandHello, ByteWriter().U32(game).sBytes)));
    std::sort(expectedHellos.begin(), expectedHellos.end());
    EXPECT_EQ(hellos, expectedHellos);
    oKernel.GetNetworkInfos()->iCurrentServerStatus = 0;
    // The voice builder's working copy is the process's own.
    MessageBuilder::FreeProcessBuffers();
}

// The host's side of the id claims: Python clients from two loopback addresses.
TEST_F(ZQBINPythonPeer, AnIdIsTakenOverOnlyFromTheAddressThatHoldsIt)
{
    ASSERT_TRUE(Host());
    uint32_t loopback = 0;
    Platform::ParseIPv4("127.0.0.1", loopback);

    // The first client gets user 2.
    auto first = Connect("127.0.0.1", 0);
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    ZQBINRequest* held = pHost->GetBufferRequestForUser(2);
    const uint32_t connections = pHost->GetConnectionCount();

    // From another address the claim is ignored: the id stays with the first client.
    auto stranger = Connect("127.0.0.2", 2);
    ASSERT_TRUE(RunHostUntil([&] { return oRecorder.Names("warning: A client from another address claims the id of user 2").size() == 1; }));
    EXPECT_EQ(pHost->GetBufferRequestForUser(2), held);
    EXPECT_EQ(held->GetPeerAddress(), loopback);

    // From the same address it is the client again: the older connection goes, and
    // nobody hears that the user left.
    auto again = Connect("127.0.0.1", 2);
    // (The new connection exists before the old one goes: they never share an address.)
    ASSERT_TRUE(RunHostUntil([&] {
        ZQBINRequest* now = pHost->GetBufferRequestForUser(2);
        return now && now != held;
    }));
    ZQBINRequest* taken = pHost->GetBufferRequestForUser(2);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(pHost->GetConnectionCount(), connections + 1);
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
}

// A client speaks as the user its hello got, whatever user its frames name: what it
// says as another user is said as itself.
TEST_F(ZQBINPythonPeer, AClientSpeaksOnlyAsTheUserItsHelloGot)
{
    ASSERT_TRUE(Host());
    // The window between a hello's answer and its binding is held open: the speaker
    // sends its claims as soon as the answer reaches it, and they are still cut as the
    // frames of the user its hello got.
    std::atomic<int> heldBindings{0};
    pHost->SetHelloBindHook([&heldBindings] {
        ++heldBindings;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    auto observer = Connect("127.0.0.1", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));

    // As user 2: an event to user 2, a ping, then a move to scene 7 (handled last, so
    // that the two before it have been handled when the move shows).
    const std::string event = UserEventRecord(2, "Hud", 1, StringArgument("onHit"));
    const std::string inScene = ByteWriter().U32(7).sBytes;
    const std::string claims = ZQBINFrame('M', 2, 2, event) + ZQBINFrame('S', 2, MessageBuilder::kServerCommandPing, "") +
                               ZQBINFrame('S', 2, MessageBuilder::kServerCommandUserScene, inScene);
    auto speaker = Connect("127.0.0.1", 0, {"hello", "wait-id", "send:" + ToHex(claims)});
    ASSERT_TRUE(RunHostUntil([&] {
        GameUser* user = oManager.GetGameUser(3);
        return user && user->iSceneID == 7;
    }));
    ASSERT_NE(oManager.GetGameUser(2), nullptr);
    EXPECT_EQ(oManager.GetGameUser(2)->iSceneID, 0u);

    const std::string speakerReport = speaker->Finish();
    EXPECT_NE(speakerReport.find("recv S 3 512 "), std::string::npos) << speakerReport;
    const std::string observerReport = observer->Finish();
    // The event comes from user 3; the scene told is user 3's.
    EXPECT_NE(observerReport.find("recv M 3 2 " + ToHex(ZQBINFrame('M', 3, 2, event))), std::string::npos)
        << observerReport;
    EXPECT_NE(observerReport.find("recv S 3 16 " + ToHex(ZQBINFrame('S', 3, 16, inScene))), std::string::npos)
        << observerReport;
    EXPECT_EQ(observerReport.find("recv S 2 16 "), std::string::npos) << observerReport;
    EXPECT_EQ(observerReport.find("recv M 2 "), std::string::npos) << observerReport;
    EXPECT_EQ(heldBindings.load(), 2);
    pHost->SetHelloBindHook(nullptr);
}

// Before its hello a client may only ping: the rest is dropped, with one warning for
// the connection.
TEST_F(ZQBINPythonPeer, FramesBeforeTheHelloAreDroppedWithOneWarning)
{
    ASSERT_TRUE(Host());
    const uint32_t game = oManager.GetGameID();
    const std::string join = ByteWriter().U32(game).U32(8).Raw("Default", 8).sBytes;
    std::string sceneEvent = UserEventRecord(0, "Hud", 1, StringArgument("onWave"));
    sceneEvent[2] = 34;
    // As user 9: join, move to scene 7, tell that the host's user left, send events,
    // ping; then the hello.
    const std::string early =
        ZQBINFrame('S', 9, MessageBuilder::kServerCommandJoinSession, join) +
        ZQBINFrame('S', 9, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(7).sBytes) +
        ZQBINFrame('S', 1, MessageBuilder::kServerCommandUserLeft, "") +
        ZQBINFrame('M', 9, 1, UserEventRecord(1, "Hud", 1, StringArgument("onHit"))) + ZQBINFrame('B', 9, 0, sceneEvent) +
        ZQBINFrame('S', 9, MessageBuilder::kServerCommandPing, "");
    const uint32_t users = oManager.GetGameUserCount();
    auto client = Connect("127.0.0.1", 0, {"send:" + ToHex(early), "hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));

    // Only the hello's user came; nobody moved; the host's user is still there.
    EXPECT_EQ(oManager.GetGameUser(9), nullptr);
    ASSERT_NE(oManager.GetGameUser(2), nullptr);
    EXPECT_EQ(oManager.GetGameUser(2)->iSceneID, 0u);
    EXPECT_EQ(oManager.GetGameUserCount(), users + 1);
    const std::string report = client->Finish();
    EXPECT_NE(report.find("recv S 9 512 "), std::string::npos) << "the ping was not answered: " << report;
    EXPECT_NE(report.find("recv S 2 4 "), std::string::npos) << report;
    EXPECT_EQ(report.find("recv S 1 2 "), std::string::npos) << report;
    EXPECT_EQ(report.find("recv S 9 1 "), std::string::npos) << report;
    pHost->Reset();
    EXPECT_EQ(WarningsContaining("before the hello"), 1u);
}

// A connection that fails is given up within its failure cycle, without waiting for a
// keep-alive ping, and the other users hear that its user left.
TEST_F(ZQBINPythonPeer, AFailedConnectionIsGivenUpAndTheOthersHearTheUserLeave)
{
    // No keep-alive ping comes within the test: only the connection's own failure can
    // tell.
    oLimits.fZQBINIdleSeconds = 600.0f;
    ASSERT_TRUE(Host());
    auto observer = Connect("127.0.0.1", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    const std::string twoMegabytes =
        "QMN3S" + ByteWriter().U32(2u << 20).U32(0).U32(MessageBuilder::kServerCommandPing).sBytes;
    struct Case
    {
        const char* name;
        std::string step;
        // The host ends the connection (the client did not).
        bool closedByHost;
    };
    const Case cases[] = {
        {"a header announcing two megabytes", "send:" + ToHex(twoMegabytes), true},
        {"a close", "close", false},
    };
    std::vector<uint32_t> gone;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t connections = pHost->GetConnectionCount();
        const uint32_t id = oManager.GetNextUserID() + 1;
        auto client = Connect("127.0.0.1", 0, {"hello", "wait-id", c.step});
        ASSERT_TRUE(RunHostUntil([&] { return oManager.GetGameUser(id) != nullptr; }));
        ASSERT_TRUE(RunHostUntil([&] { return oManager.GetGameUser(id) == nullptr && pHost->GetConnectionCount() == connections; }))
            << "connections " << pHost->GetConnectionCount();
        const std::string report = client->Finish();
        EXPECT_EQ(report.find("closed") != std::string::npos, c.closedByHost) << report;
        gone.push_back(id);
    }
    const std::string report = observer->Finish();
    for (uint32_t id : gone)
        EXPECT_NE(report.find("recv S " + std::to_string(id) + " 2 "), std::string::npos) << id << ": " << report;
    pHost->Reset();
    EXPECT_EQ(WarningsContaining("without a whole frame"), 1u);
    // The peer is named by its address.
    EXPECT_EQ(WarningsContaining("ZQBIN connection to 127.0.0.1 failed: more than 1048576 bytes without a whole frame"), 1u);
    // Each was given up after its third failure, not later.
    EXPECT_EQ(WarningsContaining("given up after 3 failures"), 2u);
    EXPECT_EQ(WarningsContaining("given up after"), 2u);
}

// Every frame a connection receives reaches the main thread once and in arrival order,
// when the worker has filled both input sets before the main thread drains them, and
// while it drains them as the frames arrive.
TEST_F(ZQBINPythonPeer, EveryFrameIsDeliveredOnceAndInOrderWhicheverSetHoldsIt)
{
    ASSERT_TRUE(Host());
    // Numbered user events to the host's user, in bursts.
    auto burst = [](uint32_t first, uint32_t count, std::string& expected) {
        std::string frames;
        for (uint32_t n = first; n < first + count; ++n)
        {
            const std::string record = UserEventRecord(1, "Hud", 1, StringArgument("on" + std::to_string(n)));
            frames += ZQBINFrame('M', 2, 1, record);
            expected += record;
        }
        return frames;
    };
    struct Case
    {
        const char* name;
        // Seconds the main thread lets the bursts pile up before it drains.
        double waitSeconds;
        uint32_t bursts;
        uint32_t perBurst;
        const char* pause;
    };
    const Case cases[] = {
        {"the worker fills set A, then set B twice", 1.5, 3, 40, "pause:0.3"},
        {"drained while the frames arrive", 0.0, 200, 10, "pause:0.002"},
    };
    uint32_t first = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string expected;
        std::vector<std::string> steps = {"hello", "wait-id"};
        for (uint32_t b = 0; b < c.bursts; ++b)
        {
            steps.push_back(c.pause);
            steps.push_back("send:" + ToHex(burst(first, c.perBurst, expected)));
            first += c.perBurst;
        }
        const uint32_t id = oManager.GetNextUserID() + 1;
        auto client = Connect("127.0.0.1", 0, steps);
        ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(id) != nullptr; }));
        // From here the host's main side runs no frame: only the connection's inputs move.
        ZQBINRequest* in = pHost->GetBufferRequestForUser(id);
        std::this_thread::sleep_for(std::chrono::duration<double>(c.waitSeconds));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (in->GetAIInput().GetDataSize() < expected.size() && std::chrono::steady_clock::now() < end)
        {
            in->TakeInput();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A moment more: nothing is delivered twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        in->TakeInput();
        const std::string got = BufferBytes(in->GetAIInput().GetBuffer());
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the frames arrived out of order or changed";
        in->GetAIInput().Empty();
        // The worker frees the connection once the client has gone: it does so under
        // the list lock, which orders the uses above before it.
        pHost->UnlockListForLookup(pHost->LockListForLookup());
        client->Finish();
    }
}

// A client flooding the host with frames, before or after its hello, reading or not,
// neither stops the host's main thread nor keeps it from answering another client. What
// proves it is the work of a frame, not its time on a shared machine: the host's main
// thread starts late, so that the flood has piled up, and still no frame takes more
// than the bound of waiting frames from one connection (a host that handed a whole
// flood to one frame stalls for as long as the flood is large).
TEST_F(ZQBINPythonPeer, AFloodingClientNeitherStallsTheHostNorDelaysAnotherHello)
{
    ASSERT_TRUE(Host());
    const uint32_t game = oManager.GetGameID();
    const std::string ping = ZQBINFrame('S', 0, MessageBuilder::kServerCommandPing, "");
    const std::string join =
        ZQBINFrame('S', 0, MessageBuilder::kServerCommandJoinSession, ByteWriter().U32(game).U32(8).Raw("Default", 8).sBytes);
    // A megabyte of pings, and four of pings and joins.
    const std::string megabyteOfPings = std::to_string((1u << 20) / ping.size());
    const std::string pingsAndJoins = std::to_string((4u << 20) / (ping.size() + join.size()));
    struct Case
    {
        const char* name;
        std::vector<std::string> steps;
        bool hello;
        // The host fails the flooder's connection and gives it up.
        bool givenUp;
    };
    const Case cases[] = {
        {"pings before any hello", {"flood:" + ToHex(ping) + ":" + megabyteOfPings}, false, false},
        {"pings after the hello", {"hello", "wait-id", "flood:" + ToHex(ping) + ":" + megabyteOfPings}, true, false},
        {"pings and joins after the hello, never reading",
         {"hello", "wait-id", "deaf", "flood:" + ToHex(ping + join) + ":" + pingsAndJoins},
         true,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t flooderID = oManager.GetNextUserID() + 1;
        auto flooder = Connect("127.0.0.1", 0, c.steps);
        if (c.hello)
        {
            ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(flooderID) != nullptr; }));
        }
        // The flood piles up while the host's main thread is away; then it runs its
        // frames through the flood, and another client says hello meanwhile.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const uint32_t otherID = oManager.GetNextUserID() + 1;
        auto other = Connect("127.0.0.1", 0, {"hello", "wait-id"});
        const auto start = std::chrono::steady_clock::now();
        auto flooding = [&] { return c.givenUp && pHost->GetBufferRequestForUser(flooderID); };
        // (A minute catches a hang.)
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60) &&
               (!pHost->GetBufferRequestForUser(otherID) || flooding()))
        {
            pHost->RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_LE(pHost->GetMostFramesTakenAtOnce(), ZQBINRequest::kMaxWaitingFrames);
        EXPECT_FALSE(flooding()) << "the flooder was not given up";
        // The answer has left: the client reports it (its own clock under a loaded
        // machine proves nothing).
        ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(otherID)->GetPendingOutputSize() == 0; }));
        const std::string report = other->Finish();
        EXPECT_NE(report.find("recv S " + std::to_string(otherID) + " 4 "), std::string::npos) << report;
        const std::string flooded = flooder->Finish();
        // Before the hello only a few pings are answered.
        if (!c.hello)
        {
            EXPECT_LE(CountOf(flooded, "recv S 0 512 "), ZQBINRequest::kMaxPingsBeforeHello) << flooded.substr(0, 2000);
        }
    }
}

// A client that never reads what is relayed to it is failed at the bound of what waits
// to be sent to it; the client sending (within its relay budget) goes on.
TEST_F(ZQBINPythonPeer, AClientThatNeverReadsIsFailedAtTheBoundOfUnsentBytes)
{
    ASSERT_TRUE(Host());
    auto deaf = Connect("127.0.0.1", 0, {"hello", "wait-id", "deaf"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    // Fourteen megabytes of user events to user 2 (more than the bound and what the
    // sockets hold), relayed by the host's worker alone, within the sender's relay
    // budget (two events every 32 ms).
    const std::string event = ZQBINFrame('M', 0, 2, UserEventRecord(2, "Hud", 1, StringArgument(std::string(30000, 'x'))));
    const std::string count = std::to_string((14u << 20) / event.size());
    auto sender = Connect("127.0.0.1", 0, {"hello", "wait-id", "flood:" + ToHex(event) + ":" + count + ":0.032:65536"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(3) != nullptr; }));
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) == nullptr; }));
    const std::string report = sender->Finish();
    EXPECT_EQ(report.find("closed"), std::string::npos) << report.substr(0, 2000);
    EXPECT_NE(pHost->GetBufferRequestForUser(3), nullptr);
    deaf->Finish();
    pHost->Reset();
    EXPECT_EQ(WarningsContaining("bytes waiting to be sent"), 1u);
}

// A connection whose frames pile up while the host's main thread does not take them is
// read no further once the bound of waiting frames is reached (TCP then holds the peer
// back), and loses nothing: once the main thread takes them, every frame is handled.
TEST_F(ZQBINPythonPeer, AConnectionWithTooManyFramesWaitingIsReadOnceTheyAreTaken)
{
    ASSERT_TRUE(Host());
    const uint32_t pings = 3 * ZQBINRequest::kMaxWaitingFrames;
    const std::string ping = ZQBINFrame('S', 0, MessageBuilder::kServerCommandPing, "");
    // The pings, then a move to scene 77: once the move shows, every ping was handled.
    auto client = Connect("127.0.0.1", 0,
                          {"hello", "wait-id", "flood:" + ToHex(ping) + ":" + std::to_string(pings),
                           "send:" + ToHex(ZQBINFrame('S', 0, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(77).sBytes))});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    ZQBINRequest* in = pHost->GetBufferRequestForUser(2);
    // From here the main thread takes nothing for a while: the worker holds back. (The
    // connection is looked up each time: a host that failed it has let it go.)
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto holdingBack = [&] {
        const bool locked = pHost->LockListForLookup();
        ZQBINRequest* now = pHost->GetBufferRequestForUser(2);
        const bool holding = now == in && in->IsHoldingBack();
        pHost->UnlockListForLookup(locked);
        return holding;
    };
    while (!holdingBack() && pHost->GetBufferRequestForUser(2) == in && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(holdingBack());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(RunHostUntil([&] {
        GameUser* user = oManager.GetGameUser(2);
        return user && user->iSceneID == 77;
    }));
    EXPECT_EQ(pHost->GetBufferRequestForUser(2), in);
    EXPECT_LE(pHost->GetMostFramesTakenAtOnce(), ZQBINRequest::kMaxWaitingFrames);
    const std::string report = client->Finish();
    EXPECT_EQ(report.find("closed"), std::string::npos) << report.substr(0, 2000);
    EXPECT_EQ(CountOf(report, "recv S 2 512 "), pings);
    pHost->Reset();
    EXPECT_EQ(WarningsContaining("frames waiting"), 0u);
}

// Queueing a frame costs the same whatever already waits: a queue holding eight times the
// bytes takes the next frames in about the same time (a queue copied whole at each
// frame would take eight times as long).
TEST(ZQBINQueues, QueueingAFrameCostsTheSameWhateverWaits)
{
    const std::string ping = ZQBINFrame('S', 0, MessageBuilder::kServerCommandPing, "");
    constexpr uint32_t kAppended = 64u << 10;
    const uint32_t waitings[2] = {ZQBINRequest::kMaxUnsentBytes / 16, ZQBINRequest::kMaxUnsentBytes / 2};
    const std::string alreadies[2] = {std::string(waitings[0], 'x'), std::string(waitings[1], 'x')};
    auto queueing = [&](int k) {
        const uint32_t waiting = waitings[k];
        const std::string& already = alreadies[k];
        std::unique_ptr<ZQBINRequest> request;
        return Quarrion::Tests::ShortestSecondsAfter(
            [&] {
                request = std::make_unique<ZQBINRequest>();
                request->QueueOutput(waiting, already.data());
                // The queue grows once for what follows (a growing queue moves its
                // bytes once per doubling, not per frame).
                request->QueueOutput(static_cast<uint32_t>(ping.size()), ping.data());
            },
            [&] {
                for (uint32_t queued = 0; queued < kAppended; queued += static_cast<uint32_t>(ping.size()))
                    request->QueueOutput(static_cast<uint32_t>(ping.size()), ping.data());
                EXPECT_GE(request->GetPendingOutputSize(), waiting + kAppended);
            },
            7);
    };
    const auto times = Quarrion::Tests::ShortestInTurns(4.0, 0.0, queueing);
    EXPECT_LT(times.fSecond, 4.0 * times.fFirst) << times.fFirst << " s, then " << times.fSecond << " s";
}

// The ids a host hands out and the claims it accepts: a client cannot take the id the
// next client is to get, nor the host's own, nor the id that stands for no user.
TEST_F(ZQBINPythonPeer, ClaimedIdsAreNeitherHandedOutNorTheHostsOwn)
{
    ASSERT_TRUE(Host());
    // From another address, the id the host would give next.
    auto squatter = Connect("127.0.0.2", 2, {"hello"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    // The next honest client gets an id nobody holds, and its answer.
    auto honest = Connect("127.0.0.1", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(3) != nullptr; }));
    const std::string honestReport = honest->Finish();
    EXPECT_NE(honestReport.find("recv S 3 4 "), std::string::npos) << honestReport;
    EXPECT_EQ(WarningsContaining("claims the id of user"), 0u);

    struct Case
    {
        const char* name;
        uint32_t claim;
        const char* warning;
    };
    const Case cases[] = {
        {"the host's own user", 1, "claims the host's own user id (user 1)"},
        {"no user", MessageBuilder::kNoUser, "claims no user"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A ping after the hello: once it is answered, the hello was handled.
        auto claimer = Connect("127.0.0.1", c.claim, {"hello", "send:" + ToHex(ZQBINFrame('S', 0, MessageBuilder::kServerCommandPing, ""))});
        const std::string warning = std::string("warning: A client at 127.0.0.1 ") + c.warning;
        ASSERT_TRUE(RunHostUntil([&] { return oRecorder.Names(warning.c_str()).size() == 1; }));
        EXPECT_EQ(pHost->GetBufferRequestForUser(c.claim), c.claim == 1 ? pHost->GetBufferRequest() : nullptr);
        for (int i = 0; i < 50; ++i)
        {
            pHost->RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const std::string report = claimer->Finish();
        EXPECT_EQ(report.find(" 4 "), std::string::npos) << "the claim was answered: " << report;
    }
    EXPECT_EQ(oManager.GetGameUser(MessageBuilder::kNoUser), nullptr);
}

// Connections that say nothing are accepted all at once, do not delay a hello, and are
// given up after the hello's time limit, without a word: they never had a user.
TEST_F(ZQBINPythonPeer, SilentConnectionsAreAcceptedTogetherAndGivenUpInTime)
{
    oLimits.fHelloSeconds = 3.0f;
    ASSERT_TRUE(Host());
    const uint64_t passesBefore = pHost->GetPassCount();
    const uint32_t before = pHost->GetConnectionCount();
    uint32_t loopback = 0;
    Platform::ParseIPv4("127.0.0.1", loopback);
    // As many as one address may hold, but one for the client.
    constexpr uint32_t kSilent = ZQBINConnectionManager::kMaxConnectionsPerAddress - 1;
    std::vector<int> silent;
    // No connection is silent for longer than since the last one began to connect.
    auto lastConnecting = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kSilent; ++i)
    {
        int error = 0;
        int socket = Platform::CreateTCPSocket(error);
        lastConnecting = std::chrono::steady_clock::now();
        ASSERT_TRUE(Platform::ConnectSocket(socket, loopback, iHostPort, 5.0f, nullptr, error)) << error;
        silent.push_back(socket);
    }
    // Every one of them is waiting now: a pass accepts every waiting client (one per
    // pass took a pass each, and a pass with nothing to serve ends with a pause). The
    // first pass to start from here takes them all (the third, to leave the last
    // handshake time to reach the listening socket), so once the next has started every
    // one was accepted: held by the host, or given up already for its silence (the main
    // thread of a loaded machine may look seconds later). Decided by the worker's passes,
    // not by when this thread looks. A connection given up is off the list before its
    // warning is logged, in the same pass: the warnings are counted once two more passes
    // have started, so that none given up before the list was counted is missed.
    const char* givenUp = "warning: ZQBIN connection from 127.0.0.1 given up: no hello within 3 seconds";
    const uint64_t passesConnected = pHost->GetPassCount();
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetPassCount() >= passesConnected + 4; }));
    const uint32_t held = pHost->GetConnectionCount() - before;
    const uint64_t passesCounted = pHost->GetPassCount();
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetPassCount() >= passesCounted + 2; }));
    const size_t gone = oRecorder.Names(givenUp).size();
    // Those given up after the count was taken are counted twice: at least all.
    EXPECT_GE(held + gone, kSilent) << "held " << held << ", given up " << gone << ", passes while connecting "
                                    << passesConnected - passesBefore;
    EXPECT_LE(held, kSilent);
    auto client = Connect("127.0.0.1", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    // Each is off the list before its warning: once every warning is there, all went.
    ASSERT_TRUE(RunHostUntil([&] { return oRecorder.Names(givenUp).size() == kSilent; }))
        << "given up " << oRecorder.Names(givenUp).size() << ", connections " << pHost->GetConnectionCount();
    EXPECT_EQ(pHost->GetConnectionCount(), before + 1);
    EXPECT_GE(std::chrono::steady_clock::now() - lastConnecting, std::chrono::seconds(2));
    // Each silent connection was closed by the host, and told nothing: a frame saying
    // that its user (none, user 0) left would make a client drop a user.
    uint32_t closed = 0;
    size_t told = 0;
    for (int socket : silent)
    {
        pollfd entry{socket, POLLIN, 0};
        char bytes[256];
        ssize_t got = 1;
        while (got > 0 && poll(&entry, 1, 60000) == 1)
        {
            got = recv(socket, bytes, sizeof(bytes), 0);
            told += got > 0 ? static_cast<size_t>(got) : 0;
        }
        closed += got <= 0 ? 1 : 0;
        Platform::CloseSocket(socket);
    }
    EXPECT_EQ(closed, kSilent);
    EXPECT_EQ(told, 0u);
    const std::string report = client->Finish();
    EXPECT_NE(report.find("answered "), std::string::npos) << report;
}

// A connection that sends voice without a hello is bound to the voice's user only when
// that user's own connection comes from the same address.
TEST_F(ZQBINPythonPeer, VoiceBindsAConnectionOnlyFromItsUsersAddress)
{
    Bind();
    ASSERT_TRUE(Host());
    // User 2 lists the host's user for its voice.
    const std::string list =
        ZQBINFrame('S', 2, MessageBuilder::kServerCommandSoundDiffusionList, ByteWriter().U32(0).U32(1).U32(1).sBytes);
    auto speaker = Connect("127.0.0.1", 0, {"hello", "wait-id", "send:" + ToHex(list)});
    ASSERT_TRUE(RunHostUntil([&] {
        GameUser* user = oManager.GetGameUser(2);
        return user && user->pPlayer && user->pPlayer->GetSoundDiffusionUserIDs().GetCount() == 1;
    }));
    const std::string voice =
        ZQBINFrame('N', 2, 0, ByteWriter().U32(4).U32((1u << 16) | 8000u).sBytes + "\x01\x02\x03\x04");
    // From another address the voice is dropped, and the connection stays unbound.
    auto stranger = Connect("127.0.0.2", 0, {"send:" + ToHex(voice)});
    ASSERT_TRUE(RunHostUntil([&] {
        return oRecorder.Names("warning: ZQBIN frames dropped from 127.0.0.2: voice of a user whose connection is not at this address").size() == 1;
    }));
    EXPECT_EQ(oManager.GetGameUser(2)->pVoiceStream, nullptr);
    EXPECT_EQ(pHost->GetStreamRequestForUser(2), pHost->GetBufferRequestForUser(2));
    // From the user's address it is the user's voice connection: played, and found.
    auto voiceConnection = Connect("127.0.0.1", 0, {"send:" + ToHex(voice)});
    ASSERT_TRUE(RunHostUntil([&] { return oManager.GetGameUser(2)->pVoiceStream != nullptr; }));
    ZQBINRequest* stream = pHost->GetStreamRequestForUser(2);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsStream());
    EXPECT_NE(stream, pHost->GetBufferRequestForUser(2));
    stranger->Finish();
    voiceConnection->Finish();
    speaker->Finish();
}

// A hello and a voice connection that reach a host just before its main thread stalls
// for twice the hello's limit (a scene loading, a long script) were received in time:
// both are bound once the main thread runs, the voice is played, and nobody is told
// that a user left. The voice connection comes first in the host's list, so its voice
// is looked at before the hello that binds its user in the same frame.
TEST_F(ZQBINPythonPeer, AHelloAndVoiceWaitingOnABusyHostAreBoundAndPlayed)
{
    oLimits.fHelloSeconds = 2.0f;
    Bind();
    ASSERT_TRUE(Host());
    const uint32_t game = oManager.GetGameID();
    // A client coming back as user 5, which the host still knows.
    constexpr uint32_t kUser = 5;
    ASSERT_TRUE(oManager.AddNewGameUser(kUser, 0));
    const uint32_t before = pHost->GetConnectionCount();
    auto voice = Connect("127.0.0.1", 0, {"send:" + ToHex(VoiceFrame(kUser))});
    ASSERT_TRUE(RunManagersUntil({}, [&] { return pHost->GetConnectionCount() == before + 1; }));
    const std::string hello = ZQBINFrame('S', kUser, MessageBuilder::kServerCommandHello, ByteWriter().U32(game).sBytes);
    const std::string list =
        ZQBINFrame('S', kUser, MessageBuilder::kServerCommandSoundDiffusionList, ByteWriter().U32(0).U32(1).U32(1).sBytes);
    auto client = Connect("127.0.0.1", kUser, {"send:" + ToHex(hello + list), "wait-id"});
    ASSERT_TRUE(RunManagersUntil({}, [&] { return pHost->GetConnectionCount() == before + 2; }));
    // The main thread is away for twice the limit; the worker alone runs.
    std::this_thread::sleep_for(std::chrono::duration<double>(2 * oLimits.fHelloSeconds));
    ASSERT_TRUE(RunHostUntil([&] { return oManager.GetGameUser(kUser)->pVoiceStream != nullptr; }))
        << "connections " << pHost->GetConnectionCount() - before;
    ZQBINRequest* stream = pHost->GetStreamRequestForUser(kUser);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsStream());
    EXPECT_NE(stream, pHost->GetBufferRequestForUser(kUser));
    const std::string clientReport = client->Finish();
    EXPECT_NE(clientReport.find("recv S 5 4 "), std::string::npos) << clientReport;
    const std::string voiceReport = voice->Finish();
    for (const std::string* report : {&clientReport, &voiceReport})
    {
        EXPECT_EQ(report->find(" 2 "), std::string::npos) << "a user left: " << *report;
        EXPECT_EQ(report->find("closed"), std::string::npos) << *report;
    }
    pHost->Reset();
    EXPECT_EQ(WarningsContaining("no hello within"), 0u);
    MessageBuilder::FreeProcessBuffers();
}

// An identified client stays past the hello's limit; a silent connection is given up
// once the limit has passed, and not much later. The limit a host starts with is ten
// seconds.
TEST_F(ZQBINPythonPeer, AnIdentifiedClientOutlivesTheHelloLimitAndASilentOneIsGivenUpAtIt)
{
    EXPECT_EQ(NetworkTimeLimits().fHelloSeconds, 10.0f);
    oLimits.fHelloSeconds = 1.0f;
    ASSERT_TRUE(Host());
    auto client = Connect("127.0.0.1", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    const auto identifiedAt = std::chrono::steady_clock::now();
    const auto silentAt = std::chrono::steady_clock::now();
    const int silent = ConnectFrom("127.0.0.1", iHostPort);
    ASSERT_GE(silent, 0);
    const char* warning = "warning: ZQBIN connection from 127.0.0.1 given up: no hello within 1 seconds (silent for ";
    // When each frame ended, to tell how late the host was by its own frames rather
    // than by the clock: a loaded machine may stretch the frames themselves.
    std::vector<std::chrono::steady_clock::time_point> frameEnds;
    ASSERT_TRUE(RunHostUntil([&] {
        frameEnds.push_back(std::chrono::steady_clock::now());
        return oRecorder.Names(warning).size() == 1;
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - silentAt, std::chrono::seconds(1));
    const std::string line = oRecorder.Names(warning).front();
    const double silentFor = std::atof(line.c_str() + std::strlen(warning));
    EXPECT_GE(silentFor, 1.0) << line;
    // Given up by the first frame to start after the limit: what the silence lasted
    // past the limit is within the last two frames (the one that gave up and the one
    // before it, which may have started just short of the limit), plus half a second.
    ASSERT_GE(frameEnds.size(), 3u);
    const double lastTwoFrames =
        std::chrono::duration<double>(frameEnds.back() - frameEnds[frameEnds.size() - 3]).count();
    EXPECT_LT(silentFor - 1.0, lastTwoFrames + 0.5) << line << ", the last two frames took " << lastTwoFrames << " s";
    bool closed = false;
    EXPECT_EQ(ReadUntilQuiet(silent, 10, closed), "");
    EXPECT_TRUE(closed);
    close(silent);
    // The identified client is still there three limits after its hello.
    ASSERT_TRUE(RunHostUntil([&] { return std::chrono::steady_clock::now() - identifiedAt > std::chrono::seconds(3); }));
    EXPECT_NE(pHost->GetBufferRequestForUser(2), nullptr);
    const std::string report = client->Finish();
    EXPECT_EQ(report.find("closed"), std::string::npos) << report;
}

// A host answers four pings of a connection that has not said hello (a LAN search's
// probe needs one), and drops the others.
TEST_F(ZQBINPythonPeer, OnlyFourPingsBeforeTheHelloAreAnswered)
{
    ASSERT_TRUE(Host());
    std::string pings;
    for (int i = 0; i < 10; ++i)
        pings += ZQBINFrame('S', 0, MessageBuilder::kServerCommandPing, "");
    const std::string hello =
        ZQBINFrame('S', 0, MessageBuilder::kServerCommandHello, ByteWriter().U32(oManager.GetGameID()).sBytes);
    auto client = Connect("127.0.0.1", 0, {"send:" + ToHex(pings + hello), "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    // The answers to the pings left before the hello's.
    const std::string report = client->Finish();
    EXPECT_EQ(CountOf(report, "recv S 0 512 "), ZQBINRequest::kMaxPingsBeforeHello) << report;
}

// One address holds at most its share of the users table: a LAN party behind one
// address gets all of it, the hello past it is refused (and its connection given up),
// and a client from another address still joins.
TEST_F(ZQBINPythonPeer, OneAddressHoldsAtMostItsShareOfUsersWhileAnotherJoins)
{
    oLimits.fHelloSeconds = 2.0f;
    ASSERT_TRUE(Host());
    const uint32_t connections = pHost->GetConnectionCount();
    const uint32_t users = oManager.GetGameUserCount();
    const std::string hello =
        ZQBINFrame('S', 0, MessageBuilder::kServerCommandHello, ByteWriter().U32(oManager.GetGameID()).sBytes);
    constexpr uint32_t kShare = ZQBINConnectionManager::kMaxUsersPerAddress;
    constexpr uint32_t kPast = 4;
    std::vector<int> sockets;
    for (uint32_t i = 0; i < kShare + kPast; ++i)
    {
        sockets.push_back(ConnectFrom("127.0.0.1", iHostPort));
        ASSERT_GE(sockets.back(), 0);
        ASSERT_TRUE(SendAll(sockets.back(), hello));
    }
    // The refused ones go after the hello's limit; the share stays.
    ASSERT_TRUE(RunHostUntil([&] {
        return oRecorder.Names("warning: A hello from 127.0.0.1 refused: the address holds 64 users").size() == 1 &&
               pHost->GetConnectionCount() == connections + kShare;
    })) << "connections " << pHost->GetConnectionCount() - connections;
    EXPECT_EQ(oManager.GetGameUserCount(), users + kShare);
    // Each socket is read until its first frame came whole or the host closed it: a
    // refused connection leaves the host's list before its socket is closed, and an
    // answer may still be on its way.
    uint32_t answered = 0;
    uint32_t closedSilently = 0;
    for (int socket : sockets)
    {
        bool closed = false;
        const std::string got = ReadUntilQuiet(socket, 60, closed, MessageBuilder::kFrameHeaderSize);
        const bool hasAnswer = got.size() >= 17 && got[4] == 'S' && got[13] == MessageBuilder::kServerCommandHello;
        answered += hasAnswer ? 1 : 0;
        closedSilently += closed && got.empty() ? 1 : 0;
    }
    EXPECT_EQ(answered, kShare);
    EXPECT_EQ(closedSilently, kPast);
    // Another address joins, and is answered.
    const uint32_t otherID = oManager.GetNextUserID() + 1;
    auto other = Connect("127.0.0.2", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] {
        ZQBINRequest* joined = pHost->GetBufferRequestForUser(otherID);
        return joined && joined->GetPendingOutputSize() == 0;
    }));
    EXPECT_EQ(oManager.GetGameUserCount(), users + kShare + 1);
    const std::string report = other->Finish();
    EXPECT_NE(report.find("recv S " + std::to_string(otherID) + " 4 "), std::string::npos) << report;
    for (int socket : sockets)
        close(socket);
}

// One address keeps at most its share of connections open: past it a connection is
// closed at once, with one warning and a count; another address is still served.
TEST_F(ZQBINPythonPeer, ConnectionsFromOneAddressAreBoundedAndAnotherAddressIsServed)
{
    oLimits.fHelloSeconds = 600.0f;
    ASSERT_TRUE(Host());
    const uint32_t connections = pHost->GetConnectionCount();
    constexpr uint32_t kShare = ZQBINConnectionManager::kMaxConnectionsPerAddress;
    constexpr uint32_t kPast = 20;
    std::vector<int> sockets;
    for (uint32_t i = 0; i < kShare + kPast; ++i)
    {
        sockets.push_back(ConnectFrom("127.0.0.1", iHostPort));
        ASSERT_GE(sockets.back(), 0);
    }
    ASSERT_TRUE(RunHostUntil([&] {
        return oRecorder.Names("warning: ZQBIN connection from 127.0.0.1 refused").size() == 1 &&
               pHost->GetConnectionCount() == connections + kShare;
    })) << "connections " << pHost->GetConnectionCount() - connections;
    // The refused ones are closed (the last of them maybe a moment after the count).
    std::vector<bool> seen(sockets.size(), false);
    uint32_t closed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (closed < kPast && std::chrono::steady_clock::now() < end)
    {
        for (size_t i = 0; i < sockets.size(); ++i)
        {
            pollfd entry{sockets[i], POLLIN, 0};
            char byte = 0;
            if (!seen[i] && poll(&entry, 1, 0) == 1 && recv(sockets[i], &byte, 1, 0) == 0)
            {
                seen[i] = true;
                ++closed;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(closed, kPast);
    auto other = Connect("127.0.0.2", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] {
        ZQBINRequest* joined = pHost->GetBufferRequestForUser(2);
        return joined && joined->GetPendingOutputSize() == 0;
    }));
    const std::string report = other->Finish();
    EXPECT_NE(report.find("recv S 2 4 "), std::string::npos) << report;
    for (int socket : sockets)
        close(socket);
}

// A connection failed for what its peer sent gives its buffers back at once, though it
// lingers until it is given up.
TEST_F(ZQBINPythonPeer, AFailedConnectionGivesItsBuffersBackAtOnce)
{
    oLimits.fFailurePauseSeconds = 600.0f;
    ASSERT_TRUE(Host());
    // Two megabytes without a frame magic, after the hello.
    auto client = Connect("127.0.0.1", 0, {"hello", "wait-id", "flood:" + ToHex(std::string(4096, 'x')) + ":512"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    ZQBINRequest* in = pHost->GetBufferRequestForUser(2);
    ASSERT_TRUE(RunHostUntil([&] { return oRecorder.Names("warning: ZQBIN connection to 127.0.0.1 failed").size() == 1; }));
    // Still there, holding little.
    EXPECT_EQ(pHost->GetBufferRequestForUser(2), in);
    EXPECT_LT(in->GetHeldBytes(), 64u << 10);
    client->Finish();
}

// A connection failed while its frames wait for the main thread gives them back too:
// those in its input sets and those the main thread took and has not handled yet.
TEST_F(ZQBINPythonPeer, AFailedConnectionGivesBackTheFramesWaitingForTheMainThread)
{
    oLimits.fFailurePauseSeconds = 600.0f;
    ASSERT_TRUE(Host());
    // Three times the bound of waiting frames, each a user event of some 240 bytes to
    // the host's user.
    const std::string event =
        ZQBINFrame('M', 0, 1, UserEventRecord(1, "Hud", 1, StringArgument(std::string(200, 'x'))));
    const std::string count = std::to_string(3 * ZQBINRequest::kMaxWaitingFrames);
    auto client = Connect("127.0.0.1", 0, {"hello", "wait-id", "flood:" + ToHex(event) + ":" + count});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    ZQBINRequest* in = pHost->GetBufferRequestForUser(2);
    // From here the main thread runs no frame: the worker fills the input sets and holds
    // back; the main thread takes a bound's worth, and the sets fill again.
    auto holdingBack = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!in->IsHoldingBack() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return in->IsHoldingBack();
    };
    ASSERT_TRUE(holdingBack());
    in->TakeInput();
    const uint64_t bound = uint64_t{ZQBINRequest::kMaxWaitingFrames} * (event.size() - 17);
    EXPECT_EQ(in->GetAIInput().GetDataSize(), bound);
    ASSERT_TRUE(holdingBack());
    EXPECT_GE(in->GetHeldBytes(), 2 * bound);
    // More queued for the peer than may wait fails the connection.
    const std::string tooMuch(ZQBINRequest::kMaxUnsentBytes + 1, 'x');
    EXPECT_FALSE(in->QueueOutput(static_cast<uint32_t>(tooMuch.size()), tooMuch.data()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!in->HasFailed() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(in->HasFailed());
    // The main thread's next frame: it lingers, holding little.
    pHost->RunOneFrame();
    EXPECT_EQ(pHost->GetBufferRequestForUser(2), in);
    EXPECT_LT(in->GetHeldBytes(), 64u << 10);
    client->Finish();
}

// A client that says hello and, in the same breath, joins and tells its scene (as a
// client does when it connects again) hears the answer to its hello before any frame
// about its own id: a client that heard of its id first would take it for another user.
TEST_F(ZQBINPythonPeer, AHelloIsAnsweredBeforeWhatFollowedItIsHandled)
{
    ASSERT_TRUE(Host());
    const uint32_t game = oManager.GetGameID();
    const std::string burst =
        ZQBINFrame('S', 0, MessageBuilder::kServerCommandHello, ByteWriter().U32(game).sBytes) +
        ZQBINFrame('S', 0, MessageBuilder::kServerCommandJoinSession, ByteWriter().U32(game).U32(8).Raw("Default", 8).sBytes) +
        ZQBINFrame('S', 0, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(7).sBytes);
    auto client = Connect("127.0.0.1", 0, {"send:" + ToHex(burst)});
    ASSERT_TRUE(RunHostUntil([&] {
        const GameUser* user = oManager.GetGameUser(2);
        ZQBINRequest* in = pHost->GetBufferRequestForUser(2);
        return user && user->iSceneID == 7 && in && in->GetPendingOutputSize() == 0;
    }));
    const std::string report = client->Finish();
    const size_t answer = report.find("recv S 2 4 ");
    ASSERT_NE(answer, std::string::npos) << report;
    for (uint32_t code : {MessageBuilder::kServerCommandJoinSession, MessageBuilder::kServerCommandUserScene})
    {
        const size_t about = report.find("recv S 2 " + std::to_string(code) + " ");
        EXPECT_NE(about, std::string::npos) << code << ": " << report;
        EXPECT_LT(answer, about) << code << ": " << report;
    }
}

// A user the host lets go is announced to the others once: when its connection just
// ended (the worker tells the others and the host's own user), and when it said that it
// left before its connection ended.
TEST_F(ZQBINPythonPeer, AUserWhoGoesIsAnnouncedToTheOthersOnce)
{
    oLimits.fZQBINIdleSeconds = 600.0f;
    ASSERT_TRUE(Host());
    auto observer = Connect("127.0.0.1", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    const std::string leave = ZQBINFrame('S', 0, MessageBuilder::kServerCommandUserLeft, "");
    struct Case
    {
        const char* name;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"its connection ends", {"hello", "wait-id", "close"}},
        {"it leaves, then its connection ends", {"hello", "wait-id", "send:" + ToHex(leave), "pause:0.5", "close"}},
    };
    std::vector<uint32_t> gone;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t id = oManager.GetNextUserID() + 1;
        auto client = Connect("127.0.0.1", 0, c.steps);
        ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(id) != nullptr; }));
        ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(id) == nullptr; }));
        // Some frames more, until everything for the observer has gone out: what the
        // worker told the host's own user has been handled.
        int frames = 0;
        ASSERT_TRUE(RunHostUntil([&] {
            return ++frames > 20 && oManager.GetGameUser(id) == nullptr &&
                   pHost->GetBufferRequestForUser(2)->GetPendingOutputSize() == 0;
        }));
        client->Finish();
        gone.push_back(id);
    }
    const std::string report = observer->Finish();
    for (uint32_t id : gone)
        EXPECT_EQ(CountOf(report, "recv S " + std::to_string(id) + " 2 "), 1u) << id << ": " << report;
}

// The voice queue of a connection: its sent front is compacted while more keeps coming
// (memory stays near what waits, not what passed), and a peer that stops reading is
// failed at the bound of unsent bytes.
TEST_F(ZQBINPythonPeer, AVoiceQueueIsCompactedAndBounded)
{
    ASSERT_TRUE(Host());
    const int buffer = ConnectFrom("127.0.0.1", iHostPort);
    ASSERT_GE(buffer, 0);
    ASSERT_TRUE(SendAll(buffer, ZQBINFrame('S', 0, MessageBuilder::kServerCommandHello,
                                           ByteWriter().U32(oManager.GetGameID()).sBytes)));
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    const int voice = ConnectFrom("127.0.0.1", iHostPort);
    ASSERT_GE(voice, 0);
    ASSERT_TRUE(SendAll(voice, VoiceFrame(2)));
    ZQBINRequest* stream = nullptr;
    ASSERT_TRUE(RunHostUntil([&] {
        stream = pHost->GetStreamRequestForUser(2);
        return stream && stream->IsStream() && stream->IsNetwork();
    }));
    // The peer reads everything until told to stop.
    std::atomic<bool> reading{true};
    std::atomic<uint64_t> read{0};
    std::thread reader([&] {
        char bytes[65536];
        pollfd entry{voice, POLLIN, 0};
        while (reading.load())
            if (poll(&entry, 1, 10) == 1)
            {
                const ssize_t count = recv(voice, bytes, sizeof(bytes), 0);
                if (count <= 0)
                    break;
                read += static_cast<uint64_t>(count);
            }
    });
    const std::string chunk(256u << 10, 'v');
    constexpr uint64_t kPassed = 24u << 20;
    uint64_t queued = 0;
    uint64_t most = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (queued < kPassed && std::chrono::steady_clock::now() < end)
    {
        // Two megabytes or more wait at every moment: the queue is never sent whole.
        if (stream->GetPendingStreamSize() < (2u << 20) && stream->SendStream(static_cast<uint32_t>(chunk.size()), chunk.data()))
            queued += chunk.size();
        most = std::max(most, stream->GetHeldBytes());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(queued, kPassed);
    EXPECT_LT(most, 12u << 20) << "the queue held up to " << most << " bytes";
    reading = false;
    reader.join();
    // Not read any more: past the bound a frame is refused and the connection fails.
    bool refused = false;
    for (int i = 0; i < 1000 && !refused; ++i)
        refused = !stream->SendStream(static_cast<uint32_t>(chunk.size()), chunk.data());
    EXPECT_TRUE(refused);
    // (The list lock orders the uses above before the worker frees the connection.)
    pHost->UnlockListForLookup(pHost->LockListForLookup());
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetStreamRequestForUser(2) != stream; }));
    pHost->Reset();
    EXPECT_EQ(WarningsContaining("failed: more than 4194304 bytes waiting to be sent"), 1u);
    close(voice);
    close(buffer);
}

// When a user's buffer connection is given up, the user has left, though its voice
// connection is still open: the others are told, and the voice connection goes too.
TEST_F(ZQBINPythonPeer, AUserWhoseBufferConnectionIsGivenUpLeavesThoughItsVoiceConnectionIsOpen)
{
    ASSERT_TRUE(Host());
    auto observer = Connect("127.0.0.1", 0, {"hello", "wait-id"});
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    const int buffer = ConnectFrom("127.0.0.1", iHostPort);
    ASSERT_GE(buffer, 0);
    ASSERT_TRUE(SendAll(buffer, ZQBINFrame('S', 0, MessageBuilder::kServerCommandHello,
                                           ByteWriter().U32(oManager.GetGameID()).sBytes)));
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(3) != nullptr; }));
    auto voice = Connect("127.0.0.1", 0, {"send:" + ToHex(VoiceFrame(3))});
    ASSERT_TRUE(RunHostUntil([&] {
        ZQBINRequest* stream = pHost->GetStreamRequestForUser(3);
        return stream && stream->IsStream();
    }));
    // The buffer connection ends; the host sees it closed and gives it up.
    shutdown(buffer, SHUT_WR);
    ASSERT_TRUE(RunHostUntil([&] { return oManager.GetGameUser(3) == nullptr && pHost->GetStreamRequestForUser(3) == nullptr; }));
    std::string warnings;
    for (const std::string& warning : oRecorder.Names("warning: "))
        warnings += warning + "\n";
    const std::string observerReport = observer->Finish();
    EXPECT_NE(observerReport.find("recv S 3 2 "), std::string::npos) << observerReport << warnings;
    const std::string voiceReport = voice->Finish();
    EXPECT_NE(voiceReport.find("closed"), std::string::npos) << voiceReport;
    EXPECT_EQ(voiceReport.find("recv S"), std::string::npos) << voiceReport;
    close(buffer);
}

// Voice binds a connection only to the user it names when that user's own connection
// is at the same address, and once bound the connection speaks only as that user, its
// frames cut before the binding included.
TEST_F(ZQBINPythonPeer, VoiceBindsOnlyToItsOwnUserAndSpeaksOnlyAsThatUser)
{
    Bind();
    ASSERT_TRUE(Host());
    // Users 2 and 3, both listing the host's user for their voice.
    std::vector<std::unique_ptr<PythonPeer>> clients;
    for (uint32_t user : {2u, 3u})
    {
        const std::string list = ZQBINFrame('S', user, MessageBuilder::kServerCommandSoundDiffusionList,
                                            ByteWriter().U32(0).U32(1).U32(1).sBytes);
        clients.push_back(Connect("127.0.0.1", 0, {"hello", "wait-id", "send:" + ToHex(list)}));
        ASSERT_TRUE(RunHostUntil([&] {
            GameUser* known = oManager.GetGameUser(user);
            return known && known->pPlayer && known->pPlayer->GetSoundDiffusionUserIDs().GetCount() == 1;
        }));
    }
    // Voice of user 9, whose connection nobody holds: dropped, the connection unbound.
    auto stray = Connect("127.0.0.1", 0, {"send:" + ToHex(VoiceFrame(9))});
    ASSERT_TRUE(RunHostUntil([&] {
        return oRecorder.Names("warning: ZQBIN frames dropped from 127.0.0.1: voice of a user whose connection").size() == 1;
    }));
    EXPECT_EQ(pHost->GetStreamRequestForUser(9), nullptr);
    // Voice as user 2 and then as user 3, in one piece: the connection is user 2's, and
    // what it says as user 3 is said as user 2.
    auto speaker = Connect("127.0.0.1", 0, {"send:" + ToHex(VoiceFrame(2) + VoiceFrame(3))});
    ASSERT_TRUE(RunHostUntil([&] { return oManager.GetGameUser(2)->pVoiceStream != nullptr; }));
    for (int i = 0; i < 50; ++i)
    {
        pHost->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(oManager.GetGameUser(3)->pVoiceStream, nullptr);
    stray->Finish();
    speaker->Finish();
    MessageBuilder::FreeProcessBuffers();
}

// A client's diffusion list queued before its buffer connection is connected (the voice
// path sends it at the first voice frame) goes out before the hello, where a host does
// not take it: the client says it again once its hello is answered, and its voice then
// reaches the listed user.
TEST_F(ZQBINPythonPeer, ADiffusionListQueuedBeforeTheHelloReachesTheHost)
{
    PythonPeer host({FixtureScript("zqbin_peer.py"), "1"});
    ASSERT_NE(host.Port(), 0) << "the Python host did not start";
    const uint16_t port = static_cast<uint16_t>(host.Port());
    // The listener holds user 9.
    constexpr uint32_t kListener = 9;
    Bind();
    auto listener = StartZQBINClient(port, "127.0.0.1", kListener, oManager.GetGameID(), {"hello", "wait-id"});
    ASSERT_NE(listener->Port(), 0);
    Client sender(oNetwork, oManager, oLimits);
    EngineCore::GamePlayer* player = pGame->GetPlayer(pGame->GetCurrentPlayerID());
    ASSERT_NE(player, nullptr);
    player->AddUserToSoundDiffusionList(kListener);
    sender.pConnections->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandSoundDiffusionList);
    sender.pConnections->SetHost(EngineCore::String("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil({&sender}, [&] { return oManager.GetLocalUserID() != 0; }));
    const uint32_t senderID = oManager.GetLocalUserID();
    // Once a ping is answered, what was queued before it has reached the host.
    ASSERT_TRUE(PingAnswered(sender));
    EngineCore::Buffer voice;
    voice.AddData(6, "\x01\x02\x03\x04\x05\x06");
    ASSERT_TRUE(MessageBuilder::BuildAudioStream_BIN(&voice, senderID, 0, (1u << 16) | 8000u, &voice));
    EngineCore::Array<uint32_t> listeners;
    listeners.Add(kListener);
    sender.pConnections->SendStreamToUsers(listeners, voice);
    ASSERT_TRUE(PingAnswered(sender));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string report = listener->Finish();
    EXPECT_NE(report.find("recv N " + std::to_string(senderID) + " 0 " + ToHex(BufferBytes(voice))), std::string::npos)
        << report;
    const std::string hostReport = host.Finish();
    EXPECT_NE(hostReport.find("recv S " + std::to_string(senderID) + " 64 "), std::string::npos) << hostReport;
    MessageBuilder::FreeProcessBuffers();
}

// Voice that a connection sends while its user's hello may still come from the same
// address is held for it, but only its newest 256 KB, in whole frames: a talker whose
// hello waits does not grow the host without bound.
TEST_F(ZQBINPythonPeer, VoiceHeldForAHelloStillToComeKeepsOnlyItsNewest256KB)
{
    oLimits.fHelloSeconds = 600.0f;
    ASSERT_TRUE(Host());
    const uint32_t before = pHost->GetConnectionCount();
    // The voice connection comes first, then one from the same address that has not
    // said its hello yet.
    const int speaker = ConnectFrom("127.0.0.1", iHostPort);
    ASSERT_GE(speaker, 0);
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetConnectionCount() == before + 1; }));
    const int waiting = ConnectFrom("127.0.0.1", iHostPort);
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(RunHostUntil([&] { return pHost->GetConnectionCount() == before + 2; }));
    // The first connection without a user is the voice connection.
    ZQBINRequest* voice = pHost->GetBufferRequestForUser(0);
    ASSERT_NE(voice, nullptr);
    // Numbered frames of user 7, whose hello may be the one to come: twice the bound.
    constexpr uint32_t kData = 1024;
    constexpr uint32_t kFrames = 2 * ZQBINRequest::kMaxHeldVoiceBytes / kData;
    std::string frames;
    for (uint32_t n = 0; n < kFrames; ++n)
        frames += ZQBINFrame('N', 7, 0,
                             ByteWriter().U32(kData).U32((1u << 16) | 8000u).U32(n).sBytes + std::string(kData - 4, 'v'));
    const uint32_t frameSize = static_cast<uint32_t>(frames.size() / kFrames);
    ASSERT_TRUE(SendAll(speaker, frames));
    // The number of the newest frame held.
    auto newest = [&] {
        const Buffer& held = voice->GetStreamInput();
        uint32_t number = UINT32_MAX;
        if (held.GetDataSize() >= frameSize)
            std::memcpy(&number, held.GetData() + held.GetDataSize() - kData, sizeof(number));
        return number;
    };
    ASSERT_TRUE(RunHostUntil([&] { return newest() == kFrames - 1; }));
    const Buffer& held = voice->GetStreamInput();
    EXPECT_LE(held.GetDataSize(), ZQBINRequest::kMaxHeldVoiceBytes);
    EXPECT_GT(held.GetDataSize(), ZQBINRequest::kMaxHeldVoiceBytes - frameSize);
    EXPECT_EQ(held.GetDataSize() % frameSize, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(held.GetData()), 4), "QMN3");
    EXPECT_TRUE(voice->IsVoiceHeld());
    close(speaker);
    close(waiting);
    pHost->Reset();
    EXPECT_EQ(WarningsContaining("ZQBIN frames dropped from 127.0.0.1: voice held past its bound"), 1u);
}

// An address's share of users counts the users' buffer connections, not their voice
// connections: a LAN party behind one address whose every player speaks gets the whole
// share, and the hello past it is refused.
TEST_F(ZQBINPythonPeer, VoiceConnectionsAreNotCountedAsUsersOfTheirAddress)
{
    oLimits.fHelloSeconds = 600.0f;
    ASSERT_TRUE(Host());
    const uint32_t users = oManager.GetGameUserCount();
    const std::string hello =
        ZQBINFrame('S', 0, MessageBuilder::kServerCommandHello, ByteWriter().U32(oManager.GetGameID()).sBytes);
    const char* refused = "warning: A hello from 127.0.0.1 refused";
    constexpr uint32_t kShare = ZQBINConnectionManager::kMaxUsersPerAddress;
    std::vector<int> sockets;
    for (uint32_t i = 0; i <= kShare; ++i)
    {
        const uint32_t id = oManager.GetNextUserID() + 1;
        sockets.push_back(ConnectFrom("127.0.0.1", iHostPort));
        ASSERT_GE(sockets.back(), 0);
        ASSERT_TRUE(SendAll(sockets.back(), hello));
        ASSERT_TRUE(RunHostUntil(
            [&] { return pHost->GetBufferRequestForUser(id) != nullptr || !oRecorder.Names(refused).empty(); }));
        if (i == kShare)
            break;
        ASSERT_NE(pHost->GetBufferRequestForUser(id), nullptr) << "the hello of player " << i + 1 << " was refused";
        // The player speaks: its voice connection is bound to it.
        sockets.push_back(ConnectFrom("127.0.0.1", iHostPort));
        ASSERT_GE(sockets.back(), 0);
        ASSERT_TRUE(SendAll(sockets.back(), VoiceFrame(id)));
        ASSERT_TRUE(RunHostUntil([&] {
            ZQBINRequest* stream = pHost->GetStreamRequestForUser(id);
            return stream && stream->IsStream();
        }));
    }
    EXPECT_EQ(oRecorder.Names(refused).size(), 1u);
    EXPECT_EQ(oManager.GetGameUserCount(), users + kShare);
    for (int socket : sockets)
        close(socket);
    MessageBuilder::FreeProcessBuffers();
}

// What a client sends for the others is taken from its relay budget: 4096 frames and
// 2 MiB a second, a second's worth at once. Past it frames are dropped; a client that
// drops more than a second's budget within a second (sends twice the budget) is failed.
// The budget counts AI messages for other users, voice, and the system messages the
// host broadcasts (join, leave, scene, scene left); messages to the host's own user,
// pings and diffusion lists are the client's own business. The budget's time stands
// still here: nothing refills between the frames of a burst, however slowly a busy
// machine handles them, so what each burst keeps and drops is exact (the rates
// themselves are held by ZQBINRelayBudgetRates).
class ZQBINRelayBudget : public ZQBINPythonPeer
{
};

TEST_F(ZQBINRelayBudget, TakesItsValuesCountsItsKindsAndFailsAtTwiceTheBudget)
{
    const Quarrion::Tests::FrozenRelayClock clock;
    Bind();
    ASSERT_TRUE(Host());
    const uint32_t game = oManager.GetGameID();
    std::string sceneEvent = UserEventRecord(5, "Hud", 1, StringArgument("onWave"));
    sceneEvent[2] = 34;
    std::string bigSceneEvent = UserEventRecord(5, "Hud", 1, StringArgument(std::string(4000, 'w')));
    bigSceneEvent[2] = 34;
    const std::string scene = ZQBINFrame('B', 0, 5, sceneEvent);
    const std::string big = ZQBINFrame('B', 0, 5, bigSceneEvent);
    // The documented budget, written out: a changed constant fails here.
    constexpr uint32_t kBudget = 4096;
    constexpr uint32_t kBytes = 2097152;
    constexpr uint32_t kPastTwice = kBudget * 5 / 2;
    // The large frames a second's bytes hold.
    const uint32_t bigBudget = kBytes / static_cast<uint32_t>(big.size());
    ASSERT_LT(2 * bigBudget + 1, kBudget);
    // A diffusion list of three users, sent after each burst: once the host knows it,
    // the burst before it has been handled.
    const std::string marker = ZQBINFrame('S', 0, MessageBuilder::kServerCommandSoundDiffusionList,
                                          ByteWriter().U32(0).U32(3).U32(11).U32(12).U32(13).sBytes);
    struct Case
    {
        const char* name;
        std::string frame;
        uint32_t count;
        bool failed;
        uint64_t dropped;
    };
    const Case cases[] = {
        {"the whole budget of frames", scene, kBudget, false, 0},
        {"a thousand frames past the budget", scene, kBudget + 1000, false, 1000},
        {"1.9 times the budget", scene, kBudget * 19 / 10, false, kBudget * 19 / 10 - kBudget},
        {"twice the budget", scene, 2 * kBudget, false, kBudget},
        {"a frame past twice the budget", scene, 2 * kBudget + 1, true, 0},
        {"2.5 times the budget", scene, kPastTwice, true, 0},
        {"the whole budget of bytes", big, bigBudget, false, 0},
        {"3.2 MB", big, 800, false, 800 - bigBudget},
        {"twice the budget of bytes", big, 2 * bigBudget, false, bigBudget},
        {"a frame past twice the budget of bytes", big, 2 * bigBudget + 1, true, 0},
        {"events to all users", ZQBINFrame('C', 0, 0, sceneEvent), kPastTwice, true, 0},
        {"events to another user", ZQBINFrame('M', 0, 9, UserEventRecord(9, "Hud", 1, StringArgument("onHit"))),
         kPastTwice, true, 0},
        {"voice", VoiceFrame(0), kPastTwice, true, 0},
        {"joins", ZQBINFrame('S', 0, MessageBuilder::kServerCommandJoinSession,
                             ByteWriter().U32(game).U32(8).Raw("Default", 8).sBytes),
         kPastTwice, true, 0},
        {"leaves", ZQBINFrame('S', 0, MessageBuilder::kServerCommandUserLeft, ""), kPastTwice, true, 0},
        {"scenes", ZQBINFrame('S', 0, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(5).sBytes), kPastTwice,
         true, 0},
        {"scenes left", ZQBINFrame('S', 0, MessageBuilder::kServerCommandUserLeftScene, ""), kPastTwice, true, 0},
        {"events to the host's user", ZQBINFrame('M', 0, 1, UserEventRecord(1, "Hud", 1, StringArgument("onHit"))),
         kPastTwice, false, 0},
        {"pings", ZQBINFrame('S', 0, MessageBuilder::kServerCommandPing, ""), kPastTwice, false, 0},
        {"diffusion lists", ZQBINFrame('S', 0, MessageBuilder::kServerCommandSoundDiffusionList,
                                       ByteWriter().U32(0).U32(1).U32(1).sBytes),
         kPastTwice, false, 0},
    };
    size_t failures = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t id = oManager.GetNextUserID() + 1;
        auto client = Connect("127.0.0.1", 0,
                              {"hello", "wait-id", "flood:" + ToHex(c.frame) + ":" + std::to_string(c.count),
                               "send:" + ToHex(marker)});
        ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(id) != nullptr; }));
        ZQBINRequest* sender = pHost->GetBufferRequestForUser(id);
        // Decided by the marker's arrival or the sender's end, whichever comes.
        auto marked = [&] {
            GameUser* user = oManager.GetGameUser(id);
            return user && user->pPlayer && user->pPlayer->GetSoundDiffusionUserIDs().GetCount() == 3;
        };
        ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(id) == nullptr || marked(); }));
        if (c.failed)
        {
            EXPECT_EQ(pHost->GetBufferRequestForUser(id), nullptr) << "not failed";
            ++failures;
        }
        else
        {
            ASSERT_EQ(pHost->GetBufferRequestForUser(id), sender) << "failed";
            EXPECT_EQ(sender->GetRelayDropped(), c.dropped);
        }
        client->Finish();
        // The client's connection is given up (or was): a later case's sender gets its
        // budget afresh.
        ASSERT_TRUE(RunHostUntil([&] { return pHost->GetBufferRequestForUser(id) == nullptr; }));
    }
    pHost->Reset();
    EXPECT_EQ(WarningsContaining("sent twice the 4096 frames or 2097152 bytes a second relayed to others"), failures);
    MessageBuilder::FreeProcessBuffers();
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
