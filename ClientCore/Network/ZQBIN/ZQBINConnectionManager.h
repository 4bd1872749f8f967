#pragma once

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkRequest.h"
#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/DropLog.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "Platform/Sockets.h"
#include "Platform/WakeSignal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace Quarrion::ClientCore
{

class NetworkManager;

// The multiplayer transport: a worker thread owning every ZQBIN socket. As a client
// it keeps two connections (AI and system frames, and voice) to one server; as a host
// it listens, accepts clients, relays their frames to each other and loops its own
// users' frames back through two local connections. The main thread hands received
// frames to the message builder in RunOneFrame and queues outgoing frames on the
// connections.
//
// The worker reads the game's state only through the copy the main thread makes once
// per frame (the shared state below); what the worker learns for the main thread (the
// results of a LAN search, the statuses after its loop) waits under a lock until the
// next RunOneFrame applies it.
class ZQBINConnectionManager : public EngineCore::Thread
{
public:
    // The back ends of network requests and connection managers: TCP is the only one
    // that works; the other three are empty.
    enum Protocol : int32_t
    {
        kProtocolTCP = 1,
        kProtocolBLT = 2,
        kProtocolPSP = 3,
        kProtocolWII = 4,
    };
    static constexpr uint32_t kAllScenes = 0xFFFFFFFFu;
    static constexpr uint16_t kNoPort = 65535;
    // A host's share for one peer address: the users its hellos may hold (a sixteenth
    // of the game's user table, so that one address cannot take a game from everyone
    // else while a LAN party behind one address still fits), and the connections it may
    // keep open (a buffer and a voice connection per user, and a few more on their way
    // to a hello). Past them a hello is refused and a connection closed at once.
    static constexpr uint32_t kMaxUsersPerAddress = 64;
    static constexpr uint32_t kMaxConnectionsPerAddress = 2 * kMaxUsersPerAddress + 16;
    // A user's voice connection that carried no voice for longer than this gives way to
    // a new voice connection naming the user (see BindStreamConnectionAmong).
    static constexpr float kVoiceSilenceSeconds = 2.0f;

    // What the worker may know of the game, copied on the main thread.
    struct SharedState
    {
        uint32_t iGameID = 0;
        uint32_t iLocalUserID = 0;
        uint32_t iLocalSceneID = 0;
        // Each known user's scene, by user id.
        EngineCore::Array<uint32_t> aUserIDs;
        EngineCore::Array<uint32_t> aUserScenes;
        EngineCore::String sSessionName;
        bool bReady = false;
    };

    ZQBINConnectionManager();
    ~ZQBINConnectionManager() override;
    ZQBINConnectionManager(const ZQBINConnectionManager&) = delete;
    ZQBINConnectionManager& operator=(const ZQBINConnectionManager&) = delete;

    static bool IsProtocolAvailable(int32_t protocol) { return protocol == kProtocolTCP; }

    void SetNetworkManager(NetworkManager* manager);
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    int32_t GetProtocol() const { return iProtocol; }
    void SetTimeLimits(const NetworkTimeLimits& limits);
    const NetworkTimeLimits& GetTimeLimits() const { return oTimeLimits; }

    // Main thread.
    void SetHost(const EngineCore::String& host, uint16_t port);
    bool CreateHost(uint16_t port);
    void SearchLANServerOnPort(uint16_t port);
    void RunOneFrame();
    void Reset();
    bool IsHosting() const { return bHosting.load(std::memory_order_acquire); }
    // The port the listener listens on; 0 when not hosting.
    uint16_t GetListenPort() const;

    // Builds the system message about user into out (emptied first): from the game's
    // state on the main thread, from the shared state on the worker. False when the
    // builder cannot (no game manager, network manager or this manager).
    bool BuildSystemMessage(uint32_t user, MessageBuilder::ServerCommandCode code, EngineCore::Buffer& out);
    void BroadcastSystemMessage(MessageBuilder::ServerCommandCode code, uint32_t user, uint32_t exceptUser);
    // Relays whole frames to the users of the scene (kAllScenes: every user) except
    // exceptUser and the connection from.
    void BroadcastAIMessages(uint32_t size, const void* frames, uint32_t exceptUser, uint32_t scene,
                             const ZQBINRequest* from = nullptr);
    void BroadcastStream(uint32_t size, const void* frames, uint32_t exceptUser, uint32_t scene);

    // The lookups walk the list under its lock (see LockListForLookup); a connection
    // found stays valid while the caller holds that lock or runs on the worker.
    ZQBINRequest* GetBufferRequestForUser(uint32_t user);
    // Hosting: the user's own voice connection, found in the table of voice connections
    // by user (no walk); without one, the user's buffer connection (the host's own user:
    // its local voice connection); null for user 0 or no user.
    ZQBINRequest* GetStreamRequestForUser(uint32_t user);
    ZQBINRequest* GetBufferRequestFromPeerID(const EngineCore::String& id);
    ZQBINRequest* GetStreamRequestFromPeerID(const EngineCore::String& id);
    ZQBINRequest* GetBufferRequest() const { return pBufferRequest; }
    ZQBINRequest* GetStreamRequest() const { return pStreamRequest; }
    // Sends voice frames to the stream connections of the users (hosting), or on the
    // stream connection to the server; the list lock is taken.
    void SendStreamToUsers(const EngineCore::Array<uint32_t>& users, const EngineCore::Buffer& frames);
    // Ends the worker's current wait on its sockets: output was queued on a network
    // connection (or a stop asked), which the worker sends in its next pass rather than
    // after the wait runs out. Nothing on the worker itself, which looks at the queues
    // before every wait.
    void WakeWorker();
    // Asks the next RunOneFrame to drop the connection to the server (the server
    // told the local user that it left).
    void RequestDrop() { bDropRequested = true; }
    // The list lock for a caller that looks connections up and uses them: taken unless
    // the calling thread holds it already (within RunOneFrame or SendStreamToUsers) or
    // is the worker, the list's only writer, which reads it without. The result goes
    // to UnlockListForLookup.
    bool LockListForLookup();
    void UnlockListForLookup(bool locked);
    // The connection count (tests).
    uint32_t GetConnectionCount();

    // The ping clock: restarted when a ping about the local user is built, read when
    // its answer arrives.
    void RestartPingClock();
    float GetPingClockSeconds();

    // The copy of the game's state for the worker, made by RunOneFrame.
    void UpdateSharedState();
    uint32_t GetSharedLocalUserID() const { return iSharedLocalUserID.load(std::memory_order_acquire); }
    // The scene of a user for the relay's filter, from the shared state.
    uint32_t GetSharedUserScene(uint32_t user);
    // Whether the user is in the shared copy of the game's users.
    bool IsSharedUser(uint32_t user);
    SharedState CopySharedState();

    // A host binds a buffer connection to the user of its accepted hello, or
    // re-identifies a reconnecting client (see the source).
    bool BindConnectionToUser(ZQBINRequest* connection, uint32_t user);
    // Whether a host may not hand user out as a new id: 0, kNoUser, the host's own
    // user, or a user a live connection holds.
    bool IsUserIDTaken(uint32_t user);
    // Whether a hello on connection, for user (0: a new one), fits its address's share
    // of users; false (logged, counted per interval) when the address holds its share.
    bool HasRoomForUserFrom(const ZQBINRequest* connection, uint32_t user);

    // Tests: the worker's passes so far, and its waits on the sockets that a wake-up
    // ended (output queued by another thread).
    uint64_t GetPassCount() const { return iPasses.load(std::memory_order_acquire); }
    uint64_t GetWokenWaitCount() const { return iWokenWaits.load(std::memory_order_acquire); }
    // Tests (main thread): the most frames one connection handed to one RunOneFrame
    // from one of its queues.
    uint32_t GetMostFramesTakenAtOnce() const { return iMostTaken; }
    // Tests (main thread): the connections looked at to place unbound voice since the
    // manager was made (each connection once a frame with unbound voice, then each
    // voice connection's neighbours), and the unbound voice connections of the last
    // frame.
    uint64_t GetUnboundVoiceLookups() const { return iUnboundVoiceLookups; }
    uint32_t GetLastUnboundVoiceCount() const { return iLastUnboundVoice; }
    // Tests (main thread): called as a hello's answer has been queued and before its
    // connection is bound, with the connection's output lock held, to hold that window
    // open. Empty by default.
    void SetHelloBindHook(std::function<void()> hook) { fHelloBindHook = std::move(hook); }
    // The failures of a client's voice connection so far (each closes it for the pause
    // after a failure, then the next voice opens it again).
    uint64_t GetVoiceFailureCount() const { return iVoiceFailures.load(std::memory_order_acquire); }

    // The hosts a LAN search probes for one interface address (host byte order): the
    // hosts 1 to 246 of its /24 but 127, when it lies in one of the private ranges
    // searched; nothing for any other address.
    static std::vector<uint32_t> GetLANSearchTargets(uint32_t interfaceAddress);

protected:
    int Run() override;
    virtual int TCP_Run();
    virtual int BLT_Run() { return 0; }
    virtual int PSP_Run() { return 0; }
    virtual int WII_Run() { return 0; }

private:
    void CreateStandingConnections();
    void DestroyConnections();
    ZQBINRequest* AddConnection(int socket, uint32_t peerAddress);
    void RemoveConnection(ZQBINRequest* connection);
    void GiveUp(ZQBINRequest* connection, const char* reason);
    // Worker, a client's buffer connection reconnected: logs that the hello of the
    // connection before went unanswered (once, then as a count), unless it was answered.
    void NoteHelloRetry(ZQBINRequest* connection);
    // Worker, a client's voice connection failed (its host closed it, or it broke) and is
    // closed for the pause after a failure: logged once, then as a count.
    void NoteVoiceFailure(ZQBINRequest* connection);
    void LogVoiceFailures(ZQBINRequest* connection, uint64_t count);
    // Worker: gives up the host's accepted connections that have not identified
    // themselves in time, and identified ones silent past twice the idle limit (not
    // even answering the keep-alive ping). True when c was removed.
    bool GiveUpIfSilent(ZQBINRequest* c);
    // The live network connections a host accepted from one address, in the order it
    // accepted them: a range of aByAddress.
    struct Neighbours
    {
        ZQBINRequest* const* pBegin = nullptr;
        ZQBINRequest* const* pEnd = nullptr;
        ZQBINRequest* const* begin() const { return pBegin; }
        ZQBINRequest* const* end() const { return pEnd; }
    };
    // Main thread, the list lock held: sorts the accepted connections by address into
    // aByAddress (once a frame with unbound voice), so that each voice connection looks
    // only at its address's connections, of which there are at most
    // kMaxConnectionsPerAddress.
    void GroupByAddress();
    Neighbours NeighboursOf(const ZQBINRequest* request);
    // Main thread: binds an unbound connection by the voice it sent, holds that voice
    // while its user's hello may still come from the same address, else drops it.
    void HandleUnboundVoice(ZQBINRequest* request, const Neighbours& neighbours);
    // Main thread: the user whose hello, from the address of the unbound voice
    // connection, was answered just before that connection came (0: none, or no one
    // user, or a hello still waits there). Only a buffer connection accepted before the
    // voice connection counts: a client opens its buffer connection first.
    uint32_t UserAnsweredBeforeVoice(const ZQBINRequest* request, const Neighbours& neighbours);
    // A host binds a connection that sent voice before any hello to the user of that
    // voice: only when that user's identified buffer connection is among the
    // connection's neighbours (its address), and the user has no live voice connection
    // or one that carried no voice for kVoiceSilenceSeconds (closed, with one warning
    // naming both). While the user's voice connection speaks, another is refused, with
    // one warning for the connection. False when not bound (the caller holds the voice
    // or drops it).
    bool BindStreamConnectionAmong(ZQBINRequest* connection, uint32_t user, const Neighbours& neighbours);
    // The user's voice connection in the table when it is live, else null; the list
    // lock held (or the worker).
    ZQBINRequest* LiveVoiceConnection(uint32_t user);
    // Connections (live, network) from the address; with users, only identified buffer
    // connections, other than except.
    uint32_t CountFromAddress(uint32_t address, bool users, const ZQBINRequest* except);
    // Accepts every connection waiting on the listener (up to a pass's share).
    void AcceptPending();
    // False for a host's accepted connection not yet bound to a user: broadcasts and
    // relays skip it.
    bool IsUserConnection(const ZQBINRequest* connection) const;
    // The user id of the host's own user (the game's on the main thread).
    uint32_t HostUserID() const;
    bool IsWorkerThread() const;
    void StartThread();
    void StopAndWait();
    void ClearCurrentServer();
    // Sleeps in slices of at most 100 ms; false when a stop was asked meanwhile.
    bool SleepUnlessStopped(int milliseconds);
    bool StopRequested() const { return bStopRequested.load(std::memory_order_acquire); }
    // One pass of the worker over the connections.
    void ServeConnections();
    // Waits at most one slice for the served connections' sockets, or less when woken;
    // the number of entries ready, as WaitSockets gives it.
    int WaitForConnections(std::vector<Platform::SocketWaitEntry>& entries, const std::vector<ZQBINRequest*>& served);
    void TCP_SearchLANServerOnPort(int port);
    // Worker results applied on the main thread.
    void ApplyWorkerResults();
    void WalkConnectionsForUser(uint32_t user, bool stream, bool includeStanding, ZQBINRequest*& found);

    struct FoundServer
    {
        uint32_t iAddress = 0;
        uint16_t iPort = 0;
    };

    ZQBINRequest* pListener = nullptr;
    ZQBINRequest* pBufferRequest = nullptr;
    ZQBINRequest* pStreamRequest = nullptr;
    EngineCore::Array<ZQBINRequest*> aConnections;
    EngineCore::Thread::Mutex oListLock;
    // The thread holding oListLock for lookups (none when the id is empty).
    std::atomic<std::thread::id> oListOwner{};
    EngineCore::Thread::Mutex oListenerLock;
    NetworkManager* pNetworkManager = nullptr;
    EngineCore::Timer oPingClock;
    EngineCore::Thread::Mutex oPingClockLock;
    std::atomic<bool> bStopRequested{false};
    std::atomic<bool> bHosting{false};
    std::atomic<int32_t> iLANSearchPort{-1};
    int32_t iBackOffMs = 1;
    int32_t iProtocol = kProtocolTCP;
    NetworkTimeLimits oTimeLimits;
    std::atomic<std::thread::id> oWorkerID{};
    // Raised by the other threads to cut the worker's wait on its sockets short.
    Platform::WakeSignal oWake;
    // Set by the first WakeWorker after the worker began looking at the queues: the
    // raises after it, whose output the pass's wait ends for already, write nothing.
    std::atomic<bool> bWakeRaised{false};
    // The worker's wait entries and their connections, one pass's worth (ServeConnections).
    std::vector<Platform::SocketWaitEntry> aServedEntries;
    std::vector<ZQBINRequest*> aServed;
    // The unbound connections with voice, handled after every hello of the frame, and
    // the accepted connections by address for them (main thread).
    std::vector<ZQBINRequest*> aUnboundVoice;
    std::vector<ZQBINRequest*> aByAddress;
    uint64_t iUnboundVoiceLookups = 0;
    uint32_t iLastUnboundVoice = 0;
    // Each user's voice connection, bound by the main thread and forgotten by the worker
    // as it removes the connection, both under the list lock.
    EngineCore::IntegerHashTable<ZQBINRequest*> hVoiceByUser;
    // The connections accepted so far (worker): each one's accept order.
    uint64_t iAcceptedCount = 0;
    std::function<void()> fHelloBindHook;
    uint32_t iMostTaken = 0;
    std::atomic<uint64_t> iPasses{0};
    std::atomic<uint64_t> iWokenWaits{0};
    // Refusals past an address's share: connections (worker) and hellos (main thread).
    EngineCore::DropLog oRefusedConnections;
    EngineCore::DropLog oRefusedUsers;
    // A client: its buffer connection's hello was answered since it last connected
    // (set by the main thread, taken by the worker); the retries of hellos left
    // unanswered (worker).
    std::atomic<bool> bHelloAnswered{false};
    EngineCore::DropLog oUnansweredHellos;
    // A client: the failures of its voice connection (the log: worker, then the
    // connections' destruction once the worker has ended).
    EngineCore::DropLog oVoiceFailures;
    std::atomic<uint64_t> iVoiceFailures{0};

    EngineCore::Thread::Mutex oSharedLock;
    SharedState oShared;
    std::atomic<uint32_t> iSharedLocalUserID{0};

    // Handed from the worker to the main thread.
    EngineCore::Thread::Mutex oResultLock;
    std::vector<FoundServer> aFoundServers;
    bool bSearchFinished = false;
    bool bSearchEnded = false;
    bool bLoopEnded = false;
    bool bDropRequested = false;
};

} // namespace Quarrion::ClientCore
