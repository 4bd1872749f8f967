#include "EngineCore/LowLevel/Sound/FFTransform.h"
#include "EngineCore/LowLevel/Sound/FastFourierTransform.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int value : values)
        bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes;
    for (int16_t sample : samples)
    {
        bytes.push_back(uint8_t(uint16_t(sample) & 0xFF));
        bytes.push_back(uint8_t(uint16_t(sample) >> 8));
    }
    return bytes;
}

std::vector<int16_t> Samples(const Buffer& bytes)
{
    std::vector<int16_t> samples(bytes.GetDataSize() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(bytes.GetData()[2 * i] | (bytes.GetData()[2 * i + 1] << 8)));
    return samples;
}

// Appends as an owner does: under the input lock, after dropping the consumed bytes.
void Append(SNDStream& stream, const std::vector<uint8_t>& bytes)
{
    stream.LockInputAudioBuffer();
    stream.ClearInputAudioBuffer();
    stream.GetInputAudioBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    stream.UnlockInputAudioBuffer();
}

void Configure(SNDStream& stream, uint32_t flags, int channels, int frequency, float quality = 0.0f)
{
    stream.SetModeFlags(flags);
    stream.SetAudioChannelCount(channels);
    stream.SetAudioFrequency(frequency);
    stream.SetAudioEncodeQuality(quality);
}

// A sweep from 100 Hz to 3000 Hz at 11025 Hz.
std::vector<int16_t> Sweep(size_t count, double amplitude)
{
    std::vector<int16_t> samples(count);
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double frequency = 100.0 + 2900.0 * double(i) / double(count);
        phase += 2.0 * M_PI * frequency / 11025.0;
        samples[i] = static_cast<int16_t>(amplitude * std::sin(phase));
    }
    return samples;
}

// Runs an encode stream over samples, taking each block's bytes as the game player does.
std::vector<uint8_t> EncodeAll(SNDStream& stream, const std::vector<int16_t>& samples, size_t chunk)
{
    std::vector<uint8_t> coded;
    for (size_t at = 0; at < samples.size(); at += chunk)
    {
        const std::vector<int16_t> part(samples.begin() + at, samples.begin() + std::min(samples.size(), at + chunk));
        Append(stream, SampleBytes(part));
        stream.AdvanceClock(float(part.size()) / 11025.0f);
        stream.BufferAndEncodeAudio();
        Buffer& out = stream.GetOutputAudioBuffer().oBytes;
        coded.insert(coded.end(), out.GetData(), out.GetData() + out.GetDataSize());
        stream.ClearOutputAudioBuffer(out.GetDataSize());
    }
    return coded;
}

// Feeds coded bytes to a decode stream in packets, advancing its clock by the audio
// each packet carries, as the converter thread would between packets.
std::vector<int16_t> DecodeAll(SNDStream& stream, const std::vector<uint8_t>& coded, size_t packet)
{
    for (size_t at = 0; at < coded.size(); at += packet)
    {
        const std::vector<uint8_t> part(coded.begin() + at, coded.begin() + std::min(coded.size(), at + packet));
        Append(stream, part);
        stream.AdvanceClock(float(2 * part.size()) / 11025.0f);
        stream.BufferAndDecodeAudio();
    }
    return Samples(stream.GetOutputAudioBuffer().oBytes);
}

TEST(SNDStream, ANewStreamReportsNothingUntilOpened)
{
    SNDStream stream;
    EXPECT_EQ(stream.GetAudioChannelCount(), 0);
    EXPECT_EQ(stream.GetAudioFrequency(), 0);
    EXPECT_EQ(stream.GetLeftGain(), 65536);
    EXPECT_EQ(stream.GetEncoderGain(), 65536);
    stream.SetAudioChannelCount(1);
    EXPECT_EQ(stream.GetAudioChannelCount(), 0);
    EXPECT_FALSE(stream.OpenStreamForDecode(nullptr, true));
    EXPECT_EQ(stream.GetCodec(), SNDStream::kCodecNone);
    stream.SetAudioFrequency(11025);
    EXPECT_FALSE(stream.OpenStreamForDecode(nullptr, false));
    ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
    EXPECT_EQ(stream.GetCodec(), SNDStream::kCodecADPCM);
    EXPECT_EQ(stream.GetModeFlags(), uint32_t(SNDStream::kModeDecode));
    EXPECT_EQ(stream.GetAudioFrequency(), 11025);
    EXPECT_EQ(stream.GetOutputAudioBuffer().iFrequency, 11025);
    EXPECT_EQ(stream.GetBufferringProgress(), 1.0f);
}

