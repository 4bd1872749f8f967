#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "Fakes/FakeCacheHost.h"
#include "Fakes/FakeMicrophone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <chrono>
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

} // namespace
} // namespace Quarrion::EngineCore::Tests
