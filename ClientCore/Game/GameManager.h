#pragma once

#include "ClientCore/Game/HostCallbacks.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class Game;
class GamePlayer;
}

namespace Quarrion::ClientCore
{

class NetworkManager;
struct GameUser;
struct ServerInfos;

// The client's link between the running game and what lies outside it: the host, the
// network and the player's disk. It keeps the users present in the game (the local
// user and the remote users the network reports, whose players it makes in the game),
// carries the host's events for the local user into the game through two alternating
// queues, relays the game's messages for remote users to the network, installs the
// game's host callbacks, and holds the pending reply document: an XML document from a
// server or the start-up environment, whose player environment the next frame loads.
//
// Guarantees: a host event reaches the game's message manager, in order, within two
// frames of a bound game; without a game nothing queued is lost or delivered. The
// manager owns its user records and nothing else (the game and the network manager
// are not held). Main thread only.
class GameManager
{
public:
    using EventHook = KVXClient_EventHook;

    // Added to the game ID of a game without an identifier of its own.
    static constexpr uint32_t kGameIDSalt = 0x203C;
    // Arguments a hook receives for one event at most.
    static constexpr uint32_t kMaxHookArguments = 64;
    // Arguments a queued HUD action call passes at most.
    static constexpr uint32_t kMaxHUDCallArguments = 4;
    // The most users the table holds. Peers add users by naming them (a join, a scene
    // change, a scene leave about an unknown user, a configuration's users): past this
    // bound a new user is refused, with one warning until the table has room again.
    // The local user is always taken.
    static constexpr uint32_t kMaxGameUsers = 1024;

    // Statuses of a player's environment variables.
    enum EnvironmentStatus : uint16_t
    {
        kStatusReady = 0,
        kStatusNotFound = 1,
        kStatusLoading = 2,
        kStatusSaving = 3,
    };

    // A host request to start a HUD action, its arguments in one comma-separated text.
    struct LuaCommand
    {
        EngineCore::String sAction;
        int16_t iArgumentCount = 0;
        EngineCore::String sArguments;
    };
    // A host request to start a HUD action with up to four separate argument texts.
    struct HUDCall
    {
        EngineCore::String sAction;
        uint32_t iArgumentCount = 0;
        EngineCore::String aArguments[kMaxHUDCallArguments];
    };

    GameManager() = default;
    // Detaches from the network manager and the bound game, then removes every user as
    // RemoveGameUserAt does.
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    void Init(NetworkManager* networkManager) { pNetworkManager = networkManager; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }

    // Binds a game: computes its ID and save folders from the key name, installs the
    // host callbacks, moves the default player to the local user ID, restarts the
    // game and makes the players of the known remote users. A null game unbinds it
    // (users and queued host events stay).
    void InitGame(EngineCore::Game* game, const EngineCore::String& keyName);
    EngineCore::Game* GetGame() const { return pGame; }
    // The bound game's identifier: its own, else the CRC-32 of its name with
    // kGameIDSalt; 0 without a game.
    uint32_t GetGameID() const { return iGameID; }
    // Removes every user, resets the network manager and the local user ID and the
    // environment method, and closes every pack of the kernel's file manager.
    void Reset(bool flag);
    // The frame's work with a bound game: loads the pending reply document's player
    // environment, removes the users marked for removal and hands one external queue
    // to the game. Nothing without a game.
    void RunOneFrame();

    // The ID this player runs as (the network assigns it); 0 after Reset.
    uint32_t GetLocalUserID() const { return iLocalUserID; }
    void SetLocalUserID(uint32_t id) { iLocalUserID = id; }
    // 0: environments are sent as one XML document; 1: as form fields.
    uint32_t GetEnvironmentMethod() const { return iEnvironmentMethod; }
    void SetEnvironmentMethod(uint32_t method) { iEnvironmentMethod = method; }
    // The document waiting for the game (see the class comment).
    EngineCore::XMLObject& GetPendingReply() { return oPendingReply; }
    const EngineCore::XMLObject& GetPendingReply() const { return oPendingReply; }
    // Where this game's environment files live, and the name that finds the files of
    // older releases; set by InitGame.
    const EngineCore::String& GetSavesFolder() const { return sSavesFolder; }
    const EngineCore::String& GetKeyFileName() const { return sKeyFileName; }
    bool IsSavesFolderCreated() const { return bSavesFolderCreated; }
    // The saves folder set again from the game's (a user id given by a server changes
    // whose files they are), to be created at its next use.
    void ResetSaveFolder();
    // The id a host gives the next client that joins (0 after Reset).
    uint32_t GetNextUserID() const { return iNextUserID; }
    void SetNextUserID(uint32_t id) { iNextUserID = id; }

