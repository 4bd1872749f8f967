/*
 * Pins down how a growable byte buffer manages its storage, edits its bytes, applies a repeating
 * XOR key and moves data to and from files. Most tests build a small buffer from text, perform one
 * operation and compare content, size and capacity, since the capacity shows whether a block was
 * reused or replaced. Failing calls are observed through a warning callback that fills a shared
 * list. File loading is checked on real files and on an in-memory stream that records each read.
 */
#include "EngineCore/LowLevel/Core/Buffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Tests/EngineCore/LowLevel/Core/ReferenceTools.h"

#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace QuarrionTest;

namespace
{
// The length comes from the data size and not from a terminator, so zero bytes inside the data
// count in comparisons.
std::string Content(const Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetDataSize());
}

// The terminator is not copied, and a first block gets exactly the size needed, so the capacity
// equals the length of the text. Several tests rely on that.
Buffer Make(const char* text)
{
    Buffer buffer;
    buffer.AddData(static_cast<uint32_t>(std::strlen(text)), text);
    return buffer;
}

// The callback receives no user pointer, so the messages collect here as "category:text". A test
// that reads the list clears it first.
std::vector<std::string> aWarnings;
void OnWarning(int category, const char* text)
{
    aWarnings.push_back(std::to_string(category) + ":" + text);
}
}

TEST(Buffer, AppendingGrowsTheStorageByHalfItsSizeOrToTheSizeNeeded)
{
    Buffer buffer;
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    // The counters cover the whole process, so the test takes them before the first append and
    // compares differences.
    uint32_t blocks = Memory::GetAllocCount();
    uint32_t bytes = Memory::GetAllocSize();
    // Each step takes the larger of the size needed and one and a half times the old capacity,
    // rounded down. From 1, half adds nothing, so the 2 bytes needed decide; from 4 it grows to 4
    // + 2 = 6, which also holds the sixth byte, and the seventh gives 6 + 3 = 9.
    const uint32_t capacities[] = {1, 2, 3, 4, 6, 6, 9};
    for (uint32_t i = 1; i <= 7; ++i)
    {
        uint8_t byte = static_cast<uint8_t>('a' + i - 1);
        ASSERT_TRUE(buffer.AddData(1, &byte));
        EXPECT_EQ(buffer.GetCapacity(), capacities[i - 1]) << i;
        EXPECT_EQ(buffer.GetDataSize(), i);
    }
    EXPECT_EQ(Content(buffer), "abcdefg");
    // One block: the nine bytes behind the 16-byte header.
    EXPECT_EQ(Memory::GetAllocCount(), blocks + 1);
    EXPECT_EQ(Memory::GetAllocSize(), bytes + 9 + Buffer::kHeaderSize);
    // The data is aligned for any element type.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 16, 0u);

    // A write that needs more than half again gets exactly what it needs; so does the
    // first block, and a hole or a write past the end grows the same way.
    EXPECT_TRUE(buffer.AddData(40, nullptr));
    // 7 + 40 = 47 bytes are needed, while half again of 9 would be only 13.
    EXPECT_EQ(buffer.GetCapacity(), 47u);
    EXPECT_TRUE(buffer.InsertHoleAt(1, 0));
    // The hole needs 48 bytes, but 47 + 23 = 70 is larger and wins.
    EXPECT_EQ(buffer.GetCapacity(), 70u);
    EXPECT_TRUE(buffer.WriteDataAt(1, "z", 70));
    // Writing one byte at offset 70 needs 71 bytes, and 70 + 35 = 105 wins again.
    EXPECT_EQ(buffer.GetCapacity(), 105u);
    // The hole at offset 0 moved the old content up by one byte.
    EXPECT_EQ(std::memcmp(buffer.GetData() + 1, "abcdefg", 7), 0);
}