TEST(SNDStream, AReopenedStreamKeepsNoCodecFromAnEarlierOpen)
{
    for (uint32_t mode : {uint32_t(SNDStream::kModeDecode), uint32_t(SNDStream::kModeEncode)})
    {
        SNDStream stream;
        Configure(stream, mode, 1, 11025, 0.1f);
        const auto open = [&stream, mode] {
            return mode == SNDStream::kModeDecode ? stream.OpenStreamForDecode(nullptr, true)
                                                  : stream.OpenStreamForEncode(nullptr, true);
        };
        ASSERT_TRUE(open()) << mode;
        EXPECT_EQ(stream.GetCodec(), SNDStream::kCodecADPCM) << mode;
        // Reopened at frequency 0, no codec takes the stream.
        stream.SetAudioFrequency(0);
        EXPECT_FALSE(open()) << mode;
        EXPECT_EQ(stream.GetCodec(), SNDStream::kCodecNone) << mode;
        EXPECT_EQ(stream.GetAudioFrequency(), 0) << mode;
        EXPECT_FALSE(stream.BufferAndDecodeAudio()) << mode;
        EXPECT_FALSE(stream.BufferAndEncodeAudio()) << mode;
        // Reopened with a frequency again, the codec is back.
        stream.SetAudioFrequency(8000);
        EXPECT_TRUE(open()) << mode;
        EXPECT_EQ(stream.GetAudioFrequency(), 8000) << mode;
    }
}

TEST(SNDStream, AnEncodeStreamNeedsAQuality)
{
    SNDStream stream;
    Configure(stream, SNDStream::kModeEncode, 1, 11025, 0.0f);
    EXPECT_FALSE(stream.OpenStreamForEncode(nullptr, true));
    stream.SetAudioEncodeQuality(0.1f);
    ASSERT_TRUE(stream.OpenStreamForEncode(nullptr, true));
    EXPECT_EQ(stream.GetCodec(), SNDStream::kCodecADPCM);
    // The PCM encoder is never dispatched; OGG is empty.
    EXPECT_FALSE(stream.BufferAndDecodeAudio() && stream.GetCodec() != SNDStream::kCodecADPCM);
}

TEST(SNDStream, ProgressAndInputClearing)
{
    SNDStream stream;
    Configure(stream, SNDStream::kModeEncode, 1, 11025, 0.1f);
    ASSERT_TRUE(stream.OpenStreamForEncode(nullptr, true));
    EXPECT_EQ(stream.GetPlaybackProgress(), 0.0f);
    // 6000 bytes in: a block of 4096 bytes.
    std::vector<int16_t> samples(3000, 100);
    Append(stream, SampleBytes(samples));
    EXPECT_TRUE(stream.BufferAndEncodeAudio());
    EXPECT_EQ(stream.GetInputConsumed(), 4096u);
    EXPECT_NEAR(stream.GetPlaybackProgress(), 4096.0f / 6000.0f, 1e-6);
    EXPECT_NEAR(stream.GetPlaybackCursorInSeconds(), 4096.0f / 22050.0f, 1e-6);
    // The output still holds the block: the encoder waits.
    EXPECT_FALSE(stream.BufferAndEncodeAudio());
    stream.LockInputAudioBuffer();
    stream.ClearInputAudioBuffer();
    stream.UnlockInputAudioBuffer();
    EXPECT_EQ(stream.GetInputAudioBuffer().GetDataSize(), 6000u - 4096u);
    EXPECT_EQ(stream.GetInputConsumed(), 0u);
    // Nothing consumed: clearing changes nothing.
    stream.LockInputAudioBuffer();
    stream.ClearInputAudioBuffer();
    stream.UnlockInputAudioBuffer();
    EXPECT_EQ(stream.GetInputAudioBuffer().GetDataSize(), 6000u - 4096u);
}

// A decode stream primed by one decoded pass of a constant voice.
void Prime(SNDStream& stream)
{
    Configure(stream, SNDStream::kModeDecode, 1, 11025);
    ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
    std::vector<uint8_t> coded = Bytes({0x55, 0, 0, 0});
    coded.resize(200, 0);
    DecodeAll(stream, coded, 100);
    ASSERT_TRUE(stream.IsPrimed());
}

