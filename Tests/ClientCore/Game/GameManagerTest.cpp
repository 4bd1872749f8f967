/*
 * Tests how the game manager works between a host, a bound game and the network: events from the
 * host, the game ID and saves folder, users and their players, a pending reply, and messages for
 * other users. Host events are written as binary records into one of two external queues, and
 * frames carry them on into the game's message queue. Queued events and the pending reply wait
 * until a game is bound. The last two tests cover a game that outlives its manager and the framing
 * of a record for the server.
 */
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Game/ClientGameManagerFixture.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "Shell/KVXClient.h"
#include "Support/ByteWriter.h"

#include <zlib.h>

#include <cstdio>
#include <string>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::CommandBuffer;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::Kernel;
using EngineCore::String;
using Quarrion::Tests::ByteWriter;

// Takes the whole buffer from its start, wherever the cursor is, and passes the length so that
// zero bytes are kept.
std::string Bytes(const CommandBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetDataSize());
}

KVXClient_AIVariable Number(float value)
{
    KVXClient_AIVariable argument{};
    argument.type = KVXClient_AIVariableTypeNumber;
    argument.value.number = value;
    return argument;
}

// The variable only points to the caller's characters, so they must outlive it.
KVXClient_AIVariable Text(const char* value)
{
    KVXClient_AIVariable argument{};
    argument.type = KVXClient_AIVariableTypeString;
    argument.value.string = value;
    return argument;
}

KVXClient_AIVariable Boolean(bool value)
{
    KVXClient_AIVariable argument{};
    argument.type = KVXClient_AIVariableTypeBoolean;
    argument.value.boolean = value ? 1 : 0;
    return argument;
}

// Each event is appended to queue 0 and the expected bytes grow with it, so a case also checks
// that earlier records are left alone. The count in a record includes the handler name: four
// variables give 5, and none gives 1.
TEST_F(ClientGameManager, HostEventsBecomeUserEventRecords)
{
    oManager.SetLocalUserID(5);
    struct Case
    {
        const char* sName;
        std::vector<KVXClient_AIVariable> aArguments;
        uint8_t iCount;
        std::string sArguments;
    };
    KVXClient_AIVariable nil{};
    const Case cases[] = {
        {"no argument", {}, 1, ""},
        {"each type",
         {Number(2.5f), Text("hi"), Boolean(true), Boolean(false)},
         5,
         ByteWriter().U8(8).F32(2.5f).sBytes + StringArgument("hi") + ByteWriter().U8(1).U8(1).U8(1).U8(0).sBytes},
        // A value of another type is skipped and not counted.
        {"nil skipped", {nil, Number(-1.0f)}, 2, ByteWriter().U8(8).F32(-1.0f).sBytes},
    };
    std::string expected;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        ASSERT_TRUE(oManager.AddAIMetaMessage("Hud", "onClick", static_cast<uint8_t>(test.aArguments.size()),
                                              test.aArguments.data()));
        expected += UserEventRecord(5, "Hud", test.iCount, StringArgument("onClick") + test.sArguments);
        EXPECT_EQ(Bytes(oManager.GetExternalQueue(0)), expected);
    }
    // No frame has run, so nothing has gone into the second queue.
    EXPECT_EQ(oManager.GetExternalQueue(1).GetDataSize(), 0u);
}

