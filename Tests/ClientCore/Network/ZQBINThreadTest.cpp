// Two ZQBIN connection managers on loopback in one process, a host and a client, each
// with its network manager and game manager over the one kernel: their worker
// threads move the frames, their main sides (driven here) act on them.
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "Platform/Sockets.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkNamespace.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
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
    bool RunUntil(const std::function<bool()>& condition) { return RunManagersUntil({pHost, pClient}, condition); }

    // The client's game manager runs no game (its game id is 0): it says hello to a host
    // without one, whose game then starts and gives the client's user its player.
    void GivePlayer(uint32_t user)
    {
        ASSERT_NE(Bind(), nullptr);
        oManager.RemoveGameUser(user);
        oManager.AddNewGameUser(user, 0);
    }

    // Holds the window between queueing each hello's answer and binding its connection
    // open on the host, as a main thread preempted there would: a client's frames sent
    // once it is answered must still be cut as its user's.
    void HoldHelloBindings()
    {
        pHost->SetHelloBindHook([this] {
            ++iHeldBindings;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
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
    // The hello bindings held open (host main thread).
    int iHeldBindings = 0;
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
    // The first answer: the average starts from 0.
    EXPECT_FLOAT_EQ(clientInfos.hGameServers.Get(88)->fAveragePingDelay,
                    clientInfos.hGameServers.Get(88)->fCurrentPingDelay / 2.0f);
    // The scripts read both delays from the kernel's copy.
    oClientNetwork.UpdateNetworkInfos();
    EXPECT_EQ(oKernel.GetNetworkInfos()->fCurrentPingDelay, clientInfos.hGameServers.Get(88)->fCurrentPingDelay);
    EXPECT_EQ(oKernel.GetNetworkInfos()->fAveragePingDelay, clientInfos.hGameServers.Get(88)->fAveragePingDelay);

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
// rather than when a wait runs out (a whole slice, 100 ms, for each of the two). What
// shows it is what the workers did: each queued frame ended a wait.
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
    const uint64_t hostWokenBefore = pHost->GetWokenWaitCount();
    const uint64_t clientWokenBefore = pClient->GetWokenWaitCount();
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
    // Every ping the client queued woke its worker, and every answer the host's: a
    // worker not woken would send each when its wait ran out.
    EXPECT_GE(pClient->GetWokenWaitCount() - clientWokenBefore, kTrips)
        << "median round trip " << std::chrono::duration<double, std::milli>(trips[kTrips / 2]).count() << " ms";
    EXPECT_GE(pHost->GetWokenWaitCount() - hostWokenBefore, kTrips);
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

// A client idle past its limit pings once, and not again while nothing has arrived.
TEST_F(ZQBINThreads, AnIdleClientPingsOnceUntilSomethingArrives)
{
    // The host answers pings only after ten minutes, reading on meanwhile.
    PythonPeer server({FixtureScript("zqbin_peer.py"), "1", "600"});
    ASSERT_NE(server.Port(), 0) << "the Python host did not start";
    NetworkTimeLimits limits = oLimits;
    limits.fZQBINIdleSeconds = 0.2f;
    limits.fPingSeconds = 600.0f;
    oClientNetwork.SetTimeLimits(limits);
    NetworkInfos& clientInfos = *oClientNetwork.GetNetworkInfos();
    clientInfos.hGameServers.AddEmpty(88);
    clientInfos.iCurrentServerID = 88;
    pClient->SetHost(EngineCore::String("127.0.0.1"), static_cast<uint16_t>(server.Port()));
    ASSERT_TRUE(RunUntil([&] { return oClient.GetLocalUserID() != 0; }));
    // Ten idle limits. (A ping may leave before the hello's answer, as user 0: the answer
    // is what arrives after it.)
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end)
    {
        pClient->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(pClient->IsRunning());
    pClient->Reset();
    const std::string report = server.Finish();
    EXPECT_EQ(CountOf(report, "recv S 2 256 ok"), 1u) << report;
    EXPECT_LE(CountOf(report, " 256 ok"), 2u) << report;
}

// A client's voice leaves on its voice connection, which says no hello; the host binds
// that connection to the client's user by its first voice and plays it.
TEST_F(ZQBINThreads, AClientsVoiceReachesTheHostOnItsVoiceConnection)
{
    // The client's game manager runs no game (its game id is 0): it says hello to a host
    // without one, whose game then starts and gives the client's user its player.
    Connect();
    const uint32_t user = oClient.GetLocalUserID();
    ASSERT_NE(Bind(), nullptr);
    oManager.RemoveGameUser(user);
    oManager.AddNewGameUser(user, 0);
    // The client lists the host's user for its voice (its game would send this 64).
    const std::string list =
        ZQBINFrame('S', user, MessageBuilder::kServerCommandSoundDiffusionList, ByteWriter().U32(0).U32(1).U32(1).sBytes);
    pClient->GetBufferRequest()->QueueOutput(static_cast<uint32_t>(list.size()), list.data());
    ASSERT_TRUE(RunUntil([&] {
        GameUser* sender = oManager.GetGameUser(user);
        return sender && sender->pPlayer && sender->pPlayer->GetSoundDiffusionUserIDs().GetCount() == 1;
    }));
    // The voice, built and sent as the client game manager sends its player's.
    EngineCore::Buffer voice;
    voice.AddData(6, "\x01\x02\x03\x04\x05\x06");
    ASSERT_TRUE(MessageBuilder::BuildAudioStream_BIN(&voice, user, 0, (1u << 16) | 8000u, &voice));
    EngineCore::Array<uint32_t> listeners;
    listeners.Add(1);
    pClient->SendStreamToUsers(listeners, voice);
    ASSERT_TRUE(RunUntil([&] { return oManager.GetGameUser(user)->pVoiceStream != nullptr; }));
    EXPECT_EQ(oManager.GetGameUser(user)->pVoiceStream->GetAudioFrequency(), 8000);
    // The host found the client's voice connection: its user's voice goes there.
    ZQBINRequest* stream = pHost->GetStreamRequestForUser(user);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsStream());
    EXPECT_NE(stream, pHost->GetBufferRequestForUser(user));
    EXPECT_EQ(stream->GetUserID(), user);
    MessageBuilder::FreeProcessBuffers();
}

// The client's voice to the host's user, built and sent as the client game manager
// sends its player's: as the user the client knows itself to be (0 before its hello's
// answer), at the format given.
void SendClientVoice(ZQBINConnectionManager& client, GameManager& games, uint32_t format)
{
    EngineCore::Buffer voice;
    voice.AddData(6, "\x01\x02\x03\x04\x05\x06");
    ASSERT_TRUE(MessageBuilder::BuildAudioStream_BIN(&voice, games.GetLocalUserID(), 0, format, &voice));
    EngineCore::Array<uint32_t> listeners;
    listeners.Add(1);
    client.SendStreamToUsers(listeners, voice);
}

constexpr uint32_t kMono8000 = (1u << 16) | 8000u;
constexpr uint32_t kMono11025 = (1u << 16) | 11025u;
constexpr uint32_t kStereo22050 = (2u << 16) | 22050u;

// The client's user lists the host's user for its voice (its game sends this 64 once
// its hello is answered); true once the host knows it.
bool ListHostForVoice(ZQBINConnectionManager& client, GameManager& host, uint32_t user,
                      const std::function<bool(const std::function<bool()>&)>& runUntil)
{
    const std::string list =
        ZQBINFrame('S', user, MessageBuilder::kServerCommandSoundDiffusionList, ByteWriter().U32(0).U32(1).U32(1).sBytes);
    client.GetBufferRequest()->QueueOutput(static_cast<uint32_t>(list.size()), list.data());
    return runUntil([&] {
        GameUser* sender = host.GetGameUser(user);
        return sender && sender->pPlayer && sender->pPlayer->GetSoundDiffusionUserIDs().GetCount() == 1;
    });
}

// A client that speaks at once (its game opens its voice at start-up) names no user in
// that voice: it knows no id before its hello is answered. The host binds its voice
// connection to the user whose hello it answered from the same address, so that the
// connection outlives the hello's limit through a pause (push-to-talk) and the voice
// after the pause is played. The host's hello limit is two seconds here.
TEST_F(ZQBINThreads, VoiceSentBeforeTheHellosAnswerIsBoundToItsUserAndHeardAfterAPause)
{
    NetworkTimeLimits hostLimits = oLimits;
    hostLimits.fHelloSeconds = 2.0f;
    oNetwork.SetTimeLimits(hostLimits);
    const uint32_t connections = pHost->GetConnectionCount();
    pClient->SetHost(EngineCore::String("127.0.0.1"), iPort);
    SendClientVoice(*pClient, oClient, kMono8000);
    ASSERT_TRUE(RunUntil([&] { return oClient.GetLocalUserID() != 0; }));
    const uint32_t user = oClient.GetLocalUserID();
    GivePlayer(user);
    // A pause of twice the hello's limit, in which the client says nothing.
    const auto start = std::chrono::steady_clock::now();
    RunUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(4); });
    EXPECT_EQ(pHost->GetConnectionCount(), connections + 2) << "the voice connection was given up";
    ZQBINRequest* stream = pHost->GetStreamRequestForUser(user);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsStream()) << "the voice connection is not bound to user " << user;
    // The client's game lists the host's user, and speaks again: heard.
    ASSERT_TRUE(ListHostForVoice(*pClient, oManager, user, [&](const std::function<bool()>& c) { return RunUntil(c); }));
    SendClientVoice(*pClient, oClient, kMono11025);
    ASSERT_TRUE(RunUntil([&] {
        GameUser* sender = oManager.GetGameUser(user);
        return sender && sender->pVoiceStream && sender->pVoiceStream->GetAudioFrequency() == 11025;
    }));
    EXPECT_EQ(pHost->GetStreamRequestForUser(user), stream);
    pClient->Reset();
    pHost->Reset();
    EXPECT_EQ(oRecorder.Names("warning: ZQBIN frames dropped from 127.0.0.1: voice").size(), 0u);
    EXPECT_EQ(oRecorder.Names("warning: ZQBIN connection from 127.0.0.1 given up: no hello").size(), 0u);
    MessageBuilder::FreeProcessBuffers();
}

