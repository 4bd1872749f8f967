/*
 * Checks MD5 digests, their hexadecimal text and the salted crypt against fixed vectors and
 * against two outside implementations, Python's hashlib and the openssl command. Digest runs the
 * init, update and final steps over a byte vector cut at chosen places, and Hex turns the 16
 * result bytes into the text that the tests compare. Where hashlib is the reference, the input
 * goes to it through a temporary file, which is deleted once the output has been read.
 */
#include "EngineCore/LowLevel/Core/Md5.h"

#include "Tests/EngineCore/LowLevel/Core/ReferenceTools.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Quarrion::EngineCore;
using namespace QuarrionTest;

namespace
{
// The test suite of RFC 1321, appendix A.5.
const struct
{
    const char* text;
    const char* digest;
} kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// The 16 bytes become 32 digits, and the 33rd character holds the terminator that the conversion
// to std::string relies on.
std::string Hex(const unsigned char digest[16])
{
    char text[33];
    Md5::MD5make_digest_ex(text, digest, 16);
    return text;
}

// The pieces are lengths taken in order from the front, and what is left goes in as one last
// update, so an empty list means a single update. The pieces must not add up to more than
// bytes.size(): the last length is an unsigned difference and would wrap to a huge count.
std::string Digest(const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces)
{
    Md5::MD5_CTX context;
    Md5::MD5Init(&context);
    size_t offset = 0;
    for (size_t piece : pieces)
    {
        Md5::MD5Update(&context, bytes.data() + offset, static_cast<uint32_t>(piece));
        offset += piece;
    }
    // When the pieces cover everything, or the vector is empty, this is an update of zero bytes,
    // which must leave the digest unchanged.
    Md5::MD5Update(&context, bytes.data() + offset, static_cast<uint32_t>(bytes.size() - offset));
    unsigned char digest[16];
    Md5::MD5Final(digest, &context);
    return Hex(digest);
}
}

TEST(Md5, ComputeGivesTheDigestsOfRfc1321)
{
    for (const auto& vector : kRfc1321)
    {
        String digest = Md5::Compute(String(vector.text));
        EXPECT_STREQ(digest.GetBuffer(), vector.digest) << vector.text;
        EXPECT_EQ(digest.GetLength(), 32u);
    }
    EXPECT_STREQ(Md5::Compute(String()).GetBuffer(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, UpdatesInPiecesGiveTheDigestOfOneUpdate)
{
    std::vector<uint8_t> bytes = RandomBytes(1000, 21);
    std::string whole = Digest(bytes, {});
    // Most cuts sit around MD5's 64-byte block: 63 leaves it one byte short, 64 ends on it, 65
    // runs one byte into the next, and 10 + 54 fills a partial block exactly before a whole one
    // follows. {500, 499} leaves a single byte of the 1000 for the last update, and the zeros are
    // empty updates before any data.
    const std::vector<size_t> splits[] = {{1}, {63}, {64}, {65}, {1, 1, 1}, {10, 54, 64, 1}, {63, 2, 127},
                                          {500, 499}, {0, 0, 200}};
    for (const auto& pieces : splits)
        EXPECT_EQ(Digest(bytes, pieces), whole);

    // The reference digest, from Python's hashlib.
    std::string path = TempPath("md5.bin");
    WriteFile(path, bytes);
    // The path is pasted between single quotes in the script, so it must not contain one. Python's
    // print ends the line, hence the newline added to the expected text.
    std::string output = RunPython("import hashlib\nprint(hashlib.md5(open('" + path + "', 'rb').read()).hexdigest())\n");
    unlink(path.c_str());
    EXPECT_EQ(output, whole + "\n");
}

TEST(Md5, FinalClearsTheContext)
{
    Md5::MD5_CTX context;
    Md5::MD5Init(&context);
    Md5::MD5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
    unsigned char digest[16];
    Md5::MD5Final(digest, &context);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    Md5::MD5_CTX zero;
    // memcmp looks at every byte of the struct, padding included, so the model is filled with
    // memset, which sets the padding too.
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof(zero)), 0);
}

TEST(Md5, HexadecimalTextOfAnyCount)
{
    const unsigned char bytes[] = {0x00, 0x9f, 0xa0, 0xff};
    char text[9];
    // With no zero byte in the buffer beforehand, the terminator that the comparison finds must
    // have been written by the call.
    std::memset(text, 'x', sizeof(text));
    Md5::MD5make_digest_ex(text, bytes, 4);
    EXPECT_STREQ(text, "009fa0ff");
    // A count of 0 must still write the terminator at text[0], or the digits of the call before
    // would remain.
    Md5::MD5make_digest_ex(text, bytes, 0);
    EXPECT_STREQ(text, "");
}

