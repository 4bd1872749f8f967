// The DDS, DXT, TGA, BMP and PVR decoders and the header readers, checked against
// files that Debian's Pillow and ImageMagick write and read, and on hand-built data
// whose result the formats fix.
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "ImageUtilsTestSupport.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests::Images;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::TemporaryFolder;

namespace
{

// Low byte first, whatever the byte order of the machine: 0x1007 is stored as 07 10 00 00. The
// vector must already reach offset + 4, as nothing here grows it.
void Put32(Pixels& bytes, size_t offset, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[offset + k] = static_cast<unsigned char>(value >> (8 * k));
}

void Put16(Pixels& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<unsigned char>(value);
    bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
}

// The first argument is taken by value, so a header passed in stays as it was and can be joined to
// other data later.
Pixels Concat(Pixels first, const Pixels& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A DDS header: magic and the 124 bytes, with the fields the readers use.
Pixels DDSHeader(uint32_t width, uint32_t height, uint32_t pixelFlags, const char* fourCC, uint32_t bitCount,
                 uint32_t mipCount = 0)
{
    // The offsets below count from the start of the file, so they include the four bytes of the
    // magic. Fields not set here stay 0.
    Pixels header(128, 0);
    std::memcpy(header.data(), "DDS ", 4);
    Put32(header, 4, 124);
    Put32(header, 8, 0x1007);
    Put32(header, 12, height);
    Put32(header, 16, width);
    Put32(header, 28, mipCount);
    Put32(header, 76, 32);
    Put32(header, 80, pixelFlags);
    // Exactly four bytes are copied, so callers without a code pass four explicit zero characters;
    // an empty literal would hold a single byte.
    std::memcpy(header.data() + 84, fourCC, 4);
    Put32(header, 88, bitCount);
    return header;
}

// A colour block: two 5-6-5 colours and sixteen 2-bit indices (pixel 0 first).
Pixels ColourBlock(uint16_t c0, uint16_t c1, const std::vector<int>& indices)
{
    // Pixel n owns bits 2n and 2n + 1 of the index word, so at most sixteen indices fit. The list
    // 0, 1, 2, 3 packs to 0xE4. With an empty list the word is 0 and the whole block takes the
    // first colour.
    Pixels block(8, 0);
    Put16(block, 0, c0);
    Put16(block, 2, c1);
    uint32_t bits = 0;
    for (size_t n = 0; n < indices.size(); ++n)
        bits |= static_cast<uint32_t>(indices[n]) << (2 * n);
    Put32(block, 4, bits);
    return block;
}

// The first pixels of a decoded block, as hex.
std::string FirstPixels(const Pixels& out, size_t count, size_t bytesPerPixel)
{
    // The bytes are read straight on, so a count above the image width runs into the next row.
    return Hex(out.data(), count * bytesPerPixel);
}

TEST(ImageUtilsDXT, ColourTablesFollowTheBlockVectors)
{
    struct Case
    {
        const char* sName;
        uint16_t iC0, iC1;
        std::string sEntries; // entries 0 to 3, R, G, B
    };
    // For DXT1 the order of the two 16-bit values picks the table. 0xF800 above 0x001F gives two
    // blends at thirds: 248 x 2 / 3 rounds to 165 (a5) and 248 / 3 to 83 (53). If the first is not
    // above the second, entry 2 is the midpoint (124, 7c) and entry 3 is black.
    const Case cases[] = {
        {"four colours", 0xF800, 0x001F, "f80000" "0000f8" "a50053" "5300a5"},
        {"three colours", 0x001F, 0xF800, "0000f8" "f80000" "7c007c" "000000"},
        {"equal colours", 0x0841, 0x0841, "080808" "080808" "080808" "000000"},
    };
    for (const Case& c : cases)
    {
        // Indices 0 to 3 lay the whole table out along the first row, where it can be read as four
        // pixels.
        const Pixels block = ColourBlock(c.iC0, c.iC1, {0, 1, 2, 3});
        Pixels out(4 * 4 * 3, 0xEE);
        ASSERT_TRUE(ImageUtils::DecompressDXT1(4, 4, block.data(), out.data()));
        EXPECT_EQ(FirstPixels(out, 4, 3), c.sEntries) << c.sName;
    }
    // DXT3 and DXT5 colour blocks always use the four-colour table.
    const Pixels swapped = ColourBlock(0x001F, 0xF800, {0, 1, 2, 3});
    // The eight 0xFF bytes are the alpha half of the block and make each pixel opaque. The same
    // colours in this order gave the three-colour table in the DXT1 case above.
    Pixels dxt3 = Concat(Pixels(8, 0xFF), swapped);
    Pixels out(4 * 4 * 4, 0);
    ASSERT_TRUE(ImageUtils::DecompressDXT3(4, 4, dxt3.data(), out.data()));
    EXPECT_EQ(FirstPixels(out, 4, 4), "0000f8ff" "f80000ff" "5300a5ff" "a50053ff");
}

TEST(ImageUtilsDXT, AlphaBlocksFollowTheBlockVectors)
{
    // DXT3: nibble 0xF is 255, 0x1 is 17, 0x0 is 0, 0x8 is 136.
    Pixels dxt3 = Concat(FromHex("f108" "000000000000"), ColourBlock(0xFFFF, 0, {}));
    Pixels out(64, 0);
    ASSERT_TRUE(ImageUtils::DecompressDXT3(4, 4, dxt3.data(), out.data()));
    // The low nibble of a byte belongs to the earlier pixel: byte f1 gives pixel 0 the 1 and pixel
    // 1 the f, and byte 08 gives pixel 2 the 8 and pixel 3 the 0.
    EXPECT_EQ(out[3], 17);
    EXPECT_EQ(out[7], 255);
    EXPECT_EQ(out[11], 136);
    EXPECT_EQ(out[15], 0);
    // White comes out as f8fcf8, not ffffff, because the decoder shifts the 5-6-5 channels up and
    // leaves the low bits 0.
    EXPECT_EQ(FirstPixels(out, 1, 3), "f8fcf8");

    // DXT5 with alpha 0 above alpha 1: eight entries. Pixels 0 to 7 take indices 0 to 7.
    auto dxt5 = [](unsigned char a0, unsigned char a1) {
        // The indices take 3 bits each and cross byte borders, so they are gathered in one 64-bit
        // word and written out as six bytes, lowest first. Pixels 8 to 15 keep index 0.
        uint64_t bits = 0;
        for (uint64_t n = 0; n < 8; ++n)
            bits |= n << (3 * n);
        Pixels block = {a0, a1};
        for (int k = 0; k < 6; ++k)
            block.push_back(static_cast<unsigned char>(bits >> (8 * k)));
        return Concat(block, ColourBlock(0, 0, {}));
    };
    Pixels eight = dxt5(92, 46);
    ASSERT_TRUE(ImageUtils::DecompressDXT5(4, 4, eight.data(), out.data()));
    // ((7 - i) x 92 + i x 46 + 3) / 7 for i = 1 to 6.
    const int expectedEight[8] = {92, 46, 85, 79, 72, 66, 59, 53};
    // Indices 0 and 1 are the two stored alphas, so index 2 is the case i = 1: (6 x 92 + 46 + 3) /
    // 7 = 85, rounded down.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(out[4 * n + 3], expectedEight[n]) << n;
    // Alpha 0 not above alpha 1: six entries, then 0 and 255.
    Pixels six = dxt5(46, 92);
    ASSERT_TRUE(ImageUtils::DecompressDXT5(4, 4, six.data(), out.data()));
    // ((5 - i) x 46 + i x 92 + 2) / 5 for i = 1 to 4.
    const int expectedSix[8] = {46, 92, 55, 64, 74, 83, 0, 255};
    // Index 2 is again i = 1: (4 x 46 + 92 + 2) / 5 = 55. Indices 6 and 7 select the two fixed
    // values.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(out[4 * n + 3], expectedSix[n]) << n;
}

TEST(ImageUtilsDXT, PartialBlocksWriteOnlyTheImage)
{
    // 6 x 5 uses 2 x 2 blocks; block k paints everything with colour k.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Pixels blocks;
    // An empty index list fills each block with its first colour, so a pixel's colour tells which
    // block it came from.
    for (uint16_t colour : colours)
        blocks = Concat(blocks, ColourBlock(colour, 0, {}));
    // Sixteen bytes beyond the 90 of the image serve as a guard. A decoder that wrote whole 4 x 4
    // blocks at the right or bottom edge would spill into the next row or into the guard.
    Pixels out(6 * 5 * 3 + 16, 0xEE);
    ASSERT_TRUE(ImageUtils::DecompressDXT1(6, 5, blocks.data(), out.data()));
    const std::string names[4] = {"f80000", "00fc00", "0000f8", "f8fcf8"};
    std::string expected;
    // The block number is its row times 2 plus its column: pixel (5, 4) lies in block 1 x 2 + 1 =
    // 3, which is white.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            expected += names[(y / 4) * 2 + x / 4];
    EXPECT_EQ(Hex(out.data(), 6 * 5 * 3), expected);
    EXPECT_EQ(Hex(out.data() + 90, 16), std::string(32, 'e'));
}

TEST(ImageUtilsDXT, RandomBlocksMatchPillowWithinItsBitReplication)
{
    // Any bytes make valid blocks: both DXT1 tables appear. Pillow expands 5-6-5 with
    // bit replication where the decoder shifts, hence the tolerance.
    TemporaryFolder folder;
    // The fixed start value makes each run test the same blocks. The generator hands out bits 16
    // to 23 because the low bits of a sequence modulo a power of two repeat after few steps.
    uint32_t state = 7;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return static_cast<unsigned char>(state >> 16);
    };
    struct Case
    {
        const char* sFourCC;
        size_t iBlockSize;
        const char* sMode;
        size_t iBytesPerPixel;
    };
    for (const Case& c : {Case{"DXT1", 8, "RGB", 3}, Case{"DXT3", 16, "RGBA", 4}, Case{"DXT5", 16, "RGBA", 4}})
    {
        const unsigned int width = 12;
        const unsigned int height = 8;
        // 12 x 8 pixels make 3 x 2 blocks, so blocks must also land in the right place across and
        // down.
        Pixels data = DDSHeader(width, height, 0x4, c.sFourCC, 0);
        for (size_t i = 0; i < (width / 4) * (height / 4) * c.iBlockSize; ++i)
            data.push_back(next());
        const std::string path = folder.WriteFile(std::string(c.sFourCC) + ".dds",
                                                  std::string(data.begin(), data.end()));
        Pixels ours(width * height * c.iBytesPerPixel);
        // With 0 for both sizes the decoder takes the width and height from the header.
        ASSERT_TRUE(ImageUtils::DecompressDDS(data.data(), static_cast<unsigned int>(data.size()), 0, 0, ours.data()));
        const std::optional<Decoded> pillow = PillowDecode(folder, path, c.sMode);
        ASSERT_TRUE(pillow.has_value()) << c.sFourCC;
        // Shifting turns a 5-bit 31 into 248 and replication into 255, a gap of 7. The blended
        // table entries may round differently, which takes the last step.
        EXPECT_LE(MaxDifference(ours, pillow->aPixels), 8) << c.sFourCC;
    }
}

// ---------------------------------------------------------------------------------
// DDS

TEST(ImageUtilsDDS, DecodesWhatImageMagickWrites)
{
    TemporaryFolder folder;
    // Neither side is a multiple of 4, so the compressed files hold 3 x 2 blocks, with cut-off
    // ones at the right and bottom edges.
    const unsigned int width = 10;
    const unsigned int height = 7;
    struct Case
    {
        const char* sCompression;
        const char* sRaw;
        unsigned int iBytesPerPixel;
        // A tolerance of 0 asks for the exact source picture. The other files lost detail in
        // compression, so for them the reference is Pillow's reading of the same file.
        int iTolerance;
    };
    const Case cases[] = {
        {"dxt1", "rgb", 3, 8}, {"dxt3", "rgba", 4, 8}, {"dxt5", "rgba", 4, 8}, {"none", "rgba", 4, 0},
        {"none", "rgb", 3, 0},
    };
    // Ours, then Pillow's reading of the same files, three and four bytes apart.
    std::vector<std::string> paths[2];
    // Both arrays are indexed by bytes per pixel minus 3, and entry i of one belongs to entry i of
    // the other.
    std::vector<Pixels> decoded[2];
    for (const Case& c : cases)
    {
        const Pixels picture = TestPicture(width, height, c.iBytesPerPixel);
        const std::string name = std::string(c.sCompression) + "-" + c.sRaw;
        const std::string path = folder.Join(name + ".dds");
        ASSERT_TRUE(MagickEncode(folder, path, c.sRaw, width, height, picture,
                                 {"-define", std::string("dds:compression=") + c.sCompression, "-define",
                                  "dds:mipmaps=0"}))
            << name;
        const Pixels file = ReadFileBytes(path);
        unsigned int w = 0, h = 0, bytesPerPixel = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDS(file.data(), static_cast<unsigned int>(file.size()), w, h,
                                                   bytesPerPixel))
            << name;
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        // This must stop the test on failure: the value sizes the output buffer and indexes the
        // two-element arrays below.
        ASSERT_EQ(bytesPerPixel, c.iBytesPerPixel) << name;
        Pixels ours(width * height * bytesPerPixel);
        ASSERT_TRUE(ImageUtils::DecompressDDS(file.data(), static_cast<unsigned int>(file.size()), 0, 0, ours.data()))
            << name;
        if (c.iTolerance == 0)
        {
            EXPECT_EQ(ours, picture) << name;
        }
        paths[bytesPerPixel - 3].push_back(path);
        decoded[bytesPerPixel - 3].push_back(ours);
    }
    for (int kind = 0; kind < 2; ++kind)
    {
        // One call decodes the whole list in a single mode, which is why the files were sorted by
        // pixel size first.
        const std::vector<Decoded> pillow = PillowDecodeAll(folder, paths[kind], kind == 0 ? "RGB" : "RGBA");
        ASSERT_EQ(pillow.size(), paths[kind].size());
        for (size_t i = 0; i < pillow.size(); ++i)
            EXPECT_LE(MaxDifference(decoded[kind][i], pillow[i].aPixels), 8) << paths[kind][i];
    }
}