// A voice connection that the host gave up is opened again by the client when it next
// speaks, and that voice is played.
TEST_F(ZQBINThreads, AVoiceConnectionTheHostGaveUpIsOpenedAgainByTheNextVoice)
{
    Connect();
    const uint32_t user = oClient.GetLocalUserID();
    GivePlayer(user);
    ASSERT_TRUE(ListHostForVoice(*pClient, oManager, user, [&](const std::function<bool()>& c) { return RunUntil(c); }));
    SendClientVoice(*pClient, oClient, kMono11025);
    ASSERT_TRUE(RunUntil([&] {
        GameUser* sender = oManager.GetGameUser(user);
        return sender->pVoiceStream && sender->pVoiceStream->GetAudioFrequency() == 11025;
    }));
    ZQBINRequest* stream = pHost->GetStreamRequestForUser(user);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->IsStream());
    const uint32_t connections = pHost->GetConnectionCount();
    // The host lets the voice connection go; a moment later the client speaks again.
    stream->MarkRemoved();
    ASSERT_TRUE(RunUntil([&] { return pHost->GetConnectionCount() == connections - 1; }));
    const auto start = std::chrono::steady_clock::now();
    RunUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(1); });
    SendClientVoice(*pClient, oClient, kStereo22050);
    ASSERT_TRUE(RunUntil([&] { return oManager.GetGameUser(user)->pVoiceStream->GetAudioFrequency() == 22050; }))
        << "host connections " << pHost->GetConnectionCount() - connections;
    EXPECT_EQ(oManager.GetGameUser(user)->pVoiceStream->GetAudioChannelCount(), 2);
    stream = pHost->GetStreamRequestForUser(user);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsStream());
    EXPECT_EQ(pHost->GetConnectionCount(), connections);
    EXPECT_TRUE(pClient->IsRunning());
    MessageBuilder::FreeProcessBuffers();
}