TEST(Buffer, LongRunsOfAppendsTakeLinearTime)
{
    // Appending n small records copies each byte a bounded number of times, so sixteen
    // times the bytes take about sixteen times as long (about 256 times when every
    // append copies the whole block).
    auto fill = [](uint32_t records) {
        Buffer buffer;
        // Eleven characters and the terminator make 12 bytes, all of which are appended.
        const char record[12] = "0123456789a";
        for (uint32_t i = 0; i < records; ++i)
            buffer.AddData(sizeof(record), record);
        return buffer.GetDataSize();
    };
    const uint32_t counts[2] = {1000, 16000};
    auto time = [&](int k) {
        const uint32_t records = counts[k];
        return Quarrion::Tests::ShortestSeconds([&] { EXPECT_EQ(fill(records), records * 12u); }, 5);
    };
    const auto times = Quarrion::Tests::ShortestInTurns(64.0, 0.05, time);
    // The factor 64 lies between the 16 expected of linear growth and the 256 of quadratic growth.
    // The added 0.05 s keeps timer noise on the short run from failing the test.
    EXPECT_LT(times.fSecond, 64 * times.fFirst + 0.05) << times.fFirst << " s against " << times.fSecond << " s";
}

TEST(Buffer, AddDataOfNothingOrOfNullSource)
{
    Buffer buffer = Make("abc");
    EXPECT_TRUE(buffer.AddData(0, "zz"));
    EXPECT_EQ(Content(buffer), "abc");
    // A null source extends the data by 8 bytes without defining their values, so only the first
    // three bytes are compared below. The 3 + 8 = 11 bytes exceed half again of 3, so the capacity
    // is exact.
    EXPECT_TRUE(buffer.AddData(8, nullptr));
    EXPECT_EQ(buffer.GetDataSize(), 11u);
    EXPECT_EQ(buffer.GetCapacity(), 11u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "abc", 3), 0);
}

TEST(Buffer, ReserveFreeExtraAndRemoveLeftManageTheStorage)
{
    Buffer buffer;
    EXPECT_TRUE(buffer.Reserve(0));
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_TRUE(buffer.Reserve(100));
    EXPECT_EQ(buffer.GetCapacity(), 100u);
    // Reserving less than the current capacity succeeds and does not shrink the block.
    EXPECT_TRUE(buffer.Reserve(50));
    EXPECT_EQ(buffer.GetCapacity(), 100u);
    buffer.AddData(10, "0123456789");
    EXPECT_EQ(buffer.GetCapacity(), 100u);

    buffer.RemoveLeft(3);
    EXPECT_EQ(Content(buffer), "3456789");
    // Removing more than the 7 bytes left empties the buffer but keeps its block.
    buffer.RemoveLeft(1000);
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 100u);
    // With no data left, freeing the extra space releases the whole block, so the pointer becomes
    // null.
    EXPECT_TRUE(buffer.FreeExtra());
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);

    buffer.AddData(4, "abcd");
    buffer.Reserve(64);
    EXPECT_TRUE(buffer.FreeExtra());
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_EQ(Content(buffer), "abcd");
    // Reallocating below the data size cuts the data to fit.
    EXPECT_TRUE(buffer.Realloc(2));
    EXPECT_EQ(Content(buffer), "ab");
    // Setting the size to zero only changes the count; the block of 2 bytes stays.
    EXPECT_TRUE(buffer.SetDataSize(0));
    EXPECT_EQ(buffer.GetCapacity(), 2u);
}

