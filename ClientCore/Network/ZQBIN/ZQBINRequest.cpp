#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/LowLevel/Core/ByteOrder.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/Sockets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Log;
using EngineCore::String;

namespace
{
constexpr uint8_t kUserEventType = 17;
// The least block of a queue that grows, and the sent front an output queue keeps
// before it is compacted.
constexpr uint32_t kMinQueueBlock = 4096;
constexpr uint32_t kCompactSentBytes = 65536;

// Moves from's bytes to the end of to and empties from; the frames counted move too.
void MoveInto(Buffer& from, uint32_t& fromFrames, Buffer& to, uint32_t& toFrames)
{
    if (from.GetDataSize() == 0)
        return;
    ZQBINRequest::AppendToQueue(to, from.GetDataSize(), from.GetData());
    from.SetDataSize(0);
    toFrames += fromFrames;
    fromFrames = 0;
}

void MoveInto(CommandBuffer& from, uint32_t& fromFrames, CommandBuffer& to, uint32_t& toFrames)
{
    MoveInto(from.GetBuffer(), fromFrames, to.GetBuffer(), toFrames);
    from.Empty();
}

// Drops the sent front of an output queue once it is both large and most of the queue:
// each byte is moved at most once more on average.
void CompactSent(Buffer& queue, uint32_t& sent)
{
    if (sent >= queue.GetDataSize())
    {
        queue.SetDataSize(0);
        sent = 0;
    }
    else if (sent >= kCompactSentBytes && sent >= queue.GetDataSize() / 2)
    {
        queue.RemoveLeft(sent);
        sent = 0;
    }
}
}

bool ZQBINRequest::AppendToQueue(Buffer& queue, uint32_t size, const void* data)
{
    const uint64_t needed = uint64_t{queue.GetDataSize()} + size;
    if (needed > queue.GetCapacity())
    {
        uint64_t grown = std::max<uint64_t>({needed, uint64_t{queue.GetCapacity()} * 2, kMinQueueBlock});
        grown = std::min<uint64_t>(grown, Buffer::kMaxCapacity);
        if (grown < needed || !queue.Reserve(static_cast<uint32_t>(grown)))
            return false;
    }
    return queue.AddData(size, data);
}

ZQBINRequest::ZQBINRequest() : NetworkRequest("LocalHost")
{
    oWorkingBuffer.Reserve(kWorkingBufferSize);
}

ZQBINRequest::~ZQBINRequest()
{
    // What was dropped since the last line of each log is told before the connection goes.
    const std::string peer = GetPeerName();
    EngineCore::MessageManager::LogDroppedRest(oDroppedRecords, peer.c_str());
    LogRelayDrops(true);
    oSocketLock.Lock();
    if (GetNetworkManager() && IsNetwork() && Connected())
    {
        QueueLeaveFrame();
        oSocketLock.Unlock();
        Send();
        oSocketLock.Lock();
    }
    NetworkRequest::Disconnect();
    oSocketLock.Unlock();
}

bool ZQBINRequest::IsValid() const
{
    oSocketLock.Lock();
    bool valid = GetHostPort() != 65535 && !(GetHostName() == "LocalHost");
    oSocketLock.Unlock();
    return valid;
}

String ZQBINRequest::GetHostText() const
{
    oSocketLock.Lock();
    String host = GetHostName();
    oSocketLock.Unlock();
    return host;
}

uint32_t ZQBINRequest::LocalUserID() const
{
    return pConnectionManager ? pConnectionManager->GetSharedLocalUserID() : 0;
}

bool ZQBINRequest::IsHosting() const
{
    return pConnectionManager && pConnectionManager->IsHosting();
}

std::string ZQBINRequest::GetPeerName() const
{
    // An accepted connection is named by its peer's address; the others by their host.
    return iPeerAddress ? Platform::FormatIPv4(iPeerAddress) : std::string(GetHostText().GetBuffer());
}

float ZQBINRequest::GetSecondsSilentUnbound() const
{
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - oHeardAt).count();
}

float ZQBINRequest::GetSecondsSinceVoice() const
{
    const std::chrono::steady_clock::duration heard(iVoiceHeardAt.load(std::memory_order_acquire));
    return std::chrono::duration<float>(std::chrono::steady_clock::now().time_since_epoch() - heard).count();
}

