/*
 * Each test drives the device's immediate 2D calls and then checks one of two results: pixels read
 * back from the target, or the cursor and vertices left in the 2D streaming buffer. Shapes go
 * between Draw2DBegin and Draw2DEnd, and the pixel tests clear the target first and read it after
 * the bracket closes. BlendColor is the exception and is called without a bracket. Where a GL call
 * itself matters, a recorder that lives only around that draw collects the calls. The last test
 * uses a wider target and compares the result with a polygon drawn by a Python script.
 */
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "Support/GFXDrawTarget.h"
#include "Support/GLCallRecorder.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

// The 2D layer drawn into an RGBA target and read back: colours, blending, texture
// mapping, rotation, and the batches written into the 2D rendering buffer.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::Alpha;
using Quarrion::Tests::Blue;
using Quarrion::Tests::Green;
using Quarrion::Tests::Red;

constexpr auto k2D = GFXDevice::kStreaming2D;

class GFXDevice2D : public Quarrion::Tests::GFXDrawTarget
{
protected:
    // A filled rectangle with the neutral mapping, no texture.
    bool Fill(const Vector2& a, const Vector2& b, uint32_t color, uint8_t blend = 0, float angle = 0.0f,
              const GFXTexture* texture = nullptr)
    {
        // The six zeros and the ones after them leave the texture uncropped, unshifted and
        // unscaled. With angle 0 such a rectangle streams no vertices, so tests that watch the
        // streaming cursor have to draw other shapes or change the mapping.
        return oDevice.Draw2DRectangle(a, b, angle, true, GFXColor(color), blend, texture, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                       1);
    }
    void ExpectPixel(uint32_t pixel, int r, int g, int b, int tolerance, const std::string& what)
    {
        // Only the three colour channels are compared. The target's own alpha is left out, so a
        // test that cares about alpha has to show its effect through blending.
        EXPECT_NEAR(Red(pixel), r, tolerance) << what;
        EXPECT_NEAR(Green(pixel), g, tolerance) << what;
        EXPECT_NEAR(Blue(pixel), b, tolerance) << what;
    }
};

TEST_F(GFXDevice2D, AppliesRedGreenAndBlueDoubled)
{
    struct Case
    {
        // Packed with red in the top byte and alpha in the lowest. Each colour byte is doubled and
        // clamped: 0x204060FF holds 32, 64 and 96, which become 64, 128 and 192, while 0x80
        // doubles to 256 and ends at 255.
        uint32_t iColor;
        int r, g, b;
    };
    // 128 is full brightness; 255 saturates; 64 is half.
    const Case cases[] = {{0x808080FF, 255, 255, 255},
                          {0xFFFFFFFF, 255, 255, 255},
                          {0x404040FF, 128, 128, 128},
                          {0x204060FF, 64, 128, 192}};
    for (const Case& c : cases)
    {
        // The first two cases both expect white, so without a fresh black background the second
        // would pass even if its draw did nothing.
        ClearTo(0x000000FF);
        ASSERT_TRUE(oDevice.Draw2DBegin());
        EXPECT_TRUE(Fill(Vector2(-1, -1), Vector2(1, 1), c.iColor));
        EXPECT_TRUE(oDevice.Draw2DEnd());
        ExpectPixel(Read().At(32, 24), c.r, c.g, c.b, 2, "colour " + std::to_string(c.iColor));
    }
}

