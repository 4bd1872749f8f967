// The TGA, BMP and PPM writers read back by Pillow and ImageMagick, the TGA packets,
// and the transforms.
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "ImageUtilsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests::Images;
using Quarrion::Tests::TemporaryFolder;

namespace
{

// Encodes pixels as run-length TGA; returns the bytes after the 18-byte header.
std::string TGAPackets(unsigned int width, unsigned int height, unsigned int bytesPerPixel, const Pixels& source,
                       bool blueFirst = true)
{
    Pixels out(18 + height * (width * bytesPerPixel + (width + 127) / 128));
    unsigned int size = 0;
    EXPECT_TRUE(ImageUtils::CompressTGA(width, height, bytesPerPixel, source.data(), out.data(), size, true, blueFirst));
    EXPECT_LE(size, out.size());
    EXPECT_EQ(out[2], 10);
    return Hex(out.data() + 18, size - 18);
}

std::string Repeat(const std::string& text, size_t count)
{
    std::string result;
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

TEST(ImageUtilsTGAWriter, PacketsFollowTheRuns)
{
    // Three equal pixels: one run packet 0x82.
    EXPECT_EQ(TGAPackets(3, 1, 3, FromHex("010203010203010203")), "82010203");
    // 130 equal pixels: a run of 128, then a run of 2.
    EXPECT_EQ(TGAPackets(130, 1, 3, FromHex(Repeat("0a0b0c", 130))), "ff0a0b0c" "810a0b0c");
    // 130 different pixels: a literal packet of 128, then one of 2.
    Pixels different;
    std::string literals;
    for (int i = 0; i < 130; ++i)
    {
        const Pixels pixel = {static_cast<unsigned char>(i), 1, 2};
        different.insert(different.end(), pixel.begin(), pixel.end());
        literals += (i == 0 ? "7f" : i == 128 ? "01" : "") + Hex(pixel);
    }
    EXPECT_EQ(TGAPackets(130, 1, 3, different), literals);
    // A A B C C: run of 2, literal of 1, run of 2.
    EXPECT_EQ(TGAPackets(5, 1, 3, FromHex("0a0a0a" "0a0a0a" "0b0b0b" "0c0c0c" "0c0c0c")),
              "810a0a0a" "000b0b0b" "810c0c0c");
    // Packets never cross a row: two rows of two equal pixels are two runs.
    EXPECT_EQ(TGAPackets(2, 2, 4, FromHex(Repeat("01020304", 4))), "8101020304" "8101020304");
    // Without the blue-first flag the first and third bytes are exchanged.
    EXPECT_EQ(TGAPackets(2, 1, 3, FromHex("010203040506"), false), "01030201060504");
}

TEST(ImageUtilsTGAWriter, RunsAndLiteralsShareARowAndDecodeBack)
{
    // A, A, A, B, C: a run packet of three, then one literal packet of two.
    const Pixels row = FromHex("010203" "010203" "010203" "040506" "070809");
    unsigned char out[64];
    unsigned int size = 0;
    ASSERT_TRUE(ImageUtils::CompressTGA(5, 1, 3, row.data(), out, size, true, false));
    ASSERT_EQ(size, 18u + 1 + 3 + 1 + 6);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[16], 24);
    EXPECT_EQ(Hex(out + 18, size - 18), "82030201" "01060504090807");
    Pixels decoded(15);
    ASSERT_TRUE(ImageUtils::DecompressTGA(out, size, 5, 1, decoded.data()));
    EXPECT_EQ(decoded, row);
    EXPECT_FALSE(ImageUtils::CompressTGA(5, 1, 2, row.data(), out, size, true, false));
}

TEST(ImageUtilsTGAWriter, RawBlueFirstPixelsAreCopiedUnchanged)
{
    const Pixels source = TestPicture(3, 2, 4);
    Pixels out(18 + source.size());
    unsigned int size = 0;
    ASSERT_TRUE(ImageUtils::CompressTGA(3, 2, 4, source.data(), out.data(), size, false, true));
    EXPECT_EQ(size, 18u + 3 * 2 * 4);
    EXPECT_EQ(Hex(out.data(), 18), "000002000000000000000000" "0300" "0200" "2000");
    EXPECT_EQ(Pixels(out.begin() + 18, out.end()), source);
    // No pixels: the header alone.
    ASSERT_TRUE(ImageUtils::CompressTGA(0, 0, 3, source.data(), out.data(), size, true, false));
    EXPECT_EQ(size, 18u);
    EXPECT_FALSE(ImageUtils::CompressTGA(3, 2, 4, nullptr, out.data(), size, false, true));
}

TEST(ImageUtilsTGAWriter, PillowAndImageMagickReadTheFiles)
{
    TemporaryFolder folder;
    // Files of 3 and 4 bytes a pixel, with the pictures Pillow must see in them.
    std::vector<std::string> paths[2];
    std::vector<Pixels> pictures[2];
    for (unsigned int bytesPerPixel : {3u, 4u})
        for (bool runLength : {false, true})
            for (bool blueFirst : {false, true})
            {
                const unsigned int width = 133;
                const unsigned int height = 3;
                Pixels rgb = TestPicture(width, height, bytesPerPixel, static_cast<uint32_t>(paths[0].size()));
                // A long run across the first row.
                std::fill(rgb.begin(), rgb.begin() + 130 * bytesPerPixel, 0x5A);
                Pixels source = rgb;
                if (blueFirst)
                    for (size_t i = 0; i < source.size(); i += bytesPerPixel)
                        std::swap(source[i], source[i + 2]);
                const std::string path = folder.Join("w" + std::to_string(bytesPerPixel) + std::to_string(runLength) +
                                                     std::to_string(blueFirst) + ".tga");
                ASSERT_TRUE(ImageUtils::WriteTGA(path.c_str(), width, height, bytesPerPixel, source.data(), runLength,
                                                 blueFirst));
                // Rows are stored in the order given with the origin at the bottom left.
                paths[bytesPerPixel - 3].push_back(path);
                pictures[bytesPerPixel - 3].push_back(FlipRows(rgb, width * bytesPerPixel));
            }
    for (int kind = 0; kind < 2; ++kind)
    {
        const std::vector<Decoded> pillow = PillowDecodeAll(folder, paths[kind], kind == 0 ? "RGB" : "RGBA");
        ASSERT_EQ(pillow.size(), paths[kind].size());
        for (size_t i = 0; i < pillow.size(); ++i)
            EXPECT_EQ(pillow[i].aPixels, pictures[kind][i]) << paths[kind][i];
        // ImageMagick on the run-length files.
        for (size_t i = 2; i < 4; ++i)
        {
            const std::optional<Pixels> magick = MagickDecode(paths[kind][i], kind == 0 ? "rgb" : "rgba");
            ASSERT_TRUE(magick.has_value()) << paths[kind][i];
            EXPECT_EQ(*magick, pictures[kind][i]) << paths[kind][i];
        }
    }
}

// ---------------------------------------------------------------------------------
// BMP and PPM

TEST(ImageUtilsBMPWriter, RowsArePaddedAndPillowReadsThem)
{
    TemporaryFolder folder;
    std::vector<std::string> paths;
    std::vector<Pixels> pictures;
    for (unsigned int bytesPerPixel : {3u, 4u})
        for (unsigned int width = 1; width <= 5; ++width)
        {
            const unsigned int height = 3;
            const Pixels source = TestPicture(width, height, bytesPerPixel, width);
            const std::string path = folder.Join("w" + std::to_string(width) + std::to_string(bytesPerPixel) + ".bmp");
            ASSERT_TRUE(ImageUtils::WriteBMP(path.c_str(), width, height, bytesPerPixel, source.data()));
            const Pixels file = ReadFileBytes(path);
            const size_t rowSize = (width * 3 + 3) / 4 * 4;
            ASSERT_EQ(file.size(), 54 + height * rowSize) << width;
            for (unsigned int row = 0; row < height; ++row)
                for (size_t pad = width * 3; pad < rowSize; ++pad)
                    EXPECT_EQ(file[54 + row * rowSize + pad], 0) << width;
            // The alpha byte is dropped; the first row is stored at the bottom.
            Pixels rgb(width * height * 3);
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
                std::copy(source.begin() + i * bytesPerPixel, source.begin() + i * bytesPerPixel + 3,
                          rgb.begin() + i * 3);
            paths.push_back(path);
            pictures.push_back(FlipRows(rgb, width * 3));
        }
    const std::vector<Decoded> pillow = PillowDecodeAll(folder, paths, "RGB");
    ASSERT_EQ(pillow.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(pillow[i].aPixels, pictures[i]) << paths[i];
    for (size_t i : {0, 7})
    {
        const std::optional<Pixels> magick = MagickDecode(paths[i], "rgb");
        ASSERT_TRUE(magick.has_value());
        EXPECT_EQ(*magick, pictures[i]) << paths[i];
    }
    const Pixels source(12, 1);
    EXPECT_FALSE(ImageUtils::WriteBMP(folder.Join("two.bmp").c_str(), 2, 2, 2, source.data()));
    EXPECT_FALSE(ImageUtils::WriteBMP(folder.Join("none.bmp").c_str(), 2, 2, 3, nullptr));
}

TEST(ImageUtilsPPMWriter, WritesTheHeaderAndTheBytes)
{
    TemporaryFolder folder;
    const Pixels source = TestPicture(3, 2, 3);
    const std::string path = folder.Join("image.ppm");
    ASSERT_TRUE(ImageUtils::WritePPM(path.c_str(), 3, 2, 0, source.data()));
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(path),
              "P6\n3 2\n255\n" + std::string(source.begin(), source.end()));
    const std::optional<Decoded> pillow = PillowDecode(folder, path, "RGB");
    ASSERT_TRUE(pillow.has_value());
    EXPECT_EQ(pillow->aPixels, source);
    EXPECT_FALSE(ImageUtils::WritePPM(folder.Join("missing/image.ppm").c_str(), 3, 2, 3, source.data()));
}

// ---------------------------------------------------------------------------------
// Transforms

TEST(ImageUtilsResample, HalvingAveragesEachSquareExactly)
{
    // 4 x 4, one byte a pixel.
    const Pixels source = {0, 1, 10, 20, 2, 4, 30, 40, 100, 100, 7, 7, 101, 102, 7, 8};
    Pixels out(4, 0xEE);
    ImageUtils::Resample(4, 4, 1, source.data(), 2, 2, out.data(), 0);
    // (0 + 1 + 2 + 4) >> 2, (10 + 20 + 30 + 40) >> 2, (100 + 100 + 101 + 102) >> 2, 29 >> 2.
    EXPECT_EQ(out, (Pixels{1, 25, 100, 7}));
    // Rows 6 pixels apart: the last two of each row are not part of the image.
    Pixels strided;
    for (int row = 0; row < 4; ++row)
    {
        strided.insert(strided.end(), source.begin() + row * 4, source.begin() + row * 4 + 4);
        strided.insert(strided.end(), {255, 255});
    }
    ImageUtils::Resample(4, 4, 1, strided.data(), 2, 2, out.data(), 6);
    EXPECT_EQ(out, (Pixels{1, 25, 100, 7}));
}

TEST(ImageUtilsResample, OtherRatiosAverageTheBoxAtTheMappedPosition)
{
    // 3 x 3 to 2 x 2: cx = cy = 1.5; x0 = 0, x1 = 1 for i = 0; x0 = 1, x1 = 2 for i = 1.
    const Pixels source = {0, 40, 80, 4, 44, 84, 8, 48, 88};
    Pixels out(4, 0);
    ImageUtils::Resample(3, 3, 1, source.data(), 2, 2, out.data(), 0);
    EXPECT_EQ(out, (Pixels{(0 + 40 + 4 + 44) >> 2, (40 + 80 + 44 + 84) >> 2, (4 + 44 + 8 + 48) >> 2,
                           (44 + 84 + 48 + 88) >> 2}));
    // Enlarging 2 x 1 to 4 x 1 (two bytes a pixel): positions 0, 0.5, 1, 1.5; the box
    // is clamped at the last column and row.
    const Pixels pair = {10, 100, 30, 200};
    Pixels wide(8, 0);
    ImageUtils::Resample(2, 1, 2, pair.data(), 4, 1, wide.data(), 0);
    EXPECT_EQ(wide, (Pixels{20, 150, 20, 150, 30, 200, 30, 200}));
}

// A decoder resamples its rows as they arrive, holding the last three: the two source
// rows of each destination row are at most two apart, and the first never goes back
// from a destination row to the next, for every pair of small heights and for long
// sides shrunk and enlarged. Resample is the row form over every row.
TEST(ImageUtilsResample, EachDestinationRowReadsTwoNearbySourceRowsInOrder)
{
    std::vector<std::pair<unsigned int, unsigned int>> heights = {
        {65496, 4096}, {65496, 8192}, {9361, 8192}, {4681, 4096}, {4680, 4096}, {65535, 1}, {1, 65535}, {7, 65535},
        {65535, 65534}, {32748, 4096}};
    for (unsigned int source = 1; source <= 96; ++source)
        for (unsigned int destination = 1; destination <= 96; ++destination)
            heights.emplace_back(source, destination);
    for (const auto& [source, destination] : heights)
    {
        unsigned int previous = 0;
        for (unsigned int row = 0; row < destination; ++row)
        {
            unsigned int first = 0;
            unsigned int second = 0;
            ImageUtils::ResampleRowSources(source, destination, row, first, second);
            ASSERT_LE(first, second) << source << " " << destination << " " << row;
            ASSERT_LE(second, first + 2) << source << " " << destination << " " << row;
            ASSERT_LT(second, source) << source << " " << destination << " " << row;
            ASSERT_GE(first, previous) << source << " " << destination << " " << row;
            previous = first;
        }
    }
    // 3 x 3 to 2 x 2 row by row, as the whole.
    const Pixels picture = {0, 40, 80, 4, 44, 84, 8, 48, 88};
    Pixels whole(4, 0);
    ImageUtils::Resample(3, 3, 1, picture.data(), 2, 2, whole.data(), 0);
    Pixels rows(4, 0);
    for (unsigned int row = 0; row < 2; ++row)
    {
        unsigned int first = 0;
        unsigned int second = 0;
        ImageUtils::ResampleRowSources(3, 2, row, first, second);
        ImageUtils::ResampleRow(3, 1, &picture[first * 3], &picture[second * 3], 2, &rows[row * 2]);
    }
    EXPECT_EQ(rows, whole);
}

TEST(ImageUtilsRotate, QuarterTurnsBothWays)
{
    // 3 x 2, first row at the top:  a b c
    //                               d e f
    const Pixels source = {'a', 'b', 'c', 'd', 'e', 'f'};
    Pixels turned = source;
    ImageUtils::Rotate(3, 2, 1, turned.data(), true);
    // Counter-clockwise, 2 x 3: c f / b e / a d.
    EXPECT_EQ(std::string(turned.begin(), turned.end()), "cfbead");
    turned = source;
    ImageUtils::Rotate(3, 2, 1, turned.data(), false);
    // Clockwise: d a / e b / f c.
    EXPECT_EQ(std::string(turned.begin(), turned.end()), "daebfc");
    // A 2 x 1 image of 3-byte pixels becomes 1 x 2.
    Pixels pair = FromHex("010203040506");
    ImageUtils::Rotate(2, 1, 3, pair.data(), true);
    EXPECT_EQ(Hex(pair), "040506010203");
    ImageUtils::Rotate(1, 2, 3, pair.data(), false);
    EXPECT_EQ(Hex(pair), "010203040506");
}

TEST(ImageUtilsFlip, ReversesRowsOrColumns)
{
    const Pixels source = FromHex("0102" "0304" "0506" "0708" "090a" "0b0c");
    Pixels flipped = source;
    ImageUtils::Flip(3, 2, 2, flipped.data(), true);
    EXPECT_EQ(Hex(flipped), "0708" "090a" "0b0c" "0102" "0304" "0506");
    flipped = source;
    // Horizontal: the middle column of an odd width stays.
    ImageUtils::Flip(3, 2, 2, flipped.data(), false);
    EXPECT_EQ(Hex(flipped), "0506" "0304" "0102" "0b0c" "090a" "0708");
    flipped = source;
    ImageUtils::Flip(1, 6, 2, flipped.data(), false);
    EXPECT_EQ(flipped, source);
    ImageUtils::Flip(1, 3, 4, flipped.data(), true);
    EXPECT_EQ(Hex(flipped), "090a0b0c" "05060708" "01020304");
}

} // namespace
