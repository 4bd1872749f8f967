// ZQBIN frames: the builders against frames a Python script writes from the protocol's
// tables, the cutting of received bytes, and the system messages of a client and a
// host with a real kernel and game manager.
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Platform/Sockets.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"
#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>
#include <map>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::CommandBuffer;

// Takes two digits at a time, so "0aff" gives the bytes 10 and 255. An odd last digit is ignored
// and an empty string gives no bytes; a pair that does not start as a number makes std::stoi
// throw, which fails the test that asked.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The golden frames of the Python script, by name.
std::map<std::string, std::string> GoldenFrames(uint32_t gameID)
{
    std::map<std::string, std::string> frames;
    std::string command = "/usr/bin/python3 " + FixtureScript("zqbin_frames.py") + " " + std::to_string(gameID);
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that does not open gives an empty map, and so does a script that prints nothing. The
    // caller tells both from a good run by counting the frames.
    if (!pipe)
        return frames;
    char name[64];
    char hex[4096];
    // Each frame is a name and its hex, parted by white space. The widths leave one byte of each
    // array for the terminator, so one frame may hold at most 4095 digits, 2047 whole bytes;
    // longer hex would be read on as the next name. The loop ends at the first pair that does not
    // come whole.
    while (std::fscanf(pipe, "%63s %4095s", name, hex) == 2)
        frames[name] = FromHex(hex);
    pclose(pipe);
    return frames;
}

std::string SceneEventRecord(uint32_t scene)
{
    std::string record = UserEventRecord(scene, "Hud", 1, StringArgument("onHit"));
    // Byte 2 of a record is its type: 17 for a user event, 34 for a scene event. The rest of the
    // layout is shared, so the id that names a user in the one names the scene in the other.
    record[2] = 34;
    return record;
}