TEST(ImageUtilsDDS, DecodesWhatPillowWrites)
{
    TemporaryFolder folder;
    const std::vector<PillowJob> jobs = {
        {folder.Join("RGB.dds"), "DDS", "RGB", 5, 3, TestPicture(5, 3, 3), {}},
        {folder.Join("RGBA.dds"), "DDS", "RGBA", 5, 3, TestPicture(5, 3, 4), {}},
    };
    ASSERT_TRUE(PillowEncodeAll(folder, jobs));
    for (const PillowJob& job : jobs)
    {
        const Pixels file = ReadFileBytes(job.sPath);
        unsigned int w = 0, h = 0, bytes = 0, format = 0, mips = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDS(file.data(), static_cast<unsigned int>(file.size()), w, h, bytes,
                                                   format, mips));
        // The format numbers are those of the table in HeaderReaderClassifiesThePixelFormat: 1 for
        // three bytes per pixel, 7 for four.
        EXPECT_EQ(format, job.sMode == "RGB" ? 1u : 7u);
        EXPECT_EQ(mips, 1u);
        Pixels ours(job.aPixels.size());
        // Here the caller states the size, which agrees with the header, instead of passing 0.
        ASSERT_TRUE(ImageUtils::DecompressDDS(file.data(), static_cast<unsigned int>(file.size()), 5, 3, ours.data()));
        EXPECT_EQ(ours, job.aPixels) << job.sMode;
    }
}