// One take of a connection's input moves the frames of every kind the worker queued,
// so that none is handled before one of another kind that arrived ahead of it: a
// client's diffusion list, then its voice, must not reach the message builder voice
// first. A thread stands for the worker and queues list-and-voice pairs as fast as it
// can while the main side takes; after every take, the voice frames taken never
// outnumber the lists.
TEST(ZQBINThreadsInput, OneTakeKeepsFramesOfEveryKindInTheirOrder)
{
    ZQBINRequest connection;
    connection.SetNetwork(false);
    constexpr uint32_t kPairs = 20000;
    const std::string list =
        ZQBINFrame('S', 2, MessageBuilder::kServerCommandSoundDiffusionList, ByteWriter().U32(0).U32(1).U32(1).sBytes);
    const std::string voice = ZQBINFrame('N', 2, 0, ByteWriter().U32(4).U32((1u << 16) | 8000u).sBytes + "\x01\x02\x03\x04");
    const std::string pair = list + voice;
    std::thread worker([&] {
        for (uint32_t n = 0; n < kPairs; ++n)
            connection.DeliverFrames(reinterpret_cast<const uint8_t*>(pair.data()), static_cast<uint32_t>(pair.size()));
    });
    uint64_t lists = 0;
    uint64_t voices = 0;
    uint32_t takesAhead = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (voices < kPairs && std::chrono::steady_clock::now() < end)
    {
        connection.TakeInput();
        lists += connection.GetSystemInput().GetDataSize() / list.size();
        voices += connection.GetStreamInput().GetDataSize() / voice.size();
        connection.GetSystemInput().Empty();
        connection.GetStreamInput().SetDataSize(0);
        takesAhead += voices > lists ? 1 : 0;
    }
    worker.join();
    EXPECT_EQ(voices, kPairs);
    EXPECT_EQ(lists, kPairs);
    EXPECT_EQ(takesAhead, 0u) << "takes that handed over voice before the list sent ahead of it";
}

// A Python client of the host, from 127.0.0.1, playing the steps.
std::unique_ptr<PythonPeer> PythonClient(uint16_t port, uint32_t game, const std::vector<std::string>& steps)
{
    auto client = StartZQBINClient(port, "127.0.0.1", 0, game, steps);
    EXPECT_NE(client->Port(), 0) << "the Python client did not start";
    return client;
}

std::string SceneFrame(uint32_t scene)
{
    return ZQBINFrame('S', 0, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(scene).sBytes);
}

// Every hello's binding is held open: each client's first frames, sent as soon as it
// is answered, are its user's.
TEST_F(ZQBINThreads, ASceneEventReachesOnlyTheUsersOfItsSceneAsAUserEvent)
{
    HoldHelloBindings();
    Connect();
    const uint32_t game = oManager.GetGameID();
    // The client (user 2) tells the host it is in scene 5: its game has no scene.
    const std::string inFive = ZQBINFrame('S', 2, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(5).sBytes);
    pClient->GetBufferRequest()->QueueOutput(static_cast<uint32_t>(inFive.size()), inFive.data());
    // Python clients: user 3 in scene 5, user 4 in scene 6.
    auto five = PythonClient(iPort, game, {"hello", "wait-id", "send:" + ToHex(SceneFrame(5))});
    ASSERT_TRUE(RunUntil([&] { return oManager.GetGameUser(3) && oManager.GetGameUser(3)->iSceneID == 5; }));
    auto six = PythonClient(iPort, game, {"hello", "wait-id", "send:" + ToHex(SceneFrame(6))});
    ASSERT_TRUE(RunUntil([&] {
        return oManager.GetGameUser(4) && oManager.GetGameUser(4)->iSceneID == 6 && oManager.GetGameUser(2) &&
               oManager.GetGameUser(2)->iSceneID == 5;
    }));

    // User 5, in no scene, sends an event to scene 5.
    std::string sceneEvent = UserEventRecord(5, "Hud", 1, StringArgument("onWave"));
    sceneEvent[2] = 34;
    auto sender = PythonClient(iPort, game, {"hello", "wait-id", "send:" + ToHex(ZQBINFrame('B', 0, 5, sceneEvent))});
    // The client gets it as an event to itself (its main side hands it to no game).
    std::string toClient = sceneEvent;
    toClient[2] = 17;
    const uint32_t clientID = 2;
    std::memcpy(&toClient[3], &clientID, sizeof(clientID));
    ZQBINRequest* in = pClient->GetBufferRequest();
    ASSERT_TRUE(RunUntil([&] {
        in->TakeInput();
        return in->GetAIInput().GetDataSize() >= toClient.size();
    }));
    EXPECT_EQ(ToHex(BufferBytes(in->GetAIInput().GetBuffer())), ToHex(toClient));

    // User 3 gets the frame addressed to it; user 4, the sender and the host's user
    // (in no scene) get nothing.
    const std::string fiveReport = five->Finish();
    EXPECT_NE(fiveReport.find("recv B 5 3 " + ToHex(ZQBINFrame('B', 5, 3, sceneEvent))), std::string::npos)
        << fiveReport;
    const std::string sixReport = six->Finish();
    EXPECT_EQ(sixReport.find("recv B"), std::string::npos) << sixReport;
    const std::string senderReport = sender->Finish();
    EXPECT_EQ(senderReport.find("recv B"), std::string::npos) << senderReport;
    ZQBINRequest* host = pHost->GetBufferRequest();
    host->TakeInput();
    EXPECT_EQ(host->GetAIInput().GetDataSize(), 0u);
}

TEST_F(ZQBINThreads, AUserEventToTheHostsUserReachesItsGamesMessages)
{
    HoldHelloBindings();
    Game* game = Bind();
    ASSERT_NE(game, nullptr);
    const EngineCore::CommandBuffer& delivered = game->GetMessageManager()->GetMessageQueue();
    const uint32_t before = delivered.GetDataSize();
    // An event to a user nobody is, then one to the host's user.
    const std::string toNobody = UserEventRecord(9, "Hud", 1, StringArgument("onMiss"));
    const std::string toHost = UserEventRecord(1, "Hud", 1, StringArgument("onHit"));
    auto sender = PythonClient(iPort, oManager.GetGameID(),
                               {"hello", "wait-id", "send:" + ToHex(ZQBINFrame('M', 0, 9, toNobody) + ZQBINFrame('M', 0, 1, toHost))});
    ASSERT_TRUE(RunUntil([&] { return delivered.GetDataSize() >= before + toHost.size(); }));
    const std::string arrived(reinterpret_cast<const char*>(delivered.GetData()) + before, delivered.GetDataSize() - before);
    EXPECT_EQ(ToHex(arrived), ToHex(toHost));
}

