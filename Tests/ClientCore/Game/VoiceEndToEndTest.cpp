// The voice path without the network: the microphone recorded as a voice stream, the
// coded bytes taken each frame by the game player as for sending, handed to a user's
// voice stream as if received, decoded, mixed and played by the sound device.
#include "ClientCore/Game/GameUser.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Sound/FastFourierTransform.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "Fakes/FakeMicrophone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Buffer;
using EngineCore::GamePlayer;
using EngineCore::Vector3;

// Sound that correlates with nothing but itself: three gliding tones.
std::vector<int16_t> Speech(size_t count)
{
    std::vector<int16_t> samples(count);
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double t = double(i) / 11025.0;
        a += 2.0 * M_PI * (200.0 + 300.0 * t) / 11025.0;
        b += 2.0 * M_PI * (900.0 - 250.0 * t) / 11025.0;
        c += 2.0 * M_PI * (1700.0 + 400.0 * std::sin(3.0 * t)) / 11025.0;
        samples[i] = static_cast<int16_t>(2400.0 * std::sin(a) + 1700.0 * std::sin(b) + 1000.0 * std::sin(c));
    }
    return samples;
}

// How well a segment of what was heard matches what was said: the largest normalised
// correlation of the segment with the said samples at any offset, through one transform
// of each side (the correlation theorem).
double SegmentCorrelation(const std::vector<double>& segment, const std::vector<int16_t>& said)
{
    constexpr unsigned int kPoints = 32768;
    std::vector<float> heardSpectrum(2 * kPoints, 0.0f);
    std::vector<float> saidSpectrum(2 * kPoints, 0.0f);
    double segmentEnergy = 0.0;
    for (size_t i = 0; i < segment.size(); ++i)
    {
        heardSpectrum[2 * i] = static_cast<float>(segment[i]);
        segmentEnergy += segment[i] * segment[i];
    }
    for (size_t i = 0; i < said.size() && i < kPoints; ++i)
        saidSpectrum[2 * i] = said[i];
    EngineCore::FastFourierTransform(heardSpectrum.data(), kPoints, -1);
    EngineCore::FastFourierTransform(saidSpectrum.data(), kPoints, -1);
    // conj(H) x S: its inverse at d is the sum over i of segment[i] x said[i + d].
    for (unsigned int k = 0; k < kPoints; ++k)
    {
        const float hr = heardSpectrum[2 * k];
        const float hi = heardSpectrum[2 * k + 1];
        const float sr = saidSpectrum[2 * k];
        const float si = saidSpectrum[2 * k + 1];
        heardSpectrum[2 * k] = hr * sr + hi * si;
        heardSpectrum[2 * k + 1] = hr * si - hi * sr;
    }
    EngineCore::FastFourierTransform(heardSpectrum.data(), kPoints, +1);
    std::vector<double> prefix(said.size() + 1, 0.0);
    for (size_t i = 0; i < said.size(); ++i)
        prefix[i + 1] = prefix[i] + double(said[i]) * said[i];
    double best = 0.0;
    for (size_t d = 0; d + segment.size() <= said.size(); ++d)
    {
        const double saidEnergy = prefix[d + segment.size()] - prefix[d];
        if (saidEnergy > 0.0 && segmentEnergy > 0.0)
            best = std::max(best, heardSpectrum[2 * d] / kPoints / std::sqrt(saidEnergy * segmentEnergy));
    }
    return best;
}

class VoiceEndToEnd : public EngineCore::Tests::SoundDeviceFixture
{
protected:
    Quarrion::Tests::FakeMicrophone oMicrophone;
};

TEST_F(VoiceEndToEnd, TheMicrophoneIsHeardThroughAUsersVoiceStream)
{
    ASSERT_TRUE(pDevice->EnableAudioCapture(true));
    ASSERT_TRUE(pDevice->StartRecordingAsStream());
    GamePlayer* player = new (EngineCore::kMemoryCategoryDefault, __FILE__, __LINE__) GamePlayer;
    ASSERT_NE(player, nullptr);
    GameUser user;
    const std::vector<int16_t> said = Speech(11025 * 3 / 2);
    constexpr size_t kFrameSamples = 184;
    constexpr int kFrameOutput = 736;
    std::vector<int16_t> rendered;
    Buffer outgoing;
    bool registered = false;
    // Frames are paced against the clock, not by a sleep after each: the converter
    // thread mixes by the time that has passed, and a loaded machine's late wake-ups
    // would otherwise add up until what is rendered falls behind what is mixed. The
    // silence after the voice leaves room for voice that a starved thread codes late.
    const auto start = std::chrono::steady_clock::now();
    constexpr auto kFramePeriod = std::chrono::microseconds(16700);
    size_t frame = 0;
    for (size_t at = 0; at < said.size() + 40 * kFrameSamples; at += kFrameSamples)
    {
        if (at < said.size())
            oMicrophone.Feed(std::vector<int16_t>(said.begin() + at,
                                                  said.begin() + std::min(said.size(), at + kFrameSamples)));
        else
            oMicrophone.Feed(std::vector<int16_t>(kFrameSamples, 0));
        pDevice->Update(Vector3(), Vector3{0, 0, -1}, Vector3{0, 1, 0});
        unsigned char channels = 0;
        unsigned short frequency = 0;
        outgoing.SetDataSize(0);
        if (player->FlushSoundDiffusionCaptureStream(outgoing, channels, frequency))
        {
            EXPECT_EQ(channels, 1);
            EXPECT_EQ(frequency, 11025);
            registered |= user.AddAudioStream(outgoing.GetData(), outgoing.GetDataSize(), frequency, channels);
        }
        const std::vector<int16_t> part = oOutput.Render(kFrameOutput);
        rendered.insert(rendered.end(), part.begin(), part.end());
        std::this_thread::sleep_until(start + ++frame * kFramePeriod);
    }
    player->Release();
    EXPECT_TRUE(registered);
    ASSERT_NE(user.pVoiceStream, nullptr);
    pDevice->StopRecording();

    // The left channel at 44100 Hz taken back to 11025 Hz, in segments of 2048 samples.
    // The voice arrives late by the coding blocks and the queues, and the segments that
    // carry it are the voice said. Voice streams keep to real time: a coding thread
    // that a busy machine starves drops what it can no longer play on time, so a few
    // segments may hold a gap; several must still match the voice whole.
    ASSERT_GT(EngineCore::Tests::ChannelRMS(rendered, 0), 300.0);
    std::vector<double> heard;
    for (size_t i = 0; i < rendered.size(); i += 8)
        heard.push_back(rendered[i]);
    std::vector<double> matches;
    for (size_t at = 0; at + 2048 <= heard.size(); at += 2048)
    {
        const std::vector<double> segment(heard.begin() + at, heard.begin() + at + 2048);
        double energy = 0.0;
        for (double value : segment)
            energy += value * value;
        if (std::sqrt(energy / 2048.0) > 300.0)
            matches.push_back(SegmentCorrelation(segment, said));
    }
    const auto whole = std::count_if(matches.begin(), matches.end(), [](double m) { return m > 0.8; });
    EXPECT_GE(whole, 3) << "of " << matches.size() << " segments with sound";
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
