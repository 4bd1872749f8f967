#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "ImageUtilsTestSupport.h"
#include "Support/GrowthTiming.h"
#include "Support/HeapPeak.h"
#include "Support/JPEGScanWriter.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::Tests::LogCapture;

namespace
{
// The header of a three-component baseline JPEG, 300 x 200, with junk bytes between
// the start-of-image marker and the frame header when junk is set: enough for the
// header reader, and the junk makes the library warn about extraneous data.
std::vector<unsigned char> JPEGHeader(bool junk)
{
    std::vector<unsigned char> bytes = {0xFF, 0xD8};
    if (junk)
        bytes.insert(bytes.end(), {0x12, 0x34, 0x56});
    const std::vector<unsigned char> frame = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0xC8, 0x01, 0x2C, 0x03,
                                              0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00};
    const std::vector<unsigned char> scan = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02,
                                             0x00, 0x03, 0x00, 0x00, 0x3F, 0x00};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.insert(bytes.end(), scan.begin(), scan.end());
    return bytes;
}
}

TEST(ImageUtilsJPEG, LibraryWarningsGoToTheLog)
{
    struct Case { bool junk; bool warned; };
    for (const Case& c : {Case{false, false}, Case{true, true}})
    {
        const std::vector<unsigned char> bytes = JPEGHeader(c.junk);
        LogCapture log;
        unsigned int width = 0;
        unsigned int height = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(bytes.data(), static_cast<unsigned int>(bytes.size()), width, height));
        EXPECT_EQ(width, 300u);
        EXPECT_EQ(height, 200u);
        const std::vector<LogCapture::Entry> warnings = log.Warnings();
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned)
        {
            EXPECT_EQ(warnings[0].iCategory, 3);
            EXPECT_NE(warnings[0].sText.find("JPEG: Corrupt JPEG data: 3 extraneous bytes"), std::string::npos)
                << warnings[0].sText;
        }
    }
}

// ---------------------------------------------------------------------------------
// Decoding and encoding, against Pillow on the same libjpeg62-turbo

namespace
{
using namespace Quarrion::Tests::Images;
using Quarrion::Tests::TemporaryFolder;

// Peak signal-to-noise ratio of two images of the same size, in decibels.
double PSNR(const Pixels& a, const Pixels& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    if (a.size() != b.size() || a.empty())
        return 0.0;
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// A JPEG file made by Pillow from the test picture; its bytes.
Pixels PillowJPEG(const TemporaryFolder& folder, const std::string& name, unsigned int width, unsigned int height,
                  const std::vector<std::string>& options = {"quality=90"})
{
    const std::string path = folder.Join(name);
    EXPECT_TRUE(PillowEncode(folder, path, "JPEG", "RGB", width, height, TestPicture(width, height, 3), options));
    return ReadFileBytes(path);
}

// Gradients only: content that a JPEG keeps well even with its chroma subsampled.
Pixels SmoothPicture(unsigned int width, unsigned int height)
{
    Pixels pixels;
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {static_cast<unsigned char>(x * 255 / width),
                                         static_cast<unsigned char>(y * 255 / height),
                                         static_cast<unsigned char>((x + y) * 127 / (width + height))});
    return pixels;
}

unsigned int Size(const Pixels& bytes)
{
    return static_cast<unsigned int>(bytes.size());
}
} // namespace

TEST(ImageUtilsJPEG, DecodesAsPillowDoesWithTheRowsReversed)
{
    TemporaryFolder folder;
    const std::vector<PillowJob> jobs = {
        {folder.Join("baseline.jpg"), "JPEG", "RGB", 37, 23, TestPicture(37, 23, 3), {"quality=90"}},
        {folder.Join("progressive.jpg"), "JPEG", "RGB", 40, 16, TestPicture(40, 16, 3),
         {"quality=75", "progressive=1"}},
        {folder.Join("full chroma.jpg"), "JPEG", "RGB", 9, 9, TestPicture(9, 9, 3), {"quality=95", "subsampling=0"}},
    };
    ASSERT_TRUE(PillowEncodeAll(folder, jobs));
    std::vector<std::string> paths;
    for (const PillowJob& job : jobs)
        paths.push_back(job.sPath);
    const std::vector<Decoded> pillow = PillowDecodeAll(folder, paths, "RGB");
    ASSERT_EQ(pillow.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const PillowJob& job = jobs[i];
        const Pixels file = ReadFileBytes(job.sPath);
        Pixels ours(job.iWidth * job.iHeight * 3 + 16, 0xEE);
        ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), Size(file), job.iWidth, job.iHeight, ours.data()))
            << job.sPath;
        Pixels expected = FlipRows(pillow[i].aPixels, job.iWidth * 3);
        expected.insert(expected.end(), 16, 0xEE);
        EXPECT_EQ(ours, expected) << job.sPath;
    }
}