// A joining client sends its first events as soon as its hello is answered. The host
// binds the connection before its worker may send the answer: however long its main
// thread takes between queueing the answer and binding (held open 300 ms here, as a
// preemption on a loaded machine may), the client's first events are cut as its user's
// and handled, not dropped as frames before the hello; and the answer still comes
// before anything relayed to the new user.
TEST_F(ZQBINThreads, AJoiningClientsFirstEventsAreHandledHoweverLongItsBindingTakes)
{
    HoldHelloBindings();
    Game* game = Bind();
    ASSERT_NE(game, nullptr);
    const EngineCore::CommandBuffer& delivered = game->GetMessageManager()->GetMessageQueue();
    const uint32_t before = delivered.GetDataSize();
    // A first client (user 2), then a second (user 3) whose first frames, sent once it is
    // answered, are an event to the host's user and a scene event to every scene.
    auto first = PythonClient(iPort, oManager.GetGameID(), {"hello", "wait-id"});
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    const std::string toHost = UserEventRecord(1, "Hud", 1, StringArgument("onHit"));
    std::string toAll = UserEventRecord(0, "Hud", 1, StringArgument("onWave"));
    toAll[2] = 34;
    auto second = PythonClient(iPort, oManager.GetGameID(),
                               {"hello", "wait-id", "send:" + ToHex(ZQBINFrame('M', 0, 1, toHost) + ZQBINFrame('C', 0, 0, toAll))});
    // The host's user gets both, the second as an event to itself (relayed by the
    // worker, it may come before the first, which the main thread hands over).
    std::string allToHost = toAll;
    allToHost[2] = 17;
    const uint32_t hostUser = 1;
    std::memcpy(&allToHost[3], &hostUser, sizeof(hostUser));
    ASSERT_TRUE(RunUntil([&] { return delivered.GetDataSize() >= before + toHost.size() + allToHost.size(); }));
    const std::string arrived(reinterpret_cast<const char*>(delivered.GetData()) + before, delivered.GetDataSize() - before);
    EXPECT_TRUE(arrived == toHost + allToHost || arrived == allToHost + toHost) << ToHex(arrived);
    EXPECT_EQ(iHeldBindings, 2);
    // The first client got the scene event from user 3; the second got its answer before
    // anything else.
    const std::string firstReport = first->Finish();
    EXPECT_NE(firstReport.find("recv C 3 2 " + ToHex(ZQBINFrame('C', 3, 2, toAll))), std::string::npos) << firstReport;
    const std::string secondReport = second->Finish();
    EXPECT_EQ(secondReport.find("recv S 3 4 "), secondReport.find("recv ")) << secondReport;
    pClient->Reset();
    pHost->Reset();
    EXPECT_EQ(oRecorder.Names("warning: ZQBIN frames dropped from 127.0.0.1: frames before the hello").size(), 0u);
}

// A peer sending frames of the largest payload to a host whose main thread is away is
// held back once a few megabytes of its frames wait, not thousands of frames: its
// frames then wait in its socket, the main thread takes them a few at a time, and every
// one is handled, in order, without the peer being failed.
TEST_F(ZQBINThreads, APeersLargeFramesWaitingForAStalledHostAreBoundedByTheirBytes)
{
    constexpr uint32_t kFrames = 24;
    constexpr uint32_t kPayload = ZQBINRequest::kMaxPendingBytes;
    // Pings of a megabyte each, then a move to scene 77: once the move shows, every ping
    // was handled.
    const std::string inScene = ZQBINFrame('S', 0, MessageBuilder::kServerCommandUserScene, ByteWriter().U32(77).sBytes);
    auto sender = PythonClient(iPort, oManager.GetGameID(),
                               {"hello", "wait-id",
                                "large:S:" + std::to_string(MessageBuilder::kServerCommandPing) + ":" +
                                    std::to_string(kPayload) + ":" + std::to_string(kFrames),
                                "send:" + ToHex(inScene)});
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    ZQBINRequest* in = pHost->GetBufferRequestForUser(2);
    // The host's main thread is away: the worker holds the peer back, or (were only
    // frames counted) takes in every frame.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!in->IsHoldingBack() && in->GetHeldBytes() < uint64_t{kFrames} * kPayload &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(in->IsHoldingBack()) << in->GetHeldBytes() << " bytes held";
    ASSERT_TRUE(RunUntil([&] {
        GameUser* user = oManager.GetGameUser(2);
        return user && user->iSceneID == 77;
    }));
    EXPECT_EQ(pHost->GetBufferRequestForUser(2), in);
    EXPECT_LE(in->GetMostFramesTakenAtOnce(), ZQBINRequest::kMaxWaitingBytes / kPayload);
    const std::string report = sender->Finish();
    EXPECT_EQ(report.find("closed"), std::string::npos) << report.substr(0, 2000);
    EXPECT_EQ(CountOf(report, "recv S 2 512 "), kFrames);
    pClient->Reset();
    pHost->Reset();
    EXPECT_EQ(oRecorder.Names("warning: ZQBIN connection").size(), 0u);
}

