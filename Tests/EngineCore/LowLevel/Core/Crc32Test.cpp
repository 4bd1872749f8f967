/*
 * Compares the engine's CRC-32 with fixed known values, with the zlib library and with Python's
 * zlib and binascii modules. Compute has one form for null-terminated text and one for a length
 * with a pointer, and both are held to the same results. The Python test passes its block through
 * a temporary file and reads the printed sums back in the order in which the script prints them.
 */
#include "EngineCore/LowLevel/Core/Crc32.h"

#include "Tests/EngineCore/LowLevel/Core/ReferenceTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <zlib.h>

using namespace Quarrion::EngineCore;
using namespace QuarrionTest;

TEST(Crc32, CheckValueOfTheStandardCrc)
{
    Crc32::Init();
    // The usual check value of CRC-32 is the sum of these nine digits.
    EXPECT_EQ(Crc32::Compute("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32::Compute(9, "123456789"), 0xCBF43926u);
}

TEST(Crc32, EmptyAndNullGiveZero)
{
    EXPECT_EQ(Crc32::Compute(""), 0u);
    EXPECT_EQ(Crc32::Compute(nullptr), 0u);
    // A length of 0 gives 0 even when the pointer leads to text.
    EXPECT_EQ(Crc32::Compute(0, "abc"), 0u);
    EXPECT_EQ(Crc32::Compute(0, nullptr), 0u);
}

TEST(Crc32, TextAndByteFormsAgreeWithZlib)
{
    // The bytes 0xE9 are negative where char is signed, so they catch a table index made without a
    // cast to unsigned.
    const char* texts[] = {"a", "Scene01", "textures/sky_day.dds", "\xE9t\xE9", "The quick brown fox jumps over the lazy dog",
                           "0"};
    for (const char* text : texts)
    {
        uint32_t length = static_cast<uint32_t>(std::strlen(text));
        uint32_t expected = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text), length));
        EXPECT_EQ(Crc32::Compute(text), expected) << text;
        EXPECT_EQ(Crc32::Compute(length, text), expected) << text;
    }
    EXPECT_EQ(Crc32::Compute("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, RandomBlocksAgreeWithZlibAtEveryLengthAndAlignment)
{
    // Must cover the largest offset plus the longest length, 3 + 65537 = 65540 bytes.
    std::vector<uint8_t> bytes = RandomBytes(70000, 7);
    const uint32_t lengths[] = {1, 2, 3, 7, 8, 15, 16, 31, 64, 255, 256, 1000, 4096, 65537};
    // Four successive offsets meet every alignment within a 32-bit word.
    for (uint32_t offset = 0; offset < 4; ++offset)
        for (uint32_t length : lengths)
            EXPECT_EQ(Crc32::Compute(length, bytes.data() + offset),
                      static_cast<uint32_t>(crc32(0, bytes.data() + offset, length)))
                << offset << " " << length;
}

// Python's zlib and binascii are written apart from ours: they must agree on random
// blocks and on names run through the text form.
TEST(Crc32, AgreesWithPythonZlibAndBinascii)
{
    std::vector<uint8_t> bytes = RandomBytes(100000, 42);
    std::string path = TempPath("crc.bin");
    WriteFile(path, bytes);
    std::string output = RunPython(
        "import zlib, binascii\n"
        "data = open('" + path + "', 'rb').read()\n"
        "for n in (1, 10, 999, 4096, len(data)):\n"
        "    print(zlib.crc32(data[:n]), binascii.crc32(data[:n]))\n"
        "for name in ('Debug', 'KVXStartup.zqk', 'models/hero.msh'):\n"
        "    print(zlib.crc32(name.encode()), binascii.crc32(name.encode()))\n");
    unlink(path.c_str());

    std::istringstream lines(output);
    // The lengths must follow the script's order; the last is its len(data).
    for (uint32_t n : {1u, 10u, 999u, 4096u, 100000u})
    {
        uint32_t fromZlib = 0, fromBinascii = 0;
        ASSERT_TRUE(lines >> fromZlib >> fromBinascii);
        EXPECT_EQ(Crc32::Compute(n, bytes.data()), fromZlib) << n;
        EXPECT_EQ(fromZlib, fromBinascii);
    }
    // Same names in the same order as in the script, or the sums would be compared with the wrong
    // ones.
    for (const char* name : {"Debug", "KVXStartup.zqk", "models/hero.msh"})
    {
        uint32_t fromZlib = 0, fromBinascii = 0;
        ASSERT_TRUE(lines >> fromZlib >> fromBinascii);
        EXPECT_EQ(Crc32::Compute(name), fromZlib) << name;
    }
}