TEST(ZQBINFrameBuilders, EveryFrameEqualsThePythonTables)
{
    const uint32_t game = 1234;
    std::map<std::string, std::string> golden = GoldenFrames(game);
    // Nine frames of system messages, two of AI records and one of voice. With fewer, golden[...]
    // below would add empty entries and every comparison would fail for the wrong reason.
    ASSERT_EQ(golden.size(), 12u) << "the Python fixture did not run";
    MessageBuilder::FrameState client;
    client.iGameID = game;
    client.iLocalUserID = 7;
    client.sSessionName = EngineCore::String("Lobby");
    client.bHasCurrentPlayer = true;
    client.aDiffusionList.Add(11);
    client.aDiffusionList.Add(12);
    client.aDiffusionList.Add(13);
    // Only the hosting flag and the user count differ from the defaults: this state answers a
    // hello, where the client state above asks with one.
    MessageBuilder::FrameState host;
    host.bHosting = true;
    host.iUserCount = 3;
    struct Case
    {
        const char* name;
        const MessageBuilder::FrameState* state;
        uint32_t user;
        MessageBuilder::ServerCommandCode code;
    };
    // The user is 7, the client's own id, except for the host's hello, which is written for the
    // client it answers, user 12.
    const Case cases[] = {
        {"hello", &client, 7, MessageBuilder::kServerCommandHello},
        {"host_hello", &host, 12, MessageBuilder::kServerCommandHello},
        {"join", &client, 7, MessageBuilder::kServerCommandJoinSession},
        {"leave", &client, 7, MessageBuilder::kServerCommandUserLeft},
        {"scene", &client, 7, MessageBuilder::kServerCommandUserScene},
        {"left_scene", &client, 7, MessageBuilder::kServerCommandUserLeftScene},
        {"diffusion", &client, 7, MessageBuilder::kServerCommandSoundDiffusionList},
        {"ping", &client, 7, MessageBuilder::kServerCommandPing},
        {"pong", &client, 7, MessageBuilder::kServerCommandPingReply},
    };
    for (const Case& c : cases)
    {
        Buffer out;
        // Set afresh for each case, because the builder reports through it whether the ping clock
        // must start again. The check below wants it true for the ping alone, not for the reply to
        // one.
        bool restartPing = false;
        EXPECT_TRUE(MessageBuilder::BuildServerMessage_BIN(*c.state, c.user, c.code, &out, restartPing));
        EXPECT_EQ(ToHex(BufferBytes(out)), ToHex(golden[c.name])) << c.name;
        EXPECT_EQ(restartPing, c.code == MessageBuilder::kServerCommandPing) << c.name;
    }
    // The 25 bytes are what the client side reads further down for one session named "Default": 4
    // for the session count, 4 for the name's length, 8 for the name with its terminator, 4 for
    // the user count, 1 for the 'U' and 4 for the user's id.
    EXPECT_EQ(golden["host_hello"].size(), MessageBuilder::kFrameHeaderSize + 25);

    // Joining without a session writes nothing at all, not even the hello after it.
    MessageBuilder::FrameState noSession = client;
    noSession.sSessionName.Empty();
    Buffer none;
    bool restartPing = false;
    // The result is true although nothing was written, so a caller can tell that there is nothing
    // to send only from the buffer's size.
    EXPECT_TRUE(MessageBuilder::BuildServerMessage_BIN(noSession, 7, MessageBuilder::kServerCommandJoinSession, &none,
                                                       restartPing));
    EXPECT_EQ(none.GetDataSize(), 0u);

    // Both records lie in one buffer, and the two builds below follow their order: the event for
    // user 9 first, then the one for scene 5.
    CommandBuffer records;
    std::string userEvent = UserEventRecord(9, "Hud", 1, StringArgument("onHit"));
    std::string sceneEvent = SceneEventRecord(5);
    records.GetBuffer().AddData(static_cast<uint32_t>(userEvent.size()), userEvent.data());
    records.GetBuffer().AddData(static_cast<uint32_t>(sceneEvent.size()), sceneEvent.data());
    Buffer user;
    EXPECT_TRUE(MessageBuilder::BuildAIMessage_BIN(&records, 7, 9, &user));
    EXPECT_EQ(ToHex(BufferBytes(user)), ToHex(golden["user_event"]));
    Buffer scene;
    // A frame is written here as well; the false tells the kinds apart. A user event has one
    // receiver and is done with once framed, while a scene event still concerns the scene's users
    // on this side.
    EXPECT_FALSE(MessageBuilder::BuildAIMessage_BIN(&records, 7, 5, &scene));
    EXPECT_EQ(ToHex(BufferBytes(scene)), ToHex(golden["scene_event"]));

    Buffer voice;
    voice.AddData(4, "\x01\x02\x03\x04");
    // The same buffer is input and output, so the builder has to keep the data aside while it
    // writes the header in front of it. The format holds the channel count above bit 16 and the
    // sample rate below: 65536 + 8000 = 73536 for mono at 8 kHz.
    EXPECT_TRUE(MessageBuilder::BuildAudioStream_BIN(&voice, 7, 0, (1u << 16) | 8000, &voice));
    EXPECT_EQ(ToHex(BufferBytes(voice)), ToHex(golden["voice"]));
    // The builder's working copy belongs to the process and outlives the call, so a test that
    // builds or plays voice releases it at its end.
    MessageBuilder::FreeProcessBuffers();
}

// The client game manager with its ZQBIN connections, the local user 9.
class ZQBINSystemMessages : public ClientGameManager
{
protected:
    void SetUp() override
    {
        ClientGameManager::SetUp();
        // The id is set before UpdateSharedState runs. The cutting test relies on it: AI frames
        // for user 9 are kept and those for user 4 are dropped.
        oManager.SetLocalUserID(9);
        pConnections = oNetwork.GetZQBINConnectionManager();
        ASSERT_NE(pConnections, nullptr);
        pConnections->UpdateSharedState();
    }