TEST(ImageUtilsDDS, HeaderReaderClassifiesThePixelFormat)
{
    struct Case
    {
        const char* sName;
        uint32_t iFlags;
        const char* sFourCC;
        uint32_t iBits;
        unsigned int iFormat; // 0: refused
        unsigned int iBytesPerPixel;
    };
    // The rules the cases pin down: 24 bits are accepted without the alpha flag 0x1 and 32 bits
    // with it. A FourCC counts when flag 0x4 is set. Flag 0x40 goes first, so 0x44 with a bit
    // count of 0 is refused in spite of its valid code.
    const Case cases[] = {
        {"R8G8B8", 0x40, "\0\0\0\0", 24, 1, 3},
        {"A8R8G8B8", 0x41, "\0\0\0\0", 32, 7, 4},
        {"X8R8G8B8", 0x40, "\0\0\0\0", 32, 0, 0},
        {"RGB 24 with alpha", 0x41, "\0\0\0\0", 24, 0, 0},
        {"DXT1", 0x4, "DXT1", 0, 11, 3},
        {"DXT1 with alpha flag", 0x5, "DXT1", 0, 11, 3},
        {"DXT3", 0x4, "DXT3", 0, 12, 4},
        {"DXT5", 0x4, "DXT5", 0, 13, 4},
        {"DXT2", 0x4, "DXT2", 0, 0, 0},
        {"FourCC without flag", 0x0, "DXT1", 0, 0, 0},
        {"RGB flag wins over FourCC", 0x44, "DXT1", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        const Pixels header = DDSHeader(16, 8, c.iFlags, c.sFourCC, c.iBits, 3);
        unsigned int width = 0, height = 0, bytesPerPixel = 0, format = 0, mips = 0;
        // The header alone, without pixel data, is enough for the reader.
        const bool read = ImageUtils::ReadHeaderInfosDDS(header.data(), 128, width, height, bytesPerPixel, format, mips);
        EXPECT_EQ(read, c.iFormat != 0) << c.sName;
        // After a refusal the output values are not checked, so callers shouldn't rely on them.
        if (!read)
            continue;
        EXPECT_EQ(format, c.iFormat) << c.sName;
        EXPECT_EQ(bytesPerPixel, c.iBytesPerPixel) << c.sName;
        EXPECT_EQ(width, 16u);
        EXPECT_EQ(height, 8u);
        EXPECT_EQ(mips, 3u);
    }
    unsigned int width = 0, height = 0, bytesPerPixel = 0;
    Pixels header = DDSHeader(16, 8, 0x4, "DXT1", 0);
    // 127 bytes is one short of the magic plus the 124 header bytes.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(header.data(), 127, width, height, bytesPerPixel));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(nullptr, 128, width, height, bytesPerPixel));
    std::memcpy(header.data(), "DDZ ", 4);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(header.data(), 128, width, height, bytesPerPixel));
}

TEST(ImageUtilsDDS, RefusesLessDataThanTheTopLevel)
{
    struct Case
    {
        const char* sName;
        Pixels aHeader;
        // Compressed sizes round up to whole blocks: 5 x 5 pixels need 2 x 2 blocks of 16 bytes,
        // as many as 8 x 8 would. The raw rows have no padding, so 3 x 2 x 3 = 18.
        size_t iTopLevel;
    };
    const Case cases[] = {
        {"DXT1", DDSHeader(8, 8, 0x4, "DXT1", 0), 4 * 8},
        {"DXT5", DDSHeader(5, 5, 0x4, "DXT5", 0), 4 * 16},
        {"R8G8B8", DDSHeader(3, 2, 0x40, "\0\0\0\0", 24), 18},
        {"A8R8G8B8", DDSHeader(3, 2, 0x41, "\0\0\0\0", 32), 24},
    };
    for (const Case& c : cases)
    {
        Pixels out(8 * 8 * 4, 0xEE);
        // One byte less than the top level needs; the byte added further down must turn the
        // refusal into success, which fixes the limit exactly.
        Pixels data = Concat(c.aHeader, Pixels(c.iTopLevel - 1, 0x11));
        LogCapture log;
        EXPECT_FALSE(ImageUtils::DecompressDDS(data.data(), static_cast<unsigned int>(data.size()), 0, 0, out.data()))
            << c.sName;
        // The length has to be checked before the first pixel is written, so that a refused file
        // leaves the caller's buffer as it was.
        EXPECT_EQ(out, Pixels(8 * 8 * 4, 0xEE)) << c.sName;
        EXPECT_EQ(log.Warnings().size(), 1u) << c.sName;
        data.push_back(0x11);
        EXPECT_TRUE(ImageUtils::DecompressDDS(data.data(), static_cast<unsigned int>(data.size()), 0, 0, out.data()))
            << c.sName;
    }
}

