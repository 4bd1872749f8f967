/*
 * Tests the engine's zlib and UCL entry points with round trips, streams from other
 * implementations and malformed input. The size argument of each call goes in as the target's
 * capacity and comes back as the number of bytes produced, so it has to be set anew before every
 * call. The zlib tests exchange streams with Python, while the UCL tests get theirs from the UCL
 * library, because the engine refuses to compress in that format. The last test puts each stream
 * directly before an inaccessible page, so that reading too far ends in a fault.
 */
#include "EngineCore/LowLevel/Core/Compressor.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "Tests/EngineCore/LowLevel/Core/ReferenceTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <ucl/ucl.h>
#include <unistd.h>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace QuarrionTest;

namespace
{
// The packed size that n source bytes must never exceed: 4096 bytes may take 4096 + 4 + 32 = 4132.
// Below 1000 bytes the division gives 0, and the constant 32 alone has to hold the zlib header and
// checksum.
uint32_t Bound(size_t n)
{
    return static_cast<uint32_t>(n + n / 1000 + 32);
}

// Fails the calling test if the packed data doesn't fit into Bound(). The check is an EXPECT
// because GoogleTest's fatal assertions can't be used in a function that returns a value; the
// caller therefore gets a vector back even after a failure.
std::vector<uint8_t> CompressZlib(const std::vector<uint8_t>& source)
{
    std::vector<uint8_t> target(Bound(source.size()));
    uint32_t size = static_cast<uint32_t>(target.size());
    EXPECT_TRUE(Compressor::CompressZLIB(source.data(), static_cast<uint32_t>(source.size()), target.data(), &size));
    target.resize(size);
    return target;
}

// Text-like data that compresses well, so matches of every distance appear.
std::vector<uint8_t> Compressible(size_t count)
{
    std::string text;
    // Whole lines are added until the text is long enough, and the return cuts off the surplus;
    // for a count of 0 nothing is added. The two numbers repeat every 37 and 101 lines, so a
    // complete line first recurs after 37 * 101 = 3737 lines, while its parts recur much sooner.
    for (size_t i = 0; text.size() < count; ++i)
        text += "<object name=\"crate" + std::to_string(i % 37) + "\" mass=\"" + std::to_string(i * 7 % 101) + "\"/>\n";
    return std::vector<uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count));
}

// An old-format fixture, made by UCL's own NRV2B compressor.
std::vector<uint8_t> CompressNrv2b(const std::vector<uint8_t>& source)
{
    // The UCL library has to be initialised before its other functions are used.
    EXPECT_EQ(ucl_init(), UCL_E_OK);
    // Data without matches grows, as each literal costs a control bit on top of its byte. That is
    // the eighth added here: 5000 random bytes get 5000 + 625 + 256 = 5881.
    std::vector<uint8_t> target(source.size() + source.size() / 8 + 256);
    ucl_uint size = static_cast<ucl_uint>(target.size());
    // Level 10 is the strongest; the null arguments leave out the progress callback, the
    // configuration and the statistics.
    int result = ucl_nrv2b_99_compress(source.data(), static_cast<ucl_uint>(source.size()), target.data(), &size,
                                       nullptr, 10, nullptr, nullptr);
    EXPECT_EQ(result, UCL_E_OK);
    target.resize(size);
    return target;
}

// Returns the decoder's own result, so callers can check failures too. The buffer keeps its full
// capacity, with zeros where nothing was written, and only *produced tells how much of it is
// output.
bool DecodeUcl(const std::vector<uint8_t>& stream, uint32_t capacity, std::vector<uint8_t>* out, uint32_t* produced)
{
    out->assign(capacity, 0);
    *produced = capacity;
    return Compressor::DecompressUCL(stream.data(), static_cast<uint32_t>(stream.size()), out->data(), produced);
}

// The callback is a plain function without a context argument, so the text has to be kept at
// namespace scope. Storing it as a std::string makes a copy that outlives the call.
std::string lastWarning;
void OnWarning(int, const char* text)
{
    lastWarning = text;
}
}

TEST(Compressor, ZlibRoundTripsAndFitsTheDocumentedBoundForAnyInput)
{
    const size_t sizes[] = {0, 1, 100, 4096, 100000, 1 << 20};
    for (size_t n : sizes)
        for (const std::vector<uint8_t>& source : {RandomBytes(n, static_cast<uint32_t>(n) + 1), Compressible(n)})
        {
            std::vector<uint8_t> packed = CompressZlib(source);
            // Even an empty source gives a few bytes, since a zlib stream has a header and a
            // checksum.
            ASSERT_FALSE(packed.empty()) << n;
            // The spare byte shows that size is lowered from the capacity to the real length, and
            // it keeps data() from being null when n is 0.
            std::vector<uint8_t> unpacked(n + 1);
            uint32_t size = static_cast<uint32_t>(unpacked.size());
            ASSERT_TRUE(Compressor::DecompressZLIB(packed.data(), static_cast<uint32_t>(packed.size()),
                                                   unpacked.data(), &size))
                << n;
            ASSERT_EQ(size, n);
            unpacked.resize(n);
            EXPECT_EQ(unpacked, source) << n;
        }
}