    // Cuts the stream in the given pieces as the connection's reads would bring them.
    struct Cut
    {
        // AI frames are stripped to their bare records, while system and voice frames keep their
        // 17-byte headers, since their later readers still need the sender and the code.
        std::string sAI;
        std::string sSystem;
        std::string sStream;
        bool bTooLarge = false;
    };
    // The pieces may add up to at most the stream's size; what they leave over goes in as one last
    // piece. A sum past the end would wrap the unsigned remainder and read outside the stream.
    Cut CutInPieces(ZQBINRequest& request, const std::string& stream, const std::vector<size_t>& pieces)
    {
        Cut cut;
        CommandBuffer ai;
        CommandBuffer system;
        Buffer voice;
        Buffer& working = request.GetWorkingBuffer();
        working.SetDataSize(0);
        size_t at = 0;
        // One round more than there are pieces, for the remainder. With no pieces the single round
        // takes the whole stream.
        for (size_t i = 0; i <= pieces.size(); ++i)
        {
            size_t size = i < pieces.size() ? pieces[i] : stream.size() - at;
            working.AddData(static_cast<uint32_t>(size), stream.data() + at);
            at += size;
            bool tooLarge = false;
            uint32_t consumed = request.SplitWorkingBuffer(&working, &ai, &system, &voice, tooLarge);
            // The flag is new in each round, so it is gathered here; a failure in an early piece
            // would otherwise be hidden by a later round.
            cut.bTooLarge = cut.bTooLarge || tooLarge;
            // The splitter reports how many bytes it is done with. The start of an unfinished
            // frame stays at the front of the buffer, so that the next piece completes it.
            if (consumed >= working.GetDataSize())
                working.SetDataSize(0);
            else
                working.RemoveLeft(consumed);
        }
        cut.sAI = BufferBytes(ai.GetBuffer());
        cut.sSystem = BufferBytes(system.GetBuffer());
        cut.sStream = BufferBytes(voice);
        return cut;
    }

    ZQBINConnectionManager* pConnections = nullptr;
};

TEST_F(ZQBINSystemMessages, ReceivedBytesAreCutIntoFramesWhateverTheirPieces)
{
    const std::string toMe = UserEventRecord(9, "Hud", 1, StringArgument("onHit"));
    const std::string toOther = UserEventRecord(4, "Hud", 1, StringArgument("onHit"));
    const std::string ping = ZQBINFrame('S', 3, 256, "");
    const std::string voice = ZQBINFrame('N', 3, 0, ByteWriter().U32(2).U32(8000).sBytes + "ab");
    // Four frames of three kinds, one of them for another user: the record for user 4 must vanish
    // without disturbing the ping before it or the voice after it.
    const std::string stream = ZQBINFrame('M', 3, 9, toMe) + ping + ZQBINFrame('M', 3, 4, toOther) + voice;
    std::string retyped = SceneEventRecord(9);
    // What a scene event should look like once cut: the type goes from 34 to 17 and the id from
    // scene 5 to the local user 9, so later code handles it as an ordinary user event.
    retyped[2] = 17;
    // Only the 17 header bytes are given. The announced 2097152 bytes exceed the limit of 1048576,
    // so the refusal has to come from the header, without waiting for the payload.
    const std::string bigHeader = "QMN3S" + ByteWriter().U32(2u << 20).U32(3).U32(256).sBytes;
    // Three bytes cannot even hold a record's type and id. The frame is dropped, and the ping
    // behind it must still be found.
    const std::string shortRecord = ZQBINFrame('B', 3, 9, "abc");
    std::string lying = SceneEventRecord(9);
    // Byte 0 belongs to the record's size, so the record now claims another length than its frame
    // carries.
    lying[0] = static_cast<char>(lying[0] + 1);
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<size_t> pieces;
        std::string ai;
        std::string system;
        std::string voice;
        bool tooLarge;
    };
    // One piece fewer than there are bytes, as the last byte arrives with the remainder. Each
    // header and payload is thus seen at every possible stage of completion.
    std::vector<size_t> oneByOne(stream.size() - 1, 1);
    // The split header ends 8 bytes into the ping: after its 5 bytes of magic and kind and 3 of
    // the 4 size bytes. In the garbage case a broken "QMN" stands right before a real magic, so
    // the search must start again at the second Q.
    const Case cases[] = {
        {"whole", stream, {}, toMe, ping, voice, false},
        {"byte by byte", stream, oneByOne, toMe, ping, voice, false},
        {"header split", stream, {toMe.size() + 17 + 8}, toMe, ping, voice, false},
        {"garbage before a magic", "xyzQMN" + ping, {}, "", ping, "", false},
        {"an editor frame", "QMS3" + ping.substr(4), {}, "", "", "", false},
        {"a payload over a megabyte", bigHeader, {}, "", "", "", true},
        {"a short scene event", shortRecord + ping, {}, "", ping, "", false},
        {"a record whose size disagrees", ZQBINFrame('B', 3, 9, lying) + ping, {}, "", ping, "", false},
        {"a scene event to the local user", ZQBINFrame('B', 3, 9, SceneEventRecord(5)), {}, retyped, "", "", false},
    };
    for (const Case& c : cases)
    {
        // A new request for each case, so that no half frame of one case is completed by the next.
        ZQBINRequest request;
        request.SetConnectionManager(pConnections);
        Cut cut = CutInPieces(request, c.bytes, c.pieces);
        EXPECT_EQ(ToHex(cut.sAI), ToHex(c.ai)) << c.name;
        EXPECT_EQ(ToHex(cut.sSystem), ToHex(c.system)) << c.name;
        EXPECT_EQ(ToHex(cut.sStream), ToHex(c.voice)) << c.name;
        EXPECT_EQ(cut.bTooLarge, c.tooLarge) << c.name;
    }
    // Over a megabyte without any magic fails too.
    ZQBINRequest request;
    request.SetConnectionManager(pConnections);
    // 1048584 bytes in one piece. No header announces a size here; the bound applies to the bytes
    // that pile up without a frame.
    EXPECT_TRUE(CutInPieces(request, std::string((1u << 20) + 8, 'x'), {}).bTooLarge);
}

