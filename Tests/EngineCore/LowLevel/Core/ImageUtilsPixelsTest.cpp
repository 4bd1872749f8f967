/*
 * Checks pixel format conversion, alpha blending and 16-bit colour packing on tiny images whose
 * bytes are written out in hex. Expected gives the right bytes for a pair of format numbers, or an
 * empty string for a refused pair; the pair test compares Convert with it, and the in-place test
 * uses it to choose which pairs to run. The blending and packing tests carry their own worked
 * results. Several output buffers start from a known fill, so that a write where none belongs
 * shows up.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "ImageUtilsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests::Images;

namespace
{

using Format = ImageUtils::PixelFormat;

// Two pixels, (R, G, B, A) = (10, 11, 12, 13) and (30, 31, 32, 33) in hex, in each
// format's layout (A dropped by the three-byte ones).
const std::map<int, std::string> kLayouts = {
    {1, "101112303132"},         {2, "121110323130"},         {3, "1011121330313233"}, {4, "1011121330313233"},
    {5, "1211101332313033"},     {6, "1211101332313033"},     {7, "1310111233303132"}, {8, "1310111233303132"},
    {9, "1312111033323130"},     {10, "1312111033323130"},
};

// The conversion table, written out: the destination bytes of the two pixels, or
// nothing for a refused pair. A source without alpha gives A = FF.
std::string Expected(int from, int to)
{
    // Formats 4, 5 and 6 are accepted as destinations but refused as sources, even though 4 has
    // the same bytes as 3 in the table. Rejecting numbers outside 1 to 10 here also keeps the at()
    // lookups below from throwing.
    const bool readable = from == 1 || from == 2 || from == 3 || (from >= 7 && from <= 10);
    if (!readable || to < 1 || to > 10)
        return "";
    // Sources 7 to 10 hold alpha in the first byte; they convert to everything except the two
    // blue-first layouts with alpha last.
    if (from >= 7 && (to == 5 || to == 6))
        return "";
    if (from <= 2)
    {
        static const std::map<int, std::string> opaque = {
            {1, "101112303132"},     {2, "121110323130"},     {3, "101112ff303132ff"}, {4, "101112ff303132ff"},
            {5, "121110ff323130ff"}, {6, "121110ff323130ff"}, {7, "ff101112ff303132"}, {8, "ff101112ff303132"},
            {9, "ff121110ff323130"}, {10, "ff121110ff323130"},
        };
        return opaque.at(to);
    }
    // These sources carry alpha, so the result is the destination's own layout: 7 to 1 turns
    // 13101112 into 101112.
    return kLayouts.at(to);
}

size_t PixelSize(int format)
{
    return format == 1 || format == 2 ? 3 : 4;
}

TEST(ImageUtilsConvert, EveryPairOfFormatsFollowsTheTable)
{
    for (int from = 0; from <= 11; ++from)
        for (int to = 0; to <= 11; ++to)
        {
            // Formats 0 and 11 have no layout, so they get eight ordinary bytes. The refusal must
            // then come from the format number, not from a missing buffer.
            const Pixels source = FromHex(kLayouts.count(from) ? kLayouts.at(from) : "1011121330313233");
            // Eight bytes hold two pixels of the widest layout.
            Pixels out(8, 0xEE);
            const std::string expected = Expected(from, to);
            const bool converted =
                ImageUtils::Convert(2, 1, source.data(), static_cast<Format>(from), out.data(), static_cast<Format>(to));
            EXPECT_EQ(converted, !expected.empty()) << from << " to " << to;
            if (expected.empty())
            {
                EXPECT_EQ(Hex(out), std::string(16, 'e')) << from << " to " << to;
            }
            else
            {
                // A three-byte destination fills only 6 of the 8 bytes, so the comparison stops at
                // 12 hex digits.
                EXPECT_EQ(Hex(out).substr(0, expected.size()), expected) << from << " to " << to;
            }
        }
}

TEST(ImageUtilsConvert, InPlaceGivesWhatSeparateBuffersGive)
{
    // Five pixels, as in the texture creator's conversions in place (RGB to RGBA needs
    // the room of the wider layout).
    for (int from : {1, 2, 3, 7, 8, 9, 10})
        for (int to = 1; to <= 10; ++to)
        {
            if (Expected(from, to).empty())
                continue;
            Pixels source = TestPicture(5, 1, 4);
            // Cuts the picture to exactly five pixels of the source format, 15 bytes for formats 1
            // and 2 and 20 for the rest.
            source.resize(5 * PixelSize(from));
            Pixels separate(20, 0);
            ASSERT_TRUE(ImageUtils::Convert(5, 1, source.data(), static_cast<Format>(from), separate.data(),
                                            static_cast<Format>(to)));
            Pixels shared = source;
            // The resize has to come before data() is taken, as growing a vector may move its
            // storage. Widening in place is the delicate case: written front to back, pixel 0
            // would fill bytes 0 to 3 and destroy byte 3, the first byte of pixel 1, before it was
            // read.
            shared.resize(20, 0);
            ASSERT_TRUE(ImageUtils::Convert(5, 1, shared.data(), static_cast<Format>(from), shared.data(),
                                            static_cast<Format>(to)));
            // Only the converted bytes are compared. After narrowing from four bytes to three, the
            // last 5 of the 20 bytes may still hold old source data in the shared buffer, while
            // the separate one has zeros there.
            const size_t written = 5 * PixelSize(to);
            EXPECT_EQ(Hex(shared.data(), written), Hex(separate.data(), written)) << from << " to " << to;
        }
}

TEST(ImageUtilsConvert, RefusesMissingBuffersAndEmptySizes)
{
    Pixels pixels(12, 1);
    Pixels out(16, 0);
    // Each call spoils one argument and keeps the others valid, so each refusal has a single
    // cause.
    EXPECT_FALSE(ImageUtils::Convert(1, 1, nullptr, ImageUtils::kPixelFormatRGB, out.data(), ImageUtils::kPixelFormatRGBA));
    EXPECT_FALSE(ImageUtils::Convert(1, 1, pixels.data(), ImageUtils::kPixelFormatRGB, nullptr, ImageUtils::kPixelFormatRGBA));
    EXPECT_FALSE(ImageUtils::Convert(0, 1, pixels.data(), ImageUtils::kPixelFormatRGB, out.data(), ImageUtils::kPixelFormatRGBA));
    EXPECT_FALSE(ImageUtils::Convert(1, 0, pixels.data(), ImageUtils::kPixelFormatRGB, out.data(), ImageUtils::kPixelFormatRGBA));
    EXPECT_EQ(out, Pixels(16, 0));
}

// ---------------------------------------------------------------------------------
// BitBlt

struct BlitCase
{
    const char* sName;
    std::string sSource;      // one RGBA source pixel
    std::string sDestination; // one RGBA destination pixel
    std::string sResult;
};

TEST(ImageUtilsBitBlt, BlendsBySourceAndDestinationAlpha)
{
    // With As and Ad the source and destination alpha, m = Ad x (255 - As) / 255 is the share left
    // to the destination and t = As + m is the new alpha. Each colour is (source x As +
    // destination x m) / t. Divisions round down: in the last case red is 255 x 100 / 160 = 159
    // (9f) and green 255 x 60 / 160 = 95 (5f).
    const BlitCase cases[] = {
        // m = 127, t = 255: red 100.39, green equal, blue 99.6.
        {"half over opaque", "c8640080", "0064c8ff", "646463ff"},
        {"clear source", "c8640000", "0064c8ff", "0064c8ff"},
        {"opaque source", "c86400ff", "0064c880", "c86400ff"},
        {"clear destination", "c8640080", "0064c800", "c8640080"},
        // m = 254 x 1 / 255 = 0: the source alone.
        {"faint destination", "c8640001", "0064c801", "c8640001"},
        // As = 100, Ad = 100: m = 155 x 100 / 255 = 60, t = 160.
        {"both translucent", "ff000064", "00ff0064", "9f5f00a0"},
    };
    for (const BlitCase& c : cases)
    {
        const Pixels source = FromHex(c.sSource);
        Pixels destination = FromHex(c.sDestination);
        ImageUtils::BitBlt(1, 1, ImageUtils::kPixelFormatRGBA, source.data(), 0, 0, 1, 1, ImageUtils::kPixelFormatRGBA,
                           destination.data(), 0);
        EXPECT_EQ(Hex(destination), c.sResult) << c.sName;
    }
}

TEST(ImageUtilsBitBlt, ReadsAndWritesBlueFirstLayouts)
{
    // A BGRA source pixel (200, 100, 0, 128) over an opaque BGR destination (0, 100, 200).
    const Pixels source = FromHex("0064c880");
    Pixels bgr = FromHex("c86400");
    ImageUtils::BitBlt(1, 1, ImageUtils::kPixelFormatBGRA, source.data(), 0, 0, 1, 1, ImageUtils::kPixelFormatBGR,
                       bgr.data(), 0);
    // The destination has no alpha byte and counts as opaque, so m = 127: blue is 200 x 127 / 255
    // = 99 (63), green and red 100 (64).
    EXPECT_EQ(Hex(bgr), "636464");
    // A BGR source is opaque: it replaces a BGRA pixel, alpha 255.
    const Pixels opaque = FromHex("010203");
    Pixels bgra = FromHex("0a0b0c0d");
    ImageUtils::BitBlt(1, 1, ImageUtils::kPixelFormatBGR, opaque.data(), 0, 0, 1, 1, ImageUtils::kPixelFormatBGRA,
                       bgra.data(), 0);
    EXPECT_EQ(Hex(bgra), "010203ff");
    // Other formats read as transparent or receive nothing.
    Pixels rgb = FromHex("0a0b0c");
    ImageUtils::BitBlt(1, 1, ImageUtils::kPixelFormatRGB, opaque.data(), 0, 0, 1, 1, ImageUtils::kPixelFormatBGR,
                       rgb.data(), 0);
    ImageUtils::BitBlt(1, 1, ImageUtils::kPixelFormatBGR, opaque.data(), 0, 0, 1, 1, ImageUtils::kPixelFormatRGB,
                       rgb.data(), 0);
    EXPECT_EQ(Hex(rgb), "0a0b0c");
}

TEST(ImageUtilsBitBlt, SkipsPixelsOutsideTheDestination)
{
    // A 2 x 2 opaque source at each corner-crossing position of a 3 x 2 destination.
    const Pixels source = FromHex("010101ff020202ff030303ff040404ff");
    struct Case
    {
        int iX, iY;
        std::string sResult;
    };
    // Row by row, six pixels of eight digits. At (-1, -1) only the source's last pixel lands, at
    // the top left. At (3, 0) a missing column check would still write inside the buffer, at the
    // start of the second row, so the zeros catch it.
    const Case cases[] = {
        {-1, -1, "040404ff" "00000000" "00000000" "00000000" "00000000" "00000000"},
        {2, 1, "00000000" "00000000" "00000000" "00000000" "00000000" "010101ff"},
        {1, 0, "00000000" "010101ff" "020202ff" "00000000" "030303ff" "040404ff"},
        {3, 0, std::string(48, '0')},
        {0, -2, std::string(48, '0')},
    };
    for (const Case& c : cases)
    {
        Pixels destination(24, 0);
        ImageUtils::BitBlt(2, 2, ImageUtils::kPixelFormatRGBA, source.data(), c.iX, c.iY, 3, 2,
                           ImageUtils::kPixelFormatRGBA, destination.data(), 0);
        EXPECT_EQ(Hex(destination), c.sResult) << c.iX << "," << c.iY;
    }
    // Passes if the call returns without touching either null buffer.
    ImageUtils::BitBlt(2, 2, ImageUtils::kPixelFormatRGBA, nullptr, 0, 0, 3, 2, ImageUtils::kPixelFormatRGBA, nullptr,
                       0);
}

// ---------------------------------------------------------------------------------
// R5G6B5

TEST(ImageUtilsR5G6B5, PacksTheTopBitsOfEachChannel)
{
    // Pixels 4 bytes apart; the fourth byte is not read.
    const Pixels source = FromHex("ffffff00" "08080811" "f8000022" "0000f833" "07030733" "123456ff");
    unsigned short out[6] = {};
    ASSERT_TRUE(ImageUtils::CompressR5G6B5(3, 2, 4, source.data(), out));
    // 0x0841 comes from three channels of 8: 8 >> 3 = 1 at bit 11, 8 >> 2 = 2 at bit 5 and 8 >> 3
    // = 1 at bit 0. The fifth pixel, 07 03 07, has only bits that are dropped and packs to 0.
    const unsigned short expected[6] = {0xFFFF, 0x0841, 0xF800, 0x001F, 0x0000, (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3)};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    // A zero width succeeds and writes nothing, unlike Convert, which returns false for an empty
    // size.
    unsigned short untouched = 0xABCD;
    EXPECT_TRUE(ImageUtils::CompressR5G6B5(0, 5, 4, source.data(), &untouched));
    EXPECT_EQ(untouched, 0xABCD);
}

TEST(ImageUtilsR5G6B5, ExpandsToTheTopBitsOfEachChannel)
{
    const unsigned short values[] = {0xFFFF, 0x0841, 0xF800, 0x001F};
    Pixels out(16, 0xEE);
    ASSERT_TRUE(ImageUtils::DecompressR5G6B5(4, 1, 4, values, out.data()));
    // The low bits stay zero, so white comes back as f8fcf8 rather than ffffff. The fourth byte of
    // each pixel keeps its ee fill.
    EXPECT_EQ(Hex(out), "f8fcf8ee" "080808ee" "f80000ee" "0000f8ee");
}

} // namespace
