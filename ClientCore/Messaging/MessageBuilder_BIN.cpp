// The ZQBIN frames: system messages built, and received AI, voice and system frames
// acted on, on the main thread.
#include "ClientCore/Messaging/MessageBuilder.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ByteOrder.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"

#include <atomic>
#include <cstring>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::Kernel;
using EngineCore::String;

namespace
{
// Both tags are four characters long and the terminator is never sent. The tag is written at the
// head of each frame and is also what the readers search for, so frames tagged for one mode aren't
// found while the other mode is set.
constexpr char kPlayerMagic[] = "QMN3";
constexpr char kEditorMagic[] = "QMS3";
// Holds a pointer to one of the two static arrays, so a reader on another thread gets one whole
// tag or the other, never a mix, and the pointer can't dangle.
std::atomic<const char*> sMagicNumber{kPlayerMagic};

// Byte offsets inside the header: 4 of magic, 1 of kind, then three 32-bit fields. The last field
// starts at 13 and ends at 17. They must stay in step with the order in which AddFrameHeader
// appends the fields.
constexpr uint32_t kKindOffset = 4;
constexpr uint32_t kLengthOffset = 5;
constexpr uint32_t kUserOffset = 9;
constexpr uint32_t kTargetOffset = 13;
// Voice data starts after the header and two 32-bit words of payload, the data length and the
// packed format.
constexpr uint32_t kVoiceStart = MessageBuilder::kFrameHeaderSize + 8;
// An array rather than a pointer, because the hello answer uses sizeof on it: seven letters and
// the terminator give 8, a number that is part of the fixed payload length there.
const char kDefaultSession[] = "Default";

bool AddU32(Buffer* out, uint32_t value)
{
    return out->AddData(sizeof(value), &value);
}

// The frames of a buffer, from a position: the magic is searched, the header read.
struct FrameView
{
    uint32_t iStart = 0;
    uint8_t iKind = 0;
    uint32_t iLength = 0;
    uint32_t iUser = 0;
    uint32_t iTarget = 0;
    const uint8_t* pPayload = nullptr;
};

// The next frame whose header is whole at or after position; false when none.
bool FindFrame(const Buffer& data, uint32_t position, FrameView& frame)
{
    // Bytes before the next magic are skipped, so reading picks up again after garbage. The
    // not-found test must come first, since the subtraction after it is unsigned and needs a start
    // inside the data.
    uint32_t start = data.FindData(4, MessageBuilder::GetMagicNumber(), position);
    if (start == Buffer::kNotFound || data.GetDataSize() - start < MessageBuilder::kFrameHeaderSize)
        return false;
    const uint8_t* bytes = data.GetData() + start;
    frame.iStart = start;
    frame.iKind = bytes[kKindOffset];
    frame.iLength = EngineCore::ReadLittleEndianU32(bytes + kLengthOffset);
    frame.iUser = EngineCore::ReadLittleEndianU32(bytes + kUserOffset);
    frame.iTarget = EngineCore::ReadLittleEndianU32(bytes + kTargetOffset);
    frame.pPayload = bytes + MessageBuilder::kFrameHeaderSize;
    return true;
}

Kernel::NetworkInfos* KernelNetworkInfos()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetNetworkInfos() : nullptr;
}

ZQBINConnectionManager* ConnectionsOf(NetworkManager* networkManager)
{
    return networkManager ? networkManager->GetZQBINConnectionManager() : nullptr;
}

// Scene 0 stands for no scene, whether the game, its current player scene or both are absent.
uint32_t CurrentSceneID(const Game* game)
{
    const EngineCore::Scene* scene = game ? game->GetCurrentPlayerScene() : nullptr;
    return scene ? scene->GetID() : 0;
}

// A user leaving its scene: a known user is kept with scene 0, another is added.
void SetUserOutOfScene(GameManager& gameManager, uint32_t user)
{
    if (GameUser* known = gameManager.GetGameUser(user))
    {
        known->iSceneID = 0;
        if (known->pPlayer)
            known->pPlayer->SetCurrentSceneID(0);
    }
    else
        gameManager.AddNewGameUser(user, 0);
}