// The same crypt as `openssl passwd -1`, for short and long passwords and salts, and
// with the salt forms the crypt accepts.
TEST(Md5, CryptEqualsOpenssl)
{
    // saltUsed is what the crypt makes of salt: a leading "$1$" is dropped, the rest ends at the
    // next '$', and at most 8 characters count. So "$1$abcdefghijk$" becomes "abcdefgh".
    const struct
    {
        const char* password;
        const char* salt;
        const char* saltUsed;
    } cases[] = {
        {"password", "saltsalt", "saltsalt"},
        {"secret", "$1$abcdefghijk$", "abcdefgh"},
        {"secret", "ab$more", "ab"},
        {"", "x", "x"},
        {"a", "12345678", "12345678"},
        {"A much longer password of more than thirty-two characters", "L0ng/.Zz", "L0ng/.Zz"},
        {"0123456789abcdef", "$1$xy", "xy"},
    };
    for (const auto& c : cases)
    {
        String crypt = Md5::MD5Crypt(c.password, c.salt);
        // openssl gets the salt already reduced, so equal output also proves the reduction. Both
        // values stand in single quotes for the shell, so no entry of the table may contain one.
        std::string expected = RunCommand(std::string("openssl passwd -1 -salt '") + c.saltUsed + "' '" +
                                          c.password + "'");
        EXPECT_EQ(std::string(crypt.GetBuffer()) + "\n", expected) << c.password << " / " << c.salt;
        std::string prefix = std::string("$1$") + c.saltUsed + "$";
        // 22 characters encode the 16 digest bytes: five groups of 3 bytes give 4 characters each,
        // and the last byte gives 2. For the salt "xy" the prefix "$1$xy$" has 6 characters and
        // the whole has 28.
        ASSERT_EQ(crypt.GetLength(), prefix.size() + 22);
        EXPECT_EQ(std::string(crypt.GetBuffer()).substr(0, prefix.size()), prefix);
        for (size_t i = prefix.size(); i < crypt.GetLength(); ++i)
            EXPECT_NE(std::strchr("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                                  crypt.GetBuffer()[i]),
                      nullptr);
    }
}

TEST(Md5, CryptRefusesANullPasswordOrSalt)
{
    Quarrion::Tests::LogCapture log;
    EXPECT_TRUE(Md5::MD5Crypt(nullptr, "salt").IsEmpty());
    EXPECT_TRUE(Md5::MD5Crypt("password", nullptr).IsEmpty());
    EXPECT_EQ(log.Warnings().size(), 2u);
    // An empty password or salt is no error.
    EXPECT_FALSE(Md5::MD5Crypt("", "").IsEmpty());
}

// Every length from 0 to 300 bytes (every position of the padding) and a few large
// ones, each read from an address of every alignment, fed whole and in uneven pieces,
// against Python's hashlib in one run.
TEST(Md5, DigestsOfManyLengthsAndAlignmentsEqualHashlib)
{
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 300; ++length)
        lengths.push_back(length);
    for (size_t length : {4095, 4096, 4097, 65536 + 13, 1000003})
        lengths.push_back(length);
    // The 3 extra bytes let the longest length still fit when it starts at offset 3.
    const std::vector<uint8_t> bytes = RandomBytes(1000003 + 3, 93);
    std::string ours;
    for (size_t i = 0; i < lengths.size(); ++i)
    {
        // The script below repeats this rule as data[i % 4:...], so the two must change together.
        const size_t offset = i % 4;
        // The copy starts at the vector's own beginning, while the update further down reads the
        // same bytes in place at the offset, so the two digests differ only in the address they
        // read from.
        std::vector<uint8_t> piece(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + lengths[i]));
        const std::string whole = Digest(piece, {});
        // A third and a fifth never exceed the length, so the remainder cannot wrap: 300 bytes are
        // fed as 100, 60 and 140.
        EXPECT_EQ(Digest(piece, {lengths[i] / 3, lengths[i] / 5}), whole) << lengths[i];
        Md5::MD5_CTX context;
        Md5::MD5Init(&context);
        Md5::MD5Update(&context, bytes.data() + offset, static_cast<uint32_t>(lengths[i]));
        unsigned char digest[16];
        Md5::MD5Final(digest, &context);
        EXPECT_EQ(Hex(digest), whole) << lengths[i];
        ours += whole + "\n";
    }
    const std::string path = TempPath("md5-lengths.bin");
    WriteFile(path, bytes);
    std::string script = "import hashlib\ndata = open('" + path + "', 'rb').read()\nlengths = [";
    for (size_t length : lengths)
        script += std::to_string(length) + ",";
    script += "]\nfor i, n in enumerate(lengths):\n    print(hashlib.md5(data[i % 4:i % 4 + n]).hexdigest())\n";
    const std::string reference = RunPython(script);
    unlink(path.c_str());
    EXPECT_EQ(ours, reference);
}
