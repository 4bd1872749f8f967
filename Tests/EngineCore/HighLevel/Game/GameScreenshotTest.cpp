/*
 * Takes screenshots of a running game and checks the image files that come out. A test draws a
 * known frame into the window, calls TakeScreenshot, and finds the result in aDelivered, filled by
 * the save callback, or among the names created in a fake cache host. Pixels are judged by
 * Python's Pillow, an independent decoder, against what OpenGL reads back from the same window.
 * The frame must be drawn before the screenshot, and a rotation set on the device stays until it
 * is changed.
 */
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/FakeCacheHost.h"
#include "GameFileTestSupport.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::TemporaryFolder;

// One call of the save callback. The bytes are copied out of the engine's buffer, so a test can
// read them after TakeScreenshot has returned.
struct Delivered
{
    std::string sName;
    std::string sBytes;
};

// A started kernel drawing on a 640 x 480 window, whose main render target is the
// device's window, with a running game that has a current player. What the host's
// player-file-save callback receives is kept.
class GameScreenshot : public KernelFixture
{
protected:
    // The expected size strings and the run-length bound below repeat 640 and 480 as literals, so
    // they have to change together with these constants.
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    // Each stage needs the one before: the kernel, then the device, then its window as render
    // target, then the game file, the game and its player. A failed ASSERT leaves this method at
    // once, so later members may still be unset in TearDown.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(StartDevice());
        oKernel.SetMainRenderTarget(oKernel.GetGFXDevice()->GetDefaultRenderTarget());
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        ASSERT_TRUE(ProvideEmptyGameFile("Shots"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Shots"));
        ASSERT_NE(pGame, nullptr);
        ASSERT_TRUE(pGame->Run());
        ASSERT_NE(pGame->GetPlayers().Get(pGame->GetCurrentPlayerID()), nullptr);
        // The callback takes a plain function pointer, so the lambda captures nothing and reaches
        // the vector through the user data.
        pGame->SetPlayerFileSaveCallback(
            [](GamePlayer*, const String& name, const Buffer& data, void* userData) {
                // The length is passed explicitly because image data holds zero bytes.
                static_cast<std::vector<Delivered>*>(userData)->push_back(
                    {name.GetBuffer(), std::string(reinterpret_cast<const char*>(data.GetData()), data.GetDataSize())});
                return true;
            },
            &aDelivered);
    }
    void TearDown() override
    {
        // Null when SetUp stopped before the game was loaded.
        if (pGame)
            pGame->Release();
        // The rotation tests finish with the viewport turned, so it is set upright again before
        // the base fixture goes down.
        oKernel.GetGFXDevice()->SetViewportRotation(0);
        KernelFixture::TearDown();
    }

    // Draws the pixels (R, G, B, bottom row first) over the whole frame and answers what
    // glReadPixels reads back, top row first, for the image decoders to compare with.
    std::string DrawFrame(const std::vector<uint8_t>& rgb)
    {
        GFXDevice* device = oKernel.GetGFXDevice();
        // Drawing and the read-back below must both address the window.
        device->SetDefaultRenderTarget();
        GFXTexture* texture = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(texture));
        EXPECT_TRUE(texture->CreateColor24(kWidth, kHeight, GFXTexture::kUsageOrdinary, 0, rgb.data(),
                                           GFXTexture::kFormatRGB, false));
        EXPECT_TRUE(device->DrawSfxBegin());
        // Replace blending at full strength keeps the previous frame from showing through.
        EXPECT_TRUE(device->DrawSfxByPass(texture, GFXDevice::kSfxBlendReplace, 1.0f));
        device->DrawSfxEnd();
        texture->Release();
        // This entry point may be absent from the loaded driver, hence the check.
        if (glDriver.glFinish)
            glDriver.glFinish();
        std::vector<uint8_t> read(kWidth * kHeight * 3);
        // Rows are read without padding, to match a buffer of exactly width x height x 3 bytes.
        glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glDriver.glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, read.data());
        std::string topFirst;
        // OpenGL returns the bottom row first, so the copy runs from row 479 down to row 0.
        for (int y = kHeight - 1; y >= 0; --y)
            topFirst.append(reinterpret_cast<const char*>(&read[y * kWidth * 3]), kWidth * 3);
        return topFirst;
    }
    std::string DrawNoise(unsigned seed)
    {
        // The generator's sequence is fixed by the C++ standard, so a seed gives the same pixels
        // in each run.
        std::mt19937 random(seed);
        std::vector<uint8_t> rgb(kWidth * kHeight * 3);
        for (uint8_t& value : rgb)
            value = static_cast<uint8_t>(random());
        return DrawFrame(rgb);
    }
    // Python's Pillow opens the image and compares it with the raw top-first frame:
    // prints the size and the PSNR (inf when equal).
    std::string Decode(const std::string& image, const std::string& raw)
    {
        const std::string imagePath = oFolder.WriteFile("shot.img", image);
        const std::string rawPath = oFolder.WriteFile("frame.raw", raw);
        // The size is printed first in both outcomes, so a caller can test it even when the raw
        // data does not match. PSNR is 10 * log10(255 * 255 / mean squared error): 40 dB means a
        // mean squared error of about 6.5, and 11 dB one of about 5165.
        const std::string script = "import sys, math\n"
                                   "from PIL import Image\n"
                                   "im = Image.open(sys.argv[1]).convert('RGB')\n"
                                   "raw = open(sys.argv[2], 'rb').read()\n"
                                   "w, h = im.size\n"
                                   "data = im.tobytes()\n"
                                   "if len(raw) != len(data):\n"
                                   "    print(w, h, 'size-mismatch'); sys.exit()\n"
                                   "se = sum((a - b) * (a - b) for a, b in zip(data, raw))\n"
                                   "psnr = 'inf' if se == 0 else '%.1f' % (10 * math.log10(255 * 255 * len(raw) / se))\n"
                                                                      "print(w, h, psnr)\n";
        // A run that fails gives an empty string, which then fails the caller's comparison.
        return Quarrion::Tests::TrimLineEnd(
            Quarrion::Tests::RunPython(oFolder, script, {imagePath, rawPath}).value_or(""));
    }

    TemporaryFolder oFolder;
    Game* pGame = nullptr;
    // Grows by one per save callback; tests that loop clear it before each screenshot.
    std::vector<Delivered> aDelivered;
};