TEST_F(GFXDevice2D, BlendsByModeOverTheFrame)
{
    // Background (0.2, 0.4, 0.6); the shape (0x40 doubled: 0.5) at alpha 0.5.
    const float dst[3] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f};
    // The colour byte 0x40 is doubled to 0x80 before blending, but the alpha byte 0x80 is used as
    // it is. Both therefore come to 128 / 255, about 0.502.
    const float src = 0x80 / 255.0f;
    const float alpha = 0x80 / 255.0f;
    struct Case
    {
        uint8_t iMode;
        float aExpected[3];
    };
    Case cases[3];
    for (int c = 0; c < 3; ++c)
    {
        // For red, with dst 0.2 and src * alpha about 0.252, mode 0 gives 0.252 + 0.2 * 0.498 =
        // 0.352, or 90. Mode 1 gives 0.2 * 0.750 = 0.150, or 38, and mode 2 gives 0.452, or 115.
        // The three results lie far enough apart for a tolerance of 2 to tell the modes from each
        // other.
        cases[0].aExpected[c] = src * alpha + dst[c] * (1.0f - alpha);
        // Modulate: the shape fades to white as its alpha falls, then multiplies.
        cases[1].aExpected[c] = dst[c] * (src * alpha + (1.0f - alpha));
        cases[2].aExpected[c] = std::min(1.0f, dst[c] + src * alpha);
    }
    // The array index and the mode are the same number, so the formulas above must stay in mode
    // order.
    cases[0].iMode = 0;
    cases[1].iMode = 1;
    cases[2].iMode = 2;
    for (const Case& c : cases)
    {
        // Each mode blends with what is already in the target, so the background has to be
        // restored before every case or the results would pile up.
        ClearTo(0x336699FF);
        ASSERT_TRUE(oDevice.Draw2DBegin());
        Fill(Vector2(-1, -1), Vector2(1, 1), 0x40404080, c.iMode);
        oDevice.Draw2DEnd();
        // Adding 0.5 before the cast rounds to the nearest byte, since the cast alone would cut
        // the fraction off.
        ExpectPixel(Read().At(10, 10), static_cast<int>(c.aExpected[0] * 255.0f + 0.5f),
                    static_cast<int>(c.aExpected[1] * 255.0f + 0.5f), static_cast<int>(c.aExpected[2] * 255.0f + 0.5f),
                    2, "mode " + std::to_string(c.iMode));
    }
}

TEST_F(GFXDevice2D, EachShapeOfABracketHasItsOwnColour)
{
    // Untextured shapes one after the other: the combiners' constant colour follows.
    ClearTo(0x000000FF);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    Fill(Vector2(-1, -1), Vector2(0, 1), 0x400000FF);
    Fill(Vector2(0, -1), Vector2(1, 1), 0x000040FF);
    oDevice.Draw2DEnd();
    // Both shapes are drawn before the single read. Had the second colour also replaced the first,
    // the left half would show it here.
    const Quarrion::Tests::RGBAImage image = Read();
    ExpectPixel(image.At(10, 10), 128, 0, 0, 2, "first");
    ExpectPixel(image.At(50, 10), 0, 0, 128, 2, "second");
}

TEST_F(GFXDevice2D, KeepsThePreviousFactorsForAnUnknownMode)
{
    ClearTo(0x336699FF);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    // Mode 2 is set by a real draw first because the outcome of mode 3 depends on what came before
    // it. The halves are compared with each other, so a fall back to mode 0 would show as red 90
    // against 115.
    Fill(Vector2(-1, -1), Vector2(0, 1), 0x40404080, 2);
    Fill(Vector2(0, -1), Vector2(1, 1), 0x40404080, 3);
    oDevice.Draw2DEnd();
    const Quarrion::Tests::RGBAImage image = Read();
    EXPECT_EQ(image.At(10, 10), image.At(50, 10)) << "mode 3 adds like the draw before it";
}

TEST_F(GFXDevice2D, DrawsOpaqueShapesWithoutBlendingOrAlphaTest)
{
    ASSERT_TRUE(oDevice.Draw2DBegin());
    // Opaque first (both switched off), then alpha 254 (both on again).
    for (uint32_t alpha : {255u, 254u})
    {
        // A new recorder for each pass, made after Draw2DBegin, keeps the state calls of the
        // bracket and of the earlier pass out of the list being searched.
        Quarrion::Tests::GLCallRecorder recorder;
        // The alpha goes into the empty low byte, giving 0x808080FF and then 0x808080FE. One step
        // below full alpha is enough to count as translucent.
        Fill(Vector2(-1, -1), Vector2(1, 1), 0x80808000 | alpha);
        const char* expected = alpha == 255 ? "glDisable" : "glEnable";
        const auto calls = recorder.CallsOf(expected);
        // Each state only has to appear somewhere among the calls, so their order and other states
        // switched by the same draw do not matter.
        for (GLenum state : {GLenum(GL_BLEND), GLenum(GL_ALPHA_TEST)})
            EXPECT_NE(std::find(calls.begin(), calls.end(), Quarrion::Tests::Call(expected, state)), calls.end())
                << "alpha " << alpha << " state " << state;
    }
    oDevice.Draw2DEnd();
}