TEST_F(ZQBINSystemMessages, AClientReadsTheSessionListAndItsUser)
{
    NetworkInfos& infos = *oNetwork.GetNetworkInfos();
    const uint32_t server = 77;
    infos.hGameServers.AddEmpty(server);
    infos.iCurrentServerID = server;
    // A session to lose: without it, the count of 0 after the short answer would prove nothing.
    infos.hGameServers.Get(server)->hSessions.AddEmpty(5);
    // A hello answer of 4 bytes only empties the sessions.
    CommandBuffer frames;
    std::string onlyGame = ZQBINFrame('S', 0, 4, ByteWriter().U32(1).sBytes);
    frames.GetBuffer().AddData(static_cast<uint32_t>(onlyGame.size()), onlyGame.data());
    EXPECT_EQ(MessageBuilder::ProcessSystem(&frames, &oNetwork), MessageBuilder::kNoUser);
    EXPECT_EQ(infos.hGameServers.Get(server)->hSessions.GetCount(), 0u);
    // A frame is used up even when its payload says little, so the queue cannot stop on it.
    EXPECT_EQ(frames.GetDataSize(), 0u);

    // The full answer: one session, the user block.
    std::string answer = ZQBINFrame('S', 12, 4,
                               ByteWriter().U32(1).U32(8).Raw("Default", 8).U32(3).U8('U').U32(12).sBytes);
    frames.GetBuffer().AddData(static_cast<uint32_t>(answer.size()), answer.data());
    // The result is the id from the user block, not the 4 that the header carries as its code. The
    // same id then goes to the game manager and to both of the client's connections, so that
    // whatever either sends names user 12.
    EXPECT_EQ(MessageBuilder::ProcessSystem(&frames, &oNetwork), 12u);
    EXPECT_EQ(oManager.GetLocalUserID(), 12u);
    EXPECT_EQ(oManager.GetNextUserID(), 17u);
    EXPECT_EQ(pConnections->GetBufferRequest()->GetUserID(), 12u);
    EXPECT_EQ(pConnections->GetStreamRequest()->GetUserID(), 12u);
    // Sessions are keyed by the CRC-32 of their name. The length of 8 in the frame counts the
    // terminator, and the key is still that of the bare "Default".
    const SessionInfos* session =
        infos.hGameServers.Get(server)->hSessions.Get(EngineCore::Crc32::Compute(EngineCore::String("Default")));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->iUserCount, 3u);
    EXPECT_EQ(infos.iServerStatus, 2u);
    EXPECT_NE(oManager.GetGameUser(12), nullptr);

    // Truncated payloads of every code change nothing and read nothing past them.
    const uint32_t users = oManager.GetGameUserCount();
    // Codes 16, 32 and 64 come with no payload. The hello answer promises 9 sessions and a first
    // name of 400 bytes but brings 2 of them, so a reader trusting either number would run far
    // past the frame.
    for (uint32_t code : {4u, 16u, 32u, 64u})
    {
        std::string truncated = ZQBINFrame('S', 30, code, "");
        if (code == 4)
            truncated = ZQBINFrame('S', 30, 4, ByteWriter().U32(9).U32(400).Raw("ab", 2).sBytes);
        frames.GetBuffer().AddData(static_cast<uint32_t>(truncated.size()), truncated.data());
        MessageBuilder::ProcessSystem(&frames, &oNetwork);
        EXPECT_EQ(frames.GetDataSize(), 0u) << code;
    }
    // A 32 about an unknown user adds it, as the table says; nothing else was added.
    EXPECT_EQ(oManager.GetGameUserCount(), users + 1);
}