TEST_F(ClientGameManager, HostEventsBeyondTheMessageLimitsAreRefused)
{
    // Besides the model's characters and the arguments a record has 11 bytes: the type, two IDs of
    // 4 each, the model's NUL and the count. The onClick argument takes 13: a tag, a length of 4
    // and 8 characters with the NUL. That leaves 65535 - 11 - 13 = 65511 characters, and the + 1
    // makes this model one too long.
    std::string longModel(65535 - 11 - 13 + 1, 'm');
    std::string longHandler(255, 'h');
    std::vector<KVXClient_AIVariable> many(255, Boolean(true));
    // A record of 65,535 bytes after its size field still fits.
    ASSERT_TRUE(oManager.AddAIMetaMessage(longModel.substr(0, longModel.size() - 1).c_str(), "onClick", 0, nullptr));
    uint32_t queued = oManager.GetExternalQueue(0).GetDataSize();
    // The 2 bytes of the size field are not part of the size it holds.
    EXPECT_EQ(queued, 65535u + 2u);
    EXPECT_FALSE(oManager.AddAIMetaMessage(longModel.c_str(), "onClick", 0, nullptr));
    EXPECT_FALSE(oManager.AddAIMetaMessage("Hud", longHandler.c_str(), 0, nullptr));
    // The argument count is one byte and includes the handler name: 254 + 1 = 255 fits, 255 + 1
    // does not.
    EXPECT_FALSE(oManager.AddAIMetaMessage("Hud", "onClick", 255, many.data()));
    EXPECT_TRUE(oManager.AddAIMetaMessage("Hud", "onClick", 254, many.data()));
    // One warning for each refusal, and none for the two events that were accepted.
    EXPECT_EQ(oRecorder.Names("warning: Event").size(), 3u);
}

// New events collect in one queue while those set aside earlier wait for delivery. Once a game is
// bound, the first frame delivers nothing, the second delivers onA and onB, and the third delivers
// onC, which was added between the first two.
TEST_F(ClientGameManager, HostEventsReachTheGameInOrderWithinTwoFrames)
{
    KVXClient_AIVariable one = Number(1.0f);
    KVXClient_AIVariable two = Number(2.0f);
    KVXClient_AIVariable three = Number(3.0f);
    // Without a game nothing moves.
    oManager.AddAIMetaMessage("Hud", "onA", 1, &one);
    oManager.AddAIMetaMessage("Hud", "onB", 1, &two);
    oManager.RunOneFrame();
    EXPECT_EQ(oManager.GetExternalQueue(0).GetDataSize() > 0, true);

    Game* game = Bind();
    // Nothing flushes the game's queue in this test, so delivered records pile up and the later
    // checks compare all of them.
    const CommandBuffer& delivered = game->GetMessageManager()->GetMessageQueue();
    ASSERT_EQ(delivered.GetDataSize(), 0u);
    oManager.RunOneFrame();
    EXPECT_EQ(delivered.GetDataSize(), 0u);
    oManager.AddAIMetaMessage("Hud", "onC", 1, &three);
    oManager.RunOneFrame();
    std::string number = ByteWriter().U8(8).sBytes;
    std::string first = UserEventRecord(0, "Hud", 2, StringArgument("onA") + number + ByteWriter().F32(1).sBytes) +
                        UserEventRecord(0, "Hud", 2, StringArgument("onB") + number + ByteWriter().F32(2).sBytes);
    EXPECT_EQ(Bytes(delivered), first);
    oManager.RunOneFrame();
    EXPECT_EQ(Bytes(delivered),
              first + UserEventRecord(0, "Hud", 2, StringArgument("onC") + number + ByteWriter().F32(3).sBytes));
    EXPECT_EQ(oManager.GetExternalQueue(0).GetDataSize() + oManager.GetExternalQueue(1).GetDataSize(), 0u);
}