TEST_F(ZQBINThreads, VoiceGoesToTheListedUsersAndIsPlayedOnlyWhenTheHostsUserIsListed)
{
    // The host's game gives its users players, whose diffusion lists route the voice.
    Bind();
    const uint32_t game = oManager.GetGameID();
    auto listener = PythonClient(iPort, game, {"hello", "wait-id"});
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(2) != nullptr; }));
    auto bystander = PythonClient(iPort, game, {"hello", "wait-id"});
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(3) != nullptr; }));

    const std::string voice = ByteWriter().U32(4).U32((1u << 16) | 8000u).sBytes + "\x01\x02\x03\x04";
    struct Case
    {
        const char* name;
        std::vector<uint32_t> listed;
        bool played;
    };
    const Case cases[] = {
        {"the host's user not listed", {2}, false},
        {"the host's user listed", {1, 2}, true},
    };
    std::vector<std::unique_ptr<PythonPeer>> senders;
    std::vector<uint32_t> senderIDs;
    uint32_t scene = 7;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t id = oManager.GetNextUserID() + 1;
        ByteWriter list;
        list.U32(0).U32(static_cast<uint32_t>(c.listed.size()));
        for (uint32_t user : c.listed)
            list.U32(user);
        // The list, the voice, then a scene: once the scene shows, the voice before it
        // has been handled.
        const std::string frames = ZQBINFrame('S', 0, MessageBuilder::kServerCommandSoundDiffusionList, list.sBytes) +
                                   ZQBINFrame('N', 0, 0, voice) + SceneFrame(scene);
        senders.push_back(PythonClient(iPort, game, {"hello", "wait-id", "send:" + ToHex(frames)}));
        ASSERT_TRUE(RunUntil([&] { return oManager.GetGameUser(id) && oManager.GetGameUser(id)->iSceneID == scene; }));
        GameUser* sender = oManager.GetGameUser(id);
        ASSERT_NE(sender->pPlayer, nullptr);
        EXPECT_EQ(sender->pPlayer->GetSoundDiffusionUserIDs().GetCount(), c.listed.size());
        EXPECT_EQ(sender->pVoiceStream != nullptr, c.played);
        if (c.played && sender->pVoiceStream)
        {
            EXPECT_EQ(sender->pVoiceStream->GetAudioFrequency(), 8000);
            EXPECT_EQ(sender->pVoiceStream->GetAudioChannelCount(), 1);
        }
        senderIDs.push_back(id);
        ++scene;
    }
    // The listed user got each voice frame whole, from its sender; the other user none.
    const std::string listenerReport = listener->Finish();
    for (uint32_t id : senderIDs)
        EXPECT_NE(listenerReport.find("recv N " + std::to_string(id) + " 0 " + ToHex(ZQBINFrame('N', id, 0, voice))),
                  std::string::npos)
            << id << ": " << listenerReport;
    const std::string bystanderReport = bystander->Finish();
    EXPECT_EQ(bystanderReport.find("recv N"), std::string::npos) << bystanderReport;
    for (auto& sender : senders)
    {
        const std::string report = sender->Finish();
        EXPECT_EQ(report.find("recv N"), std::string::npos) << report;
    }
}

// The voice waiting to be played in a user's voice stream: the input bytes not consumed
// yet and the input's capacity (0 while the stream is not at rate), read under its lock.
struct HeldVoice
{
    uint32_t iBytes = 0;
    uint32_t iCapacity = 0;
};
HeldVoice HeldVoiceOf(GameManager& games, uint32_t user, int rate)
{
    HeldVoice held;
    GameUser* known = games.GetGameUser(user);
    EngineCore::SNDStream* stream = known ? known->pVoiceStream : nullptr;
    if (!stream || stream->GetAudioFrequency() != rate)
        return held;
    stream->LockInputAudioBuffer();
    const EngineCore::Buffer& input = stream->GetInputAudioBuffer();
    const uint32_t consumed = stream->GetInputConsumed();
    held.iBytes = input.GetDataSize() > consumed ? input.GetDataSize() - consumed : 0;
    held.iCapacity = input.GetCapacity();
    stream->UnlockInputAudioBuffer();
    return held;
}

// A peer sending voice far faster than it plays (a Python client: three minutes of
// voice at 11025 Hz in about a second) to the host's user and to the engine client's
// user. The host plays it and relays it; the client plays the relayed voice. On each,
// what waits to be played never passes two seconds of the stream's audio (11,440
// coded bytes) beyond what fell due since the converter thread's last pass (never
// more than as much again), and the oldest bytes are dropped, told once, then
// counted; a last frame in stereo at 22050 Hz, played by both, shows that everything
// before it was handled.
TEST_F(ZQBINThreads, VoiceFasterThanRealTimeIsBoundedOnTheHostAndOnAReceivingClient)
{
    Connect();
    const uint32_t listener = oClient.GetLocalUserID();
    ASSERT_NE(Bind(), nullptr);
    const uint32_t game = oManager.GetGameID();
    const uint32_t id = oManager.GetNextUserID() + 1;
    ASSERT_NE(id, listener);
    // Coded silence in whole key periods: 4 of them a frame.
    std::string data;
    for (int period = 0; period < 4; ++period)
        data += std::string(1, '\x55') + std::string(259, '\0');
    const std::string voice =
        ZQBINFrame('N', 0, 0, ByteWriter().U32(uint32_t(data.size())).U32((1u << 16) | 11025u).sBytes + data);
    const std::string last =
        ZQBINFrame('N', 0, 0, ByteWriter().U32(4).U32((2u << 16) | 22050u).sBytes + std::string("\x55\0\0\0", 4));
    const std::string list = ZQBINFrame('S', 0, MessageBuilder::kServerCommandSoundDiffusionList,
                                        ByteWriter().U32(0).U32(2).U32(1).U32(listener).sBytes);
    constexpr uint32_t kFrames = 1000;
    auto sender = PythonClient(iPort, game,
                               {"hello", "wait-id", "send:" + ToHex(SceneFrame(9) + list),
                                "flood:" + ToHex(voice) + ":" + std::to_string(kFrames) + ":0.02:32768",
                                "send:" + ToHex(last)});
    HeldVoice mostOnHost;
    HeldVoice mostOnClient;
    auto note = [](HeldVoice& most, const HeldVoice& now) {
        most.iBytes = std::max(most.iBytes, now.iBytes);
        most.iCapacity = std::max(most.iCapacity, now.iCapacity);
    };
    auto lastPlayed = [&](GameManager& games) {
        GameUser* known = games.GetGameUser(id);
        return known && known->pVoiceStream && known->pVoiceStream->GetAudioFrequency() == 22050;
    };
    ASSERT_TRUE(RunUntil([&] {
        note(mostOnHost, HeldVoiceOf(oManager, id, 11025));
        note(mostOnClient, HeldVoiceOf(oClient, id, 11025));
        return lastPlayed(oManager) && lastPlayed(oClient);
    })) << "played at the end by the host " << lastPlayed(oManager) << ", by the client " << lastPlayed(oClient)
        << "; most held " << mostOnHost.iBytes << " and " << mostOnClient.iBytes;
    const uint64_t fed = uint64_t(kFrames) * data.size();
    const uint64_t droppedOnHost = oManager.GetGameUser(id)->GetVoiceBytesDropped();
    const uint64_t droppedOnClient = oClient.GetGameUser(id)->GetVoiceBytesDropped();
    const std::string report = sender->Finish();
    EXPECT_EQ(report.find("closed"), std::string::npos) << report.substr(0, 2000);
    pClient->Reset();
    pHost->Reset();
    for (const auto& [where, most, dropped] :
         {std::tuple{"host", mostOnHost, droppedOnHost}, std::tuple{"client", mostOnClient, droppedOnClient}})
    {
        SCOPED_TRACE(where);
        EXPECT_GT(most.iBytes, 0u);
        EXPECT_LE(most.iBytes, 2u * 44 * 260);
        EXPECT_LE(most.iCapacity, 4u * 44 * 260);
        // All but the two seconds kept and what was played meanwhile, at 5,600 bytes a
        // second of the test.
        EXPECT_GE(dropped, fed / 2) << fed << " bytes sent";
        EXPECT_LE(dropped, fed);
    }
    // One warning for each of the two streams, then counts.
    EXPECT_EQ(oRecorder.Names(("warning: Voice of user " + std::to_string(id) + ": more than 2 s").c_str()).size(), 2u);
    MessageBuilder::FreeProcessBuffers();
}

