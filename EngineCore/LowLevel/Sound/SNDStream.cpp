#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kStreamMaximalProgress = 0.99f;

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
    const int64_t unconsumed = int64_t(oInput.GetDataSize()) - int64_t(iInputConsumed);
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