// Pillow's decoding of a JPEG file through the library's DCT scaling by 1 / 2^k, the
// largest that keeps at least width x height ("draft"), top row first.
std::optional<Decoded> PillowDraft(const TemporaryFolder& folder, const std::string& path, unsigned int width,
                                   unsigned int height)
{
    static const char* const kScript = R"PY(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.draft("RGB", (int(sys.argv[2]), int(sys.argv[3])))
image = image.convert("RGB")
print(image.width, image.height, image.tobytes().hex())
)PY";
    const std::optional<std::string> output =
        Quarrion::Tests::RunPython(folder, kScript, {path, std::to_string(width), std::to_string(height)});
    if (!output)
        return std::nullopt;
    std::istringstream fields(*output);
    Decoded decoded;
    std::string hex;
    if (!(fields >> decoded.iWidth >> decoded.iHeight >> hex))
        return std::nullopt;
    decoded.aPixels = FromHex(hex);
    return decoded;
}

// A smaller size is decoded through the library's DCT scaling, the smallest M / 8 that
// still covers it, then resampled from there: at half the size the scaled decoding is
// the output itself, as Pillow's draft decoding gives it; a larger size is resampled
// from the whole image.
TEST(ImageUtilsJPEG, OtherSizesAreResampledFromTheSmallestDCTScalingThatCoversThem)
{
    TemporaryFolder folder;
    const Pixels file = PillowJPEG(folder, "image.jpg", 32, 20);
    Pixels whole(32 * 20 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), Size(file), 32, 20, whole.data()));
    const std::optional<Decoded> half = PillowDraft(folder, folder.Join("image.jpg"), 16, 10);
    ASSERT_TRUE(half.has_value());
    ASSERT_EQ(half->iWidth, 16u);
    ASSERT_EQ(half->iHeight, 10u);
    const Pixels halfBottomFirst = FlipRows(half->aPixels, 16 * 3);
    struct Wanted
    {
        unsigned int iWidth, iHeight;
        // The scaled decoding it is resampled from: 16 x 10 (4 / 8) or the whole image.
        bool bFromHalf;
    };
    for (const Wanted& wanted : {Wanted{16, 10, true}, Wanted{13, 7, true}, Wanted{64, 40, false}})
    {
        Pixels expected(wanted.iWidth * wanted.iHeight * 3);
        if (wanted.bFromHalf && wanted.iWidth == 16 && wanted.iHeight == 10)
            expected = halfBottomFirst;
        else if (wanted.bFromHalf)
            ImageUtils::Resample(16, 10, 3, halfBottomFirst.data(), wanted.iWidth, wanted.iHeight, expected.data(), 0);
        else
            ImageUtils::Resample(32, 20, 3, whole.data(), wanted.iWidth, wanted.iHeight, expected.data(), 0);
        Pixels ours(expected.size());
        ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), Size(file), wanted.iWidth, wanted.iHeight, ours.data()));
        EXPECT_EQ(ours, expected) << wanted.iWidth << "x" << wanted.iHeight;
    }
    // At 5 / 8 and 7 / 8 (no draft gives those) the picture is still the image's: a
    // smooth one stays close to the whole decoding resampled.
    const Pixels smooth = [&] {
        const std::string path = folder.Join("smooth.jpg");
        EXPECT_TRUE(PillowEncode(folder, path, "JPEG", "RGB", 96, 64, SmoothPicture(96, 64), {"quality=95"}));
        return ReadFileBytes(path);
    }();
    Pixels smoothWhole(96 * 64 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(smooth.data(), Size(smooth), 96, 64, smoothWhole.data()));
    for (const Wanted& wanted : {Wanted{56, 40, false}, Wanted{80, 50, false}})
    {
        Pixels expected(wanted.iWidth * wanted.iHeight * 3);
        ImageUtils::Resample(96, 64, 3, smoothWhole.data(), wanted.iWidth, wanted.iHeight, expected.data(), 0);
        Pixels ours(expected.size());
        ASSERT_TRUE(ImageUtils::DecompressJPG(smooth.data(), Size(smooth), wanted.iWidth, wanted.iHeight, ours.data()));
        EXPECT_GT(PSNR(ours, expected), 32.0) << wanted.iWidth << "x" << wanted.iHeight;
    }
}

