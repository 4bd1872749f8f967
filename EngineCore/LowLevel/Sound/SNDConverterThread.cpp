/*
 * Codes registered voice streams on a worker thread and mixes the mono ones into a stereo buffer
 * that the sound device plays. RegisterStream opens a stream, chooses between the mix and an
 * output of its own, lists it and starts the thread; Run then repeats RunPass until the list is
 * empty or a stop is asked for. The list, the mixed count and the mix frequency change under
 * oListMutex, and the mix buffer's own mutex is taken inside it. The mix clock, the mix end and
 * the drift decide when the next piece of audio is due.
 */
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cstring>

#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
constexpr useconds_t kConverterPassSleep = 1000;
constexpr useconds_t kConverterEndWait = 10000;
constexpr float kConverterAudibleGain = 0.000001f;

// m + s - ((m x s) >> 16), kept within the 16-bit limits.
int16_t CombineMixSample(int16_t m, int32_t s)
{
    // The product term softens the sum of two loud positive samples: 16384 and 16384 give 32768 -
    // 4096 = 28672. Two negative ones move further apart, -16384 twice giving -36864, so the clamp
    // to -32768 is needed.
    const int32_t value = int32_t(m) + s - ((int32_t(m) * s) >> 16);
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

int32_t GainedMixSample(int32_t gain, int16_t sample)
{
    // Below unit gain the product is divided by 65536, so a gain of 32768 turns 1000 into 500. A
    // gain above unit does not amplify.
    return gain >= SNDStream::kUnitGain ? sample : (gain * int32_t(sample)) >> 16;
}
} // namespace

SNDConverterThread::SNDConverterThread(SNDDevice& device) : oDevice(device)
{
    SetName("SNDConverterThread");
    oMixBuffer.iFrequency = kInitialMixFrequency;
    oMixBuffer.iChannelCount = 2;
}

SNDConverterThread::~SNDConverterThread()
{
    // The run uses the list and the mix buffer, so it must be over before these members are
    // destroyed.
    Stop();
}

void SNDConverterThread::Stop()
{
    // Run looks at the flag after a pass and its sleep, so the wait lasts at least until the
    // current pass is done.
    bStop = true;
    while (IsRunning())
        usleep(kConverterEndWait);
}

bool SNDConverterThread::IsListed(const SNDStream* stream) const
{
    oListMutex.Lock();
    bool listed = false;
    for (SNDStream* listedStream : aStreams)
        listed = listed || listedStream == stream;
    oListMutex.Unlock();
    return listed;
}

void SNDConverterThread::RegisterStream(SNDStream* stream)
{
    if (!stream)
        return;
    // The stream is opened before it is listed, so that no pass meets it half open.
    bool opened = false;
    if (stream->GetModeFlags() & SNDStream::kModeDecode)
        opened = stream->OpenStreamForDecode(nullptr, true);
    else if (stream->GetModeFlags() & SNDStream::kModeEncode)
        opened = stream->OpenStreamForEncode(nullptr, true);
    if (!opened)
        return;
    // The mix frequency, the mixed stream count and the list change together under the
    // list lock, which every pass holds while it mixes.
    oListMutex.Lock();
    const bool mixed = (stream->GetModeFlags() & SNDStream::kModeMix) && TakeIntoMix(*stream);
    if (mixed)
        aStreams.AddIfNotPresent(stream);
    oListMutex.Unlock();
    if (!mixed && (stream->GetModeFlags() & SNDStream::kModeMix))
    {
        // Played as a stream of its own.
        if (!oDevice.RegisterPCMStream(&stream->GetOutputAudioBuffer()))
        {
            Log::Warning(kLogCategorySound, "Voice stream not played: the sound device refuses its buffer (no free stream slot)");
            return;
        }
        // Without the mix flag, MixPCMStreams passes the stream over and UnregisterStream leaves
        // the mixed count alone.
        stream->SetModeFlags(stream->GetModeFlags() & ~uint32_t(SNDStream::kModeMix));
    }
    oListMutex.Lock();
    if (!mixed)
        aStreams.AddIfNotPresent(stream);
    // A pass that found the list empty before this stream was listed has decided that
    // its thread ends: that thread will not see the stream.
    const bool ending = bEnding.load();
    oListMutex.Unlock();
    StartOrRestart(ending);
}