TEST_F(ClientGameManager, TheGameIDAndTheSavesFolderFollowTheGameAndItsKey)
{
    struct Case
    {
        const char* sKey;
        bool bGameFolder;
    };
    // The CRC covers the 5 characters of the name without its NUL.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("Arena"), 5));
    char hex[16];
    // Always eight lower-case digits, padded with zeros, because this text is also the name of the
    // game's own folder.
    std::snprintf(hex, sizeof(hex), "%.8x", crc ^ 0x203Cu);
    std::string saves = oData.GetPathWithSlash() + "Kelvory/.saves";
    for (Case test : {Case{"", false}, Case{"http://example.org/arena.zqk", true}})
    {
        SCOPED_TRACE(test.sKey);
        Bind("Arena", test.sKey);
        EXPECT_EQ(oManager.GetGameID(), crc ^ 0x203Cu);
        EXPECT_EQ(oNetwork.GetGameID(), crc ^ 0x203Cu);
        EXPECT_EQ(std::string(oManager.GetSavesFolder().GetBuffer()),
                  test.bGameFolder ? saves + "/" + hex : saves);
        // Working out the path does not create the folder.
        EXPECT_FALSE(oManager.IsSavesFolderCreated());
        // The manager lets go of the game before the test gives up its reference, and pGame is
        // cleared so that no stale pointer is left for the next round.
        oManager.InitGame(nullptr, String());
        EXPECT_EQ(oManager.GetGameID(), 0u);
        pGame->Release();
        pGame = nullptr;
    }
}

TEST_F(ClientGameManager, UsersGetPlayersInTheGameExceptTheLocalUser)
{
    oManager.SetLocalUserID(4);
    oManager.AddNewGameUser(12, 2);
    Game* game = Bind();
    // The default player moved to the local user; a user known before the game gets
    // its player when the game is bound.
    EXPECT_EQ(game->GetCurrentPlayerID(), 4u);
    GamePlayer* early = game->GetPlayer(12);
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(early->IsLocal());
    EXPECT_EQ(early->GetCurrentSceneID(), 2u);

    oManager.AddNewGameUser(4, 0);
    ASSERT_NE(oManager.GetGameUser(4), nullptr);
    // The local user gets an entry with no player in it, although the game has a player 4 as its
    // current one.
    EXPECT_EQ(oManager.GetGameUser(4)->pPlayer, nullptr);
    oManager.AddNewGameUser(9, 3);
    GamePlayer* remote = game->GetPlayer(9);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(oManager.GetGameUser(9)->pPlayer, remote);
    EXPECT_EQ(remote->GetCurrentSceneID(), 3u);
    // A second report only moves the user.
    oManager.AddNewGameUser(9, 6);
    EXPECT_EQ(game->GetPlayer(9), remote);
    EXPECT_EQ(remote->GetCurrentSceneID(), 6u);
    EXPECT_EQ(oManager.GetGameUser(9)->iSceneID, 6u);
    // The line names scene 6, so it comes from the second report and not from the first, which had
    // scene 3.
    EXPECT_EQ(CountLog("message: GameManager::AddNewGameUser 9, 6"), 1u);
    ASSERT_EQ(oManager.GetGameUserCount(), 3u);
    // Users are listed by ID and not by arrival: 12, 4 and 9 were added in that order and stand as
    // 4, 9, 12, so index 1 below is user 9.
    EXPECT_EQ(oManager.GetGameUserAt(0)->iUserID, 4u);
    EXPECT_EQ(oManager.GetGameUserAt(2)->iUserID, 12u);

    // A remote user's departure takes its player; the local user's is told to the
    // server (queued on the connection to it).
    ZQBINRequest& server = *oNetwork.GetZQBINConnectionManager()->GetBufferRequest();
    oManager.RemoveGameUserAt(1);
    EXPECT_EQ(game->GetPlayer(9), nullptr);
    EXPECT_EQ(CountLog("message: GameManager::RemoveGameUser : 9"), 1u);
    EXPECT_EQ(server.GetPendingOutputSize(), 0u);
    oManager.RemoveGameUser(4);
    // The exact size is left open; at least a frame header's worth of bytes shows that a message
    // was queued.
    EXPECT_GE(server.GetPendingOutputSize(), MessageBuilder::kFrameHeaderSize);
    // The local player stays in the game although its user entry is gone.
    EXPECT_NE(game->GetPlayer(4), nullptr);
    // Removing an ID that is not in the list has no effect on the others.
    oManager.RemoveGameUser(77);

    // Marked users leave at the next frame.
    oManager.GetGameUser(12)->bRemovalRequested = true;
    oManager.RunOneFrame();
    EXPECT_EQ(oManager.GetGameUserCount(), 0u);
    EXPECT_EQ(game->GetPlayer(12), nullptr);
}

