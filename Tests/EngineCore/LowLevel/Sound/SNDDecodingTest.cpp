/*
 * Checks the static OGG and VAG decoders of the sound device on data held in memory. The OGG tests
 * compare decoded bytes with a reference decoding and watch what happens to the outputs on a short
 * buffer or foreign data. The VAG tests build their files block by block with small helpers, so
 * that each expected sample can be worked out by hand from predictor, shift and nibbles.
 */
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

TEST(SNDDecoding, DecompressOGGEqualsOggdecByteForByte)
{
    const std::string ogg = SoundFixtures::Bytes(SoundFixtures::Ogg(44100, 2, 30000));
    const std::string reference = SoundFixtures::OggdecRaw(44100, 2, 30000);
    // 30000 frames x 2 channels x 2 bytes per sample.
    ASSERT_EQ(reference.size(), 120000u);
    uint32_t channels = 0, frequency = 0, bytes = 0;
    float seconds = 0.0f;
    ASSERT_TRUE(SNDDevice::ReadHeaderInfosOGG(ogg.data(), static_cast<uint32_t>(ogg.size()), channels, frequency,
                                              seconds, bytes));
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(frequency, 44100u);
    EXPECT_EQ(bytes, 120000u);
    EXPECT_NEAR(seconds, 30000.0f / 44100.0f, 1e-5f);

    // Exactly the decoded length fits; one byte less drops the read that overflows.
    for (uint32_t capacity : {bytes, bytes - 1})
    {
        // The 64 extra bytes hold a known filler, so a write just past the capacity shows up in
        // the last check of the loop.
        std::vector<char> out(capacity + 64, 'x');
        uint32_t written = 0;
        bool truncated = false;
        const bool decoded = SNDDevice::DecompressOGG(ogg.data(), static_cast<uint32_t>(ogg.size()), capacity,
                                                      out.data(), written, truncated);
        // At 119999 bytes the call fails and reports truncation, yet what it wrote before stays
        // valid: three reads of 32768 bytes. The fourth, of 21696 bytes, is dropped whole.
        EXPECT_EQ(decoded, capacity == bytes) << capacity;
        EXPECT_EQ(truncated, capacity != bytes) << capacity;
        if (capacity == bytes)
            EXPECT_EQ(std::string(out.data(), written), reference);
        else
        {
            // Whole reads of 32768 bytes: the last, short one no longer fits.
            EXPECT_EQ(written, 98304u);
            EXPECT_EQ(std::string(out.data(), written), reference.substr(0, written));
        }
        EXPECT_EQ(out[capacity], 'x');
    }
}

TEST(SNDDecoding, DataThatIsNotOggLeavesTheOutputsAlone)
{
    const std::string wav = SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100));
    const std::string forged = "OggS" + std::string(60, '\0');
    // Three ways to fail: shorter than the four-letter tag, another format, and the right tag
    // followed by nothing but zeros.
    for (const std::string& data : {std::string("Ogg"), wav, forged})
    {
        // The sevens are markers: a failed header read must leave all of them as they were, hence
        // the sum of 21.
        uint32_t channels = 7, frequency = 7, bytes = 7;
        float seconds = 7.0f;
        EXPECT_FALSE(SNDDevice::ReadHeaderInfosOGG(data.data(), static_cast<uint32_t>(data.size()), channels,
                                                   frequency, seconds, bytes));
        EXPECT_EQ(channels + frequency + bytes, 21u);
        EXPECT_EQ(seconds, 7.0f);
        char out[8];
        // Unlike the header read, a failed decode does set its outputs. Both start at the opposite
        // of the expected value, so the reset is visible.
        uint32_t written = 7;
        bool truncated = true;
        EXPECT_FALSE(SNDDevice::DecompressOGG(data.data(), static_cast<uint32_t>(data.size()), sizeof(out), out,
                                              written, truncated));
        EXPECT_EQ(written, 0u);
        EXPECT_FALSE(truncated);
    }
}

// A VAG file: the 48-byte header, the silent first block, then the given blocks.
std::string VAGFile(const std::vector<std::string>& blocks)
{
    // 4 + 44 bytes make the header and 16 more the silent block. That block yields no samples: the
    // tests below get 28 for each block they add themselves.
    std::string file = "VAGp" + std::string(44, '\0') + std::string(16, '\0');
    for (const std::string& block : blocks)
        file += block;
    return file;
}