TEST_F(GFXDevice2D, CropsOffsetsAndScalesTheTexture)
{
    // 2 x 2 texels: bottom row red, green; top row blue, white.
    GFXTexture* checker = MakeTexture(
        2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    struct Case
    {
        const char* pWhat;
        // Handed to Draw2DRectangle in this order. Index 0 crops from the left, 2 from the top, 4
        // shifts u and 6 scales u. Cropping cuts the shape itself, so the removed part shows the
        // background and the rest keeps its texels in place.
        float aMapping[8];
        // Expected colours at the quarter points (left-bottom, right-bottom, left-top,
        // right-top); 0 for the background.
        uint32_t aExpected[4];
    };
    const Case cases[] = {
        {"neutral", {0, 0, 0, 0, 0, 0, 1, 1}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
        {"crop left half", {0.5f, 0, 0, 0, 0, 0, 1, 1}, {0, 0x00FF00, 0, 0xFFFFFF}},
        {"crop top half", {0, 0, 0.5f, 0, 0, 0, 1, 1}, {0xFF0000, 0x00FF00, 0, 0}},
        {"offset and scale to the right column", {0, 0, 0, 0, 0.5f, 0, 0.5f, 1}, {0x00FF00, 0x00FF00, 0xFFFFFF, 0xFFFFFF}},
    };
    for (const Case& c : cases)
    {
        ClearTo(0x000000FF);
        ASSERT_TRUE(oDevice.Draw2DBegin());
        const float* m = c.aMapping;
        // The colour 0x80 doubles to full brightness, so the texels reach the target unchanged. In
        // the last case u becomes 0.5 + 0.5 * u, which runs from 0.5 to 1 and stays in the right
        // column.
        oDevice.Draw2DRectangle(Vector2(-1, -1), Vector2(1, 1), 0, true, GFXColor(0x808080FF), 0, checker, m[0], m[1],
                                m[2], m[3], m[4], m[5], m[6], m[7], 1, 1, 0);
        oDevice.Draw2DEnd();
        const Quarrion::Tests::RGBAImage image = Read();
        // Quarter points of the 64 x 48 target, with row 0 at the bottom to match the texture's
        // first row.
        const int points[4][2] = {{16, 12}, {48, 12}, {16, 36}, {48, 36}};
        for (int i = 0; i < 4; ++i)
        {
            // These values hold three bytes and no alpha, unlike the packed colours passed to the
            // device, so red is left over after a shift by 16 without a mask.
            const uint32_t expected = c.aExpected[i];
            ExpectPixel(image.At(points[i][0], points[i][1]), expected >> 16, (expected >> 8) & 0xFF, expected & 0xFF, 2,
                        std::string(c.pWhat) + " point " + std::to_string(i));
        }
    }
}

TEST_F(GFXDevice2D, AppendsToTheBatchOrRestartsAtVertexZero)
{
    struct Case
    {
        bool bEllipse;
        uint32_t iCursor;
        uint32_t iExpectedStart;
        bool bDiscard;
    };
    // A batch that would end exactly at the capacity (4096) restarts too.
    const Case cases[] = {{true, 4061, 4061, false}, {true, 4062, 0, true}, {false, 4093, 4093, false},
                          {false, 4094, 0, true}};
    ASSERT_TRUE(oDevice.Draw2DBegin());
    for (const Case& c : cases)
    {
        // Moving the cursor by hand puts the next batch right at the limit. An ellipse of 34
        // vertices from 4061 ends at 4095 and is appended, while from 4062 it ends at 4096 and
        // restarts. A line of 2 does the same at 4093 and 4094.
        oDevice.GetStreamingBuffer(k2D).aCursor[0] = c.iCursor;
        Quarrion::Tests::GLCallRecorder recorder;
        if (c.bEllipse)
            oDevice.Draw2DEllipsoid(Vector2(-1, -1), Vector2(1, 1), 0, true, GFXColor(0xFFFFFFFF), 0, nullptr, 0, 0, 0,
                                    0, 0, 0, 1, 1, 1, 1, 1);
        else
            oDevice.Draw2DLine(Vector2(-1, -1), Vector2(1, 1), GFXColor(0xFFFFFFFF), 0);
        const uint32_t count = c.bEllipse ? 34 : 2;
        EXPECT_EQ(BatchStart(k2D), c.iExpectedStart) << c.iCursor;
        EXPECT_EQ(NextFree(k2D), c.iExpectedStart + count) << c.iCursor;
        // The discard lock renews the card's storage before the range goes up.
        EXPECT_EQ(!recorder.CallsOf("glBufferDataARB").empty(), c.bDiscard) << c.iCursor;
        // Comparing the whole list also proves that the shape took exactly one draw call, starting
        // at the vertex where its batch was written.
        EXPECT_EQ(recorder.CallsOf("glDrawArrays"),
                  std::vector<std::string>{Quarrion::Tests::Call(
                      "glDrawArrays", c.bEllipse ? GL_TRIANGLE_FAN : GL_LINES, c.iExpectedStart, count)});
    }
    oDevice.Draw2DEnd();
}

TEST_F(GFXDevice2D, WritesTheVertexCountOfEachShape)
{
    struct Case
    {
        int iShape; // 0 ellipse, 1 rounded rectangle
        bool bFill;
        uint32_t iCount;
    };
    ASSERT_TRUE(oDevice.Draw2DBegin());
    // A filled rounded rectangle has one vertex more than its outline, the one that stands ahead
    // of the rim. The ellipse takes 34 either way.
    for (const Case& c : {Case{0, true, 34}, Case{0, false, 34}, Case{1, true, 38}, Case{1, false, 37}})
    {
        // The difference is a vertex count only while the buffer does not restart between the two
        // readings, because a restart sends the cursor back to zero. These four shapes need 143
        // vertices together.
        const uint32_t before = NextFree(k2D);
        if (c.iShape == 0)
            oDevice.Draw2DEllipsoid(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0, c.bFill, GFXColor(0xFFFFFFFF), 0,
                                    nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1);
        else
            oDevice.Draw2DRoundRectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0, c.bFill, GFXColor(0xFFFFFFFF),
                                         0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0.1f);
        EXPECT_EQ(NextFree(k2D) - before, c.iCount) << c.iShape << " " << c.bFill;
    }
    // Too thin to round: nothing written.
    const uint32_t before = NextFree(k2D);
    // With a height of 0 the corner radius is limited to 0 as well. The call still reports
    // success, so callers cannot tell from the result that nothing was drawn.
    EXPECT_TRUE(oDevice.Draw2DRoundRectangle(Vector2(0, 0), Vector2(0.5f, 0), 0, true, GFXColor(0xFFFFFFFF), 0,
                                             nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0.1f));
    EXPECT_EQ(NextFree(k2D), before);
    oDevice.Draw2DEnd();
}

TEST_F(GFXDevice2D, LimitsRoundedCornersToHalfTheShorterSide)
{
    ASSERT_TRUE(oDevice.Draw2DBegin());
    // 64 x 48 pixels: aspect 0.75. A shape 1.0 wide and 0.4 high: u = 0.5 min(0.75, 0.4).
    oDevice.Draw2DRoundRectangle(Vector2(-0.5f, -0.2f), Vector2(0.5f, 0.2f), 0, true, GFXColor(0xFFFFFFFF), 0, nullptr,
                                 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 5.0f);
    const uint32_t first = BatchStart(k2D);
    // The radius of 5.0 that was asked for is cut down. The width 1.0 times the aspect 0.75 is
    // 0.75, the height 0.4 is smaller, and half of it is 0.2. The corners then take up the full
    // height, so the first rim vertex lies at y = 0.
    const float ry = 0.2f;
    // The first rim vertex: the top-right corner at angle 0, (x2, y2 - ry).
    const auto rim = ReadVertex(k2D, first + 1);
    EXPECT_NEAR(rim.x, 0.5f, 1e-5);
    EXPECT_NEAR(rim.y, 0.2f - ry, 1e-5);
    // The top of that corner, at angle pi/2: (x2 - rx, y2) with rx = ry x aspect.
    const auto top = ReadVertex(k2D, first + 9);
    // With rx = 0.2 * 0.75 = 0.15 the top of the corner is at x = 0.35. The horizontal radius is
    // the smaller number because the target is wider than high, which keeps the corner round in
    // pixels.
    EXPECT_NEAR(top.x, 0.5f - ry * 0.75f, 2e-3);
    EXPECT_NEAR(top.y, 0.2f, 2e-3);
    oDevice.Draw2DEnd();
}

TEST_F(GFXDevice2D, DrawsNeutralRectanglesFromTheQuadBuffer)
{
    ASSERT_TRUE(oDevice.Draw2DBegin());
    struct Case
    {
        float fAngle;
        float fScaleU;
        bool bWritten;
    };
    for (const Case& c : {Case{0.0f, 1.0f, false}, Case{1e-7f, 1.0f, false}, Case{1e-5f, 1.0f, true},
                          Case{0.0f, 1.00001f, true}})
    {
        const uint32_t before = NextFree(k2D);
        oDevice.Draw2DRectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), c.fAngle, true, GFXColor(0xFFFFFFFF), 0,
                                nullptr, 0, 0, 0, 0, 0, 0, c.fScaleU, 1, 1, 1, 1);
        // An unmoved cursor means that no vertices were streamed. An angle of 1e-7 still counts as
        // zero, but 1e-5 radians or a scale off by 1e-5 already needs vertices of its own.
        EXPECT_EQ(NextFree(k2D) != before, c.bWritten) << c.fAngle << " " << c.fScaleU;
    }
    oDevice.Draw2DEnd();
}

