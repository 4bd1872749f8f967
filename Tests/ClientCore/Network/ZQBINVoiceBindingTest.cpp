// Whose voice a host plays, and where it sends the voice meant for a user: a client's
// voice connection says no hello, so the host binds it by its voice to a user whose
// buffer connection comes from the same address. Raw TCP peers from loopback addresses
// play the players, their neighbours and strangers; the host is the engine's.
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

constexpr uint32_t kHostUser = 1;
// The voice of each speaker has a rate of its own, to tell whose the host played.
constexpr uint32_t kTestedRate = 11025;
constexpr uint32_t kOwnRate = 8000;
constexpr uint32_t kStrangerRate = 22050;

// Four bytes of voice of user at rate (mono unless told). A stream plays a packet at
// new settings only when both its rate and its channel count differ from the stream's:
// the voice under test comes in stereo where the player's stream was made before.
std::string VoiceOf(uint32_t user, uint32_t rate, uint32_t channels = 1)
{
    return ZQBINFrame('N', user, 0, ByteWriter().U32(4).U32((channels << 16) | rate).sBytes + "\x01\x02\x03\x04");
}

// A raw TCP peer of the host from a loopback address, keeping what the host sends it.
class RawPeer
{
public:
    RawPeer(const char* source, uint16_t port) : iSocket(ConnectFrom(source, port)) {}
    ~RawPeer()
    {
        if (iSocket >= 0)
            close(iSocket);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool IsOpen() const { return iSocket >= 0; }
    // Ends the connection from this side.
    void Close()
    {
        Received();
        if (iSocket >= 0)
            close(iSocket);
        iSocket = -1;
    }
    // Whether the host has ended the connection (read without blocking).
    bool IsClosedByHost()
    {
        Received();
        return bClosedByHost;
    }
    bool Send(const std::string& bytes) const
    {
        return iSocket >= 0 &&
               send(iSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything the host sent so far (what waits is read without blocking).
    const std::string& Received()
    {
        char bytes[4096];
        ssize_t count = 0;
        while (iSocket >= 0 && (count = recv(iSocket, bytes, sizeof(bytes), MSG_DONTWAIT)) > 0)
            sReceived.append(bytes, static_cast<size_t>(count));
        if (iSocket >= 0 && count == 0)
            bClosedByHost = true;
        return sReceived;
    }
    size_t VoiceFramesReceived() { return CountOf(Received(), "QMN3N"); }
    // The user id in the answer to a hello received; 0 before it.
    uint32_t AnsweredID()
    {
        const std::string& got = Received();
        for (size_t at = got.find("QMN3S"); at != std::string::npos; at = got.find("QMN3S", at + 1))
        {
            if (got.size() - at < MessageBuilder::kFrameHeaderSize)
                break;
            uint32_t user = 0;
            uint32_t target = 0;
            std::memcpy(&user, got.data() + at + 9, sizeof(user));
            std::memcpy(&target, got.data() + at + 13, sizeof(target));
            if (target == MessageBuilder::kServerCommandHello)
                return user;
        }
        return 0;
    }

private:
    int iSocket = -1;
    std::string sReceived;
    bool bClosedByHost = false;
};

// The steps of the cases are public: the table below plays them.
class ZQBINThreadsVoiceBinding : public ClientGameManager
{
public:
    void SetUp() override
    {
        ClientGameManager::SetUp();
        Bind();
        oManager.SetLocalUserID(kHostUser);
        oManager.SetNextUserID(kHostUser);
        pHost = oNetwork.GetZQBINConnectionManager();
    }
    void TearDown() override
    {
        aPeers.clear();
        if (pHost)
            pHost->Reset();
        MessageBuilder::FreeProcessBuffers();
        ClientGameManager::TearDown();
    }

    // A new host (the peers of the last one closed) with the hello's limit; the user ids
    // it hands out go on from the last host's, so that no user is met twice.
    bool Host(float helloSeconds, float failurePauseSeconds = 0.2f)
    {
        aPeers.clear();
        pHost->Reset();
        NetworkTimeLimits limits;
        limits.fFailurePauseSeconds = failurePauseSeconds;
        limits.fConnectSeconds = 5.0f;
        limits.fHelloSeconds = helloSeconds;
        // The raw peers answer no keep-alive ping: a row that a busy machine stretches
        // past two idle times must not lose its player as silent.
        limits.fZQBINIdleSeconds = 600.0f;
        oNetwork.SetTimeLimits(limits);
        iPort = FreePort();
        return pHost->CreateHost(iPort);
    }
    bool RunHostUntil(const std::function<bool()>& condition) { return RunManagersUntil({pHost}, condition); }

    // A peer named name from the address, once the host has accepted it.
    RawPeer& Open(const std::string& name, const char* address = "127.0.0.1")
    {
        const uint32_t before = pHost->GetConnectionCount();
        aPeers[name] = std::make_unique<RawPeer>(address, iPort);
        EXPECT_TRUE(aPeers[name]->IsOpen()) << name;
        EXPECT_TRUE(RunHostUntil([&] { return pHost->GetConnectionCount() == before + 1; })) << name;
        return *aPeers[name];
    }
    RawPeer& Peer(const std::string& name) { return *aPeers.at(name); }
    // The peer says hello; its user id once the host answered (0 when it did not).
    uint32_t Join(const std::string& name)
    {
        RawPeer& peer = Peer(name);
        peer.Send(ZQBINFrame('S', 0, MessageBuilder::kServerCommandHello, ByteWriter().U32(oManager.GetGameID()).sBytes));
        EXPECT_TRUE(RunHostUntil([&] { return peer.AnsweredID() != 0; })) << name;
        return peer.AnsweredID();
    }
    // The user, joined on the peer, lists the host's user for its voice.
    void ListHost(const std::string& name, uint32_t user)
    {
        Peer(name).Send(ZQBINFrame('S', user, MessageBuilder::kServerCommandSoundDiffusionList,
                                   ByteWriter().U32(0).U32(1).U32(kHostUser).sBytes));
        EXPECT_TRUE(RunHostUntil([&] {
            GameUser* known = oManager.GetGameUser(user);
            return known && known->pPlayer && known->pPlayer->GetSoundDiffusionUserIDs().GetCount() == 1;
        })) << name;
    }
    // The peer sends voice naming user, once the host looked at it as unbound voice.
    void Speak(const std::string& name, uint32_t user, uint32_t rate, uint32_t channels = 1)
    {
        const uint64_t before = pHost->GetUnboundVoiceLookups();
        Peer(name).Send(VoiceOf(user, rate, channels));
        EXPECT_TRUE(RunHostUntil([&] { return pHost->GetUnboundVoiceLookups() > before; })) << name;
    }
    // The peer sends voice naming user, and the host plays it as the user's.
    void SpeakHeard(const std::string& name, uint32_t user, uint32_t rate)
    {
        Speak(name, user, rate);
        EXPECT_TRUE(RunHostUntil([&] { return PlayedRate(user) == rate; })) << name;
    }
    // Runs the host for the seconds, the peers silent.
    void Wait(float seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        RunHostUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::duration<float>(seconds); });
    }
    // Past the silence after which a user's voice connection gives way to a new one.
    void WaitPastVoiceSilence() { Wait(ZQBINConnectionManager::kVoiceSilenceSeconds + 0.5f); }
    // The rate of the voice the host last played as user (0: none).
    uint32_t PlayedRate(uint32_t user)
    {
        GameUser* known = oManager.GetGameUser(user);
        return known && known->pVoiceStream ? known->pVoiceStream->GetAudioFrequency() : 0;
    }
    // Runs a few more frames: what the host was to do with what it has, it has done.
    void RunFrames(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            pHost->RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The warnings logged that contain text; read once the worker has ended.
    size_t WarningsContaining(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : oRecorder.Names("warning: "))
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // The host's game manager.
    GameManager& Games() { return oManager; }

    ZQBINConnectionManager* pHost = nullptr;
    uint16_t iPort = 0;
    std::map<std::string, std::unique_ptr<RawPeer>> aPeers;
};

// What a case set up: the player's id ("P" is the player's buffer connection, which
// joins and lists the host's user), and the connection the voice for the player is to
// reach when "V", the voice connection under test, is not the player's.
struct Scene
{
    uint32_t iPlayer = 0;
    std::string sDestination;
    // A connection the host is to have closed (the voice connection V took the place
    // of), gone before the host's user speaks to the player.
    std::string sClosed;
};

struct VoiceCase
{
    const char* sName;
    float fHelloSeconds;
    // Plays the case up to the voice under test, which it sends; fills the scene.
    std::function<void(ZQBINThreadsVoiceBinding&, Scene&)> fPlay;
    // Whether V became the player's voice connection: its voice played as the player's,
    // and the voice for the player sent to it. Otherwise the player's voice goes to the
    // scene's destination, and V's is not played as the player's.
    bool bBound;
    // The host's pause after a connection's failure.
    float fFailurePauseSeconds = 0.2f;
};

// The player joins from 127.0.0.1 and lists the host's user.
uint32_t JoinPlayer(ZQBINThreadsVoiceBinding& fixture)
{
    fixture.Open("P");
    const uint32_t player = fixture.Join("P");
    fixture.ListHost("P", player);
    return player;
}

// The player joins; the connection named first speaks once as the player at its rate
// (heard as the player's) and then says nothing past the silence allowed; then V opens
// and speaks as the player, once. The first connection is to be closed.
void SpeakAfterASilentOne(ZQBINThreadsVoiceBinding& f, Scene& scene, const std::string& first, uint32_t rate)
{
    scene.iPlayer = JoinPlayer(f);
    f.Open(first);
    f.SpeakHeard(first, scene.iPlayer, rate);
    f.WaitPastVoiceSilence();
    f.Open("V");
    f.Speak("V", scene.iPlayer, kTestedRate, 2);
    scene.sClosed = first;
}


const std::vector<VoiceCase>& VoiceCases()
{
    static const std::vector<VoiceCase> cases = {
        {"voice naming no user, just after its player's hello", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             scene.iPlayer = JoinPlayer(f);
             f.Open("V");
             f.Speak("V", 0, kTestedRate);
         },
         true},
        {"voice naming no user on a connection opened before its player's", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             f.Open("V");
             scene.iPlayer = JoinPlayer(f);
             f.Speak("V", 0, kTestedRate);
         },
         false},
        {"a neighbour who joined before, with voice", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             ZQBINThreadsVoiceBinding& steps = f;
             steps.Open("N");
             const uint32_t neighbour = steps.Join("N");
             steps.Open("NV");
             steps.Speak("NV", neighbour, kOwnRate);
             scene.iPlayer = JoinPlayer(f);
             steps.Open("V");
             steps.Speak("V", 0, kTestedRate);
         },
         true},
        {"a neighbour who joined before, without voice", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             f.Open("N");
             f.Join("N");
             scene.iPlayer = JoinPlayer(f);
             f.Open("V");
             f.Speak("V", 0, kTestedRate);
         },
         false},
        {"a neighbour who joined after the voice connection opened, without voice", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             scene.iPlayer = JoinPlayer(f);
             f.Open("V");
             f.Open("N");
             f.Join("N");
             f.Speak("V", 0, kTestedRate);
         },
         true},
        {"a player who joins after a stranger's voice connection, with voice", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             // A client refused elsewhere keeps its voice connection open, naming no user.
             ZQBINThreadsVoiceBinding& steps = f;
             steps.Open("S");
             steps.Speak("S", 0, kStrangerRate);
             scene.iPlayer = JoinPlayer(f);
             steps.Speak("S", 0, kStrangerRate);
             steps.Open("V");
             steps.Speak("V", 0, kTestedRate);
         },
         true},
        {"voice naming no user from another address", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             scene.iPlayer = JoinPlayer(f);
             f.Open("V", "127.0.0.2");
             f.Speak("V", 0, kTestedRate);
         },
         false},
        {"voice naming the player from another address", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             scene.iPlayer = JoinPlayer(f);
             f.Open("V", "127.0.0.2");
             f.Speak("V", scene.iPlayer, kTestedRate);
         },
         false},
        {"a hello still waiting at the address", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             scene.iPlayer = JoinPlayer(f);
             f.Open("W");
             f.Open("V");
             f.Speak("V", 0, kTestedRate);
         },
         false},
        {"a voice connection opened past the hello's limit", 1.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             scene.iPlayer = JoinPlayer(f);
             const auto joined = std::chrono::steady_clock::now();
             f.RunHostUntil(
                 [&] { return std::chrono::steady_clock::now() - joined > std::chrono::milliseconds(1500); });
             f.Open("V");
             f.Speak("V", 0, kTestedRate);
         },
         false},
        {"a silent stranger that named the player's id before the player's voice", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             // One frame naming the player, then nothing: the stranger holds the place
             // until the player's own voice connection comes after its silence.
             SpeakAfterASilentOne(f, scene, "S", kStrangerRate);
         },
         true},
        {"the player's voice connection opened again beside its half-open old one", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             // The old connection broke on the way (a NAT forgot it): the host still holds
             // it, and nothing more comes on it. The new one is heard at its first frame.
             SpeakAfterASilentOne(f, scene, "PV", kOwnRate);
         },
         true},
        {"the player's voice connection opened again while its old one, closed by the client, waits to be "
         "given up",
         600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             // The host's pause after a failure keeps the failed connection listed (and
             // in the table) long after: it spoke just now, but it is not live.
             scene.iPlayer = JoinPlayer(f);
             f.Open("PV");
             f.SpeakHeard("PV", scene.iPlayer, kOwnRate);
             ZQBINRequest* old = f.pHost->GetStreamRequestForUser(scene.iPlayer);
             f.Peer("PV").Send(VoiceOf(scene.iPlayer, kOwnRate));
             f.Peer("PV").Close();
             // Voice for the player goes to its buffer connection until it has another.
             EXPECT_TRUE(f.RunHostUntil([&] {
                 ZQBINRequest* now = f.pHost->GetStreamRequestForUser(scene.iPlayer);
                 return now && now != old && now == f.pHost->GetBufferRequestForUser(scene.iPlayer);
             })) << "the closed voice connection is still taken for the player's: "
                 << f.pHost->GetStreamRequestForUser(scene.iPlayer) << " " << old << " "
                 << f.pHost->GetBufferRequestForUser(scene.iPlayer);
             f.Open("V");
             f.Speak("V", scene.iPlayer, kTestedRate, 2);
         },
         true, 600.0f},
        {"the same user id, its voice connection from the host's last hosting destroyed", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             // A host that hosts again hands out the ids from the start again: the user
             // id meets nothing left of the voice connection it had before.
             const uint32_t next = f.Games().GetNextUserID();
             const uint32_t first = JoinPlayer(f);
             f.Open("PV");
             f.SpeakHeard("PV", first, kOwnRate);
             f.Games().SetNextUserID(next);
             ASSERT_TRUE(f.Host(600.0f));
             scene.iPlayer = JoinPlayer(f);
             ASSERT_EQ(scene.iPlayer, first);
             f.Open("V");
             f.Speak("V", scene.iPlayer, kTestedRate, 2);
         },
         true},
        {"a stranger naming the player's id while the player speaks, past the silence allowed", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             // The player's voice connection was bound longer ago than the silence
             // allowed, and speaks on: a frame every few tenths of a second.
             scene.iPlayer = JoinPlayer(f);
             f.Open("PV");
             f.SpeakHeard("PV", scene.iPlayer, kOwnRate);
             scene.sDestination = "PV";
             const auto start = std::chrono::steady_clock::now();
             auto last = start;
             f.RunHostUntil([&] {
                 const auto now = std::chrono::steady_clock::now();
                 if (now - last > std::chrono::milliseconds(300))
                 {
                     f.Peer("PV").Send(VoiceOf(scene.iPlayer, kOwnRate));
                     last = now;
                 }
                 return now - start > std::chrono::duration<float>(ZQBINConnectionManager::kVoiceSilenceSeconds + 1.0f);
             });
             f.Open("V");
             f.Peer("PV").Send(VoiceOf(scene.iPlayer, kOwnRate));
             f.Speak("V", scene.iPlayer, kTestedRate, 2);
             f.Speak("V", scene.iPlayer, kTestedRate, 2);
         },
         false},
        {"a stranger naming the player's id while the player speaks", 600.0f,
         [](ZQBINThreadsVoiceBinding& f, Scene& scene) {
             ZQBINThreadsVoiceBinding& steps = f;
             scene.iPlayer = JoinPlayer(f);
             steps.Open("PV");
             steps.Speak("PV", scene.iPlayer, kOwnRate);
             scene.sDestination = "PV";
             steps.Open("V");
             steps.Speak("V", scene.iPlayer, kTestedRate);
             steps.Speak("V", scene.iPlayer, kTestedRate);
         },
         false},
    };
    return cases;
}

