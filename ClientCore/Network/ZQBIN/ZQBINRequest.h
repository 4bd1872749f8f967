#pragma once

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkRequest.h"
#include "ClientCore/Network/ZQBIN/ZQBINRelayBudget.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/DropLog.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Quarrion::ClientCore
{

class ZQBINConnectionManager;

// One end of a ZQBIN exchange: a network connection (the client's to its server, or
// one a host accepted) or a local connection standing for the host's own users, which
// loops frames back without a socket. The worker thread of the connection manager
// receives bytes, cuts them into frames and routes them into one of two input sets;
// the main thread drains both sets (the older first) into the inputs it hands to the
// message builder, and queues outgoing frames that the worker sends.
//
// Locks: per input set one for its AI and system queues and one for its voice queue,
// one per output queue, and one around every use of the socket. Both sets are locked
// together (set A's voice and AI-and-system locks, then set B's) whenever one is chosen
// or drained, so that the choice of the set and the order of the sets agree; the worker
// cuts frames into queues of its own first and holds the set locks only to move them.
// An output lock may be taken while a set lock is held, never the reverse; the socket
// lock is taken before any other.
//
// Bounds: a peer may have at most kMaxWaitingFrames frames, and kMaxWaitingBytes bytes
// of frames, waiting for the main thread: past either the worker holds back what it cut
// and reads no more from that peer until the main thread has caught up (TCP then slows
// the peer down), so a receiver whose main thread is busy for seconds loses nothing and
// holds at most a few megabytes for it, however large the frames. A peer may have kMaxUnsentBytes bytes
// waiting to be sent to it; past it the connection fails, as it does for a frame over
// kMaxPendingBytes. On a host, what a client sends for the others (relayed frames, and
// the system messages the host broadcasts) is bounded where it enters, per sender: see
// kMaxRelayedFramesPerSecond. A failed connection gives its buffers back at once.
// Queues grow geometrically and the sent front of an output queue is skipped by an
// offset, compacted once it is large and most of the queue.
class ZQBINRequest : public NetworkRequest
{
public:
    // A peer may announce at most this payload, and send at most this many bytes
    // that hold no frame magic; more fails the connection.
    static constexpr uint32_t kMaxPendingBytes = 1u << 20;
    static constexpr uint32_t kWorkingBufferSize = 1u << 20;
    // An AI message record's type byte and target, and its least size.
    static constexpr uint32_t kRecordTypeOffset = 2;
    static constexpr uint32_t kRecordTargetOffset = 3;
    static constexpr uint32_t kMinRecordSize = 7;
    static constexpr uint32_t kMaxWaitingFrames = 8192;
    // Holds at least one frame of the largest payload (kMaxPendingBytes).
    static constexpr uint32_t kMaxWaitingBytes = 4u << 20;
    static constexpr uint32_t kMaxUnsentBytes = 4u << 20;
    // A host answers this many pings of a connection that has not said hello (a LAN
    // search's probe needs one); the others are dropped.
    static constexpr uint32_t kMaxPingsBeforeHello = 4;
    // A host relays at most this many frames and bytes a second from one client to the
    // others (a burst of one second's worth is taken at once): a busy game sends about
    // a thousand events a second. Past it the frames are dropped and counted in the
    // log; a client sending twice the budget within a second is failed.
    static constexpr uint32_t kMaxRelayedFramesPerSecond = ZQBINRelayBudget::kFramesPerSecond;
    static constexpr uint32_t kMaxRelayedBytesPerSecond = ZQBINRelayBudget::kBytesPerSecond;
    // Voice an unbound connection sent, kept on the host until its user's buffer
    // connection is identified; past it the oldest is dropped.
    static constexpr uint32_t kMaxHeldVoiceBytes = 256u << 10;

    // Appends size bytes to queue, growing its block geometrically: n appends cost
    // O(total bytes), whatever the Buffer's own growth.
    static bool AppendToQueue(EngineCore::Buffer& queue, uint32_t size, const void* data);

    ZQBINRequest();
    // Tells the peer that the user left when connected, then disconnects.
    ~ZQBINRequest() override;

    void SetConnectionManager(ZQBINConnectionManager* manager) { pConnectionManager = manager; }
    bool Connected() const override { return NetworkRequest::Connected() || !sPeerID.IsEmpty(); }
    bool IsDead() const { return bRemoved.load(std::memory_order_acquire) || IsUnreachable(); }
    // False for a standing connection with no real server: port 65535 or the host
    // text exactly "LocalHost".
    bool IsValid() const;
    // The host text, read under the socket lock (the main thread may change it).
    EngineCore::String GetHostText() const;
    void MarkRemoved() { bRemoved.store(true, std::memory_order_release); }

    bool IsNetwork() const { return bNetwork.load(std::memory_order_acquire); }
    void SetNetwork(bool network) { bNetwork.store(network, std::memory_order_release); }
    bool IsStream() const { return bStream.load(std::memory_order_acquire); }
    void SetStream(bool stream) { bStream.store(stream, std::memory_order_release); }
    uint32_t GetUserID() const { return iUserID.load(std::memory_order_acquire); }
    void SetUserID(uint32_t id) { iUserID.store(id, std::memory_order_release); }
    // A host binds a buffer connection to the user of its first accepted hello; from
    // then on every frame received on it speaks as that user.
    bool IsIdentified() const { return bIdentified.load(std::memory_order_acquire); }
    void SetIdentified(bool identified)
    {
        if (identified && !IsIdentified())
            oIdentifiedAt = std::chrono::steady_clock::now();
        bIdentified.store(identified, std::memory_order_release);
    }
    // Main thread: when the connection was bound to its user (its hello accepted), and
    // when the host accepted it.
    std::chrono::steady_clock::time_point GetIdentifiedAt() const { return oIdentifiedAt; }
    std::chrono::steady_clock::time_point GetAcceptedAt() const { return oAcceptedAt; }
    const EngineCore::String& GetPeerID() const { return sPeerID; }
    void SetPeerID(const EngineCore::String& id) { sPeerID = id; }
    // The peer's IPv4 address of an accepted connection (0 when unknown).
    uint32_t GetPeerAddress() const { return iPeerAddress; }
    void SetPeerAddress(uint32_t address) { iPeerAddress = address; }
    // The peer as logs name it: an accepted connection's address, else the host text.
    std::string GetPeerName() const;
    // A connection a host accepted (its leave frame is owed only to a user it had).
    void SetAccepted(bool accepted) { bAccepted = accepted; }
    bool IsAccepted() const { return bAccepted; }
    // The order in which the host accepted its connections (set before the connection
    // is listed, never changed): a client opens its buffer connection before its voice
    // connection.
    uint64_t GetAcceptOrder() const { return iAcceptOrder; }
    void SetAcceptOrder(uint64_t order) { iAcceptOrder = order; }
    // Worker: seconds since the host accepted the connection or, for one not bound to a
    // user yet, since the worker last received voice on it (a voice connection says no
    // hello: its voice shows it is alive). A host gives up an unbound connection silent
    // for the hello's limit with nothing waiting (HasIdentifyingInputWaiting).
    float GetSecondsSilentUnbound() const;
    // Worker, the manager's list lock held (the main thread handles inputs under it):
    // whether a hello, ping or voice the worker received waits for the main thread, or
    // voice is held for its user's binding. Silence is counted from what the worker
    // received, not from what a busy main thread has handled yet.
    bool HasIdentifyingInputWaiting();
    // Whether the worker received voice on the connection before it was bound.
    bool HasSentVoiceUnbound() const { return bSentVoiceUnbound.load(std::memory_order_acquire); }
    // Any thread: seconds since the worker last cut a voice frame the peer sent on the
    // connection (since the connection was made, before the first). A host lets a new
    // voice connection of a user take the place of one silent for a while.
    float GetSecondsSinceVoice() const;
    // Main thread: voice held until the connection's user is bound (see RunOneFrame).
    bool IsVoiceHeld() const { return bVoiceHeld.load(std::memory_order_acquire); }
    void SetVoiceHeld(bool held) { bVoiceHeld.store(held, std::memory_order_release); }

    // Main thread: frames to send (a local connection takes them as received).
    bool SendAIMessages(const EngineCore::Buffer& frames);
    // Raw AI records (a local connection takes them as its own AI input).
    bool SendAIMessages(uint32_t size, const void* data);
    bool SendStream(const EngineCore::Buffer& frames);
    bool SendStream(uint32_t size, const void* data);
    // Builds the system message about this connection's user (or user) and queues it;
    // true (a message the builder writes nothing for is simply not sent).
    bool SendSystemMessage(MessageBuilder::ServerCommandCode code);
    bool SendSystemMessage(MessageBuilder::ServerCommandCode code, uint32_t user);
    // Whole frames queued as they are; false, the frames dropped, when the peer has
    // kMaxUnsentBytes waiting already (the worker then fails the connection).
    bool QueueOutput(uint32_t size, const void* frames);
    // A host's main thread: queues the answer to the connection's hello and binds the
    // connection to user in one step, under the output lock that the worker's send
    // takes. The answer cannot leave before the connection carries its user, so the
    // frames the client sends once answered are cut as that user's; and nothing for the
    // user (queued once the connection reads as bound) goes ahead of the answer. Tests
    // may hold the window between the two open with between (called under the lock).
    void QueueAnswerAndBind(const EngineCore::Buffer& answer, uint32_t user,
                            const std::function<void()>* between = nullptr);
    // The user field of the first voice frame of the stream input (kNoUser without one).
    uint32_t GetStreamInputUser() const;
    // Writes user into the user field of every frame of the stream input: a connection
    // bound by its voice speaks only as its user.
    void StampStreamInput(uint32_t user);

    // Moves everything the worker received into the main thread's three inputs at
    // once, both sets, the older first. Taken together, no frame is handled before one
    // of another kind that arrived ahead of it (a voice before the diffusion list its
    // sender sent first), as could happen if the worker queued both between two takes.
    void TakeInput();
    bool HasSystemInput() const;
    bool HasAIInput() const { return oAIInput.GetDataSize() > 0; }
    bool HasStreamInput() const { return oStreamInput.GetDataSize() > 0; }
    EngineCore::CommandBuffer& GetSystemInput() { return oSystemInput; }
    EngineCore::CommandBuffer& GetAIInput() { return oAIInput; }
    EngineCore::Buffer& GetStreamInput() { return oStreamInput; }

    // The server to reach. A change tells the current server that the user left and
    // disconnects; the same host and port only clear unreachable and the failures.
    void SetHost(const EngineCore::String& host, uint16_t port);
    void Disconnect();

    // Worker thread.
    bool Receive();
    // Whether the worker holds back received frames the main thread has no room for yet
    // (and so reads no more from the peer).
    bool IsHoldingBack() const { return bHoldingBack.load(std::memory_order_acquire); }
    // Worker: cuts the frames held back in the working buffer once the main thread has
    // taken enough; true when nothing is held back any more.
    bool CatchUp();
    // Cuts the whole frames of the working buffer into the current input set and keeps
    // the rest for the next read; false when the peer sent too much without a whole
    // frame (the connection then fails).
    bool CutWorkingBuffer();
    bool Send();
    // Worker: fails the connection when the main thread queued more than it may send;
    // false then.
    bool CheckOutputBound();
    // Logs why, drops what waits in and out and gives its storage back, ends the socket
    // and marks the connection failed: its failures are then counted until it is given
    // up or reconnected.
    void FailConnection(const char* reason);
    // A new connection to the same host; a success clears the failure.
    bool Reconnect();
    // Worker: closes a failed connection and drops what waits in and out, clearing the
    // failure, so that the next connect opens it anew (a client's voice connection that
    // its host gave up is opened again by its next voice).
    void CloseForReopen();
    // Connects when there is neither socket nor peer identifier.
    bool ConnectIfNeeded();
    bool IdleTimeOut();
    void ResetIdleTimeOut();
    bool IsPingOutstanding() const { return bPingOutstanding.load(std::memory_order_acquire); }
    void SetPingOutstanding(bool outstanding) { bPingOutstanding.store(outstanding, std::memory_order_release); }
    // Seconds since something last arrived, and since the last failure (both threads
    // touch the timers: they are read and restarted under a lock).
    float GetIdleSeconds();
    float GetFailureSeconds();
    void RestartFailureTimer();
    std::atomic<uint32_t> iFailureCount{0};

    // Cuts whole frames from the front of data and routes them by kind: system and
    // voice frames whole, AI records for the local user as their payloads, relays to
    // other users when hosting. The bytes consumed (0 when no whole frame). A frame
    // too large, or too many bytes without a magic, sets tooLarge.
    uint32_t SplitWorkingBuffer(EngineCore::Buffer* data, EngineCore::CommandBuffer* aiOutput,
                                EngineCore::CommandBuffer* systemOutput, EngineCore::Buffer* streamOutput,
                                bool& tooLarge);
    EngineCore::Buffer& GetWorkingBuffer() { return oWorkingBuffer; }
    // Hands frames to this connection as if they had been received: local delivery.
    void DeliverFrames(const uint8_t* frames, uint32_t size);
    // Appends one AI record to the inputs, retyped for the user (17 and the user id).
    void DeliverRecordTo(const uint8_t* record, uint32_t size, uint32_t user);
    // Warns about frames the connection's peer sent and that were dropped: once for
    // the connection, whichever thread drops them.
    void WarnDropped(const char* reason);

    // Main thread: the log of the bad AI records this connection brought.
    EngineCore::DropLog& GetDroppedRecords() { return oDroppedRecords; }
    // Tests (main thread): the storage the connection holds (the capacities of its
    // working buffer, input sets, the main thread's inputs and output queues), the most
    // frames one call of GetInput* took, and the frames from this client a host did not
    // relay.
    uint64_t GetHeldBytes();
    uint32_t GetMostFramesTakenAtOnce() const { return iMostTaken.load(std::memory_order_acquire); }
    uint64_t GetRelayDropped() const { return iRelayDroppedTotal.load(std::memory_order_acquire); }

    // The number of output bytes waiting (tests and the manager's walk).
    uint32_t GetPendingOutputSize();
    uint32_t GetPendingStreamSize();
    // Whether any output or stream bytes wait (the stream's queue is looked at only when
    // the output's is empty).
    bool HasPendingOutput() { return GetPendingOutputSize() > 0 || GetPendingStreamSize() > 0; }

    // The socket lock: whoever calls on the socket holds it.
    EngineCore::Thread::Mutex& GetSocketLock() { return oSocketLock; }

private:
    struct InputSet
    {
        EngineCore::CommandBuffer oAI;
        EngineCore::CommandBuffer oSystem;
        EngineCore::Buffer oStream;
        // The frames each queue holds (a queue emptied has none).
        struct Counts
        {
            uint32_t iAIFrames = 0;
            uint32_t iSystemFrames = 0;
            uint32_t iStreamFrames = 0;
            uint32_t GetTotal() const { return iAIFrames + iSystemFrames + iStreamFrames; }
            void Add(const Counts& counts)
            {
                iAIFrames += counts.iAIFrames;
                iSystemFrames += counts.iSystemFrames;
                iStreamFrames += counts.iStreamFrames;
            }
        };
        Counts oFrames;
        EngineCore::Thread::Mutex oLock;
        EngineCore::Thread::Mutex oStreamLock;
        uint32_t GetFrameCount() const { return oFrames.GetTotal(); }
        uint64_t GetByteCount() const
        {
            return uint64_t{oAI.GetDataSize()} + oSystem.GetDataSize() + oStream.GetDataSize();
        }
    };

    static bool IsSetEmpty(const InputSet& set);
    void LockSets();
    void UnlockSets();
    // Runs move on both sets, the older first, with both sets locked.
    template <typename Move>
    void DrainSets(Move move);
    // The set the next frames go to, named in currentSet; both sets locked.
    InputSet& ChooseInputSetLocked();
    // What the input sets may still take: frames, and bytes appended to the outputs.
    struct Room
    {
        uint32_t iFrames = UINT32_MAX;
        uint64_t iBytes = UINT64_MAX;
        bool IsEmpty() const { return iFrames == 0 || iBytes == 0; }
    };
    // SplitWorkingBuffer, adding the frames appended to each output to counts; with a
    // room, it stops before a frame that would pass its frames or bytes, setting full.
    uint32_t SplitInto(EngineCore::Buffer* data, EngineCore::CommandBuffer* aiOutput,
                       EngineCore::CommandBuffer* systemOutput, EngineCore::Buffer* streamOutput, bool& tooLarge,
                       InputSet* counts, const Room* room = nullptr, bool* full = nullptr);
    // What the sets may still take before kMaxWaitingFrames frames or kMaxWaitingBytes
    // bytes wait.
    Room RoomForFrames();
    // Moves the staged frames into the chosen set.
    void MoveStagedFrames();
    // Drops what waits in and out; release also gives the storage back.
    void DropQueues(bool release);
    // Records the frames one GetInput* took; wakes the worker when it held frames back.
    void NoteTaken(uint32_t taken);
    // Worker, on a host's bound connection: takes a frame of size bytes from the
    // sender's relay budget; false when it is spent (the frame is dropped and counted).
    bool TakeRelayBudget(uint32_t size);
    void LogRelayDrops(bool rest);
    void QueueLeaveFrame();
    // Connects when there is neither socket nor peer identifier, the socket lock held.
    bool ConnectWhileLocked();
    uint32_t LocalUserID() const;
    bool IsHosting() const;

    ZQBINConnectionManager* pConnectionManager = nullptr;
    std::atomic<bool> bPingOutstanding{false};
    std::atomic<bool> bNetwork{true};
    std::atomic<bool> bStream{false};
    std::atomic<uint32_t> iUserID{0};
    std::atomic<bool> bIdentified{false};
    std::atomic<bool> bRemoved{false};
    std::atomic<bool> bWarnedDropped{false};
    // Set by QueueOutput past the bound of unsent bytes; the worker fails the connection.
    std::atomic<bool> bOutputOverflowed{false};
    // Pings of a connection not yet identified (worker only).
    uint32_t iPingsBeforeHello = 0;
    // The frames of the working buffer cut by the worker, before they are moved into an
    // input set (worker only; its locks are not used).
    InputSet oStaged;
    std::chrono::steady_clock::time_point oAcceptedAt = std::chrono::steady_clock::now();
    // When the connection was bound to its user (main thread only).
    std::chrono::steady_clock::time_point oIdentifiedAt{};
    // When the worker last received voice on the connection before it was bound.
    std::chrono::steady_clock::time_point oHeardAt = oAcceptedAt;
    bool bAccepted = false;
    uint64_t iAcceptOrder = 0;
    std::atomic<bool> bSentVoiceUnbound{false};
    // When the worker last cut a voice frame from the peer (steady clock ticks).
    std::atomic<std::chrono::steady_clock::rep> iVoiceHeardAt{oAcceptedAt.time_since_epoch().count()};
    std::atomic<bool> bVoiceHeld{false};
    std::atomic<bool> bHoldingBack{false};
    // Set when the connection failed: the main thread drops its inputs at its next take.
    std::atomic<bool> bDropInputs{false};
    std::atomic<uint32_t> iMostTaken{0};
    EngineCore::DropLog oDroppedRecords;
    // The relay budget (worker only) and the log of its drops.
    ZQBINRelayBudget oRelayBudget{ZQBINRelayBudget::Now()};
    EngineCore::DropLog oRelayDrops;
    std::atomic<uint64_t> iRelayDroppedTotal{0};
    EngineCore::Buffer oWorkingBuffer;
    // Both timers are read by the worker and the main thread: each read takes the lock.
    float ReadTimer(EngineCore::Timer& timer);

    EngineCore::Timer oIdleTimer;
    EngineCore::Timer oFailureTimer;
    EngineCore::Thread::Mutex oTimerLock;
    EngineCore::CommandBuffer oSystemInput;
    EngineCore::CommandBuffer oAIInput;
    EngineCore::Buffer oStreamInput;
    InputSet aSets[2];
    std::atomic<uint8_t> iCurrentSet{0};
    EngineCore::CommandBuffer oOutput;
    EngineCore::Buffer oOutputStream;
    // The bytes of each output queue already sent (under its output lock).
    uint32_t iOutputSent = 0;
    uint32_t iOutputStreamSent = 0;
    EngineCore::Thread::Mutex oOutputLock;
    EngineCore::Thread::Mutex oOutputStreamLock;
    mutable EngineCore::Thread::Mutex oSocketLock;
    EngineCore::String sPeerID;
    uint32_t iPeerAddress = 0;
};

} // namespace Quarrion::ClientCore
