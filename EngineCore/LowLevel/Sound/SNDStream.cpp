#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <algorithm>
#include <cstdint>

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kStreamMaximalProgress = 0.99f;
constexpr uint32_t kADPCMKeyPeriodBytes = SNDStream::kADPCMKeyHeaderSize + SNDStream::kADPCMKeyPeriodDataBytes;

SNDDevice* StreamSoundDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}
} // namespace

SNDStream::~SNDStream()
{
    if (SNDDevice* device = StreamSoundDevice())
        device->UnregisterStream(this);
    CloseCodec();
}

void SNDStream::SetAudioChannelCount(int count)
{
    iChannelCount = static_cast<uint8_t>(count);
    oOutput.iChannelCount = static_cast<uint8_t>(count);
}

void SNDStream::SetAudioFrequency(int frequency)
{
    iFrequency = static_cast<uint16_t>(frequency);
    oOutput.iFrequency = static_cast<uint16_t>(frequency);
}

int SNDStream::GetAudioChannelCount() const
{
    return iCodec == kCodecADPCM || iCodec == kCodecPCM ? iChannelCount : 0;
}

int SNDStream::GetAudioFrequency() const
{
    return iCodec == kCodecADPCM || iCodec == kCodecPCM ? iFrequency : 0;
}

float SNDStream::GetPlaybackCursorInSeconds() const
{
    return iCodec == kCodecADPCM || iCodec == kCodecPCM ? fCursor : 0.0f;
}

float SNDStream::GetPlaybackProgress() const
{
    if (iCodec != kCodecADPCM && iCodec != kCodecPCM)
        return 0.0f;
    const uint32_t size = oInput.GetDataSize();
    if (size == 0)
        return 0.0f;
    const float progress = float(iInputConsumed) / float(size);
    return progress < kStreamMaximalProgress ? progress : kStreamMaximalProgress;
}

float SNDStream::GetBufferringProgress() const
{
    return iCodec == kCodecADPCM || iCodec == kCodecPCM ? 1.0f : 0.0f;
}

bool SNDStream::Play()
{
    iState &= ~uint32_t(kStatePaused);
    return true;
}

void SNDStream::ResetCodec()
{
    CloseCodec();
    iCodec = kCodecNone;
}

bool SNDStream::OpenStreamForDecode(const char* name, bool open)
{
    // A codec an earlier open chose never answers for this one: its settings may have
    // changed since (a frequency of 0 would divide the decoders' timing).
    ResetCodec();
    // The OGG codec is empty: its open always fails, so PCM comes next.
    if (ADPCMStreamOpenForDecode(name, open))
    {
        iModeFlags |= kModeDecode;
        iCodec = kCodecADPCM;
    }
    else if (PCMStreamOpenForDecode(name, open))
    {
        iModeFlags |= kModeDecode;
        iCodec = kCodecPCM;
    }
    if (iCodec == kCodecNone)
        return false;
    return OnOpenStream();
}

bool SNDStream::OpenStreamForEncode(const char* name, bool open)
{
    ResetCodec();
    if (ADPCMStreamOpenForEncode(name, open))
    {
        iModeFlags |= kModeEncode;
        iCodec = kCodecADPCM;
    }
    if (iCodec == kCodecNone)
        return false;
    return OnOpenStream();
}

bool SNDStream::OnOpenStream()
{
    oOutput.iChannelCount = static_cast<uint8_t>(GetAudioChannelCount());
    oOutput.iFrequency = static_cast<uint16_t>(GetAudioFrequency());
    return true;
}

bool SNDStream::BufferAndDecodeAudio()
{
    switch (iCodec)
    {
    case kCodecADPCM: return ADPCMStreamBufferAndDecodeAudio();
    case kCodecPCM: return PCMStreamBufferAndDecodeAudio();
    default: return false;
    }
}

bool SNDStream::BufferAndEncodeAudio()
{
    // The PCM encoder is never dispatched; OGG codes nothing.
    return iCodec == kCodecADPCM && ADPCMStreamBufferAndEncodeAudio();
}

void SNDStream::CloseCodec()
{
    if (iCodec == kCodecADPCM)
        ADPCMStreamClose();
    else if (iCodec == kCodecPCM)
        PCMStreamClose();
}

void SNDStream::ReallyStop()
{
    fClock = 0.0f;
    if (SNDDevice* device = StreamSoundDevice())
        device->UnregisterPCMStream(&oOutput);
    CloseCodec();
    LockOutputAudioBuffer();
    ClearOutputAudioBuffer(oOutput.oBytes.GetDataSize());
    UnlockOutputAudioBuffer();
    iState &= ~uint32_t(kStateStopRequested);
}

void SNDStream::ClearInputAudioBuffer()
{
    if (iInputConsumed == 0)
        return;
    const uint32_t size = oInput.GetDataSize();
    if (iInputConsumed < size)
    {
        oInput.RemoveLeft(iInputConsumed);
        iInputConsumed = 0;
        return;
    }
    iInputConsumed -= size;
    oInput.SetDataSize(0);
}

