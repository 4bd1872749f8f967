#include "ClientCore/Network/ZQBIN/ZQBINRequest.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/ByteOrder.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/Sockets.h"

#include <cstring>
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

void MoveInto(CommandBuffer& from, CommandBuffer& to)
{
    if (from.GetDataSize() == 0)
        return;
    to.GetBuffer().AddData(from.GetDataSize(), from.GetData());
    from.Empty();
}
}

ZQBINRequest::ZQBINRequest() : NetworkRequest("LocalHost")
{
    oWorkingBuffer.Reserve(kWorkingBufferSize);
}

ZQBINRequest::~ZQBINRequest()
{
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

void ZQBINRequest::WarnDropped(const char* reason)
{
    if (bWarnedDropped.exchange(true, std::memory_order_acq_rel))
        return;
    // An accepted connection is named by its peer's address; the others by their host.
    const std::string peer = iPeerAddress ? Platform::FormatIPv4(iPeerAddress) : std::string(GetHostText().GetBuffer());
    Log::WarningF(kLogCategoryNetwork, "ZQBIN frames dropped from %s: %s", peer.c_str(), reason);
}

// Main thread: queueing --------------------------------------------------------------

bool ZQBINRequest::QueueOutput(uint32_t size, const void* frames)
{
    oOutputLock.Lock();
    bool added = oOutput.GetBuffer().AddData(size, frames);
    oOutputLock.Unlock();
    if (pConnectionManager)
        pConnectionManager->WakeWorker();
    return added;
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
    InputSet& set = ChooseInputSet();
    set.oLock.Lock();
    bool added = set.oAI.GetBuffer().AddData(size, data);
    set.oLock.Unlock();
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
        bool added = oOutputStream.AddData(size, data);
        oOutputStreamLock.Unlock();
        if (pConnectionManager)
            pConnectionManager->WakeWorker();
        return added;
    }
    InputSet& set = ChooseInputSet();
    set.oStreamLock.Lock();
    bool added = set.oStream.AddData(size, data);
    set.oStreamLock.Unlock();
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
    Buffer frame;
    if (pConnectionManager &&
        pConnectionManager->BuildSystemMessage(GetUserID(), MessageBuilder::kServerCommandUserLeft, frame))
        QueueOutput(frame.GetDataSize(), frame.GetData());
}

// Main thread: inputs ------------------------------------------------------------------

bool ZQBINRequest::IsSetEmpty(const InputSet& set) const
{
    return set.oAI.GetDataSize() == 0 && set.oSystem.GetDataSize() == 0 && set.oStream.GetDataSize() == 0;
}

ZQBINRequest::InputSet& ZQBINRequest::ChooseInputSet()
{
    // Sizes are looked at without the locks: a set seen empty may only have grown
    // since, which the locks taken for the cut then see whole.
    InputSet& a = aSets[0];
    InputSet& b = aSets[1];
    a.oStreamLock.Lock();
    a.oLock.Lock();
    bool aEmpty = IsSetEmpty(a);
    a.oLock.Unlock();
    a.oStreamLock.Unlock();
    if (aEmpty)
    {
        iCurrentSet.store(0, std::memory_order_release);
        return a;
    }
    b.oStreamLock.Lock();
    b.oLock.Lock();
    bool bEmpty = IsSetEmpty(b);
    b.oLock.Unlock();
    b.oStreamLock.Unlock();
    if (bEmpty)
    {
        iCurrentSet.store(1, std::memory_order_release);
        return b;
    }
    return aSets[iCurrentSet.load(std::memory_order_acquire)];
}

template <typename Move>
void ZQBINRequest::DrainSets(bool stream, Move move)
{
    // The set not named by currentSet was filled first.
    uint8_t newer = iCurrentSet.load(std::memory_order_acquire);
    for (uint8_t index : {static_cast<uint8_t>(newer ^ 1), newer})
    {
        InputSet& set = aSets[index];
        EngineCore::Thread::Mutex& lock = stream ? set.oStreamLock : set.oLock;
        lock.Lock();
        move(set);
        lock.Unlock();
    }
}

bool ZQBINRequest::GetInputSystemMessages()
{
    DrainSets(false, [this](InputSet& set) { MoveInto(set.oSystem, oSystemInput); });
    return oSystemInput.GetDataSize() > oSystemInput.GetCursor();
}

bool ZQBINRequest::GetInputAIMessages()
{
    DrainSets(false, [this](InputSet& set) { MoveInto(set.oAI, oAIInput); });
    return oAIInput.GetDataSize() > 0;
}