TEST_F(ZQBINThreads, AClientWhoseSocketIsShutDownIsGivenUpAndTheOthersHearIt)
{
    // Only the failures of the cut connection can tell the host (no keep-alive ping
    // comes), and the client does not come back within the test.
    NetworkTimeLimits hostLimits = oLimits;
    hostLimits.fZQBINIdleSeconds = 600.0f;
    oNetwork.SetTimeLimits(hostLimits);
    NetworkTimeLimits clientLimits = oLimits;
    clientLimits.fFailurePauseSeconds = 600.0f;
    clientLimits.fZQBINIdleSeconds = 600.0f;
    clientLimits.fPingSeconds = 600.0f;
    oClientNetwork.SetTimeLimits(clientLimits);
    Connect();
    auto observer = PythonClient(iPort, oManager.GetGameID(), {"hello", "wait-id"});
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(3) != nullptr; }));
    const uint32_t connections = pHost->GetConnectionCount();

    ZQBINRequest* buffer = pClient->GetBufferRequest();
    buffer->GetSocketLock().Lock();
    const bool shut = Platform::ShutdownSocket(buffer->GetSocket());
    buffer->GetSocketLock().Unlock();
    ASSERT_TRUE(shut);
    ASSERT_TRUE(RunUntil([&] { return oManager.GetGameUser(2) == nullptr && pHost->GetConnectionCount() == connections - 1; }))
        << "connections " << pHost->GetConnectionCount();
    const std::string report = observer->Finish();
    EXPECT_NE(report.find("recv S 2 2 "), std::string::npos) << report;
}

TEST_F(ZQBINThreads, SetHostToAnotherHostSendsTheLeaveFirst)
{
    // The host gives up no connection within the test: only the leave can remove the
    // user.
    NetworkTimeLimits hostLimits = oLimits;
    hostLimits.fFailurePauseSeconds = 600.0f;
    hostLimits.fZQBINIdleSeconds = 600.0f;
    oNetwork.SetTimeLimits(hostLimits);
    Connect();
    ASSERT_NE(oManager.GetGameUser(2), nullptr);
    PythonPeer other({FixtureScript("zqbin_peer.py"), "1"});
    ASSERT_NE(other.Port(), 0) << "the Python host did not start";
    NetworkInfos& clientInfos = *oClientNetwork.GetNetworkInfos();
    clientInfos.hGameServers.AddEmpty(88);
    clientInfos.iCurrentServerID = 88;
    clientInfos.iServerStatus = 0;
    pClient->SetHost(EngineCore::String("127.0.0.1"), static_cast<uint16_t>(other.Port()));
    // The new host answered the client's hello; the old one heard that the user left.
    ASSERT_TRUE(RunUntil([&] { return clientInfos.iServerStatus == 2 && oManager.GetGameUser(2) == nullptr; }))
        << "server status " << clientInfos.iServerStatus << ", client running " << pClient->IsRunning()
        << ", user still on the old host " << (oManager.GetGameUser(2) != nullptr);
    EXPECT_EQ(oClient.GetLocalUserID(), 2u);
    pClient->SetHost(EngineCore::String(), ZQBINConnectionManager::kNoPort);
    const std::string report = other.Finish();
    EXPECT_NE(report.find("recv S 2 4 ok"), std::string::npos) << report;
}

TEST_F(ZQBINThreads, CreateHostWithPortZeroOrNoPortStopsHosting)
{
    Connect();
    uint32_t loopback = 0;
    Platform::ParseIPv4("127.0.0.1", loopback);
    for (uint16_t stop : {uint16_t{0}, ZQBINConnectionManager::kNoPort})
    {
        SCOPED_TRACE(stop);
        if (!pHost->IsHosting())
        {
            iPort = FreePort();
            ASSERT_TRUE(pHost->CreateHost(iPort));
        }
        ASSERT_EQ(oNetwork.GetNetworkInfos()->iServerStatus, 2u);
        EXPECT_TRUE(pHost->CreateHost(stop));
        EXPECT_FALSE(pHost->IsHosting());
        EXPECT_EQ(pHost->GetListenPort(), 0);
        const NetworkInfos& infos = *oNetwork.GetNetworkInfos();
        EXPECT_EQ(infos.iCurrentServerID, 0u);
        EXPECT_EQ(infos.iServerStatus, 0u);
        EXPECT_EQ(infos.iCurrentSessionID, 0u);
        EXPECT_EQ(infos.iSessionStatus, 0u);
        EXPECT_EQ(oKernel.GetNetworkInfos()->iCurrentServerStatus, 0u);
        EXPECT_EQ(oKernel.GetNetworkInfos()->iCurrentSessionStatus, 0u);
        EXPECT_TRUE(pHost->GetBufferRequest()->IsNetwork());
        EXPECT_TRUE(pHost->GetStreamRequest()->IsNetwork());
        EXPECT_TRUE(pHost->GetStreamRequest()->IsStream());
        // Nothing listens on the port any more.
        int error = 0;
        int probe = Platform::CreateTCPSocket(error);
        EXPECT_FALSE(Platform::ConnectSocket(probe, loopback, iPort, 5.0f, nullptr, error));
        Platform::CloseSocket(probe);
    }
}