    // Users, by ID in ascending order.
    uint32_t GetGameUserCount() const { return hUsers.GetCount(); }
    GameUser* GetGameUserAt(uint32_t index) const { return *hUsers.GetAt(index); }
    // The user of that ID, null when absent.
    GameUser* GetGameUser(uint32_t id) const;
    // The user of that ID, made empty (with the bound game) when absent; null when it
    // cannot be made.
    GameUser* AddGameUser(uint32_t id);
    // The network's report that a user is in a scene: a known user's scene changes; a
    // new remote user gets a player in the bound game. A new user other than the local
    // one is refused while the table holds kMaxGameUsers (false, warned once).
    bool AddNewGameUser(uint32_t id, uint32_t sceneID);
    // Removes a user (nothing for an unknown ID): the local user's departure is told
    // to the server, a remote user's player leaves the game. The At form also logs it.
    void RemoveGameUser(uint32_t id);
    void RemoveGameUserAt(uint32_t index);

    // Queues the host's event for the local user's instance of the AI model: the
    // handler and the arguments of types number, string and boolean (others are
    // skipped) as one user-event record. False (logged), nothing queued, when the
    // record would pass the message limits (a u16 size, 255 arguments, a handler name
    // of 254 characters).
    bool AddAIMetaMessage(const char* aiModel, const char* handler, uint8_t argumentCount,
                          const KVXClient_AIVariable* arguments);
    // Moves one external queue into the bound game's message manager (the queues
    // alternate each frame). False without a game.
    bool ProcessExternalAIMessage();
    // The game's message flush callback: a record for another user leaves through
    // the network while connected (true when it is taken from local delivery).
    bool SendAIMetaMessage(EngineCore::CommandBuffer* queue);
    // The queue the host fills now: 0 the first, 1 the second.
    uint8_t GetQueueSelector() const { return iQueueSelector; }
    const EngineCore::CommandBuffer& GetExternalQueue(uint8_t index) const { return aExternalQueues[index & 1]; }

    // Fetches the network configuration at an address: a "file:/" address is read at
    // once and handed to the XML reply handler, any other is requested over HTTP.
    // False (logged) for an empty address, a file that cannot be read or whose
    // configuration cannot be applied (nothing in it), and a request that cannot be
    // sent.
    bool GetEnvironnementConfig(const EngineCore::String& address);

    // Player environments and files, behind the game's host callbacks. Each goes to
    // the environment (data) server when one is configured, else to the files of the
    // saves folder. Names that would leave the saves folder are refused (logged).
    // A variable name with a '*' is a pattern.
    bool SendGamePlayerEnvironment(EngineCore::GamePlayer* player, const EngineCore::String& environment);
    bool SendGamePlayerEnvironmentVariable(EngineCore::GamePlayer* player, const EngineCore::String& environment,
                                           const EngineCore::String& variable);
    bool GetGamePlayerEnvironment(EngineCore::GamePlayer* player, const EngineCore::String& environment);
    bool GetGamePlayerEnvironmentVariable(EngineCore::GamePlayer* player, const EngineCore::String& environment,
                                          const EngineCore::String& variable);
    bool SaveGamePlayerFile(EngineCore::GamePlayer* player, const EngineCore::String& name,
                            const EngineCore::Buffer& data);

    // Reads the environment file into the pre-built environment: the current path,
    // else the older locations. False (logged) when none can be read, or the file is
    // corrupted (the pre-built environment then stays as it was).
    bool LoadPlayerEnvironmentFromFile(const EngineCore::String& environment);
    // Writes binary environment data as the environment's file, through a temporary
    // file so that a failed write leaves the old file whole.
    bool SavePreBuildPlayerEnvironmentToFile(const EngineCore::String& environment, const EngineCore::Buffer& data);
    // The variables of the last environment file read (or about to be written).
    const EngineCore::StringHashTable<EngineCore::AIVariable>& GetPreBuiltEnvironment() const
    {
        return hPreBuiltEnvironment;
    }
    // The file of an environment at the current location; empty (logged) for a name
    // that would leave the saves folder.
    EngineCore::String GetEnvironmentFilePath(const EngineCore::String& environment) const;

    // Host calls into the game's HUD, queued until the next frame with a game. False,
    // nothing queued, for an empty action name.
    bool AddLuaCommand(const EngineCore::String& action, int16_t argumentCount, const EngineCore::String& arguments);
    bool CallHUDAction(const char* action, uint16_t argumentCount, const char** arguments);
    uint32_t GetLuaCommandCount() const { return aLuaCommands.GetCount(); }
    uint32_t GetHUDCallCount() const { return aHUDCalls.GetCount(); }
    // Start the queued actions front to back; a running action keeps its request, and
    // those behind it, for the next frame.
    void ProcessLuaCommand();
    void ProcessHUDCall();

