#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "Fakes/FakeCacheHost.h"
#include "Fakes/FakeMicrophone.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::FakeCacheHost;
using Quarrion::Tests::FakeMicrophone;

class SNDMicrophone : public SoundDeviceFixture
{
protected:
    // One frame of the device: the captured samples are read at its end.
    void Frame() { pDevice->Update(Vector3(), Vector3{0, 0, -1}, Vector3{0, 1, 0}); }

    FakeMicrophone oMicrophone;
};

std::vector<int16_t> Tone(size_t count, double cycles, double amplitude)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(amplitude * std::cos(2.0 * M_PI * cycles * double(i) / 128.0));
    return samples;
}

// The warnings whose text holds the part.
std::vector<std::string> WarningsWith(const Quarrion::Tests::LogCapture& log, const std::string& part)
{
    std::vector<std::string> found;
    for (const auto& entry : log.Warnings())
        if (entry.sText.find(part) != std::string::npos)
            found.push_back(entry.sText);
    return found;
}

// The number after the last "(" of the text: the "in all" count of a drop summary.
uint64_t InAll(const std::string& text)
{
    const size_t open = text.rfind('(');
    return open == std::string::npos ? 0 : std::strtoull(text.c_str() + open + 1, nullptr, 10);
}

// The samples of the stream's input that the encoder has not consumed, read under its
// lock.
std::vector<int16_t> UnconsumedInput(SNDStream& stream)
{
    stream.LockInputAudioBuffer();
    const Buffer& input = stream.GetInputAudioBuffer();
    std::vector<int16_t> samples;
    for (uint32_t at = stream.GetInputConsumed(); at + 1 < input.GetDataSize(); at += 2)
        samples.push_back(int16_t(uint16_t(input.GetData()[at] | (input.GetData()[at + 1] << 8))));
    stream.UnlockInputAudioBuffer();
    return samples;
}

TEST(SNDMicrophoneHeadless, WithoutACaptureDeviceCaptureDoesNotStart)
{
    // OpenAL Soft's null driver has no capture side.
    Kernel& kernel = *Kernel::GetInstance();
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    SNDDevice* device = kernel.GetSNDDevice();
    ASSERT_TRUE(device->Init());
    EXPECT_FALSE(device->EnableAudioCapture(true));
    EXPECT_TRUE(device->EnableAudioCapture(false));
    kernel.Shutdown();
}

TEST_F(SNDMicrophone, CaptureRatesSnapDown)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{22049, 11025}, {7999, 5000}, {100000, 44100}, {44100, 44100},
                                                   {22050, 22050}, {8000, 8000}, {11024, 8000},   {0, 5000}};
    for (const auto& [asked, stored] : cases)
    {
        pDevice->SetAudioCaptureFrequency(asked);
        EXPECT_EQ(pDevice->GetAudioCaptureFrequency(), stored) << asked;
    }
    pDevice->SetAudioCaptureSpectrumLevelCount(1000);
    EXPECT_EQ(pDevice->GetAudioCaptureSpectrumLevelCount(), 256u);
    pDevice->SetRecordingQuality(2.0f);
    EXPECT_EQ(pDevice->GetRecordingQuality(), 1.0f);
}

TEST_F(SNDMicrophone, CaptureOpensAtTheFirstRateThatWorks)
{
    EXPECT_TRUE(pDevice->EnableAudioCapture(true));
    EXPECT_EQ(oMicrophone.GetOpenAttempts(), (std::vector<uint32_t>{11025}));
    EXPECT_EQ(oMicrophone.GetBufferSamples(), 16384u);
    EXPECT_TRUE(oMicrophone.IsStarted());

    oMicrophone.AcceptRates({8000});
    EXPECT_TRUE(pDevice->EnableAudioCapture(true));
    EXPECT_EQ(oMicrophone.GetOpenAttempts(), (std::vector<uint32_t>{11025, 11025, 44100, 22050, 11025, 8000}));
    EXPECT_EQ(pDevice->GetAudioCaptureFrequency(), 8000u);

    oMicrophone.AcceptRates({1234});
    EXPECT_FALSE(pDevice->EnableAudioCapture(true));
    EXPECT_FALSE(oMicrophone.IsOpen());
    EXPECT_TRUE(pDevice->EnableAudioCapture(false));
}