// A size decoded at the full scale and resampled is resampled row by row as the
// scanlines arrive: pixel for pixel what Resample makes from the whole decoding, for
// ratios of every kind on each side (shrunk, halved, kept, enlarged).
TEST(ImageUtilsJPEG, ScanlinesAreResampledAsResampleDoesTheWholeImage)
{
    TemporaryFolder folder;
    const Pixels file = PillowJPEG(folder, "image.jpg", 120, 80);
    Pixels whole(120 * 80 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), Size(file), 120, 80, whole.data()));
    // Each keeps more than 7 / 8 of a side: the library decodes at the full scale.
    const struct
    {
        unsigned int iWidth, iHeight;
    } wanted[] = {{110, 72}, {60, 76}, {119, 79}, {40, 79}, {7, 78}, {120, 40}, {120, 79}, {180, 120}, {113, 160}};
    for (const auto& w : wanted)
    {
        SCOPED_TRACE(std::to_string(w.iWidth) + "x" + std::to_string(w.iHeight));
        Pixels expected(size_t(w.iWidth) * w.iHeight * 3);
        ImageUtils::Resample(120, 80, 3, whole.data(), w.iWidth, w.iHeight, expected.data(), 0);
        Pixels ours(expected.size() + 16, 0xEE);
        LogCapture log;
        ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), Size(file), w.iWidth, w.iHeight, ours.data()));
        EXPECT_TRUE(log.Warnings().empty());
        expected.insert(expected.end(), 16, 0xEE);
        EXPECT_EQ(ours, expected);
    }
}

// A picture far longer on one side than the size wanted is decoded at the full scale
// for its short side, and resampled as its scanlines arrive: the heap bytes in use at
// once (counted by the allocator's hooks) are under 32 of its rows, not its area. A
// real flat 16000 x 1200 picture (57.6 MB decoded whole) decoded into 16 x 1200 and
// 2000 x 1200 keeps its colour.
TEST(ImageUtilsJPEG, AnElongatedPictureHoldsRowsNotItsArea)
{
    TemporaryFolder folder;
    const std::string path = folder.Join("long.jpg");
    const char* const kFlat = R"PY(
import sys
from PIL import Image
Image.new("RGB", (16000, 1200), (90, 160, 30)).save(sys.argv[1], "JPEG", quality=75, subsampling=2)
)PY";
    ASSERT_TRUE(Quarrion::Tests::RunPython(folder, kFlat, {path}).has_value());
    const Pixels file = ReadFileBytes(path);
    const uint64_t rowBytes = 16000 * 3;
    for (unsigned int width : {16u, 2000u})
    {
        SCOPED_TRACE(width);
        Pixels out(size_t(width) * 1200 * 3);
        std::optional<Quarrion::Tests::HeapPeak> heap;
        if (Quarrion::Tests::HeapPeak::Available())
            heap.emplace();
        const double start = Quarrion::Tests::ProcessorSeconds();
        LogCapture log;
        ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), Size(file), width, 1200, out.data()));
        const double seconds = Quarrion::Tests::ProcessorSeconds() - start;
        EXPECT_TRUE(log.Warnings().empty());
        for (size_t i = 0; i < out.size(); i += 3)
        {
            ASSERT_NEAR(out[i], 90, 4) << i;
            ASSERT_NEAR(out[i + 1], 160, 4) << i;
            ASSERT_NEAR(out[i + 2], 30, 4) << i;
        }
        if (!heap)
            continue;
        std::printf("[ heap     ] 16000x1200 into %ux1200: %llu bytes in use at most, %.2f s of processor\n", width,
                    static_cast<unsigned long long>(heap->PeakBytes()), seconds);
        EXPECT_LT(heap->PeakBytes(), 32 * rowBytes);
    }
}

// The frame header of a JPEG file: its sides set to width x height. The file's data
// stays that of the image it was made for.
Pixels WithDeclaredSize(Pixels file, unsigned int width, unsigned int height)
{
    for (size_t i = 2; i + 8 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2))
        {
            file[i + 5] = static_cast<unsigned char>(height >> 8);
            file[i + 6] = static_cast<unsigned char>(height);
            file[i + 7] = static_cast<unsigned char>(width >> 8);
            file[i + 8] = static_cast<unsigned char>(width);
            return file;
        }
    ADD_FAILURE() << "no frame header";
    return file;
}