void SendOn(ZQBINRequest* connection, MessageBuilder::ServerCommandCode code, uint32_t user)
{
    if (connection)
        connection->SendSystemMessage(code, user);
}

// The frames a connection may send before its hello binds it: the hello itself and a
// ping (a LAN search's probe).
bool IsAllowedBeforeHello(uint32_t code)
{
    return code == MessageBuilder::kServerCommandHello || code == MessageBuilder::kServerCommandPing;
}

// One system message on the host. The result is the user a hello gave, else kNoUser.
uint32_t HandleOnHost(const FrameView& frame, GameManager& gameManager, ZQBINConnectionManager& connections,
                      ZQBINRequest* arrivedOn)
{
    const uint32_t hostUser = gameManager.GetLocalUserID();
    const uint32_t sender = frame.iUser;
    const uint32_t code = frame.iTarget;
    switch (code)
    {
    case MessageBuilder::kServerCommandJoinSession:
        if (sender != hostUser)
            gameManager.AddNewGameUser(sender, 0);
        connections.UpdateSharedState();
        connections.BroadcastSystemMessage(MessageBuilder::kServerCommandJoinSession, sender, hostUser);
        // The joining connection is told the scene of the host and then of each user in the table,
        // which gives it the positions of users who arrived earlier. SendOn does nothing when
        // there is no connection.
        SendOn(arrivedOn, MessageBuilder::kServerCommandUserScene, hostUser);
        for (uint32_t i = 0; i < gameManager.GetGameUserCount(); ++i)
            if (GameUser* user = gameManager.GetGameUserAt(i))
                SendOn(arrivedOn, MessageBuilder::kServerCommandUserScene, user->iUserID);
        break;
    case MessageBuilder::kServerCommandUserLeft:
        if (sender != hostUser)
            gameManager.RemoveGameUser(sender);
        connections.UpdateSharedState();
        // Another user's leave on the host's own connection is the worker's notice of a
        // connection it gave up: it has told the others already.
        if (sender != hostUser && arrivedOn && !arrivedOn->IsNetwork())
            break;
        connections.BroadcastSystemMessage(MessageBuilder::kServerCommandUserLeft, sender, hostUser);
        break;
    case MessageBuilder::kServerCommandHello:
    {
        // The length is tested before the payload is read. A hello for another game ID gets no
        // answer and yields kNoUser.
        if (frame.iLength < 4 || EngineCore::ReadLittleEndianU32(frame.pPayload) != gameManager.GetGameID())
            break;
        uint32_t user = sender;
        // One address holds at most its share of the users: checked before an id is
        // handed out, so that a refused hello takes no place in the users table.
        if (arrivedOn && arrivedOn->IsNetwork() && !arrivedOn->IsIdentified() &&
            !connections.HasRoomForUserFrom(arrivedOn, user))
            break;
        // A sender of 0 asks for an id. The counter moves on at least once before the test: with a
        // counter of 5 and id 6 taken, it passes 6 and hands out 7. A client that brings its own
        // non-zero id keeps it and isn't added to the users table here.
        if (user == 0)
        {
            // An id a client already claimed (or the host's own) is passed over: the
            // new client gets one nobody holds.
            do
                gameManager.SetNextUserID(gameManager.GetNextUserID() + 1);
            while (connections.IsUserIDTaken(gameManager.GetNextUserID()));
            user = gameManager.GetNextUserID();
            gameManager.AddNewGameUser(user, 0);
            // Known to the worker before the connection is bound: a connection given up
            // from then on announces that its user left.
            connections.UpdateSharedState();
        }
        // The hello is answered before anything that followed it on the connection is
        // handled or relayed: a client learns its id before any frame about that id.
        // A first hello's answer goes out as its connection is bound.
        if (arrivedOn && arrivedOn->IsNetwork() && !arrivedOn->IsIdentified())
        {
            // A failed bind yields kNoUser, so the caller doesn't take the id as one given to this
            // connection.
            if (!connections.BindConnectionToUser(arrivedOn, user))
                return MessageBuilder::kNoUser;
        }
        else if (arrivedOn)
            arrivedOn->SendSystemMessage(MessageBuilder::kServerCommandHello, user);
        return user;
    }
    case MessageBuilder::kServerCommandUserScene:
        if (frame.iLength < 4)
            break;
        // The host's own entry is left alone in this and the neighbouring cases: its scene is read
        // from the game itself when a frame about it is built.
        if (sender != hostUser)
            gameManager.AddNewGameUser(sender, EngineCore::ReadLittleEndianU32(frame.pPayload));
        connections.UpdateSharedState();
        connections.BroadcastSystemMessage(MessageBuilder::kServerCommandUserScene, sender, hostUser);
        break;
    case MessageBuilder::kServerCommandUserLeftScene:
        if (sender != hostUser)
            SetUserOutOfScene(gameManager, sender);
        connections.UpdateSharedState();
        connections.BroadcastSystemMessage(MessageBuilder::kServerCommandUserLeftScene, sender, hostUser);
        break;
    case MessageBuilder::kServerCommandSoundDiffusionList:
    {
        // The payload is one word that isn't read here, a count, then that many user ids, so 8
        // bytes is the least it can be.
        if (sender == hostUser || frame.iLength < 8)
            break;
        const uint32_t count = EngineCore::ReadLittleEndianU32(frame.pPayload + 4);
        // Dividing the room left avoids the overflow that 8 + 4 * count could have: a count of
        // 0x40000000 times 4 wraps to 0 and would pass. With a length of 20, (20 - 8) / 4 allows
        // up to 3 ids.
        if (count > (frame.iLength - 8) / 4)
            break;
        GameUser* user = gameManager.GetGameUser(sender);
        if (!user || !user->pPlayer)
            break;
        // The new list replaces the old one whole, so a count of 0 clears it. The checks above
        // come first, so a malformed frame leaves the earlier list in force.
        user->pPlayer->EmptySoundDiffusionList();
        for (uint32_t i = 0; i < count; ++i)
            user->pPlayer->AddUserToSoundDiffusionList(EngineCore::ReadLittleEndianU32(frame.pPayload + 8 + 4 * i));
        break;
    }
    case MessageBuilder::kServerCommandPing:
        if (arrivedOn)
        {
            // A ping and a ping reply both count as signs of life for the connection they came on.
            arrivedOn->ResetIdleTimeOut();
            arrivedOn->SendSystemMessage(MessageBuilder::kServerCommandPingReply, sender);
        }
        break;
    case MessageBuilder::kServerCommandPingReply:
        if (arrivedOn)
            arrivedOn->ResetIdleTimeOut();
        break;
    default:
        break;
    }
    return MessageBuilder::kNoUser;
}