// A client's hello sent at once to a host whose main thread then stalls for twice the
// hello's limit (a scene loading) arrived in time: it is answered once the host runs
// again, nobody is told that a user left, and the client keeps its place and users.
TEST_F(ZQBINThreads, AHelloSentToAHostWhoseMainThreadStallsIsAnsweredAndTheClientStays)
{
    NetworkTimeLimits hostLimits = oLimits;
    hostLimits.fHelloSeconds = 2.0f;
    oNetwork.SetTimeLimits(hostLimits);
    const uint32_t connections = pHost->GetConnectionCount();
    pClient->SetHost(EngineCore::String("127.0.0.1"), iPort);
    // Only the client's main side runs while the host's is away.
    const auto start = std::chrono::steady_clock::now();
    RunManagersUntil({pClient}, [&] {
        return std::chrono::steady_clock::now() - start > std::chrono::duration<double>(2 * hostLimits.fHelloSeconds);
    });
    EXPECT_EQ(pHost->GetConnectionCount(), connections + 1);
    ASSERT_TRUE(RunUntil([&] { return oClient.GetLocalUserID() != 0; })) << "client running " << pClient->IsRunning();
    EXPECT_EQ(oClient.GetLocalUserID(), 2u);
    const uint32_t hostUsers = oManager.GetGameUserCount();
    const uint32_t clientUsers = oClient.GetGameUserCount();
    ASSERT_GT(clientUsers, 0u);
    // A while later all is as it was: the connection, the users on both sides.
    const auto after = std::chrono::steady_clock::now();
    RunUntil([&] { return std::chrono::steady_clock::now() - after > std::chrono::seconds(1); });
    EXPECT_TRUE(pClient->IsRunning());
    EXPECT_EQ(oClient.GetLocalUserID(), 2u);
    EXPECT_EQ(oClient.GetGameUserCount(), clientUsers);
    EXPECT_EQ(oManager.GetGameUserCount(), hostUsers);
    EXPECT_NE(oManager.GetGameUser(2), nullptr);
    EXPECT_NE(pHost->GetBufferRequestForUser(2), nullptr);
    // The first connection was kept: the client did not have to come back.
    EXPECT_EQ(oRecorder.Names("warning: ZQBIN connection from 127.0.0.1 given up").size(), 0u);
}

// A host gives up an identified client that sends nothing for a whole idle time after
// the keep-alive ping; a client that answers the ping stays.
TEST_F(ZQBINThreads, AClientThatAnswersNoPingIsGivenUpAndOneThatAnswersStays)
{
    // The idle time leaves the engine client, which answers from the same busy process
    // (under the thread sanitizer on a loaded machine), seconds for each answer.
    NetworkTimeLimits hostLimits = oLimits;
    hostLimits.fZQBINIdleSeconds = 3.0f;
    oNetwork.SetTimeLimits(hostLimits);
    Connect();
    auto silent = PythonClient(iPort, oManager.GetGameID(), {"hello", "wait-id"});
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(3) != nullptr; }));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(3) == nullptr && oManager.GetGameUser(3) == nullptr; }));
    // Given up after the ping and a whole idle time without an answer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    // The engine client answers: it stays through several idle times.
    RunUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(15); });
    EXPECT_NE(pHost->GetBufferRequestForUser(2), nullptr);
    EXPECT_TRUE(pClient->IsRunning());
    const std::string report = silent->Finish();
    EXPECT_NE(report.find("recv S 3 256 "), std::string::npos) << report;
    EXPECT_NE(report.find("closed"), std::string::npos) << report;
}