// Every 8 x 8 block of every component takes at least a bit of coded data: a file
// declaring more blocks than eight a byte is refused with a warning before anything is
// allocated or decoded for it; real files, even of one flat colour with optimized
// tables, take two bits a block or more and are read.
TEST(ImageUtilsJPEG, AnImageItsBytesCannotHoldIsRefused)
{
    TemporaryFolder folder;
    const char* const kFlat = R"PY(
import sys
from PIL import Image
Image.new("RGB", (int(sys.argv[2]), int(sys.argv[3])), (90, 160, 30)).save(sys.argv[1], "JPEG", quality=50,
    progressive=sys.argv[4] == "1", optimize=True)
)PY";
    struct Case
    {
        const char* pName;
        unsigned int iWidth, iHeight;
        bool bProgressive;
        // Declared in place of the image's own size (0: left as it is).
        unsigned int iDeclared;
        bool bHeld;
    };
    const Case cases[] = {
        {"16 x 16 declaring 16383 x 16383", 16, 16, false, 16383, false},
        {"16 x 16 progressive declaring 16383 x 16383", 16, 16, true, 16383, false},
        {"64 x 64 declaring 2048 x 2048", 64, 64, true, 2048, false},
        {"flat 2048 x 2048", 2048, 2048, false, 0, true},
        {"flat 2048 x 2048, progressive", 2048, 2048, true, 0, true},
        {"16 x 16", 16, 16, false, 0, true},
    };
    for (const Case& c : cases)
    {
        const std::string path = folder.Join("flat.jpg");
        ASSERT_TRUE(Quarrion::Tests::RunPython(folder, kFlat,
                                               {path, std::to_string(c.iWidth), std::to_string(c.iHeight),
                                                c.bProgressive ? "1" : "0"})
                        .has_value());
        Pixels file = ReadFileBytes(path);
        if (c.iDeclared)
            file = WithDeclaredSize(file, c.iDeclared, c.iDeclared);
        const unsigned int side = c.iDeclared ? c.iDeclared : c.iWidth;
        unsigned int width = 0, height = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(file.data(), Size(file), width, height)) << c.pName;
        EXPECT_EQ(width, side) << c.pName;
        LogCapture log;
        EXPECT_EQ(ImageUtils::CheckDataHoldsJPG(file.data(), Size(file)), c.bHeld) << c.pName;
        // Decoded into 16 x 16, which asks the library for its smallest scaling.
        Pixels out(16 * 16 * 3);
        EXPECT_EQ(ImageUtils::DecompressJPG(file.data(), Size(file), 16, 16, out.data()), c.bHeld) << c.pName;
        bool named = false;
        for (const LogCapture::Entry& warning : log.Warnings())
            named = named || warning.sText.find("cannot hold") != std::string::npos;
        EXPECT_EQ(named, !c.bHeld) << c.pName;
        if (c.bHeld)
        {
            // One flat colour, whatever the scaling.
            for (size_t i = 0; i < out.size(); i += 3)
            {
                ASSERT_NEAR(out[i], 90, 4) << c.pName << " " << i;
                ASSERT_NEAR(out[i + 1], 160, 4) << c.pName << " " << i;
                ASSERT_NEAR(out[i + 2], 30, 4) << c.pName << " " << i;
            }
        }
    }
    EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(nullptr, 10));
    const Pixels header = JPEGHeader(false);
    EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(header.data(), Size(header)));
}

// A 16 x 16 flat JPEG of Pillow's, 4:2:0, baseline or progressive, its frame header
// declaring width x height, padded with zeros after its end to size bytes.
Pixels Padded420(const TemporaryFolder& folder, bool progressive, unsigned int width, unsigned int height, size_t size)
{
    const char* const kFlat = R"PY(
import sys
from PIL import Image
Image.new("RGB", (16, 16), (90, 160, 30)).save(sys.argv[1], "JPEG", quality=50, subsampling=2,
    progressive=sys.argv[2] == "1")
)PY";
    const std::string path = folder.Join(progressive ? "p420.jpg" : "b420.jpg");
    EXPECT_TRUE(Quarrion::Tests::RunPython(folder, kFlat, {path, progressive ? "1" : "0"}).has_value());
    Pixels file = WithDeclaredSize(ReadFileBytes(path), width, height);
    EXPECT_LE(file.size(), size);
    file.resize(size, 0);
    return file;
}

// The frame's own marker replaced by another start-of-frame marker.
Pixels WithFrameMarker(Pixels file, unsigned char marker)
{
    for (size_t i = 2; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2))
        {
            file[i + 1] = marker;
            return file;
        }
    ADD_FAILURE() << "no frame header";
    return file;
}

// The progressive frame's and a scan's markers.
const unsigned char kSOF2[] = {0xFF, 0xC2};
const unsigned char kSOS[] = {0xFF, 0xDA};

bool Warned(const LogCapture& log, const char* text)
{
    for (const LogCapture::Entry& warning : log.Warnings())
        if (warning.sText.find(text) != std::string::npos)
            return true;
    return false;
}

