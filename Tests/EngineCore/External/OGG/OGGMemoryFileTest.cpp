/*
 * Tests an Ogg Vorbis reader that decodes from a memory block. One test compares its output with a
 * reference decode and follows the reader from opening through reading, rewinding and closing;
 * another checks what a reader reports after a failed open. The last calls the stream callbacks
 * directly on a small byte array, without a decoder, to pin down how the cursor moves.
 */
#include "EngineCore/External/OGG/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

TEST(OGGMemoryFile, ReadsTheStreamAsOggdecDecodesIt)
{
    const std::string ogg = SoundFixtures::Bytes(SoundFixtures::Ogg(22050, 1, 22050));
    const std::string reference = SoundFixtures::OggdecRaw(22050, 1, 22050);
    OGGMemoryFile reader;
    ASSERT_TRUE(reader.Open(ogg.data(), static_cast<uint32_t>(ogg.size())));
    EXPECT_EQ(reader.GetChannelCount(), 1u);
    EXPECT_EQ(reader.GetFrequency(), 22050u);
    EXPECT_GT(reader.GetNominalBitRate(), 0);
    EXPECT_TRUE(reader.IsSeakable());
    // One second of mono at 22050 samples per second, with two bytes per sample, makes 44100
    // bytes.
    EXPECT_EQ(reader.GetLengthInBytes(), 44100u);
    EXPECT_FLOAT_EQ(reader.GetLengthInSeconds(), 1.0f);

    // Asking for more than is left gives the rest, then 0.
    std::vector<char> out(60000);
    EXPECT_EQ(reader.Read(out.data(), static_cast<uint32_t>(out.size())), 44100);
    EXPECT_EQ(std::string(out.data(), 44100), reference);
    EXPECT_FLOAT_EQ(reader.GetReadCursorInSeconds(), 1.0f);
    EXPECT_EQ(reader.Read(out.data(), 100), 0);

    // The stream was read to its end above, so getting the first ten reference bytes again proves
    // that decoding restarted from the beginning.
    ASSERT_TRUE(reader.Rewind());
    EXPECT_EQ(reader.Read(out.data(), 10), 10);
    EXPECT_EQ(std::string(out.data(), 10), reference.substr(0, 10));
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.GetChannelCount(), 0u);
}

TEST(OGGMemoryFile, DataThatIsNotOggVorbisIsRefusedAndHasNoLength)
{
    const std::string wav = SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100));
    const std::string truncated = SoundFixtures::Bytes(SoundFixtures::Ogg(22050, 1, 22050)).substr(0, 60);
    // Covers another format, a stream cut off after 60 bytes and an empty block. A new reader is
    // used each time, so no state carries over.
    for (const std::string& data : {wav, truncated, std::string()})
    {
        OGGMemoryFile reader;
        EXPECT_FALSE(reader.Open(data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(reader.GetChannelCount(), 0u);
        EXPECT_EQ(reader.GetFrequency(), 0u);
        EXPECT_EQ(reader.GetNominalBitRate(), 0);
        EXPECT_EQ(reader.GetLengthInBytes(), 0xFFFFFFFFu);
        EXPECT_EQ(reader.GetLengthInSeconds(), 0.0f);
        EXPECT_EQ(reader.GetReadCursorInSeconds(), 0.0f);
        EXPECT_FALSE(reader.Rewind());
        char out[16];
        // A reader that failed to open gives -1, which keeps it distinct from the 0 returned at
        // the end of a valid stream.
        EXPECT_EQ(reader.Read(out, sizeof(out)), -1);
    }
}

TEST(OGGMemoryFile, CallbacksKeepTheCursorInsideTheBlock)
{
    const char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Row
    {
        uint32_t iStart;
        int64_t iOffset;
        int iWhence;
        uint32_t iCursor;
    };
    // Targets outside the block are clamped: 5 - 9 becomes 0 and offset 30 becomes 10. INT64_MAX
    // from position 5 would overflow a plain signed sum, yet must also end at 10. The unknown
    // origin 7 leaves the cursor at 5.
    const Row rows[] = {
        {5, 3, 0, 3},   {5, 30, 0, 10},        {5, -3, 0, 0},  {5, 2, 1, 7},
        {5, 5, 1, 10},  {5, INT64_MAX, 1, 10}, {5, -9, 1, 0},  {5, -2, 1, 3},
        {5, -4, 2, 10}, {5, 0, 2, 10},         {5, 3, 7, 5},
    };
    for (const Row& row : rows)
    {
        OGGMemoryFile::MemorySource source{reinterpret_cast<const uint8_t*>(bytes), 10, row.iStart};
        EXPECT_EQ(OGGMemoryFile::VorbisSeek(&source, row.iOffset, row.iWhence), 0);
        EXPECT_EQ(source.iCursor, row.iCursor) << row.iOffset << " from " << row.iWhence;
        EXPECT_EQ(OGGMemoryFile::VorbisTell(&source), static_cast<long>(row.iCursor));
    }
    OGGMemoryFile::MemorySource source{reinterpret_cast<const uint8_t*>(bytes), 10, 0};
    char out[8] = {};
    // The count of bytes is returned, not of elements.
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, 2, 3, &source), 6u);
    EXPECT_EQ(out[5], 5);
    // The first read took bytes 0 to 5, so only four of the eight requested remain, starting with
    // value 6. The read after that finds nothing and returns 0.
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, 1, 8, &source), 4u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, 1, 8, &source), 0u);
    EXPECT_EQ(OGGMemoryFile::VorbisClose(&source), 1);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