bool ZQBINRequest::HasIdentifyingInputWaiting()
{
    // The staged set is the worker's own; the others are read under their locks.
    // Frames held back in the working buffer are not cut yet: any may be a hello.
    bool waiting = oStaged.oFrames.iSystemFrames + oStaged.oFrames.iStreamFrames > 0 || IsVoiceHeld() ||
                   IsHoldingBack();
    LockSets();
    for (const InputSet& set : aSets)
        waiting = waiting || set.oFrames.iSystemFrames + set.oFrames.iStreamFrames > 0;
    UnlockSets();
    return waiting;
}


void ZQBINRequest::WarnDropped(const char* reason)
{
    if (bWarnedDropped.exchange(true, std::memory_order_acq_rel))
        return;
    Log::WarningF(kLogCategoryNetwork, "ZQBIN frames dropped from %s: %s", GetPeerName().c_str(), reason);
}

// Main thread: queueing --------------------------------------------------------------

bool ZQBINRequest::QueueOutput(uint32_t size, const void* frames)
{
    oOutputLock.Lock();
    Buffer& queue = oOutput.GetBuffer();
    // A peer that does not read its answers is not given more than the bound.
    const bool room = uint64_t{queue.GetDataSize() - iOutputSent} + size <= kMaxUnsentBytes;
    const bool added = room && AppendToQueue(queue, size, frames);
    oOutputLock.Unlock();
    if (!room)
        bOutputOverflowed.store(true, std::memory_order_release);
    if (pConnectionManager)
        pConnectionManager->WakeWorker();
    return added;
}

void ZQBINRequest::QueueAnswerAndBind(const Buffer& answer, uint32_t user, const std::function<void()>* between)
{
    oOutputLock.Lock();
    Buffer& queue = oOutput.GetBuffer();
    const bool room = uint64_t{queue.GetDataSize() - iOutputSent} + answer.GetDataSize() <= kMaxUnsentBytes;
    if (room && answer.GetDataSize() > 0)
        AppendToQueue(queue, answer.GetDataSize(), answer.GetData());
    if (between && *between)
        (*between)();
    SetUserID(user);
    SetIdentified(true);
    oOutputLock.Unlock();
    if (!room)
        bOutputOverflowed.store(true, std::memory_order_release);
    if (pConnectionManager)
        pConnectionManager->WakeWorker();
}

bool ZQBINRequest::SendAIMessages(const Buffer& frames)
{
    if (frames.GetDataSize() == 0)
        return true;
    if (IsNetwork())
        return QueueOutput(frames.GetDataSize(), frames.GetData());
    DeliverFrames(frames.GetData(), frames.GetDataSize());
    return true;
}

bool ZQBINRequest::SendAIMessages(uint32_t size, const void* data)
{
    if (size == 0 || !data)
        return true;
    if (IsNetwork())
        return QueueOutput(size, data);
    LockSets();
    InputSet& set = ChooseInputSetLocked();
    bool added = AppendToQueue(set.oAI.GetBuffer(), size, data);
    set.oFrames.iAIFrames += added ? 1 : 0;
    UnlockSets();
    return added;
}

bool ZQBINRequest::SendStream(const Buffer& frames)
{
    return SendStream(frames.GetDataSize(), frames.GetData());
}

bool ZQBINRequest::SendStream(uint32_t size, const void* data)
{
    if (size == 0 || !data)
        return true;
    if (IsNetwork())
    {
        oOutputStreamLock.Lock();
        const bool room = uint64_t{oOutputStream.GetDataSize() - iOutputStreamSent} + size <= kMaxUnsentBytes;
        const bool added = room && AppendToQueue(oOutputStream, size, data);
        oOutputStreamLock.Unlock();
        if (!room)
            bOutputOverflowed.store(true, std::memory_order_release);
        if (pConnectionManager)
            pConnectionManager->WakeWorker();
        return added;
    }
    LockSets();
    InputSet& set = ChooseInputSetLocked();
    bool added = AppendToQueue(set.oStream, size, data);
    set.oFrames.iStreamFrames += added ? 1 : 0;
    UnlockSets();
    return added;
}

bool ZQBINRequest::SendSystemMessage(MessageBuilder::ServerCommandCode code)
{
    return SendSystemMessage(code, GetUserID());
}

bool ZQBINRequest::SendSystemMessage(MessageBuilder::ServerCommandCode code, uint32_t user)
{
    // Built in a buffer of the call's own: both threads send system messages.
    Buffer frame;
    if (!pConnectionManager || !pConnectionManager->BuildSystemMessage(user, code, frame))
        return true;
    if (frame.GetDataSize() == 0)
        return true;
    if (IsNetwork())
        QueueOutput(frame.GetDataSize(), frame.GetData());
    else
        DeliverFrames(frame.GetData(), frame.GetDataSize());
    return true;
}