bool SNDConverterThread::TakeIntoMix(const SNDStream& stream)
{
    const uint32_t frequency = static_cast<uint32_t>(stream.GetAudioFrequency());
    // The first mixed voice sets the frequency and later ones must match it: while a 22050 Hz
    // voice is mixed, one at 11025 Hz is refused. Once the count is back at 0 the frequency is
    // free again.
    if (stream.GetAudioChannelCount() != 1 || (iMixedStreamCount.load() != 0 && frequency != oMixBuffer.iFrequency))
        return false;
    oMixBuffer.oMutex.Lock();
    oMixBuffer.iFrequency = static_cast<uint16_t>(frequency);
    if (iMixedStreamCount.load() == 0)
    {
        // A stereo 16-bit frame takes 4 bytes, so this is room for half a second: 44100 bytes at
        // 22050 Hz. Bytes left from an earlier mix are dropped, as they may be of another
        // frequency.
        oMixBuffer.oBytes.Reserve(2 * frequency);
        oMixBuffer.oBytes.SetDataSize(0);
    }
    oMixBuffer.oMutex.Unlock();
    ++iMixedStreamCount;
    return true;
}

void SNDConverterThread::StartOrRestart(bool ending)
{
    if (IsRunning() && !ending)
        return;
    // An ending run takes the mix buffer back from the device before it ends: the new
    // run hands it over again only after that.
    while (IsRunning())
        usleep(kConverterPassSleep);
    // Both flags are left over from the run that ended. With bEnding still raised, the next
    // registration would wait for a run that is not ending; with bStop raised, the new run would
    // end after one pass.
    bEnding = false;
    bStop = false;
    if (!Start())
        Log::Warning(kLogCategorySound, "Voice streams not coded: the converter thread could not start");
}

bool SNDConverterThread::UnregisterStream(SNDStream* stream)
{
    oListMutex.Lock();
    uint32_t index = 0;
    while (index < aStreams.GetCount() && aStreams[index] != stream)
        ++index;
    const bool listed = index < aStreams.GetCount();
    if (listed)
    {
        aStreams.RemoveAt(index, 1);
        // Only streams that kept the mix flag were counted by TakeIntoMix.
        if (stream->GetModeFlags() & SNDStream::kModeMix)
            --iMixedStreamCount;
    }
    oListMutex.Unlock();
    if (!listed)
        return false;
    // A pass holds the list lock throughout, so once the stream is off the list no pass is still
    // using it.
    stream->ReallyStop();
    return true;
}

int SNDConverterThread::Run()
{
    Timer timer;
    oDevice.RegisterPCMStream(&oMixBuffer);
    for (;;)
    {
        timer.Update();
        // The time since the last reset covers the previous pass and its sleep, so the stream
        // clocks follow real time and not the number of passes.
        const float elapsed = timer.GetElapsed();
        timer.Reset();
        const bool listed = RunPass(elapsed);
        usleep(kConverterPassSleep);
        if (!listed || bStop.load())
            break;
    }
    oDevice.UnregisterPCMStream(&oMixBuffer);
    return 0;
}

bool SNDConverterThread::RunPass(float elapsed)
{
    oListMutex.Lock();
    const bool listed = aStreams.GetCount() != 0;
    // Decided under the lock, so that a registration either comes before and is served
    // or comes after and sees that this run ends.
    if (!listed)
        bEnding = true;
    for (SNDStream* stream : aStreams)
    {
        stream->AdvanceClock(elapsed);
        if (stream->GetModeFlags() & SNDStream::kModeDecode)
            stream->BufferAndDecodeAudio();
        else if (stream->GetModeFlags() & SNDStream::kModeEncode)
            stream->BufferAndEncodeAudio();
    }
    if (iMixedStreamCount.load() != 0)
    {
        fMixClock += elapsed;
        MixPCMStreams();
    }
    oListMutex.Unlock();
    return listed;
}

