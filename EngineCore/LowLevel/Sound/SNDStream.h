#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

// One voice stream between users. Opened to decode, it turns the coded bytes received
// from a remote user into 16-bit PCM; opened to encode, it turns microphone PCM into
// coded bytes for sending. The coding runs on the sound device's converter thread
// (SNDConverterThread), which opens the stream at registration and then calls its
// coding step about once a millisecond; the main thread only appends input and takes
// output, each under the lock of its buffer.
//
// Codecs: 1 ADPCM (the voice codec: 4-bit codes with a key header every 256 data
// bytes, see SNDStream_ADPCM.cpp), 2 PCM (bytes passed through), 3 OGG (empty: every
// entry point fails). Gains are 16.16 fixed point (65536 = 1.0); the client writes the
// left and right gains without a lock, so they are atomics.
//
// Lock order inside a coding step: the ADPCM steps take the input lock then the output
// lock, the PCM steps the output lock then the input lock; no other code holds both.
// Destroying a stream takes it off the sound device first.
class SNDStream
{
public:
    static constexpr int32_t kUnitGain = 65536;
    static constexpr uint8_t iKeyMark = 0x55;
    // ADPCM codes come in key periods: a key header (the mark, the step index and the
    // 16-bit predictor), then this many data bytes.
    static constexpr uint32_t kADPCMKeyHeaderSize = 4;
    static constexpr uint32_t kADPCMKeyPeriodDataBytes = 256;
    // What a stream that plays received voice holds for its decoder, and a PCM stream in
    // its output for the mixer: this many seconds of audio at the stream's settings.
    // Voice received in real time waits far less (a frame's packets, or the packets of a
    // slow frame at once); a sender faster than real time loses its oldest bytes
    // instead of growing the player.
    static constexpr uint32_t kReceivedBacklogSeconds = 2;

    enum StateFlags : uint32_t
    {
        kStatePaused = 1,
        kStateStopRequested = 2,
    };
    enum ModeFlags : uint32_t
    {
        kModeEncode = 1,
        kModeDecode = 2,
        // Mixed into the converter thread's shared PCM buffer.
        kModeMix = 4,
    };
    enum Codec : int32_t
    {
        kCodecNone = 0,
        kCodecADPCM = 1,
        kCodecPCM = 2,
        kCodecOGG = 3,
    };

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

    // Every field 0, gains 65536, no codec.
    SNDStream() = default;
    // Takes the stream off the sound device, then closes the codec.
    ~SNDStream();
    SNDStream(const SNDStream&) = delete;
    SNDStream& operator=(const SNDStream&) = delete;

    // Settings: kept here and in the output buffer; they take effect at the next open.
    void SetAudioChannelCount(int count);
    void SetAudioFrequency(int frequency);
    // Only its being non-zero matters: an ADPCM encode stream opens only with one.
    void SetAudioEncodeQuality(float quality) { fEncodeQuality = quality; }
    float GetAudioEncodeQuality() const { return fEncodeQuality; }
    // Through the codec: the settings for ADPCM and PCM, 0 for OGG and no codec (so 0
    // for a stream never opened).
    int GetAudioChannelCount() const;
    int GetAudioFrequency() const;
    int GetAudioMinimalBitRate() const { return 0; }
    int GetAudioNominalBitRate() const { return 0; }
    int GetAudioMaximalBitRate() const { return 0; }
    // ADPCM and PCM: the seconds of audio coded (the decoder: the clock time of its last
    // output); 0 otherwise.
    float GetPlaybackCursorInSeconds() const;
    // ADPCM and PCM: input consumed over input size, at most 0.99; 0 for an empty input.
    float GetPlaybackProgress() const;
    // ADPCM and PCM: 1; 0 otherwise.
    float GetBufferringProgress() const;