void ZQBINRequest::QueueLeaveFrame()
{
    // A voice connection carries no system messages, and a connection a host accepted
    // tells its peer that its user left only when it had one: a frame about user 0 (or
    // about the user on its voice connection) would make the peer drop a user who is
    // still there.
    if (IsStream() || (bAccepted && (!IsIdentified() || GetUserID() == 0)))
        return;
    Buffer frame;
    if (pConnectionManager &&
        pConnectionManager->BuildSystemMessage(GetUserID(), MessageBuilder::kServerCommandUserLeft, frame))
        QueueOutput(frame.GetDataSize(), frame.GetData());
}

// Main thread: inputs ------------------------------------------------------------------

bool ZQBINRequest::IsSetEmpty(const InputSet& set)
{
    return set.oAI.GetDataSize() == 0 && set.oSystem.GetDataSize() == 0 && set.oStream.GetDataSize() == 0;
}

void ZQBINRequest::LockSets()
{
    for (InputSet& set : aSets)
    {
        set.oStreamLock.Lock();
        set.oLock.Lock();
    }
}

void ZQBINRequest::UnlockSets()
{
    for (InputSet& set : aSets)
    {
        set.oStreamLock.Unlock();
        set.oLock.Unlock();
    }
}

ZQBINRequest::InputSet& ZQBINRequest::ChooseInputSetLocked()
{
    // Set A when it is empty, else set B when it is empty, else the set filled last.
    // Made with both sets locked, the choice keeps every queue of the other set older
    // than the chosen one's, which is the order DrainSets moves them in.
    uint8_t chosen = iCurrentSet.load(std::memory_order_acquire);
    if (IsSetEmpty(aSets[0]))
        chosen = 0;
    else if (IsSetEmpty(aSets[1]))
        chosen = 1;
    iCurrentSet.store(chosen, std::memory_order_release);
    return aSets[chosen];
}

template <typename Move>
void ZQBINRequest::DrainSets(Move move)
{
    LockSets();
    // The set not named by currentSet was filled first.
    const uint8_t newer = iCurrentSet.load(std::memory_order_acquire);
    move(aSets[newer ^ 1]);
    move(aSets[newer]);
    UnlockSets();
}

void ZQBINRequest::NoteTaken(uint32_t taken)
{
    if (taken > iMostTaken.load(std::memory_order_acquire))
        iMostTaken.store(taken, std::memory_order_release);
    // The worker holding frames back waits for room: it has some now.
    if (taken > 0 && IsHoldingBack() && pConnectionManager)
        pConnectionManager->WakeWorker();
}

void ZQBINRequest::TakeInput()
{
    // What waited of a connection that failed since is dropped, its storage given back;
    // the sets hold only what came after.
    if (bDropInputs.exchange(false, std::memory_order_acq_rel))
    {
        oSystemInput.Empty();
        oAIInput.Empty();
        oStreamInput.SetDataSize(0);
        for (Buffer* input : {&oSystemInput.GetBuffer(), &oAIInput.GetBuffer(), &oStreamInput})
            input->FreeExtra();
    }
    uint32_t taken = 0;
    DrainSets([&](InputSet& set) {
        MoveInto(set.oSystem, set.oFrames.iSystemFrames, oSystemInput, taken);
        MoveInto(set.oAI, set.oFrames.iAIFrames, oAIInput, taken);
        MoveInto(set.oStream, set.oFrames.iStreamFrames, oStreamInput, taken);
    });
    NoteTaken(taken);
}

bool ZQBINRequest::HasSystemInput() const
{
    return oSystemInput.GetDataSize() > oSystemInput.GetCursor();
}

uint32_t ZQBINRequest::GetStreamInputUser() const
{
    const char* magic = MessageBuilder::GetMagicNumber();
    const uint32_t at = oStreamInput.FindData(4, magic, 0);
    if (at == Buffer::kNotFound || oStreamInput.GetDataSize() - at < MessageBuilder::kFrameHeaderSize)
        return MessageBuilder::kNoUser;
    return EngineCore::ReadLittleEndianU32(oStreamInput.GetData() + at + 9);
}