void SNDConverterThread::MixPCMStreams()
{
    // Byte counts are of mono 16-bit audio.
    const uint32_t frequency = oMixBuffer.iFrequency;
    // fMixEnd is the clock time that the mixed audio reaches. A negative result means that earlier
    // audio still lasts; 0.01 s late at 22050 Hz gives 220 samples, so 440 bytes are due.
    const float late = fMixClock - fMixEnd + fDrift;
    const int32_t due = 2 * static_cast<int32_t>(late * float(frequency));
    if (due < 0)
        return;
    uint32_t mixCount = 0;
    for (SNDStream* stream : aStreams)
    {
        stream->iMixedThisPass = 0;
        if (!(stream->iModeFlags & SNDStream::kModeMix) || !stream->IsOutputAudioBufferReady())
            continue;
        if (!(float(stream->GetLeftGain()) > kConverterAudibleGain) &&
            !(float(stream->GetRightGain()) > kConverterAudibleGain))
            continue;
        const int64_t available = int64_t(stream->oOutput.oBytes.GetDataSize()) - int64_t(stream->iOutputSkip);
        if (available <= 0)
            continue;
        // A voice too quiet to hear is left out of the sum but still limits the length below, so
        // it is used up in step with the others.
        if (stream->iPeak > kAudiblePeak)
            stream->iMixedThisPass = 1;
        // The shortest voice sets the length, so none runs out within the mix: 800 and 640 bytes
        // available give 640.
        if (mixCount == 0 || uint32_t(available) < mixCount)
            mixCount = uint32_t(available);
    }
    if (mixCount == 0)
    {
        // Nothing can be mixed. After a long enough wait the primed voices are told to clear the
        // overdue bytes, and lateness is counted from now on.
        if (late > kLateDropSeconds)
        {
            for (SNDStream* stream : aStreams)
                if ((stream->iModeFlags & SNDStream::kModeMix) && stream->iPrimed)
                    stream->ClearOutputAudioBuffer(uint32_t(due) + stream->iOutputSkip);
            fMixEnd = fMixClock;
        }
        return;
    }
    // More is due than the shortest voice holds, so nothing is mixed and the voices keep their
    // audio. At 22050 Hz, 0.05 s late makes 2204 bytes due; with 640 available, the mix end moves
    // to now and only the drift stays in the next lateness.
    if (uint32_t(due) > mixCount)
    {
        fMixEnd = fMixClock;
        return;
    }
    const uint32_t frames = mixCount / 2;
    oMixBuffer.oMutex.Lock();
    const uint32_t start = oMixBuffer.oBytes.GetDataSize();
    // On failure the mix end and the voices are untouched, so a later pass can try again.
    if (!oMixBuffer.oBytes.Reserve(start + 4 * frames))
    {
        oMixBuffer.oMutex.Unlock();
        return;
    }
    // The drift takes in the change of the gap between two mixes. With no drift yet, a last gap of
    // 0.002 s and a gap of 0.005 s now add 0.003 s, which makes the next mix due that much sooner.
    if (fLastGap > 0.0f && fLastGap < late)
        fDrift += fMixClock - fMixEnd - fLastGap;
    fLastGap = fMixClock - fMixEnd;
    // 640 mono bytes at 22050 Hz are 320 frames, so the mix end lies about 0.0145 s ahead.
    fMixEnd = fMixClock + float(mixCount) / (2.0f * float(frequency));
    int16_t* mix = reinterpret_cast<int16_t*>(oMixBuffer.oBytes.GetData() + start);
    // Voices are combined with what is already there; starting from zero, the first one goes in
    // unchanged.
    std::memset(mix, 0, 4 * size_t(frames));
    for (SNDStream* stream : aStreams)
        if (stream->iMixedThisPass)
            MixStream(*stream, frames, mix);
    // Silent and quiet voices are cleared as well, to stay in time with the heard ones. This comes
    // after the mixing, which reads the same bytes.
    for (SNDStream* stream : aStreams)
        if (stream->iModeFlags & SNDStream::kModeMix)
            stream->ClearOutputAudioBuffer(mixCount + stream->iOutputSkip);
    oMixBuffer.oBytes.SetDataSize(start + 4 * frames);
    oMixBuffer.oMutex.Unlock();
}

void SNDConverterThread::MixStream(const SNDStream& stream, uint32_t frames, int16_t* mix) const
{
    // The skip is rounded down to an even byte so that reading starts on a whole 16-bit sample: a
    // skip of 5 starts at byte 4.
    const uint8_t* bytes = stream.oOutput.oBytes.GetData() + (stream.iOutputSkip & ~1u);
    const int32_t left = stream.GetLeftGain();
    const int32_t right = stream.GetRightGain();
    for (uint32_t t = 0; t < frames; ++t)
    {
        const int16_t u = static_cast<int16_t>(uint16_t(bytes[2 * t] | (bytes[2 * t + 1] << 8)));
        mix[2 * t] = CombineMixSample(mix[2 * t], GainedMixSample(left, u));
        mix[2 * t + 1] = CombineMixSample(mix[2 * t + 1], GainedMixSample(right, u));
    }
}

} // namespace Quarrion::EngineCore
