// The sound device's voice streams and microphone: the converter thread's front end,
// capture through SNDCapture (OpenAL's capture extension by default), the activity
// level and spectrum of each captured block, and the two kinds of recording: as music
// (normalised and stored as an Ogg Vorbis cache file when it stops) and as a voice
// stream (coded by the converter thread for the network).
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/DropLog.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/FFTransform.h"
#include "EngineCore/LowLevel/Sound/SNDCapture.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <ctime>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kCaptureBufferSamples = 16384;
// Tried in this order when the capture frequency does not open.
constexpr uint32_t kCaptureFallbackRates[] = {44100, 22050, 11025, 8000, 5000};
// A frame never brings more than this many samples (the capture buffer holds 16384).
constexpr int32_t kCaptureMaximalBlock = 1 << 20;
// What waits for the voice encoder: two seconds of samples at the capture rate. The
// encoder takes up to a quarter of a second per frame once the game player has taken
// its last block, so a microphone read in real time never comes near; a source that
// delivers faster than real time, or a recording nobody takes the voice of, loses its
// oldest samples instead of growing the player.
constexpr uint32_t kVoiceBacklogSeconds = 2;
// A music recording is held whole until it stops, then normalised and encoded in one
// go: ten minutes of samples at the capture rate (6 MB at 5,000 Hz, 53 MB at 44,100
// Hz). Samples past that are not recorded; what was recorded is kept.
constexpr uint32_t kMusicRecordingMaximalSeconds = 600;
constexpr uint32_t kSpectrumAnalyzerCapacity = 2048;
constexpr uint32_t kSpectrumMinimalWindow = 128;
constexpr uint32_t kSpectrumMaximalWindow = 1024;
constexpr float kSpectrumBandScale = 255.0f;
constexpr float kCaptureFullScale = 32768.0f;
constexpr uint32_t kVorbisChunkBytes = 16384;
constexpr uint32_t kVorbisMaximalReserve = 64u << 20;

int16_t ReadCapturedSample(const uint8_t* bytes, uint32_t index)
{
    return static_cast<int16_t>(uint16_t(bytes[2 * index] | (bytes[2 * index + 1] << 8)));
}

uint32_t CapturedMagnitude(int16_t sample)
{
    return sample < 0 ? uint32_t(-int32_t(sample)) : uint32_t(sample);
}

void FreeCaptureBuffer(Buffer& buffer)
{
    buffer.SetDataSize(0);
    buffer.Realloc(0);
}

// The bytes of seconds of 16-bit mono samples at frequency.
uint32_t CapturedBytesFor(uint32_t seconds, uint32_t frequency)
{
    return seconds * frequency * 2;
}

// Appends count bytes of samples to pending, which then holds at most limit bytes (an
// even number): the oldest go first. The bytes dropped.
uint32_t AppendKeepingNewest(Buffer& pending, const uint8_t* bytes, uint32_t count, uint32_t limit)
{
    uint32_t dropped = 0;
    if (count >= limit)
    {
        dropped = pending.GetDataSize() + (count - limit);
        pending.SetDataSize(0);
        bytes += count - limit;
        count = limit;
    }
    else if (pending.GetDataSize() > limit - count)
    {
        dropped = pending.GetDataSize() - (limit - count);
        pending.RemoveLeft(dropped);
    }
    pending.AddData(count, bytes);
    return dropped;
}

// Appends what of count bytes fits under limit to pending: the newest go. The bytes
// dropped.
uint32_t AppendKeepingOldest(Buffer& pending, const uint8_t* bytes, uint32_t count, uint32_t limit)
{
    const uint32_t room = pending.GetDataSize() < limit ? limit - pending.GetDataSize() : 0;
    const uint32_t kept = count < room ? count : room;
    pending.AddData(kept, bytes);
    return count - kept;
}

bool AppendOggPage(Buffer& out, const ogg_page& page)
{
    return out.AddData(static_cast<uint32_t>(page.header_len), page.header) &&
           out.AddData(static_cast<uint32_t>(page.body_len), page.body);
}
} // namespace

bool SNDDevice::RegisterStream(SNDStream* stream)
{
    oConverterThread.RegisterStream(stream);
    return true;
}