// A client that takes the id from a hello's answer may have made a remote player under
// it already, from a frame about that id that came first: that user is dropped (its
// player with it), so that the local player can move to the id.
void GiveWayToLocalPlayer(GameManager& gameManager, uint32_t id)
{
    Game* game = gameManager.GetGame();
    // Nothing is dropped when the local player already has the id, when no player holds it, when
    // there is no default player to move, or when the id is already the local user's. Without the
    // first and last tests the local player itself could be destroyed.
    if (!game || id == game->GetDefaultPlayerID() || !game->GetPlayer(id) ||
        !game->GetPlayer(game->GetDefaultPlayerID()) || id == gameManager.GetLocalUserID())
        return;
    EngineCore::Log::WarningF(kLogCategoryNetwork,
                              "Net: user %u was made as a remote user before the host gave this id to the local "
                              "user: it gives way to the local player",
                              id);
    // A player known through the users table goes by way of that table, so that no entry is left
    // for it; one without an entry is destroyed directly in the game.
    if (gameManager.GetGameUser(id))
        gameManager.RemoveGameUser(id);
    else
        game->DestroyPlayer(id);
}

// The client's reading of the host's session list and user block.
uint32_t HandleSessionList(const FrameView& frame, GameManager& gameManager, NetworkManager& networkManager,
                           ZQBINConnectionManager& connections)
{
    NetworkInfos* infos = networkManager.GetNetworkInfos();
    ServerInfos* server = infos ? infos->hGameServers.Get(infos->iCurrentServerID) : nullptr;
    // Cleared before the length test, so an answer that carries no sessions still empties the old
    // list.
    if (server)
        server->hSessions.RemoveAll(false);
    if (frame.iLength <= 4)
        return MessageBuilder::kNoUser;
    const uint8_t* payload = frame.pPayload;
    const uint32_t length = frame.iLength;
    uint32_t read = 4;
    const uint32_t sessions = EngineCore::ReadLittleEndianU32(payload);
    // The sessions are gathered, then put into the emptied table at once: inserting
    // each at its sorted place would move the table's tail once per session, which a
    // frame of some hundred thousand sessions makes quadratic. A later entry of a
    // name overwrites the earlier one, as setting it again would.
    EngineCore::IntegerHashTable<SessionInfos> noServer;
    // Without a current server the batch works on an empty local table, and the loop still walks
    // the entries, because the user block behind them can be found only by stepping over each one.
    EngineCore::SortedTableBatch<EngineCore::IntegerHashTable<SessionInfos>, uint32_t, SessionInfos> listed(
        server ? server->hSessions : noServer);
    // Sessions are read while they fit in the payload.
    for (uint32_t i = 0; i < sessions && length - read >= 4; ++i)
    {
        const uint32_t nameSize = EngineCore::ReadLittleEndianU32(payload + read);
        // The order of the two tests keeps the unsigned arithmetic from wrapping. The loop has
        // ensured 4 bytes for the size, the first test ensures the name fits in what follows, and
        // the second that 4 bytes remain for the user count. A bad entry ends the reading, and the
        // entries before it are kept.
        if (nameSize > length - read - 4 || length - read - 4 - nameSize < 4)
            break;
        String name;
        const char* text = reinterpret_cast<const char*>(payload + read + 4);
        // The name normally ends with a terminator counted in its size; the bounded length drops
        // it and also stops at the name's end when no terminator is there.
        name.AddData(static_cast<uint32_t>(strnlen(text, nameSize)), text);
        const uint32_t users = EngineCore::ReadLittleEndianU32(payload + read + 4 + nameSize);
        read += 8 + nameSize;
        if (!server)
            continue;
        // The key is a checksum of the name, so the same name always lands on the same entry.
        const uint32_t id = EngineCore::Crc32::Compute(name);
        SessionInfos* session = listed.Find(id);
        if (!session)
            session = listed.Add(id);
        if (session)
        {
            session->sName = name;
            session->iUserCount = users;
        }
    }
    const uint32_t listedCount = listed.GetCount();
    if (server && !listed.MoveInto(server->hSessions))
        EngineCore::Log::WarningF(kLogCategoryNetwork, "Net: sessions not all stored (out of memory, %u listed)",
                                  listedCount);
    if (infos)
    {
        infos->iServerStatus = infos->iCurrentServerID != 0 ? 2 : 0;
        infos->iSessionStatus = infos->iCurrentSessionID != 0 ? 2 : 0;
    }
    // The position is compared with the length before the mark is read. Without a whole user block
    // the sessions have been updated but the local id stays as it was.
    if (read >= length || payload[read] != 'U' || length - read < 5)
        return MessageBuilder::kNoUser;
    const uint32_t defaultPlayer = EngineCore::ReadLittleEndianU32(payload + read + 1);
    const uint32_t localUser = frame.iUser;
    // This must precede the two calls after it: it compares the id with the present local user and
    // default player, and once either had moved to the new id it would return early and leave the
    // remote player in place.
    GiveWayToLocalPlayer(gameManager, defaultPlayer);
    MessageBuilder::TakeLocalUserID(gameManager, &connections, localUser);
    if (Game* game = gameManager.GetGame())
        game->SetDefaultPlayerID(defaultPlayer);
    gameManager.AddNewGameUser(defaultPlayer, 0);
    connections.UpdateSharedState();
    // A diffusion list sent before this answer reached a host that drops what comes
    // before the hello: the host hears it again now (nothing when there is no list).
    if (const Game* game = gameManager.GetGame())
        if (const GamePlayer* player = game->GetPlayer(game->GetCurrentPlayerID()))
            if (player->GetSoundDiffusionUserIDs().GetCount() > 0)
                SendOn(connections.GetBufferRequest(), MessageBuilder::kServerCommandSoundDiffusionList, localUser);
    return localUser;
}

