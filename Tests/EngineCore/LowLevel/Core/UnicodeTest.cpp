/*
 * Checks the UTF-8, UCS-2, UCS-4 and Windows-1252 conversions twice over: short tables pin down
 * the boundary and malformed forms, then sweeps compare whole ranges with Python's codecs. The
 * decode table gets its input from Bytes, which ends each sequence with a NUL, and the sweeps get
 * theirs from RunPython, which hands back a program's raw output. The sweeps therefore need popen
 * and an interpreter at /usr/bin/python3.
 */
#include "EngineCore/LowLevel/Core/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
std::vector<unsigned char> Bytes(std::initializer_list<unsigned> values)
{
    std::vector<unsigned char> bytes;
    for (unsigned v : values)
        bytes.push_back(static_cast<unsigned char>(v));
    // The closing zero is no continuation byte, so a truncated sequence ends inside the vector:
    // {0xE2, 0x82} is stored as E2 82 00, and an empty list becomes a lone NUL.
    bytes.push_back(0);
    return bytes;
}

// Everything a Python program writes to its standard output.
bool RunPython(const char* program, std::vector<unsigned char>& output)
{
    // The shell sees the program between double quotes, so its text may hold single quotes and
    // newlines but no double quotes.
    std::string command = std::string("/usr/bin/python3 -c \"") + program + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    unsigned char chunk[65536];
    size_t count;
    while ((count = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.insert(output.end(), chunk, chunk + count);
    // A Python error gives a non-zero exit status and so false, though output may already hold
    // part of the data.
    return pclose(pipe) == 0;
}
}

TEST(Unicode, DecodeTable)
{
    struct Case { std::vector<unsigned char> bytes; unsigned length; unsigned code; };
    // Length 0 marks a refused sequence, whose code is then 0. For an accepted one the payload
    // bits are joined: E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C = 0x20AC.
    const Case cases[] = {
        {Bytes({0x41}), 1, 0x41},
        {Bytes({0xC3, 0xA9}), 2, 0xE9},
        {Bytes({0xE2, 0x82, 0xAC}), 3, 0x20AC},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), 4, 0x1F600},
        {Bytes({0x80}), 0, 0},
        {Bytes({0xBF}), 0, 0},
        {Bytes({0xFE}), 0, 0},
        {Bytes({0xFF}), 0, 0},
        {Bytes({0xC3, 0x41}), 0, 0},
        {Bytes({0xE2, 0x82}), 0, 0},           // cut short by the NUL
        {Bytes({0xF0, 0x9F, 0x98, 0xC0}), 0, 0},
        {Bytes({}), 1, 0},                      // the NUL itself
        {Bytes({0xC0, 0x80}), 2, 0},            // over-long forms pass
        {Bytes({0xED, 0xA0, 0x80}), 3, 0xD800}, // so do surrogates
        {Bytes({0xF7, 0xBF, 0xBF, 0xBF}), 4, 0x1FFFFF},
        {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), 5, 0x200000},
        {Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), 6, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
    {
        // The odd starting value shows that the decoder stores a code even when it refuses the
        // input, since those rows expect 0 and not 12345.
        unsigned int code = 12345;
        EXPECT_EQ(Unicode::UTF8toUCS4(c.bytes.data(), &code), c.length) << std::hex << c.code;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(Unicode::UTF8toUCS4(c.bytes.data()), c.code);
        // The 16-bit forms keep the low half and make no surrogate pair: 0x1F600 comes out as
        // 0xF600.
        EXPECT_EQ(Unicode::UTF8toUCS2(c.bytes.data()), c.code & 0xFFFF);
        unsigned short code16 = 12345;
        EXPECT_EQ(Unicode::UTF8toUCS2(c.bytes.data(), &code16), c.length);
        EXPECT_EQ(code16, c.code & 0xFFFF);
    }
}