// The bound is exact: 1000 x 1001 in 4:2:0 has 125 x 126 luma blocks and 63 x 63 blocks
// of each chroma component (each counted at its own sampling), 23688 blocks, which 2961
// bytes hold at eight a byte and 2960 do not. An arithmetic-coded frame has no such
// floor and is refused at any size.
TEST(ImageUtilsJPEG, TheBoundOfBlocksAByteIsExact)
{
    TemporaryFolder folder;
    const unsigned int blocks = 125 * 126 + 2 * 63 * 63;
    ASSERT_EQ(blocks % 8, 0u);
    const Pixels held = Padded420(folder, false, 1000, 1001, blocks / 8);
    const Pixels under = Padded420(folder, false, 1000, 1001, blocks / 8 - 1);
    {
        LogCapture log;
        EXPECT_TRUE(ImageUtils::CheckDataHoldsJPG(held.data(), Size(held)));
        EXPECT_TRUE(log.Warnings().empty());
    }
    {
        LogCapture log;
        EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(under.data(), Size(under)));
        EXPECT_TRUE(Warned(log, "2960 bytes cannot hold its 23688 blocks"));
    }
    // The same frame, progressive, at the bound.
    const Pixels progressive = Padded420(folder, true, 1000, 1001, blocks / 8);
    EXPECT_TRUE(ImageUtils::CheckDataHoldsJPG(progressive.data(), Size(progressive)));
    // Arithmetic coding, sequential (SOF9) or progressive (SOF10), with room to spare.
    for (unsigned char marker : {0xC9, 0xCA})
    {
        LogCapture log;
        const Pixels arithmetic = WithFrameMarker(Padded420(folder, marker == 0xCA, 1000, 1001, blocks), marker);
        EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(arithmetic.data(), Size(arithmetic))) << int(marker);
        EXPECT_TRUE(Warned(log, "arithmetic coding is not read")) << int(marker);
    }
}

// A frame in several scans keeps its coefficients whole: 128 bytes a block, the blocks
// of each component rounded up to its sampling factors. 1000 x 1001 in 4:2:0: luma
// 125 x 126 blocks rounded to 126 x 126, chroma 63 x 63 each, 23814 blocks, 3048192
// bytes. A single-scan frame keeps a row at a time whatever the limit.
TEST(ImageUtilsJPEG, AFrameInSeveralScansIsRefusedPastTheCoefficientLimit)
{
    TemporaryFolder folder;
    const uint64_t bytes = uint64_t(126 * 126 + 2 * 63 * 63) * 128;
    const Pixels progressive = Padded420(folder, true, 1000, 1001, 4096);
    const Pixels baseline = Padded420(folder, false, 1000, 1001, 4096);
    {
        LogCapture log;
        EXPECT_TRUE(ImageUtils::CheckDataHoldsJPG(progressive.data(), Size(progressive), bytes));
        EXPECT_TRUE(log.Warnings().empty());
    }
    {
        LogCapture log;
        EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(progressive.data(), Size(progressive), bytes - 1));
        EXPECT_TRUE(Warned(log, "would keep 3048192 bytes of coefficients, more than the 3048191 allowed"));
        Pixels out(16 * 16 * 3);
        EXPECT_FALSE(ImageUtils::DecompressJPG(progressive.data(), Size(progressive), 16, 16, out.data(), bytes - 1));
    }
    EXPECT_TRUE(ImageUtils::CheckDataHoldsJPG(baseline.data(), Size(baseline), 1));
    // The budget, the same on every device, is what a 4:4:4 frame of 8192 x 8192 keeps:
    // three components of 1024^2 blocks.
    EXPECT_EQ(ImageUtils::kJPGCoefficientBudget, uint64_t{3} * 1024 * 1024 * 128);
    EXPECT_EQ(ImageUtils::kJPGCoefficientBudget, 402653184u);
}