    // Hooks on the local user's events of one AI model and handler. Installing fails
    // when that pair is hooked already.
    bool InstallCurrentUserEventHook(const char* aiModel, const char* handler, EventHook hook, void* userData);
    void RemoveCurrentUserEventHook(const char* aiModel, const char* handler);
    uint32_t GetEventHookCount() const { return hEventHooks.GetCount(); }
    // Decodes count tagged arguments of the record from the cursor of records up to
    // recordEnd into slots (at most kMaxHookArguments): numbers of every width as
    // f32, booleans, strings pointing into the record; an object reference becomes a
    // slot of type 0. False when an argument's tag or value does not fit in the record
    // or its tag is unknown. The cursor moves past what was read.
    static bool DecodeHookArguments(EngineCore::CommandBuffer& records, uint32_t recordEnd, uint32_t count,
                                    KVXClient_AIVariable* slots);

    // Sends the local player's recorded voice to the users of its diffusion list.
    void ProcessAudioStream();

private:
    void InstallGameCallbacks(EngineCore::Game* game, bool install);
    // Makes the remote user's player in the bound game, in its scene.
    void CreateRemotePlayer(GameUser& user);
    // Writes one host argument into the argument scratch; false for a type that is
    // not written.
    bool WriteHostArgument(const KVXClient_AIVariable& argument);
    void RemoveUserAt(uint32_t index);
    // Offers a user-event record to the hooks (the cursor stays).
    void CallEventHook(EngineCore::CommandBuffer& records);
    // Starts the named action of the current player's HUD with the argument texts
    // converted (a text in double quotes is a string when quotedStrings), logging
    // logText. False when the action is running: the request must wait; true when it
    // was started or is to be dropped (logged).
    bool StartHUDAction(const EngineCore::String& action, const EngineCore::String* arguments, uint32_t count,
                        bool quotedStrings, const EngineCore::String& logText);
    // Environment helpers.
    // The environment or data server of the client network information when its entry
    // has an address; null otherwise.
    ServerInfos* GetConfiguredEnvironmentServer() const;
    ServerInfos* GetConfiguredDataServer() const;
    bool IsEnvironmentServerConfigured() const { return GetConfiguredEnvironmentServer() != nullptr; }
    // True when the client network information names an environment server, with an
    // address or without.
    bool HasEnvironmentServerEntry() const;
    bool EnsureSavesFolder();
    // The bytes of the environment's file from the first location that can be read;
    // lastPath is the last path tried.
    bool ReadEnvironmentFile(const EngineCore::String& environment, const EngineCore::String& currentPath,
                             EngineCore::Buffer& bytes, EngineCore::String& lastPath);
    // Sets the status of the player's variables that the name selects.
    static void SetVariableStatus(EngineCore::GamePlayer* player, const EngineCore::String& variable,
                                  uint16_t status);
    // Turns the player's variables still loading (those the name selects, or all)
    // into variables not found.
    static void MarkUnloadedVariables(EngineCore::GamePlayer* player, const EngineCore::String* variable);
    bool PostEnvironment(EngineCore::GamePlayer* player, const EngineCore::String& environment,
                         const EngineCore::String* variable);
    bool PostEnvironmentLoad(EngineCore::GamePlayer* player, const EngineCore::String& environment,
                             const EngineCore::String* variable);

    EngineCore::XMLObject oPendingReply;
    EngineCore::Buffer oOutgoingFrame;
    NetworkManager* pNetworkManager = nullptr;
    EngineCore::Game* pGame = nullptr;
    EngineCore::IntegerHashTable<GameUser*> hUsers;
    uint32_t iLocalUserID = 0;
    uint32_t iNextUserID = 0;
    uint32_t iGameID = 0;
    uint32_t iEnvironmentMethod = 0;
    EngineCore::String sSavesFolder;
    EngineCore::String sKeyFileName;
    bool bSavesFolderCreated = false;
    // A refusal at kMaxGameUsers was logged; cleared when a user leaves.
    bool bUserLimitLogged = false;
    // The game was bound with a key name: its saves folder is its own.
    bool bKeyed = false;
    EngineCore::CommandBuffer oArgumentScratch;
    EngineCore::CommandBuffer aExternalQueues[2];
    uint8_t iQueueSelector = 0;
    EngineCore::Buffer oVoiceBuffer;
    EngineCore::StringHashTable<EngineCore::AIVariable> hPreBuiltEnvironment;
    EngineCore::Array<LuaCommand> aLuaCommands;
    EngineCore::Array<HUDCall> aHUDCalls;
    EngineCore::StringHashTable<EventHook> hEventHooks;
    EngineCore::StringHashTable<void*> hEventHookData;
};

} // namespace Quarrion::ClientCore