bool SNDDevice::UnregisterStream(SNDStream* stream)
{
    return oConverterThread.UnregisterStream(stream);
}

bool SNDDevice::EnableAudioCapture(bool on)
{
    if (!bInitialized)
        return false;
    if (!on && bRecording)
        StopRecording();
    return iBackendID == kBackendOpenAL && OpenAL_EnableAudioCapture(on);
}

void SNDDevice::SetAudioCaptureFrequency(uint32_t frequency)
{
    if (!bInitialized)
        return;
    static constexpr uint32_t kRates[] = {44100, 22050, 11025, 8000};
    iAudioCaptureFrequency = 5000;
    for (uint32_t rate : kRates)
        if (frequency >= rate)
        {
            iAudioCaptureFrequency = rate;
            break;
        }
}

bool SNDDevice::EnableAudioCaptureSpectrumAnalyzer(bool on)
{
    if (!on)
    {
        Memory::Free(pSpectrumAnalyzer, true);
        Memory::Free(pSpectrumSampleIter, true);
        return true;
    }
    if (!oCaps.bAudioCaptureSupported)
        return false;
    if (pSpectrumAnalyzer)
        return true;
    if (!Memory::Alloc(pSpectrumAnalyzer, true, __FILE__, __LINE__, kMemoryCategorySounds) ||
        !Memory::Alloc(pSpectrumSampleIter, true, __FILE__, __LINE__, kMemoryCategorySounds) ||
        !pSpectrumAnalyzer->Init(static_cast<int32_t>(iAudioCaptureFrequency), kSpectrumAnalyzerCapacity))
    {
        Memory::Free(pSpectrumAnalyzer, true);
        Memory::Free(pSpectrumSampleIter, true);
        Log::Warning(kLogCategorySound, "Spectrum analyzer not enabled: out of memory");
        return false;
    }
    pSpectrumSampleIter->iChannelSelector = 3;
    return true;
}

void SNDDevice::SetAudioCaptureSpectrumLevelCount(uint32_t count)
{
    iSpectrumLevelCount = count < kSpectrumLevelCapacity ? count : kSpectrumLevelCapacity;
}

float SNDDevice::GetAudioCaptureSpectrumLevelAt(uint32_t index) const
{
    return index < kSpectrumLevelCapacity ? aSpectrumLevels[index] : 0.0f;
}

void SNDDevice::SetRecordingQuality(float quality)
{
    fRecordingQuality = ClampVolume(quality);
}

void SNDDevice::ReleaseRecordingStream()
{
    if (!pRecordingStream)
        return;
    // Its destructor takes it off the converter thread.
    Memory::Free(pRecordingStream, true);
}

bool SNDDevice::StartRecordingAsMusic(const String& name)
{
    if (!bInitialized || bRecording)
        return false;
    sMusicRecordingFileName = name;
    sMusicRecordingFileName += ".";
    const ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    sMusicRecordingFileName += factory ? factory->GetExtension(Resource::kTypeMusic).GetBuffer() : "mus";
    // The samples go to the recording buffer, not to a stream left from a voice
    // recording.
    ReleaseRecordingStream();
    oRecordingMutex.Lock();
    oRecordingBuffer.SetDataSize(0);
    oRecordingMutex.Unlock();
    oEncodedRecording.SetDataSize(0);
    iMusicCaptureDrops = 0;
    bRecording = true;
    return true;
}

bool SNDDevice::StartRecordingAsStream()
{
    if (!bInitialized || bRecording)
        return false;
    sMusicRecordingFileName.Empty();
    oRecordingMutex.Lock();
    oRecordingBuffer.SetDataSize(0);
    oRecordingMutex.Unlock();
    oEncodedRecording.SetDataSize(0);
    ReleaseRecordingStream();
    if (!Memory::Alloc(pRecordingStream, true, __FILE__, __LINE__, kMemoryCategorySounds))
    {
        Log::Warning(kLogCategorySound, "Voice recording not started: out of memory");
        return false;
    }
    pRecordingStream->SetModeFlags(SNDStream::kModeEncode);
    pRecordingStream->SetAudioChannelCount(1);
    pRecordingStream->SetAudioFrequency(static_cast<int>(iAudioCaptureFrequency));
    pRecordingStream->SetAudioEncodeQuality(fRecordingQuality);
    RegisterStream(pRecordingStream);
    oVoiceCaptureDrops = DropLog();
    bRecording = true;
    return true;
}