TEST(Compressor, ZlibStreamsAreReadableByPythonAndTheOtherWayRound)
{
    std::vector<uint8_t> source = Compressible(50000);
    std::vector<uint8_t> ours = CompressZlib(source);
    std::string oursPath = TempPath("ours.z");
    std::string plainPath = TempPath("plain.bin");
    std::string theirsPath = TempPath("theirs.z");
    WriteFile(oursPath, ours);
    WriteFile(plainPath, source);
    // The script does both directions in one run: it unpacks the engine's stream and compares it
    // with the plain file, then packs the plain file for the engine to read below.
    std::string output = RunPython(
        "import zlib\n"
        "plain = open('" + plainPath + "', 'rb').read()\n"
        "print(zlib.decompress(open('" + oursPath + "', 'rb').read()) == plain)\n"
        "open('" + theirsPath + "', 'wb').write(zlib.compress(plain, 6))\n");
    EXPECT_EQ(output, "True\n");
    std::vector<uint8_t> theirs = ReadFile(theirsPath);
    // The files go before the fatal assertion below, which would otherwise leave them behind when
    // it fails.
    for (const std::string& path : {oursPath, plainPath, theirsPath})
        unlink(path.c_str());

    std::vector<uint8_t> unpacked(source.size());
    uint32_t size = static_cast<uint32_t>(unpacked.size());
    ASSERT_TRUE(Compressor::DecompressZLIB(theirs.data(), static_cast<uint32_t>(theirs.size()), unpacked.data(), &size));
    EXPECT_EQ(size, source.size());
    EXPECT_EQ(unpacked, source);
}

TEST(Compressor, ZlibRefusesSmallTargetsDamagedStreamsAndEmptySources)
{
    std::vector<uint8_t> source = Compressible(1000);
    std::vector<uint8_t> packed = CompressZlib(source);
    std::vector<uint8_t> target(source.size());

    // One byte too few, 999 for 1000, must be a failure and not a shortened result.
    uint32_t size = static_cast<uint32_t>(source.size() - 1);
    EXPECT_FALSE(Compressor::DecompressZLIB(packed.data(), static_cast<uint32_t>(packed.size()), target.data(), &size));

    std::vector<uint8_t> damaged = packed;
    // The exclusive or with a nonzero value is sure to change the byte. The damage shows either as
    // an invalid deflate code or as a mismatch with the checksum at the end.
    damaged[damaged.size() / 2] ^= 0x55;
    size = static_cast<uint32_t>(target.size());
    EXPECT_FALSE(Compressor::DecompressZLIB(damaged.data(), static_cast<uint32_t>(damaged.size()), target.data(), &size));

    size = static_cast<uint32_t>(target.size());
    // A zlib stream ends with a four-byte checksum, so cutting three bytes leaves all the
    // compressed data in place. The decoder must still insist on a complete stream.
    EXPECT_FALSE(Compressor::DecompressZLIB(packed.data(), static_cast<uint32_t>(packed.size() - 3), target.data(), &size));

    size = static_cast<uint32_t>(target.size());
    EXPECT_FALSE(Compressor::DecompressZLIB(packed.data(), 0, target.data(), &size));

    // The header and checksum alone take 6 of these 10 bytes, which leaves far too little for the
    // 1000 source bytes.
    std::vector<uint8_t> tooSmall(10);
    size = static_cast<uint32_t>(tooSmall.size());
    EXPECT_FALSE(Compressor::CompressZLIB(source.data(), static_cast<uint32_t>(source.size()), tooSmall.data(), &size));
}

TEST(Compressor, DecodesNrv2bStreamsMadeByUcl)
{
    // One byte leaves nothing to match, the longer texts bring many matches, and the random bytes
    // are nearly all literals.
    for (const std::vector<uint8_t>& source : {Compressible(1), Compressible(3000), Compressible(200000),
                                              RandomBytes(5000, 3)})
    {
        std::vector<uint8_t> stream = CompressNrv2b(source);
        std::vector<uint8_t> out;
        uint32_t produced = 0;
        // The capacity is exactly the output size, so the decoder must not ask for any room beyond
        // it.
        ASSERT_TRUE(DecodeUcl(stream, static_cast<uint32_t>(source.size()), &out, &produced)) << source.size();
        EXPECT_EQ(produced, source.size());
        EXPECT_EQ(out, source);
        // Spare capacity is fine.
        ASSERT_TRUE(DecodeUcl(stream, static_cast<uint32_t>(source.size() + 100), &out, &produced));
        EXPECT_EQ(produced, source.size());
    }
}

