/*
 * Checks how coded voices are decoded, mixed and played, in two ways. The plain tests own a
 * converter whose thread does no work and make its passes themselves, so mixed samples can be
 * compared exactly. The loopback tests go through a sound device with its live converter thread:
 * they feed a packet, give the thread time to work, update the device and render the output, then
 * judge loudness instead of single samples. In both, the streams are locals registered by address,
 * so they are unregistered before they go out of scope.
 */
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"

#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "Support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A converter whose passes the test makes by hand, with the times it chooses: its
// thread body ends at once.
class ManualConverter : public SNDConverterThread
{
public:
    using SNDConverterThread::SNDConverterThread;
    // Waits while the object is still a ManualConverter. Once this body is left, a virtual call
    // from a thread still starting up would reach the base class instead of the empty Run below.
    ~ManualConverter() override
    {
        while (IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

protected:
    // Returning at once keeps the thread from making passes of its own between the RunPass calls
    // of a test.
    int Run() override { return 0; }
};

// Coded voice that decodes to one constant value: a key header that sets the predictor,
// then data bytes of code 0, which move it by 7 >> 3 = 0 at step index 0.
std::vector<uint8_t> ConstantVoice(int16_t value, size_t bytes)
{
    // The predictor is stored low byte first: 16384 (0x4000) becomes 0x00, 0x40 and -16384
    // (0xC000) becomes 0x00, 0xC0. The casts through uint16_t keep the sign out of the shift.
    std::vector<uint8_t> coded = {0x55, 0, uint8_t(uint16_t(value) & 0xFF), uint8_t(uint16_t(value) >> 8)};
    // The length includes the four header bytes and must not be below 4, or the header itself is
    // cut. At two codes per byte, 3000 bytes hold 2996 x 2 = 5992 codes.
    coded.resize(bytes, 0);
    return coded;
}

// Replaces the stream's input with one packet. The lock spans both the clearing and the adding, so
// a converter thread that takes the same lock can't see the buffer between the two. Input not yet
// consumed is dropped, not queued.
void Feed(SNDStream& stream, const std::vector<uint8_t>& bytes)
{
    stream.LockInputAudioBuffer();
    stream.ClearInputAudioBuffer();
    stream.GetInputAudioBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    stream.UnlockInputAudioBuffer();
}

// Asks for decoding and mixing. Registration can take the mix flag away again, so a stream that is
// to be offered to the mix anew has to pass through here first.
void MakeVoice(SNDStream& stream, int channels, int frequency)
{
    stream.SetModeFlags(SNDStream::kModeDecode | SNDStream::kModeMix);
    stream.SetAudioChannelCount(channels);
    stream.SetAudioFrequency(frequency);
}

// Copies the mix under its mutex, joining each byte pair low byte first: 0x00, 0x70 gives 28672.
// An odd last byte would be left out by the division.
std::vector<int16_t> MixedSamples(SNDConverterThread& converter)
{
    SNDStream::AudioBuffer& mix = converter.GetMixBuffer();
    mix.oMutex.Lock();
    std::vector<int16_t> samples(mix.oBytes.GetDataSize() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(mix.oBytes.GetData()[2 * i] | (mix.oBytes.GetData()[2 * i + 1] << 8)));
    mix.oMutex.Unlock();
    return samples;
}

// Feeds each voice its packets, with a pass that decodes them and short passes that mix.
void RunVoices(ManualConverter& converter, std::vector<std::pair<SNDStream*, std::vector<uint8_t>>> voices)
{
    constexpr size_t kPacket = 300;
    // The first voice sets the number of packets. A shorter one simply stops being fed, while a
    // longer one loses its tail, so the list must not be empty and its order matters.
    for (size_t at = 0; at < voices[0].second.size(); at += kPacket)
    {
        for (auto& voice : voices)
            if (at < voice.second.size())
                Feed(*voice.first, std::vector<uint8_t>(voice.second.begin() + at,
                                                        voice.second.begin() + std::min(voice.second.size(), at + kPacket)));
        // A packet of 300 bytes holds about 600 samples, so this pass covers their playing time of
        // about 54 ms at 11025 Hz. The five short passes after it add 10 ms.
        converter.RunPass(2.0f * kPacket / 11025.0f);
        for (int i = 0; i < 5; ++i)
            converter.RunPass(0.002f);
    }
}

TEST(SNDConverterThread, MixesVoicesWithTheSoftSumAndSaturates)
{
    struct Case
    {
        int16_t iFirst;
        int16_t iSecond;
        int16_t iMixed;
    };
    // m + s - ((m x s) >> 16); two loud negative voices saturate instead of wrapping.
    const Case cases[] = {{16384, 16384, 28672}, {-16384, -16384, -32768}, {16384, -16384, 4096}};
    for (const Case& test : cases)
    {
        // Packs both inputs into one number for the failure message. The largest, 16384 x 100000 +
        // 16384 = 1638416384, still fits a 32-bit int.
        SCOPED_TRACE(test.iFirst * 100000 + test.iSecond);
        SNDDevice device;
        ManualConverter converter(device);
        SNDStream first;
        SNDStream second;
        MakeVoice(first, 1, 11025);
        MakeVoice(second, 1, 11025);
        converter.RegisterStream(&first);
        converter.RegisterStream(&second);
        EXPECT_EQ(converter.GetMixedStreamCount(), 2);
        EXPECT_EQ(converter.GetMixFrequency(), 11025u);
        RunVoices(converter, {{&first, ConstantVoice(test.iFirst, 3000)}, {&second, ConstantVoice(test.iSecond, 3000)}});
        const std::vector<int16_t> mixed = MixedSamples(converter);
        // Without a minimum length, the loop below would also succeed on an empty mix.
        ASSERT_GT(mixed.size(), 2000u);
        for (int16_t sample : mixed)
            ASSERT_EQ(sample, test.iMixed);
        // Locals are destroyed in reverse order, the streams before the converter, so they have to
        // be taken off its list here.
        converter.UnregisterStream(&first);
        converter.UnregisterStream(&second);
        EXPECT_EQ(converter.GetMixedStreamCount(), 0);
    }
}

TEST(SNDConverterThread, AQuietVoiceIsNotHeard)
{
    SNDDevice device;
    ManualConverter converter(device);
    SNDStream loud;
    SNDStream quiet;
    MakeVoice(loud, 1, 11025);
    MakeVoice(quiet, 1, 11025);
    converter.RegisterStream(&loud);
    converter.RegisterStream(&quiet);
    // The quiet voice's peak stays at 256.
    RunVoices(converter, {{&loud, ConstantVoice(16384, 3000)}, {&quiet, ConstantVoice(256, 1500)}});
    const std::vector<int16_t> mixed = MixedSamples(converter);
    ASSERT_GT(mixed.size(), 1000u);
    // Had the quiet voice been mixed in, the soft sum would give 16384 + 256 - 64 = 16576. Exactly
    // 16384 shows that it was left out.
    for (int16_t sample : mixed)
        ASSERT_EQ(sample, 16384);
    // Its decoded audio left with the loud voice's.
    EXPECT_EQ(quiet.GetOutputAudioBuffer().oBytes.GetDataSize(), 0u);
    converter.UnregisterStream(&loud);
    converter.UnregisterStream(&quiet);
}

TEST(SNDConverterThread, AVoiceWithoutGainOffersNothingButLosesTheMixedBytes)
{
    SNDDevice device;
    ManualConverter converter(device);
    SNDStream heard;
    SNDStream muted;
    MakeVoice(heard, 1, 11025);
    MakeVoice(muted, 1, 11025);
    // Both gains are zero, so the louder voice must leave no trace. Mixed in at full level, it
    // would turn 1000 into 1000 + 20000 - 305 = 20695.
    muted.SetGains(0, 0);
    converter.RegisterStream(&heard);
    converter.RegisterStream(&muted);
    RunVoices(converter, {{&heard, ConstantVoice(1000, 1500)}, {&muted, ConstantVoice(20000, 3000)}});
    const std::vector<int16_t> mixed = MixedSamples(converter);
    ASSERT_GT(mixed.size(), 1000u);
    for (int16_t sample : mixed)
        ASSERT_EQ(sample, 1000);
    converter.UnregisterStream(&heard);
    converter.UnregisterStream(&muted);
}

// Runs the tests below on the device's own converter thread. They must unregister their voices
// before they end, since TearDown waits for that thread to stop.
class SNDConverterThreadLoopback : public SoundDeviceFixture
{
protected:
    void TearDown() override
    {
        // With no voice left, the thread ends within a pass or two.
        EXPECT_TRUE(Quarrion::Tests::WaitUntil([this] { return !pDevice->GetConverterThread().IsRunning(); }));
        SoundDeviceFixture::TearDown();
    }
};

TEST_F(SNDConverterThreadLoopback, VoicesThatCannotBeMixedPlayOnTheirOwn)
{
    const SNDConverterThread& converter = pDevice->GetConverterThread();
    SNDStream stereo;
    MakeVoice(stereo, 2, 11025);
    EXPECT_TRUE(pDevice->RegisterStream(&stereo));
    // Registration succeeds but clears the mix flag: two channels don't fit the mix, so the stream
    // is listed for decoding only and isn't counted as mixed.
    EXPECT_EQ(stereo.GetModeFlags(), uint32_t(SNDStream::kModeDecode));
    EXPECT_EQ(converter.GetMixedStreamCount(), 0);
    EXPECT_TRUE(converter.IsListed(&stereo));

    SNDStream high;
    SNDStream low;
    MakeVoice(high, 1, 22050);
    MakeVoice(low, 1, 11025);
    pDevice->RegisterStream(&high);
    EXPECT_EQ(converter.GetMixedStreamCount(), 1);
    EXPECT_EQ(converter.GetMixFrequency(), 22050u);
    // The mix already runs at 22050 Hz, set by the first voice in it, so a voice of 11025 Hz is
    // turned down and keeps only its decode flag.
    pDevice->RegisterStream(&low);
    EXPECT_EQ(converter.GetMixedStreamCount(), 1);
    EXPECT_EQ(low.GetModeFlags(), uint32_t(SNDStream::kModeDecode));
    EXPECT_TRUE(pDevice->UnregisterStream(&high));
    EXPECT_FALSE(pDevice->UnregisterStream(&high));
    // The stereo and the low voice are still registered here; only mixed voices count.
    EXPECT_EQ(converter.GetMixedStreamCount(), 0);

    // The stereo voice's own output plays: a constant voice decodes into its buffer and
    // reaches the output.
    const std::vector<uint8_t> voice = ConstantVoice(12000, 4000);
    std::vector<int16_t> rendered;
    // With two codes per byte and two channels, 200 bytes last about 200 / 11025 s = 18 ms, which
    // matches the sleep. The thread needs that time to decode before the device is updated and the
    // output rendered.
    for (size_t at = 0; at < voice.size(); at += 200)
    {
        Feed(stereo, std::vector<uint8_t>(voice.begin() + at, voice.begin() + std::min(voice.size(), at + 200)));
        std::this_thread::sleep_for(std::chrono::milliseconds(18));
        pDevice->Update(Vector3(), Vector3{0, 0, -1}, Vector3{0, 1, 0});
        const std::vector<int16_t> part = oOutput.Render(800);
        rendered.insert(rendered.end(), part.begin(), part.end());
    }
    EXPECT_GT(ChannelRMS(rendered, 0), 3000.0);
    // Unregistered, its output leaves the device's slot.
    pDevice->UnregisterStream(&stereo);
    pDevice->UnregisterStream(&low);
    SNDStream::AudioBuffer pcm;
    int taken = 0;
    // Registers the same buffer until the device refuses it, so the count equals the free slots.
    // The loop below gives back exactly as many.
    while (pDevice->RegisterPCMStream(&pcm))
        ++taken;
    // Eight slots, one still held by the mix buffer while the thread runs.
    EXPECT_GE(taken, 7);
    for (int i = 0; i < taken; ++i)
        pDevice->UnregisterPCMStream(&pcm);
}

TEST_F(SNDConverterThreadLoopback, GainsAreHeardInTheirRatio)
{
    SNDStream voice;
    MakeVoice(voice, 1, 11025);
    // Left to right is 16384 / 65536 = 0.25, the ratio expected at the end.
    voice.SetGains(16384, 65536);
    pDevice->RegisterStream(&voice);
    const std::vector<uint8_t> coded = ConstantVoice(16000, 6000);
    std::vector<int16_t> rendered;
    for (size_t at = 0; at < coded.size(); at += 200)
    {
        Feed(voice, std::vector<uint8_t>(coded.begin() + at, coded.begin() + std::min(coded.size(), at + 200)));
        std::this_thread::sleep_for(std::chrono::milliseconds(18));
        pDevice->Update(Vector3(), Vector3{0, 0, -1}, Vector3{0, 1, 0});
        const std::vector<int16_t> part = oOutput.Render(800);
        rendered.insert(rendered.end(), part.begin(), part.end());
    }
    const double left = ChannelRMS(rendered, 0);
    const double right = ChannelRMS(rendered, 1);
    // Rules out silence before the division, which would otherwise have no meaningful result.
    ASSERT_GT(right, 2000.0);
    EXPECT_NEAR(left / right, 0.25, 0.02);
    pDevice->UnregisterStream(&voice);
}

TEST_F(SNDConverterThreadLoopback, AVoiceJoiningTheMixWhileItPlaysKeepsItsFrequency)
{
    const SNDConverterThread& converter = pDevice->GetConverterThread();
    SNDStream playing;
    SNDStream joining;
    MakeVoice(playing, 1, 11025);
    pDevice->RegisterStream(&playing);
    const std::vector<uint8_t> coded = ConstantVoice(12000, 6000);
    std::vector<int16_t> rendered;
    for (size_t at = 0; at < coded.size(); at += 200)
    {
        Feed(playing, std::vector<uint8_t>(coded.begin() + at, coded.begin() + std::min(coded.size(), at + 200)));
        // A second voice of the same frequency joins the mix and leaves it while the
        // thread mixes the first.
        for (int i = 0; i < 6; ++i)
        {
            // Sets the mode again on each round, so that every registration asks for the mix
            // afresh. The six rounds sleep 6 x (1 + 2) = 18 ms in all, the time the other loops
            // give the thread per packet.
            MakeVoice(joining, 1, 11025);
            pDevice->RegisterStream(&joining);
            ASSERT_EQ(converter.GetMixedStreamCount(), 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(pDevice->UnregisterStream(&joining));
            ASSERT_EQ(converter.GetMixedStreamCount(), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pDevice->Update(Vector3(), Vector3{0, 0, -1}, Vector3{0, 1, 0});
        const std::vector<int16_t> part = oOutput.Render(800);
        rendered.insert(rendered.end(), part.begin(), part.end());
    }
    EXPECT_EQ(converter.GetMixFrequency(), 11025u);
    EXPECT_GT(ChannelRMS(rendered, 0), 3000.0);
    pDevice->UnregisterStream(&playing);
}

// A registration may meet the thread at any point of its last pass, which found the
// list empty: the listed voice must find a running thread whatever the point.
TEST_F(SNDConverterThreadLoopback, ARegistrationWhileTheThreadEndsIsServed)
{
    const SNDConverterThread& converter = pDevice->GetConverterThread();
    SNDStream voice;
    // Without the mix flag the voice is listed for decoding only.
    voice.SetModeFlags(SNDStream::kModeDecode);
    voice.SetAudioChannelCount(1);
    voice.SetAudioFrequency(11025);
    for (int round = 0; round < 400; ++round)
    {
        pDevice->RegisterStream(&voice);
        ASSERT_TRUE(pDevice->UnregisterStream(&voice));
        // From at once to past the thread's next pass (about a millisecond).
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5 * (round % 400));
        // Spins instead of sleeping, because a sleep is too coarse for steps of 5 microseconds.
        // The 400 rounds sweep the delay from 0 to 1995 microseconds.
        while (std::chrono::steady_clock::now() < until)
        {
        }
        pDevice->RegisterStream(&voice);
        // Gives a thread that was just ending time to be gone. Checked at once, IsRunning could
        // still report the old thread and hide a registration that nobody serves.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_TRUE(converter.IsListed(&voice));
        ASSERT_TRUE(converter.IsRunning()) << "round " << round;
        ASSERT_TRUE(pDevice->UnregisterStream(&voice));
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