// The local ID and the environment method are first moved off 0 so that the reset shows. User 8
// must lose its player in the bound game too, not just its entry in the manager.
TEST_F(ClientGameManager, ResetForgetsUsersTheLocalIDAndThePacks)
{
    Bind();
    oManager.SetLocalUserID(3);
    oManager.SetEnvironmentMethod(1);
    oManager.AddNewGameUser(8, 0);
    oManager.Reset(true);
    EXPECT_EQ(oManager.GetGameUserCount(), 0u);
    EXPECT_EQ(oManager.GetLocalUserID(), 0u);
    EXPECT_EQ(oManager.GetEnvironmentMethod(), 0u);
    EXPECT_EQ(pGame->GetPlayer(8), nullptr);
    EXPECT_EQ(oKernel.GetFileManager()->GetPakFileCount(), 0u);
}

TEST_F(ClientGameManager, ThePendingReplysEnvironmentReachesItsPlayer)
{
    // The n of VE is the environment's name, and each V holds one variable: t 1 arrives as the
    // number 4 and t 2 as the string Ann.
    ASSERT_TRUE(oManager.GetPendingReply().CreateFromString(
        "<R><X/><VE i=\"0\" n=\"Saved\"><V t=\"1\" n=\"hp\">4</V><V t=\"2\" n=\"who\">Ann</V></VE></R>"));
    // It waits for a game.
    oManager.RunOneFrame();
    EXPECT_FALSE(oManager.GetPendingReply().IsEmpty());
    Game* game = Bind();
    GamePlayer* player = game->GetPlayer(0);
    ASSERT_NE(player, nullptr);
    oManager.RunOneFrame();
    // The reply is emptied once it has been applied, so a later frame does not apply it again.
    EXPECT_TRUE(oManager.GetPendingReply().IsEmpty());
    EXPECT_STREQ(player->GetEnvironmentName().GetBuffer(), "Saved");
    const EngineCore::AIVariable* hp = player->GetEnvironmentVariables().Get(String("hp"));
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->GetNumberValue(), 4.0f);
    EXPECT_STREQ(player->GetEnvironmentVariables().Get(String("who"))->GetStringValue().GetBuffer(), "Ann");
}