TEST_F(SNDMicrophone, TheActivityLevelFollowsTheLoudestSample)
{
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    oMicrophone.Feed({5, -32768, 100});
    Frame();
    EXPECT_EQ(pDevice->GetAudioCaptureActivityLevel(), 1.0f);
    oMicrophone.Feed({16384, -3});
    Frame();
    EXPECT_EQ(pDevice->GetAudioCaptureActivityLevel(), 0.5f);
    // No new samples: the level stays.
    Frame();
    EXPECT_EQ(pDevice->GetAudioCaptureActivityLevel(), 0.5f);
}

TEST_F(SNDMicrophone, SpectrumBandsOfAFrameAt11025Hz)
{
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    ASSERT_TRUE(pDevice->EnableAudioCaptureSpectrumAnalyzer(true));
    EXPECT_TRUE(pDevice->IsAudioCaptureSpectrumAnalyzerEnabled());
    // A block of 184 samples: a window of 128, 64 bins, one bin per band at 256
    // levels. A cosine of 5 cycles over the window gives bin 5 its amplitude.
    oMicrophone.Feed(Tone(184, 5, 10000));
    Frame();
    EXPECT_NEAR(pDevice->GetAudioCaptureSpectrumLevelAt(4), 10000.0f / 255.0f, 0.01f);
    for (uint32_t i = 0; i < 256; ++i)
        if (i != 4)
        {
            EXPECT_LT(pDevice->GetAudioCaptureSpectrumLevelAt(i), 0.01f) << i;
        }
    // A block of 100 samples moves the activity only.
    oMicrophone.Feed(std::vector<int16_t>(100, 3000));
    Frame();
    EXPECT_NEAR(pDevice->GetAudioCaptureActivityLevel(), 3000.0f / 32768.0f, 1e-6);
    EXPECT_NEAR(pDevice->GetAudioCaptureSpectrumLevelAt(4), 10000.0f / 255.0f, 0.01f);
    // Fewer levels: groups of bins, the first group dropped.
    pDevice->SetAudioCaptureSpectrumLevelCount(20);
    oMicrophone.Feed(Tone(184, 13, 8000));
    Frame();
    // 64 / 21 = 3: groups of 4 bins; bin 13 lies in group 3, band 2.
    EXPECT_NEAR(pDevice->GetAudioCaptureSpectrumLevelAt(2), 8000.0f / 255.0f, 0.01f);
    EXPECT_LT(pDevice->GetAudioCaptureSpectrumLevelAt(3), 0.01f);
    EXPECT_TRUE(pDevice->EnableAudioCaptureSpectrumAnalyzer(false));
    EXPECT_FALSE(pDevice->IsAudioCaptureSpectrumAnalyzerEnabled());
}