void ZQBINRequest::StampStreamInput(uint32_t user)
{
    // The stream input holds whole frames, one after the other, as the cut made them.
    const uint32_t size = oStreamInput.GetDataSize();
    uint32_t at = 0;
    while (size - at >= MessageBuilder::kFrameHeaderSize)
    {
        uint8_t* frame = oStreamInput.GetData() + at;
        std::memcpy(frame + 9, &user, sizeof(user));
        const uint32_t length = EngineCore::ReadLittleEndianU32(frame + 5);
        if (length > size - at - MessageBuilder::kFrameHeaderSize)
            break;
        at += MessageBuilder::kFrameHeaderSize + length;
    }
}

// Host and connection --------------------------------------------------------------------

void ZQBINRequest::SetHost(const String& host, uint16_t port)
{
    bool same = host.IsSameText(GetHostName()) && port == GetHostPort();
    oSocketLock.Lock();
    if (GetNetworkManager() && IsNetwork() && Connected() && !same)
    {
        // The old server hears that the user left before the connection goes.
        QueueLeaveFrame();
        oSocketLock.Unlock();
        Send();
        oSocketLock.Lock();
    }
    if (!same)
    {
        NetworkRequest::Disconnect();
        NetworkRequest::SetHost(host, port);
    }
    else
        NetworkRequest::SetHost(GetHostName(), GetHostPort());
    iFailureCount = 0;
    RestartFailureTimer();
    oSocketLock.Unlock();
}

void ZQBINRequest::Disconnect()
{
    oSocketLock.Lock();
    NetworkRequest::Disconnect();
    oSocketLock.Unlock();
}

bool ZQBINRequest::ConnectIfNeeded()
{
    oSocketLock.Lock();
    bool connected = Connected() || Connect();
    oSocketLock.Unlock();
    return connected;
}

bool ZQBINRequest::ConnectWhileLocked()
{
    if (Connected())
        return true;
    if (!Connect())
        return false;
    // The main thread dropped the socket while the worker waited on it (another server
    // was chosen): a client's connection made here introduces itself, as one made by
    // the manager's walk does, or the server would never learn who it is.
    if (pConnectionManager && !IsHosting() && pConnectionManager->GetBufferRequest() == this)
        SendSystemMessage(MessageBuilder::kServerCommandHello);
    return true;
}

bool ZQBINRequest::Reconnect()
{
    oSocketLock.Lock();
    bool connected = NetworkRequest::Reconnect();
    if (connected)
    {
        // A new connection does not carry the old one's failure, nor its half frame.
        ClearFailed();
        oWorkingBuffer.SetDataSize(0);
    }
    oSocketLock.Unlock();
    return connected;
}

void ZQBINRequest::CloseForReopen()
{
    DropQueues(true);
    oSocketLock.Lock();
    NetworkRequest::Disconnect();
    ClearFailed();
    oSocketLock.Unlock();
}

bool ZQBINRequest::IdleTimeOut()
{
    return GetIdleSeconds() > GetTimeLimits().fZQBINIdleSeconds;
}

void ZQBINRequest::ResetIdleTimeOut()
{
    oTimerLock.Lock();
    oIdleTimer.Reset();
    oTimerLock.Unlock();
    bPingOutstanding.store(false, std::memory_order_release);
}

float ZQBINRequest::ReadTimer(EngineCore::Timer& timer)
{
    oTimerLock.Lock();
    timer.Update();
    const float seconds = timer.GetElapsed();
    oTimerLock.Unlock();
    return seconds;
}

float ZQBINRequest::GetIdleSeconds()
{
    return ReadTimer(oIdleTimer);
}

float ZQBINRequest::GetFailureSeconds()
{
    return ReadTimer(oFailureTimer);
}

void ZQBINRequest::RestartFailureTimer()
{
    oTimerLock.Lock();
    oFailureTimer.Reset();
    oTimerLock.Unlock();
}

// Worker thread ----------------------------------------------------------------------------

bool ZQBINRequest::Receive()
{
    if (!IsNetwork())
        return true;
    // Frames held back wait for room first: nothing more is read meanwhile.
    if (IsHoldingBack() && !CatchUp())
        return !HasFailed();
    oSocketLock.Lock();
    if (!ConnectWhileLocked())
    {
        oSocketLock.Unlock();
        return false;
    }
    ReceiveData(&oWorkingBuffer);
    // A peer that ended the connection is gone: its failure is counted now rather
    // than when a ping finds no answer.
    if (IsClosedByPeer())
        MarkFailed();
    oSocketLock.Unlock();
    if (HasFailed())
        return false;
    return CutWorkingBuffer();
}