uint32_t HandleOnClient(const FrameView& frame, GameManager& gameManager, NetworkManager& networkManager,
                        ZQBINConnectionManager& connections)
{
    const uint32_t localUser = gameManager.GetLocalUserID();
    const uint32_t user = frame.iUser;
    NetworkInfos* infos = networkManager.GetNetworkInfos();
    switch (frame.iTarget)
    {
    case MessageBuilder::kServerCommandJoinSession:
        if (user == localUser)
        {
            // The host's broadcast of the client's own join serves as the confirmation. Only then
            // does the client report its scene, and only if it is in one.
            if (infos)
                infos->iSessionStatus = 2;
            if (CurrentSceneID(gameManager.GetGame()) != 0)
                SendOn(connections.GetBufferRequest(), MessageBuilder::kServerCommandUserScene, localUser);
        }
        else
            gameManager.AddNewGameUser(user, 0);
        break;
    case MessageBuilder::kServerCommandUserLeft:
        if (user == localUser)
        {
            if (infos)
                infos->iSessionStatus = 0;
            // The client's own leave coming back from the host ends the connection; the leave of
            // another user only removes that user.
            connections.RequestDrop();
        }
        else
            gameManager.RemoveGameUser(user);
        break;
    case MessageBuilder::kServerCommandHello:
        return HandleSessionList(frame, gameManager, networkManager, connections);
    case MessageBuilder::kServerCommandUserScene:
        if (user != localUser && frame.iLength >= 4)
            gameManager.AddNewGameUser(user, EngineCore::ReadLittleEndianU32(frame.pPayload));
        break;
    case MessageBuilder::kServerCommandUserLeftScene:
        if (user != localUser)
            SetUserOutOfScene(gameManager, user);
        break;
    case MessageBuilder::kServerCommandPing:
        SendOn(connections.GetBufferRequest(), MessageBuilder::kServerCommandPingReply, localUser);
        break;
    case MessageBuilder::kServerCommandPingReply:
        if (ServerInfos* server = infos ? infos->hGameServers.Get(infos->iCurrentServerID) : nullptr)
        {
            // The clock was restarted when the local user's ping was built, so its reading is the
            // round trip. The average gives the newest value half the weight: an average of 0.10
            // and a new delay of 0.20 give 0.15.
            server->fCurrentPingDelay = connections.GetPingClockSeconds();
            server->fAveragePingDelay = (server->fAveragePingDelay + server->fCurrentPingDelay) / 2.0f;
        }
        break;
    case MessageBuilder::kServerCommandDrop:
        if (infos)
        {
            infos->iServerStatus = 0;
            infos->iSessionStatus = 0;
        }
        break;
    default:
        break;
    }
    return MessageBuilder::kNoUser;
}
}