// A record is taken for sending when the client is connected and a user event is aimed at someone
// other than the local user, here 4. In the other cases the result false leaves it to the game.
TEST_F(ClientGameManager, OnlyRecordsForOtherUsersLeaveWhileConnected)
{
    Bind();
    oManager.SetLocalUserID(4);
    // The body is built first because the size field in front of it needs its length. Raw("Hud",
    // 4) takes the NUL along.
    auto queueOf = [](uint8_t type, uint32_t target) {
        ByteWriter body;
        body.U8(type).U32(target).U32(4).Raw("Hud", 4).U8(1).Raw(StringArgument("onHit").data(), 10);
        auto* queue = new CommandBuffer();
        queue->GetBuffer().AddData(2, ByteWriter().U16(static_cast<uint16_t>(body.sBytes.size())).sBytes.data());
        queue->GetBuffer().AddData(static_cast<uint32_t>(body.sBytes.size()), body.sBytes.data());
        return std::unique_ptr<CommandBuffer>(queue);
    };
    Kernel::NetworkInfos& infos = *oKernel.GetNetworkInfos();
    struct Case
    {
        const char* sName;
        bool bConnected;
        uint8_t iType;
        uint32_t iTarget;
        bool bTaken;
    };
    const Case cases[] = {
        {"other user, not connected", false, 17, 9, false},
        {"other user, connected", true, 17, 9, true},
        {"local user, connected", true, 17, 4, false},
        {"scene event, connected", true, 34, 2, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        // Status 2 counts as connected here and 0 as not connected.
        infos.iCurrentServerStatus = test.bConnected ? 2 : 0;
        std::unique_ptr<CommandBuffer> queue = queueOf(test.iType, test.iTarget);
        EXPECT_EQ(oManager.SendAIMetaMessage(queue.get()), test.bTaken);
        // Taking a record moves the cursor past it; otherwise the cursor stays at 0 so that the
        // record can still be read.
        EXPECT_EQ(queue->GetCursor(), test.bTaken ? queue->GetDataSize() : 0u);
    }
    CommandBuffer empty;
    EXPECT_FALSE(oManager.SendAIMetaMessage(&empty));
    EXPECT_FALSE(oManager.SendAIMetaMessage(nullptr));
    infos.iCurrentServerStatus = 0;
}

TEST_F(ClientGameManager, ALeavingManagerTakesItsCallbacksFromTheGame)
{
    // Declared outside the block because the game has to outlive both managers.
    Game* game = nullptr;
    {
        // Locals are destroyed in reverse order, so the game manager goes first, while the network
        // manager it was given still exists.
        NetworkManager network;
        GameManager manager;
        network.Init(&oKernel, &manager);
        manager.Init(&network);
        ASSERT_TRUE(EngineCore::Tests::ProvideEmptyGameFile("Arena"));
        game = GetGame("Arena");
        manager.InitGame(game, String());
        // True here shows that the manager answers the game's request; the same call returns false
        // once the manager is gone.
        EXPECT_TRUE(game->SaveCurrentPlayerEnvironment());
    }
    // Neither the game's flush nor its environment requests reach the manager now.
    EngineCore::MessageManager& messages = *game->GetMessageManager();
    messages.PushMessageArgument("onHit");
    messages.SendAIMessage(game->GetPlayer(0), "Hud", EngineCore::MessageManager::kAIMessageTypeUserEvent);
    // The flush still has to succeed when there is no manager left to call.
    EXPECT_TRUE(messages.FlushAIMessages());
    EXPECT_FALSE(game->SaveCurrentPlayerEnvironment());
    game->Release();
}

// A frame is the text QMN3M, the record's length, the two IDs passed in, and the record itself.
// The length covers the record's size field as well: 2 + 14 up to the count + 11 for the onHit
// argument = 27 bytes.
TEST(ZQBINFrames, AUserEventGoesOutWholeAfterTheFrameHeader)
{
    std::string record = UserEventRecord(9, "Hud", 1, StringArgument("onHit"));
    CommandBuffer queue;
    queue.GetBuffer().AddData(static_cast<uint32_t>(record.size()), record.data());
    // These bytes play the part of whatever comes next in the queue: they must stay out of the
    // frame, and the cursor stops in front of them.
    queue.GetBuffer().AddData(3, "xyz");
    EngineCore::Buffer frame;
    ASSERT_TRUE(MessageBuilder::BuildAIMessage_BIN(&queue, 4, 9, &frame));
    EXPECT_EQ(queue.GetCursor(), record.size());
    std::string expected = "QMN3M" + ByteWriter().U32(static_cast<uint32_t>(record.size())).U32(4).U32(9).sBytes +
                           record;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.GetData()), frame.GetDataSize()), expected);
    // A record that does not fit in its queue is not framed.
    CommandBuffer cut;
    // One byte short: the size field announces 25 bytes and 24 follow. The call fails and leaves
    // both the output buffer and the cursor as they were.
    cut.GetBuffer().AddData(static_cast<uint32_t>(record.size() - 1), record.data());
    EngineCore::Buffer none;
    EXPECT_FALSE(MessageBuilder::BuildAIMessage_BIN(&cut, 4, 9, &none));
    EXPECT_EQ(none.GetDataSize(), 0u);
    EXPECT_EQ(cut.GetCursor(), 0u);
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