TEST(SNDStream, ClearingTheOutputOwesWhatItDidNotHold)
{
    struct Case
    {
        const char* sName;
        bool bPrimed;
        uint32_t iSkip;
        uint32_t iSize;
        uint32_t iCount;
        uint32_t iNewSize;
        uint32_t iNewSkip;
    };
    const Case cases[] = {
        {"more than asked: the front goes", true, 4, 100, 10, 90, 0},
        {"primed, short: the rest is owed", true, 4, 20, 30, 0, 6},
        {"primed, empty: all of it is owed", true, 4, 0, 30, 0, 30},
        {"primed, just enough", true, 4, 20, 24, 0, 0},
        {"not primed: the skip stays", false, 0, 20, 30, 0, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        SNDStream stream;
        if (test.bPrimed)
        {
            Prime(stream);
            stream.ClearOutputAudioBuffer(stream.GetOutputAudioBuffer().oBytes.GetDataSize() + test.iSkip);
            ASSERT_EQ(stream.GetOutputSkip(), test.iSkip);
        }
        std::vector<uint8_t> bytes(test.iSize, 7);
        stream.GetOutputAudioBuffer().oBytes.AddData(test.iSize, bytes.data());
        stream.ClearOutputAudioBuffer(test.iCount);
        EXPECT_EQ(stream.GetOutputAudioBuffer().oBytes.GetDataSize(), test.iNewSize);
        EXPECT_EQ(stream.GetOutputSkip(), test.iNewSkip);
        if (test.iNewSize == 0)
        {
            EXPECT_EQ(stream.GetPeak(), 0);
        }
    }
}

TEST(ADPCMVoiceCodec, DecodesAKeyHeaderThenItsData)
{
    SNDStream stream;
    Configure(stream, SNDStream::kModeDecode, 1, 11025);
    ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
    Append(stream, Bytes({0x55, 0, 0, 0}));
    stream.BufferAndDecodeAudio();
    // 0x70 at step index 0: 12 (index 8), then 14 (index 7); then codes 0 walk down.
    Append(stream, Bytes({0x70, 0, 0, 0, 0, 0}));
    stream.AdvanceClock(11.0f / 11025.0f);
    stream.BufferAndDecodeAudio();
    EXPECT_EQ(Samples(stream.GetOutputAudioBuffer().oBytes),
              (std::vector<int16_t>{12, 14, 15, 16, 17, 18, 19, 20, 21, 21}));
    EXPECT_EQ(stream.GetInputConsumed(), 9u);
    EXPECT_EQ(stream.GetADPCMPredictor(), 21);
    EXPECT_EQ(stream.GetADPCMStepIndex(), 0);
    EXPECT_EQ(stream.GetPeak(), 21);
}

TEST(ADPCMVoiceCodec, AKeyMarkNearTheEndOfAPassEndsIt)
{
    SNDStream stream;
    Configure(stream, SNDStream::kModeDecode, 1, 11025);
    ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
    Append(stream, Bytes({0x55, 3, 0x10, 0}));
    stream.BufferAndDecodeAudio();
    // Two samples due: the header is skipped unused and the pass ends there.
    Append(stream, Bytes({0x70, 0}));
    stream.AdvanceClock(2.5f / 11025.0f);
    stream.BufferAndDecodeAudio();
    EXPECT_EQ(stream.GetInputConsumed(), 4u);
    EXPECT_EQ(stream.GetOutputAudioBuffer().oBytes.GetDataSize(), 0u);
    EXPECT_EQ(stream.GetADPCMStepIndex(), 0);
    EXPECT_TRUE(stream.IsPrimed());
}

TEST(ADPCMVoiceCodec, AByteWithoutKeyMarkIsDecodedAsData)
{
    SNDStream stream;
    Configure(stream, SNDStream::kModeDecode, 1, 11025);
    ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
    Append(stream, Bytes({0x70, 0x55, 0x00, 0x00, 0x40}));
    stream.BufferAndDecodeAudio();
    Append(stream, Bytes({0, 0, 0, 0, 0, 0}));
    stream.AdvanceClock(12.5f / 11025.0f);
    stream.BufferAndDecodeAudio();
    // 0x70 with the running state, then the key mark sets the predictor to 16384.
    std::vector<int16_t> expected(12, 16384);
    expected[0] = 12;
    expected[1] = 14;
    EXPECT_EQ(Samples(stream.GetOutputAudioBuffer().oBytes), expected);
    EXPECT_EQ(stream.GetInputConsumed(), 10u);
}

TEST(ADPCMVoiceCodec, TheGainCurveAndTheBlockSizes)
{
    EXPECT_EQ(SNDStream::ADPCMComputeTargetGain(0), 82817);
    EXPECT_EQ(SNDStream::ADPCMComputeTargetGain(2048), 82817);
    EXPECT_EQ(SNDStream::ADPCMComputeTargetGain(8912), 183501);
    EXPECT_EQ(SNDStream::ADPCMComputeTargetGain(32767), 51390);
    struct Case
    {
        uint32_t iUnconsumed;
        uint32_t iFrequency;
        uint32_t iBlock;
    };
    const Case cases[] = {{3000, 11025, 2048}, {20000, 11025, 4096}, {2000, 11025, 0},
                          {4096, 11025, 2048}, {0, 11025, 0},        {100000, 44100, 16384}};
    for (const Case& test : cases)
        EXPECT_EQ(SNDStream::ADPCMComputeEncodeBlockSize(test.iUnconsumed, test.iFrequency), test.iBlock)
            << test.iUnconsumed << " at " << test.iFrequency;
}

TEST(ADPCMVoiceCodec, TheEncoderStartsWithAKeyHeaderAndRepeatsIt)
{
    SNDStream stream;
    Configure(stream, SNDStream::kModeEncode, 1, 11025, 0.1f);
    ASSERT_TRUE(stream.OpenStreamForEncode(nullptr, true));
    Append(stream, SampleBytes(Sweep(1500, 8000)));
    ASSERT_TRUE(stream.BufferAndEncodeAudio());
    const Buffer& out = stream.GetOutputAudioBuffer().oBytes;
    // 1024 samples: 512 data bytes, a key header before bytes 0 and 256.
    ASSERT_EQ(out.GetDataSize(), 520u);
    EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + 4), Bytes({0x55, 0, 0, 0}));
    EXPECT_EQ(out.GetData()[260], 0x55);
    EXPECT_LE(out.GetData()[261], 88);
}