TEST(ImageUtilsDDS, DDZDataIsNotDecodedFromMemory)
{
    Pixels header = DDSHeader(4, 4, 0x4, "DXT1", 0);
    std::memcpy(header.data(), "DDZ ", 4);
    // The data is long enough for the one 8-byte block of a 4 x 4 DXT1 image, so the refusal can't
    // be put down to missing bytes.
    header.resize(128 + 8, 0);
    Pixels out(48, 0);
    EXPECT_FALSE(ImageUtils::DecompressDDZ(header.data(), static_cast<unsigned int>(header.size()), 4, 4, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressDDS(header.data(), static_cast<unsigned int>(header.size()), 4, 4, out.data()));
}

// ---------------------------------------------------------------------------------
// TGA

TEST(ImageUtilsTGA, DecodesWhatPillowAndImageMagickWrite)
{
    TemporaryFolder folder;
    struct Case
    {
        const char* sMode;
        unsigned int iWidth, iHeight;
        std::vector<std::string> aOptions;
    };
    // A run-length packet covers at most 128 pixels, so a row of 131 can't fit in one. The
    // orientation option changes which row the file stores first, and the 1 x 1 picture is the
    // smallest input.
    const Case cases[] = {
        {"RGB", 7, 5, {}},
        {"RGB", 7, 5, {"orientation=1"}},
        {"RGB", 7, 5, {"compression=tga_rle"}},
        {"RGB", 131, 3, {"compression=tga_rle", "orientation=1"}},
        {"RGBA", 3, 9, {}},
        {"RGBA", 3, 9, {"orientation=1"}},
        {"RGBA", 1, 1, {"compression=tga_rle"}},
        {"RGBA", 5, 2, {"compression=tga_rle", "orientation=1"}},
    };
    std::vector<PillowJob> jobs;
    for (const Case& c : cases)
    {
        const unsigned int bytesPerPixel = std::string(c.sMode) == "RGB" ? 3 : 4;
        // The number of jobs so far is the seed, so the cases get different pictures. The loop
        // below copies pixel 1 over pixel 2, 8 over 9 and so on; its bound skips the 1 x 1
        // picture, which has no second pixel.
        Pixels picture = TestPicture(c.iWidth, c.iHeight, bytesPerPixel, static_cast<uint32_t>(jobs.size()));
        // Runs of equal pixels for the run-length packets.
        for (size_t i = bytesPerPixel; i + 2 * bytesPerPixel < picture.size(); i += 7 * bytesPerPixel)
            std::copy(picture.begin() + i, picture.begin() + i + bytesPerPixel, picture.begin() + i + bytesPerPixel);
        jobs.push_back({folder.Join("pillow" + std::to_string(jobs.size()) + ".tga"), "TGA", c.sMode, c.iWidth,
                        c.iHeight, picture, c.aOptions});
    }
    ASSERT_TRUE(PillowEncodeAll(folder, jobs));
    for (const PillowJob& job : jobs)
    {
        const Pixels file = ReadFileBytes(job.sPath);
        unsigned int w = 0, h = 0, bytesPerPixel = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(file.data(), static_cast<unsigned int>(file.size()), w, h,
                                                   bytesPerPixel));
        ASSERT_EQ(bytesPerPixel, job.sMode == "RGB" ? 3u : 4u);
        Pixels ours(job.aPixels.size());
        ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), static_cast<unsigned int>(file.size()), w, h, ours.data()))
            << job.sPath;
        // The decoder delivers the bottom row first whichever row the file stores first, so one
        // flipped picture is the expected result for both orientations.
        EXPECT_EQ(ours, FlipRows(job.aPixels, job.iWidth * bytesPerPixel)) << job.sPath;
    }
    // ImageMagick writes raw pixels' rows as they come under a bottom-left origin; the
    // picture is what a reader of the format (Pillow) sees in the file.
    std::vector<std::string> paths;
    std::vector<Pixels> decoded;
    for (const char* compression : {"None", "RLE"})
    {
        const Pixels picture = TestPicture(9, 4, 4);
        const std::string path = folder.Join(std::string("magick-") + compression + ".tga");
        ASSERT_TRUE(MagickEncode(folder, path, "rgba", 9, 4, picture, {"-compress", compression}));
        const Pixels file = ReadFileBytes(path);
        Pixels ours(picture.size());
        ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), static_cast<unsigned int>(file.size()), 9, 4, ours.data()))
            << compression;
        // The two lists grow together, which lets the loop after PillowDecodeAll match results by
        // index.
        paths.push_back(path);
        decoded.push_back(ours);
    }
    const std::vector<Decoded> pillow = PillowDecodeAll(folder, paths, "RGBA");
    ASSERT_EQ(pillow.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(decoded[i], FlipRows(pillow[i].aPixels, 9 * 4)) << paths[i];
}

// An 18-byte TGA header of the given type, size, depth and descriptor.
Pixels TGAHeader(unsigned char type, uint16_t width, uint16_t height, unsigned char depth, unsigned char descriptor)
{
    // The zeros in the first two bytes mean no identification text and no colour map, so the pixel
    // data starts right after these 18 bytes. Type 2 is raw true colour and type 10 the run-length
    // kind.
    Pixels header(18, 0);
    header[2] = type;
    Put16(header, 12, width);
    Put16(header, 14, height);
    header[16] = depth;
    header[17] = descriptor;
    return header;
}

TEST(ImageUtilsTGA, RunPacketsGoOnIntoTheNextRow)
{
    // 3 x 2, first stored row at the top: a run of 4 of pixel A, then 2 literals B, C.
    Pixels file = Concat(TGAHeader(10, 3, 2, 24, 0x20), FromHex("83" "030201" "01" "060504" "090807"));
    // The high bit of a packet byte marks a run and the low seven bits hold the count minus 1: 83
    // is a run of 4, 01 is 2 literals. Pixels are stored blue first, so 030201 decodes to 010203.
    // With rows of 3, the fourth A falls into the second row.
    Pixels out(18, 0);
    ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), static_cast<unsigned int>(file.size()), 3, 2, out.data()));
    // Bottom row first: A, B, C under A, A, A.
    EXPECT_EQ(Hex(out), "010203" "040506" "070809" "010203" "010203" "010203");
    // Stored bottom row first, the same packets give the rows the other way round.
    file[17] = 0;
    // Only the descriptor changed. The first stored row is now the bottom one, which is also the
    // first row of the output, so the pixels come out in file order.
    ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), static_cast<unsigned int>(file.size()), 3, 2, out.data()));
    EXPECT_EQ(Hex(out), "010203" "010203" "010203" "010203" "040506" "070809");
}