bool ZQBINRequest::CutWorkingBuffer()
{
    // The cut runs on the worker's own staging set, without the set locks: the main
    // thread waits on them only while the frames cut are moved.
    // At most as many frames and bytes are cut as the main thread has room for: the rest
    // waits in the working buffer, and the peer is not read until the main thread has taken
    // enough (CatchUp).
    bool tooLarge = false;
    bool full = false;
    const Room room = RoomForFrames();
    const uint32_t consumed = SplitInto(&oWorkingBuffer, &oStaged.oAI, &oStaged.oSystem, &oStaged.oStream, tooLarge,
                                        &oStaged, &room, &full);
    if (tooLarge)
    {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "more than %u bytes without a whole frame", kMaxPendingBytes);
        FailConnection(reason);
        return false;
    }
    if (oRelayBudget.IsFlooded())
    {
        char reason[128];
        std::snprintf(reason, sizeof(reason), "sent twice the %u frames or %u bytes a second relayed to others",
                      kMaxRelayedFramesPerSecond, kMaxRelayedBytesPerSecond);
        FailConnection(reason);
        return false;
    }
    MoveStagedFrames();
    bHoldingBack.store(full, std::memory_order_release);
    if (consumed == 0)
        return true;
    ResetIdleTimeOut();
    if (consumed >= oWorkingBuffer.GetDataSize())
        oWorkingBuffer.SetDataSize(0);
    else
        oWorkingBuffer.RemoveLeft(consumed);
    return true;
}

ZQBINRequest::Room ZQBINRequest::RoomForFrames()
{
    LockSets();
    const uint64_t frames = uint64_t{aSets[0].GetFrameCount()} + aSets[1].GetFrameCount() + oStaged.GetFrameCount();
    const uint64_t bytes = aSets[0].GetByteCount() + aSets[1].GetByteCount() + oStaged.GetByteCount();
    UnlockSets();
    Room room;
    room.iFrames = frames < kMaxWaitingFrames ? static_cast<uint32_t>(kMaxWaitingFrames - frames) : 0;
    room.iBytes = bytes < kMaxWaitingBytes ? kMaxWaitingBytes - bytes : 0;
    return room;
}

void ZQBINRequest::MoveStagedFrames()
{
    if (oStaged.GetFrameCount() == 0)
        return;
    LockSets();
    InputSet& set = ChooseInputSetLocked();
    MoveInto(oStaged.oAI, oStaged.oFrames.iAIFrames, set.oAI, set.oFrames.iAIFrames);
    MoveInto(oStaged.oSystem, oStaged.oFrames.iSystemFrames, set.oSystem, set.oFrames.iSystemFrames);
    MoveInto(oStaged.oStream, oStaged.oFrames.iStreamFrames, set.oStream, set.oFrames.iStreamFrames);
    UnlockSets();
}

bool ZQBINRequest::CatchUp()
{
    if (IsHoldingBack() && !RoomForFrames().IsEmpty())
        CutWorkingBuffer();
    return !IsHoldingBack() && !HasFailed();
}

void ZQBINRequest::DropQueues(bool release)
{
    // Emptied, and with release freed: a connection failed for flooding lingers until
    // it is given up, and must not keep its megabytes meanwhile.
    auto drop = [release](Buffer& buffer) {
        buffer.SetDataSize(0);
        if (release)
            buffer.FreeExtra();
    };
    auto dropSet = [&drop](InputSet& set) {
        set.oAI.Empty();
        set.oSystem.Empty();
        drop(set.oAI.GetBuffer());
        drop(set.oSystem.GetBuffer());
        drop(set.oStream);
        set.oFrames = {};
    };
    oSocketLock.Lock();
    drop(oWorkingBuffer);
    oSocketLock.Unlock();
    dropSet(oStaged);
    LockSets();
    for (InputSet& set : aSets)
        dropSet(set);
    UnlockSets();
    // The main thread's inputs are its own: it drops them at its next take.
    if (release)
        bDropInputs.store(true, std::memory_order_release);
    bHoldingBack.store(false, std::memory_order_release);
    oOutputLock.Lock();
    oOutput.Empty();
    drop(oOutput.GetBuffer());
    iOutputSent = 0;
    oOutputLock.Unlock();
    oOutputStreamLock.Lock();
    drop(oOutputStream);
    iOutputStreamSent = 0;
    oOutputStreamLock.Unlock();
}