TEST_F(SNDMicrophone, AMusicRecordingIsNormalisedAndStoredAsOggVorbis)
{
    FakeCacheHost host(oKernel);
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    ASSERT_TRUE(pDevice->StartRecordingAsMusic(String("take")));
    EXPECT_FALSE(pDevice->StartRecordingAsMusic(String("again")));
    EXPECT_FALSE(pDevice->StartRecordingAsStream());
    // One second of a 440 Hz tone whose loudest sample is 16000.
    std::vector<int16_t> samples(11025);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 11025.0));
    for (size_t at = 0; at < samples.size(); at += 184)
    {
        oMicrophone.Feed(std::vector<int16_t>(samples.begin() + at, samples.begin() + std::min(samples.size(), at + 184)));
        Frame();
    }
    pDevice->StopRecording();
    EXPECT_FALSE(pDevice->IsRecording());
    ASSERT_EQ(host.GetCreatedNames().size(), 1u);
    const std::string path = host.GetPath(host.GetCreatedNames()[0]);
    EXPECT_NE(host.GetCreatedNames()[0].find("take.mus"), std::string::npos);

    std::optional<std::string> info = Quarrion::Tests::RunCommand("ogginfo '" + path + "'");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Channels: 1"), std::string::npos) << *info;
    EXPECT_NE(info->find("Rate: 11025"), std::string::npos) << *info;
    EXPECT_NE(info->find("ENCODER=Vexlo/Qarvix"), std::string::npos) << *info;
    ASSERT_TRUE(Quarrion::Tests::RunCommand("oggdec -Q -R -o '" + path + ".raw' '" + path + "'"));
    const std::string raw = Quarrion::Tests::ReadWholeFile(path + ".raw");
    ASSERT_GE(raw.size(), 2 * samples.size());
    // Scaled by 32767 / 16000, within what Vorbis keeps of a tone.
    double error = 0.0;
    double signal = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const int16_t decoded = int16_t(uint16_t(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8)));
        const double expected = std::trunc(double(samples[i]) * (32767.0f / 16000.0f));
        error += (decoded - expected) * (decoded - expected);
        signal += expected * expected;
    }
    EXPECT_GT(10.0 * std::log10(signal / error), 15.0);
}

TEST_F(SNDMicrophone, RecordingsThatCannotBeStored)
{
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    // No cache host: nothing stored, and the device says so.
    ASSERT_TRUE(pDevice->StartRecordingAsMusic(String("lost")));
    oMicrophone.Feed(std::vector<int16_t>(2000, 1000));
    Frame();
    pDevice->StopRecording();
    EXPECT_FALSE(oLog.Warnings().empty());
    // Nothing captured: no file.
    FakeCacheHost host(oKernel);
    ASSERT_TRUE(pDevice->StartRecordingAsMusic(String("empty")));
    pDevice->StopRecording();
    EXPECT_TRUE(host.GetCreatedNames().empty());
    // Switching capture off stops a recording.
    ASSERT_TRUE(pDevice->StartRecordingAsMusic(String("cut")));
    oMicrophone.Feed(std::vector<int16_t>(2000, 1000));
    Frame();
    EXPECT_TRUE(pDevice->EnableAudioCapture(false));
    EXPECT_FALSE(pDevice->IsRecording());
    EXPECT_EQ(host.GetCreatedNames().size(), 1u);
}

TEST_F(SNDMicrophone, AVoiceRecordingCodesTheMicrophoneForTheGamePlayer)
{
    FakeCacheHost host(oKernel);
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    ASSERT_TRUE(pDevice->StartRecordingAsStream());
    EXPECT_TRUE(pDevice->IsRecordingForStream());
    std::vector<uint8_t> coded;
    for (int frame = 0; frame < 40 && coded.size() < 2000; ++frame)
    {
        oMicrophone.Feed(std::vector<int16_t>(184, int16_t(frame % 2 ? 6000 : -6000)));
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pDevice->LockRecordingBuffer();
        const Buffer& bytes = *pDevice->GetRecordingBuffer();
        coded.insert(coded.end(), bytes.GetData(), bytes.GetData() + bytes.GetDataSize());
        pDevice->ClearRecordingBuffer();
        pDevice->UnlockRecordingBuffer();
    }
    ASSERT_GE(coded.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(coded.begin(), coded.begin() + 4), (std::vector<uint8_t>{0x55, 0, 0, 0}));
    pDevice->StopRecording();
    EXPECT_FALSE(pDevice->IsRecordingForStream());
    // A music recording after a voice recording stores its file.
    ASSERT_TRUE(pDevice->StartRecordingAsMusic(String("after")));
    oMicrophone.Feed(std::vector<int16_t>(4000, 2000));
    Frame();
    pDevice->StopRecording();
    EXPECT_EQ(host.GetCreatedNames().size(), 1u);
}