TEST(ImageUtilsTGA, RefusesDepthsOtherThanTwentyFourAndThirtyTwo)
{
    // Enough bytes for any depth up to 32 bits: only the depth makes the difference.
    for (unsigned char depth : {8, 15, 16, 24, 32, 40})
    {
        // Five bytes per pixel cover even the 40-bit case, and the output buffer has the same
        // room.
        Pixels file = Concat(TGAHeader(2, 2, 2, depth, 0), Pixels(2 * 2 * 5, 0x40));
        Pixels out(2 * 2 * 5, 0);
        const bool decoded =
            ImageUtils::DecompressTGA(file.data(), static_cast<unsigned int>(file.size()), 2, 2, out.data());
        EXPECT_EQ(decoded, depth == 24 || depth == 32) << int(depth);
        if (!decoded)
        {
            // The data bytes are 0x40, so a single pixel written before the refusal would show up
            // among the zeros.
            EXPECT_EQ(out, Pixels(20, 0)) << int(depth);
        }
    }
}

TEST(ImageUtilsTGA, DecodingRefusesPixelsPastTheData)
{
    const Pixels row = FromHex("010203040506");
    unsigned char image[64];
    unsigned int size = 0;
    unsigned char decoded[6];
    for (bool runLength : {false, true})
    {
        // Two different pixels, written once raw and once with run-length packets, since each kind
        // has its own way of running out of data.
        ASSERT_TRUE(ImageUtils::CompressTGA(2, 1, 3, row.data(), image, size, runLength, false));
        EXPECT_TRUE(ImageUtils::DecompressTGA(image, size, 2, 1, decoded));
        EXPECT_FALSE(ImageUtils::DecompressTGA(image, size - 1, 2, 1, decoded)) << runLength;
        // The buffer has room for two pixels, so a request for three must be refused before the
        // third is written.
        EXPECT_FALSE(ImageUtils::DecompressTGA(image, size, 3, 1, decoded)) << runLength;
    }
}

// ---------------------------------------------------------------------------------
// BMP

TEST(ImageUtilsBMP, DecodesWhatPillowWritesTopRowFirst)
{
    TemporaryFolder folder;
    std::vector<PillowJob> jobs;
    // Rows are padded to a multiple of 4 bytes. Widths 1 to 5 give 3, 6, 9, 12 and 15 bytes, hence
    // padding of 1, 2, 3, 0 and 1: each possible amount occurs.
    for (unsigned int width = 1; width <= 5; ++width)
        jobs.push_back({folder.Join("w" + std::to_string(width) + ".bmp"), "BMP", "RGB", width, 3,
                        TestPicture(width, 3, 3, width), {}});
    ASSERT_TRUE(PillowEncodeAll(folder, jobs));
    for (const PillowJob& job : jobs)
    {
        const Pixels file = ReadFileBytes(job.sPath);
        Pixels ours(job.aPixels.size() + 8, 0xEE);
        ASSERT_TRUE(ImageUtils::DecompressBMP(file.data(), static_cast<unsigned int>(file.size()), job.iWidth, 3,
                                              ours.data()));
        // Unlike the TGA decoder, this one gives blue first and the top row first, so the source
        // picture needs its channels swapped but no flip.
        Pixels expected(job.aPixels.size());
        ASSERT_TRUE(ImageUtils::Convert(job.iWidth, 3, job.aPixels.data(), ImageUtils::kPixelFormatRGB,
                                        expected.data(), ImageUtils::kPixelFormatBGR));
        // The guard bytes join the expected data, so a single comparison checks the picture and
        // the space after it.
        expected.insert(expected.end(), 8, 0xEE);
        EXPECT_EQ(ours, expected) << job.iWidth;
    }
}

TEST(ImageUtilsBMP, ChecksTheRowsAgainstTheData)
{
    TemporaryFolder folder;
    const Pixels picture = TestPicture(3, 2, 3);
    const std::string path = folder.Join("rows.bmp");
    ASSERT_TRUE(PillowEncode(folder, path, "BMP", "RGB", 3, 2, picture));
    const Pixels file = ReadFileBytes(path);
    // 54 bytes of headers, then two rows of 9 bytes, each padded to 12. The offsets and cuts in
    // the cases rely on this layout.
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    struct Case
    {
        const char* sName;
        size_t iOffset;     // a field to change, or 0
        uint32_t iValue;
        size_t iCut;        // bytes taken off the end
        unsigned int iWidth;
        bool bDecoded;
    };
    // The changed fields are the pixel data offset at 10, the bit depth at 28, the compression at
    // 30 and the image size at 34. The padding of the last row counts as data too: a file without
    // its final byte is refused.
    const Case cases[] = {
        {"as written", 0, 0, 0, 3, true},
        // Uncompressed data may leave the image-size field 0: the rows still count.
        {"image size 0", 34, 0, 0, 3, true},
        {"image size 0, last padding missing", 34, 0, 1, 3, false},
        {"one byte short", 0, 0, 1, 3, false},
        {"pixel offset past the end", 10, 1000, 0, 3, false},
        {"run-length compression", 30, 1, 0, 3, false},
        {"32 bits", 28, 32, 0, 3, false},
        {"another width", 0, 0, 0, 4, false},
    };
    for (const Case& c : cases)
    {
        Pixels data = file;
        // The depth is a 16-bit field. Four bytes written at 28 would reach into the compression
        // field at 30, and the case would no longer test the depth alone.
        if (c.iOffset == 28)
            Put16(data, 28, static_cast<uint16_t>(c.iValue));
        else if (c.iOffset)
            Put32(data, c.iOffset, c.iValue);
        data.resize(data.size() - c.iCut);
        // Sized for the widest request, the 4 x 2 of the last case.
        Pixels out(4 * 2 * 3, 0xEE);
        EXPECT_EQ(ImageUtils::DecompressBMP(data.data(), static_cast<unsigned int>(data.size()), c.iWidth, 2,
                                            out.data()),
                  c.bDecoded)
            << c.sName;
        if (!c.bDecoded)
        {
            EXPECT_EQ(out, Pixels(24, 0xEE)) << c.sName;
        }
    }
}

// ---------------------------------------------------------------------------------
// PVR

// A PVR header (52 bytes) for PVRTC data.
Pixels PVRHeader(uint32_t width, uint32_t height, unsigned char pixelType, bool alpha, uint32_t dataSize,
                 uint32_t mipCount = 0)
{
    // The data size is a parameter and isn't worked out from the image, so that a test can state a
    // size that the blocks don't have.
    Pixels header(52, 0);
    Put32(header, 0, 52);
    Put32(header, 4, height);
    Put32(header, 8, width);
    Put32(header, 12, mipCount);
    Put32(header, 16, 0x8000u | pixelType);
    Put32(header, 20, dataSize);
    // Types 12 and 24 are the two-bit formats; other types, including ones that are not PVRTC, get
    // 4 bits per pixel.
    Put32(header, 24, pixelType == 12 || pixelType == 24 ? 2 : 4);
    // A non-zero alpha mask is what makes the decoder write four bytes per pixel instead of three.
    Put32(header, 40, alpha ? 1 : 0);
    std::memcpy(header.data() + 44, "PVR!", 4);
    Put32(header, 48, 1);
    return header;
}