TEST_F(GFXDevice2D, TurnsTheProjectionByTheViewportRotation)
{
    struct Case
    {
        int16_t iRotation;
        // In radians. A rotation of 45 degrees is expected to leave the projection unturned, just
        // like 0, and the sign of a quarter turn is kept.
        float fTurn;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{45, 0.0f}, Case{90, 1.5707964f}, Case{180, 3.1415927f},
                          Case{-90, -1.5707964f}})
    {
        // Set ahead of Draw2DBegin, so that the projection read inside the bracket already carries
        // this case's rotation.
        oDevice.SetViewportRotation(c.iRotation);
        ASSERT_TRUE(oDevice.Draw2DBegin());
        Matrix44 projection;
        oDevice.GetProjMatrix(&projection);
        Matrix44 expected;
        expected.CreateOrtho(Vector2(-1, -1), Vector2(1, 1), -1, 1);
        Quaternion turn;
        turn.SetAngles(0, 0, c.fTurn);
        expected.Rotate(turn);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(projection.m[i], expected.m[i], 1e-6) << c.iRotation << " element " << i;
        oDevice.Draw2DEnd();
    }
    oDevice.SetViewportRotation(0);
}

TEST_F(GFXDevice2D, BlendColorCoversTheTargetAtTheFactor)
{
    ClearTo(0x000000FF);
    {
        Quarrion::Tests::GLCallRecorder recorder;
        // Half of 255 is 127.5, which is cut to 127 in all four channels, alpha included. The
        // colour is therefore dimmed by the factor and then blended by it again.
        EXPECT_TRUE(oDevice.BlendColor(GFXColor(0xFFFFFFFF), 0.5f));
        // Half of each channel, alpha 127: 0x7F7F7F7F in the colour states.
        const auto colors = recorder.CallsOf("glColor4ub");
        EXPECT_NE(std::find(colors.begin(), colors.end(), Quarrion::Tests::Call("glColor4ub", 127, 127, 127, 127)),
                  colors.end());
    }
    // 127 doubled is 254, at alpha 127/255 over black.
    const int half = static_cast<int>(254.0f * 127.0f / 255.0f + 0.5f);
    ExpectPixel(Read().At(5, 5), half, half, half, 2, "factor 0.5");
    // Drawn over the grey that the first call left, without a clear. Any of that grey showing
    // through would pull the pixel well below 254.
    EXPECT_TRUE(oDevice.BlendColor(GFXColor(0xFFFFFFFF), 2.0f));
    ExpectPixel(Read().At(60, 40), 254, 254, 254, 2, "factor 2 covers opaquely");
}