const char* MessageBuilder::GetMagicNumber()
{
    return sMagicNumber.load(std::memory_order_acquire);
}

// Affects frames built or searched for after the call; a frame already in a buffer keeps the tag
// it was built with.
void MessageBuilder::SetMagicNumber(bool editorMode)
{
    sMagicNumber.store(editorMode ? kEditorMagic : kPlayerMagic, std::memory_order_release);
}

// Only the header is appended, so the caller must follow it with exactly payloadLength bytes or
// the reader will misjudge where the frame ends. The chain stops at the first failed append and
// returns false, with the earlier fields already in the buffer.
bool MessageBuilder::AddFrameHeader(Buffer* out, uint8_t kind, uint32_t payloadLength, uint32_t user,
                                    uint32_t target)
{
    return out && out->AddData(4, GetMagicNumber()) && out->AddData(1, &kind) && AddU32(out, payloadLength) &&
           AddU32(out, user) && AddU32(out, target);
}

bool MessageBuilder::GetBINCommand(CommandBuffer* source, CommandBuffer* destination)
{
    if (!source)
        return false;
    // Having nowhere to copy to or nothing left to read counts as success; only a null source
    // fails. The source cursor isn't moved, so the same bytes can be copied again.
    if (!destination || source->GetCursor() >= source->GetDataSize())
        return true;
    return destination->GetBuffer().AddData(source->GetDataSize() - source->GetCursor(),
                                            source->GetData() + source->GetCursor());
}