// One PVRTC block: the modulation word, then the colour word.
Pixels PVRTCBlock(uint32_t modulation, uint32_t colours)
{
    Pixels block(8, 0);
    Put32(block, 0, modulation);
    Put32(block, 4, colours);
    return block;
}

// Colour word of two opaque colours: A with 5, 5, 4 bits, B with 5, 5, 5 bits.
uint32_t OpaqueColours(uint32_t ar, uint32_t ag, uint32_t ab4, uint32_t br, uint32_t bg, uint32_t bb, bool modeBit)
{
    // Bits 31 and 15 mark B and A as opaque. A's blue has one bit less than the other channels
    // because bit 0 of the word is the mode bit. Nothing is masked: a value too large for its
    // field would spill into the next one.
    return 0x80008000u | (br << 26) | (bg << 21) | (bb << 16) | (ar << 10) | (ag << 5) | (ab4 << 1) |
           (modeBit ? 1u : 0u);
}

// A 5-bit channel value at 8 bits, rounded.
int Eight(double fiveBits)
{
    // The argument is a double so that blends can be passed unrounded: 10 x 5 / 8 = 6.25 gives
    // 51.4, which rounds to 51.
    return static_cast<int>(std::lround(fiveBits * 255.0 / 31.0));
}

std::string RGBA(int r, int g, int b, int a)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                    static_cast<unsigned char>(b), static_cast<unsigned char>(a)};
    return Hex(bytes, 4);
}