uint32_t SNDStream::GetInputBytesFor(uint32_t seconds) const
{
    const uint64_t samples = uint64_t(seconds) * iFrequency * iChannelCount;
    uint64_t bytes = 2 * samples;
    if (iCodec == kCodecADPCM)
    {
        const uint64_t data = (samples + 1) / 2;
        bytes = (data + kADPCMKeyPeriodDataBytes - 1) / kADPCMKeyPeriodDataBytes * kADPCMKeyPeriodBytes;
    }
    return bytes < UINT32_MAX ? uint32_t(bytes) : UINT32_MAX;
}

uint32_t SNDStream::AppendReceivedInput(const uint8_t* data, uint32_t length)
{
    ClearInputAudioBuffer();
    // A codec that consumed more than the input held (a key header cut at its end) owes
    // the first bytes that come: they are passed over here, as it would pass them.
    if (iInputConsumed != 0)
    {
        const uint32_t owed = iInputConsumed < length ? iInputConsumed : length;
        iInputConsumed -= owed;
        data += owed;
        length -= owed;
    }
    // Every byte of the input is unconsumed now (there is none while bytes are owed).
    const uint32_t waiting = oInput.GetDataSize();
    const uint32_t backlog = GetInputBytesFor(kReceivedBacklogSeconds);
    uint64_t limit = backlog;
    // A primed decoder takes what fell due by its clock at its next pass: those bytes
    // are about to play, not waiting (the pacing fields are the decoder's, under the
    // input lock; its clock moves only while passes visit the stream).
    if (iCodec == kCodecADPCM && iInputAvailableAtLastDecode > 0)
    {
        const double due = double(fClock.load(std::memory_order_relaxed)) - double(fCursor) + double(fDrift);
        const double dueBytes =
            due * iFrequency * iChannelCount / 2.0 * kADPCMKeyPeriodBytes / kADPCMKeyPeriodDataBytes;
        if (dueBytes > 0.0)
            limit += dueBytes < double(backlog) ? uint64_t(dueBytes) : backlog;
    }
    const uint64_t total = uint64_t(waiting) + length;
    if (total <= limit)
    {
        oInput.AddData(length, data);
        return 0;
    }
    // The excess, rounded up to the unit the decoder keeps its place by.
    const uint64_t unit = iCodec == kCodecADPCM ? kADPCMKeyPeriodBytes : (iChannelCount ? 2u * iChannelCount : 2u);
    uint64_t excess = (total - limit + unit - 1) / unit * unit;
    if (excess > total)
        excess = total;
    const uint32_t fromWaiting = excess < waiting ? uint32_t(excess) : waiting;
    const uint32_t fromNew = uint32_t(excess - fromWaiting);
    if (fromWaiting == waiting)
        oInput.SetDataSize(0);
    else
        oInput.RemoveLeft(fromWaiting);
    oInput.AddData(length - fromNew, data + fromNew);
    // The decoder's pacing counts the bytes that arrived since its last decode from what
    // was unconsumed then, the oldest bytes, which go first. A primed decoder stays
    // primed: it decodes what is due from the bytes that are left.
    if (iInputAvailableAtLastDecode > 0)
        iInputAvailableAtLastDecode =
            static_cast<int32_t>(std::max<int64_t>(int64_t(iInputAvailableAtLastDecode) - fromWaiting, 1));
    return uint32_t(excess);
}

void SNDStream::ClearOutputAudioBuffer(uint32_t count)
{
    const uint32_t size = oOutput.oBytes.GetDataSize();
    if (size > count)
    {
        oOutput.oBytes.RemoveLeft(count);
        iOutputSkip = 0;
        return;
    }
    if (iPrimed)
    {
        // Callers pass the amount to drop plus the current skip: the new skip is the
        // part of the amount that the buffer did not hold.
        if (size == 0)
            iOutputSkip = count;
        else if (uint64_t(count) > uint64_t(iOutputSkip) + size)
            iOutputSkip = count - iOutputSkip - size;
        else
            iOutputSkip = 0;
    }
    oOutput.oBytes.SetDataSize(0);
    iPeak = 0;
}

bool SNDStream::PCMStreamOpenForDecode(const char*, bool open)
{
    iInputConsumed = 0;
    return open && iChannelCount != 0 && iFrequency != 0;
}

bool SNDStream::PCMStreamBufferAndDecodeAudio()
{
    // The main thread appends input meanwhile: its size is read under the locks.
    LockOutputAudioBuffer();
    LockInputAudioBuffer();
    // The mixer takes the output in real time: what it holds stays within the received
    // backlog, and the rest waits in the input, whose bound drops the oldest.
    const uint32_t limit = GetInputBytesFor(kReceivedBacklogSeconds);
    const uint32_t held = oOutput.oBytes.GetDataSize();
    const int64_t frame = iChannelCount ? 2 * int64_t(iChannelCount) : 2;
    const int64_t room = held < limit ? int64_t(limit - held) / frame * frame : 0;
    int64_t unconsumed = int64_t(oInput.GetDataSize()) - int64_t(iInputConsumed);
    if (unconsumed > room)
        unconsumed = room;
    if (unconsumed > 0)
    {
        oOutput.oBytes.AddData(static_cast<uint32_t>(unconsumed), oInput.GetData() + iInputConsumed);
        iInputConsumed += static_cast<uint32_t>(unconsumed);
        fCursor += float(unconsumed) / (2.0f * float(iChannelCount) * float(iFrequency));
    }
    UnlockInputAudioBuffer();
    UnlockOutputAudioBuffer();
    return true;
}

} // namespace Quarrion::EngineCore