// Gathers what the building of a frame depends on, so that the overload taking a FrameState needs
// no game, user table or connection. It fails only when the connection manager can't be reached;
// other absent objects leave zeros, an empty session name or an empty list.
bool MessageBuilder::CaptureFrameState(GameManager* gameManager, uint32_t user, FrameState& state)
{
    NetworkManager* networkManager = gameManager ? gameManager->GetNetworkManager() : nullptr;
    ZQBINConnectionManager* connections = ConnectionsOf(networkManager);
    if (!connections)
        return false;
    state.bHosting = connections->IsHosting();
    state.iGameID = gameManager->GetGameID();
    state.iLocalUserID = gameManager->GetLocalUserID();
    Game* game = gameManager->GetGame();
    state.iLocalSceneID = CurrentSceneID(game);
    const GameUser* known = gameManager->GetGameUser(user);
    state.iUserSceneID = known ? known->iSceneID : 0;
    state.iUserCount = gameManager->GetGameUserCount();
    // The session name and the diffusion list are cleared first, so a state that is used again
    // doesn't keep values from an earlier capture.
    state.sSessionName.Empty();
    if (Kernel::NetworkInfos* infos = KernelNetworkInfos())
        if (Kernel::ServerInfos* server = infos->hServers.Get(infos->iCurrentServerID))
            if (Kernel::SessionInfos* session = server->hSessions.Get(infos->iCurrentSessionID))
                state.sSessionName = session->sName;
    const GamePlayer* player = game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
    state.bHasCurrentPlayer = player != nullptr;
    state.aDiffusionList.RemoveAll(false);
    if (player)
        state.aDiffusionList = player->GetSoundDiffusionUserIDs();
    return true;
}

bool MessageBuilder::BuildServerMessage_BIN(GameManager* gameManager, uint32_t user, ServerCommandCode code,
                                            Buffer* out)
{
    FrameState state;
    if (!CaptureFrameState(gameManager, user, state))
        return false;
    bool restartPing = false;
    bool built = BuildServerMessage_BIN(state, user, code, out, restartPing);
    // The state-based overload has no connection manager, so it reports the need through the flag
    // and the clock is restarted here. The pointer can't be null at this point, since the capture
    // succeeded through the same lookup.
    if (restartPing)
        ConnectionsOf(gameManager->GetNetworkManager())->RestartPingClock();
    return built;
}

bool MessageBuilder::BuildServerMessage_BIN(const FrameState& state, uint32_t user, ServerCommandCode code,
                                            Buffer* out, bool& restartPing)
{
    // Also runs in the nested hello calls, which is harmless because only the ping case sets the
    // flag and it makes no nested call.
    restartPing = false;
    if (!out)
        return false;
    switch (code)
    {
    case kServerCommandJoinSession:
    {
        // With no session name no frame is written, not even the hello, and the result is still
        // true.
        if (state.sSessionName.IsEmpty())
            break;
        // The terminator is counted and sent. A name of 3 letters has a size of 4 and a payload of
        // 12: the game ID, the size and the name.
        const uint32_t nameSize = state.sSessionName.GetLength() + 1;
        AddFrameHeader(out, 'S', nameSize + 8, user, code);
        AddU32(out, state.iGameID);
        AddU32(out, nameSize);
        out->AddData(nameSize, state.sSessionName.GetBuffer());
        // On a client, a hello frame follows the join in the same buffer, so one call yields two
        // frames. The leave below does the same.
        if (!state.bHosting)
            BuildServerMessage_BIN(state, user, kServerCommandHello, out, restartPing);
        break;
    }
    case kServerCommandUserLeft:
        AddFrameHeader(out, 'S', 0, user, code);
        if (!state.bHosting)
            BuildServerMessage_BIN(state, user, kServerCommandHello, out, restartPing);
        break;
    case kServerCommandHello:
        if (state.bHosting)
        {
            const uint8_t userMark = 'U';
            // The 25 bytes are 4 for the session count, 4 for the name size, 8 for the name, 4 for
            // the user count, 1 for the mark and 4 for the user id. Changing any part means
            // changing this number and the reading in HandleSessionList.
            AddFrameHeader(out, 'S', 25, user, code);
            AddU32(out, 1);
            AddU32(out, sizeof(kDefaultSession));
            out->AddData(sizeof(kDefaultSession), kDefaultSession);
            AddU32(out, state.iUserCount);
            out->AddData(1, &userMark);
            AddU32(out, user);
        }
        else
        {
            AddFrameHeader(out, 'S', 4, user, code);
            AddU32(out, state.iGameID);
        }
        break;
    case kServerCommandUserScene:
        AddFrameHeader(out, 'S', 4, user, code);
        // The local user's scene comes from the game, any other user's from the users table, where
        // an unknown user counts as being in scene 0.
        AddU32(out, user == state.iLocalUserID ? state.iLocalSceneID : state.iUserSceneID);
        break;
    case kServerCommandUserLeftScene:
    case kServerCommandPingReply:
        AddFrameHeader(out, 'S', 0, user, code);
        break;
    case kServerCommandSoundDiffusionList:
    {
        if (!state.bHasCurrentPlayer)
            break;
        const uint32_t count = state.aDiffusionList.GetCount();
        // Two words and 4 bytes for each id: 3 ids make a payload of 20, which is the size the
        // host checks the count against.
        AddFrameHeader(out, 'S', 8 + 4 * count, user, code);
        AddU32(out, 0);
        AddU32(out, count);
        for (uint32_t id : state.aDiffusionList)
            AddU32(out, id);
        break;
    }
    case kServerCommandPing:
        // Only a ping sent as the local user is timed, so pings built for other users don't
        // disturb a measurement in progress.
        restartPing = user == state.iLocalUserID;
        AddFrameHeader(out, 'S', 0, user, code);
        break;
    default:
        break;
    }
    return true;
}