TEST_F(ZQBINSystemMessages, ALongSessionListIsReadInLinearTimeAndALaterEntryOfANameWins)
{
    NetworkInfos& infos = *oNetwork.GetNetworkInfos();
    infos.hGameServers.AddEmpty(77);
    infos.iCurrentServerID = 77;
    // The reference stays good because no server is added after it is taken; the readings below
    // change only the sessions inside.
    const auto& sessions = infos.hGameServers.Get(77)->hSessions;
    // n sessions, their names' ids in no order, then the first name again.
    const auto list = [](uint32_t n) {
        ByteWriter payload;
        payload.U32(n + 1);
        for (uint32_t i = 0; i < n; ++i)
        {
            const std::string name = "room" + std::to_string(i);
            // The length here leaves out the terminator, unlike the one in "Default" above; both
            // forms must give the same name and key.
            payload.U32(static_cast<uint32_t>(name.size())).Raw(name.data(), name.size()).U32(i);
        }
        payload.U32(5).Raw("room0", 5).U32(999);
        return ZQBINFrame('S', 0, 4, payload.sBytes);
    };
    const uint32_t counts[2] = {4000, 32000};
    // Built before any timing, so that only the reading is measured.
    const std::string frames[2] = {list(counts[0]), list(counts[1])};
    CommandBuffer buffer;
    // Each repetition starts from the same state, since a hello answer empties the sessions first.
    // The frame carries one entry more than the count checked: 4,001 entries give 4,000 sessions,
    // as "room0" comes twice.
    const auto secondsToRead = [&](int k) {
        const double seconds = Quarrion::Tests::ShortestSeconds([&] {
            buffer.GetBuffer().AddData(static_cast<uint32_t>(frames[k].size()), frames[k].data());
            EXPECT_EQ(MessageBuilder::ProcessSystem(&buffer, &oNetwork), MessageBuilder::kNoUser);
        });
        EXPECT_EQ(sessions.GetCount(), counts[k]);
        return seconds;
    };
    // Eight times the sessions: about eight times the time; sixty-four when each is
    // inserted at its sorted place.
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.01, secondsToRead);
    // If the short list takes 1 ms, the bound is 34 ms: linear reading needs about 8 ms and
    // quadratic about 64. The added hundredth of a second absorbs noise when both times are tiny.
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.01)
        << times.fFirst << " s for 4,000 sessions, " << times.fSecond << " s for 32,000";
    ASSERT_EQ(sessions.GetCount(), 32000u);
    // Strictly rising keys show two things at once: the table is sorted, and the repeated name
    // left no second entry.
    for (uint32_t i = 1; i < sessions.GetCount(); ++i)
        ASSERT_LT(*sessions.GetKeyAt(i - 1), *sessions.GetKeyAt(i));
    for (const uint32_t i : {0u, 1u, 31999u})
    {
        const std::string name = "room" + std::to_string(i);
        const SessionInfos* session = sessions.Get(EngineCore::Crc32::Compute(EngineCore::String(name.c_str())));
        ASSERT_NE(session, nullptr) << name;
        EXPECT_EQ(std::string(session->sName.GetBuffer()), name);
        // "room0" was first given 0 users and then 999 by the last entry; the other rooms keep
        // their own number.
        EXPECT_EQ(session->iUserCount, i == 0 ? 999u : i);
    }
}