// A microphone that delivers a second of samples at every frame, far faster than real
// time, to a voice recording whose coded bytes nobody takes (so the encoder stops after
// its first block): what waits for the encoder never passes two seconds of samples at
// the capture rate, the newest are kept, and the drop is told once, then counted.
TEST_F(SNDMicrophone, AVoiceRecordingHoldsAtMostTwoSecondsOfSamplesForTheEncoder)
{
    constexpr uint32_t kRate = 11025;
    constexpr uint32_t kFrames = 60;
    constexpr uint32_t kLimit = 2 * kRate;
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    ASSERT_EQ(pDevice->GetAudioCaptureFrequency(), kRate);
    ASSERT_TRUE(pDevice->StartRecordingAsStream());
    SNDStream* stream = pDevice->GetRecordingStream();
    ASSERT_NE(stream, nullptr);
    uint32_t mostHeld = 0;
    uint32_t mostCapacity = 0;
    for (uint32_t frame = 0; frame < kFrames; ++frame)
    {
        // Each second's samples carry its number.
        oMicrophone.Feed(std::vector<int16_t>(kRate, int16_t(100 * frame)));
        Frame();
        stream->LockInputAudioBuffer();
        mostHeld = std::max(mostHeld, stream->GetInputAudioBuffer().GetDataSize());
        mostCapacity = std::max(mostCapacity, stream->GetInputAudioBuffer().GetCapacity());
        stream->UnlockInputAudioBuffer();
    }
    EXPECT_LE(mostHeld, 2 * kLimit);
    EXPECT_LE(mostCapacity, 4 * kLimit);
    // The last two seconds wait, whole (the encoder took at most one block of them).
    const std::vector<int16_t> waiting = UnconsumedInput(*stream);
    ASSERT_GT(waiting.size(), kRate);
    ASSERT_LE(waiting.size(), kLimit);
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), int16_t(100 * (kFrames - 1))), int64_t(kRate));
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), int16_t(100 * (kFrames - 2))), int64_t(waiting.size() - kRate));
    pDevice->StopRecording();
    // One warning when the drops began, then counts; the last, at the stop, tells them all.
    const std::vector<std::string> first = WarningsWith(oLog, "more than 2 s of samples wait for the encoder");
    ASSERT_EQ(first.size(), 1u);
    const std::vector<std::string> counts = WarningsWith(oLog, "more samples dropped");
    ASSERT_FALSE(counts.empty());
    // The first line's samples and the counts add up to the total the last line gives.
    uint64_t told = std::strtoull(first[0].c_str() + first[0].find("the oldest ") + 11, nullptr, 10);
    for (const std::string& count : counts)
        told += std::strtoull(count.c_str() + count.find(": ") + 2, nullptr, 10);
    const uint64_t dropped = InAll(counts.back());
    EXPECT_EQ(told, dropped) << first[0] << "\n" << counts.back();
    // Everything fed but the two seconds and the encoder's one block at most.
    const uint64_t fed = uint64_t(kFrames) * kRate;
    EXPECT_LE(dropped, fed - kLimit) << counts.back();
    EXPECT_GE(dropped, fed - kLimit - SNDStream::ADPCMComputeEncodeBlockSize(2 * kLimit, kRate) / 2) << counts.back();
}