void MessageBuilder::ProcessAIMessages(CommandBuffer* records, NetworkManager* networkManager, EngineCore::DropLog* drops,
                                       const char* source)
{
    GameManager* gameManager = networkManager ? networkManager->GetGameManager() : nullptr;
    Game* game = gameManager ? gameManager->GetGame() : nullptr;
    // When there is nobody to deliver to, the function leaves before the records are emptied, so
    // they stay in the buffer.
    if (!records || !game || !game->GetMessageManager())
        return;
    game->GetMessageManager()->SendAIMessageBuffer(EngineCore::MessageManager::kAIMessageTypeUserEvent, records, drops,
                                                   source);
    records->Empty();
}

// Voice frames are played or, on a host, relayed to the users on the sender's diffusion list.
// Whole frames are consumed and an incomplete last one is kept for the next call. The result is
// the user named in the last header read, even if that frame was of another kind or incomplete.
uint32_t MessageBuilder::ProcessStream(Buffer* frames, NetworkManager* networkManager)
{
    GameManager* gameManager = networkManager ? networkManager->GetGameManager() : nullptr;
    if (!frames || !gameManager)
        return kNoUser;
    ZQBINConnectionManager* connections = ConnectionsOf(networkManager);
    const bool hosting = connections && connections->IsHosting();
    const uint32_t hostUser = gameManager->GetLocalUserID();
    uint32_t position = 0;
    uint32_t result = kNoUser;
    FrameView frame;
    while (frames->GetDataSize() - position > 4 && FindFrame(*frames, position, frame))
    {
        result = frame.iUser;
        const uint32_t available = frames->GetDataSize() - frame.iStart - kFrameHeaderSize;
        // A frame of another kind is stepped over with its payload, so bytes inside it can't be
        // mistaken for a new frame.
        if (frame.iKind != 'N')
        {
            if (frame.iLength > available)
                break;
            position = frame.iStart + kFrameHeaderSize + frame.iLength;
            continue;
        }
        if (frame.iLength > available)
            break;
        const uint32_t end = frame.iStart + kFrameHeaderSize + frame.iLength;
        // A voice frame whose data would pass its own end is passed over.
        const uint32_t dataLength = frame.iLength >= 8 ? EngineCore::ReadLittleEndianU32(frame.pPayload) : 0;
        // The length is tested for 8 first because the subtraction is unsigned. A frame of 108
        // bytes may carry at most 100 bytes of data.
        const bool wellFormed = frame.iLength >= 8 && dataLength <= frame.iLength - 8;
        GameUser* sender = wellFormed ? gameManager->GetGameUser(frame.iUser) : nullptr;
        bool play = sender != nullptr;
        if (wellFormed && hosting)
        {
            // A host doesn't play a voice just because it knows the sender: its own id must be on
            // the sender's list. The frame is forwarded unchanged, header included, to each other
            // listed user that has a stream connection. A client plays whatever comes from a user
            // it knows.
            play = false;
            if (sender && sender->pPlayer && connections)
                for (uint32_t listed : sender->pPlayer->GetSoundDiffusionUserIDs())
                {
                    if (listed == hostUser)
                    {
                        play = true;
                        continue;
                    }
                    if (ZQBINRequest* stream = connections->GetStreamRequestForUser(listed))
                        stream->SendStream(kFrameHeaderSize + frame.iLength, frames->GetData() + frame.iStart);
                }
        }
        if (play && sender)
        {
            // The format word packs two values: the low 16 bits and the 8 bits above them.
            // 0x00021F40 splits into 8000 and 2.
            const uint32_t format = EngineCore::ReadLittleEndianU32(frame.pPayload + 4);
            sender->AddAudioStream(frames->GetData() + frame.iStart + kVoiceStart, dataLength,
                                   static_cast<uint16_t>(format & 0xFFFF), static_cast<uint8_t>((format >> 16) & 0xFF));
        }
        position = end;
    }
    // The position stands at the end of the last whole frame, so what stays is an incomplete frame
    // or bytes in which no header was found yet.
    if (position >= frames->GetDataSize())
        frames->SetDataSize(0);
    else if (position > 0)
        frames->RemoveLeft(position);
    return result;
}

