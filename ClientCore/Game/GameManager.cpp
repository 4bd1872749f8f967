/*
 * Ties one bound game to the host, the network and the player's saves. InitGame registers the
 * file-local functions below with the game, passing the manager as their data pointer, and the
 * game's requests come back through them. AddAIMetaMessage packs a host event into one of two
 * queues, RunOneFrame hands it to the message manager, and the flush callback brings outgoing
 * messages to SendAIMetaMessage, which sends them to another user or offers them to the hooks.
 * Users live in one table by ID. InitGame gives iLocalUserID to the default player, so that ID
 * must be set first.
 */
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Quarrion::ClientCore
{

using EngineCore::CommandBuffer;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::MessageManager;
using EngineCore::String;

namespace
{
// A record's bytes after its size field, beyond the model name and the arguments:
// type, user ID, name length, the name's NUL and the argument count.
constexpr uint32_t kUserEventRecordOverhead = 11;
// Runtime IDs that tell CreatePlayer not to make a main object and camera.
constexpr uint32_t kNoRuntimeObject = 0x80000000;

// True while the kernel's network information says the client is connected to a
// multiplayer server.
bool IsConnected()
{
    const Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    return infos && infos->iCurrentServerStatus == Kernel::NetworkInfos::kConnectionStatusConnected;
}

// The callbacks are plain function pointers, so the manager travels as the void pointer given at
// registration. A null one answers false; otherwise the manager's own result goes back to the
// game.
bool GamePlayerEnvironmentSave(GamePlayer* player, const String& environment, void* manager)
{
    return manager && static_cast<GameManager*>(manager)->SendGamePlayerEnvironment(player, environment);
}

bool GamePlayerEnvironmentLoad(GamePlayer* player, const String& environment, void* manager)
{
    return manager && static_cast<GameManager*>(manager)->GetGamePlayerEnvironment(player, environment);
}

bool GamePlayerEnvironmentSaveVariable(GamePlayer* player, const String& environment, const String& variable,
                                       void* manager)
{
    return manager &&
           static_cast<GameManager*>(manager)->SendGamePlayerEnvironmentVariable(player, environment, variable);
}

bool GamePlayerEnvironmentLoadVariable(GamePlayer* player, const String& environment, const String& variable,
                                       void* manager)
{
    return manager &&
           static_cast<GameManager*>(manager)->GetGamePlayerEnvironmentVariable(player, environment, variable);
}

bool GamePlayerFileSave(GamePlayer* player, const String& name, const EngineCore::Buffer& data, void* manager)
{
    return manager && static_cast<GameManager*>(manager)->SaveGamePlayerFile(player, name, data);
}

// The local player's scene went to the server while connected: the scene it is in,
// or that it left its scene.
void GamePlayerPlayerSceneChanged(GamePlayer* player, void* manager)
{
    auto* gameManager = static_cast<GameManager*>(manager);
    // A remote player's scene change stops here: it came from the network through AddNewGameUser
    // and must not be echoed to the server as the local user's.
    if (!gameManager || !player || !player->IsLocal() || !IsConnected() || !gameManager->GetNetworkManager())
        return;
    Game* game = player->GetGame();
    bool inScene = game && game->GetCurrentPlayerScene();
    ZQBINConnectionManager* connections = gameManager->GetNetworkManager()->GetZQBINConnectionManager();
    if (ZQBINRequest* buffer = connections ? connections->GetBufferRequest() : nullptr)
        buffer->SendSystemMessage(inScene ? MessageBuilder::kServerCommandUserScene
                                          : MessageBuilder::kServerCommandUserLeftScene);
}

bool GameAIMetaMessageFlush(CommandBuffer* queue, void* manager)
{
    return manager && static_cast<GameManager*>(manager)->SendAIMetaMessage(queue);
}
}

GameManager::~GameManager()
{
    if (pNetworkManager)
        pNetworkManager->SetGameManager(nullptr);
    // Callbacks go before the users, so that destroying players cannot call into a manager being
    // torn down. pGame and pNetworkManager stay set, because RemoveUserAt still needs them to
    // destroy remote players and to report the local user's departure.
    if (pGame)
        InstallGameCallbacks(pGame, false);
    while (hUsers.GetCount() > 0)
        RemoveGameUserAt(0);
    hUsers.RemoveAll(true);
}

void GameManager::InstallGameCallbacks(Game* game, bool install)
{
    // Uninstalling clears the data pointer along with the functions, so these callbacks leave the
    // game no reference to the manager.
    void* self = install ? this : nullptr;
    game->SetPlayerEnvironmentSaveCallback(install ? &GamePlayerEnvironmentSave : nullptr, self);
    game->SetPlayerEnvironmentLoadCallback(install ? &GamePlayerEnvironmentLoad : nullptr, self);
    game->SetPlayerEnvironmentVariableSaveCallback(install ? &GamePlayerEnvironmentSaveVariable : nullptr, self);
    game->SetPlayerEnvironmentVariableLoadCallback(install ? &GamePlayerEnvironmentLoadVariable : nullptr, self);
    game->SetPlayerFileSaveCallback(install ? &GamePlayerFileSave : nullptr, self);
    game->SetPlayerSceneChangedCallback(install ? &GamePlayerPlayerSceneChanged : nullptr, self);
    if (MessageManager* messages = game->GetMessageManager())
        messages->SetAIMessageFlushCallback(install ? &GameAIMetaMessageFlush : nullptr, self);
}

void GameManager::InitGame(Game* game, const String& keyName)
{
    pGame = game;
    if (!game)
    {
        // Waiting HUD requests are dropped, since they were meant for the game that is gone.
        iGameID = 0;
        aLuaCommands.RemoveAll(true);
        aHUDCalls.RemoveAll(true);
        return;
    }
    iGameID = game->GetGameID();
    // A game without an ID gets one from its name, the same on each run, so its save folder is
    // found again. The salt is XORed in: a CRC of 0x2000 gives 0x3C, where a sum would give
    // 0x403C.
    if (iGameID == 0)
    {
        const String& name = game->GetName();
        iGameID = EngineCore::Crc32::Compute(name) ^ kGameIDSalt;
    }
    sKeyFileName = SystemInfo::ComputeKeyFileName(keyName);
    bKeyed = !keyName.IsEmpty();
    // Must follow the two steps that set iGameID and bKeyed, as both choose the folder.
    ResetSaveFolder();

    // Installed before Run, so that loads and saves requested while the game starts already reach
    // the manager.
    InstallGameCallbacks(game, true);
    // Starting a game makes its default player under ID 0: it moves to the local user
    // ID once it exists.
    game->Stop();
    game->Run();
    game->SetDefaultPlayerID(iLocalUserID);
    // Users reported before the game was bound have a record but no player in it. The local user
    // is skipped because the default player already stands for it.
    for (uint32_t i = 0; i < hUsers.GetCount(); ++i)
    {
        GameUser* user = *hUsers.GetAt(i);
        if (user && user->iUserID != iLocalUserID)
            CreateRemotePlayer(*user);
    }
}

void GameManager::CreateRemotePlayer(GameUser& user)
{
    GamePlayer* player = pGame->CreatePlayer(user.iUserID, kNoRuntimeObject, kNoRuntimeObject);
    if (!player)
        return;
    user.pPlayer = player;
    player->SetCurrentSceneID(user.iSceneID);
    player->SetLocal(false);
}

void GameManager::Reset(bool flag)
{
    // Users go first, while iLocalUserID and the connection are still valid. With the ID already
    // 0, RemoveUserAt would take the local user for a remote one, destroy its player and send no
    // departure message.
    while (hUsers.GetCount() > 0)
        RemoveGameUser(*hUsers.GetKeyAt(0));
    if (pNetworkManager)
        pNetworkManager->Reset(flag);
    iLocalUserID = 0;
    iNextUserID = 0;
    iEnvironmentMethod = 0;
    if (EngineCore::FileManager* files = Kernel::GetInstance()->GetFileManager())
        files->RemoveAllPakFile(true);
}

void GameManager::ResetSaveFolder()
{
    // A keyed game with ID 0x1A2B gets ".saves/00001a2b" under the work folder; games bound
    // without a key name share ".saves" itself.
    sSavesFolder = SystemInfo::GetWorkDirectory() + String(".saves");
    if (bKeyed)
    {
        String id;
        id.Format("/%.8x", iGameID);
        sSavesFolder += id;
    }
    bSavesFolderCreated = false;
}

void GameManager::RunOneFrame()
{
    if (!pGame)
        return;
    if (!oPendingReply.IsEmpty())
    {
        EngineCore::XMLNode* root = oPendingReply.GetDocument()->RootElement();
        EngineCore::XMLNode* environment = root ? root->FirstChildElement("VE") : nullptr;
        MessageBuilder::GamePlayerEnvironmentLoad(environment, pGame);
        // Emptied whether or not a VE element was found, so a reply is handled in one frame and
        // not again in the next.
        oPendingReply.Empty();
    }
    for (uint32_t i = 0; i < hUsers.GetCount();)
    {
        GameUser* user = *hUsers.GetAt(i);
        // The index stays put after a removal because the following user moves into the freed
        // slot: with users at 0, 1 and 2, removing 1 brings the last one to 1, and advancing would
        // skip it.
        if (!user || user->bRemovalRequested)
            RemoveUserAt(i);
        else
            ++i;
    }
    ProcessExternalAIMessage();
    ProcessLuaCommand();
    ProcessHUDCall();
    ProcessAudioStream();
}

GameUser* GameManager::GetGameUser(uint32_t id) const
{
    GameUser* const* user = hUsers.Get(id);
    return user ? *user : nullptr;
}

// Returns a known user's record unchanged. The kMaxGameUsers bound is applied by AddNewGameUser,
// not here.
GameUser* GameManager::AddGameUser(uint32_t id)
{
    if (GameUser* user = GetGameUser(id))
        return user;
    GameUser* user = nullptr;
    if (!EngineCore::Memory::Alloc(user, true, __FILE__, __LINE__, EngineCore::kMemoryCategoryDefault))
        return nullptr;
    user->iUserID = id;
    user->pGame = pGame;
    if (!hUsers.Add(id, user))
    {
        // The table did not take the record, so nothing else would free it.
        EngineCore::Memory::Free(user, true);
        return nullptr;
    }
    return user;
}

bool GameManager::AddNewGameUser(uint32_t id, uint32_t sceneID)
{
    GameUser* known = GetGameUser(id);
    // With 1023 users a new remote user is still taken as number 1024, and the next is refused.
    // Known users pass, since they add no entry, and so does the local user, even into a full
    // table.
    if (!known && id != iLocalUserID && hUsers.GetCount() >= kMaxGameUsers)
    {
        if (!bUserLimitLogged)
            Log::WarningF(kLogCategoryNetwork, "GameManager::AddNewGameUser : %u users already, user %u refused",
                          kMaxGameUsers, id);
        bUserLimitLogged = true;
        return false;
    }
    Log::MessageF(0, "GameManager::AddNewGameUser %i, %i", static_cast<int>(id), static_cast<int>(sceneID));
    if (known)
    {
        known->iSceneID = sceneID;
        if (known->pPlayer)
            known->pPlayer->SetCurrentSceneID(sceneID);
        return true;
    }
    GameUser* user = AddGameUser(id);
    if (!user)
        return false;
    user->iSceneID = sceneID;
    // Without a game the record alone is kept, and InitGame makes the player later. A player that
    // cannot be created does not undo the addition: the result is still true.
    if (id != iLocalUserID && pGame)
        CreateRemotePlayer(*user);
    return true;
}

void GameManager::RemoveGameUser(uint32_t id)
{
    uint32_t index = 0;
    if (hUsers.SearchIndex(id, index))
        RemoveUserAt(index);
}

void GameManager::RemoveGameUserAt(uint32_t index)
{
    if (index >= hUsers.GetCount())
        return;
    Log::MessageF(0, "GameManager::RemoveGameUser : %d", static_cast<int>(*hUsers.GetKeyAt(index)));
    RemoveUserAt(index);
}

// The shared end of each removal. The index must be valid, and the indices of later users shift
// down by one. The local user's player is left in the game; only a remote user's player is
// destroyed.
void GameManager::RemoveUserAt(uint32_t index)
{
    uint32_t id = *hUsers.GetKeyAt(index);
    GameUser* user = *hUsers.GetAt(index);
    if (id == iLocalUserID)
    {
        ZQBINConnectionManager* connections = pNetworkManager ? pNetworkManager->GetZQBINConnectionManager() : nullptr;
        if (ZQBINRequest* buffer = connections ? connections->GetBufferRequest() : nullptr)
            buffer->SendSystemMessage(MessageBuilder::kServerCommandUserLeft);
    }
    else if (pGame)
        pGame->DestroyPlayer(id);
    // Freed after DestroyPlayer, so the record still exists while its player is being taken down.
    // The table holds only the pointer, hence the separate RemoveAt.
    EngineCore::Memory::Free(user, true);
    hUsers.RemoveAt(index);
    bUserLimitLogged = false;
}

// Writes a type tag and then the value, as the record format expects. An unsupported type writes
// nothing at all, so the scratch stays readable and the caller simply does not count it.
bool GameManager::WriteHostArgument(const KVXClient_AIVariable& argument)
{
    switch (argument.type)
    {
    case KVXClient_AIVariableTypeString:
        oArgumentScratch.Write(static_cast<uint8_t>(MessageManager::kArgumentString));
        oArgumentScratch.Write_string(argument.value.string);
        return true;
    case KVXClient_AIVariableTypeBoolean:
        oArgumentScratch.Write(static_cast<uint8_t>(MessageManager::kArgumentBoolean));
        oArgumentScratch.Write(static_cast<uint8_t>(argument.value.boolean ? 1 : 0));
        return true;
    case KVXClient_AIVariableTypeNumber:
        oArgumentScratch.Write(static_cast<uint8_t>(MessageManager::kArgumentFloat));
        oArgumentScratch.Write(argument.value.number);
        return true;
    default:
        return false;
    }
}

// The arguments are packed into a scratch buffer first, because the record's size and argument
// count come before them and skipped types make both unknown in advance. No queue is touched until
// the limits are checked, so a refused event leaves no partial record.
bool GameManager::AddAIMetaMessage(const char* aiModel, const char* handler, uint8_t argumentCount,
                                   const KVXClient_AIVariable* arguments)
{
    if (!aiModel || !handler || (argumentCount > 0 && !arguments))
        return false;
    if (std::strlen(handler) > MessageManager::kMaxNameLength)
    {
        Log::WarningF(kLogCategoryApplication, "Event '%s' refused: its handler name is longer than %u characters",
                      aiModel, MessageManager::kMaxNameLength);
        return false;
    }
    oArgumentScratch.Empty();
    oArgumentScratch.Write(static_cast<uint8_t>(MessageManager::kArgumentString));
    oArgumentScratch.Write_string(handler);
    // The handler name travels as the first argument, so the count starts at 1.
    uint32_t written = 1;
    for (uint8_t i = 0; i < argumentCount; ++i)
        if (WriteHostArgument(arguments[i]))
            ++written;

    uint32_t nameLength = static_cast<uint32_t>(std::strlen(aiModel));
    // Model "Main" with handler "onTick" and no arguments gives 4 for the name, 12 for the handler
    // (tag, four length bytes, six letters, NUL) and 11 of overhead: 27, with the two bytes of the
    // size field not included. The 64-bit sum keeps the addition from wrapping before the limit
    // test.
    uint64_t size = uint64_t{nameLength} + oArgumentScratch.GetDataSize() + kUserEventRecordOverhead;
    // The handler uses one of the 255 argument places: 254 written host arguments fit, while 255
    // make 256 and are refused.
    if (size > MessageManager::kMaxRecordSize || written > MessageManager::kMaxArgumentCount)
    {
        Log::WarningF(kLogCategoryApplication, "Event '%s.%s' refused: it does not fit in one message", aiModel,
                      handler);
        oArgumentScratch.Empty();
        return false;
    }

    CommandBuffer& queue = aExternalQueues[iQueueSelector == 1 ? 1 : 0];
    queue.Write(static_cast<uint16_t>(size));
    queue.Write(static_cast<uint8_t>(MessageManager::kAIMessageTypeUserEvent));
    queue.Write(iLocalUserID);
    queue.Write_string(aiModel);
    queue.Write(static_cast<uint8_t>(written));
    queue.GetBuffer().AddData(oArgumentScratch.GetDataSize(), oArgumentScratch.GetData());
    return true;
}

// An event queued while the selector is 0 goes to the first queue. The next frame looks at the
// second queue and flips the selector to 1; the frame after that delivers the first. Without a
// game the selector does not move, and events gather in one queue.
bool GameManager::ProcessExternalAIMessage()
{
    if (!pGame)
        return false;
    CommandBuffer& first = aExternalQueues[0];
    CommandBuffer& second = aExternalQueues[1];
    MessageManager* messages = pGame->GetMessageManager();
    CommandBuffer* moved = nullptr;
    // With selector 1 the first queue holds the older events and goes first. Only when it is empty
    // may the second be moved while it is the one being filled, which keeps the order.
    if (iQueueSelector == 1 && first.GetDataSize() > 0)
        moved = &first;
    else if (second.GetDataSize() > 0)
        moved = &second;
    if (moved)
    {
        if (messages)
            messages->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, moved);
        // Emptied after the handover, or the same records would be delivered again on a later
        // turn.
        moved->Empty();
    }
    iQueueSelector = iQueueSelector == 1 ? 0 : 1;
    return true;
}

// The result tells the game whether the message was taken: false leaves it to local delivery,
// which is also the answer for a null or empty queue.
bool GameManager::SendAIMetaMessage(CommandBuffer* queue)
{
    if (!queue || queue->GetDataSize() == 0)
        return false;
    uint32_t target = iLocalUserID;
    if (IsConnected() && MessageBuilder::IsDistantAIMetaMessage(queue, target))
    {
        // The frame is built from the local user to the target found by the test above. The result
        // is the builder's, whether or not there is a connection to send through.
        bool taken = MessageBuilder::BuildAIMessage_BIN(queue, iLocalUserID, target, &oOutgoingFrame);
        ZQBINConnectionManager* connections = pNetworkManager ? pNetworkManager->GetZQBINConnectionManager() : nullptr;
        if (ZQBINRequest* buffer = connections ? connections->GetBufferRequest() : nullptr)
            buffer->SendAIMessages(oOutgoingFrame);
        oOutgoingFrame.SetDataSize(0);
        return taken;
    }
    // Reached for messages that stay on this client, and when not connected. Hooks only observe:
    // the false below lets the game deliver the event as well.
    if (hEventHooks.GetCount() > 0)
        CallEventHook(*queue);
    return false;
}

} // namespace Quarrion::ClientCore