TEST_F(ZQBINSystemMessages, TheFirstAveragePingIsHalfTheFirstDelay)
{
    NetworkInfos& infos = *oNetwork.GetNetworkInfos();
    infos.hGameServers.AddEmpty(77);
    infos.iCurrentServerID = 77;
    pConnections->RestartPingClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    CommandBuffer frames;
    std::string pong = ZQBINFrame('S', 9, 512, "");
    frames.GetBuffer().AddData(static_cast<uint32_t>(pong.size()), pong.data());
    MessageBuilder::ProcessSystem(&frames, &oNetwork);
    const ServerInfos* server = infos.hGameServers.Get(77);
    // The bound is a little under the 30 ms slept, to allow for clock rounding. There is no upper
    // bound, because a busy machine may sleep much longer; a delay of 0.030 would give an average
    // of 0.015.
    EXPECT_GE(server->fCurrentPingDelay, 0.025f);
    EXPECT_FLOAT_EQ(server->fAveragePingDelay, server->fCurrentPingDelay / 2.0f);
}

TEST_F(ZQBINSystemMessages, AHostGivesIdsAndKeepsDiffusionLists)
{
    Bind();
    oManager.SetLocalUserID(1);
    // The counter is advanced before an id is given, so starting at the host's own 1 makes the
    // first client user 2.
    oManager.SetNextUserID(1);
    ASSERT_TRUE(pConnections->CreateHost(FreePort()));
    ASSERT_TRUE(pConnections->IsHosting());
    const uint32_t game = oManager.GetGameID();
    CommandBuffer frames;
    auto process = [&](const std::string& bytes) {
        frames.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
        return MessageBuilder::ProcessSystem(&frames, &oNetwork);
    };
    // A new client gets the next id; a known one keeps its id; another game is ignored.
    EXPECT_EQ(process(ZQBINFrame('S', 0, 4, ByteWriter().U32(game).sBytes)), 2u);
    EXPECT_EQ(process(ZQBINFrame('S', 0, 4, ByteWriter().U32(game).sBytes)), 3u);
    // A header naming user 0 asks for a new id, while 40 is kept as it stands.
    EXPECT_EQ(process(ZQBINFrame('S', 40, 4, ByteWriter().U32(game).sBytes)), 40u);
    EXPECT_EQ(process(ZQBINFrame('S', 0, 4, ByteWriter().U32(game + 1).sBytes)), MessageBuilder::kNoUser);

    // 64 with n = 0 empties the sender's list.
    process(ZQBINFrame('S', 40, 16, ByteWriter().U32(0).sBytes));
    GameUser* user = oManager.GetGameUser(40);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->pPlayer, nullptr);
    // The payload is a first word, the number of ids and then the ids, so this list is users 1 and
    // 2.
    process(ZQBINFrame('S', 40, 64, ByteWriter().U32(0).U32(2).U32(1).U32(2).sBytes));
    EXPECT_EQ(user->pPlayer->GetSoundDiffusionUserIDs().GetCount(), 2u);
    // A list longer than its payload is not read.
    process(ZQBINFrame('S', 40, 64, ByteWriter().U32(0).U32(5).U32(1).sBytes));
    // Five ids need 28 bytes of payload and the frame had 12. The list of two stays whole: the
    // size is checked before the old list is given up.
    EXPECT_EQ(user->pPlayer->GetSoundDiffusionUserIDs().GetCount(), 2u);
    process(ZQBINFrame('S', 40, 64, ByteWriter().U32(0).U32(0).sBytes));
    EXPECT_EQ(user->pPlayer->GetSoundDiffusionUserIDs().GetCount(), 0u);
    // Port 0 ends the hosting, and that counts as success.
    EXPECT_TRUE(pConnections->CreateHost(0));
    EXPECT_FALSE(pConnections->IsHosting());
}