// Each case holds one of the rules by which a host binds a voice connection: to a
// user whose buffer connection, from the same address, was accepted before it and
// answered shortly before; to the only such user without a voice connection, and only
// while no hello waits there; and never as a second voice connection of a user.
TEST_F(ZQBINThreadsVoiceBinding, AVoiceConnectionIsBoundOnlyAsTheRulesAllow)
{
    for (const VoiceCase& voiceCase : VoiceCases())
    {
        SCOPED_TRACE(voiceCase.sName);
        ASSERT_TRUE(Host(voiceCase.fHelloSeconds, voiceCase.fFailurePauseSeconds));
        Scene scene;
        scene.sDestination = "P";
        voiceCase.fPlay(*this, scene);
        ASSERT_NE(scene.iPlayer, 0u);
        if (voiceCase.bBound)
        {
            EXPECT_TRUE(RunHostUntil([&] { return PlayedRate(scene.iPlayer) == kTestedRate; }))
                << "not played as the player's, whose voice the host last played at " << PlayedRate(scene.iPlayer);
            scene.sDestination = "V";
        }
        else
        {
            RunFrames(20);
            EXPECT_NE(PlayedRate(scene.iPlayer), kTestedRate) << "played as the player's";
        }
        // The connection V took the place of is closed, and its removal leaves V's place
        // to V.
        if (!scene.sClosed.empty())
        {
            EXPECT_TRUE(RunHostUntil([&] { return Peer(scene.sClosed).IsClosedByHost(); }))
                << scene.sClosed << " left open";
        }
        // The host's user speaks to the player: it reaches one connection, the player's.
        EngineCore::Buffer voice;
        const std::string frame = VoiceOf(kHostUser, kOwnRate);
        voice.AddData(static_cast<uint32_t>(frame.size()), frame.data());
        EngineCore::Array<uint32_t> users;
        users.Add(scene.iPlayer);
        pHost->SendStreamToUsers(users, voice);
        EXPECT_TRUE(RunHostUntil([&] { return Peer(scene.sDestination).VoiceFramesReceived() == 1; }))
            << "the player's voice did not reach " << scene.sDestination;
        for (auto& [name, peer] : aPeers)
            EXPECT_EQ(peer->VoiceFramesReceived(), name == scene.sDestination ? 1u : 0u) << "voice reached " << name;
    }
    aPeers.clear();
    pHost->Reset();
    // Each stranger naming the player's id while the player spoke was warned about once,
    // though each named it twice.
    EXPECT_EQ(WarningsContaining("voice of a user who speaks on another voice connection already"), 2u);
    // Each connection that took a silent one's place said so once, naming both.
    EXPECT_EQ(WarningsContaining("'s voice connection "), 2u);
    EXPECT_EQ(WarningsContaining("from 127.0.0.1 takes the place of user "), 2u);
    EXPECT_EQ(WarningsContaining("from 127.0.0.1, which carried no voice for "), 2u);
}