std::string PixelAt(const Pixels& rgba, unsigned int width, unsigned int x, unsigned int y)
{
    return Hex(rgba.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
}

// The header states the true length of the blocks, and the buffer starts as 0xEE so that a pixel
// the decoder skipped stands out. A failed decode is reported here, but the calling test goes on.
Pixels DecodePVR(unsigned int width, unsigned int height, unsigned char pixelType, const Pixels& blocks,
                 bool alpha = true)
{
    const Pixels file = Concat(PVRHeader(width, height, pixelType, alpha, static_cast<uint32_t>(blocks.size())), blocks);
    Pixels out(static_cast<size_t>(width) * height * (alpha ? 4 : 3), 0xEE);
    EXPECT_TRUE(ImageUtils::DecompressPVR(file.data(), static_cast<unsigned int>(file.size()), width, height,
                                          out.data()));
    return out;
}

TEST(ImageUtilsPVR, OneOpaqueColourGivesAFlatImageWhateverTheModulation)
{
    // Colour A = B = (20, 10, 19 of 31): A's 4-bit blue 9 widens to 19. Mode bit clear.
    const uint32_t colours = OpaqueColours(20, 10, 9, 20, 10, 19, false);
    // With both colours equal, each blend gives the same colour again, so the random modulation
    // words can't change the result. The clear mode bit rules out the alpha 0 that modulation 2
    // would give in a 4-bit block.
    const std::string flat = RGBA(Eight(20), Eight(10), Eight(19), 255);
    struct Case
    {
        unsigned int iWidth, iHeight;
        unsigned char iPixelType;
        size_t iBlocks;
    };
    // Four-bit blocks cover 4 x 4 pixels and two-bit blocks 8 x 4, with at least two blocks each
    // way. So 4 x 16 at four bits needs 2 x 4 = 8 blocks, and even a 1 x 1 image needs 4.
    const Case cases[] = {{8, 8, 25, 4}, {32, 8, 13, 16}, {4, 16, 25, 8}, {16, 8, 24, 4}, {32, 32, 12, 32},
                          {2, 1, 25, 4}, {1, 1, 24, 4}};
    uint32_t noise = 99;
    for (const Case& c : cases)
    {
        Pixels blocks;
        for (size_t k = 0; k < c.iBlocks; ++k)
        {
            noise = noise * 1664525u + 1013904223u;
            blocks = Concat(blocks, PVRTCBlock(noise, colours));
        }
        const Pixels out = DecodePVR(c.iWidth, c.iHeight, c.iPixelType, blocks);
        std::string expected;
        for (unsigned int i = 0; i < c.iWidth * c.iHeight; ++i)
            expected += flat;
        EXPECT_EQ(Hex(out), expected) << c.iWidth << "x" << c.iHeight << " type " << int(c.iPixelType);
    }
}

TEST(ImageUtilsPVR, FourBitBlocksBlendTheirNeighboursColours)
{
    // 8 x 8 at 4 bits: 2 x 2 blocks, stored in Morton order (row bit lowest): (0, 0),
    // (0, 1), (1, 0), (1, 1). Colour A red levels 0, 10, 20, 30 by block; colour B blue
    // 31 everywhere.
    const uint32_t reds[2][2] = {{0, 20}, {10, 30}}; // [row][column]
    Pixels blocks;
    for (int position = 0; position < 4; ++position)
    {
        // Position 2 is binary 10: column 1, row 0. The file therefore goes down the first column
        // before it starts the second, and the reds arrive as 0, 10, 20, 30.
        const int column = position >> 1;
        const int row = position & 1;
        // Modulation: pixel (2, 2) of each block takes value 3 (all B) in block (1, 1),
        // value 1 (3/8 of B) in block (0, 1); everything else 0 (all A).
        uint32_t modulation = 0;
        // Each pixel has 2 bits, row by row: pixel (2, 2) is number 2 x 4 + 2 = 10 and owns bits
        // 20 and 21.
        if (column == 1 && row == 1)
            modulation = 3u << (2 * (2 * 4 + 2));
        if (column == 0 && row == 1)
            modulation = 1u << (2 * (2 * 4 + 2));
        blocks = Concat(blocks, PVRTCBlock(modulation, OpaqueColours(reds[row][column], 0, 0, 0, 0, 31, false)));
    }
    const Pixels out = DecodePVR(8, 8, 25, blocks);
    // At a block's centre (pixel 2, 2 of the block) colour A is the block's own.
    EXPECT_EQ(PixelAt(out, 8, 2, 2), RGBA(Eight(0), 0, 0, 255));
    // Pixel (6, 2) is the centre of the block in column 1, row 0, whose red is 20.
    EXPECT_EQ(PixelAt(out, 8, 6, 2), RGBA(Eight(20), 0, 0, 255));
    // Modulation 3 at (6, 6): colour B alone.
    EXPECT_EQ(PixelAt(out, 8, 6, 6), RGBA(0, 0, 255, 255));
    // Modulation 1 at (2, 6): 5/8 of A (red 10) and 3/8 of B (blue 31).
    EXPECT_EQ(PixelAt(out, 8, 2, 6), RGBA(Eight(10 * 5 / 8.0), 0, Eight(31 * 3 / 8.0), 255));
    // Halfway between two centres: the mean of the two blocks. The grid wraps round,
    // so pixel 0 of a row is halfway between the last block and the first.
    EXPECT_EQ(PixelAt(out, 8, 4, 2), RGBA(Eight(10), 0, 0, 255));
    // Without the wrap this pixel would have only block (0, 0) to draw on and red would be 0; with
    // it the mean of 20 and 0 is 10.
    EXPECT_EQ(PixelAt(out, 8, 0, 2), RGBA(Eight(10), 0, 0, 255));
    // A quarter of the way from (0, 0)'s centre to (1, 1)'s: weights 9, 3, 3, 1 of 16.
    EXPECT_EQ(PixelAt(out, 8, 3, 3), RGBA(Eight((9 * 0 + 3 * 20 + 3 * 10 + 1 * 30) / 16.0), 0, 0, 255));
}

TEST(ImageUtilsPVR, PunchThroughAndTranslucentColours)
{
    // Mode bit set at 4 bits: modulation 1 and 2 are the midpoint, 2 with alpha 0.
    // Colour A translucent: alpha 3 bits 5 (10 of 15), red 4 bits 8 (17 of 31), green
    // 4 bits 0, blue 3 bits 7 (31). Colour B opaque white.
    const uint32_t colourA = (5u << 12) | (8u << 8) | (0u << 4) | (7u << 1) | 1u;
    // Bit 31 marks B as opaque; bit 15 stays clear, which gives A its alpha bits at the cost of
    // colour bits. The last bit of colourA is the mode bit.
    const uint32_t colours = 0x80000000u | (31u << 26) | (31u << 21) | (31u << 16) | colourA;
    // Pixels 0 to 3 of each block: modulation 0, 1, 2, 3.
    const uint32_t modulation = (1u << 2) | (2u << 4) | (3u << 6);
    Pixels blocks;
    // All four blocks are the same, so blending between neighbours has no effect and the corner
    // pixels show the plain colours.
    for (int k = 0; k < 4; ++k)
        blocks = Concat(blocks, PVRTCBlock(modulation, colours));
    const Pixels out = DecodePVR(8, 8, 25, blocks);
    // The 3-bit alpha 5 widens to 10 by a zero bit at the end, and 10 of 15 is 170.
    const int alphaA = static_cast<int>(std::lround(10 * 255.0 / 15));
    EXPECT_EQ(PixelAt(out, 8, 0, 0), RGBA(Eight(17), 0, 255, alphaA));
    // The midpoint is taken before rounding: red (17 + 31) / 2 = 24, green 31 / 2 = 15.5, and
    // alpha (10 + 15) / 2 = 12.5, which becomes 213.
    EXPECT_EQ(PixelAt(out, 8, 1, 0), RGBA(Eight(24), Eight(15.5), 255, static_cast<int>(std::lround(12.5 * 17))));
    // Modulation 2 keeps the midpoint colour and sets alpha alone to 0.
    EXPECT_EQ(PixelAt(out, 8, 2, 0), RGBA(Eight(24), Eight(15.5), 255, 0));
    EXPECT_EQ(PixelAt(out, 8, 3, 0), RGBA(255, 255, 255, 255));
}

// Two-bit blocks, colour A black and colour B white everywhere, so that a pixel's grey
// level is its modulation weight: w eighths of 255.
std::string Grey(int eighths)
{
    // The stored values 0, 1, 2 and 3 stand for weights of 0, 3, 5 and 8 eighths; the value 2
    // gives the grey level 159.
    const int level = static_cast<int>(std::lround(eighths * 255.0 / 8));
    return RGBA(level, level, level, 255);
}

TEST(ImageUtilsPVR, TwoBitBlocksModulateDirectlyOrByInterpolation)
{
    const uint32_t blackAndWhite = OpaqueColours(0, 0, 0, 31, 31, 31, false);
    auto decode = [&](uint32_t modulation, bool modeBit) {
        // 16 x 8 pixels are 2 x 2 blocks of 8 x 4. All four are equal, so a neighbour reached
        // across an edge or by wrapping has the same modulation as the block itself.
        Pixels blocks;
        for (int k = 0; k < 4; ++k)
            blocks = Concat(blocks, PVRTCBlock(modulation, blackAndWhite | (modeBit ? 1u : 0u)));
        return DecodePVR(16, 8, 24, blocks);
    };
    // Mode bit clear: one bit a pixel, row by row. Bits 0 and 9: pixels (0, 0), (1, 1).
    Pixels direct = decode((1u << 0) | (1u << 9), false);
    // A set bit means all of B and a clear bit all of A; there are no steps between in this mode.
    EXPECT_EQ(PixelAt(direct, 16, 0, 0), Grey(8));
    EXPECT_EQ(PixelAt(direct, 16, 1, 0), Grey(0));
    EXPECT_EQ(PixelAt(direct, 16, 1, 1), Grey(8));
    // Pixel 9 is column 1 of the right-hand block, which repeats the pattern of the left one.
    EXPECT_EQ(PixelAt(direct, 16, 9, 1), Grey(8));

    // Mode bit set: pixels with x + y even store 2 bits each (all "2", 5 eighths, here);
    // the first value's low bit is clear, so the others average their four
    // neighbours, and it takes its high bit (value 3, 8 eighths).
    Pixels four = decode(0xAAAAAAAAu, true);
    EXPECT_EQ(PixelAt(four, 16, 0, 0), Grey(8));
    EXPECT_EQ(PixelAt(four, 16, 2, 0), Grey(5));
    // (1, 0): left 8, right 5, above (in the block above, wrapped) 5, below 5: 25 / 4.
    EXPECT_EQ(PixelAt(four, 16, 1, 0), Grey(6));
    // All four neighbours are 5, and (20 + 2) / 4 = 5 rounded down: the added 2 rounds but doesn't
    // lift an even field.
    EXPECT_EQ(PixelAt(four, 16, 3, 0), Grey(5));
    // (0, 1): left from the block to the left (wrapped) 5, right 5, above 8, below 5.
    EXPECT_EQ(PixelAt(four, 16, 0, 1), Grey(6));
    // The centre value (bit 20) is a plain "2" here.
    EXPECT_EQ(PixelAt(four, 16, 4, 2), Grey(5));

    // First low bit set, bit 20 clear: left and right only; the centre value takes its
    // high bit (value 3).
    Pixels horizontal = decode(0xAAAAAAABu, true);
    // The stored values go four to a row, so pixel (4, 2) is number 10 and its low bit is bit 20.
    // That bit serves as a mode switch here, which is why the value keeps just its high bit.
    EXPECT_EQ(PixelAt(horizontal, 16, 4, 2), Grey(8));
    EXPECT_EQ(PixelAt(horizontal, 16, 1, 0), Grey(7)); // (8 + 5 + 1) / 2
    EXPECT_EQ(PixelAt(horizontal, 16, 3, 2), Grey(7)); // (5 + 8 + 1) / 2
    // The pixel below, (4, 2), has weight 8. A result of 5 proves that it was left out.
    EXPECT_EQ(PixelAt(horizontal, 16, 4, 1), Grey(5)); // (5 + 5 + 1) / 2

    // Bit 20 set as well: above and below only.
    Pixels vertical = decode(0xAAAAAAABu | (1u << 20), true);
    EXPECT_EQ(PixelAt(vertical, 16, 4, 1), Grey(7)); // (5 + 8 + 1) / 2
    // Here the 8 lies to the right, at (4, 2), and must not count; the pixels above and below are
    // both 5.
    EXPECT_EQ(PixelAt(vertical, 16, 3, 2), Grey(5));
    EXPECT_EQ(PixelAt(vertical, 16, 1, 0), Grey(5));
}

TEST(ImageUtilsPVR, WithoutAlphaMaskTheOutputIsRGB)
{
    Pixels blocks;
    // The words differ from block to block, and adding k flips the mode bit, so both modes occur.
    // Colour A is translucent, which gives the decode with alpha something to lose.
    for (int k = 0; k < 4; ++k)
        blocks = Concat(blocks, PVRTCBlock(0x5A5A5A5Au * static_cast<uint32_t>(k + 1), 0x9C3F1234u + k));
    const Pixels rgba = DecodePVR(8, 8, 25, blocks, true);
    const Pixels rgb = DecodePVR(8, 8, 25, blocks, false);
    Pixels expected(8 * 8 * 3);
    // The two decodes differ in the header's alpha mask alone. The RGB output must be the RGBA one
    // with alpha dropped, not blended into the colour.
    ASSERT_TRUE(ImageUtils::Convert(8, 8, rgba.data(), ImageUtils::kPixelFormatRGBA, expected.data(),
                                    ImageUtils::kPixelFormatRGB));
    EXPECT_EQ(rgb, expected);
}

TEST(ImageUtilsPVR, RefusesWhatItCannotDecode)
{
    struct Case
    {
        const char* sName;
        Pixels aFile;
        unsigned int iWidth, iHeight;
    };
    // Four blocks of 8 bytes: just enough for 8 x 8 pixels at four bits.
    const Pixels blocks(4 * 8, 0x33);
    // Each case after the first changes one thing that must be refused. 32 x 8 at two bits takes 4
    // x 2 blocks, 64 bytes, but the data has 32. Type 0x12 is 18 in decimal and not the two-bit
    // type 12.
    const Case cases[] = {
        {"as made", Concat(PVRHeader(8, 8, 25, true, 32), blocks), 8, 8},
        {"one byte short", Concat(PVRHeader(8, 8, 25, true, 32), Pixels(31, 0x33)), 8, 8},
        {"two-bit data needs twice the blocks", Concat(PVRHeader(32, 8, 24, true, 32), blocks), 32, 8},
        {"another size", Concat(PVRHeader(8, 8, 25, true, 32), blocks), 8, 4},
        {"not a power of two", Concat(PVRHeader(6, 8, 25, true, 32), blocks), 6, 8},
        {"not PVRTC", Concat(PVRHeader(8, 8, 0x12, true, 32), blocks), 8, 8},
        {"header only", PVRHeader(8, 8, 25, true, 32), 8, 8},
        {"short header", Pixels(51, 0), 0, 0},
    };
    for (const Case& c : cases)
    {
        // The buffer fits 32 x 8 pixels of four bytes, the largest image among the cases.
        Pixels out(32 * 8 * 4, 0xEE);
        const bool decoded = ImageUtils::DecompressPVR(c.aFile.data(), static_cast<unsigned int>(c.aFile.size()),
                                                       c.iWidth, c.iHeight, out.data());
        // The expected result hangs on the name of the first case, so renaming that case means
        // changing this line as well.
        EXPECT_EQ(decoded, std::string(c.sName) == "as made") << c.sName;
        if (!decoded)
        {
            EXPECT_EQ(out, Pixels(32 * 8 * 4, 0xEE)) << c.sName;
        }
    }
}

TEST(ImageUtilsPVR, HeaderReadersGiveSizeFormatAndLevels)
{
    struct Case
    {
        unsigned char iPixelType;
        bool bAlpha;
        unsigned int iFormat;
    };
    // Formats 18 and 19 are two and four bits without alpha, 20 and 21 the same with alpha. Type
    // 0x12 also reads as 21, since its header has the same bit count and mask as type 25. The
    // reader accepts this type although DecompressPVR refuses it.
    const Case cases[] = {{12, false, 18}, {24, true, 20}, {13, false, 19}, {25, true, 21}, {0x12, true, 21}};
    for (const Case& c : cases)
    {
        // The data size is 0 and no blocks follow: the reader needs the 52 header bytes and
        // nothing more.
        const Pixels header = PVRHeader(64, 32, c.iPixelType, c.bAlpha, 0, 5);
        unsigned int width = 0, height = 0, bytesPerPixel = 0, format = 0, mips = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosPVR(header.data(), 52, width, height, bytesPerPixel, format, mips));
        EXPECT_EQ(width, 64u);
        EXPECT_EQ(height, 32u);
        EXPECT_EQ(bytesPerPixel, c.bAlpha ? 4u : 3u);
        EXPECT_EQ(format, c.iFormat) << int(c.iPixelType);
        EXPECT_EQ(mips, 5u);
    }
    Pixels header = PVRHeader(64, 32, 25, false, 0, 0);
    unsigned int width = 0, height = 0, bytesPerPixel = 0, format = 0, mips = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosPVR(header.data(), 52, width, height, bytesPerPixel, format, mips));
    // A level count of 0 in the header is reported as 1, the top level itself.
    EXPECT_EQ(mips, 1u);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(header.data(), 51, width, height, bytesPerPixel));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(nullptr, 52, width, height, bytesPerPixel));

    TemporaryFolder folder;
    const std::string path = folder.WriteFile("t.pvr", std::string(header.begin(), header.end()));
    // The overload that takes a path must agree with the one that reads from memory; the file
    // holds the same header without alpha, hence 3 bytes per pixel.
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosPVR(path.c_str(), width, height, bytesPerPixel));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 32u);
    EXPECT_EQ(bytesPerPixel, 3u);
    const std::string shortPath = folder.WriteFile("short.pvr", std::string(header.begin(), header.begin() + 40));
    // The capture starts after the refusals above, so the single warning counted belongs to the
    // file of 40 bytes.
    LogCapture log;
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(shortPath.c_str(), width, height, bytesPerPixel));
    EXPECT_EQ(log.Warnings().size(), 1u);
}

} // namespace