TEST_F(GameScreenshot, BMPAndTGADecodeToTheFrameAndJPEGComesClose)
{
    // BMP and TGA are lossless and must match exactly (inf), while JPEG is held to a minimum PSNR.
    const std::string frame = DrawNoise(7);
    ASSERT_TRUE(pGame->TakeScreenshot(String("shot.bmp"), false, 0, 0));
    ASSERT_TRUE(pGame->TakeScreenshot(String("shot.tga"), false, 0, 0));
    ASSERT_TRUE(pGame->TakeScreenshot(String("shot.JPG"), false, 0, 0));
    ASSERT_EQ(aDelivered.size(), 3u);
    EXPECT_EQ(aDelivered[2].sName, "shot.JPG");
    EXPECT_EQ(Decode(aDelivered[0].sBytes, frame), "640 480 inf");
    // A noisy frame is the run-length coder's worst case: the output area holds it.
    EXPECT_EQ(Decode(aDelivered[1].sBytes, frame), "640 480 inf");
    // A TGA run-length packet covers at most 128 pixels behind one header byte. A 640-pixel row
    // without repeats needs 5 packets, hence 640 * 3 + 5 = 1925 bytes. With the 18-byte header and
    // 26-byte footer the limit is 924044 bytes.
    EXPECT_LE(aDelivered[1].sBytes.size(), 18u + 480u * (640u * 3u + 5u) + 26u);
    const std::string jpeg = Decode(aDelivered[2].sBytes, frame);
    // The prefix is 8 characters long, so what follows is the PSNR. Checking it first keeps
    // std::stod away from an empty or mismatched result.
    ASSERT_EQ(jpeg.substr(0, 8), "640 480 ");
    // Noise is JPEG's hardest case (its colour is subsampled away), yet the image
    // stays well above what an unrelated or upside-down noise frame gives (about 7.8).
    EXPECT_GT(std::stod(jpeg.substr(8)), 11.0) << jpeg;

    // A smooth frame comes much closer.
    std::vector<uint8_t> ramp(kWidth * kHeight * 3);
    // Red rises from left to right and green from bottom to top, both from 0 to 254 (639 * 255 /
    // 640 is 254 in integers). Neighbouring pixels hardly differ, which suits JPEG.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            uint8_t* pixel = &ramp[(y * kWidth + x) * 3];
            pixel[0] = static_cast<uint8_t>(x * 255 / kWidth);
            pixel[1] = static_cast<uint8_t>(y * 255 / kHeight);
            pixel[2] = 96;
        }
    const std::string smooth = DrawFrame(ramp);
    ASSERT_TRUE(pGame->TakeScreenshot(String("ramp.jpg"), false, 0, 0));
    const std::string decoded = Decode(aDelivered.back().sBytes, smooth);
    ASSERT_EQ(decoded.substr(0, 8), "640 480 ");
    EXPECT_GT(std::stod(decoded.substr(8)), 40.0) << decoded;
}