void SNDDevice::StopRecording()
{
    if (!bRecording)
        return;
    bRecording = false;
    if (pRecordingStream)
    {
        // The stream stays with the device until the next recording or Shutdown.
        UnregisterStream(pRecordingStream);
        if (const uint64_t rest = oVoiceCaptureDrops.TakeRest())
            LogVoiceCaptureDrops(rest);
        return;
    }
    if (iMusicCaptureDrops != 0)
        Log::WarningF(kLogCategorySound, "Recording '%s': %llu samples past its most were not recorded",
                      sMusicRecordingFileName.GetBuffer(), static_cast<unsigned long long>(iMusicCaptureDrops));
    oRecordingMutex.Lock();
    if (!sMusicRecordingFileName.IsEmpty() && oRecordingBuffer.GetDataSize() > 0)
    {
        NormalizeCapturedData();
        if (VorbisEncodeCapturedData())
        {
            FreeCaptureBuffer(oRecordingBuffer);
            if (!Kernel::GetInstance()->CreateCacheFile(sMusicRecordingFileName, oEncodedRecording))
                Log::WarningF(kLogCategorySound, "Recording '%s' not stored: the cache refused it",
                              sMusicRecordingFileName.GetBuffer());
        }
    }
    sMusicRecordingFileName.Empty();
    FreeCaptureBuffer(oRecordingBuffer);
    oRecordingMutex.Unlock();
    FreeCaptureBuffer(oEncodedRecording);
}

void SNDDevice::LockRecordingBuffer()
{
    if (pRecordingStream)
        pRecordingStream->LockOutputAudioBuffer();
    else
        oRecordingMutex.Lock();
}

void SNDDevice::UnlockRecordingBuffer()
{
    if (pRecordingStream)
        pRecordingStream->UnlockOutputAudioBuffer();
    else
        oRecordingMutex.Unlock();
}

const Buffer* SNDDevice::GetRecordingBuffer() const
{
    return pRecordingStream ? &pRecordingStream->GetOutputAudioBuffer().oBytes : &oRecordingBuffer;
}

void SNDDevice::ClearRecordingBuffer()
{
    if (pRecordingStream)
        pRecordingStream->ClearOutputAudioBuffer(pRecordingStream->GetOutputAudioBuffer().oBytes.GetDataSize());
    else
        oRecordingBuffer.SetDataSize(0);
}

void SNDDevice::NormalizeCapturedData()
{
    const uint32_t count = oRecordingBuffer.GetDataSize() / 2;
    if (count == 0)
        return;
    uint8_t* bytes = oRecordingBuffer.GetData();
    uint32_t peak = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t magnitude = CapturedMagnitude(ReadCapturedSample(bytes, i));
        if (magnitude > peak)
            peak = magnitude;
    }
    // A silent recording, or one that already reaches full scale, stays as it is.
    if (peak < 1 || peak > 32766)
        return;
    const float scale = 32767.0f / float(peak);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float scaled = float(ReadCapturedSample(bytes, i)) * scale;
        const int32_t value = scaled <= -32767.0f ? -32767 : (scaled >= 32768.0f ? 32767 : int32_t(scaled));
        bytes[2 * i] = uint8_t(uint16_t(value) & 0xFF);
        bytes[2 * i + 1] = uint8_t(uint16_t(value) >> 8);
    }
}