TEST_F(GFXDevice2D, RefusesToBeginWithoutAContext)
{
    oDevice.EndScene();
    oDevice.Shutdown();
    EXPECT_FALSE(oDevice.Draw2DBegin());
    EXPECT_TRUE(oDevice.BlendColor(GFXColor(0xFFFFFFFF), 1.0f)) << "nothing to cover, still true";
    // Opens the device again at the fixture's size and begins a scene, which undoes the two calls
    // at the top before the fixture's own TearDown runs.
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(oDevice, Width(), Height()));
    oDevice.BeginScene(false);
}

// A rectangle turned at a 16:9 aspect: its corners stay square in pixels and turn
// clockwise. Pillow draws the same polygon from the pixel geometry alone.
class GFXDevice2DWide : public GFXDevice2D
{
protected:
    uint16_t Width() const override { return 64; }
    uint16_t Height() const override { return 36; }
};

TEST_F(GFXDevice2DWide, TurnsRectanglesClockwiseInPixelSpace)
{
    ClearTo(0x000000FF);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    // 24 x 12 pixels about the centre (32, 18), turned by 0.5 radians.
    Fill(Vector2(-12.0f / 32.0f, -6.0f / 18.0f), Vector2(12.0f / 32.0f, 6.0f / 18.0f), 0x808080FF, 0, 0.5f);
    oDevice.Draw2DEnd();
    Quarrion::Tests::TemporaryFolder folder;
    const std::string png = folder.Join("drawn.png");
    ASSERT_TRUE(Quarrion::Tests::WritePNG(Read(), png));
    // The script turns the four corners in pixels, draws the reference polygon and prints two
    // counts: pixels inside the reference, and pixels where it and the drawn image disagree. The
    // 0.5 taken off each corner moves from pixel edges to Pillow's coordinates, where whole
    // numbers are pixel centres.
    const std::string script = R"(
import math, sys
from PIL import Image, ImageDraw
drawn = Image.open(sys.argv[1]).convert('L')
w, h = drawn.size
reference = Image.new('L', (w, h), 0)
cx, cy, a = 32.0, 18.0, 0.5
corners = []
for x, y in ((-12, -6), (12, -6), (12, 6), (-12, 6)):
    # Clockwise on the screen with y up is counter-clockwise in image rows (y down).
    rx = x * math.cos(a) + y * math.sin(a)
    ry = -x * math.sin(a) + y * math.cos(a)
    corners.append((cx + rx - 0.5, (h - cy) - ry - 0.5))
ImageDraw.Draw(reference).polygon(corners, fill=255)
ref = reference.load(); got = drawn.load()
inside = sum(1 for y in range(h) for x in range(w) if ref[x, y] > 128)
wrong = sum(1 for y in range(h) for x in range(w) if (ref[x, y] > 128) != (got[x, y] > 128))
print(inside, wrong)
)";
    const auto output = Quarrion::Tests::RunPython(folder, script, {png});
    ASSERT_TRUE(output.has_value());
    int inside = 0, wrong = 0;
    ASSERT_EQ(std::sscanf(output->c_str(), "%d %d", &inside, &wrong), 2);
    // The rectangle covers 24 * 12 = 288 pixels. Without this floor an empty reference and an
    // empty drawing would agree everywhere and pass.
    EXPECT_GT(inside, 250);
    // Only edge pixels may differ in how they are rasterised.
    EXPECT_LT(wrong, 40) << *output;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