TEST_F(GameScreenshot, BMPRowsArePaddedToFourBytes)
{
    DrawNoise(3);
    // 5 x 3 after resampling: rows of 15 pixel bytes and one zero byte.
    ASSERT_TRUE(pGame->TakeScreenshot(String("small.bmp"), false, 5, 3));
    ASSERT_EQ(aDelivered.size(), 1u);
    const std::string& bmp = aDelivered[0].sBytes;
    // A BMP has 54 bytes of headers, and the 15-byte rows grow to 16: 54 + 48 = 102 bytes.
    ASSERT_EQ(bmp.size(), 54u + 16u * 3u);
    // Reads a little-endian value. The casts to uint8_t stop bytes of 0x80 and above from being
    // sign-extended into the higher bits.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at])) | static_cast<uint8_t>(bmp[at + 1]) << 8 |
               static_cast<uint8_t>(bmp[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 54u + 48u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 5u);
    EXPECT_EQ(u32(22), 3u);
    // Bits per pixel is a 16-bit field, so the mask removes the two bytes of the next field.
    EXPECT_EQ(u32(28) & 0xFFFF, 24u);
    EXPECT_EQ(u32(34), 48u);
    // The padding bytes sit at offsets 69, 85 and 101, the last one being the end of the file.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(bmp[54 + row * 16 + 15], '\0');
}

// In these cases a requested size takes effect only when both sides are given and smaller than the
// frame: 320 x 0 and 640 x 240 still give 640 x 480. Quarter turns swap the sides after scaling,
// so 320 x 200 at 90 degrees comes out as 200 x 320, while a half turn keeps them.
TEST_F(GameScreenshot, SizesFollowTheRequestAndTheViewportRotation)
{
    DrawNoise(5);
    struct Case
    {
        uint16_t iWidth, iHeight;
        int16_t iRotation;
        const char* pExpected;
    };
    const Case cases[] = {
        {0, 0, 0, "640 480"},   {320, 0, 0, "640 480"},   {640, 240, 0, "640 480"}, {320, 240, 0, "320 240"},
        {0, 0, 90, "480 640"},  {0, 0, -90, "480 640"},   {0, 0, 180, "640 480"},   {320, 200, 90, "200 320"},
    };
    for (const Case& test : cases)
    {
        oKernel.GetGFXDevice()->SetViewportRotation(test.iRotation);
        aDelivered.clear();
        ASSERT_TRUE(pGame->TakeScreenshot(String("size.tga"), false, test.iWidth, test.iHeight));
        ASSERT_EQ(aDelivered.size(), 1u);
        // Only the size matters here. The empty raw frame leads the script to its mismatch branch,
        // which prints for example "480 640 size-mismatch", and just the start is compared.
        const std::string decoded = Decode(aDelivered[0].sBytes, "");
        EXPECT_EQ(decoded.substr(0, std::string(test.pExpected).size()), test.pExpected)
            << test.iWidth << "x" << test.iHeight << " at " << test.iRotation;
    }
}

TEST_F(GameScreenshot, QuarterTurnsAndHalfTurnsMoveTheCorners)
{
    // A frame black but for its top-left pixel.
    std::vector<uint8_t> rgb(kWidth * kHeight * 3, 0);
    // Rows are given bottom first, so the top-left pixel opens the last row of the array.
    uint8_t* topLeft = &rgb[((kHeight - 1) * kWidth) * 3];
    topLeft[0] = topLeft[1] = topLeft[2] = 255;
    DrawFrame(rgb);
    // Prints the index of each bright corner: 0 top left, 1 top right, 2 bottom left, 3 bottom
    // right. A picture with its pixel elsewhere would print an empty line.
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "im = Image.open(sys.argv[1]).convert('L')\n"
                               "w, h = im.size\n"
                               "corners = [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]\n"
                               "print(' '.join(str(i) for i, c in enumerate(corners) if im.getpixel(c) > 128))\n";
    const std::pair<int16_t, const char*> cases[] = {{0, "0"}, {180, "3"}, {90, "1"}, {-90, "2"}};
    std::vector<std::string> corners;
    for (const auto& [rotation, corner] : cases)
    {
        oKernel.GetGFXDevice()->SetViewportRotation(rotation);
        aDelivered.clear();
        // BMP is lossless, so a single lit pixel survives at full brightness.
        ASSERT_TRUE(pGame->TakeScreenshot(String("turn.bmp"), false, 0, 0));
        const std::string path = oFolder.WriteFile("turn.bmp", aDelivered.at(0).sBytes);
        corners.push_back(Quarrion::Tests::TrimLineEnd(Quarrion::Tests::RunPython(oFolder, script, {path}).value_or("")));
    }
    // Upright, the lit pixel is top left; the half turn takes it to the opposite
    // corner, and the two quarter turns to the two others.
    EXPECT_EQ(corners[0], "0");
    EXPECT_EQ(corners[1], "3");
    // Either turning direction is accepted, but the two quarter turns must land in different
    // corners.
    EXPECT_TRUE((corners[2] == "1" && corners[3] == "2") || (corners[2] == "2" && corners[3] == "1"))
        << corners[2] << " " << corners[3];
}

// Without the cache, the extension has to name a known format, in upper or lower case; "shot" and
// "shot.jpeg" are refused. For the cache those two names get ".tga" added, "view.jpg" is kept as
// it is, and "view.gif" is refused.
TEST_F(GameScreenshot, TheExtensionChoosesTheFormatOrRefuses)
{
    DrawNoise(9);
    struct Case
    {
        const char* pName;
        bool bToCache;
        bool bTaken;
        // Null means that the callback must not have been called.
        const char* pMagic; // the first bytes of what was delivered
        // Null means that no cache file may have been created.
        const char* pCacheName;
    };
    const Case cases[] = {
        {"shot.BMP", false, true, "BM", nullptr},
        {"shot.jpg", false, true, "\xFF\xD8", nullptr},
        {"shot.png", false, false, nullptr, nullptr},
        {"shot.jpeg", false, false, nullptr, nullptr},
        {"shot", false, false, nullptr, nullptr},
        {"shot", true, true, nullptr, "shot.tga"},
        {"shot.jpeg", true, true, nullptr, "shot.jpeg.tga"},
        {"view.jpg", true, true, nullptr, "view.jpg"},
        {"view.gif", true, false, nullptr, nullptr},
    };
    Quarrion::Tests::FakeCacheHost cache(oKernel);
    for (const Case& test : cases)
    {
        aDelivered.clear();
        // The list of created names grows over the whole loop, so each case is measured against
        // its own starting count.
        const size_t cached = cache.GetCreatedNames().size();
        EXPECT_EQ(pGame->TakeScreenshot(String(test.pName), test.bToCache, 0, 0), test.bTaken) << test.pName;
        if (test.pMagic)
        {
            ASSERT_EQ(aDelivered.size(), 1u) << test.pName;
            EXPECT_EQ(aDelivered[0].sBytes.substr(0, std::strlen(test.pMagic)), test.pMagic) << test.pName;
        }
        else
            EXPECT_TRUE(aDelivered.empty()) << test.pName;
        if (test.pCacheName)
        {
            ASSERT_EQ(cache.GetCreatedNames().size(), cached + 1) << test.pName;
            // The cache may put more around the name, so it is searched for rather than compared
            // whole.
            EXPECT_NE(cache.GetCreatedNames().back().find(test.pCacheName), std::string::npos)
                << cache.GetCreatedNames().back();
        }
        else
            EXPECT_EQ(cache.GetCreatedNames().size(), cached) << test.pName;
    }
}

TEST_F(GameScreenshot, NothingIsTakenWithoutTheHostCallbackOrAPlayer)
{
    DrawNoise(1);
    // With a cache host present, the refusal of the first call cannot be put down to a missing
    // cache.
    Quarrion::Tests::FakeCacheHost cache(oKernel);
    // Removing the callback stops screenshots altogether, including those meant for the cache,
    // which do not go through it.
    pGame->SetPlayerFileSaveCallback(nullptr, nullptr);
    EXPECT_FALSE(pGame->TakeScreenshot(String("shot.tga"), true, 0, 0));
    EXPECT_FALSE(pGame->TakeScreenshot(String("shot.tga"), false, 0, 0));
    EXPECT_TRUE(cache.GetCreatedNames().empty());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