TEST(Buffer, InsertAndWriteAtOffsets)
{
    Buffer buffer = Make("abcdef");
    // The arguments are size, source and offset, so three bytes go in before offset 2 and "cdef"
    // moves up.
    EXPECT_TRUE(buffer.InsertDataAt(3, "XYZ", 2));
    EXPECT_EQ(Content(buffer), "abXYZcdef");
    // An offset equal to the data size is still valid and appends.
    EXPECT_TRUE(buffer.InsertDataAt(2, "!!", buffer.GetDataSize()));
    EXPECT_EQ(Content(buffer), "abXYZcdef!!");
    EXPECT_TRUE(buffer.InsertDataAt(1, "<", 0));
    EXPECT_EQ(Content(buffer), "<abXYZcdef!!");
    // Unlike AddData, an insert refuses a null source, unless the size is zero.
    EXPECT_FALSE(buffer.InsertDataAt(4, nullptr, 0));
    EXPECT_TRUE(buffer.InsertDataAt(0, nullptr, 0));
    EXPECT_EQ(Content(buffer), "<abXYZcdef!!");

    EXPECT_TRUE(buffer.InsertHoleAt(2, 1));
    EXPECT_EQ(buffer.GetDataSize(), 14u);
    // The bytes of a new hole have no defined value, so the test fills them before comparing the
    // content.
    std::memcpy(buffer.GetData() + 1, "__", 2);
    EXPECT_EQ(Content(buffer), "<__abXYZcdef!!");
    EXPECT_TRUE(buffer.InsertHoleAt(0, 3));
    EXPECT_EQ(buffer.GetDataSize(), 14u);

    EXPECT_TRUE(buffer.WriteDataAt(3, "123", 0));
    EXPECT_EQ(Content(buffer), "123abXYZcdef!!");
    // The write covers offsets 12 to 15 of 14 bytes, so it overwrites "!!" and extends the data by
    // two.
    EXPECT_TRUE(buffer.WriteDataAt(4, "tail", 12));
    EXPECT_EQ(Content(buffer), "123abXYZcdeftail");
    EXPECT_FALSE(buffer.WriteDataAt(1, nullptr, 0));
    EXPECT_TRUE(buffer.WriteDataAt(0, nullptr, 0));
}

TEST(Buffer, WritePastTheEndMakesTheGapPartOfTheData)
{
    Buffer buffer = Make("01234567");
    // Offsets 8 and 9 become data although nothing wrote them, so only the bytes around the gap
    // are compared. The size is 10 + 4 = 14.
    EXPECT_TRUE(buffer.WriteDataAt(4, "abcd", 10));
    EXPECT_EQ(buffer.GetDataSize(), 14u);
    EXPECT_EQ(buffer.GetCapacity(), 14u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "01234567", 8), 0);
    EXPECT_EQ(std::memcmp(buffer.GetData() + 10, "abcd", 4), 0);
}

TEST(Buffer, RemoveMidAndMid)
{
    Buffer buffer = Make("0123456789");
    Buffer part;
    // The range runs from the first offset up to, but not including, the second: 2 to 6 gives four
    // bytes.
    EXPECT_TRUE(buffer.Mid(2, 6, part));
    EXPECT_EQ(Content(part), "2345");
    EXPECT_EQ(part.GetCapacity(), 4u);
    // An empty range is valid; it empties the destination but leaves its block in place.
    EXPECT_TRUE(buffer.Mid(5, 5, part));
    EXPECT_EQ(part.GetDataSize(), 0u);
    EXPECT_EQ(part.GetCapacity(), 4u);

    EXPECT_TRUE(buffer.RemoveMid(2, 6));
    EXPECT_EQ(Content(buffer), "016789");
    EXPECT_TRUE(buffer.RemoveMid(3, 3));
    EXPECT_EQ(Content(buffer), "016789");
    EXPECT_TRUE(buffer.RemoveMid(4, 6));
    EXPECT_EQ(Content(buffer), "0167");
    // Removing bytes closes the gap within the block, so the capacity of 10 survives all three
    // calls.
    EXPECT_EQ(buffer.GetCapacity(), 10u);
}