// Headers refused for what they are, not for damage: the check and the decoder each
// give false with one warning that names the picture's size and why; the header reader
// gives false without a word. CMYK and grey-scale come from Pillow; the 12-bit frame is
// an RGB file whose frame header says 12 bits a sample (the library reads only 8 and
// stops at the header).
TEST(ImageUtilsJPEG, RefusedHeadersLogOneWarningWithTheSizeAndWhy)
{
    TemporaryFolder folder;
    ASSERT_TRUE(PillowEncodeAll(folder, {{folder.Join("cmyk.jpg"), "JPEG", "CMYK", 24, 16, TestPicture(24, 16, 4), {}},
                                         {folder.Join("grey.jpg"), "JPEG", "L", 24, 16, TestPicture(24, 16, 1), {}},
                                         {folder.Join("rgb.jpg"), "JPEG", "RGB", 24, 16, TestPicture(24, 16, 3), {}}}));
    const Pixels twelveBits = WithTwelveBitFrame(ReadFileBytes(folder.Join("rgb.jpg")));
    ASSERT_FALSE(twelveBits.empty());
    const struct
    {
        const char* pName;
        Pixels aData;
        const char* pWarning;
    } cases[] = {
        {"cmyk", ReadFileBytes(folder.Join("cmyk.jpg")),
         "JPEG image of 24x16 pixels refused: its colour space is CMYK, only RGB and YCbCr are read"},
        {"grey", ReadFileBytes(folder.Join("grey.jpg")),
         "JPEG image of 24x16 pixels refused: its colour space is grey-scale, only RGB and YCbCr are read"},
        {"12-bit", twelveBits, "JPEG image of 24x16 pixels refused: its samples have 12 bits, only 8-bit samples are read"},
        {"no frame", FromHex("ffd8ffd9"), "JPEG data refused: it holds no image"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pName);
        for (int call = 0; call < 3; ++call)
        {
            LogCapture log;
            unsigned int width = 0;
            unsigned int height = 0;
            Pixels out(24 * 16 * 3);
            const bool result = call == 0   ? ImageUtils::ReadHeaderInfosJPG(c.aData.data(), Size(c.aData), width, height)
                                : call == 1 ? ImageUtils::CheckDataHoldsJPG(c.aData.data(), Size(c.aData))
                                            : ImageUtils::DecompressJPG(c.aData.data(), Size(c.aData), 24, 16, out.data());
            EXPECT_FALSE(result) << call;
            if (call == 0)
            {
                EXPECT_TRUE(log.Warnings().empty());
                continue;
            }
            ASSERT_EQ(log.Warnings().size(), 1u) << call;
            EXPECT_EQ(log.Warnings()[0].sText, c.pWarning) << call;
            EXPECT_EQ(log.Warnings()[0].iCategory, kLogCategoryLoadSave) << call;
        }
    }
}

// A sequential frame whose components are coded in scans of their own is kept whole
// while it decodes, as a progressive one is: 200 x 120 pixels, each component in its
// own baseline scan, keep 25 x 15 blocks of each component in 4:4:4 (144000 bytes) and
// 26 x 16 luma blocks and 13 x 8 of each chroma component in 4:2:0 (79872 bytes). At
// that limit the file decodes as Pillow decodes it; a byte less is refused before the
// library keeps anything for it. Its single-scan twin keeps a row at a time.
TEST(ImageUtilsJPEG, ASequentialFrameInScansOfItsOwnIsBoundedAsAProgressiveOne)
{
    TemporaryFolder folder;
    const Pixels picture = TestPicture(200, 120, 3);
    const struct
    {
        const char* pName;
        int aSampling[3];
        JPEGScans eScans;
        uint64_t iKept; // bytes of coefficients; 0 for a row at a time
    } cases[] = {
        {"444 scans.jpg", {1, 1, 1}, JPEGScans::kOnePerComponent, 144000},
        {"420 scans.jpg", {2, 1, 1}, JPEGScans::kOnePerComponent, 79872},
        {"444 interleaved.jpg", {1, 1, 1}, JPEGScans::kInterleaved, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pName);
        const std::string path = folder.Join(c.pName);
        ASSERT_TRUE(WriteJPEGWithScans(path, 200, 120, picture, c.aSampling, c.eScans));
        const Pixels file = ReadFileBytes(path);
        // Baseline frames (no progressive marker), in three scans or one.
        ASSERT_FALSE(std::search(file.begin(), file.end(), std::begin(kSOF2), std::end(kSOF2)) != file.end());
        size_t scans = 0;
        for (auto at = file.begin(); (at = std::search(at, file.end(), std::begin(kSOS), std::end(kSOS))) != file.end();
             ++at)
            ++scans;
        EXPECT_EQ(scans, c.iKept ? 3u : 1u);
        const std::optional<Decoded> pillow = PillowDecode(folder, path, "RGB");
        ASSERT_TRUE(pillow.has_value());
        const Pixels expected = FlipRows(pillow->aPixels, 200 * 3);
        const uint64_t limit = c.iKept ? c.iKept : 1;
        {
            LogCapture log;
            EXPECT_TRUE(ImageUtils::CheckDataHoldsJPG(file.data(), Size(file), limit));
            Pixels out(200 * 120 * 3);
            ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), Size(file), 200, 120, out.data(), limit));
            EXPECT_EQ(out, expected);
            EXPECT_TRUE(log.Warnings().empty());
        }
        if (!c.iKept)
            continue;
        LogCapture log;
        EXPECT_FALSE(ImageUtils::CheckDataHoldsJPG(file.data(), Size(file), limit - 1));
        Pixels out(200 * 120 * 3);
        EXPECT_FALSE(ImageUtils::DecompressJPG(file.data(), Size(file), 200, 120, out.data(), limit - 1));
        const std::string refusal = "would keep " + std::to_string(limit) + " bytes of coefficients, more than the " +
                                    std::to_string(limit - 1) + " allowed";
        EXPECT_TRUE(Warned(log, refusal.c_str())) << refusal;
    }
}

