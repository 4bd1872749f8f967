// JPEG decoders on threads of their own, many at once, as a scene's JPEG textures load:
// each thread touches only its decoder's buffers, and the running flag hands the
// pixels over. Run under ThreadSanitizer too.
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils_Decompressors.h"
#include "Support/JPEGScanWriter.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"
#include "Support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A 32 x 16 baseline JPEG of a gradient, encoded by the engine's writer.
std::vector<unsigned char> GradientJPEG(unsigned int seed)
{
    std::vector<unsigned char> pixels(32 * 16 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * seed);
    std::vector<unsigned char> file(64 * 1024);
    unsigned int size = static_cast<unsigned int>(file.size());
    EXPECT_TRUE(ImageUtils::CompressJPG(32, 16, 3, pixels.data(), file.data(), size, 90, false));
    file.resize(size);
    return file;
}

TEST(ThreadedJPGDecode, TwentyDecodersRunAtOnceAndHandTheirPixelsOver)
{
    constexpr int kDecoders = 20;
    std::vector<std::vector<unsigned char>> files;
    std::vector<std::unique_ptr<ImageUtils::JPGDecompressor>> decoders;
    for (int i = 0; i < kDecoders; ++i)
    {
        files.push_back(GradientJPEG(i + 1));
        decoders.push_back(std::make_unique<ImageUtils::JPGDecompressor>());
        ASSERT_STREQ(decoders.back()->GetName(), "JPGDecompressorThread");
        ASSERT_TRUE(decoders.back()->SetCompressedData(files.back().data(), static_cast<uint32_t>(files.back().size())));
        ASSERT_TRUE(decoders.back()->AllocPixels(32, 16));
    }
    for (auto& decoder : decoders)
        ASSERT_TRUE(decoder->Start());
    for (int i = 0; i < kDecoders; ++i)
    {
        ASSERT_TRUE(Quarrion::Tests::WaitUntil([&] { return !decoders[i]->IsRunning(); }));
        std::vector<unsigned char> alone(32 * 16 * 3);
        ASSERT_TRUE(ImageUtils::DecompressJPG(files[i].data(), static_cast<unsigned int>(files[i].size()), 32, 16,
                                              alone.data()));
        EXPECT_EQ(std::vector<unsigned char>(decoders[i]->GetPixels(), decoders[i]->GetPixels() + alone.size()),
                  alone)
            << i;
    }
}

// A texture's pixels are its image shrunk to powers of two and to the device's largest
// texture: any fraction of each side. The 32 x 16 image decodes into 32 x 16, 17 x 9,
// 31 x 15, 16 x 16, 32 x 8 and 4 x 2 pixels (through the library's DCT scaling, then
// resampled) exactly as the decoder does on the caller's thread, without a warning.
TEST(ThreadedJPGDecode, AnImageDecodesIntoPixelsOfAnyFractionOfItsSides)
{
    const std::vector<unsigned char> file = GradientJPEG(3);
    const struct
    {
        uint32_t iWidth, iHeight;
    } cases[] = {{32, 16}, {17, 9}, {31, 15}, {16, 16}, {32, 8}, {4, 2}};
    for (const auto& c : cases)
    {
        ImageUtils::JPGDecompressor decoder;
        ASSERT_TRUE(decoder.SetCompressedData(file.data(), static_cast<uint32_t>(file.size())));
        ASSERT_TRUE(decoder.AllocPixels(c.iWidth, c.iHeight));
        Quarrion::Tests::LogCapture log;
        EXPECT_EQ(decoder.Run(), 0) << c.iWidth << "x" << c.iHeight;
        EXPECT_TRUE(decoder.HasDecoded()) << c.iWidth << "x" << c.iHeight;
        EXPECT_TRUE(log.Warnings().empty()) << c.iWidth << "x" << c.iHeight;
        std::vector<unsigned char> alone(size_t(c.iWidth) * c.iHeight * 3);
        ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), static_cast<unsigned int>(file.size()), c.iWidth,
                                              c.iHeight, alone.data()));
        EXPECT_EQ(std::vector<unsigned char>(decoder.GetPixels(), decoder.GetPixels() + alone.size()), alone)
            << c.iWidth << "x" << c.iHeight;
    }
}

// A progressive 32 x 16 frame in 4:4:4 keeps 3 x 4 x 2 blocks of coefficients, 3072
// bytes, while it decodes: a decoder given that limit decodes it on its thread as the
// decoder does on the caller's; given a byte less, it refuses it on its thread.
TEST(ThreadedJPGDecode, EachDecoderKeepsToTheCoefficientLimitItWasGiven)
{
    Quarrion::Tests::TemporaryFolder folder;
    const std::string path = folder.Join("progressive.jpg");
    std::vector<unsigned char> picture(32 * 16 * 3);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<unsigned char>(i * 7);
    const int sampling[3] = {1, 1, 1};
    ASSERT_TRUE(Quarrion::Tests::Images::WriteJPEGWithScans(path, 32, 16, picture, sampling,
                                                            Quarrion::Tests::Images::JPEGScans::kProgressive));
    std::ifstream stream(path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> alone(32 * 16 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), static_cast<unsigned int>(file.size()), 32, 16, alone.data()));
    const uint64_t limits[] = {3072, 3071, 3072, 3071};
    std::vector<std::unique_ptr<ImageUtils::JPGDecompressor>> decoders;
    Quarrion::Tests::LogCapture log;
    for (uint64_t limit : limits)
    {
        decoders.push_back(std::make_unique<ImageUtils::JPGDecompressor>());
        decoders.back()->SetCoefficientLimit(limit);
        ASSERT_EQ(decoders.back()->GetCoefficientLimit(), limit);
        ASSERT_TRUE(decoders.back()->SetCompressedData(file.data(), static_cast<uint32_t>(file.size())));
        ASSERT_TRUE(decoders.back()->AllocPixels(32, 16));
    }
    for (auto& decoder : decoders)
        ASSERT_TRUE(decoder->Start());
    size_t refusals = 0;
    for (size_t i = 0; i < decoders.size(); ++i)
    {
        ASSERT_TRUE(Quarrion::Tests::WaitUntil([&] { return !decoders[i]->IsRunning(); }));
        const bool within = limits[i] == 3072;
        EXPECT_EQ(decoders[i]->HasDecoded(), within) << i;
        const std::vector<unsigned char> pixels(decoders[i]->GetPixels(), decoders[i]->GetPixels() + alone.size());
        if (within)
            EXPECT_EQ(pixels, alone) << i;
        else
            EXPECT_EQ(pixels, std::vector<unsigned char>(alone.size(), 0)) << i;
        refusals += within ? 0 : 1;
    }
    size_t warned = 0;
    for (const Quarrion::Tests::LogCapture::Entry& warning : log.Warnings())
        warned += warning.sText.find("would keep 3072 bytes of coefficients, more than the 3071 allowed") !=
                  std::string::npos;
    EXPECT_EQ(warned, refusals);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