uint64_t ZQBINRequest::GetHeldBytes()
{
    // The worker reads into its working buffer under the socket lock.
    oSocketLock.Lock();
    uint64_t held = oWorkingBuffer.GetCapacity();
    oSocketLock.Unlock();
    LockSets();
    for (const InputSet& set : aSets)
        held += uint64_t{set.oAI.GetBuffer().GetCapacity()} + set.oSystem.GetBuffer().GetCapacity() +
                set.oStream.GetCapacity();
    UnlockSets();
    held += uint64_t{oSystemInput.GetBuffer().GetCapacity()} + oAIInput.GetBuffer().GetCapacity() +
            oStreamInput.GetCapacity();
    oOutputLock.Lock();
    held += oOutput.GetBuffer().GetCapacity();
    oOutputLock.Unlock();
    oOutputStreamLock.Lock();
    held += oOutputStream.GetCapacity();
    oOutputStreamLock.Unlock();
    return held;
}

bool ZQBINRequest::TakeRelayBudget(uint32_t size)
{
    if (oRelayBudget.Take(size, ZQBINRelayBudget::Now()))
        return true;
    iRelayDroppedTotal.fetch_add(1, std::memory_order_acq_rel);
    if (oRelayDrops.Add())
        Log::WarningF(kLogCategoryNetwork,
                      "ZQBIN frames from %s not relayed: more than %u frames or %u bytes a second for the others",
                      GetPeerName().c_str(), kMaxRelayedFramesPerSecond, kMaxRelayedBytesPerSecond);
    LogRelayDrops(false);
    return false;
}

void ZQBINRequest::LogRelayDrops(bool rest)
{
    uint64_t count = 0;
    if (rest)
        count = oRelayDrops.TakeRest();
    else if (!oRelayDrops.TakeSummary(count))
        return;
    if (count > 0)
        Log::WarningF(kLogCategoryNetwork, "ZQBIN frames from %s not relayed: %llu more (%llu in all)",
                      GetPeerName().c_str(), static_cast<unsigned long long>(count),
                      static_cast<unsigned long long>(oRelayDrops.GetTotal()));
}

void ZQBINRequest::FailConnection(const char* reason)
{
    Log::WarningF(kLogCategoryNetwork, "ZQBIN connection to %s failed: %s", GetPeerName().c_str(), reason);
    DropQueues(true);
    // The stream cannot be followed any more. Ended, the connection reads as closed
    // at every pass, so that its failures go on being counted until it is given up
    // (or a client's is reconnected) even when the peer says nothing more.
    oSocketLock.Lock();
    Platform::ShutdownSocket(GetSocket());
    MarkFailed();
    oSocketLock.Unlock();
}

bool ZQBINRequest::CheckOutputBound()
{
    // A connection failed already is being given up: what is still queued for it
    // changes nothing.
    if (!bOutputOverflowed.exchange(false, std::memory_order_acq_rel) || HasFailed())
        return true;
    char reason[96];
    std::snprintf(reason, sizeof(reason), "more than %u bytes waiting to be sent", kMaxUnsentBytes);
    FailConnection(reason);
    return false;
}

bool ZQBINRequest::Send()
{
    if (!IsNetwork())
        return true;
    oSocketLock.Lock();
    if (!ConnectWhileLocked())
    {
        oSocketLock.Unlock();
        return false;
    }
    // Each queue is sent from where the last send stopped.
    oOutputLock.Lock();
    Buffer& output = oOutput.GetBuffer();
    if (output.GetDataSize() > iOutputSent)
    {
        int32_t sent = SendDataFrom(output, iOutputSent);
        if (sent > 0)
            iOutputSent += static_cast<uint32_t>(sent);
        CompactSent(output, iOutputSent);
    }
    oOutputLock.Unlock();
    oOutputStreamLock.Lock();
    if (oOutputStream.GetDataSize() > iOutputStreamSent)
    {
        int32_t sent = SendDataFrom(oOutputStream, iOutputStreamSent);
        if (sent > 0)
            iOutputStreamSent += static_cast<uint32_t>(sent);
        CompactSent(oOutputStream, iOutputStreamSent);
    }
    oOutputStreamLock.Unlock();
    bool ok = !HasFailed();
    oSocketLock.Unlock();
    return ok;
}

uint32_t ZQBINRequest::GetPendingOutputSize()
{
    oOutputLock.Lock();
    uint32_t size = oOutput.GetDataSize() - iOutputSent;
    oOutputLock.Unlock();
    return size;
}