TEST(ImageUtilsJPEG, RefusesDataWithoutAnRGBImage)
{
    TemporaryFolder folder;
    ASSERT_TRUE(PillowEncodeAll(folder, {{folder.Join("grey.jpg"), "JPEG", "L", 8, 8, TestPicture(8, 8, 1), {}},
                                         {folder.Join("cmyk.jpg"), "JPEG", "CMYK", 8, 8, TestPicture(8, 8, 4), {}},
                                         {folder.Join("good.jpg"), "JPEG", "RGB", 8, 8, TestPicture(8, 8, 3), {}}}));
    const Pixels grey = ReadFileBytes(folder.Join("grey.jpg"));
    const Pixels cmyk = ReadFileBytes(folder.Join("cmyk.jpg"));
    const Pixels good = ReadFileBytes(folder.Join("good.jpg"));
    struct Case
    {
        const char* sName;
        Pixels aData;
    };
    const Case cases[] = {
        {"grey", grey},
        {"cmyk", cmyk},
        {"header cut before the scan", Pixels(good.begin(), good.begin() + 200)},
        {"not a JPEG", FromHex("89504e470d0a1a0a0000000d49484452")},
        {"start marker only", FromHex("ffd8")},
        {"frame with no size", FromHex("ffd8ffc0000b08000000000301110000")},
        // A comment claiming 32765 bytes with ten behind it: the skip stops at the end.
        {"comment longer than the data", FromHex("ffd8fffe7fff78787878787878787878")},
    };
    for (const Case& c : cases)
    {
        Pixels out(8 * 8 * 3, 0xEE);
        LogCapture log;
        EXPECT_FALSE(ImageUtils::DecompressJPG(c.aData.data(), Size(c.aData), 8, 8, out.data())) << c.sName;
        EXPECT_FALSE(log.Warnings().empty()) << c.sName;
    }
    Pixels out(8 * 8 * 3);
    EXPECT_FALSE(ImageUtils::DecompressJPG(nullptr, 10, 8, 8, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(good.data(), Size(good), 0, 8, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(good.data(), Size(good), 8, 8, nullptr));
}

TEST(ImageUtilsJPEG, TruncatedDataDecodesOnSeveralThreadsWithoutReadingPastIt)
{
    TemporaryFolder folder;
    const Pixels file = PillowJPEG(folder, "image.jpg", 48, 40, {"quality=80"});
    // Every cut leaves an exact-size copy, so the sanitizers see any read past it.
    std::vector<Pixels> cuts;
    for (size_t length = 1; length < file.size(); length += 1 + length / 8)
        cuts.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    std::atomic<int> decoded{0};
    std::atomic<int> refused{0};
    {
        LogCapture log;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&cuts, &decoded, &refused, t]() {
                Pixels out(48 * 40 * 3);
                for (size_t i = static_cast<size_t>(t); i < cuts.size(); i += 2)
                {
                    Pixels exact = cuts[i];
                    if (ImageUtils::DecompressJPG(exact.data(), Size(exact), 48, 40, out.data()))
                        ++decoded;
                    else
                        ++refused;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    // Cuts inside the headers are refused; cuts inside the scan decode what is there.
    EXPECT_GT(decoded.load(), 0);
    EXPECT_GT(refused.load(), 0);
}

TEST(ImageUtilsJPEG, EncodesBaselineRGBWithTheRowsReversed)
{
    TemporaryFolder folder;
    const unsigned int width = 40;
    const unsigned int height = 30;
    // A smooth and a hard-edged picture, each encoded by us and, upright, by Pillow at
    // the same quality on the same library defaults.
    const Pixels sources[2] = {SmoothPicture(width, height), TestPicture(width, height, 3)};
    std::vector<PillowJob> references;
    std::vector<std::string> paths;
    for (int k = 0; k < 2; ++k)
    {
        Pixels out(width * height * 3);
        unsigned int size = static_cast<unsigned int>(out.size());
        ASSERT_TRUE(ImageUtils::CompressJPG(width, height, 3, sources[k].data(), out.data(), size, 90, false));
        ASSERT_GT(size, 0u);
        ASSERT_LT(size, out.size());
        // Baseline: a start-of-frame 0 marker and no progressive one.
        const std::string bytes(out.begin(), out.begin() + size);
        EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);
        EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);
        paths.push_back(folder.WriteFile("ours" + std::to_string(k) + ".jpg", bytes));
        references.push_back({folder.Join("pillow" + std::to_string(k) + ".jpg"), "JPEG", "RGB", width, height,
                              FlipRows(sources[k], width * 3), {"quality=90"}});
        // Lower quality, smaller file.
        Pixels rough(width * height * 3);
        unsigned int roughSize = static_cast<unsigned int>(rough.size());
        ASSERT_TRUE(ImageUtils::CompressJPG(width, height, 3, sources[k].data(), rough.data(), roughSize, 20, false));
        EXPECT_LT(roughSize, size);
    }
    ASSERT_TRUE(PillowEncodeAll(folder, references));
    paths.push_back(references[0].sPath);
    paths.push_back(references[1].sPath);
    const std::vector<Decoded> decoded = PillowDecodeAll(folder, paths, "RGB");
    ASSERT_EQ(decoded.size(), 4u);
    EXPECT_EQ(decoded[0].iWidth, width);
    EXPECT_EQ(decoded[0].iHeight, height);
    EXPECT_GT(PSNR(decoded[0].aPixels, references[0].aPixels), 35.0);
    EXPECT_EQ(decoded[0].aPixels, decoded[2].aPixels);
    EXPECT_EQ(decoded[1].aPixels, decoded[3].aPixels);
}

TEST(ImageUtilsJPEG, EncodingThatOutgrowsItsBufferIsFalse)
{
    const Pixels source = TestPicture(64, 64, 3);
    // A buffer of 0 bytes is refused before the library writes its first byte.
    for (unsigned int capacity : {0u, 1u, 100u, 1000u})
    {
        Pixels out(capacity + 1);
        unsigned int size = capacity;
        LogCapture log;
        EXPECT_FALSE(ImageUtils::CompressJPG(64, 64, 3, source.data(), out.data(), size, 95, false)) << capacity;
        EXPECT_EQ(size, capacity);
        EXPECT_EQ(log.Warnings().size(), 1u) << capacity;
    }
    Pixels out(64 * 64 * 3);
    unsigned int size = static_cast<unsigned int>(out.size());
    EXPECT_FALSE(ImageUtils::CompressJPG(64, 64, 4, source.data(), out.data(), size, 90, false));
    EXPECT_FALSE(ImageUtils::CompressJPG(64, 64, 3, nullptr, out.data(), size, 90, false));
}

TEST(ImageUtilsJPEG, WritesFilesOfAnySizeAndSwapsBlueFirstPixels)
{
    TemporaryFolder folder;
    std::vector<std::string> paths;
    std::vector<Pixels> pictures;
    // A 4 x 4 picture: the file's headers alone are larger than its 48 pixel bytes.
    for (unsigned int side : {4u, 50u})
        for (bool blueFirst : {false, true})
        {
            // At 4 x 4 even a gradient is all edges: one colour there.
            Pixels rgb = SmoothPicture(side, side);
            if (side == 4)
                for (size_t i = 0; i < rgb.size(); ++i)
                    rgb[i] = static_cast<unsigned char>(60 + 70 * (i % 3));
            Pixels source = rgb;
            if (blueFirst)
            {
                ASSERT_TRUE(ImageUtils::Convert(side, side, rgb.data(), ImageUtils::kPixelFormatRGB, source.data(),
                                                ImageUtils::kPixelFormatBGR));
            }
            const std::string path = folder.Join("w" + std::to_string(side) + (blueFirst ? "b" : "") + ".jpg");
            ASSERT_TRUE(ImageUtils::WriteJPG(path.c_str(), side, side, 3, source.data(), 95, blueFirst)) << path;
            paths.push_back(path);
            pictures.push_back(FlipRows(rgb, side * 3));
        }
    const std::vector<Decoded> pillow = PillowDecodeAll(folder, paths, "RGB");
    ASSERT_EQ(pillow.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_GT(PSNR(pillow[i].aPixels, pictures[i]), 35.0) << paths[i];
    const Pixels source = TestPicture(8, 8, 3);
    EXPECT_FALSE(ImageUtils::WriteJPG(folder.Join("four.jpg").c_str(), 8, 8, 4, source.data(), 90, false));
    EXPECT_FALSE(ImageUtils::WriteJPG(folder.Join("missing/x.jpg").c_str(), 8, 8, 3, source.data(), 90, false));
}