    uint32_t GetModeFlags() const { return iModeFlags; }
    // The owner sets the flags before registering the stream.
    void SetModeFlags(uint32_t flags) { iModeFlags = flags; }
    uint32_t GetStateFlags() const { return iState; }
    // Clears the paused bit; true.
    bool Play();
    void Pause() { iState |= kStatePaused; }
    void Stop() { iState |= kStatePaused | kStateStopRequested; }
    int32_t GetCodec() const { return iCodec; }

    // Opens a decoder: ADPCM, else OGG (never), else PCM. Each open starts without a
    // codec and answers false when no codec takes the stream. The name is not used.
    bool OpenStreamForDecode(const char* name, bool open);
    // Opens an encoder: ADPCM, else OGG (never).
    bool OpenStreamForEncode(const char* name, bool open);
    // Copies the codec's channel count and frequency into the output buffer; true.
    bool OnOpenStream();
    // One coding step of the stream's codec (the converter thread calls them).
    bool BufferAndDecodeAudio();
    bool BufferAndEncodeAudio();
    // The converter thread's part of unregistering: resets the clock, takes the output
    // buffer off the sound device, closes the codec and empties the output.
    void ReallyStop();
    // The converter thread adds each pass's elapsed seconds (the main thread reads the
    // clock as it appends received voice).
    void AdvanceClock(float seconds)
    {
        fClock.store(fClock.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
    }
    float GetClock() const { return fClock.load(std::memory_order_relaxed); }

    // For a decode stream decoded PCM, for an encode stream coded bytes.
    AudioBuffer& GetOutputAudioBuffer() { return oOutput; }
    // For a decode stream coded bytes as received, for an encode stream 16-bit mono
    // PCM. Owners hold the lock, call ClearInputAudioBuffer, then append.
    Buffer& GetInputAudioBuffer() { return oInput; }
    const Buffer& GetInputAudioBuffer() const { return oInput; }
    void LockInputAudioBuffer() { oInputMutex.Lock(); }
    bool TryLockInputAudioBuffer() { return oInputMutex.TryLock(); }
    // True.
    bool UnlockInputAudioBuffer()
    {
        oInputMutex.Unlock();
        return true;
    }
    void LockOutputAudioBuffer() { oOutput.oMutex.Lock(); }
    bool TryLockOutputAudioBuffer() { return oOutput.oMutex.TryLock(); }
    void UnlockOutputAudioBuffer() { oOutput.oMutex.Unlock(); }
    bool IsOutputAudioBufferReady() const { return oOutput.oBytes.GetDataSize() > 0; }
    // Drops the bytes the codec has consumed; the caller holds the input lock.
    void ClearInputAudioBuffer();
    // The input bytes that carry seconds of audio at the stream's channel count and
    // frequency: ADPCM codes (a data byte per two samples, in key periods of a header
    // and 256 data bytes, whole periods), else 16-bit PCM.
    uint32_t GetInputBytesFor(uint32_t seconds) const;
    // Appends received bytes to the input, the caller holding the input lock: drops the
    // consumed bytes, then keeps at most kReceivedBacklogSeconds of audio unconsumed
    // beyond what has fallen due by the decoder's clock since it last decoded (at most
    // as much again: a main thread that stalled brings its packets at once, and the
    // decoder takes what fell due meanwhile at its next pass). The oldest bytes go first
    // (for ADPCM in whole key periods, so that the decoder meets the next key header
    // where it expects one). The bytes dropped.
    uint32_t AppendReceivedInput(const uint8_t* data, uint32_t length);
    // Drops count bytes from the front of the output; what the buffer did not hold is
    // owed by a primed stream and dropped from later output (the output skip). The
    // caller holds the output lock, except the converter thread on a mixed stream.
    void ClearOutputAudioBuffer(uint32_t count);

    // The client writes them without a lock.
    int32_t GetLeftGain() const { return iLeftGain.load(std::memory_order_relaxed); }
    int32_t GetRightGain() const { return iRightGain.load(std::memory_order_relaxed); }
    void SetGains(int32_t left, int32_t right)
    {
        iLeftGain.store(left, std::memory_order_relaxed);
        iRightGain.store(right, std::memory_order_relaxed);
    }

    // The coder's state, read by the converter thread's mixer and by tests.
    uint32_t GetInputConsumed() const { return iInputConsumed; }
    uint32_t GetOutputSkip() const { return iOutputSkip; }
    uint16_t GetPeak() const { return iPeak; }
    bool IsPrimed() const { return iPrimed != 0; }
    int32_t GetEncoderGain() const { return iEncoderGain; }
    float GetNoiseFloor() const { return fNoiseFloor; }
    int16_t GetADPCMPredictor() const { return iADPCMPredictor; }
    uint8_t GetADPCMStepIndex() const { return iADPCMStepIndex; }

    // The automatic gain's target for a block peak, in 16.16: about 6x / (x^2 + 1) - 0.2x
    // for x = max(peak, 2048) / 8912.
    static int32_t ADPCMComputeTargetGain(uint32_t peak);
    // The encoder's block in bytes for unconsumed input bytes at frequency: a power of
    // two at most the largest one not above frequency / 2; 0 while it would be at most
    // frequency / 8 (the encoder waits).
    static uint32_t ADPCMComputeEncodeBlockSize(uint32_t unconsumed, uint32_t frequency);

private:
    friend class SNDConverterThread;

    bool ADPCMStreamOpenForDecode(const char* name, bool open);
    bool ADPCMStreamOpenForEncode(const char* name, bool open);
    void ADPCMStreamClose() { iInputConsumed = 0; }
    bool ADPCMStreamBufferAndDecodeAudio();
    bool ADPCMStreamBufferAndEncodeAudio();
    // Decodes up to dataBytes data bytes from the first unconsumed input byte (both locks
    // held), reading key headers on the way; dataBytes becomes the count decoded.
    void ADPCMDecodeBytes(int32_t& dataBytes);
    // The spectral lift and the automatic gain, then the coding of the block.
    void ADPCMLiftSpectrum(int16_t* samples, uint32_t count);
    void ADPCMEncodeBlock(const int16_t* samples, uint32_t count);

    bool PCMStreamOpenForDecode(const char* name, bool open);
    bool PCMStreamOpenForEncode(const char* name, bool open) { return PCMStreamOpenForDecode(name, open); }
    void PCMStreamClose() { iInputConsumed = 0; }
    bool PCMStreamBufferAndDecodeAudio();
    bool PCMStreamBufferAndEncodeAudio() { return PCMStreamBufferAndDecodeAudio(); }

    void CloseCodec();
    void ResetCodec();

    uint32_t iState = 0;
    uint32_t iModeFlags = 0;
    uint32_t iInputConsumed = 0;
    uint32_t iOutputSkip = 0;
    int32_t iInputAvailableAtLastDecode = 0;
    std::atomic<float> fClock{0.0f};
    float fCursor = 0.0f;
    float fLastInterval = 0.0f;
    float fDrift = 0.0f;
    uint8_t iChannelCount = 0;
    uint16_t iFrequency = 0;
    float fEncodeQuality = 0.0f;
    int32_t iCodec = kCodecNone;
    Buffer oInput;
    Thread::Mutex oInputMutex;
    AudioBuffer oOutput;
    uint8_t iMixedThisPass = 0;
    uint8_t iPrimed = 0;
    std::atomic<int32_t> iLeftGain{kUnitGain};
    std::atomic<int32_t> iRightGain{kUnitGain};
    int32_t iEncoderGain = kUnitGain;
    float fNoiseFloor = 0.0f;
    uint16_t iPeak = 0;
    Array<float, kMemoryCategorySounds> aWork;
    int16_t iADPCMPredictor = 0;
    uint8_t iADPCMStepIndex = 0;
    uint8_t iADPCMKeyCounter = 0;
};

} // namespace Quarrion::EngineCore
