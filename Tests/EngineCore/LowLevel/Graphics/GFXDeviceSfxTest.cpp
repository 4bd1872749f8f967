/*
 * Runs the device's DrawSfx effects between DrawSfxBegin and DrawSfxEnd and checks them by the
 * picture, by the GL calls or program locals recorded while they draw, or by the result of a
 * refused call. The fixture owns the target and the textures made through its helpers. A helper
 * can also fill a CPU copy of the texels, which the expected colours are sampled from at the pixel
 * centres given by U and V. Tests whose picture depends on what lies beneath clear the target
 * first, since blended or refused effects leave some of it visible.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLLocalRecorder.h"
#include "Support/GLReadBack.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Full-screen effects drawn into an RGBA framebuffer through the device, read back and
// compared with the effect computed here on the CPU from the same texels (sampled
// bilinearly, as the effects' stages filter linearly).
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::CPUTexture;
using Quarrion::Tests::Rgba;
using Quarrion::Tests::ToRgba;

// Allows three and a half byte steps of difference, for rounding in the texels, the filtering and
// the framebuffer.
constexpr float kTolerance = 3.5f / 255.0f;

// Limits a value to the range a byte-per-channel framebuffer can store.
float Saturate(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// The weights sum to 1, so a grey keeps its value. Alpha plays no part.
float Luminance(const Rgba& t)
{
    return 0.299f * t[0] + 0.587f * t[1] + 0.114f * t[2];
}

// A smooth pattern with every channel different: gradients across, down and both ways.
std::array<uint8_t, 4> Pattern(int x, int y, int width, int height)
{
    // Dividing by the size less one makes the last column and row reach 255: with a width of 32, x
    // 1 gives 8 and x 31 gives 255. A side of one texel would divide by zero.
    return {static_cast<uint8_t>(255 * x / (width - 1)), static_cast<uint8_t>(255 * y / (height - 1)),
            static_cast<uint8_t>(255 * (x + y) / (width + height - 2)), 255};
}

// Adds a framebuffer target and a list of textures to the device fixture. Tests borrow the
// textures and must not release them, as TearDown releases each one in the list.
class GFXDeviceSfx : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, because the target is built on its device.
        GFXDeviceFixture::SetUp();
        pTarget = std::make_unique<Quarrion::Tests::FramebufferTarget>(oDevice, kWidth, kHeight);
        ASSERT_TRUE(pTarget->IsReady());
        // Most expected pictures come from vertex and fragment programs, so a device without them
        // stops here rather than failing on colours.
        ASSERT_TRUE(oDevice.GetUseVertexPrograms() && oDevice.GetUseFragmentPrograms());
    }
    void TearDown() override
    {
        // Textures and target go before the base tears down, in the reverse of the order in which
        // they were set up.
        for (GFXTexture* texture : aTextures)
            texture->Release();
        pTarget.reset();
        GFXDeviceFixture::TearDown();
    }

    GFXTexture* Texture(int width, int height, const std::function<std::array<uint8_t, 4>(int, int)>& fill,
                        CPUTexture* copy = nullptr)
    {
        // When copy is given it receives the same texels, so the CPU side samples exactly what was
        // uploaded.
        GFXTexture* texture = Quarrion::Tests::MakeColorTexture(width, height, fill, copy);
        aTextures.push_back(texture);
        return texture;
    }
    GFXTexture* PatternTexture(int width, int height, CPUTexture* copy)
    {
        return Texture(width, height, [=](int x, int y) { return Pattern(x, y, width, height); }, copy);
    }
    // Colours are packed with red in the top byte and alpha in the lowest: 0x336699CC has red 0x33
    // and alpha 0xCC.
    void ClearTarget(uint32_t rgba) { oDevice.Clear(true, true, false, GFXColor(rgba)); }
    Quarrion::Tests::RGBAImage Read() const { return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight); }
    // The half moves to the centre of the pixel, where the texture coordinate of a quad covering
    // the target is evaluated. Without it each expected sample would be half a pixel off.
    static float U(int x) { return (x + 0.5f) / kWidth; }
    static float V(int y) { return (y + 0.5f) / kHeight; }

    // Compares every fifth pixel of the image with expected(x, y).
    void ExpectImage(const Quarrion::Tests::RGBAImage& image, const std::function<Rgba(int, int)>& expected,
                     const char* what, float tolerance = kTolerance)
    {
        Quarrion::Tests::ExpectImageNear(image, expected, what, tolerance, 2, 5);
    }

    std::unique_ptr<Quarrion::Tests::FramebufferTarget> pTarget;
    std::vector<GFXTexture*> aTextures;
};

TEST_F(GFXDeviceSfx, ColourEffectsFollowTheirFormulasOn2DAndRectangleTextures)
{
    // Pairs the draw call with its formula on the CPU, so that one loop can run each effect on
    // both kinds of texture.
    struct Effect
    {
        const char* sName;
        std::function<bool(GFXDevice&, GFXTexture*)> fDraw;
        std::function<Rgba(const Rgba&)> fExpected;
    };
    const Effect effects[] = {
        {"luminance", [](GFXDevice& d, GFXTexture* t) { return d.DrawSfxLuminance(t, 0, 1.0f); },
         [](const Rgba& t) { const float l = Luminance(t); return Rgba{l, l, l, 1.0f}; }},
        {"monochrome", [](GFXDevice& d, GFXTexture* t) { return d.DrawSfxMonochrome(t, 0, 1.0f, 0.9f, 0.5f, 0.2f); },
         [](const Rgba& t) { const float l = Luminance(t); return Rgba{l * 0.9f, l * 0.5f, l * 0.2f, 1.0f}; }},
        {"contrast", [](GFXDevice& d, GFXTexture* t) { return d.DrawSfxContrast(t, 0, 1.5f); },
         [](const Rgba& t) {
             Rgba out;
             // Contrast pushes a channel away from the middle: 0.5 stays, 0.4 becomes 0.4 - 0.1 *
             // 1.5 = 0.25, and 0.8 becomes 1.25, which is cut to 1.
             for (int c = 0; c < 3; ++c)
                 out[c] = Saturate(t[c] + (t[c] - 0.5f) * 1.5f);
             out[3] = 1.0f;
             return out;
         }},
        {"by-pass", [](GFXDevice& d, GFXTexture* t) { return d.DrawSfxByPass(t, 0, 1.0f); },
         [](const Rgba& t) { return Rgba{t[0], t[1], t[2], 1.0f}; }},
    };
    CPUTexture flat, rectangle;
    // Sides that are powers of two give a 2D texture, with coordinates from 0 to 1. Other sizes
    // give a rectangle texture, whose coordinates count texels, so each effect has to scale them
    // itself.
    GFXTexture* textures[] = {PatternTexture(32, 32, &flat), PatternTexture(40, 24, &rectangle)};
    ASSERT_TRUE(textures[0]->IsPowerOfTwo());
    ASSERT_FALSE(textures[1]->IsPowerOfTwo());
    const CPUTexture* copies[] = {&flat, &rectangle};
    for (const Effect& effect : effects)
        for (int kind = 0; kind < 2; ++kind)
        {
            SCOPED_TRACE(testing::Message() << effect.sName << (kind ? " rectangle" : " 2D"));
            ClearTarget(0x00000000);
            ASSERT_TRUE(oDevice.DrawSfxBegin());
            EXPECT_TRUE(effect.fDraw(oDevice, textures[kind]));
            EXPECT_TRUE(oDevice.DrawSfxEnd());
            const CPUTexture& texels = *copies[kind];
            // SampleUV takes coordinates from 0 to 1 for both kinds, so the formula needs no case
            // for rectangles.
            ExpectImage(Read(), [&](int x, int y) { return effect.fExpected(texels.SampleUV(U(x), V(y))); },
                        effect.sName);
        }
}

TEST_F(GFXDeviceSfx, HiPassThresholdCutsEachComponent)
{
    // Uniform halves on both sides of the threshold, on a 2D and a rectangle texture.
    for (int width : {16, 20})
    {
        SCOPED_TRACE(width);
        // The two halves are uniform, so away from the seam the filter returns the texel itself
        // and the first two checks can compare exact bytes.
        GFXTexture* texture = Texture(width, width == 16 ? 16 : 12, [=](int x, int) {
            return x < width / 2 ? std::array<uint8_t, 4>{100, 200, 60, 255} : std::array<uint8_t, 4>{240, 90, 180, 255};
        });
        ClearTarget(0);
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        ASSERT_TRUE(oDevice.DrawSfxHiPass(texture, 0, 1.0f, 0.5f, 1.0f));
        oDevice.DrawSfxEnd();
        const Quarrion::Tests::RGBAImage image = Read();
        // A component that passes keeps its full value: 200 stays 0xC8 and is not reduced by the
        // threshold.
        EXPECT_EQ(image.At(5, 20), 0x00C800FFu); // 100 and 60 below 128: cut
        EXPECT_EQ(image.At(60, 20), 0xF000B4FFu); // 90 cut
        // Colour mix 0: the luminance alone, kept where it reaches the threshold.
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        // No clear is needed between the two draws: type 0 at factor 1 has blending off and
        // overwrites the target.
        ASSERT_TRUE(oDevice.DrawSfxHiPass(texture, 0, 1.0f, 0.58f, 0.0f));
        oDevice.DrawSfxEnd();
        const Rgba left = ToRgba(Read().At(5, 20)), right = ToRgba(Read().At(60, 20));
        EXPECT_NEAR(left[0], Luminance(ToRgba(0x64C83CFFu)), kTolerance); // 0.604
        // The threshold of 0.58 lies between the two halves. On the right (0.299 * 240 + 0.587 *
        // 90 + 0.114 * 180) / 255 is about 0.569, so the whole pixel goes black.
        EXPECT_NEAR(right[0], 0.0f, kTolerance); // 0.555
    }
}

TEST_F(GFXDeviceSfx, SaturationAddsTheWeightedFirstTextureToTheSecond)
{
    CPUTexture a2D, b2D, aRect, bRect;
    GFXTexture* a[] = {Texture(32, 32, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(4 * x), 90, uint8_t(5 * y), 255}; }, &a2D),
                       Texture(40, 24, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(3 * x), 90, uint8_t(6 * y), 255}; }, &aRect)};
    // The second textures have other sizes than the first, so using one texture's coordinate scale
    // for the other would shift the picture.
    GFXTexture* b[] = {Texture(16, 16, [](int, int y) { return std::array<uint8_t, 4>{30, uint8_t(8 * y), 40, 255}; }, &b2D),
                       Texture(24, 40, [](int x, int) { return std::array<uint8_t, 4>{20, uint8_t(5 * x), 60, 255}; }, &bRect)};
    const CPUTexture* aCopies[] = {&a2D, &aRect};
    const CPUTexture* bCopies[] = {&b2D, &bRect};
    // With this weight no channel reaches 255, so clamping cannot hide a wrong sum. Green, for
    // one, gets at most 0.6 * 90 + 120 = 174.
    const float weight = 0.6f;
    // All four pairings are drawn, because each texture's kind decides the scale of its own
    // coordinates.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
        {
            SCOPED_TRACE(testing::Message() << "first " << i << " second " << j);
            ClearTarget(0);
            ASSERT_TRUE(oDevice.DrawSfxBegin());
            ASSERT_TRUE(oDevice.DrawSfxSaturation(a[i], 0, 1.0f, b[j], weight));
            oDevice.DrawSfxEnd();
            ExpectImage(Read(),
                        [&](int x, int y) {
                            const Rgba ta = aCopies[i]->SampleUV(U(x), V(y)), tb = bCopies[j]->SampleUV(U(x), V(y));
                            return Rgba{Saturate(weight * ta[0] + tb[0]), Saturate(weight * ta[1] + tb[1]),
                                        Saturate(weight * ta[2] + tb[2]), 1.0f};
                        },
                        "saturation");
        }
}

TEST_F(GFXDeviceSfx, BlursKeepAConstantImageAndSpreadAnImpulseByTheWeights)
{
    const std::array<uint8_t, 4> grey = {100, 150, 50, 255};
    // A uniform image shows whether the weights sum to 1: 0.3 + 2 * (0.2 + 0.1 + 0.05). Any other
    // sum would brighten or darken it.
    GFXTexture* constant = Texture(32, 32, [&](int, int) { return grey; });
    for (bool vertical : {false, true})
    {
        ClearTarget(0);
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        ASSERT_TRUE(vertical ? oDevice.DrawSfxBlur3V(constant, 0, 1.0f) : oDevice.DrawSfxBlur3U(constant, 0, 1.0f));
        oDevice.DrawSfxEnd();
        ExpectImage(Read(), [&](int, int) { return Rgba{100 / 255.0f, 150 / 255.0f, 50 / 255.0f, 1.0f}; },
                    "constant blur");
    }

    // A white line across a black texture: each pixel is the weighted sum of seven
    // bilinear samples at 0, +-0.75, +-1.75 and +-2.75 texels.
    struct Case
    {
        int iWidth, iHeight;
        bool bVertical;
    };
    for (const Case& c : {Case{32, 32, false}, Case{40, 24, false}, Case{32, 32, true}, Case{40, 24, true}})
    {
        SCOPED_TRACE(testing::Message() << c.iWidth << "x" << c.iHeight << (c.bVertical ? " vertical" : " horizontal"));
        CPUTexture texels;
        // The line sits in the middle of the blurred axis, at texel 20 for a width of 40 or 12 for
        // a height of 24, far enough from the borders that no tap near it is clamped.
        const int line = c.bVertical ? c.iHeight / 2 : c.iWidth / 2;
        GFXTexture* impulse = Texture(
            c.iWidth, c.iHeight,
            [&](int x, int y) {
                const bool on = (c.bVertical ? y : x) == line;
                return on ? std::array<uint8_t, 4>{255, 255, 255, 255} : std::array<uint8_t, 4>{0, 0, 0, 255};
            },
            &texels);
        ClearTarget(0);
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        ASSERT_TRUE(c.bVertical ? oDevice.DrawSfxBlur3V(impulse, 0, 1.0f) : oDevice.DrawSfxBlur3U(impulse, 0, 1.0f));
        oDevice.DrawSfxEnd();
        const Quarrion::Tests::RGBAImage image = Read();
        static constexpr float kOffsets[7] = {-2.75f, -1.75f, -0.75f, 0.0f, 0.75f, 1.75f, 2.75f};
        static constexpr float kWeights[7] = {0.05f, 0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.05f};
        int lit = 0;
        // Follows one row of pixels, or one column for the vertical blur, straight across the
        // line.
        for (int p = 0; p < (c.bVertical ? kHeight : kWidth); ++p)
        {
            const int x = c.bVertical ? 31 : p, y = c.bVertical ? p : 23;
            // Sample takes texel coordinates, unlike SampleUV, so the offsets in texels can be
            // added directly.
            const float s = U(x) * texels.iWidth, t = V(y) * texels.iHeight;
            float expected = 0.0f;
            // Red alone is enough, as the texture has only black and white texels.
            for (int k = 0; k < 7; ++k)
                expected += kWeights[k] * (c.bVertical ? texels.Sample(s, t + kOffsets[k]) : texels.Sample(s + kOffsets[k], t))[0];
            const float actual = ToRgba(image.At(x, y))[0];
            EXPECT_NEAR(actual, expected, kTolerance) << "at " << x << "," << y;
            // 0.02 is about five byte steps, clear of rounding noise. Filtering lets a tap catch
            // the line from just under a texel away, so pixels up to 3.75 texels from it get some
            // light.
            lit += actual > 0.02f;
        }
        // The kernel reaches past its outer taps by bilinear filtering.
        EXPECT_GT(lit, 8);
    }
}

TEST_F(GFXDeviceSfx, BlurOffsetsAreAShareOfTheSideFor2DAndTexelsForRectangles)
{
    // The textures are black because this test looks only at the program locals. Their uneven
    // sides show which side an offset is divided by.
    GFXTexture* wide2D = Texture(256, 4, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; });
    GFXTexture* tall2D = Texture(4, 128, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; });
    GFXTexture* rectangle = Texture(300, 20, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; });
    // Holds the locals each draw sets, so the checks after every call read that call's values.
    Quarrion::Tests::GLLocalRecorder locals;
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    ASSERT_TRUE(oDevice.DrawSfxBlur3U(wide2D, 0, 0.5f));
    // For a 2D texture the offset is divided by the side the blur runs along, here 0.75 / 256 for
    // the width.
    EXPECT_FLOAT_EQ(locals.Vertex(0)[0], 0.75f / 256);
    EXPECT_FLOAT_EQ(locals.Vertex(0)[1], 1.75f / 256);
    EXPECT_FLOAT_EQ(locals.Vertex(0)[2], 2.75f / 256);
    // Vertex local 1 is 1 throughout for a 2D texture and carries the size for the rectangle
    // below, in line with the two kinds of coordinates.
    EXPECT_EQ(locals.Vertex(1), (Rgba{1, 1, 1, 1}));
    // The centre weight comes first, then one weight for each pair of taps at equal distance on
    // both sides.
    EXPECT_EQ(locals.Fragment(0), (Rgba{0.3f, 0.2f, 0.1f, 0.05f}));
    // All four components carry the factor of 0.5 given to the call.
    EXPECT_EQ(locals.Fragment(1), (Rgba{0.5f, 0.5f, 0.5f, 0.5f}));
    ASSERT_TRUE(oDevice.DrawSfxBlur3V(tall2D, 0, 1.0f));
    // The vertical blur has to use the height of 128; the width of 4 would give an offset 32 times
    // larger.
    EXPECT_FLOAT_EQ(locals.Vertex(0)[2], 2.75f / 128);
    ASSERT_TRUE(oDevice.DrawSfxBlur3U(rectangle, 0, 1.0f));
    // Rectangle coordinates count texels, so the offsets are passed undivided.
    EXPECT_EQ(locals.Vertex(0), (Rgba{0.75f, 1.75f, 2.75f, 0.0f}));
    EXPECT_EQ(locals.Vertex(1), (Rgba{300, 20, 1, 1}));
    oDevice.DrawSfxEnd();
}

// The blend of an effect of colour (r, g, b) and alpha = factor over the target, by
// the blend table.
Rgba Blend(uint8_t type, const Rgba& src, const Rgba& dst, float factor)
{
    // Starting from the target leaves it unchanged for a type outside the table.
    Rgba out = dst;
    for (int c = 0; c < 4; ++c)
    {
        switch (type)
        {
        // At factor 1 or more blending is off and the source is written as it is. Below that alpha
        // is multiplied by itself as well: a factor of 0.5 leaves 0.25 in the target's alpha.
        case 0: out[c] = factor >= 1.0f ? src[c] : src[c] * src[3]; break;
        case 1: out[c] = factor >= 1.0f ? src[c] : src[c] * src[3] + dst[c] * (1 - src[3]); break;
        case 2: out[c] = dst[c] * src[c]; break;
        // Source times target is added twice, so a source of 0.5 leaves the target as it was and a
        // brighter one lightens it.
        case 3: out[c] = Saturate(2 * src[c] * dst[c]); break;
        case 4: out[c] = Saturate(src[c] * src[3] + dst[c]); break;
        default: break;
        }
    }
    return out;
}

TEST_F(GFXDeviceSfx, BlendTypesCombineTheEffectWithTheTarget)
{
    GFXTexture* texture = Texture(16, 16, [](int, int) { return std::array<uint8_t, 4>{128, 64, 255, 255}; });
    const Rgba dst = ToRgba(0x336699CCu);
    // 0.99 lies just below the point where types 0 and 1 turn blending off, and 0.5 makes the
    // effect of alpha plain to see.
    for (uint8_t type = 0; type <= 4; ++type)
        for (float factor : {1.0f, 0.99f, 0.5f})
        {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " factor " << factor);
            // Cleared for every combination, since types 1 to 4 can mix in what is already there.
            ClearTarget(0x336699CCu);
            ASSERT_TRUE(oDevice.DrawSfxBegin());
            ASSERT_TRUE(oDevice.DrawSfxByPass(texture, type, factor));
            oDevice.DrawSfxEnd();
            // The texture's own alpha is 255, so the source alpha is the factor alone.
            const Rgba src = {128 / 255.0f, 64 / 255.0f, 1.0f, factor};
            const Rgba expected = Blend(type, src, dst, factor);
            ExpectImage(Read(), [&](int, int) { return expected; }, "blend");
        }
}

TEST_F(GFXDeviceSfx, FactorOneTurnsBlendingOffAndJustBelowTurnsItOn)
{
    GFXTexture* texture = Texture(16, 16, [](int, int) { return std::array<uint8_t, 4>{128, 64, 255, 255}; });
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    struct Case
    {
        uint8_t iType;
        float fFactor;
        const char* sBlendCall; // null: blending off
    };
    // In GL's numbering 770 is GL_SRC_ALPHA, 771 GL_ONE_MINUS_SRC_ALPHA, 768 GL_SRC_COLOR and 774
    // GL_DST_COLOR. Each pair is the arithmetic that Blend() does for its type. Types 2 to 4 blend
    // even at factor 1.
    const Case cases[] = {
        {0, 1.0f, nullptr}, {0, 2.0f, nullptr}, {1, 1.0f, nullptr},
        {0, 0.99f, "glBlendFunc(770,0)"}, {1, 0.99f, "glBlendFunc(770,771)"}, {2, 1.0f, "glBlendFunc(0,768)"},
        {3, 1.0f, "glBlendFunc(774,768)"}, {4, 1.0f, "glBlendFunc(770,1)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << int(c.iType) << " factor " << c.fFactor);
        // Start each case from the other blending state so that the change shows.
        GFXDevice::SetupAlphaBlending(c.sBlendCall ? (c.iType == 0 ? 1 : 0) : 2, 1.0f);
        // Applied before the recorder exists, so the calls it sees come from the effect alone.
        // Cases that expect blending start from type 0 or 1 at factor 1, which is off; the others
        // start from type 2, which is on.
        GFXDeviceContext::GetCurrent()->ApplyChanges();
        Quarrion::Tests::GLCallRecorder calls;
        ASSERT_TRUE(oDevice.DrawSfxByPass(texture, c.iType, c.fFactor));
        const std::string blend = Quarrion::Tests::Call("glEnable", GL_BLEND);
        const std::string noBlend = Quarrion::Tests::Call("glDisable", GL_BLEND);
        const auto& all = calls.Calls();
        // Exactly one call must switch blending; a count of 0 would mean the change was lost, and
        // 2 that it was sent twice.
        EXPECT_EQ(std::count(all.begin(), all.end(), c.sBlendCall ? blend : noBlend), 1);
        if (c.sBlendCall)
        {
            EXPECT_EQ(std::count(all.begin(), all.end(), std::string(c.sBlendCall)), 1);
        }
    }
    // Another type leaves the blend state as it is.
    GFXDevice::SetupAlphaBlending(4, 1.0f);
    GFXDeviceContext::GetCurrent()->ApplyChanges();
    Quarrion::Tests::GLCallRecorder calls;
    // Given with a factor below 1, so the lack of any change comes from the type and not from the
    // factor.
    GFXDevice::SetupAlphaBlending(5, 0.5f);
    GFXDeviceContext::GetCurrent()->ApplyChanges();
    EXPECT_EQ(calls.Count("glBlendFunc"), 0u);
    const auto& all = calls.Calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), Quarrion::Tests::Call("glDisable", GL_BLEND)), 0);
    oDevice.DrawSfxEnd();
}

// The alpha the depth-of-field program computes from a depth texel, as the effect
// describes it.
float DepthBlendAlpha(float d, float nearDistance, float farDistance, float range, float focus, float factor)
{
    // The reciprocal of the distance runs linearly from 1 / near at depth 0 to 1 / far at depth 1.
    // Dividing by the span leaves near in the result: with 1 and 3, z goes from 0.5 to 1.5.
    const float z = 1.0f / (d * (nearDistance - farDistance) / (nearDistance * farDistance) + 1.0f / nearDistance) /
                    (farDistance - nearDistance);
    // The first term falls to 0 as z reaches the range; the second rises once z passes the focus.
    // With range 0.8 and focus 0.9, z 0.5 gives 1 - 0.625 = 0.375, z 0.85 gives 0, and z 1.5 gives
    // 0.6 / 0.18, cut to 1. The focus must lie strictly between 0 and 1 here, or the division is
    // by zero.
    return factor * Saturate((1 - Saturate(z / range)) + Saturate(z - focus) / (2 * focus * (1 - focus)));
}

TEST_F(GFXDeviceSfx, DepthBlendFadesTheColourByTheLinearDepth)
{
    CPUTexture ramp;
    GFXTexture* color = Texture(32, 32, [](int, int) { return std::array<uint8_t, 4>{200, 100, 50, 255}; });
    GFXTexture* depth = Texture(32, 32, [](int x, int) { return std::array<uint8_t, 4>{uint8_t(8 * x), 0, 0, 255}; },
                                &ramp);
    // The near side fades by the range, the far side past the focus.
    const float nearDistance = 1.0f, farDistance = 3.0f, range = 0.8f, focus = 0.9f;
    ClearTarget(0);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    // Type 0 at factor 1 has blending off, so the computed alpha reaches the target unchanged and
    // can be read back.
    ASSERT_TRUE(oDevice.DrawSfxDepthBlend(color, 0, 1.0f, depth, nearDistance, farDistance, range, focus));
    oDevice.DrawSfxEnd();
    // The lambda below also records the extremes of alpha. They prove that the ramp covers both
    // the sharp zone and the fully blended one, so a constant alpha could not pass.
    float smallest = 1.0f, largest = 0.0f;
    // The tolerance is wider here because the far term divides by 0.18, which enlarges a small
    // error in z more than five times.
    ExpectImage(Read(),
                [&](int x, int y) {
                    const float d = ramp.SampleUV(U(x), V(y))[0];
                    const float alpha = DepthBlendAlpha(d, nearDistance, farDistance, range, focus, 1.0f);
                    smallest = std::min(smallest, alpha);
                    largest = std::max(largest, alpha);
                    return Rgba{200 / 255.0f, 100 / 255.0f, 50 / 255.0f, alpha};
                },
                "depth blend", 6.0f / 255.0f);
    EXPECT_LT(smallest, 0.05f) << "the ramp does not reach the focus";
    EXPECT_GT(largest, 0.95f);
}

TEST_F(GFXDeviceSfx, DepthBlendStaysFiniteWithDegenerateDistances)
{
    GFXTexture* color = Texture(16, 16, [](int, int) { return std::array<uint8_t, 4>{200, 100, 50, 255}; });
    GFXTexture* depth = Texture(16, 16, [](int x, int) { return std::array<uint8_t, 4>{uint8_t(16 * x), 0, 0, 255}; });
    struct Case
    {
        float fNear, fFar, fRange, fFocus;
        float fAlpha; // expected blend factor of every pixel
    };
    const float factor = 0.6f;
    // In the two focus rows the range of 1e9 brings z / range close to 0, so the near term alone
    // gives the full factor. What these rows test is that the focus division adds nothing infinite
    // or undefined.
    const Case cases[] = {
        {0.0f, 10.0f, 0.5f, 0.5f, factor}, // every depth at the eye: fully blended
        {1e-7f, 10.0f, 0.5f, 0.5f, factor},
        {2.0f, 2.0f, 0.5f, 0.5f, factor}, // no depth span: depth 0
        {1.0f, 10.0f, 0.0f, 0.5f, factor}, // no range
        {1.0f, 10.0f, 1e9f, 0.0f, factor}, // focus 0: the focus term vanishes
        {1.0f, 10.0f, 1e9f, 1.0f, factor}, // focus 1 likewise
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "near " << c.fNear << " far " << c.fFar << " range " << c.fRange
                                        << " focus " << c.fFocus);
        // Checks the locals as well as the picture, since clamping in the program could turn an
        // infinite input into a plausible colour.
        Quarrion::Tests::GLLocalRecorder locals;
        ClearTarget(0);
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        ASSERT_TRUE(oDevice.DrawSfxDepthBlend(color, 0, factor, depth, c.fNear, c.fFar, c.fRange, c.fFocus));
        oDevice.DrawSfxEnd();
        for (int i = 0; i < 4; ++i)
            for (int component = 0; component < 4; ++component)
                EXPECT_TRUE(std::isfinite(locals.Fragment(i)[component])) << "local " << i;
        // The colour written with alpha factor x alpha by blend type 0.
        const float a = c.fAlpha;
        // The factor of 0.6 is below 1, so type 0 multiplies by alpha once more: red becomes 200 /
        // 255 * 0.6, about 0.47, and alpha 0.6 * 0.6 = 0.36.
        ExpectImage(Read(), [&](int, int) { return Rgba{200 / 255.0f * a, 100 / 255.0f * a, 50 / 255.0f * a, a * a}; },
                    "degenerate depth blend");
    }
}

TEST_F(GFXDeviceSfx, DistortionMovesTheImageByAWaveThatFadesAtTheBorders)
{
    CPUTexture texels;
    GFXTexture* texture = PatternTexture(32, 32, &texels);
    const float amplitude = 0.03f, frequency = 9.0f;
    ClearTarget(0);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    // A speed of 0 takes time out of the wave, so the picture is the same on each run and can be
    // computed here.
    ASSERT_TRUE(oDevice.DrawSfxDistortion(texture, 0, 1.0f, amplitude, 0.0f, frequency));
    oDevice.DrawSfxEnd();
    // Each sum of a sine and a cosine stays within 2, so a pixel moves by at most 2 * 0.03 * 32 =
    // 1.92 texels. Asking for more than 1 ensures that an unmoved image could not pass.
    float largestMove = 0.0f;
    ExpectImage(Read(),
                [&](int x, int y) {
                    const float u = U(x), v = V(y);
                    // The fade is 1 in the middle and 0 at both borders: u 0.25 gives 1 - 0.5 =
                    // 0.5.
                    const float fadeU = 1 - Saturate(std::fabs(2 * u - 1)), fadeV = 1 - Saturate(std::fabs(2 * v - 1));
                    const float ou = (std::cos(u * frequency) + std::sin(v * frequency)) * fadeU;
                    const float ov = (std::sin(u * frequency) + std::cos(v * frequency)) * fadeV;
                    largestMove = std::max(largestMove, std::fabs(ou * amplitude) * texels.iWidth);
                    return texels.SampleUV(u + ou * amplitude, v + ov * amplitude);
                },
                "distortion", 5.0f / 255.0f);
    EXPECT_GT(largestMove, 1.0f) << "the wave moves less than a texel";
    // At the border the offset is gone: the image is the texture there.
    const Quarrion::Tests::RGBAImage image = Read();
    const Rgba edge = ToRgba(image.At(0, kHeight / 2));
    EXPECT_NEAR(edge[1], texels.SampleUV(U(0), V(kHeight / 2))[1], 6.0f / 255.0f);
}

TEST_F(GFXDeviceSfx, DistortionClampsItsParametersAndRunsWithTheDeviceTimer)
{
    GFXTexture* texture = Texture(16, 16, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; });
    GFXTexture* rectangle = Texture(20, 12, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; });
    ASSERT_TRUE(oDevice.BeginScene(false));
    // Read after BeginScene and used in the expected values. It has to be above 0, or the speed
    // would have no visible effect on the locals.
    const float time = oDevice.GetSceneTime();
    ASSERT_GT(time, 0.0f);
    struct Case
    {
        float fAmplitude, fSpeed, fFrequency;
        Rgba oLocal0;
    };
    // Local 0 holds the frequency twice, then time * speed * 2 pi, then the amplitude. The rows
    // show the limits: amplitude 0 to 1, speed 0 to 10 and frequency 0.1 to 1000. A speed of 20 is
    // cut to 10, hence 62.83 times the time.
    const Case cases[] = {
        {0.5f, 20.0f, 3.0f, {3.0f, 3.0f, time * 62.831856f, 0.5f}},
        {2.0f, 10.0f, 0.05f, {0.1f, 0.1f, time * 62.831856f, 1.0f}},
        {-1.0f, 0.0f, -3.0f, {0.1f, 0.1f, 0.0f, 0.0f}},
        {0.25f, 2.0f, 5000.0f, {1000.0f, 1000.0f, time * 2.0f * 6.2831855f, 0.25f}},
        {0.25f, -1.0f, 0.1f, {0.1f, 0.1f, 0.0f, 0.25f}},
    };
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fAmplitude << " " << c.fSpeed << " " << c.fFrequency);
        Quarrion::Tests::GLLocalRecorder locals;
        ASSERT_TRUE(oDevice.DrawSfxDistortion(texture, 0, 1.0f, c.fAmplitude, c.fSpeed, c.fFrequency));
        // The tolerance grows with the expected value, as float error does: 0.1 for a frequency of
        // 1000, and 1e-4 for values up to 1.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(locals.Fragment(0)[i], c.oLocal0[i], 1e-4f * std::max(1.0f, std::fabs(c.oLocal0[i])));
        EXPECT_EQ(locals.Fragment(1), (Rgba{2, -1, 1, 5}));
        // Local 2 is the texture size for 2D textures too, unlike the blur's vertex local 1, which
        // is 1 for them.
        EXPECT_EQ(locals.Fragment(2), (Rgba{16, 16, 0, 0}));
    }
    Quarrion::Tests::GLLocalRecorder locals;
    ASSERT_TRUE(oDevice.DrawSfxDistortion(rectangle, 0, 1.0f, 0.1f, 1.0f, 1.0f));
    EXPECT_EQ(locals.Fragment(2), (Rgba{20, 12, 0, 0}));
    oDevice.DrawSfxEnd();
    oDevice.EndScene();
}

TEST_F(GFXDeviceSfx, VelocityBlurDrawsOnlyOnRectangleTextures)
{
    CPUTexture texels;
    // Colour and depth exist in both kinds, so each wrong pairing can be tried; only two rectangle
    // textures are accepted.
    GFXTexture* color2D = Texture(32, 32, [](int, int) { return std::array<uint8_t, 4>{10, 20, 30, 255}; });
    GFXTexture* colorRect = Texture(40, 24, [](int x, int) { return std::array<uint8_t, 4>{uint8_t(6 * x), 90, 40, 255}; },
                                    &texels);
    GFXTexture* depthRect = Texture(40, 24, [](int, int) { return std::array<uint8_t, 4>{128, 0, 0, 255}; });
    GFXTexture* depth2D = Texture(32, 32, [](int, int) { return std::array<uint8_t, 4>{128, 0, 0, 255}; });
    const Matrix44 identity;
    ClearTarget(0x11223344u);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    EXPECT_FALSE(oDevice.DrawSfxVelocityBlur(color2D, 0, 1.0f, depthRect, identity, identity));
    EXPECT_FALSE(oDevice.DrawSfxVelocityBlur(colorRect, 0, 1.0f, depth2D, identity, identity));
    EXPECT_FALSE(oDevice.DrawSfxVelocityBlur(color2D, 0, 1.0f, depth2D, identity, identity));
    EXPECT_FALSE(oDevice.DrawSfxVelocityBlur(nullptr, 0, 1.0f, depthRect, identity, identity));
    // Read before the accepted draw, so the clear colour proves that the four refused calls left
    // the target alone.
    ExpectImage(Read(), [](int, int) { return ToRgba(0x11223344u); }, "nothing drawn");
    // Without motion the eight taps fall on the pixel itself and their weights sum to 1.
    ASSERT_TRUE(oDevice.DrawSfxVelocityBlur(colorRect, 0, 1.0f, depthRect, identity, identity));
    oDevice.DrawSfxEnd();
    ExpectImage(Read(), [&](int x, int y) { Rgba t = texels.SampleUV(U(x), V(y)); t[3] = 1.0f; return t; },
                "still velocity blur");
}

TEST_F(GFXDeviceSfx, ColourIsScaledByTheFactorWithOrWithoutPrograms)
{
    for (bool programs : {true, false})
    {
        SCOPED_TRACE(programs ? "programs" : "fixed pipeline");
        oDevice.SetUseVertexPrograms(programs);
        oDevice.SetUseFragmentPrograms(programs);
        ClearTarget(0);
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        // 128 * 3 is past 255, so all four channels, alpha included, are cut to 255. The result
        // must be the same with programs and without.
        ASSERT_TRUE(oDevice.DrawSfxColor(GFXColor(0x80808080u), 0, 3.0f));
        EXPECT_EQ(Read().At(10, 10), 0xFFFFFFFFu);
        ASSERT_TRUE(oDevice.DrawSfxColor(GFXColor(0x40608020u), 1, 1.0f));
        // Type 1 at factor 1 has blending off, so the alpha of 0x20 is stored without letting the
        // white from the draw before show through.
        EXPECT_EQ(Read().At(30, 20), 0x40608020u);
        oDevice.DrawSfxEnd();
    }
}

TEST_F(GFXDeviceSfx, EffectsNeedTheirTextureAndProgramSwitches)
{
    GFXTexture* texture = Texture(16, 16, [](int, int) { return std::array<uint8_t, 4>{200, 100, 50, 128}; });
    ClearTarget(0x11223344u);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    EXPECT_FALSE(oDevice.DrawSfxLuminance(nullptr, 0, 1.0f));
    EXPECT_FALSE(oDevice.DrawSfxSaturation(texture, 0, 1.0f, nullptr, 1.0f));
    // SSAO and the depth outline are refused even with both textures given and the programs on,
    // while the two Sobel calls return true. None of them may change the target, as the picture
    // check further down confirms.
    EXPECT_FALSE(oDevice.DrawSfxSSAO(texture, 0, 1, 1, texture, 1, 1));
    EXPECT_FALSE(oDevice.DrawSfxDepthOutline(texture, 0, 1, 1, texture, 1, 1));
    EXPECT_TRUE(oDevice.DrawSfxSobelU(texture, 0, 1.0f));
    EXPECT_TRUE(oDevice.DrawSfxSobelV(texture, 0, 1.0f));
    // Only the fragment switch goes off; that alone is enough for these effects to be refused.
    oDevice.SetUseFragmentPrograms(false);
    EXPECT_FALSE(oDevice.DrawSfxLuminance(texture, 0, 1.0f));
    EXPECT_FALSE(oDevice.DrawSfxBlur3U(texture, 0, 1.0f));
    EXPECT_FALSE(oDevice.DrawSfxHiPass(texture, 0, 1.0f, 0.5f, 1.0f));
    ExpectImage(Read(), [](int, int) { return ToRgba(0x11223344u); }, "nothing drawn");
    // The by-pass draws the texture through the fixed pipeline instead.
    ASSERT_TRUE(oDevice.DrawSfxByPass(texture, 0, 1.0f));
    oDevice.DrawSfxEnd();
    // The texture's alpha of 128 arrives as 0x80, because type 0 at factor 1 writes without
    // blending.
    ExpectImage(Read(), [](int, int) { return ToRgba(0xC8643280u); }, "fixed by-pass");
}

TEST_F(GFXDeviceSfx, BeginRefusesWithoutTheQuadBuffer)
{
    // Listens before the quad buffer goes, so a warning from any later step would be counted too.
    Quarrion::Tests::LogCapture log;
    oDevice.Destroy2DQuadBuffer();
    EXPECT_FALSE(oDevice.DrawSfxBegin());
    EXPECT_FALSE(oDevice.IsInSfx());
    const auto warnings = log.Warnings();
    // Asserts the count first, since the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].sText, "No quad buffer for the full-screen effects");
}

TEST_F(GFXDeviceSfx, BeginAndEndBracketTheEffects)
{
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    EXPECT_TRUE(oDevice.IsInSfx());
    GFXVertexBuffer* source = nullptr;
    oDevice.GetVertexSource(&source);
    // Begin makes the quad buffer the vertex source once, for all the effects of the bracket.
    EXPECT_EQ(source, oDevice.GetInternalDatas().p2DQuadBuffer);
    // Created after Begin, so the draw calls it holds belong to the effect.
    Quarrion::Tests::GLCallRecorder calls;
    GFXTexture* texture = Texture(16, 16, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 4}; });
    ASSERT_TRUE(oDevice.DrawSfxLuminance(texture, 0, 1.0f));
    // One fan over the first four vertices fills the target; the closing fifth vertex of the
    // buffer is left out.
    EXPECT_EQ(calls.CallsOf("glDrawArrays"), std::vector<std::string>{Quarrion::Tests::Call("glDrawArrays", GL_TRIANGLE_FAN, 0, 4)});
    EXPECT_TRUE(oDevice.DrawSfxEnd());
    EXPECT_FALSE(oDevice.IsInSfx());
    oDevice.GetVertexSource(&source);
    // End clears the vertex source, so a later draw cannot pick up the quad by accident.
    EXPECT_EQ(source, nullptr);
}

// The distortion binds its fragment program with the program switches off; the
// bracket's end must not leave it bound for the fixed-function draws that follow.
TEST_F(GFXDeviceSfx, EndUnbindsAProgramBoundWithTheSwitchesOff)
{
    GFXTexture* texture = Texture(16, 16, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 4}; });
    oDevice.SetUseVertexPrograms(false);
    oDevice.SetUseFragmentPrograms(false);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    ASSERT_TRUE(oDevice.DrawSfxDistortion(texture, 0, 1.0f, 0.1f, 0.0f, 1.0f));
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(context, nullptr);
    // Shows that a program really is bound at this point; without it, the check for 0 after the
    // end would prove nothing.
    EXPECT_NE(context->GetFragmentProgram(), 0u);
    EXPECT_TRUE(oDevice.DrawSfxEnd());
    EXPECT_EQ(context->GetFragmentProgram(), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