uint32_t ZQBINRequest::GetPendingStreamSize()
{
    oOutputStreamLock.Lock();
    uint32_t size = oOutputStream.GetDataSize() - iOutputStreamSent;
    oOutputStreamLock.Unlock();
    return size;
}

void ZQBINRequest::DeliverFrames(const uint8_t* frames, uint32_t size)
{
    Buffer data;
    data.AddData(size, frames);
    // The cut may relay to other connections: on the main thread they are looked up
    // and used under the list lock, so that none goes meanwhile.
    const bool locked = pConnectionManager && pConnectionManager->LockListForLookup();
    LockSets();
    InputSet& set = ChooseInputSetLocked();
    bool tooLarge = false;
    SplitInto(&data, &set.oAI, &set.oSystem, &set.oStream, tooLarge, &set);
    UnlockSets();
    if (pConnectionManager)
        pConnectionManager->UnlockListForLookup(locked);
}

void ZQBINRequest::DeliverRecordTo(const uint8_t* record, uint32_t size, uint32_t user)
{
    if (size < kMinRecordSize)
        return;
    LockSets();
    InputSet& set = ChooseInputSetLocked();
    Buffer& ai = set.oAI.GetBuffer();
    uint32_t at = ai.GetDataSize();
    if (AppendToQueue(ai, size, record))
    {
        ai.GetData()[at + kRecordTypeOffset] = kUserEventType;
        std::memcpy(ai.GetData() + at + kRecordTargetOffset, &user, sizeof(user));
        ++set.oFrames.iAIFrames;
    }
    UnlockSets();
}

uint32_t ZQBINRequest::SplitWorkingBuffer(Buffer* data, CommandBuffer* aiOutput, CommandBuffer* systemOutput,
                                          Buffer* streamOutput, bool& tooLarge)
{
    return SplitInto(data, aiOutput, systemOutput, streamOutput, tooLarge, nullptr);
}

