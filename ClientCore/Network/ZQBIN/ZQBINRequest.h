#pragma once

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkRequest.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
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
// Bounds: a peer may have at most kMaxWaitingFrames frames waiting for the main thread
// and kMaxUnsentBytes bytes waiting to be sent to it; past either the connection fails,
// as it does for a frame over kMaxPendingBytes. Queues grow geometrically and the sent
// front of an output queue is skipped by an offset, compacted only once it is most of it.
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
    static constexpr uint32_t kMaxUnsentBytes = 4u << 20;
    // A host answers this many pings of a connection that has not said hello (a LAN
    // search's probe needs one); the others are dropped.
    static constexpr uint32_t kMaxPingsBeforeHello = 4;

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
    void SetIdentified(bool identified) { bIdentified.store(identified, std::memory_order_release); }
    const EngineCore::String& GetPeerID() const { return sPeerID; }
    void SetPeerID(const EngineCore::String& id) { sPeerID = id; }
    // The peer's IPv4 address of an accepted connection (0 when unknown).
    uint32_t GetPeerAddress() const { return iPeerAddress; }
    void SetPeerAddress(uint32_t address) { iPeerAddress = address; }
    // The peer as logs name it: an accepted connection's address, else the host text.
    std::string GetPeerName() const;
    // Seconds since the worker accepted the connection (a host gives up one that has
    // not said hello in time).
    float GetSecondsSinceAccepted() const;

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
    // The user field of the first voice frame of the stream input (kNoUser without one).
    uint32_t GetStreamInputUser() const;
    // Writes user into the user field of every frame of the stream input: a connection
    // bound by its voice speaks only as its user.
    void StampStreamInput(uint32_t user);

    // Moves what the worker received into the main thread's inputs (both sets, the
    // older first); true when that input is not empty afterwards.
    bool GetInputSystemMessages();
    bool GetInputAIMessages();
    bool GetInputStream();
    EngineCore::CommandBuffer& GetSystemInput() { return oSystemInput; }
    EngineCore::CommandBuffer& GetAIInput() { return oAIInput; }
    EngineCore::Buffer& GetStreamInput() { return oStreamInput; }

    // The server to reach. A change tells the current server that the user left and
    // disconnects; the same host and port only clear unreachable and the failures.
    void SetHost(const EngineCore::String& host, uint16_t port);
    void Disconnect();

    // Worker thread.
    bool Receive();
    // Cuts the whole frames of the working buffer into the current input set and keeps
    // the rest for the next read; false when the peer sent too much without a whole
    // frame (the connection then fails).
    bool CutWorkingBuffer();
    bool Send();
    // Worker: fails the connection when the main thread queued more than it may send;
    // false then.
    bool CheckOutputBound();
    // Logs why, drops what waits in and out, ends the socket and marks the connection
    // failed: its failures are then counted until it is given up or reconnected.
    void FailConnection(const char* reason);
    // A new connection to the same host; a success clears the failure.
    bool Reconnect();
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
    };

    static bool IsSetEmpty(const InputSet& set);
    void LockSets();
    void UnlockSets();
    // Runs move on both sets, the older first, with both sets locked.
    template <typename Move>
    void DrainSets(Move move);
    // The set the next frames go to, named in currentSet; both sets locked.
    InputSet& ChooseInputSetLocked();
    // SplitWorkingBuffer, adding the frames appended to each output to counts.
    uint32_t SplitInto(EngineCore::Buffer* data, EngineCore::CommandBuffer* aiOutput,
                       EngineCore::CommandBuffer* systemOutput, EngineCore::Buffer* streamOutput, bool& tooLarge,
                       InputSet* counts);
    // Moves the staged frames into the chosen set; false, nothing moved, when the
    // frames waiting would pass kMaxWaitingFrames.
    bool MoveStagedFrames();
    void DropQueues();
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