TEST(ADPCMVoiceCodec, ASilentFirstBlockSeedsTheNoiseFloorWithZero)
{
    SNDStream stream;
    Configure(stream, SNDStream::kModeEncode, 1, 11025, 0.1f);
    ASSERT_TRUE(stream.OpenStreamForEncode(nullptr, true));
    const std::vector<int16_t> silence(1500, 0);
    const std::vector<int16_t> sweep = Sweep(1500, 8000);
    const std::vector<int16_t> blocks[] = {silence, sweep, sweep};
    std::vector<int16_t> kept[3];
    float floors[3];
    for (int i = 0; i < 3; ++i)
    {
        stream.ClearOutputAudioBuffer(stream.GetOutputAudioBuffer().oBytes.GetDataSize());
        Append(stream, SampleBytes(blocks[i]));
        const uint32_t start = stream.GetInputConsumed();
        ASSERT_TRUE(stream.BufferAndEncodeAudio());
        const std::vector<int16_t> all = Samples(stream.GetInputAudioBuffer());
        kept[i].assign(all.begin() + start / 2, all.begin() + start / 2 + 1024);
        floors[i] = stream.GetNoiseFloor();
        // The rest of this input is dropped so that each block starts a fresh one.
        stream.LockInputAudioBuffer();
        stream.ClearInputAudioBuffer();
        stream.GetInputAudioBuffer().SetDataSize(0);
        stream.UnlockInputAudioBuffer();
    }
    EXPECT_EQ(floors[0], 0.0f);
    // The floor is re-seeded from the second block, which stays as it was.
    EXPECT_GT(floors[1], 0.0f);
    EXPECT_EQ(kept[1], std::vector<int16_t>(sweep.begin(), sweep.begin() + 1024));
    // The third is lifted.
    EXPECT_NE(kept[2], std::vector<int16_t>(sweep.begin(), sweep.begin() + 1024));
}

// The voice format decoded by a reference written from its description, then the
// signal-to-noise ratio of the decoded sweep against the original.
constexpr const char* kADPCMReference = R"(
import struct, sys, math
index_table = [-1, -1, -1, -1, 2, 4, 6, 8] * 2
steps = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88,
         97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658,
         724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660,
         4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818,
         18500, 20350, 22385, 24623, 27086, 29794, 32767]