TEST(Unicode, EncodeTable)
{
    struct Case { unsigned code; std::vector<unsigned char> bytes; };
    // Neighbouring rows sit on either side of a length change: 0x7F takes one byte and 0x80 two,
    // 0x7FF two and 0x800 three.
    const Case cases[] = {
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200000, {0xF8, 0x80, 0x80, 0x80}}, // beyond the 4-byte form: low bits only
    };
    for (const Case& c : cases)
    {
        unsigned char out[4] = {};
        int length = Unicode::UCS4toUTF8(c.code, out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + length), c.bytes) << std::hex << c.code;
    }
    unsigned char out[3];
    ASSERT_EQ(Unicode::UCS2toUTF8(0x20AC, out), 3);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 3), (std::vector<unsigned char>{0xE2, 0x82, 0xAC}));
    EXPECT_EQ(Unicode::UCS2toUTF8(0x41, out), 1);
}

TEST(Unicode, CharCountSkipsContinuationBytes)
{
    // Only A, the lead byte C3 and the lead byte E2 count, which makes 3; A9, 82 and AC have the
    // form 10xxxxxx and are passed over.
    const unsigned char text[] = {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0};
    EXPECT_EQ(Unicode::UTF8StringCharCount(text), 3u);
    const unsigned char empty[] = {0};
    EXPECT_EQ(Unicode::UTF8StringCharCount(empty), 0u);
    EXPECT_EQ(Unicode::UTF8StringCharCount(nullptr), 0u);
}

// Python's codec (with surrogates let through, as our decoder does) writes every code
// point up to U+10FFFF; ours must write the same bytes and read them back.
TEST(Unicode, EveryCodePointAgreesWithPythonsCodec)
{
    std::vector<unsigned char> expected;
    ASSERT_TRUE(RunPython("import sys; sys.stdout.buffer.write(b''.join("
                          "chr(c).encode('utf-8', 'surrogatepass') for c in range(0x110000)))",
                          expected));
    // The last sequence needs a terminator too when it is decoded in place. From here on, size() -
    // 1 is the length of Python's output.
    expected.push_back(0);
    size_t pos = 0;
    for (unsigned int c = 0; c <= 0x10FFFF; ++c)
    {
        unsigned char out[4];
        int length = Unicode::UCS4toUTF8(c, out);
        // Checked before std::equal, which would otherwise read past the end if our encoder wrote
        // more than Python did.
        ASSERT_LE(pos + length, expected.size() - 1) << std::hex << c;
        ASSERT_TRUE(std::equal(out, out + length, expected.begin() + pos)) << std::hex << c;
        if (c <= 0xFFFF)
        {
            unsigned char out16[3];
            ASSERT_EQ(Unicode::UCS2toUTF8(static_cast<unsigned short>(c), out16), length) << std::hex << c;
            ASSERT_TRUE(std::equal(out16, out16 + length, out)) << std::hex << c;
        }
        // No code point has this value, so a decoder that stored nothing would be noticed even at
        // c = 0.
        unsigned int decoded = 0xFFFFFFFF;
        ASSERT_EQ(Unicode::UTF8toUCS4(expected.data() + pos, &decoded), length) << std::hex << c;
        ASSERT_EQ(decoded, c);
        pos += length;
    }
    // Nothing of Python's output may be left over: 128 * 1 + 1920 * 2 + 63488 * 3 + 1048576 * 4 =
    // 4388736 bytes.
    EXPECT_EQ(pos, expected.size() - 1);
}

// Python's cp1252 codec gives each byte's code point, and refuses the five bytes the
// code page leaves undefined (written here as 0).
TEST(Unicode, Windows1252AgreesWithPythonsCodec)
{
    std::vector<unsigned char> expected;
    ASSERT_TRUE(RunPython("import sys, struct\n"
                          "for b in range(256):\n"
                          "    try: c = ord(bytes([b]).decode('cp1252'))\n"
                          "    except UnicodeDecodeError: c = 0\n"
                          "    sys.stdout.buffer.write(struct.pack('<I', c))",
                          expected));
    ASSERT_EQ(expected.size(), 256u * 4);
    for (unsigned b = 0; b < 256; ++b)
    {
        // Each code is four little-endian bytes, and the fourth is zero for any code point. Byte
        // 0x80, the euro sign, arrives as AC 20 00 00 and reads as 0x20AC.
        unsigned code = expected[b * 4] | expected[b * 4 + 1] << 8 | expected[b * 4 + 2] << 16;
        EXPECT_EQ(Unicode::Windows1252toUCS4(static_cast<unsigned char>(b)), code) << std::hex << b;
    }
}