bool ZQBINRequest::GetInputStream()
{
    DrainSets(true, [this](InputSet& set) {
        oStreamInput.AddData(set.oStream.GetDataSize(), set.oStream.GetData());
        set.oStream.SetDataSize(0);
    });
    return oStreamInput.GetDataSize() > 0;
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
    InputSet& set = ChooseInputSet();
    set.oStreamLock.Lock();
    set.oLock.Lock();
    bool tooLarge = false;
    uint32_t consumed = SplitWorkingBuffer(&oWorkingBuffer, &set.oAI, &set.oSystem, &set.oStream, tooLarge);
    set.oStreamLock.Unlock();
    set.oLock.Unlock();
    if (tooLarge)
    {
        Log::WarningF(kLogCategoryNetwork, "ZQBIN connection to %s failed: more than %u bytes without a whole frame",
                      GetHostText().GetBuffer(), kMaxPendingBytes);
        oWorkingBuffer.SetDataSize(0);
        // The stream cannot be followed any more. Ended, the connection reads as closed
        // at every pass, so that its failures go on being counted until it is given up
        // (or a client's is reconnected) even when the peer says nothing more.
        oSocketLock.Lock();
        Platform::ShutdownSocket(GetSocket());
        MarkFailed();
        oSocketLock.Unlock();
        return false;
    }
    if (consumed == 0)
        return true;
    ResetIdleTimeOut();
    if (consumed >= oWorkingBuffer.GetDataSize())
        oWorkingBuffer.SetDataSize(0);
    else
        oWorkingBuffer.RemoveLeft(consumed);
    return true;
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
    oOutputLock.Lock();
    if (oOutput.GetDataSize())
    {
        int32_t sent = SendData(oOutput.GetBuffer());
        if (sent > 0 && static_cast<uint32_t>(sent) >= oOutput.GetDataSize())
            oOutput.Empty();
        else if (sent > 0)
            oOutput.GetBuffer().RemoveLeft(static_cast<uint32_t>(sent));
    }
    oOutputLock.Unlock();
    oOutputStreamLock.Lock();
    if (oOutputStream.GetDataSize())
    {
        int32_t sent = SendData(oOutputStream);
        if (sent > 0 && static_cast<uint32_t>(sent) >= oOutputStream.GetDataSize())
            oOutputStream.SetDataSize(0);
        else if (sent > 0)
            oOutputStream.RemoveLeft(static_cast<uint32_t>(sent));
    }
    oOutputStreamLock.Unlock();
    bool ok = !HasFailed();
    oSocketLock.Unlock();
    return ok;
}

uint32_t ZQBINRequest::GetPendingOutputSize()
{
    oOutputLock.Lock();
    uint32_t size = oOutput.GetDataSize();
    oOutputLock.Unlock();
    return size;
}

uint32_t ZQBINRequest::GetPendingStreamSize()
{
    oOutputStreamLock.Lock();
    uint32_t size = oOutputStream.GetDataSize();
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
    InputSet& set = ChooseInputSet();
    set.oStreamLock.Lock();
    set.oLock.Lock();
    bool tooLarge = false;
    SplitWorkingBuffer(&data, &set.oAI, &set.oSystem, &set.oStream, tooLarge);
    set.oStreamLock.Unlock();
    set.oLock.Unlock();
    if (pConnectionManager)
        pConnectionManager->UnlockListForLookup(locked);
}

void ZQBINRequest::DeliverRecordTo(const uint8_t* record, uint32_t size, uint32_t user)
{
    if (size < kMinRecordSize)
        return;
    InputSet& set = ChooseInputSet();
    set.oLock.Lock();
    Buffer& ai = set.oAI.GetBuffer();
    uint32_t at = ai.GetDataSize();
    if (ai.AddData(size, record))
    {
        ai.GetData()[at + kRecordTypeOffset] = kUserEventType;
        std::memcpy(ai.GetData() + at + kRecordTargetOffset, &user, sizeof(user));
    }
    set.oLock.Unlock();
}

uint32_t ZQBINRequest::SplitWorkingBuffer(Buffer* data, CommandBuffer* aiOutput, CommandBuffer* systemOutput,
                                          Buffer* streamOutput, bool& tooLarge)
{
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
    const bool bound = hosting && IsNetwork() && !IsStream() && IsIdentified();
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
        uint8_t* payload = frame + MessageBuilder::kFrameHeaderSize;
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
        if (ai && !wellFormed)
            WarnDropped("an AI message record that does not fill its frame");
        else if (hosting && !IsStream() && !IsIdentified() && kind != 'S')
            WarnDropped("frames before the hello");
        else if (kind == 'S')
        {
            if (systemOutput)
                systemOutput->GetBuffer().AddData(whole, frame);
        }
        else if (kind == 'N')
        {
            if (streamOutput)
                streamOutput->AddData(whole, frame);
        }
        else if (kind == 'M')
        {
            if (target == localUser)
            {
                if (aiOutput)
                    aiOutput->GetBuffer().AddData(length, payload);
            }
            else if (hosting && pConnectionManager)
            {
                if (ZQBINRequest* to = pConnectionManager->GetBufferRequestForUser(target))
                {
                    if (to->IsNetwork())
                        to->QueueOutput(whole, frame);
                    else if (to != this)
                        to->DeliverRecordTo(payload, length, target);
                    else if (aiOutput)
                        aiOutput->GetBuffer().AddData(length, payload);
                }
            }
        }
        else if (kind == 'B' || kind == 'C')
        {
            if (target == localUser)
            {
                payload[kRecordTypeOffset] = kUserEventType;
                std::memcpy(payload + kRecordTargetOffset, &localUser, sizeof(localUser));
                if (aiOutput)
                    aiOutput->GetBuffer().AddData(length, payload);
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
    return consumed;
}

} // namespace Quarrion::ClientCore