uint32_t ZQBINRequest::SplitInto(Buffer* data, CommandBuffer* aiOutput, CommandBuffer* systemOutput,
                                 Buffer* streamOutput, bool& tooLarge, InputSet* counts, const Room* room, bool* full)
{
    // The frames appended to each output, added to the set's counts at the end, and
    // their bytes.
    InputSet::Counts counted;
    uint64_t appended = 0;
    tooLarge = false;
    if (!data)
        return 0;
    const char* magic = MessageBuilder::GetMagicNumber();
    const uint32_t size = data->GetDataSize();
    // Frames mostly follow each other: the magic is looked for where the last frame
    // ended before it is searched for.
    auto findMagic = [&](uint32_t from) {
        if (size - from >= 4 && std::memcmp(data->GetData() + from, magic, 4) == 0)
            return from;
        return data->FindData(4, magic, from);
    };
    uint32_t position = findMagic(0);
    const uint32_t localUser = LocalUserID();
    const bool hosting = IsHosting();
    // Only what a peer sent is bound to its user: a local connection also receives the
    // host's broadcasts about other users, which keep their user.
    const bool bound = hosting && IsNetwork() && IsIdentified();
    // A connection a host has not identified yet may say hello, ping a few times, or
    // send voice (a client's voice connection never says hello: its voice binds it).
    const bool unbound = hosting && IsNetwork() && !IsIdentified();
    // A connection bound by its voice carries nothing else.
    const bool voiceOnly = hosting && IsNetwork() && IsStream();
    uint32_t consumed = 0;
    while (position != Buffer::kNotFound && size - position >= MessageBuilder::kFrameHeaderSize)
    {
        uint8_t* frame = data->GetData() + position;
        const uint8_t kind = frame[4];
        const uint32_t length = EngineCore::ReadLittleEndianU32(frame + 5);
        const uint32_t target = EngineCore::ReadLittleEndianU32(frame + 13);
        if (length > kMaxPendingBytes)
        {
            tooLarge = true;
            return consumed;
        }
        const uint32_t whole = MessageBuilder::kFrameHeaderSize + length;
        if (size - position < whole)
            break;
        // A frame the room cannot take whole waits, uncut, for the main thread: as the
        // room's bytes hold the largest frame, it fits once what waits has been taken.
        if (room && (counted.GetTotal() >= room->iFrames || appended + whole > room->iBytes))
        {
            if (full)
                *full = true;
            break;
        }
        uint8_t* payload = frame + MessageBuilder::kFrameHeaderSize;
        // Whatever becomes of it (played, relayed, or dropped past the relay budget), a
        // voice frame shows that the peer speaks on this connection.
        if (kind == 'N')
            iVoiceHeardAt.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                std::memory_order_release);
        if (bound)
        {
            // A client speaks only as the user its hello bound it to.
            uint32_t user = GetUserID();
            std::memcpy(frame + 9, &user, sizeof(user));
        }
        const bool ai = kind == 'M' || kind == 'B' || kind == 'C';
        bool wellFormed = true;
        if (ai)
        {
            uint16_t recordSize = 0;
            if (length >= kMinRecordSize)
                std::memcpy(&recordSize, payload, sizeof(recordSize));
            wellFormed = length >= kMinRecordSize && uint32_t{recordSize} + 2 == length;
        }
        // What a bound client sends for the others (relayed by the worker, or broadcast
        // by the main thread) is taken from its relay budget.
        const bool forOthers = (ai && target != localUser) || kind == 'N' ||
                               (kind == 'S' && (target == MessageBuilder::kServerCommandJoinSession ||
                                                target == MessageBuilder::kServerCommandUserLeft ||
                                                target == MessageBuilder::kServerCommandUserScene ||
                                                target == MessageBuilder::kServerCommandUserLeftScene));
        if (ai && !wellFormed)
            WarnDropped("an AI message record that does not fill its frame");
        else if (bound && forOthers && !TakeRelayBudget(whole))
        {
            // Dropped and counted by the budget.
        }
        else if (voiceOnly && kind != 'N')
            WarnDropped("frames other than voice on a voice connection");
        else if (unbound && kind != 'S' && kind != 'N')
            WarnDropped("frames before the hello");
        else if (unbound && kind == 'S' && target == MessageBuilder::kServerCommandPing &&
                 ++iPingsBeforeHello > kMaxPingsBeforeHello)
            WarnDropped("more pings before the hello than are answered");
        else if (kind == 'S')
        {
            if (systemOutput && AppendToQueue(systemOutput->GetBuffer(), whole, frame))
            {
                ++counted.iSystemFrames;
                appended += whole;
            }
        }
        else if (kind == 'N')
        {
            if (streamOutput && AppendToQueue(*streamOutput, whole, frame))
            {
                ++counted.iStreamFrames;
                appended += whole;
            }
            // A connection not bound yet that sends voice is alive (see
            // GetSecondsSilentUnbound).
            if (unbound)
            {
                oHeardAt = std::chrono::steady_clock::now();
                bSentVoiceUnbound.store(true, std::memory_order_release);
            }
        }
        else if (kind == 'M')
        {
            if (target == localUser)
            {
                if (aiOutput && AppendToQueue(aiOutput->GetBuffer(), length, payload))
                {
                    ++counted.iAIFrames;
                    appended += length;
                }
            }
            else if (hosting && pConnectionManager)
            {
                if (ZQBINRequest* to = pConnectionManager->GetBufferRequestForUser(target))
                {
                    if (to->IsNetwork())
                        to->QueueOutput(whole, frame);
                    else if (to != this)
                        to->DeliverRecordTo(payload, length, target);
                    else if (aiOutput && AppendToQueue(aiOutput->GetBuffer(), length, payload))
                    {
                        ++counted.iAIFrames;
                        appended += length;
                    }
                }
            }
        }
        else if (kind == 'B' || kind == 'C')
        {
            if (target == localUser)
            {
                payload[kRecordTypeOffset] = kUserEventType;
                std::memcpy(payload + kRecordTargetOffset, &localUser, sizeof(localUser));
                if (aiOutput && AppendToQueue(aiOutput->GetBuffer(), length, payload))
                {
                    ++counted.iAIFrames;
                    appended += length;
                }
            }
            else if (hosting && pConnectionManager)
                pConnectionManager->BroadcastAIMessages(whole, frame, GetUserID(),
                                                        kind == 'B' ? target : ZQBINConnectionManager::kAllScenes, this);
        }
        consumed = position + whole;
        position = findMagic(consumed);
    }
    // What is left holds no whole frame: a peer may leave at most a frame's worth of
    // bytes before its next magic, or without one.
    uint32_t unframed = (position == Buffer::kNotFound ? size : position) - consumed;
    tooLarge = unframed > kMaxPendingBytes;
    if (counts)
        counts->oFrames.Add(counted);
    return consumed;
}

} // namespace Quarrion::ClientCore
