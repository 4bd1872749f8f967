#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

class SNDDevice;

// The worker that does all voice coding, one per sound device. It keeps the list of
// registered streams; about every millisecond it advances each stream's clock, runs
// its decode or encode step, and mixes the decoded audio of the mono voices of one
// frequency (the mix frequency) into one stereo 16-bit buffer, which the sound device
// plays as a PCM stream for as long as the thread runs. A voice that cannot be mixed
// (stereo, or another frequency) has its own output handed to the device instead.
//
// The thread starts when a stream is registered while it is not running and ends by
// itself when a pass finds the list empty; a registration that meets it ending waits
// for the end and starts it again. The list lock is held for a whole pass, so a stream
// that UnregisterStream took off the list is no longer touched. The thread does not
// own the streams.
class SNDConverterThread : public Thread
{
public:
    static constexpr uint32_t kInitialMixFrequency = 22050;
    // A voice whose decoded peak is at most this is not heard.
    static constexpr uint16_t kAudiblePeak = 256;
    // Audio due for longer than this with no voice to mix is dropped from the voices.
    static constexpr float kLateDropSeconds = 0.2f;

    explicit SNDConverterThread(SNDDevice& device);
    // Raises the stop flag and waits for the thread to end.
    ~SNDConverterThread() override;
    // The same, for a device that shuts down: the thread hands its mix buffer back
    // while the device can still take it. Listed streams stay listed; the next
    // registration starts the thread again.
    void Stop();

    // Opens the stream (decode with mode flag 2, else encode with flag 1), decides
    // whether it is mixed, lists it and starts the thread. A stream that does not open,
    // or whose own output the device refuses, is not listed.
    void RegisterStream(SNDStream* stream);
    // Takes the stream off the list and stops it; false (nothing done) when it is not
    // listed.
    bool UnregisterStream(SNDStream* stream);

    // One pass of the thread: under the list lock, adds elapsed seconds to each stream's
    // clock and runs its coding step, then mixes. False when the list was empty: the
    // thread then ends, and a registration from then on starts it again.
    bool RunPass(float elapsed);
    // The stereo mix of the mixed voices; the sound device plays it while the thread
    // runs. Hold its mutex while reading it.
    SNDStream::AudioBuffer& GetMixBuffer() { return oMixBuffer; }
    int32_t GetMixedStreamCount() const { return iMixedStreamCount.load(std::memory_order_relaxed); }
    uint32_t GetMixFrequency() const { return oMixBuffer.iFrequency; }
    bool IsListed(const SNDStream* stream) const;

protected:
    // Hands the mix buffer to the device, makes a pass about every millisecond until a
    // pass finds the list empty, then takes the buffer back.
    int Run() override;

private:
    // One mixing step, under the list lock.
    void MixPCMStreams();
    // Mixes the M / 2 frames of one stream into the frames at mix.
    void MixStream(const SNDStream& stream, uint32_t frames, int16_t* mix) const;
    // Under the list lock: makes the stream's frequency the mix frequency and counts it
    // as mixed, unless it is not mono or another frequency is being mixed (false).
    bool TakeIntoMix(const SNDStream& stream);
    // Starts the thread unless it runs and is not ending; an ending run is waited for.
    void StartOrRestart(bool ending);

    // Raised by the owner (Stop, the destructor): the run ends after its pass.
    std::atomic<bool> bStop{false};
    // Raised under the list lock by a pass that found the list empty: that run ends
    // without looking at the list again.
    std::atomic<bool> bEnding{false};
    mutable Thread::Mutex oListMutex;
    Array<SNDStream*, kMemoryCategorySounds> aStreams;
    SNDStream::AudioBuffer oMixBuffer;
    std::atomic<int32_t> iMixedStreamCount{0};
    float fMixClock = 0.0f;
    float fMixEnd = 0.0f;
    float fLastGap = 0.0f;
    float fDrift = 0.0f;
    SNDDevice& oDevice;
};

} // namespace Quarrion::EngineCore
