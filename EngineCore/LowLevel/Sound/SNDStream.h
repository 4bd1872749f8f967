#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A voice stream: coded voice bytes that the client appends to its input and the
// sound device's converter decodes and mixes with a left and a right gain (16.16
// fixed point, 65536 a gain of 1.0). The converter does not exist yet: a stream only
// keeps its settings and its input, which the client fills under the input lock.
// Destroying a stream takes it off the sound device.
class SNDStream
{
public:
    static constexpr int32_t kUnitGain = 65536;

    // PCM bytes with their frequency and channel count, guarded by their own mutex: the
    // unit a stream slot of the sound device plays from (SNDDevice::RegisterPCMStream).
    // The device takes every byte under the lock, hands them to the back end as one
    // block of 16-bit PCM and empties the buffer.
    struct AudioBuffer
    {
        Buffer oBytes;
        uint16_t iFrequency = 0;
        uint8_t iChannelCount = 0;
        Thread::Mutex oMutex;
    };

    SNDStream() = default;
    ~SNDStream();
    SNDStream(const SNDStream&) = delete;
    SNDStream& operator=(const SNDStream&) = delete;

    // 0 for a new stream.
    uint16_t GetAudioFrequency() const { return iFrequency; }
    void SetAudioFrequency(uint16_t frequency) { iFrequency = frequency; }
    uint8_t GetAudioChannelCount() const { return iChannelCount; }
    void SetAudioChannelCount(uint8_t count) { iChannelCount = count; }
    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }

    // The coded bytes waiting for the converter. Hold the lock while changing them.
    Buffer& GetInputAudioBuffer() { return oInput; }
    const Buffer& GetInputAudioBuffer() const { return oInput; }
    void LockInputAudioBuffer() { oInputMutex.Lock(); }
    void ClearInputAudioBuffer() { oInput.SetDataSize(0); }
    // True.
    bool UnlockInputAudioBuffer()
    {
        oInputMutex.Unlock();
        return true;
    }

    int32_t GetLeftGain() const { return iLeftGain; }
    int32_t GetRightGain() const { return iRightGain; }
    void SetGains(int32_t left, int32_t right)
    {
        iLeftGain = left;
        iRightGain = right;
    }

private:
    uint16_t iFrequency = 0;
    uint8_t iChannelCount = 0;
    uint32_t iFlags = 0;
    int32_t iLeftGain = kUnitGain;
    int32_t iRightGain = kUnitGain;
    Thread::Mutex oInputMutex;
    Buffer oInput;
};

} // namespace Quarrion::EngineCore
