/*
 * Checks the full-screen effects of the default render target on a real GL device: which effects
 * are offered, how their textures are built and resized, how a frame is copied out, and which
 * passes PerformFSFX draws. The results are judged by pixels read back, by recorded GL calls and
 * by logged messages. Tests on the shared fixture mostly start from PaintFrame, whose colours
 * encode the position of each pixel. Effects that need resources are enabled after
 * EnableFSFXSupport(true), then given their parameters, and PerformFSFX comes last, once the frame
 * is painted. Tests that need another kind of window open and shut down their own device.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::GLCallRecorder;
using Quarrion::Tests::ReadPixels;
using Quarrion::Tests::ReadTextureLevel;

// Every message logged while it lives.
struct MessageLog
{
    // The callback captures nothing and cannot reach an instance, so the messages go to one static
    // list, emptied here. Two logs alive at once would share that list, and the end of either
    // would stop the capture for both.
    MessageLog()
    {
        Messages().clear();
        Log::SetMessageCallback([](int, const char* text) { Messages().push_back(text); });
    }
    ~MessageLog() { Log::SetMessageCallback(nullptr); }
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> messages;
        return messages;
    }
};

// The texel at (x, y) of a device texture, as 0xRRGGBBAA.
uint32_t TexelAt(const GFXTexture* texture, int x, int y)
{
    // Reads back the whole of level 0 for a single texel. In a 64 x 48 texture, (63, 47) starts at
    // byte (47 * 64 + 63) * 4 = 12284, the last four of 12288.
    const std::vector<uint8_t> texels = ReadTextureLevel(texture, 0);
    const size_t at = (static_cast<size_t>(y) * texture->GetWidth() + x) * 4;
    // A failed or short read gives 0. The painted colours have alpha 255, so 0 cannot pass for one
    // of them. An x beyond the width is not caught here: it lands in the next row.
    if (texels.size() < at + 4)
        return 0;
    // The first byte is widened to unsigned before the shift: as a promoted int, a value of 128 or
    // more shifted by 24 would not fit. The other three shifts stay within an int.
    return static_cast<uint32_t>(texels[at]) << 24 | texels[at + 1] << 16 | texels[at + 2] << 8 | texels[at + 3];
}

// Adds to the device fixture a short way to the window's render target and a frame with known
// contents, so that a misplaced, flipped or scaled copy shows up as a wrong colour.
class GFXRenderTargetEffects : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    GFXRenderTarget* Target() { return oDevice.GetDefaultRenderTarget(); }
    // Paints the window: each pixel's red is its x, green its y, blue 0x40.
    void PaintFrame()
    {
        oDevice.SetDefaultRenderTarget();
        // One byte holds a coordinate only below 256. At 64 x 48 each pixel gets a colour of its
        // own; a wider or higher frame would repeat them.
        GFXTexture* pattern = Quarrion::Tests::MakeColorTexture(kWidth, kHeight, [](int x, int y) {
            return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x40, 255};
        });
        // A failing ASSERT leaves only PaintFrame, not the test that called it, which then goes on
        // with whatever the window holds.
        ASSERT_NE(pattern, nullptr);
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        // Replace blending at full strength overwrites what was there, so the pattern's bytes can
        // be compared exactly afterwards. The draw has to sit between DrawSfxBegin and DrawSfxEnd.
        ASSERT_TRUE(oDevice.DrawSfxByPass(pattern, GFXDevice::kSfxBlendReplace, 1.0f));
        oDevice.DrawSfxEnd();
        pattern->Release();
    }
};

// Follows one target through three stages: no resources, all resources, resources destroyed again.
// Bloom stands for the effects that depend on them.
TEST_F(GFXRenderTargetEffects, SupportFollowsTheResourcesThatExist)
{
    GFXRenderTarget* target = Target();
    // The levels and saturation need nothing; the rest waits for the resources.
    for (uint32_t type = 0; type < GFXRenderTarget::kFSFXTypeCount; ++type)
        EXPECT_EQ(target->IsFSFXSupported(static_cast<GFXRenderTarget::FSFXType>(type)),
                  type == GFXRenderTarget::kFSFXLevels || type == GFXRenderTarget::kFSFXSaturation)
            << type;
    // Enabling an unsupported effect is silently ignored, so callers have to ask IsFSFXEnabled.
    // The same call is made again below, once support is there.
    target->EnableFSFX(GFXRenderTarget::kFSFXBloom, true);
    EXPECT_FALSE(target->IsFSFXEnabled(GFXRenderTarget::kFSFXBloom));
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    for (uint32_t type = 0; type < GFXRenderTarget::kFSFXTypeCount; ++type)
        EXPECT_TRUE(target->IsFSFXSupported(static_cast<GFXRenderTarget::FSFXType>(type))) << type;
    EXPECT_NE(target->GetFSFXFramebuffer(), 0u);
    target->EnableFSFX(GFXRenderTarget::kFSFXBloom, true);
    EXPECT_TRUE(target->IsFSFXEnabled(GFXRenderTarget::kFSFXBloom));
    // Turning support off destroys everything and keeps only the two colour effects.
    ASSERT_TRUE(target->EnableFSFXSupport(false));
    EXPECT_EQ(target->GetFSFXColorCopy(), nullptr);
    EXPECT_EQ(target->GetFSFXHalf(), nullptr);
    EXPECT_FALSE(target->IsFSFXSupported(GFXRenderTarget::kFSFXBloom));
    EXPECT_TRUE(target->IsFSFXSupported(GFXRenderTarget::kFSFXLevels));
    // Both history bits are set again, since the pictures they speak of went away with the
    // textures. HistoryBitsRestartWhenTheirEffectsPause shows a performed frame clearing them.
    EXPECT_EQ(target->GetFSFXState() & 3u, 3u);

    // The pointer starts out as a non-null dummy that is never dereferenced. Only then does the
    // null check below prove that a failed Create writes null instead of leaving the argument
    // alone.
    GFXRenderTarget* offscreen = reinterpret_cast<GFXRenderTarget*>(1);
    EXPECT_FALSE(GFXRenderTarget::Create(0, 0, 64, 64, false, false, &offscreen));
    EXPECT_EQ(offscreen, nullptr);
    EXPECT_FALSE(target->EnableFSAASupport(true));
}

// Opens its own device because multisampling is asked for when the window is made. Effect support
// as a whole still succeeds here; only the effects listed below drop out.
TEST(GFXRenderTargetMultisampled, HasNoDepthCopyAndNoEffectFramebuffer)
{
    GFXDevice device;
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(device, 64, 48, false, 4));
    // Asking for multisampling does not guarantee it, so the test looks at what the window really
    // got. Shutdown has to come first, as GTEST_SKIP returns at once.
    if (!device.GetInputDatas().bMultisampledWindow)
    {
        device.Shutdown();
        GTEST_SKIP() << "no multisampled pixel format here";
    }
    GFXRenderTarget* target = device.GetDefaultRenderTarget();
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    EXPECT_EQ(target->GetFSFXDepthCopy(), nullptr);
    EXPECT_EQ(target->GetFSFXFramebuffer(), 0u);
    for (auto type : {GFXRenderTarget::kFSFXSSAO, GFXRenderTarget::kFSFXDepthOutline, GFXRenderTarget::kFSFXDepthBlur,
                      GFXRenderTarget::kFSFXVelocityBlur})
    {
        EXPECT_FALSE(target->IsFSFXSupported(type)) << type;
        target->EnableFSFX(type, true);
        EXPECT_FALSE(target->IsFSFXEnabled(type)) << type;
    }
    // Bloom is still offered, so neither the depth copy nor the effect framebuffer is a condition
    // for it.
    EXPECT_TRUE(target->IsFSFXSupported(GFXRenderTarget::kFSFXBloom));
    device.Shutdown();
}

TEST(GFXRenderTargetResize, RebuildsEveryEffectResourceAtTheNewSize)
{
    GFXDevice device;
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(device, 800, 600));
    GFXRenderTarget* target = device.GetDefaultRenderTarget();
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    {
        // This log lives in its own scope: its destructor removes the callback, and if it outlived
        // the creation of the next log it would cut that one's capture short. Resizing to the
        // present size returns false, which here means there was nothing to do.
        MessageLog log;
        EXPECT_FALSE(target->Resize(800, 600));
        EXPECT_TRUE(log.Messages().empty());
    }
    MessageLog log;
    ASSERT_TRUE(target->Resize(1024, 768));
    // Only messages that begin with "Resizing" are kept, so others logged during the rebuild do no
    // harm. Comparing the whole list also proves that the resize is announced exactly once.
    std::vector<std::string> resizes;
    for (const std::string& message : log.Messages())
        if (message.rfind("Resizing", 0) == 0)
            resizes.push_back(message);
    EXPECT_EQ(resizes, std::vector<std::string>{"Resizing window from 800x600 to 1024x768"});
    struct Expected
    {
        const GFXTexture* pTexture;
        uint16_t iWidth, iHeight;
    };
    // The pointers are fetched after Resize, so they are the rebuilt textures. Each size is the
    // window's divided by 2, 4 or 16: 1024 / 16 = 64 and 768 / 16 = 48. The false and true
    // arguments name the two textures of a pair that the blur steps alternate between.
    const Expected expected[] = {
        {target->GetFSFXColorCopy(), 1024, 768},      {target->GetFSFXDepthCopy(), 1024, 768},
        {target->GetFSFXFramebufferDepth(), 1024, 768}, {target->GetFSFXHalf(), 512, 384},
        {target->GetFSFXHalfDepth(), 512, 384},        {target->GetFSFXQuarter(false), 256, 192},
        {target->GetFSFXQuarter(true), 256, 192},      {target->GetFSFXQuarterDepth(), 256, 192},
        {target->GetFSFXSixteenth(false), 64, 48},     {target->GetFSFXSixteenth(true), 64, 48},
        {target->GetFSFXSixteenthDepth(), 64, 48},
    };
    for (const Expected& entry : expected)
    {
        ASSERT_NE(entry.pTexture, nullptr);
        EXPECT_EQ(entry.pTexture->GetWidth(), entry.iWidth);
        EXPECT_EQ(entry.pTexture->GetHeight(), entry.iHeight);
    }
    EXPECT_NE(target->GetFSFXFramebuffer(), 0u);
    device.Shutdown();
}

TEST_F(GFXRenderTargetEffects, CopiesTheFrameIntoTexturesOfEqualAndSmallerSize)
{
    PaintFrame();
    GFXTexture* equal = Quarrion::Tests::MakeRenderTexture(kWidth, kHeight, GFXTexture::kFormatRGBA,
                                                           GFXTexture::kUsageRenderTarget);
    GFXTexture* smaller = Quarrion::Tests::MakeRenderTexture(32, 16, GFXTexture::kFormatRGBA,
                                                             GFXTexture::kUsageRenderTarget);
    ASSERT_NE(equal, nullptr);
    ASSERT_NE(smaller, nullptr);
    ASSERT_TRUE(Target()->CopyToTexture(equal));
    ASSERT_TRUE(Target()->CopyToTexture(smaller));
    // Red is x and green is y, so (63, 47) reads 0x3F, 0x2F, then the constant blue 0x40 and alpha
    // 0xFF. A scaled copy would show nearly this colour in the last texel of the smaller texture,
    // where 0x1F0F40FF is expected.
    EXPECT_EQ(TexelAt(equal, 0, 0), 0x000040FFu);
    EXPECT_EQ(TexelAt(equal, 63, 47), 0x3F2F40FFu);
    // The smaller texture holds the frame's lower-left part, unscaled.
    EXPECT_EQ(TexelAt(smaller, 31, 15), 0x1F0F40FFu);
    EXPECT_EQ(TexelAt(smaller, 5, 7), 0x050740FFu);
    equal->Release();
    smaller->Release();
    // Another driver number copies nothing.
    const uint32_t driver = GFXDeviceContext::eDeviceDriver;
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverGLES;
    EXPECT_FALSE(Target()->CopyToTexture(Target()->GetFSFXColorCopy()));
    // The driver number is static and outlives this test, so it has to be put back. The check
    // before it is an EXPECT, which lets a failing run still reach this line.
    GFXDeviceContext::eDeviceDriver = driver;
}

TEST_F(GFXRenderTargetEffects, ReadsRectanglesIntoPixelBuffersClippedToTheTarget)
{
    PaintFrame();
    struct Case
    {
        GFXPixelBuffer::PixelFormat eFormat;
        std::array<uint8_t, 4> aFirst; // the pixel at (60, 40) in the buffer's layout
    };
    // For the three-byte formats the fourth value is filler: the comparison stops at the buffer's
    // bytes per pixel.
    const Case cases[] = {{GFXPixelBuffer::kPixelFormatRGB, {60, 40, 0x40, 0}},
                          {GFXPixelBuffer::kPixelFormatRGBA, {60, 40, 0x40, 255}},
                          {GFXPixelBuffer::kPixelFormatBGR, {0x40, 40, 60, 0}},
                          {GFXPixelBuffer::kPixelFormatBGRA, {0x40, 40, 60, 255}}};
    for (const Case& test : cases)
    {
        GFXPixelBuffer* buffer = nullptr;
        // The size is a count of pixels, with room for the unclipped 20 x 20 rectangle.
        ASSERT_TRUE(GFXPixelBuffer::Create(20 * 20, test.eFormat, &buffer));
        const uint32_t size = buffer->GetBytesPerPixel();
        // 0xEE is 238, a value the frame does not contain (red up to 63, green up to 47, blue 64,
        // alpha 255), so an untouched byte can be told from a read one.
        std::fill(buffer->GetPixels(), buffer->GetPixels() + 400 * size, 0xEE);
        // 20 x 20 from (60, 40) reaches past the right and top edges: 4 x 8 are read,
        // in rows of 4 pixels.
        ASSERT_TRUE(Target()->CopyToPixelBuffer(buffer, 60, 40, 20, 20));
        const uint8_t* pixels = buffer->GetPixels();
        for (uint32_t c = 0; c < size; ++c)
            EXPECT_EQ(pixels[c], test.aFirst[c]) << test.eFormat;
        // Clipping leaves 64 - 60 = 4 columns and 48 - 40 = 8 rows. The last pixel is therefore
        // number 7 * 4 + 3 = 31, which holds only if the rows are packed at the clipped width and
        // not at 20.
        const uint8_t* lastRead = pixels + (7 * 4 + 3) * size; // (63, 47)
        // Picks the red byte, first in the RGB orders and third in the BGR ones. Red holds x,
        // hence 63.
        EXPECT_EQ(lastRead[test.eFormat == GFXPixelBuffer::kPixelFormatRGB ||
                                   test.eFormat == GFXPixelBuffer::kPixelFormatRGBA
                               ? 0
                               : 2],
                  63);
        // Pixel 32 is the first one behind the 4 x 8 that were read and must still carry the fill
        // value.
        EXPECT_EQ(pixels[32 * size], 0xEE) << "read past the clipped rectangle";
        buffer->Release();
    }
}

TEST_F(GFXRenderTargetEffects, HistoryBitsRestartWhenTheirEffectsPause)
{
    GFXRenderTarget* target = Target();
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    oDevice.SetUseVertexPrograms(true);
    oDevice.SetUseFragmentPrograms(true);
    PaintFrame();
    target->EnableFSFX(GFXRenderTarget::kFSFXMotionBlur, true);
    target->SetFSFXParameter(GFXRenderTarget::kMotionBlurFactor, 0.5f);
    target->EnableFSFX(GFXRenderTarget::kFSFXBloom, true);
    target->SetFSFXParameter(GFXRenderTarget::kBloomMotionBlur, 0.25f);
    {
        // First frame: motion blur lays the old copy with factor 0, the bloom high pass
        // replaces the half texture (factor 1: no blending).
        GLCallRecorder calls;
        ASSERT_TRUE(target->PerformFSFX());
        // Both bits are clear once a frame has been performed: each effect now has an earlier
        // picture to blend with.
        EXPECT_EQ(target->GetFSFXState() & 3u, 0u);
    }
    target->EnableFSFX(GFXRenderTarget::kFSFXMotionBlur, false);
    target->EnableFSFX(GFXRenderTarget::kFSFXBloom, false);
    // With both effects off PerformFSFX still succeeds, and it sets the bits again. When the
    // effects resume, they do not blend in a picture from before the pause.
    ASSERT_TRUE(target->PerformFSFX());
    EXPECT_EQ(target->GetFSFXState() & 3u, 3u);
}

// Bloom of a frame: the final pass into the half texture reads the textures the last
// blur step wrote, B after an odd number of steps, A otherwise.
TEST_F(GFXRenderTargetEffects, BloomKernelSizeChoosesTheLastPassTextures)
{
    GFXRenderTarget* target = Target();
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    oDevice.SetUseVertexPrograms(true);
    oDevice.SetUseFragmentPrograms(true);
    target->EnableFSFX(GFXRenderTarget::kFSFXBloom, true);
    target->SetFSFXParameter(GFXRenderTarget::kBloomExposure, 1.0f);
    target->SetFSFXParameter(GFXRenderTarget::kBloomThreshold, 0.5f);
    // The kernel size is cut down to whole steps, not rounded: 2.9 gives 2 steps and ends on A,
    // while rounding to 3 would end on B.
    const std::pair<float, bool> cases[] = {{0.0f, false}, {1.0f, true}, {2.9f, false}};
    for (const auto& [kernel, second] : cases)
    {
        // Painted anew in each round because the previous PerformFSFX drew over the window, and
        // before the recorder starts so that these calls are not counted as passes.
        PaintFrame();
        target->SetFSFXParameter(GFXRenderTarget::kBloomKernelSize, kernel);
        GLCallRecorder calls;
        ASSERT_TRUE(target->PerformFSFX());
        // One pass per framebuffer bound: the texture bound (by this pass or left
        // bound by an earlier one) when the pass draws is its source.
        std::vector<std::string> sources;
        // Lives outside the loop because a binding carries over from pass to pass. It holds the
        // text between the comma and the closing bracket: "glBindTexture(3553,12)" gives "12".
        // Bindings of 0 are passed over.
        std::string lastBound;
        // Starts as true so that a draw before the first framebuffer is ignored; otherwise
        // sources.back() would be called on an empty list.
        bool drawn = true;
        for (const std::string& call : calls.Calls())
        {
            if (call.rfind("glBindFramebufferEXT(", 0) == 0 && call != "glBindFramebufferEXT(36160,0)")
            {
                sources.emplace_back();
                drawn = false;
            }
            else if (call.rfind("glBindTexture(", 0) == 0 && call.find(",0)") == std::string::npos)
                lastBound = call.substr(call.find(',') + 1, call.size() - call.find(',') - 2);
            else if (call.rfind("glDraw", 0) == 0 && call.rfind("glDrawBuffer", 0) != 0 && !drawn)
            {
                // Only the first draw after a framebuffer bind names the pass's source.
                // glDrawBuffer shares the prefix of the draw calls but draws nothing, so the
                // condition leaves it out.
                sources.back() = lastBound;
                drawn = true;
            }
        }
        // High pass, two blurs, two per step, two final passes.
        const size_t steps = static_cast<size_t>(kernel);
        // Gives 5, 7 and 9 passes for the three cases. It is an ASSERT because the indices below
        // count back from the end and need the entries to exist.
        ASSERT_EQ(sources.size(), 5 + 2 * steps) << kernel;
        auto handle = [](const GFXTexture* texture) { return std::to_string(texture->GetHardwareHandle()); };
        // The last two passes read the quarter texture first and the sixteenth after it, both from
        // the same side of their pairs.
        EXPECT_EQ(sources[sources.size() - 2], handle(target->GetFSFXQuarter(second))) << kernel;
        EXPECT_EQ(sources[sources.size() - 1], handle(target->GetFSFXSixteenth(second))) << kernel;
        EXPECT_EQ(sources[0], handle(target->GetFSFXColorCopy())) << kernel;
    }
}

TEST_F(GFXRenderTargetEffects, LevelsAndSaturationDrawTheirColours)
{
    GFXRenderTarget* target = Target();
    // A flat grey frame.
    oDevice.SetDefaultRenderTarget();
    // One flat colour makes the place of the sampled pixel irrelevant and leaves only the effect's
    // arithmetic to check.
    GFXTexture* grey = Quarrion::Tests::MakeColorTexture(kWidth, kHeight, [](int, int) {
        return std::array<uint8_t, 4>{100, 100, 100, 255};
    });
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    ASSERT_TRUE(oDevice.DrawSfxByPass(grey, GFXDevice::kSfxBlendReplace, 1.0f));
    oDevice.DrawSfxEnd();
    grey->Release();
    // Levels: master 0.5, red 2, green 1, blue 0 -> colours 191, 127, 63 (x 2 / 255).
    target->EnableFSFX(GFXRenderTarget::kFSFXLevels, true);
    target->SetFSFXParameter(GFXRenderTarget::kLevelsMaster, 0.5f);
    target->SetFSFXParameter(GFXRenderTarget::kLevelsRed, 2.0f);
    target->SetFSFXParameter(GFXRenderTarget::kLevelsGreen, 1.0f);
    target->SetFSFXParameter(GFXRenderTarget::kLevelsBlue, 0.0f);
    // The frame is multiplied by twice the drawn colour: red 100 * 2 * 191 / 255 = 149, green 99,
    // blue 49. A colour of 127 thus leaves the frame practically as it was.
    ASSERT_TRUE(target->PerformFSFX());
    const uint32_t levelled = ReadPixels(10, 10, 1, 1).At(0, 0);
    // The cast to int matters, as an unsigned difference would wrap below zero. A deviation of 2
    // leaves room for rounding in eight-bit colours.
    auto near = [](uint32_t value, int expected) { return std::abs(static_cast<int>(value) - expected) <= 2; };
    EXPECT_TRUE(near(levelled >> 24, std::min(255, 100 * 2 * 191 / 255))) << std::hex << levelled;
    EXPECT_TRUE(near((levelled >> 16) & 0xFF, 100 * 2 * 127 / 255)) << std::hex << levelled;
    EXPECT_TRUE(near((levelled >> 8) & 0xFF, 100 * 2 * 63 / 255)) << std::hex << levelled;
    // Saturation adds master x channel x 255: 0.5 x (0.2, 0.4, 0) -> (25, 51, 0).
    target->EnableFSFX(GFXRenderTarget::kFSFXLevels, false);
    target->EnableFSFX(GFXRenderTarget::kFSFXSaturation, true);
    target->SetFSFXParameter(GFXRenderTarget::kSaturationMaster, 0.5f);
    target->SetFSFXParameter(GFXRenderTarget::kSaturationRed, 0.2f);
    target->SetFSFXParameter(GFXRenderTarget::kSaturationGreen, 0.4f);
    target->SetFSFXParameter(GFXRenderTarget::kSaturationBlue, 0.0f);
    // The frame is not repainted, so saturation works on the levelled picture: about 149 + 25 =
    // 174, 99 + 51 = 150 and 49 + 0 = 49. That is why the expectations start from the pixel read
    // before.
    ASSERT_TRUE(target->PerformFSFX());
    const uint32_t saturated = ReadPixels(10, 10, 1, 1).At(0, 0);
    EXPECT_TRUE(near(saturated >> 24, std::min(255, static_cast<int>(levelled >> 24) + 25))) << std::hex << saturated;
    EXPECT_TRUE(near((saturated >> 16) & 0xFF, static_cast<int>((levelled >> 16) & 0xFF) + 51)) << std::hex << saturated;
    EXPECT_TRUE(near((saturated >> 8) & 0xFF, static_cast<int>((levelled >> 8) & 0xFF))) << std::hex << saturated;
}

TEST_F(GFXRenderTargetEffects, BloomAloneDrawsTheSceneIntoTheEffectFramebuffer)
{
    GFXRenderTarget* target = Target();
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    oDevice.SetUseVertexPrograms(true);
    oDevice.SetUseFragmentPrograms(true);
    target->EnableFSFX(GFXRenderTarget::kFSFXBloom, true);
    // The brightest painted channel is blue at 64 of 255, about 0.25, far below this threshold.
    target->SetFSFXParameter(GFXRenderTarget::kBloomThreshold, 0.999f);
    // Has to run before the scene is drawn, since it decides where the drawing goes. The state bit
    // tells PerformFSFX where to find the scene.
    ASSERT_TRUE(target->PrepareFSFX());
    EXPECT_NE(target->GetFSFXState() & GFXRenderTarget::kStateSceneInColorCopy, 0u);
    // The scene drawn now lands in the colour copy, not in the window.
    PaintFrame();
    {
        // The scene is already in the colour copy, so performing the effects must not copy the
        // window into a texture.
        GLCallRecorder calls;
        ASSERT_TRUE(target->PerformFSFX());
        EXPECT_TRUE(calls.CallsOf("glCopyTexImage2D").empty());
        EXPECT_TRUE(calls.CallsOf("glCopyTexSubImage2D").empty());
    }
    // With a threshold above every pixel the bloom adds nothing: the window shows the
    // scene drawn back from the colour copy.
    EXPECT_EQ(ReadPixels(20, 10, 1, 1).At(0, 0), 0x140A40FFu);
    // Another effect that needs the frame as a texture keeps the scene in the window.
    target->EnableFSFX(GFXRenderTarget::kFSFXMotionBlur, true);
    // The choice is made anew by each PrepareFSFX call, so a change in the enabled effects takes
    // hold only after calling it again.
    ASSERT_TRUE(target->PrepareFSFX());
    EXPECT_EQ(target->GetFSFXState() & GFXRenderTarget::kStateSceneInColorCopy, 0u);
}

TEST_F(GFXRenderTargetEffects, APBufferDrawnIntoIsSampledByTheWindowContext)
{
    GFXPBuffer* pbuffer = nullptr;
    ASSERT_TRUE(GFXPBuffer::Create(32, 16, &pbuffer));
    EXPECT_FALSE(pbuffer->IsColorBound());
    EXPECT_FALSE(pbuffer->BindDepthToTexture());
    // Draw into the PBuffer: a clear to a known colour.
    ASSERT_TRUE(oDevice.EnableRenderToPBuffer(pbuffer));
    glDriver.glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glDriver.glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(oDevice.DisableRenderToPBuffer());
    // Back in the window's context, its colour is bound as a texture and read back.
    ASSERT_TRUE(pbuffer->BindColorToTexture());
    EXPECT_TRUE(pbuffer->IsColorBound());
    std::vector<uint8_t> texels(32 * 16 * 4);
    using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    // The entry point is looked up by name and may be missing, hence the null check before it is
    // called.
    auto getTexImage = reinterpret_cast<GetTexImage>(Platform::GLContext::GetProcAddress("glGetTexImage"));
    ASSERT_NE(getTexImage, nullptr);
    // An alignment of 1 means rows without padding, matching the 32 * 16 * 4 = 2048 bytes set
    // aside.
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    getTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25; the tolerance of 1 allows either
    // rounding.
    EXPECT_NEAR(texels[0], 64, 1);
    EXPECT_NEAR(texels[1], 128, 1);
    EXPECT_NEAR(texels[2], 191, 1);
    // The blue of the last pixel, (31, 15), at byte 2046: the clear reached the far corner too.
    EXPECT_NEAR(texels[(15 * 32 + 31) * 4 + 2], 191, 1);
    pbuffer->UnBind();
    EXPECT_FALSE(pbuffer->IsColorBound());
    EXPECT_FALSE(pbuffer->IsDepthBound());
    // Gives up the device side only. The object stays valid and answers later binds with false
    // until Release.
    pbuffer->ReleaseDeviceData();
    EXPECT_FALSE(pbuffer->HasDeviceData());
    EXPECT_FALSE(pbuffer->BindColorToTexture());
    pbuffer->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