// Each whole system frame goes to the host or client handler, in the order of arrival. The result
// is the last user id a handler gave, which only a hello does, else kNoUser.
uint32_t MessageBuilder::ProcessSystem(CommandBuffer* frames, NetworkManager* networkManager, ZQBINRequest* arrivedOn)
{
    GameManager* gameManager = networkManager ? networkManager->GetGameManager() : nullptr;
    ZQBINConnectionManager* connections = ConnectionsOf(networkManager);
    if (!frames || !gameManager || !connections)
        return kNoUser;
    const bool hosting = connections->IsHosting();
    // A host's network connection speaks only as the user its hello bound it to.
    const bool bindSender = hosting && arrivedOn && arrivedOn->IsNetwork();
    uint32_t result = kNoUser;
    Buffer& bytes = frames->GetBuffer();
    FrameView frame;
    while (frames->GetDataSize() - frames->GetCursor() > 4 && FindFrame(bytes, frames->GetCursor(), frame))
    {
        if (frame.iKind != 'S')
        {
            // Only the header is passed here, not the payload as in ProcessStream, so the search
            // for the next magic goes on inside that payload.
            frames->SetCursor(frame.iStart + kFrameHeaderSize);
            continue;
        }
        if (frame.iLength > bytes.GetDataSize() - frame.iStart - kFrameHeaderSize)
            break;
        // Moved before the frame is handled, so a frame that is dropped below isn't read again.
        frames->SetCursor(frame.iStart + kFrameHeaderSize + frame.iLength);
        if (bindSender)
        {
            // The bound id overrides whatever sender the frame names, so one connection can't
            // speak for another user. Before the hello there is no such id, and only the hello and
            // a ping get through.
            if (arrivedOn->IsIdentified())
                frame.iUser = arrivedOn->GetUserID();
            else if (!IsAllowedBeforeHello(frame.iTarget))
            {
                arrivedOn->WarnDropped("frames before the hello");
                continue;
            }
        }
        uint32_t user = hosting ? HandleOnHost(frame, *gameManager, *connections, arrivedOn)
                                : HandleOnClient(frame, *gameManager, *networkManager, *connections);
        if (user != kNoUser)
            result = user;
    }
    if (frames->GetCursor() >= frames->GetDataSize())
        frames->Empty();
    else if (frames->GetCursor() > 0)
    {
        const uint32_t cursor = frames->GetCursor();
        // Handled bytes are cut away and the cursor goes back to 0 to match, so the remainder
        // stands at the front when more data is appended.
        bytes.RemoveLeft(cursor);
        frames->SetCursor(0);
    }
    return result;
}

} // namespace Quarrion::ClientCore