// A block of 28 samples: predictor and shift, flags, and the nibbles (low first).
std::string VAGBlock(int predictor, int shift, int flags, const std::vector<int>& nibbles)
{
    std::string block(16, '\0');
    block[0] = static_cast<char>((predictor << 4) | shift);
    block[1] = static_cast<char>(flags);
    // Two nibbles share a byte from byte 2 on, so {1, 2} is stored as 0x21. The mask turns
    // negative values into their 4-bit form; missing nibbles stay 0 and those past the 28th are
    // ignored.
    for (size_t i = 0; i < nibbles.size() && i < 28; ++i)
        block[2 + i / 2] = static_cast<char>(block[2 + i / 2] | ((nibbles[i] & 0xF) << ((i & 1) ? 4 : 0)));
    return block;
}

std::vector<int16_t> DecodeVAG(const std::string& file, uint32_t capacity)
{
    // Capacity is in bytes. The extra sample covers an odd one: 111 / 2 + 1 = 56 samples, or 112
    // bytes.
    std::vector<int16_t> out(capacity / 2 + 1, 0x5A5A);
    uint32_t written = 0;
    bool unused = false;
    // Success is expected in every case, including the files where decoding stops early or yields
    // no samples at all.
    EXPECT_TRUE(SNDDevice::DecompressVAG(file.data(), static_cast<uint32_t>(file.size()), capacity, out.data(),
                                         written, unused));
    out.resize(written / 2);
    return out;
}

TEST(SNDDecoding, VAGNibblesScaleShiftAndRound)
{
    struct Row
    {
        int iShift;
        int iNibble;
        int16_t iSample;
    };
    // A nibble is a signed 4-bit value, scaled by 4096 and shifted right: 1 at shift 4 gives 4096
    // >> 4 = 256. Negative results come out one higher than that: 0xF is -1, so -4096 becomes
    // -4095.
    const Row rows[] = {{0, 7, 28672}, {0, 8, -32767}, {12, 7, 7}, {12, 8, -7}, {0, 0xF, -4095}, {4, 1, 256}};
    for (const Row& row : rows)
    {
        const std::vector<int16_t> samples = DecodeVAG(VAGFile({VAGBlock(0, row.iShift, 0, {row.iNibble})}), 4096);
        ASSERT_EQ(samples.size(), 28u);
        EXPECT_EQ(samples[0], row.iSample) << row.iShift << "/" << row.iNibble;
        // Predictor 0 carries nothing over from the sample before.
        EXPECT_EQ(samples[1], 0);
    }
}

TEST(SNDDecoding, VAGPredictionCarriesAcrossBlocks)
{
    // Predictor 1 weighs the previous value by 60/64: 4096, 3840, 3600, 3375.
    const std::vector<int16_t> samples =
        DecodeVAG(VAGFile({VAGBlock(0, 0, 0, {1}), VAGBlock(1, 0, 0, {}), VAGBlock(1, 0, 7, {})}), 4096);
    // Two blocks of 28: the third has the end flag and adds no samples.
    ASSERT_EQ(samples.size(), 56u);
    EXPECT_EQ(samples[0], 4096);
    EXPECT_EQ(samples[1], 0);
    // The first block ends on zeros, so the second starts from them.
    EXPECT_EQ(samples[28], 0);
    const std::vector<int16_t> carried =
        DecodeVAG(VAGFile({VAGBlock(0, 0, 0, std::vector<int>(28, 0)), VAGBlock(1, 0, 0, {1, 0, 0, 0})}), 4096);
    ASSERT_EQ(carried.size(), 56u);
    EXPECT_EQ(carried[28], 4096);
    EXPECT_EQ(carried[29], 3840);
    EXPECT_EQ(carried[30], 3600);
    EXPECT_EQ(carried[31], 3375);
}

TEST(SNDDecoding, VAGStopsAtTheEndFlagTheDataTheCapacityOrAnUnknownPredictor)
{
    const std::string one = VAGBlock(0, 0, 0, {1});
    struct Row
    {
        const char* pWhat;
        std::string sFile;
        uint32_t iCapacity;
        size_t iSamples;
    };
    // In the capacity row, the second block would need 2 x 56 = 112 bytes and only 111 are there,
    // so it is dropped whole. A block with the end flag or an unknown predictor is not decoded
    // either, nor is a rest of 15 bytes, one short of a block.
    const Row rows[] = {
        {"end flag", VAGFile({one, VAGBlock(0, 0, 7, {1}), one}), 4096, 28},
        {"end of data", VAGFile({one, one}) + std::string(15, '\0'), 4096, 56},
        {"capacity", VAGFile({one, one, one}), 111, 28},
        {"exact capacity", VAGFile({one, one}), 112, 56},
        {"predictor 5", VAGFile({one, VAGBlock(5, 0, 0, {1})}), 4096, 28},
        {"header only", VAGFile({}).substr(0, 48), 4096, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DecodeVAG(row.sFile, row.iCapacity).size(), row.iSamples) << row.pWhat;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