TEST(Compressor, Nrv2bFailsOnTrailingTruncatedOverflowingAndBackwardInput)
{
    std::vector<uint8_t> source = Compressible(3000);
    std::vector<uint8_t> stream = CompressNrv2b(source);
    std::vector<uint8_t> out;
    uint32_t produced = 0;

    // One extra byte: the whole output arrives, but the result is a failure.
    std::vector<uint8_t> trailing = stream;
    trailing.push_back(0);
    EXPECT_FALSE(DecodeUcl(trailing, 3000, &out, &produced));
    EXPECT_EQ(produced, 3000u);
    out.resize(produced);
    EXPECT_EQ(out, source);

    std::vector<uint8_t> truncated(stream.begin(), stream.end() - 1);
    EXPECT_FALSE(DecodeUcl(truncated, 3000, &out, &produced));
    // The lost byte belongs to the end of the stream, where all the output may have been written
    // already, so a full count is allowed. With half the stream gone, the count must be smaller.
    EXPECT_LE(produced, 3000u);
    truncated.resize(stream.size() / 2);
    EXPECT_FALSE(DecodeUcl(truncated, 3000, &out, &produced));
    EXPECT_LT(produced, 3000u);

    // With one byte of room missing the decoder must stop at the limit, and the count it reports
    // must stay within it.
    EXPECT_FALSE(DecodeUcl(stream, 2999, &out, &produced));
    EXPECT_LE(produced, 2999u);

    // A first control byte that asks for a match 17 bytes back before any output.
    EXPECT_FALSE(DecodeUcl({0x68, 0x10, 0x00, 0x00}, 100, &out, &produced));
    // 0x68 is 0110 1000, read from the top bit: 0 starts a match, 1 turns the offset prefix from 1
    // into 3, and the next 1 ends the prefix. The offset is then (3 - 3) * 256 + 0x10 + 1 = 17,
    // which lies before the start of the output, so nothing may be written.
    EXPECT_EQ(produced, 0u);

    // An empty stream lacks the end marker, so it counts as a failure and not as an empty result.
    EXPECT_FALSE(DecodeUcl({}, 100, &out, &produced));
    EXPECT_EQ(produced, 0u);
}

TEST(Compressor, UclCompressionIsRefusedWithAWarning)
{
    Log::SetWarningCallback(OnWarning);
    std::vector<uint8_t> source = Compressible(100);
    std::vector<uint8_t> target(200);
    uint32_t size = 200;
    EXPECT_FALSE(Compressor::CompressUCL(source.data(), 100, target.data(), &size));
    // The callback is shared by the whole process, so it is taken out again before later tests
    // run. The check above is not fatal, so this line is reached even when it fails.
    Log::SetWarningCallback(nullptr);
    EXPECT_EQ(lastWarning, "UCL compression not supported anymore, use ZLIB instead...");
}

// Old pack entries come from outside: however a stream is cut or damaged, decoding it
// must never read past its last byte. The source sits right before an unmapped page.
TEST(Compressor, Nrv2bNeverReadsPastTheEndOfADamagedStream)
{
    const size_t page = static_cast<size_t>(getpagesize());
    uint8_t* pages = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Taking all access from the second page makes any read at or after end raise a signal at
    // once.
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    uint8_t* end = pages + page;

    std::vector<uint8_t> stream = CompressNrv2b(Compressible(20000));
    // Each stream is copied so that it finishes at end, so it has to fit into the first page.
    ASSERT_LT(stream.size(), page);
    std::vector<uint8_t> out(20000);
    // Tries each proper prefix, including the empty one. The full length is left out because it
    // would decode successfully.
    for (size_t n = 0; n < stream.size(); ++n)
    {
        // Starting at end - n puts the last byte right against the inaccessible page. For n = 0
        // the source pointer is end itself, so reading even one byte would fault.
        std::memcpy(end - n, stream.data(), n);
        uint32_t produced = 20000;
        EXPECT_FALSE(Compressor::DecompressUCL(end - n, static_cast<uint32_t>(n), out.data(), &produced)) << n;
    }
    std::vector<uint8_t> noise = RandomBytes(200 * 64, 9);
    // Each round has its own 64 bytes of noise and uses the first i % 64 of them: round 70 takes 6
    // bytes from offset 4480.
    for (size_t i = 0; i < 200; ++i)
    {
        size_t n = i % 64;
        std::memcpy(end - n, noise.data() + i * 64, n);
        uint32_t produced = 20000;
        // The result is not checked, since noise could happen to form a valid stream. What matters
        // is that nothing faults and that the count stays within the capacity.
        Compressor::DecompressUCL(end - n, static_cast<uint32_t>(n), out.data(), &produced);
        EXPECT_LE(produced, 20000u);
    }
    munmap(pages, 2 * page);
}
