/*
 * Draws with special and generated programs and compares the pixels with the same arithmetic done
 * on the CPU. GFXProgramDraw redirects rendering into its own RGBA texture; a test then binds
 * textures, sets program locals, selects a program pair, draws and reads the target back.
 * GFXGeneratedProgramDraw builds on it with a grid of flat cells and with pairs taken from the
 * generic program cache. State is set on the context first, and ApplyChanges comes after the last
 * change and before the draw call. Pixels are chosen where the input is known exactly, so each
 * expected value follows from the constants in the test.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Special and generated programs drawn on quads into the window's render target with
// known textures and locals, the pixels read back and compared with the same
// formulas computed here.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Color = std::array<float, 4>;

// Two and a half steps of an 8-bit channel, about 0.01, to absorb the rounding of textures, vertex
// colours and the target.
constexpr float kTolerance = 2.5f / 255.0f;

float Saturate(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// The packed pixel has red in its top byte and alpha in its lowest: 0xC86432FF becomes 200, 100,
// 50 and 255, each divided by 255.
Color PixelColor(const Quarrion::Tests::RGBAImage& image, int x, int y)
{
    const uint32_t pixel = image.At(x, y);
    return {static_cast<float>(pixel >> 24) / 255.0f, static_cast<float>((pixel >> 16) & 0xFF) / 255.0f,
            static_cast<float>((pixel >> 8) & 0xFF) / 255.0f, static_cast<float>(pixel & 0xFF) / 255.0f};
}

// Alpha is compared like the colours. The coordinates only label a failure; -1 means that the
// caller gave no place.
void ExpectColor(const Color& actual, const Color& expected, const char* what, int x = -1, int y = -1)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], kTolerance) << what << " component " << c << " at " << x << "," << y;
}

class GFXProgramDraw : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    static constexpr int kTextureSize = 16;

    void SetUp() override
    {
        // The base set-up comes first because it provides the device and the current context that
        // the lines below use.
        GFXDeviceFixture::SetUp();
        pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(pContext, nullptr);
        // The window has no alpha channel: draw into an RGBA colour texture.
        glDriver.glGenTextures(1, &iTarget);
        glDriver.glBindTexture(GL_TEXTURE_2D, iTarget);
        // The storage starts undefined, so every draw begins with a clear. The texture is only
        // rendered to and never sampled, so it needs no filter.
        glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glDriver.glBindTexture(GL_TEXTURE_2D, 0);
        glDriver.glGenFramebuffersEXT(1, &iFramebuffer);
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, iFramebuffer);
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, iTarget, 0);
        ASSERT_EQ(glDriver.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
        // The raw calls above changed the texture binding without the context's knowledge.
        // Forgetting the remembered one keeps the context from skipping a bind that it believes is
        // still in place.
        pContext->ForgetStageTexture(0);
        pContext->SetViewport(0, 0, kWidth, kHeight);
        pContext->ApplyChanges();
    }
    void TearDown() override
    {
        // The default framebuffer is bound before the objects are deleted, and the textures go
        // before the base tear-down because destroying them still needs the device.
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDriver.glDeleteFramebuffersEXT(1, &iFramebuffer);
        glDriver.glDeleteTextures(1, &iTarget);
        for (uint32_t name : aTextures)
            oDevice.DestroyHardwareTexture2D(name, 0);
        GFXDeviceFixture::TearDown();
    }

    // A 16 x 16 RGBA texture filled by texel(x, y), bound to a stage with nearest
    // filtering.
    template <typename Fill>
    void BindTexture(uint32_t stage, Fill fill)
    {
        std::vector<uint8_t> texels(kTextureSize * kTextureSize * 4);
        for (int y = 0; y < kTextureSize; ++y)
            for (int x = 0; x < kTextureSize; ++x)
            {
                // Rows follow each other from v = 0 upwards: texel (3, 2) starts at byte (2 * 16 +
                // 3) * 4 = 140.
                const std::array<uint8_t, 4> texel = fill(x, y);
                std::copy(texel.begin(), texel.end(), &texels[(y * kTextureSize + x) * 4]);
            }
        uint32_t name = 0, pixelBuffer = 0;
        ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 3, kTextureSize, kTextureSize, 1, 0, texels.data(), 3,
                                                    pixelBuffer, GFXColor(0)));
        // Remembered so that TearDown destroys it; a test never frees its textures itself.
        aTextures.push_back(name);
        pContext->ForgetStageTexture(0);
        pContext->SetStageTexture(stage, name, false, false);
        // Nearest filtering returns exact texel bytes, and clamping makes a tap beyond the border
        // repeat the edge texel instead of wrapping. The expected values depend on both.
        pContext->SetStageFilter(stage, GFXDeviceContext::kMinNearest, GFXDeviceContext::kMagNearest, 1);
        pContext->SetStageWrap(stage, GFXDeviceContext::kWrapClampToEdge, GFXDeviceContext::kWrapClampToEdge);
    }
    void BindUniformTexture(uint32_t stage, std::array<uint8_t, 4> texel)
    {
        BindTexture(stage, [texel](int, int) { return texel; });
    }

    void SetFragmentLocal(uint32_t index, const Color& value) { pContext->SetFragmentProgramLocal(index, value.data(), 0); }
    void SetVertexLocal(uint32_t index, const Color& value) { pContext->SetVertexProgramLocal(index, value.data(), 0); }

    // The viewport-filling quad with texture coordinates 0 to 1, drawn with the pair.
    Quarrion::Tests::RGBAImage DrawQuad(uint32_t vertexID, uint32_t fragmentID,
                                        const std::array<uint8_t, 4>& vertexColor = {255, 255, 255, 255})
    {
        // Positions are already in clip space, and the corners of both arrays correspond: the
        // lower left corner has texture coordinate (0, 0), so texture rows and pixel rows run the
        // same way.
        static const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        static const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const std::array<uint8_t, 16> colors = {vertexColor[0], vertexColor[1], vertexColor[2], vertexColor[3],
                                                vertexColor[0], vertexColor[1], vertexColor[2], vertexColor[3],
                                                vertexColor[0], vertexColor[1], vertexColor[2], vertexColor[3],
                                                vertexColor[0], vertexColor[1], vertexColor[2], vertexColor[3]};
        // Clearing to zero alpha makes a pixel that was never drawn differ from a drawn one, even
        // where the expected colour is black.
        pContext->Clear(true, true, true, GFXColor(0x00000000));
        // An expectation, not an assertion, because the function must still return an image.
        EXPECT_TRUE(oDevice.SetupSpecialLinkedProgram(vertexID, fragmentID)) << vertexID << " " << fragmentID;
        // The streams point into arrays of this function and carry 12, 8 and 4 bytes per vertex.
        // The draw and the read-back happen before those arrays go out of scope.
        pContext->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
        pContext->SetStream(GFXDeviceContext::kStreamTexCoordsA, texCoords, 0, 8, 0);
        pContext->SetStream(GFXDeviceContext::kStreamColors, colors.data(), 0, 4, 0);
        pContext->ApplyChanges();
        pContext->DrawPrimitive(GL_QUADS, 0, 4);
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    }

    // The texel a pixel of the viewport-filling quad samples.
    static int TexelX(int x) { return (2 * x + 1) * kTextureSize / (2 * kWidth); }
    // Scales the pixel centre (y + 0.5) / kHeight to texels, doubled so that it stays in integers.
    // With a height of 48, y = 25 gives 51 * 16 / 96 = 8.
    static int TexelY(int y) { return (2 * y + 1) * kTextureSize / (2 * kHeight); }

    // Borrowed from GetCurrent in SetUp, not owned by the fixture.
    GFXDeviceContext* pContext = nullptr;
    std::vector<uint32_t> aTextures;
    GLuint iTarget = 0;
    GLuint iFramebuffer = 0;
};

Color ToColor(const std::array<uint8_t, 4>& texel)
{
    return {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f};
}

TEST_F(GFXProgramDraw, LuminanceContrastSaturationAndColourPrograms)
{
    const std::array<uint8_t, 4> texel = {200, 100, 50, 255};
    const Color t = ToColor(texel);
    const std::array<uint8_t, 4> second = {30, 60, 90, 255};
    const Color u = ToColor(second);
    // Both textures have one colour throughout, so the pixels picked below can lie anywhere on the
    // quad.
    BindUniformTexture(0, texel);
    BindUniformTexture(1, second);
    SetVertexLocal(0, {0, 0, 0, 0});
    SetVertexLocal(1, {1, 1, 1, 1});

    const Color weights = {0.3f, 0.5f, 0.2f, 0.8f};
    SetFragmentLocal(0, weights);
    // Comes to (60 + 50 + 10) / 255, about 0.47, for all three colours. The alpha of 0.8 is taken
    // from the fourth weight, not from the texture.
    const float luminance = t[0] * 0.3f + t[1] * 0.5f + t[2] * 0.2f;
    ExpectColor(PixelColor(DrawQuad(5, 0), 10, 10), {luminance, luminance, luminance, 0.8f}, "luminance");

    const Color pivot = {0.5f, 0.5f, 0.5f, 0.0f}, gain = {1.5f, 0.5f, 2.0f, 0.0f};
    SetFragmentLocal(0, pivot);
    SetFragmentLocal(1, gain);
    Color contrast;
    // The inputs reach both clamps: red is about 1.21 and ends at 1, blue is about -0.41 and ends
    // at 0, while green stays between at 0.34.
    for (int c = 0; c < 3; ++c)
        contrast[c] = Saturate((t[c] - pivot[c]) * gain[c] + t[c]);
    contrast[3] = 1.0f;
    ExpectColor(PixelColor(DrawQuad(5, 4), 30, 20), contrast, "contrast");

    const Color mix = {0.5f, 1.0f, 0.25f, 0.7f};
    SetFragmentLocal(0, mix);
    Color saturation;
    // The first texture is scaled per component and the second added: red is 0.5 * 0.784 + 0.118 =
    // 0.51. Nothing clamps here, and alpha is the mix's fourth value.
    for (int c = 0; c < 3; ++c)
        saturation[c] = Saturate(mix[c] * t[c] + u[c]);
    saturation[3] = 0.7f;
    ExpectColor(PixelColor(DrawQuad(5, 18), 50, 40), saturation, "saturation");

    // Textured 2D: texture × (2, 2, 2, 1) × vertex colour, saturated.
    const std::array<uint8_t, 4> vertexColor = {128, 100, 255, 200};
    const Color v = ToColor(vertexColor);
    Color textured;
    // Only the colours are doubled; alpha is the plain product. Red gives 0.784 * 2 * 0.502, about
    // 0.79.
    for (int c = 0; c < 3; ++c)
        textured[c] = Saturate(t[c] * 2.0f * v[c]);
    textured[3] = t[3] * v[3];
    ExpectColor(PixelColor(DrawQuad(4, 42, vertexColor), 5, 5), textured, "textured 2D");
    // Red and blue exceed 1 after doubling and are clamped, green becomes 0.78 and alpha passes
    // through unchanged.
    Color doubled = {Saturate(2 * v[0]), Saturate(2 * v[1]), Saturate(2 * v[2]), v[3]};
    ExpectColor(PixelColor(DrawQuad(4, 45, vertexColor), 5, 5), doubled, "vertex colour doubled");
    ExpectColor(PixelColor(DrawQuad(4, 44, vertexColor), 5, 5), v, "vertex colour");
}

TEST_F(GFXProgramDraw, HiPassKeepsOnlyWhatReachesTheThreshold)
{
    // Left half dark, right half bright.
    BindTexture(0, [](int x, int) {
        return x < kTextureSize / 2 ? std::array<uint8_t, 4>{40, 80, 20, 255} : std::array<uint8_t, 4>{220, 160, 250, 255};
    });
    SetVertexLocal(0, {0, 0, 0, 0});
    SetVertexLocal(1, {1, 1, 1, 1});
    const Color threshold = {0.5f, 0, 0, 0.6f}, weights = {0.299f, 0.587f, 0.114f, 0.25f};
    SetFragmentLocal(0, threshold);
    SetFragmentLocal(1, weights);
    const Quarrion::Tests::RGBAImage image = DrawQuad(5, 16);
    // One column from each half, both far from the border between the halves.
    for (int x : {4, 60})
    {
        const Color t = x < kWidth / 2 ? ToColor({40, 80, 20, 255}) : ToColor({220, 160, 250, 255});
        const float grey = t[0] * weights[0] + t[1] * weights[1] + t[2] * weights[2];
        Color expected;
        for (int c = 0; c < 3; ++c)
        {
            // Each colour is pulled towards the grey value and keeps a quarter of its distance
            // from it. The bright half has grey 0.738, so red becomes 0.738 + 0.25 * (0.863 -
            // 0.738) = 0.77 and passes. In the dark half grey is 0.24 and all three components
            // fall below 0.5, so they become 0. The threshold acts on each component by itself.
            const float value = grey + weights[3] * (t[c] - grey);
            expected[c] = value >= threshold[0] ? value : 0.0f;
        }
        // Alpha is constant: it comes from the fourth value of the threshold even where the
        // colours are cut to 0.
        expected[3] = threshold[3];
        ExpectColor(PixelColor(image, x, 20), expected, "hi-pass", x, 20);
    }
}

TEST_F(GFXProgramDraw, HorizontalBlurSpreadsAnImpulseByTheWeights)
{
    constexpr int kImpulse = 8;
    // A single white texel on black: a pixel can meet it with one tap at most, so its value is
    // exactly the weight of that tap. This is also why the weights need not add up to 1.
    BindTexture(0, [](int x, int y) {
        return x == kImpulse && y == kImpulse ? std::array<uint8_t, 4>{255, 255, 255, 255}
                                              : std::array<uint8_t, 4>{0, 0, 0, 255};
    });
    const float step = 1.0f / kTextureSize;
    SetVertexLocal(0, {step, 2 * step, 3 * step, 0}); // tap offsets, nearest first
    SetVertexLocal(1, {1, 1, 1, 1});
    const Color weights = {0.4f, 0.2f, 0.1f, 0.05f}; // centre … outer
    SetFragmentLocal(0, weights);
    SetFragmentLocal(1, {0, 0, 0, 0.5f});
    const Quarrion::Tests::RGBAImage image = DrawQuad(1, 6);
    // Finds the first pixel row that samples the impulse's texel row; with a height of 48 that is
    // row 24.
    int y = 0;
    while (TexelY(y) != kImpulse)
        ++y;
    for (int x = 0; x < kWidth; ++x)
    {
        // The distance in texels picks the weight on either side alike: a pixel that samples texel
        // 6 or 10 is 2 away and expects 0.1. From 4 texels on no tap reaches the impulse.
        const int distance = std::abs(TexelX(x) - kImpulse);
        const float expected = distance <= 3 ? weights[distance] : 0.0f;
        ExpectColor(PixelColor(image, x, y), {expected, expected, expected, 0.5f}, "blur", x, y);
    }
    // Rows away from the impulse stay black.
    ExpectColor(PixelColor(image, kWidth / 2, 2), {0, 0, 0, 0.5f}, "blur off the row");
}

// Passes the vertex's texture coordinates to units 0 to 3 with the receiver depth of
// local 1 in z, and the eye position (0, 0, -local 0's x) as coordinate 7.
constexpr const char* kShadowReceiverProgram = R"(!!ARBvp1.0
ATTRIB aPosition = vertex.position;
ATTRIB aTexCoord0 = vertex.texcoord[0];
PARAM uDepth = program.local[0];
PARAM uReceiver = program.local[1];
TEMP rCoord;
MOV result.position, aPosition;
MOV rCoord, aTexCoord0;
MOV rCoord.z, uReceiver.x;
MOV rCoord.w, 1.0;
MOV result.texcoord[0], rCoord;
MOV result.texcoord[1], rCoord;
MOV result.texcoord[2], rCoord;
MOV result.texcoord[3], rCoord;
MOV rCoord, 0.0;
MOV rCoord.z, -uDepth.x;
MOV rCoord.w, 1.0;
MOV result.texcoord[7], rCoord;
MOV result.fogcoord.x, 0.0;
END)";

TEST_F(GFXProgramDraw, ShadowCascadeChoiceAndFade)
{
    GFXDevice::VertexProgram receiver = {};
    // Compiled directly and not through the cache, so the cache does not own it and the test
    // destroys it at the end.
    ASSERT_TRUE(oDevice.CompileVertexProgram(receiver, kShadowReceiverProgram));
    // Each cascade's map holds depth 0.5 everywhere.
    for (uint32_t unit = 0; unit < 4; ++unit)
        BindUniformTexture(unit, {128, 128, 128, 255});
    const Color shadow = {0.25f, 0.5f, 0.75f, 1.0f};
    const Color white = {1, 1, 1, 1};
    // A killed fragment writes nothing, so the cleared zero remains, alpha included.
    const Color killed = {0, 0, 0, 0};

    // One draw: the fragment program, the eye depth that chooses the cascade, the depth compared
    // with the map, the fade and the resulting colour.
    struct Case
    {
        uint32_t iProgram;
        float fEyeDepth;
        float fReceiverDepth; // above 0.5: shadowed in every map
        Color oFade; // fade start, fade scale
        Color oExpected;
    };
    // The strength is 1 - (depth - start) * scale, clamped. A start far beyond the depths used
    // here keeps it at 1, which is the full shadow colour.
    const Color noFade = {1000, 0.001f, 0, 0};
    // Here f is the strength that is left, not the amount faded away: 1 gives the shadow colour, 0
    // gives white, and 0.5 gives (0.625, 0.75, 0.875).
    auto faded = [&](float f) {
        return Color{1 + f * (shadow[0] - 1), 1 + f * (shadow[1] - 1), 1 + f * (shadow[2] - 1), 1};
    };
    // The far ends are 10, 20, 30 and 40. Programs 32, 33 and 34 use two, three and four cascades
    // and kill what is lit or out of range; 35 and 36 filter and answer white instead. In the fade
    // rows, depth 5 from start 0 at 0.1 leaves 0.5, and depth 38 from start 30 at 0.05 leaves 1 -
    // 0.4 = 0.6.
    const Case cases[] = {
        {32, 5, 0.8f, noFade, shadow},
        {32, 5, 0.2f, noFade, killed},
        {32, 15, 0.8f, noFade, shadow},
        {32, 35, 0.8f, noFade, shadow}, // the second of two cascades has no far end
        {33, 25, 0.8f, noFade, shadow},
        {33, 35, 0.8f, noFade, killed}, // past the third cascade
        {34, 35, 0.8f, noFade, shadow},
        {34, 45, 0.8f, noFade, killed},
        {32, 5, 0.8f, {0, 0.1f, 0, 0}, faded(0.5f)},
        {34, 38, 0.8f, {30, 0.05f, 0, 0}, faded(0.6f)},
        {35, 35, 0.8f, noFade, shadow}, // filtered: every tap shadowed
        {35, 35, 0.2f, noFade, white}, // filtered: none shadowed, no bias, not killed
        {36, 5, 0.8f, {0, 0.1f, 0, 0}, faded(0.5f)},
        {36, 45, 0.8f, noFade, white}, // outside every cascade
    };
    for (const Case& c : cases)
    {
        // Locals belong to each program: every draw sets them all.
        SetFragmentLocal(0, shadow);
        SetFragmentLocal(1, {10, 20, 30, 40}); // cascade far distances
        SetFragmentLocal(2, c.oFade);
        SetFragmentLocal(3, {0.5f, 0, 0, 0}); // filter tap spacing
        pContext->Clear(true, true, true, GFXColor(0x00000000));
        // This also selects special vertex program 5, so the receiver program must be put in its
        // place afterwards; the other order would draw with program 5.
        ASSERT_TRUE(oDevice.SetupSpecialLinkedProgram(5, c.iProgram)) << c.iProgram;
        pContext->SetVertexProgram(receiver.iHandle);
        // The receiver program negates the eye depth, because in eye space the view runs along
        // negative z.
        const Color depth = {c.fEyeDepth, 0, 0, 0}, receiverDepth = {c.fReceiverDepth, 0, 0, 0};
        SetVertexLocal(0, depth);
        SetVertexLocal(1, receiverDepth);
        static const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        static const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
        // No colour stream is set, since the receiver program reads only the position and the
        // first texture coordinate.
        pContext->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
        pContext->SetStream(GFXDeviceContext::kStreamTexCoordsA, texCoords, 0, 8, 0);
        pContext->ApplyChanges();
        pContext->DrawPrimitive(GL_QUADS, 0, 4);
        const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
        // Names the case in the message of a failing pixel.
        SCOPED_TRACE(testing::Message() << "program " << c.iProgram << " depth " << c.fEyeDepth << " receiver "
                                        << c.fReceiverDepth);
        ExpectColor(PixelColor(image, 20, 20), c.oExpected, "shadow");
    }
    oDevice.DestroyVertexProgram(receiver.iHandle);
}

// The wind bend of the grass program, as the program computes it per component.
std::array<float, 3> WindBend(const std::array<float, 4>& p, float u, float v, const Color& wind, const Color& sine,
                              const Color& cosine)
{
    std::array<float, 4> s, c;
    for (int i = 0; i < 4; ++i)
    {
        // Brings the angle into -pi to pi, because the series below is accurate only near zero:
        // the constants are 1 / (2 pi), 2 pi and pi. For a = 4, 4 * 0.159154 + 0.5 = 1.1366; its
        // fraction 0.1366 times 6.283184 less 3.141592 is -2.283, which is 4 - 2 pi.
        float a = p[i] + wind[0];
        a = a * 0.159154f + 0.5f;
        a = (a - std::floor(a)) * 6.283184f - 3.141592f;
        const float a2 = a * a;
        // The sine takes its three coefficients from sine[1] to sine[3]. The first entry of that
        // vector is the constant 1, used as the cosine's leading term and in 1 - u below.
        s[i] = a + a * a2 * sine[1] + a * a2 * a2 * sine[2] + a * a2 * a2 * a2 * sine[3];
        c[i] = sine[0] + a2 * cosine[0] + a2 * a2 * cosine[1] + a2 * a2 * a2 * cosine[2] +
               a2 * a2 * a2 * a2 * cosine[3];
    }
    // Blends cos(x) * sin(z) and sin(x) * cos(z) by the texture coordinate u.
    float k = (c[0] * s[2]) * u + (s[0] * c[2]) * (sine[0] - u);
    // Scaling by v keeps the vertices at v = 0 in place while those at v = 1 bend fully.
    k *= v;
    return {p[0] + k * wind[1], p[1] + k * wind[1], p[2] + k * wind[1]};
}

TEST_F(GFXProgramDraw, GrassWindMovesBladesByTheSeriesFormula)
{
    // The first value is added to each coordinate before the sine and cosine are taken; the second
    // scales the final shift.
    const Color wind = {0.7f, 0.45f, 0, 0};
    // The Taylor coefficients of sine and cosine; WindBend receives the same vectors as the
    // program, so both evaluate the same polynomial.
    const Color sine = {1.0f, -1.0f / 6, 1.0f / 120, -1.0f / 5040};
    const Color cosine = {-0.5f, 1.0f / 24, -1.0f / 720, 1.0f / 40320};
    // The blade's texture: the context hands texture coordinates to bound stages only.
    BindUniformTexture(0, {255, 255, 255, 255});
    struct Blade
    {
        std::array<float, 4> p;
        float u, v;
    };
    // Three different mixes of position, u and v. The last has u = 1, which removes the second
    // product of the bend, and v = 1 for its full height.
    const Blade blades[] = {{{-0.5f, -0.3f, 0.2f, 1}, 0.3f, 0.8f},
                            {{0.1f, 0.4f, -0.6f, 1}, 0.7f, 0.5f},
                            {{0.45f, -0.6f, 0.3f, 1}, 1.0f, 1.0f}};
    for (const Blade& blade : blades)
    {
        // Each blade is reduced to one vertex drawn as a point, so its place on the screen is the
        // program's position output.
        const float position[] = {blade.p[0], blade.p[1], blade.p[2]};
        const float texCoord[] = {blade.u, blade.v};
        const uint8_t color[] = {255, 255, 255, 255};
        pContext->Clear(true, true, true, GFXColor(0x00000000));
        // Fragment program 44 writes the vertex colour, which makes the point pure white against
        // the cleared black.
        ASSERT_TRUE(oDevice.SetupSpecialLinkedProgram(0, 44));
        SetVertexLocal(0, wind);
        SetVertexLocal(1, sine);
        SetVertexLocal(2, cosine);
        pContext->SetStream(GFXDeviceContext::kStreamPositions, position, 0, 12, 0);
        pContext->SetStream(GFXDeviceContext::kStreamTexCoordsA, texCoord, 0, 8, 0);
        pContext->SetStream(GFXDeviceContext::kStreamColors, color, 0, 4, 0);
        pContext->ApplyChanges();
        pContext->DrawPrimitive(GL_POINTS, 0, 1);
        const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
        const std::array<float, 3> moved = WindBend(blade.p, blade.u, blade.v, wind, sine, cosine);
        // Maps clip space -1 to 1 onto pixels. For the first blade the shift is about 0.114 on
        // each axis, which at 64 x 48 moves it from pixel (16, 16) to (19, 19).
        const int x = static_cast<int>((moved[0] + 1) * 0.5f * kWidth);
        const int y = static_cast<int>((moved[1] + 1) * 0.5f * kHeight);
        const int restX = static_cast<int>((blade.p[0] + 1) * 0.5f * kWidth);
        const int restY = static_cast<int>((blade.p[1] + 1) * 0.5f * kHeight);
        // The search below reaches one pixel in each direction. A total move above 3 means at
        // least 2 pixels along one axis, so the resting pixel lies outside the searched square.
        ASSERT_GT(std::abs(x - restX) + std::abs(y - restY), 3) << "the bend is too small to see";
        uint32_t lit = 0;
        // Rounding may put the point on a neighbouring pixel, so nine pixels are combined with OR:
        // black adds nothing and one white pixel gives all ones. Clamping repeats edge pixels
        // instead of reading outside the image.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                lit |= image.At(std::clamp(x + dx, 0, kWidth - 1), std::clamp(y + dy, 0, kHeight - 1));
        EXPECT_EQ(lit, 0xFFFFFFFFu) << "no blade near " << x << "," << y;
        // A blade drawn without the bend would light this pixel.
        EXPECT_EQ(image.At(restX, restY), 0u) << "the blade stayed at rest";
    }
}


// A 4 x 4 grid of flat cells filling the viewport, each cell's normal tilted towards
// its place in the grid.
struct LitGrid
{
    std::vector<float> aPositions;
    std::vector<float> aNormals;
    std::vector<float> aTexCoords;

    // The tilt takes the values -0.75, -0.25, 0.25 and 0.75 along each axis and is then scaled to
    // unit length: cell (0, 0) gets about (-0.51, -0.51, 0.69). The constant z of 1 keeps the
    // length from being zero.
    static std::array<float, 3> CellNormal(int i, int j)
    {
        const float x = (i - 1.5f) * 0.5f, y = (j - 1.5f) * 0.5f;
        const float length = std::sqrt(x * x + y * y + 1.0f);
        return {x / length, y / length, 1.0f / length};
    }

    // Cells do not share vertices: each has four corners of its own with one normal, so
    // interpolation leaves the normal constant inside a cell. That makes 4 * 4 * 4 = 64 vertices,
    // each cell 0.5 wide in clip space.
    LitGrid()
    {
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
            {
                const std::array<float, 3> normal = CellNormal(i, j);
                const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (const auto& corner : corners)
                {
                    aPositions.insert(aPositions.end(),
                                      {-1 + 0.5f * (i + corner[0]), -1 + 0.5f * (j + corner[1]), 0.0f});
                    aNormals.insert(aNormals.end(), normal.begin(), normal.end());
                    aTexCoords.insert(aTexCoords.end(), {corner[0], corner[1]});
                }
            }
    }
};

float Dot(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The vector must not be zero, as its length is the divisor.
std::array<float, 3> Normalize(const std::array<float, 3>& v)
{
    const float length = std::sqrt(Dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

class GFXGeneratedProgramDraw : public GFXProgramDraw
{
protected:
    // Creates (through the cache) and binds the generic pair of the keys.
    void BindGenericPair(uint32_t vertexKey, uint32_t fragmentKey)
    {
        // Looks first, so a pair that was already built is not compiled again.
        const GFXDevice::InternalDatas& cache = oDevice.GetInternalDatas();
        if (!cache.oGenericVertexPrograms.Get(vertexKey))
        {
            ASSERT_TRUE(oDevice.CreateGenericVertexProgram(vertexKey));
        }
        if (!cache.oGenericFragmentPrograms.Get(fragmentKey))
        {
            ASSERT_TRUE(oDevice.CreateGenericFragmentProgram(fragmentKey));
        }
        // Both handles are fetched only after both programs exist, since a creation can move
        // entries within its table.
        pContext->SetVertexProgram(cache.oGenericVertexPrograms.Get(vertexKey)->iHandle);
        pContext->SetFragmentProgram(cache.oGenericFragmentPrograms.Get(fragmentKey)->iHandle);
    }
    Quarrion::Tests::RGBAImage DrawGrid()
    {
        pContext->Clear(true, true, true, GFXColor(0x00000000));
        pContext->SetStream(GFXDeviceContext::kStreamPositions, oGrid.aPositions.data(), 0, 12, 0);
        pContext->SetStream(GFXDeviceContext::kStreamNormals, oGrid.aNormals.data(), 0, 12, 0);
        pContext->SetStream(GFXDeviceContext::kStreamTexCoordsA, oGrid.aTexCoords.data(), 0, 8, 0);
        pContext->ApplyChanges();
        // The count is in vertices: 64 of them make the 16 quads.
        pContext->DrawPrimitive(GL_QUADS, 0, 64);
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    }

    LitGrid oGrid;
};

// Wider than for the plain programs, since powers, normalisation and the final doubling enlarge
// the rounding errors.
constexpr float kLitTolerance = 4.0f / 255.0f;

TEST_F(GFXGeneratedProgramDraw, DirectionalLightLitPerVertex)
{
    // One directional light lit in the vertex program; the fragment program adds the
    // vertex colour to a black ambient and doubles it.
    const std::array<float, 3> direction = Normalize({0.3f, 0.5f, 0.8f});
    // These floats repeat the packed colours below, 0xC89664FF being 200, 150, 100 and 255. Change
    // a value in both places.
    const Color light = {200 / 255.0f, 150 / 255.0f, 100 / 255.0f, 1};
    const Color emission = {20 / 255.0f, 10 / 255.0f, 5 / 255.0f, 1};
    const Color specular = {60 / 255.0f, 60 / 255.0f, 60 / 255.0f, 1};
    const int shininess = 8;
    pContext->SetLighting(true);
    pContext->AddDirectionalLight({GFXColor(0xC89664FF), direction[0], direction[1], direction[2]});
    pContext->SetMaterialEmission(GFXColor(0x140A05FF));
    pContext->SetMaterialDiffuse(GFXColor(0xFFFFFFFF));
    pContext->SetMaterialSpecular(GFXColor(0x3C3C3CFF));
    pContext->SetShininess(shininess);
    SetFragmentLocal(0, {0, 0, 0, 1});
    // The keys must fit together: bit 3 gives the vertex program one directional light, and bit 8
    // makes the fragment program use the vertex colour.
    BindGenericPair(1u << 3, 1u << 8);
    const Quarrion::Tests::RGBAImage image = DrawGrid();

    // The highlight uses the half vector between the light and a viewer along positive z, the same
    // for the whole grid.
    const std::array<float, 3> half = Normalize({direction[0], direction[1], direction[2] + 1.0f});
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            const std::array<float, 3> normal = LitGrid::CellNormal(i, j);
            const float diffuse = std::max(Dot(normal, direction), 0.0f);
            const float highlight = std::pow(std::max(Dot(normal, half), 0.0f), static_cast<float>(shininess));
            Color expected;
            // Two clamps, one on the vertex colour and one after the doubling. In cell (1, 1) blue
            // sums to 0.02 + 0.224 + 0.038 = 0.28 and doubles to 0.56, while red sums to 0.56 and
            // is cut from 1.13 to 1.
            for (int c = 0; c < 3; ++c)
                expected[c] = Saturate(2 * Saturate(emission[c] + light[c] * diffuse + specular[c] * highlight));
            expected[3] = 1;
            // The centre of the cell, taking 16 x 12 pixels for each.
            const Color actual = PixelColor(image, 16 * i + 8, 12 * j + 6);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(actual[c], expected[c], kLitTolerance) << "cell " << i << "," << j << " component " << c;
        }
}

TEST_F(GFXGeneratedProgramDraw, DirectionalAndPointLightsLitPerFragment)
{
    // The vertex program hands the eye normal and position on; the fragment program
    // lights one directional and one point light with specular.
    const std::array<float, 3> direction = Normalize({-0.4f, 0.2f, 0.9f});
    const std::array<float, 3> half = Normalize({direction[0], direction[1], direction[2] + 1.0f});
    const Color directionalColor = {0.5f, 0.3f, 0.2f, 1};
    const std::array<float, 3> pointPosition = {0.3f, -0.2f, 0.6f};
    const float attenuation = 0.8f;
    const Color pointColor = {0.2f, 0.4f, 0.6f, 1};
    const Color ambient = {0.1f, 0.05f, 0.0f, 1};
    // The fourth value is not a colour but the specular exponent, 16.
    const Color specular = {0.3f, 0.25f, 0.2f, 16};
    // The local indices are fixed by the generated text for this key: ambient in 0, specular in 3,
    // then direction, half vector and colour of the directional light in 5 to 7, and position with
    // attenuation and colour of the point light in 8 and 9.
    SetFragmentLocal(0, ambient);
    SetFragmentLocal(3, specular);
    SetFragmentLocal(5, {direction[0], direction[1], direction[2], 0});
    SetFragmentLocal(6, {half[0], half[1], half[2], 0});
    SetFragmentLocal(7, directionalColor);
    SetFragmentLocal(8, {pointPosition[0], pointPosition[1], pointPosition[2], attenuation});
    SetFragmentLocal(9, pointColor);
    // Vertex key 0x128 has one light of each kind and per-pixel lighting; fragment key 0x21400 has
    // the same light counts and specular. The counts have to agree, as the first program supplies
    // what the second one reads.
    BindGenericPair((1u << 3) | (1u << 5) | (1u << 8), (1u << 10) | (1u << 12) | (1u << 17));
    const Quarrion::Tests::RGBAImage image = DrawGrid();

    // A light is clamped by itself before it is added, and the sum is clamped again. Adding both
    // lights first and clamping once would give a different result for bright pixels.
    auto addLight = [&](Color& sum, float diffuse, float highlight, const Color& color) {
        for (int c = 0; c < 3; ++c)
            sum[c] = Saturate(Saturate(highlight * specular[c] + diffuse * color[c]) + sum[c]);
    };
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (const auto& offset : {std::array<int, 2>{8, 6}, std::array<int, 2>{3, 2}})
            {
                // The second pixel lies near the cell's corner. The normal is the same as at the
                // centre, so only a point light evaluated for each fragment gives the right value
                // at both.
                const int x = 16 * i + offset[0], y = 12 * j + offset[1];
                // The pixel centre in clip space, which serves as the eye position here. The odd
                // numerator never equals an even size, so x and y are not zero and the position
                // can be normalised below.
                const std::array<float, 3> position = {(2.0f * x + 1) / kWidth - 1, (2.0f * y + 1) / kHeight - 1, 0};
                const std::array<float, 3> normal = LitGrid::CellNormal(i, j);
                Color sum = {ambient[0], ambient[1], ambient[2], 1};
                addLight(sum, Saturate(Dot(normal, direction)),
                         std::pow(Saturate(Dot(normal, half)), specular[3]), directionalColor);
                const std::array<float, 3> toLight = {pointPosition[0] - position[0],
                                                      pointPosition[1] - position[1],
                                                      pointPosition[2] - position[2]};
                const float distance = std::sqrt(Dot(toLight, toLight));
                const std::array<float, 3> l = Normalize(toLight);
                // The direction from the eye at the origin to the surface; subtracting it from the
                // light direction gives the half vector.
                const std::array<float, 3> eye = Normalize(position);
                const std::array<float, 3> h = Normalize({l[0] - eye[0], l[1] - eye[1], l[2] - eye[2]});
                // Falls with the square of the scaled distance: at distance 1 it is 1 - 0.64 =
                // 0.36, and from 1 / 0.8 = 1.25 on the light adds nothing.
                const float fade = Saturate(1 - (distance * attenuation) * (distance * attenuation));
                // The highlight fades together with the diffuse part, after the power has been
                // taken.
                addLight(sum, Saturate(Dot(normal, l)) * fade, std::pow(Saturate(Dot(normal, h)), specular[3]) * fade,
                         pointColor);
                const Color actual = PixelColor(image, x, y);
                // Ambient and both lights are summed first and the total is doubled, as in the
                // per-vertex case.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(actual[c], Saturate(2 * sum[c]), kLitTolerance)
                        << "pixel " << x << "," << y << " component " << c;
                EXPECT_NEAR(actual[3], 1.0f, kLitTolerance);
            }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