// Placing the voice of connections that are not bound yet costs each frame work in
// proportion to the connections: each voice connection looks only at the connections
// of its own address. Every address holds a connection whose hello is still to come
// and two voice connections whose voice is held for it, looked at again every frame;
// eight times the addresses cost eight times the lookups a frame, not sixty-four.
TEST_F(ZQBINThreadsVoiceBinding, PlacingUnboundVoiceCostsWorkInProportionToTheConnections)
{
    constexpr uint32_t kVoicesPerAddress = 2;
    constexpr int kFrames = 10;
    auto lookupsPerFrame = [&](uint32_t addresses) {
        EXPECT_TRUE(Host(600.0f));
        for (uint32_t a = 0; a < addresses; ++a)
        {
            const std::string address = "127.0.1." + std::to_string(a + 1);
            const std::string prefix = "a" + std::to_string(a) + ".";
            Open(prefix + "W", address.c_str());
            for (uint32_t v = 0; v < kVoicesPerAddress; ++v)
            {
                const std::string name = prefix + "V" + std::to_string(v);
                Open(name, address.c_str());
                Peer(name).Send(VoiceOf(0, kTestedRate));
            }
        }
        EXPECT_TRUE(RunHostUntil([&] { return pHost->GetLastUnboundVoiceCount() == addresses * kVoicesPerAddress; }));
        const uint64_t before = pHost->GetUnboundVoiceLookups();
        RunFrames(kFrames);
        EXPECT_EQ(pHost->GetLastUnboundVoiceCount(), addresses * kVoicesPerAddress);
        return static_cast<double>(pHost->GetUnboundVoiceLookups() - before) / kFrames;
    };
    const double few = lookupsPerFrame(4);
    const double many = lookupsPerFrame(32);
    RecordProperty("LookupsPerFrameFor4Addresses", std::to_string(few));
    RecordProperty("LookupsPerFrameFor32Addresses", std::to_string(many));
    ASSERT_GT(few, 0.0);
    EXPECT_LT(many / few, 8.0 * 1.5) << few << " lookups a frame for 4 addresses, " << many << " for 32";
}

} // namespace

} // namespace Quarrion::ClientCore::Tests