coded = open(sys.argv[1], 'rb').read()
original = struct.unpack('<%dh' % (len(open(sys.argv[2], 'rb').read()) // 2), open(sys.argv[2], 'rb').read())
p, i, pos, data, out = 0, 0, 0, 0, []
def decode(c):
    global p, i
    s = steps[i]
    d = (((c & 7) * s) >> 2) + (s >> 3)
    p = max(-32768, min(32767, p - d if c & 8 else p + d))
    i = max(0, min(88, i + index_table[c]))
    out.append(p)
while pos < len(coded):
    if data % 256 == 0:
        assert coded[pos] == 0x55, 'no key header at %d' % pos
        i = min(88, coded[pos + 1])
        p = struct.unpack('<h', coded[pos + 2:pos + 4])[0]
        pos += 4
    decode(coded[pos] >> 4)
    decode(coded[pos] & 15)
    pos += 1
    data += 1
n = min(len(out), len(original))
x, y = original[:n], out[:n]
scale = sum(a * b for a, b in zip(x, y)) / sum(b * b for b in y)
noise = sum((a - scale * b) ** 2 for a, b in zip(x, y))
print('%.2f' % (10 * math.log10(sum(a * a for a in x) / noise)))
sys.stdout.write(' '.join(str(v) for v in out))
)";

TEST(ADPCMVoiceCodec, ASweepSurvivesTheRoundTripAndMatchesAReferenceDecoder)
{
    const std::vector<int16_t> sweep = Sweep(22050, 29500);
    SNDStream encoder;
    Configure(encoder, SNDStream::kModeEncode, 1, 11025, 0.1f);
    ASSERT_TRUE(encoder.OpenStreamForEncode(nullptr, true));
    const std::vector<uint8_t> coded = EncodeAll(encoder, sweep, 1500);
    ASSERT_GT(coded.size(), 10000u);

    Quarrion::Tests::TemporaryFolder folder;
    const std::vector<uint8_t> original = SampleBytes(sweep);
    const std::string codedPath = folder.WriteFile("voice.adpcm", std::string(coded.begin(), coded.end()));
    const std::string originalPath = folder.WriteFile("sweep.raw", std::string(original.begin(), original.end()));
    const std::string script = folder.WriteFile("adpcm.py", kADPCMReference);
    std::optional<std::string> output =
        Quarrion::Tests::RunCommand("/usr/bin/python3 '" + script + "' '" + codedPath + "' '" + originalPath + "'");
    ASSERT_TRUE(output);
    std::istringstream lines(*output);
    double snr = 0.0;
    ASSERT_TRUE(lines >> snr);
    EXPECT_GT(snr, 12.0);
    std::vector<int16_t> reference;
    int value = 0;
    while (lines >> value)
        reference.push_back(static_cast<int16_t>(value));

    // Our decoder, fed in network-sized packets, decodes the same samples.
    SNDStream decoder;
    Configure(decoder, SNDStream::kModeDecode | SNDStream::kModeMix, 1, 11025);
    ASSERT_TRUE(decoder.OpenStreamForDecode(nullptr, true));
    const std::vector<int16_t> decoded = DecodeAll(decoder, coded, 300);
    ASSERT_GT(decoded.size(), 15000u);
    ASSERT_LE(decoded.size(), reference.size());
    EXPECT_EQ(decoded, std::vector<int16_t>(reference.begin(), reference.begin() + decoded.size()));

    // A decoder joining at the second key header matches from there.
    SNDStream late;
    Configure(late, SNDStream::kModeDecode, 1, 11025);
    ASSERT_TRUE(late.OpenStreamForDecode(nullptr, true));
    const std::vector<uint8_t> joined(coded.begin() + 260, coded.end());
    const std::vector<int16_t> lateDecoded = DecodeAll(late, joined, 300);
    ASSERT_GT(lateDecoded.size(), 10000u);
    EXPECT_EQ(lateDecoded, std::vector<int16_t>(reference.begin() + 512, reference.begin() + 512 + lateDecoded.size()));
}

// Appends as the client appends a received packet: under the input lock, within the
// backlog. The bytes dropped.
uint32_t Receive(SNDStream& stream, const std::vector<uint8_t>& bytes)
{
    stream.LockInputAudioBuffer();
    const uint32_t dropped = stream.AppendReceivedInput(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream.UnlockInputAudioBuffer();
    return dropped;
}

uint32_t Unconsumed(SNDStream& stream)
{
    stream.LockInputAudioBuffer();
    const uint32_t size = stream.GetInputAudioBuffer().GetDataSize();
    const uint32_t unconsumed = size > stream.GetInputConsumed() ? size - stream.GetInputConsumed() : 0;
    stream.UnlockInputAudioBuffer();
    return unconsumed;
}

TEST(SNDStream, TheReceivedBacklogIsTwoSecondsOfAudioAtTheStreamsSettings)
{
    struct Case
    {
        const char* sName;
        uint32_t iFlags;
        int iChannels;
        int iFrequency;
        bool bOpen;
        uint32_t iBytes;
    };
    const Case cases[] = {
        // 11025 data bytes: 44 key periods of a header and 256 data bytes.
        {"ADPCM, mono, 11025 Hz", SNDStream::kModeDecode, 1, 11025, true, 44 * 260},
        {"ADPCM, mono, 8000 Hz", SNDStream::kModeDecode, 1, 8000, true, 32 * 260},
        {"ADPCM, stereo, 22050 Hz", SNDStream::kModeDecode, 2, 22050, true, 173 * 260},
        // Not opened (no sound device): as 16-bit samples.
        {"no codec, mono, 11025 Hz", SNDStream::kModeDecode, 1, 11025, false, 2 * 2 * 11025},
        {"no codec, no settings", SNDStream::kModeDecode, 0, 0, false, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sName);
        SNDStream stream;
        Configure(stream, test.iFlags, test.iChannels, test.iFrequency);
        if (test.bOpen)
        {
            ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
        }
        EXPECT_EQ(stream.GetInputBytesFor(SNDStream::kReceivedBacklogSeconds), test.iBytes);
    }
}

// Coded voice received far faster than it plays (six seconds of it at once, nothing
// decoded meanwhile): the stream keeps the newest two seconds, dropping the oldest in
// whole key periods, so the bytes kept start at a key header and decode to exactly the
// samples of the whole stream from that point.
TEST(SNDStream, ReceivedVoiceFasterThanItPlaysKeepsItsNewestTwoSecondsInWholeKeyPeriods)
{
    SNDStream encoder;
    Configure(encoder, SNDStream::kModeEncode, 1, 11025, 0.1f);
    ASSERT_TRUE(encoder.OpenStreamForEncode(nullptr, true));
    const std::vector<uint8_t> coded = EncodeAll(encoder, Sweep(6 * 11025, 20000), 1500);
    ASSERT_GT(coded.size(), 2u * 11440);

    SNDStream whole;
    Configure(whole, SNDStream::kModeDecode, 1, 11025);
    ASSERT_TRUE(whole.OpenStreamForDecode(nullptr, true));
    const std::vector<int16_t> reference = DecodeAll(whole, coded, 300);

    SNDStream stream;
    Configure(stream, SNDStream::kModeDecode, 1, 11025);
    ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
    const uint32_t limit = stream.GetInputBytesFor(SNDStream::kReceivedBacklogSeconds);
    // The first packet primes the decoder (at clock 0); the rest come before any time
    // has passed.
    uint64_t dropped = 0;
    for (size_t at = 0; at < coded.size(); at += 300)
    {
        if (at == 300)
            stream.BufferAndDecodeAudio();
        const uint32_t now =
            Receive(stream, std::vector<uint8_t>(coded.begin() + at, coded.begin() + std::min(coded.size(), at + 300)));
        EXPECT_EQ(now % 260, 0u) << at;
        dropped += now;
        ASSERT_LE(Unconsumed(stream), limit) << at;
    }
    const Buffer& input = stream.GetInputAudioBuffer();
    ASSERT_EQ(dropped + input.GetDataSize(), coded.size());
    EXPECT_GT(input.GetDataSize(), limit - 260);
    EXPECT_LE(input.GetCapacity(), 4 * limit);
    EXPECT_EQ(std::vector<uint8_t>(input.GetData(), input.GetData() + input.GetDataSize()),
              std::vector<uint8_t>(coded.end() - input.GetDataSize(), coded.end()));
    EXPECT_EQ(input.GetData()[0], SNDStream::iKeyMark);

    // A second later, the second due is decoded from what was kept: the whole stream's
    // samples from the first key header kept.
    const size_t from = size_t(dropped / 260) * 512;
    stream.AdvanceClock(1.0f);
    stream.BufferAndDecodeAudio();
    const std::vector<int16_t> decoded = Samples(stream.GetOutputAudioBuffer().oBytes);
    ASSERT_EQ(decoded.size(), 2u * (11025 / 2));
    ASSERT_LE(from + decoded.size(), reference.size());
    EXPECT_EQ(decoded, std::vector<int16_t>(reference.begin() + from, reference.begin() + from + decoded.size()));
}

// A decoder playing in real time while a sender floods it: every packet past the
// backlog drops the oldest bytes, and the decoder goes on decoding what is due from
// what is left (its pacing counts the new bytes, not the ones dropped, which may leave
// fewer bytes than there were at its last decode). A packet of 300 bytes at every two
// milliseconds of clock, 27 times real time: the samples decoded keep up with the
// clock.
TEST(SNDStream, ADecoderFloodedPastItsBacklogGoesOnDecodingInRealTime)
{
    SNDStream stream;
    Configure(stream, SNDStream::kModeDecode, 1, 11025);
    ASSERT_TRUE(stream.OpenStreamForDecode(nullptr, true));
    const uint32_t limit = stream.GetInputBytesFor(SNDStream::kReceivedBacklogSeconds);
    // Key periods of silence (predictor 0, codes 0).
    std::vector<uint8_t> period(260, 0);
    period[0] = SNDStream::iKeyMark;
    std::vector<uint8_t> coded;
    while (coded.size() < 2000u * 300)
        coded.insert(coded.end(), period.begin(), period.end());
    uint64_t dropped = 0;
    float clock = 0.0f;
    for (size_t at = 0; at + 300 <= coded.size(); at += 300)
    {
        dropped += Receive(stream, std::vector<uint8_t>(coded.begin() + at, coded.begin() + at + 300));
        ASSERT_LE(Unconsumed(stream), limit);
        stream.AdvanceClock(0.002f);
        clock += 0.002f;
        stream.BufferAndDecodeAudio();
    }
    EXPECT_GT(dropped, 0u);
    // Two samples per data byte: at least nine tenths of what the clock made due.
    const size_t decoded = stream.GetOutputAudioBuffer().oBytes.GetDataSize() / 2;
    EXPECT_GE(double(decoded), 0.9 * double(clock) * 11025.0) << "clock " << clock << " s, dropped " << dropped;
}

// X(k) = sum of x(j) e^(sign 2 pi i jk / n), in double precision.
std::vector<std::complex<double>> Dft(const std::vector<std::complex<double>>& x, int sign)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> result(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            result[k] += x[j] * std::polar(1.0, sign * 2.0 * M_PI * double(j * k % n) / double(n));
    return result;
}

TEST(FastFourierTransform, MatchesTheDefinitionBothWays)
{
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (unsigned int n : {2u, 8u, 256u, 1024u})
        for (int sign : {+1, -1})
        {
            std::vector<float> data(2 * n);
            std::vector<std::complex<double>> x(n);
            for (unsigned int j = 0; j < n; ++j)
            {
                data[2 * j] = value(generator);
                data[2 * j + 1] = value(generator);
                x[j] = {data[2 * j], data[2 * j + 1]};
            }
            FastFourierTransform(data.data(), n, sign);
            const std::vector<std::complex<double>> expected = Dft(x, sign);
            double worst = 0.0;
            for (unsigned int k = 0; k < n; ++k)
                worst = std::max(worst, std::abs(expected[k] - std::complex<double>(data[2 * k], data[2 * k + 1])));
            // Single precision over log2(n) stages of values up to 1000 x n.
            EXPECT_LT(worst, 1e-5 * 1000.0 * n) << n << " points, sign " << sign;
        }
}

// The transform written out plainly: a naive bit-reversed reordering, then per span
// the recurrence advanced offset by offset, each offset's butterflies over every group.
void PlainRadix2(std::vector<float>& data, unsigned int n, int sign)
{
    for (unsigned int i = 0, j = 0; i < n; ++i)
    {
        if (j > i)
        {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        unsigned int bit = n >> 1;
        for (; bit && (j & bit); bit >>= 1)
            j ^= bit;
        j |= bit;
    }
    for (unsigned int span = 1; span < n; span <<= 1)
    {
        const float theta = float(sign) * 6.2831855f / float(2 * span);
        const float halfSine = std::sin(theta * 0.5f);
        const float wpr = static_cast<float>(-2.0 * double(halfSine) * double(halfSine));
        const float wpi = std::sin(theta);
        float wr = 1.0f;
        float wi = 0.0f;
        for (unsigned int o = 0; o < span; ++o)
        {
            for (unsigned int g = o; g < n; g += 2 * span)
            {
                float* low = &data[2 * g];
                float* high = &data[2 * (g + span)];
                const float tr = wr * high[0] - wi * high[1];
                const float ti = wr * high[1] + wi * high[0];
                high[0] = low[0] - tr;
                high[1] = low[1] - ti;
                low[0] += tr;
                low[1] += ti;
            }
            const float previous = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + previous * wpi + wi;
        }
    }
}

TEST(FastFourierTransform, GivesThePlainRecurrencesBits)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
    // From the smallest counts through the largest whose twiddles are kept ready and
    // beyond, both directions and a sign of magnitude 2.
    for (unsigned int n = 2; n <= 16384; n *= 2)
        for (int sign : {+1, -1, 2})
        {
            std::vector<float> data(2 * n);
            for (float& v : data)
                v = value(generator);
            std::vector<float> expected = data;
            PlainRadix2(expected, n, sign);
            FastFourierTransform(data.data(), n, sign);
            unsigned int differing = 0;
            for (size_t i = 0; i < data.size(); ++i)
                differing += std::memcmp(&data[i], &expected[i], sizeof(float)) != 0;
            EXPECT_EQ(differing, 0u) << n << " points, sign " << sign;
        }
}

TEST(FFTransform, KeepsTwiceTheRealPartsOverTheCount)
{
    std::mt19937 generator(5);
    std::uniform_int_distribution<int> value(-32768, 32767);
    FFTransform transform;
    ASSERT_TRUE(transform.Init(11025, 2048));
    EXPECT_FLOAT_EQ(FFTransform::sinTab[1024], float(std::sin(M_PI / 4)));
    for (int n : {128, 1024})
    {
        std::vector<int16_t> samples(static_cast<size_t>(n));
        std::vector<std::complex<double>> x(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            x[j] = samples[j] = static_cast<int16_t>(value(generator));
        const std::vector<uint8_t> bytes = SampleBytes(samples);
        FFTSampleIter iterator;
        iterator.pData = bytes.data();
        iterator.iDataSize = 2 * n;
        iterator.iBytesPerSample = 2;
        iterator.iChannelSelector = 2;
        ASSERT_TRUE(transform.fftTransformMag(iterator, true));
        const std::vector<std::complex<double>> expected = Dft(x, -1);
        for (int k = 0; k < n / 2; ++k)
            EXPECT_NEAR(transform.GetOutput()[k], 2.0 * expected[k].real() / n, 1.0) << n << " points, bin " << k;
    }
    // More points than the capacity, or not a power of two.
    std::vector<uint8_t> large(2 * 4096);
    FFTSampleIter iterator;
    iterator.pData = large.data();
    iterator.iDataSize = 2 * 4096;
    iterator.iBytesPerSample = 2;
    EXPECT_FALSE(transform.fftTransformMag(iterator, true));
}

TEST(FFTransform, ReadsEightBitAndStereoSamples)
{
    const uint8_t stereo[] = {1, 0, 0xFF, 0xFF, 2, 0, 0xFE, 0xFF};
    FFTSampleIter iterator;
    iterator.pData = stereo;
    iterator.iDataSize = sizeof(stereo);
    iterator.iBytesPerSample = 2;
    iterator.bStereo = true;
    iterator.iChannelSelector = 1;
    EXPECT_EQ(iterator.GetPointCount(), 2);
    EXPECT_EQ(iterator.ReadNext(), -1.0f);
    EXPECT_EQ(iterator.ReadNext(), -2.0f);
    const uint8_t bytes[] = {0x80, 0x7F};
    FFTSampleIter eight;
    eight.pData = bytes;
    eight.iDataSize = 2;
    eight.iBytesPerSample = 1;
    EXPECT_EQ(eight.ReadNext(), -128.0f);
    EXPECT_EQ(eight.ReadNext(), 127.0f);
    eight.iCursor = 0;
    eight.iBytesPerSample = 3;
    EXPECT_EQ(eight.ReadNext(), -1.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