// What system messages may change: the users and their scenes, the ids, the
// statuses, the sessions of the current server and user 40's diffusion list.
struct Snapshot
{
    // Pairs of user id and scene id in the manager's order, so a user who is added, removed or
    // moved to another scene makes two snapshots differ.
    std::vector<std::pair<uint32_t, uint32_t>> aUsers;
    uint32_t iLocalUserID = 0;
    uint32_t iNextUserID = 0;
    uint32_t iServerStatus = 0;
    uint32_t iSessionStatus = 0;
    uint32_t iSessionCount = 0;
    std::vector<uint32_t> aDiffusionList;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(GameManager& manager, NetworkInfos& infos)
{
    Snapshot snapshot;
    for (uint32_t i = 0; i < manager.GetGameUserCount(); ++i)
        if (GameUser* user = manager.GetGameUserAt(i))
            snapshot.aUsers.emplace_back(user->iUserID, user->iSceneID);
    snapshot.iLocalUserID = manager.GetLocalUserID();
    snapshot.iNextUserID = manager.GetNextUserID();
    snapshot.iServerStatus = infos.iServerStatus;
    snapshot.iSessionStatus = infos.iSessionStatus;
    // With no current server the count stays 0, as the diffusion list stays empty while user 40 or
    // its player does not exist.
    if (ServerInfos* server = infos.hGameServers.Get(infos.iCurrentServerID))
        snapshot.iSessionCount = server->hSessions.GetCount();
    if (GameUser* user = manager.GetGameUser(40))
        if (user->pPlayer)
            for (uint32_t id : user->pPlayer->GetSoundDiffusionUserIDs())
                snapshot.aDiffusionList.push_back(id);
    return snapshot;
}

TEST_F(ZQBINSystemMessages, PayloadsTooShortForTheirCodeChangeNothing)
{
    Bind();
    NetworkInfos& infos = *oNetwork.GetNetworkInfos();
    infos.hGameServers.AddEmpty(77);
    infos.iCurrentServerID = 77;
    infos.iCurrentSessionID = 5;
    infos.hGameServers.Get(77)->hSessions.AddEmpty(5);
    CommandBuffer frames;
    auto process = [&](const std::string& bytes) {
        frames.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
        const uint32_t user = MessageBuilder::ProcessSystem(&frames, &oNetwork);
        EXPECT_EQ(frames.GetDataSize(), 0u);
        return user;
    };
    // Makes user 30 known, in scene 4, so that the cases below meet both a known user and a new
    // one.
    process(ZQBINFrame('S', 30, 16, ByteWriter().U32(4).sBytes));
    struct Case
    {
        const char* name;
        std::string frame;
        // The client empties the current server's sessions for any hello answer.
        bool emptiesSessions;
    };
    const Case onClient[] = {
        {"a hello answer of 4 bytes", ZQBINFrame('S', 0, 4, ByteWriter().U32(1).sBytes), true},
        {"a hello answer without payload", ZQBINFrame('S', 0, 4, ""), true},
        {"a scene of 2 bytes about a known user", ZQBINFrame('S', 30, 16, "\x07\x00"), false},
        {"a scene of 2 bytes about a new user", ZQBINFrame('S', 31, 16, "\x07\x00"), false},
    };
    for (const Case& c : onClient)
    {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so that a change is blamed on the frame that made it.
        Snapshot expected = Take(oManager, infos);
        if (c.emptiesSessions)
            expected.iSessionCount = 0;
        EXPECT_EQ(process(c.frame), MessageBuilder::kNoUser);
        EXPECT_TRUE(Take(oManager, infos) == expected);
        // Gives the next case a session to lose again.
        infos.hGameServers.Get(77)->hSessions.AddEmpty(5);
    }

    // The same managers now turn from client to host, so the client's cases have to come before
    // this point.
    oManager.SetLocalUserID(1);
    oManager.SetNextUserID(1);
    ASSERT_TRUE(pConnections->CreateHost(FreePort()));
    const uint32_t game = oManager.GetGameID();
    process(ZQBINFrame('S', 40, 16, ByteWriter().U32(3).sBytes));
    // Gives user 40 a list that the faulty ones below could damage.
    process(ZQBINFrame('S', 40, 64, ByteWriter().U32(0).U32(2).U32(1).U32(2).sBytes));
    const Case onHost[] = {
        {"a hello of 3 bytes", ZQBINFrame('S', 0, 4, ByteWriter().U32(game).sBytes.substr(0, 3)), false},
        {"a hello without payload", ZQBINFrame('S', 0, 4, ""), false},
        {"a scene of 3 bytes about a known user", ZQBINFrame('S', 40, 16, "\x07\x00\x00"), false},
        {"a scene without payload about a new user", ZQBINFrame('S', 41, 16, ""), false},
        {"a diffusion list without its count", ZQBINFrame('S', 40, 64, ByteWriter().U32(0).sBytes), false},
        {"a diffusion list shorter than its count", ZQBINFrame('S', 40, 64, ByteWriter().U32(0).U32(3).U32(7).sBytes), false},
    };
    for (const Case& c : onHost)
    {
        SCOPED_TRACE(c.name);
        const Snapshot expected = Take(oManager, infos);
        EXPECT_EQ(process(c.frame), MessageBuilder::kNoUser);
        EXPECT_TRUE(Take(oManager, infos) == expected);
    }
    // The comparisons above would also hold if the list had been empty from the start; this shows
    // that it was there and survived.
    EXPECT_EQ(Take(oManager, infos).aDiffusionList, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(pConnections->CreateHost(0));
}

// On a host, a voice frame is played only when the sender lists the host's user; one
// whose data runs past its payload is passed over and the next one is still read.
TEST_F(ZQBINSystemMessages, AHostPlaysVoiceOnlyWhenItsUserIsListed)
{
    Bind();
    oManager.SetLocalUserID(1);
    oManager.SetNextUserID(1);
    ASSERT_TRUE(pConnections->CreateHost(FreePort()));
    CommandBuffer system;
    // The scene message goes first because it makes the sender known; the list that follows needs
    // that user's player to be stored in.
    auto addUser = [&](uint32_t id, std::vector<uint32_t> listed) {
        ByteWriter list;
        list.U32(0).U32(static_cast<uint32_t>(listed.size()));
        for (uint32_t user : listed)
            list.U32(user);
        const std::string bytes = ZQBINFrame('S', id, 16, ByteWriter().U32(0).sBytes) + ZQBINFrame('S', id, 64, list.sBytes);
        system.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
        MessageBuilder::ProcessSystem(&system, &oNetwork);
    };
    addUser(40, {1});
    addUser(41, {50});
    addUser(42, {1});
    addUser(43, {1, 50});
    addUser(44, {});
    const std::string data = "\x01\x02\x03\x04";
    const uint32_t format = (1u << 16) | 8000u;
    // The first word is the number of data bytes, 4 here, and the second the format.
    auto voice = [&](uint32_t sender) { return ZQBINFrame('N', sender, 0, ByteWriter().U32(4).U32(format).sBytes + data); };
    // 42's frame says 100 bytes of data and carries 4.
    const std::string runsPast = ZQBINFrame('N', 42, 0, ByteWriter().U32(100).U32(format).sBytes + data);
    // 45 is no user.
    const std::string frames = voice(40) + voice(41) + runsPast + voice(44) + voice(45) + voice(43);
    Buffer stream;
    stream.AddData(static_cast<uint32_t>(frames.size()), frames.data());
    // User 43's frame is the last of the six, so this result shows that neither the overlong
    // frame, the unlisted senders nor the unknown one stopped the reading.
    EXPECT_EQ(MessageBuilder::ProcessStream(&stream, &oNetwork), 43u);
    EXPECT_EQ(stream.GetDataSize(), 0u);
    const std::pair<uint32_t, bool> played[] = {{40, true}, {41, false}, {42, false}, {43, true}, {44, false}};
    for (const auto& [id, heard] : played)
    {
        GameUser* user = oManager.GetGameUser(id);
        ASSERT_NE(user, nullptr) << id;
        // A user's voice stream exists only once some of its voice was played. User 42 lists the
        // host like user 40 does, so only its faulty frame keeps it silent.
        EXPECT_EQ(user->pVoiceStream != nullptr, heard) << id;
    }
    // Voice from an unknown sender does not add a user, though a scene message would.
    EXPECT_EQ(oManager.GetGameUser(45), nullptr);
    EXPECT_TRUE(pConnections->CreateHost(0));
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