TEST(Buffer, FindDataFindsTheFirstOccurrenceFromStart)
{
    Buffer buffer = Make("abcabcxy");
    // The result counts from the beginning of the data and not from the start offset: "abc"
    // searched from 1 is found at 3. A start at the end of the data and a pattern longer than the
    // data both give kNotFound.
    const struct
    {
        const char* pattern;
        uint32_t start;
        uint32_t expected;
    } cases[] = {
        {"abc", 0, 0}, {"abc", 1, 3}, {"abc", 4, Buffer::kNotFound}, {"xy", 0, 6}, {"xy", 6, 6},
        {"xy", 7, Buffer::kNotFound}, {"y", 8, Buffer::kNotFound}, {"abcabcxyz", 0, Buffer::kNotFound},
        {"cx", 0, 5}, {"q", 0, Buffer::kNotFound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buffer.FindData(static_cast<uint32_t>(std::strlen(c.pattern)), c.pattern, c.start), c.expected)
            << c.pattern << " from " << c.start;
    EXPECT_EQ(buffer.FindData(2, nullptr, 0), Buffer::kNotFound);
    EXPECT_EQ(Buffer().FindData(1, "a", 0), Buffer::kNotFound);
}

TEST(Buffer, ApplyKeyTwiceRestoresTheBytes)
{
    std::vector<uint8_t> original = RandomBytes(1001, 5);
    Buffer buffer;
    buffer.AddData(static_cast<uint32_t>(original.size()), original.data());
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    // The arguments are key length, key, start, count and phase. The huge count is cut at the end
    // of the data, so it means everything from the start on.
    buffer.ApplyKey(4, key, 0, 0xFFFFFFFF, 0);
    // Without this check an ApplyKey that did nothing would also pass the final comparison.
    EXPECT_NE(std::memcmp(buffer.GetData(), original.data(), original.size()), 0);
    for (uint32_t i = 0; i < original.size(); ++i)
        ASSERT_EQ(buffer.GetData()[i], original[i] ^ key[i % 4]) << i;
    buffer.ApplyKey(4, key, 0, 0xFFFFFFFF, 0);
    EXPECT_EQ(std::memcmp(buffer.GetData(), original.data(), original.size()), 0);
}

TEST(Buffer, ApplyKeyStartsAtThePhaseAndStopsAtTheEnd)
{
    Buffer buffer;
    // XOR with zero bytes leaves the key bytes themselves in the buffer, which makes the phase
    // visible.
    buffer.AddData(6, "\0\0\0\0\0\0");
    const uint8_t key[4] = {1, 2, 3, 4};
    // Starting at byte 1 with phase 1, the five bytes up to the end get key[1], key[2], key[3],
    // key[0] and key[1], which is 2, 3, 4, 1, 2.
    buffer.ApplyKey(4, key, 1, 100, 1);
    const uint8_t expected[6] = {0, 2, 3, 4, 1, 2};
    EXPECT_EQ(std::memcmp(buffer.GetData(), expected, 6), 0);
    // A start at the end of the data changes nothing.
    buffer.ApplyKey(4, key, 6, 100, 0);
    // Phase 2 applies 3 and 4 to the first two bytes: 0 ^ 3 = 3 and 2 ^ 4 = 6.
    buffer.ApplyKey(4, key, 0, 2, 2);
    const uint8_t expected2[6] = {3, 6, 3, 4, 1, 2};
    EXPECT_EQ(std::memcmp(buffer.GetData(), expected2, 6), 0);
}

TEST(Buffer, ApplyKeyMatchesAByteAtATimeXorForEveryKeyLengthPhaseAndStart)
{
    const std::vector<uint8_t> original = RandomBytes(300, 9);
    const uint8_t key[9] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    struct Case { uint32_t start, count; };
    // The runs start at odd offsets, stay shorter than or just around eight bytes, or reach past
    // the end: 290 with a count of 100 touches only the last 10 bytes.
    const Case cases[] = {{0, 300}, {1, 7}, {3, 8}, {5, 9}, {13, 200}, {290, 100}, {299, 1}};
    for (uint32_t keyLength = 1; keyLength <= 9; ++keyLength)
        for (uint32_t phase : {0u, 1u, 3u, 7u, 11u})
            for (const Case& c : cases)
            {
                Buffer buffer;
                buffer.AddData(static_cast<uint32_t>(original.size()), original.data());
                buffer.ApplyKey(keyLength, key, c.start, c.count, phase);
                std::vector<uint8_t> expected = original;
                // The phase is reduced by the key length first, so phase 11 with a 9-byte key
                // starts at key[2].
                for (uint32_t i = 0, k = phase % keyLength; i < c.count && c.start + i < expected.size(); ++i, k = (k + 1) % keyLength)
                    expected[c.start + i] ^= key[k];
                ASSERT_EQ(std::memcmp(buffer.GetData(), expected.data(), expected.size()), 0)
                    << "key " << keyLength << " phase " << phase << " start " << c.start << " count " << c.count;
            }
}

TEST(Buffer, AssignmentCopiesTheBytes)
{
    Buffer target = Make("fghij");
    Buffer source = Make("abcde");
    const uint8_t* storage = target.GetData();
    target = source;
    EXPECT_EQ(Content(target), "abcde");
    // Five bytes fit the five already allocated, so the assignment reuses the block.
    EXPECT_EQ(target.GetData(), storage);

    target = Make("longer text");
    EXPECT_EQ(Content(target), "longer text");
    EXPECT_EQ(target.GetCapacity(), 11u);

    target = Buffer();
    EXPECT_EQ(target.GetDataSize(), 0u);
    // Assigning a buffer without storage drops the target's block too, unlike SetDataSize(0),
    // which keeps it.
    EXPECT_EQ(target.GetCapacity(), 0u);

    Buffer copy(source);
    EXPECT_EQ(Content(copy), "abcde");
    EXPECT_NE(copy.GetData(), source.GetData());
}

TEST(Buffer, AssigningABufferToItselfKeepsIt)
{
    Buffer buffer = Make("keep me");
    Buffer& alias = buffer;
    // An assignment that released the target's block before copying would lose the bytes it is
    // about to read.
    buffer = alias;
    EXPECT_EQ(Content(buffer), "keep me");
}

TEST(Buffer, SizesNoBlockCanHoldFailWithAWarningAndChangeNothing)
{
    Log::SetWarningCallback(OnWarning);
    aWarnings.clear();
    Buffer buffer = Make("abc");
    // The requested size plus the 16-byte header does not fit in 32 bits.
    EXPECT_FALSE(buffer.Realloc(0xFFFFFFF8u));
    EXPECT_FALSE(buffer.Reserve(0xFFFFFFFFu));
    // In 32 bits 3 + 0xFFFFFFFE wraps to 1, which would seem to fit the 3 bytes present. The next
    // two calls wrap in the same way, to 2 and to 1, so the sum must be checked before it is
    // compared with the capacity.
    EXPECT_FALSE(buffer.AddData(0xFFFFFFFEu, nullptr));
    EXPECT_FALSE(buffer.WriteDataAt(4, "wxyz", 0xFFFFFFFEu));
    EXPECT_FALSE(buffer.InsertHoleAt(0xFFFFFFFEu, 1));
    // The callback is global state, so it is removed before the checks and later tests do not
    // write into the list.
    Log::SetWarningCallback(nullptr);
    EXPECT_EQ(Content(buffer), "abc");
    EXPECT_EQ(buffer.GetCapacity(), 3u);
    ASSERT_EQ(aWarnings.size(), 5u);
    // The message names the size asked for, 0xFFFFFFF8, without the header.
    EXPECT_EQ(aWarnings[0], "0:Not enough memory to allocate buffer (4294967288 bytes requested)");
}

TEST(Buffer, ArgumentsOutsideTheDataAreRefusedInEveryBuild)
{
    // Sizes and offsets that come from files and scripts: each call logs, fails and
    // leaves the buffer as it was, whether or not assertions are compiled in.
    struct Case
    {
        const char* sLabel;
        // Lambdas without captures convert to this plain function pointer, so each case can hold
        // its own call. Cases that need no destination ignore it.
        bool (*pCall)(Buffer& buffer, Buffer& destination);
    };
    const Case cases[] = {
        {"SetDataSize past the capacity", [](Buffer& b, Buffer&) { return b.SetDataSize(b.GetCapacity() + 1); }},
        {"InsertHoleAt past the data", [](Buffer& b, Buffer&) { return b.InsertHoleAt(2, 7); }},
        {"InsertDataAt past the data", [](Buffer& b, Buffer&) { return b.InsertDataAt(2, "xy", 0xFFFFFFF0u); }},
        {"RemoveMid reversed", [](Buffer& b, Buffer&) { return b.RemoveMid(4, 2); }},
        {"RemoveMid past the data", [](Buffer& b, Buffer&) { return b.RemoveMid(2, 7); }},
        {"Mid reversed", [](Buffer& b, Buffer& d) { return b.Mid(5, 1, d); }},
        {"Mid past the data", [](Buffer& b, Buffer& d) { return b.Mid(0, 0xFFFFFFFFu, d); }},
    };
    Log::SetWarningCallback(OnWarning);
    for (const Case& c : cases)
    {
        aWarnings.clear();
        Buffer buffer = Make("abcdef");
        // Two spare bytes make capacity and data size differ. Offset 7 then lies inside the block
        // but outside the 6 bytes of data, and must still be refused.
        ASSERT_TRUE(buffer.Reserve(8));
        Buffer destination = Make("kept");
        EXPECT_FALSE(c.pCall(buffer, destination)) << c.sLabel;
        EXPECT_EQ(Content(buffer), "abcdef") << c.sLabel;
        EXPECT_EQ(buffer.GetCapacity(), 8u) << c.sLabel;
        EXPECT_EQ(Content(destination), "kept") << c.sLabel;
        ASSERT_EQ(aWarnings.size(), 1u) << c.sLabel;
        // Searching backwards from position 0 can only match at the very beginning, so this tests
        // the prefix. The category is 1 here, against 0 for a failed allocation.
        EXPECT_EQ(aWarnings[0].rfind("1:Buffer::", 0), 0u) << aWarnings[0];
    }
    Log::SetWarningCallback(nullptr);
}

class BufferFileTest : public testing::Test
{
protected:
    // TearDown also runs after a failed ASSERT, so the file does not outlive the test.
    void TearDown() override { unlink(sPath.c_str()); }
    std::string sPath = TempPath("buffer.bin");
};

TEST_F(BufferFileTest, LoadsWholeFilesAndRanges)
{
    std::vector<uint8_t> bytes = RandomBytes(1300000, 11);
    WriteFile(sPath, bytes);
    Buffer buffer;
    ASSERT_TRUE(buffer.LoadFromFile(sPath.c_str(), 0, 0));
    ASSERT_EQ(buffer.GetDataSize(), bytes.size());
    EXPECT_EQ(std::memcmp(buffer.GetData(), bytes.data(), bytes.size()), 0);

    // A size of 0 means up to the end of the file, and a larger size than remains is cut: 100
    // bytes from 1299990 give 10. An offset exactly at the end succeeds with no data.
    const struct
    {
        uint32_t offset;
        uint32_t size;
        uint32_t expected;
    } cases[] = {{1000, 0, 1299000}, {1000, 50, 50}, {1299990, 100, 10}, {5, 1300000, 1299995}, {1300000, 0, 0},
                 {1300000, 7, 0}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(buffer.LoadFromFile(sPath.c_str(), c.offset, c.size)) << c.offset << " " << c.size;
        ASSERT_EQ(buffer.GetDataSize(), c.expected) << c.offset << " " << c.size;
        EXPECT_EQ(std::memcmp(buffer.GetData(), bytes.data() + c.offset, c.expected), 0);
    }
    // One byte past the end is an error, and the bytes of the previous load are gone as well.
    EXPECT_FALSE(buffer.LoadFromFile(sPath.c_str(), 1300001, 0));
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    // The casts select between the path and the stream overload, which a bare nullptr could not
    // do.
    EXPECT_FALSE(buffer.LoadFromFile(static_cast<const char*>(nullptr), 0, 0));
    EXPECT_FALSE(buffer.LoadFromFile(static_cast<FILE*>(nullptr), 0, 0));
    EXPECT_FALSE(buffer.LoadFromFile((sPath + ".missing").c_str(), 0, 0));
}

namespace
{
// An unbuffered stdio stream over memory that records, for every absolute seek, how
// many bytes were read from there before the next one; it can claim to be longer than
// the bytes it has.
struct RecordingStream
{
    std::vector<uint8_t> aBytes;
    // Only seeks relative to the end use this value, so it is the size a caller measures, while
    // Read stops at the real bytes.
    size_t iClaimedSize = 0;
    size_t iPosition = 0;
    std::vector<std::pair<size_t, size_t>> aReadsBySeek;

    // The (offset, bytes read) of the seeks that were followed by reading.
    std::vector<std::pair<size_t, size_t>> Reads() const
    {
        std::vector<std::pair<size_t, size_t>> reads;
        for (const auto& entry : aReadsBySeek)
            if (entry.second)
                reads.push_back(entry);
        return reads;
    }

    static ssize_t Read(void* cookie, char* out, size_t size)
    {
        auto* self = static_cast<RecordingStream*>(cookie);
        // The comparison comes first because the position may lie past the bytes, where the
        // unsigned subtraction would wrap. Returning 0 then signals the end of the file.
        size_t available = self->iPosition < self->aBytes.size() ? self->aBytes.size() - self->iPosition : 0;
        size_t n = std::min(size, available);
        std::memcpy(out, self->aBytes.data() + self->iPosition, n);
        self->iPosition += n;
        // Bytes read are credited to the latest absolute seek; reads before the first one are not
        // recorded.
        if (!self->aReadsBySeek.empty())
            self->aReadsBySeek.back().second += n;
        return static_cast<ssize_t>(n);
    }
    static int Seek(void* cookie, off64_t* offset, int whence)
    {
        auto* self = static_cast<RecordingStream*>(cookie);
        off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(self->iPosition)
                                                                   : static_cast<off64_t>(self->iClaimedSize);
        self->iPosition = static_cast<size_t>(base + *offset);
        // Relative seeks and seeks to the end open no entry, so measuring the size with them
        // leaves no trace in the list.
        if (whence == SEEK_SET)
            self->aReadsBySeek.push_back({self->iPosition, 0});
        *offset = static_cast<off64_t>(self->iPosition);
        return 0;
    }
    FILE* Open()
    {
        // The stream only borrows this object, which must outlive the returned FILE. The caller
        // closes the FILE.
        FILE* file = fopencookie(this, "rb", {Read, nullptr, Seek, nullptr});
        // With stdio buffering the recorded reads would follow the library's buffer and not the
        // sizes the loader asks for.
        setvbuf(file, nullptr, _IONBF, 0);
        return file;
    }
};
}

TEST(Buffer, LoadsInReadsOfAtMost512KiB)
{
    RecordingStream stream;
    stream.aBytes = RandomBytes(1300000, 12);
    stream.iClaimedSize = stream.aBytes.size();
    FILE* file = stream.Open();
    Buffer buffer;
    ASSERT_TRUE(buffer.LoadFromFile(file, 0, 0));
    std::fclose(file);
    using Reads = std::vector<std::pair<size_t, size_t>>;
    // Two full reads of 524288 bytes reach 1048576, which leaves 251424. Each part follows its own
    // absolute seek.
    EXPECT_EQ(stream.Reads(), (Reads{{0, 524288}, {524288, 524288}, {1048576, 251424}}));
    ASSERT_EQ(buffer.GetDataSize(), 1300000u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), stream.aBytes.data(), 1300000), 0);
}