void SNDDevice::ComputeActivityAndSpectrumLevels(const int16_t* samples, uint32_t byteCount)
{
    const uint32_t count = byteCount / 2;
    uint32_t peak = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t magnitude = CapturedMagnitude(samples[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    fAudioCaptureActivityLevel = float(peak) / kCaptureFullScale;
    if (!pSpectrumAnalyzer || count < kSpectrumMinimalWindow)
        return;
    // The largest power of two not above the count, at most 1024 samples.
    uint32_t window = 1;
    while (window <= count / 2)
        window <<= 1;
    if (window > kSpectrumMaximalWindow)
        window = kSpectrumMaximalWindow;
    FFTSampleIter& iterator = *pSpectrumSampleIter;
    iterator.iChannelSelector = 2;
    iterator.pData = reinterpret_cast<const uint8_t*>(samples);
    iterator.iDataSize = static_cast<int32_t>(window * 2);
    iterator.iBytesPerSample = 2;
    iterator.bStereo = false;
    iterator.iCursor = 0;
    if (!pSpectrumAnalyzer->fftTransformMag(iterator, true))
        return;
    const float* out = pSpectrumAnalyzer->GetOutput();
    // Bins in consecutive groups of G + 1; group 0 (bin 0) is dropped, the next ones
    // are the bands, and a last partial group makes one more band.
    const uint32_t bins = window / 2;
    const uint32_t levelCount = iSpectrumLevelCount;
    const uint32_t groupSize = bins / (levelCount + 1) + 1;
    int32_t bands[kSpectrumLevelCapacity] = {};
    uint32_t bandCount = 0;
    uint32_t bin = 0;
    for (uint32_t group = 0; bin + groupSize <= bins; ++group)
    {
        int32_t value = 0;
        for (uint32_t k = 0; k < groupSize; ++k, ++bin)
            if (int32_t(out[bin]) > value)
                value = int32_t(out[bin]);
        if (group > 0 && bandCount < kSpectrumLevelCapacity)
            bands[bandCount++] = value;
    }
    if (bin < bins && bandCount > 0 && bandCount < levelCount)
    {
        int32_t value = 0;
        for (; bin < bins; ++bin)
            if (int32_t(out[bin]) > value)
                value = int32_t(out[bin]);
        bands[bandCount++] = value;
    }
    for (uint32_t i = 0; i < levelCount; ++i)
        aSpectrumLevels[i] = float(bands[i]) / kSpectrumBandScale;
}

bool SNDDevice::VorbisEncodeCapturedData()
{
    oEncodedRecording.SetDataSize(0);
    const double reserve = double(oRecordingBuffer.GetDataSize()) * double(fRecordingQuality);
    oEncodedRecording.Reserve(reserve < double(kVorbisMaximalReserve) ? uint32_t(reserve) : kVorbisMaximalReserve);
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, static_cast<long>(iAudioCaptureFrequency), fRecordingQuality) != 0)
    {
        vorbis_info_clear(&info);
        Log::WarningF(kLogCategorySound, "Recording not encoded: the Vorbis encoder refuses %u Hz at quality %g",
                      iAudioCaptureFrequency, double(fRecordingQuality));
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "Vexlo/Qarvix");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ogg_stream_state stream;
    ogg_stream_init(&stream, std::rand());
    ogg_packet header;
    ogg_packet commentHeader;
    ogg_packet codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendOggPage(oEncodedRecording, page);
    const uint8_t* bytes = oRecordingBuffer.GetData();
    const uint32_t size = oRecordingBuffer.GetDataSize() & ~1u;
    uint32_t offset = 0;
    bool ended = false;
    while (!ended)
    {
        const uint32_t chunk = size - offset < kVorbisChunkBytes ? size - offset : kVorbisChunkBytes;
        if (chunk == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            const uint32_t count = chunk / 2;
            float** channels = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (uint32_t i = 0; i < count; ++i)
                channels[0][i] = float(ReadCapturedSample(bytes + offset, i)) / kCaptureFullScale;
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            offset += chunk;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1)
            {
                ogg_stream_packetin(&stream, &packet);
                while (!ended && ogg_stream_pageout(&stream, &page) != 0)
                {
                    AppendOggPage(oEncodedRecording, page);
                    ended = ogg_page_eos(&page) != 0;
                }
            }
        }
        if (chunk == 0)
            ended = true;
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

bool SNDDevice::OpenAL_EnableAudioCapture(bool on)
{
    if (!oCaps.bAudioCaptureSupported)
        return false;
    SNDCapture& capture = SNDCapture::GetMain();
    if (!on)
    {
        if (!capture.IsOpen())
            return true;
        capture.Stop();
        capture.Close();
        FreeCaptureBuffer(oCapturedSamples);
        return true;
    }
    // An open device is closed without being stopped first.
    capture.Close();
    FreeCaptureBuffer(oCapturedSamples);
    if (!capture.Open(iAudioCaptureFrequency, kCaptureBufferSamples))
    {
        bool opened = false;
        for (uint32_t rate : kCaptureFallbackRates)
            if (capture.Open(rate, kCaptureBufferSamples))
            {
                iAudioCaptureFrequency = rate;
                opened = true;
                break;
            }
        if (!opened)
        {
            Log::Warning(kLogCategorySound, "Audio capture not enabled: no capture device opens");
            return false;
        }
    }
    capture.Start();
    return true;
}

void SNDDevice::AppendVoiceCapture(const uint8_t* samples, uint32_t bytes)
{
    // Once the consumed bytes are gone, every byte of the input waits for the encoder.
    pRecordingStream->LockInputAudioBuffer();
    pRecordingStream->ClearInputAudioBuffer();
    const uint32_t limit = CapturedBytesFor(kVoiceBacklogSeconds, iAudioCaptureFrequency);
    const uint32_t dropped = AppendKeepingNewest(pRecordingStream->GetInputAudioBuffer(), samples, bytes, limit);
    pRecordingStream->UnlockInputAudioBuffer();
    if (dropped == 0)
        return;
    if (oVoiceCaptureDrops.Add(dropped / 2))
    {
        // This line tells the first block's samples: the counts start after them.
        oVoiceCaptureDrops.TakeRest();
        Log::WarningF(kLogCategorySound,
                      "Voice capture: more than %u s of samples wait for the encoder (%u Hz): the oldest %u are "
                      "dropped; later drops are counted",
                      kVoiceBacklogSeconds, iAudioCaptureFrequency, dropped / 2);
        return;
    }
    uint64_t count = 0;
    if (oVoiceCaptureDrops.TakeSummary(count))
        LogVoiceCaptureDrops(count);
}

void SNDDevice::LogVoiceCaptureDrops(uint64_t count)
{
    Log::WarningF(kLogCategorySound, "Voice capture: %llu more samples dropped (%llu in all)",
                  static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(oVoiceCaptureDrops.GetTotal()));
}

void SNDDevice::AppendMusicCapture(const uint8_t* samples, uint32_t bytes)
{
    const uint32_t limit = CapturedBytesFor(kMusicRecordingMaximalSeconds, iAudioCaptureFrequency);
    oRecordingMutex.Lock();
    const uint32_t dropped = AppendKeepingOldest(oRecordingBuffer, samples, bytes, limit);
    oRecordingMutex.Unlock();
    if (dropped == 0)
        return;
    if (iMusicCaptureDrops == 0)
        Log::WarningF(kLogCategorySound,
                      "Recording '%s' reached its most, %u s of samples (%u Hz): later samples are not recorded",
                      sMusicRecordingFileName.GetBuffer(), kMusicRecordingMaximalSeconds, iAudioCaptureFrequency);
    iMusicCaptureDrops += dropped / 2;
}

void SNDDevice::OpenAL_UpdateCapture()
{
    SNDCapture& capture = SNDCapture::GetMain();
    if (!capture.IsOpen())
        return;
    int32_t count = capture.GetAvailableSampleCount();
    if (count < 1)
        return;
    if (count > kCaptureMaximalBlock)
        count = kCaptureMaximalBlock;
    const uint32_t bytes = uint32_t(count) * 2;
    oCapturedSamples.SetDataSize(0);
    if (!oCapturedSamples.AddData(bytes, nullptr))
        return;
    int16_t* samples = reinterpret_cast<int16_t*>(oCapturedSamples.GetData());
    capture.ReadSamples(samples, uint32_t(count));
    if (bRecording && pRecordingStream)
        AppendVoiceCapture(reinterpret_cast<const uint8_t*>(samples), bytes);
    else if (bRecording)
        AppendMusicCapture(reinterpret_cast<const uint8_t*>(samples), bytes);
    ComputeActivityAndSpectrumLevels(samples, bytes);
    oCapturedSamples.SetDataSize(0);
}

} // namespace Quarrion::EngineCore