// The honest edge: a microphone read in real time, the coded bytes taken at every
// frame, through two slow frames that bring 1.9 s of samples at once. Each frame waits
// for the encoder to have taken what it can. Nothing is dropped: every sample is coded.
TEST_F(SNDMicrophone, AVoiceRecordingReadInRealTimeThroughSlowFramesLosesNothing)
{
    constexpr uint32_t kRate = 11025;
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    ASSERT_TRUE(pDevice->StartRecordingAsStream());
    SNDStream* stream = pDevice->GetRecordingStream();
    ASSERT_NE(stream, nullptr);
    size_t coded = 0;
    auto take = [&] {
        pDevice->LockRecordingBuffer();
        coded += pDevice->GetRecordingBuffer()->GetDataSize();
        pDevice->ClearRecordingBuffer();
        pDevice->UnlockRecordingBuffer();
    };
    uint64_t fed = 0;
    for (uint32_t frame = 0; frame < 120; ++frame)
    {
        const uint32_t count = frame == 30 || frame == 80 ? kRate * 19 / 10 : 184;
        oMicrophone.Feed(Tone(count, 3, 6000));
        fed += count;
        Frame();
        // The game player takes the coded bytes until the encoder waits for more input.
        // (Once the encoder waits, it codes nothing more: a block it coded before the
        // look is taken after it.)
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (bool waits = false; !waits && std::chrono::steady_clock::now() < end;)
        {
            stream->LockInputAudioBuffer();
            const uint32_t unconsumed = stream->GetInputAudioBuffer().GetDataSize() - stream->GetInputConsumed();
            stream->UnlockInputAudioBuffer();
            waits = SNDStream::ADPCMComputeEncodeBlockSize(unconsumed, kRate) == 0;
            take();
            if (!waits)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const uint64_t encoded = fed - UnconsumedInput(*stream).size();
    pDevice->StopRecording();
    EXPECT_TRUE(WarningsWith(oLog, "Voice capture").empty());
    // A data byte per two samples, a key header of 4 bytes before every 256 data bytes.
    const uint64_t data = encoded / 2;
    EXPECT_EQ(coded, data + 4 * ((data + 255) / 256)) << fed << " samples fed";
}

// A music recording is held whole until it stops: it keeps at most ten minutes of
// samples at the capture rate, from its start. A source that delivers the most a frame
// takes (2^20 samples) four times over, at 5,000 Hz: the stored file is ten minutes
// long, of the first samples; the rest is told once, then counted at the stop.
TEST_F(SNDMicrophone, AMusicRecordingKeepsItsFirstTenMinutes)
{
    FakeCacheHost host(oKernel);
    pDevice->SetAudioCaptureFrequency(5000);
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    ASSERT_EQ(pDevice->GetAudioCaptureFrequency(), 5000u);
    ASSERT_TRUE(pDevice->StartRecordingAsMusic(String("long")));
    constexpr uint32_t kBlock = 1u << 20;
    constexpr uint32_t kKept = 600 * 5000;
    for (uint32_t frame = 0; frame < 4; ++frame)
    {
        // A quiet tone, then silence: what is kept starts with the tone.
        oMicrophone.Feed(frame == 0 ? Tone(kBlock, 3, 2000) : std::vector<int16_t>(kBlock, 0));
        Frame();
        pDevice->LockRecordingBuffer();
        const uint32_t held = pDevice->GetRecordingBuffer()->GetDataSize();
        pDevice->UnlockRecordingBuffer();
        EXPECT_EQ(held, 2 * std::min(kKept, (frame + 1) * kBlock)) << frame;
    }
    EXPECT_EQ(WarningsWith(oLog, "Recording 'long.mus' reached its most, 600 s").size(), 1u);
    pDevice->StopRecording();
    EXPECT_EQ(WarningsWith(oLog, "Recording 'long.mus': " + std::to_string(4 * kBlock - kKept) +
                                     " samples past its most were not recorded")
                  .size(),
              1u);
    ASSERT_EQ(host.GetCreatedNames().size(), 1u);
    const std::string path = host.GetPath(host.GetCreatedNames()[0]);
    ASSERT_TRUE(Quarrion::Tests::RunCommand("oggdec -Q -R -o '" + path + ".raw' '" + path + "'"));
    const std::string raw = Quarrion::Tests::ReadWholeFile(path + ".raw");
    EXPECT_EQ(raw.size(), 2u * kKept);
    // Normalised: the tone at the start reaches full scale.
    int peak = 0;
    for (size_t i = 0; i + 1 < std::min<size_t>(raw.size(), 2 * 4096); i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint16_t(uint8_t(raw[i]) | (uint8_t(raw[i + 1]) << 8))))));
    EXPECT_GT(peak, 20000);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