TEST(Buffer, AFileThatEndsEarlyKeepsWhatWasRead)
{
    RecordingStream stream;
    stream.aBytes = RandomBytes(600000, 13);
    stream.iClaimedSize = 2000000;
    FILE* file = stream.Open();
    Buffer buffer;
    ASSERT_TRUE(buffer.LoadFromFile(file, 0, 0));
    using Reads = std::vector<std::pair<size_t, size_t>>;
    // The second read returns only 600000 - 524288 = 75712 bytes, and loading stops there instead
    // of trying the rest of the claimed 2000000. The data size is then what arrived.
    EXPECT_EQ(stream.Reads(), (Reads{{0, 524288}, {524288, 75712}}));
    EXPECT_EQ(__FSIZE(file), 2000000u);
    std::fclose(file);
    ASSERT_EQ(buffer.GetDataSize(), 600000u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), stream.aBytes.data(), 600000), 0);
}

TEST_F(BufferFileTest, FsizeKeepsThePositionAndFreadReadsAtAnOffset)
{
    WriteFile(sPath, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    FILE* file = std::fopen(sPath.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // A position away from both ends shows that measuring the size puts it back.
    std::fseek(file, 3, SEEK_SET);
    EXPECT_EQ(__FSIZE(file), 9u);
    EXPECT_EQ(std::ftell(file), 3);
    uint8_t pair[2][2] = {};
    // The arguments are destination, element size, element count, file and offset, and the result
    // counts elements. Offset 4 gives the bytes 5 to 8 as two pairs.
    EXPECT_EQ(__FREAD(pair, 2, 2, file, 4), 2u);
    EXPECT_EQ(pair[0][0], 5);
    EXPECT_EQ(pair[1][1], 8);
    // Only two bytes remain from offset 7, which is one whole element.
    EXPECT_EQ(__FREAD(pair, 2, 2, file, 7), 1u);
    std::fclose(file);
    EXPECT_EQ(__FSIZE(nullptr), 0u);
}

// Where the file's descriptor cannot give the size as the stream sees it, the size is
// still measured by the seek to the end, with its effects: pending output reaches the
// file first, and the end mark is cleared, so a file that grew after its end was met
// reads on. A pipe, which cannot seek, measures 0.
TEST_F(BufferFileTest, FsizeSeeksWhereTheDescriptorCannotAnswer)
{
    FILE* writing = std::fopen(sPath.c_str(), "wb+");
    ASSERT_NE(writing, nullptr);
    ASSERT_EQ(std::fwrite("0123456789", 1, 10, writing), 10u);
    // The ten bytes may still sit in the stream's buffer, where the descriptor would not count
    // them.
    EXPECT_EQ(__FSIZE(writing), 10u);
    EXPECT_EQ(std::ftell(writing), 10);
    std::fclose(writing);

    FILE* reading = std::fopen(sPath.c_str(), "rb");
    ASSERT_NE(reading, nullptr);
    char bytes[16] = {};
    // Asking for 16 bytes of 10 makes the stream meet the end and set its end mark.
    ASSERT_EQ(std::fread(bytes, 1, sizeof(bytes), reading), 10u);
    ASSERT_TRUE(std::feof(reading));
    FILE* appending = std::fopen(sPath.c_str(), "ab");
    ASSERT_NE(appending, nullptr);
    ASSERT_EQ(std::fwrite("abc", 1, 3, appending), 3u);
    std::fclose(appending);
    EXPECT_EQ(__FSIZE(reading), 13u);
    EXPECT_FALSE(std::feof(reading));
    ASSERT_EQ(std::fread(bytes, 1, sizeof(bytes), reading), 3u);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    std::fclose(reading);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "xy", 2), 2);
    FILE* piped = fdopen(ends[0], "rb");
    ASSERT_NE(piped, nullptr);
    EXPECT_EQ(__FSIZE(piped), 0u);
    // The byte is still there, so measuring the pipe consumed nothing.
    EXPECT_EQ(std::fgetc(piped), 'x');
    // Closing the stream also closes ends[0], so only the writing end is left to close.
    std::fclose(piped);
    close(ends[1]);
}