// A client flooding the host with events and joins that the host relays to everyone
// is bounded where the flood enters: it is dropped past its relay budget and given up,
// while a client reading at a game's pace is neither failed nor starved.
TEST_F(ZQBINThreads, AFloodOfRelayedFramesNeitherFailsNorStarvesAWellBehavedReceiver)
{
    Connect();
    ZQBINRequest* receiver = pHost->GetBufferRequestForUser(2);
    ASSERT_NE(receiver, nullptr);
    const uint32_t game = oManager.GetGameID();
    std::string event = UserEventRecord(0, "Hud", 1, StringArgument("onWave"));
    event[2] = 34;
    const std::string join =
        ZQBINFrame('S', 0, MessageBuilder::kServerCommandJoinSession, ByteWriter().U32(game).U32(8).Raw("Default", 8).sBytes);
    const std::string pair = ZQBINFrame('C', 0, 0, event) + join;
    auto flooder = PythonClient(iPort, game, {"hello", "wait-id", "flood:" + ToHex(pair) + ":300000"});
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(3) != nullptr; }));
    // Both main sides run at a game's pace (30 frames a second) until the flooder is gone.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pHost->GetBufferRequestForUser(3) && std::chrono::steady_clock::now() < end)
    {
        pHost->RunOneFrame();
        pClient->RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    EXPECT_EQ(pHost->GetBufferRequestForUser(3), nullptr) << "the flooder was not given up";
    // The receiver is still there, on the same connection, and is answered.
    EXPECT_EQ(pHost->GetBufferRequestForUser(2), receiver);
    EXPECT_TRUE(pClient->IsRunning());
    NetworkInfos& clientInfos = *oClientNetwork.GetNetworkInfos();
    clientInfos.hGameServers.AddEmpty(88);
    clientInfos.iCurrentServerID = 88;
    clientInfos.hGameServers.Get(88)->fCurrentPingDelay = -1.0f;
    pClient->GetBufferRequest()->SendSystemMessage(MessageBuilder::kServerCommandPing);
    ASSERT_TRUE(RunUntil([&] { return clientInfos.hGameServers.Get(88)->fCurrentPingDelay >= 0.0f; }));
    flooder->Finish();
    pClient->Reset();
    pHost->Reset();
    size_t notRelayed = 0;
    size_t receiverFailed = 0;
    for (const std::string& warning : oRecorder.Names("warning: "))
    {
        notRelayed += warning.find("ZQBIN frames from 127.0.0.1 not relayed") != std::string::npos ? 1 : 0;
        receiverFailed += warning.find("frames waiting") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(notRelayed, 1u);
    EXPECT_EQ(receiverFailed, 0u);
}

// A receiver whose main thread stalls for twelve seconds while a thousand events a
// second come for it loses none: its worker stops reading once the bound of waiting
// frames is reached, the host keeps the rest, and all arrive once it runs again.
TEST_F(ZQBINThreads, AReceiverWhoseMainThreadStallsUnderAThousandEventsASecondGetsEveryEvent)
{
    Connect();
    ZQBINRequest* in = pClient->GetBufferRequest();
    const std::string record = UserEventRecord(2, "Hud", 1, StringArgument("onStep"));
    const std::string event = ZQBINFrame('M', 0, 2, record);
    constexpr uint32_t kEvents = 14000;
    // Ten events every 10 ms.
    auto sender = PythonClient(iPort, oManager.GetGameID(),
                               {"hello", "wait-id",
                                "flood:" + ToHex(event) + ":" + std::to_string(kEvents) + ":0.01:" + std::to_string(10 * event.size())});
    ASSERT_TRUE(RunUntil([&] { return pHost->GetBufferRequestForUser(3) != nullptr; }));
    // The receiver's main thread is away for twelve seconds (and until the bound of
    // waiting frames is met); the host's runs.
    const auto start = std::chrono::steady_clock::now();
    RunManagersUntil({pHost}, [&] {
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(12) && in->IsHoldingBack();
    });
    EXPECT_TRUE(in->IsHoldingBack());
    // Then it takes what waits, as its frames would.
    const size_t expected = size_t{kEvents} * record.size();
    ASSERT_TRUE(RunManagersUntil({pHost}, [&] {
        in->TakeInput();
        return in->GetAIInput().GetDataSize() >= expected;
    })) << in->GetAIInput().GetDataSize() / record.size() << " events of " << kEvents;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    in->TakeInput();
    EXPECT_EQ(in->GetAIInput().GetDataSize(), expected);
    EXPECT_LE(in->GetMostFramesTakenAtOnce(), ZQBINRequest::kMaxWaitingFrames);
    in->GetAIInput().Empty();
    EXPECT_EQ(pHost->GetBufferRequestForUser(3)->GetRelayDropped(), 0u);
    sender->Finish();
}

// A host whose main thread stalls while a client sends it a thousand events a second
// stops reading the client once the bound of waiting frames is reached; the client
// goes on sending and answering, so it is not silent: it is neither pinged into being
// given up nor told that it left, and every event arrives, in order, once the host
// runs again. The host's idle limit is two seconds here, so that the stall outlasts the
// bound, the ping and a whole idle time after it several times over.
TEST_F(ZQBINThreads, AClientTheStalledHostHoldsBackUnderAThousandEventsASecondStaysAndLosesNothing)
{
    NetworkTimeLimits hostLimits = oLimits;
    hostLimits.fZQBINIdleSeconds = 2.0f;
    oNetwork.SetTimeLimits(hostLimits);
    Connect();
    const uint32_t user = oClient.GetLocalUserID();
    ZQBINRequest* const joined = pHost->GetBufferRequestForUser(user);
    ASSERT_NE(joined, nullptr);
    constexpr uint32_t kEvents = 18000;
    constexpr auto kStall = std::chrono::seconds(16);
    std::string expected;
    uint32_t sent = 0;
    ZQBINRequest* out = pClient->GetBufferRequest();
    // The client's events to the host's user, a thousand a second from the start.
    const auto start = std::chrono::steady_clock::now();
    auto sendDue = [&] {
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::string frames;
        for (; sent < kEvents && sent < static_cast<uint64_t>(due.count()); ++sent)
        {
            const std::string record = UserEventRecord(1, "Hud", 1, StringArgument("on" + std::to_string(sent)));
            frames += ZQBINFrame('M', user, 1, record);
            expected += record;
        }
        if (!frames.empty())
            out->QueueOutput(static_cast<uint32_t>(frames.size()), frames.data());
    };
    // The host's main thread is away; the client's runs and sends.
    bool heldBack = false;
    RunManagersUntil({pClient}, [&] {
        sendDue();
        ZQBINRequest* in = pHost->GetBufferRequestForUser(user);
        heldBack = heldBack || (in && in->IsHoldingBack());
        return std::chrono::steady_clock::now() - start > kStall;
    });
    EXPECT_TRUE(heldBack) << "the host never held the client back";
    // The host runs again; its game takes no events, so they stay in the connection's input.
    ASSERT_TRUE(RunUntil([&] {
        sendDue();
        ZQBINRequest* in = pHost->GetBufferRequestForUser(user);
        return !in || (sent == kEvents && in->GetAIInput().GetDataSize() >= expected.size());
    }));
    ZQBINRequest* in = pHost->GetBufferRequestForUser(user);
    ASSERT_EQ(in, joined) << "the client was given up";
    EXPECT_TRUE(BufferBytes(in->GetAIInput().GetBuffer()) == expected)
        << in->GetAIInput().GetDataSize() << " bytes of " << expected.size();
    in->GetAIInput().Empty();
    EXPECT_TRUE(pClient->IsRunning());
    EXPECT_EQ(oClient.GetLocalUserID(), user);
    EXPECT_NE(oManager.GetGameUser(user), nullptr);
    pClient->Reset();
    pHost->Reset();
    const std::string givenUp = "warning: ZQBIN connection to 127.0.0.1 of user " + std::to_string(user) + " given up";
    EXPECT_EQ(oRecorder.Names(givenUp.c_str()).size(), 0u);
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