TEST_F(BufferFileTest, DumpsAndAppendsTheData)
{
    Buffer empty;
    // Dumping an empty buffer succeeds and leaves an empty file.
    ASSERT_TRUE(empty.DumpToFile(sPath.c_str()));
    EXPECT_TRUE(ReadFile(sPath).empty());

    Buffer first = Make("hello ");
    Buffer second = Make("world");
    ASSERT_TRUE(first.DumpToFile(sPath.c_str()));
    ASSERT_TRUE(second.AppendToFile(sPath.c_str()));
    std::vector<uint8_t> content = ReadFile(sPath);
    EXPECT_EQ(std::string(content.begin(), content.end()), "hello world");
    // The shorter text replaces all eleven bytes; a dump that did not truncate would leave the old
    // tail behind.
    ASSERT_TRUE(second.DumpToFile(sPath.c_str()));
    content = ReadFile(sPath);
    EXPECT_EQ(std::string(content.begin(), content.end()), "world");

    EXPECT_FALSE(first.DumpToFile(nullptr));
    EXPECT_FALSE(first.AppendToFile(nullptr));
    // The path runs through a regular file as if it were a folder, so the open must fail.
    EXPECT_FALSE(first.DumpToFile((sPath + "/no/such/folder").c_str()));
    // A full device takes the open but not the bytes: a short write is a failure.
    EXPECT_FALSE(first.DumpToFile("/dev/full"));
    EXPECT_FALSE(first.AppendToFile("/dev/full"));
}
