#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "Support/GFXDrawTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Text laid out in the 2D bracket: glyph quads read back from the 2D rendering buffer
// (positions in the box's space, its first corner at the origin), the caret through
// the model matrix of its outline, and the atlas cells through the pixels.
namespace Quarrion::EngineCore::Tests
{
namespace
{

constexpr auto k2D = GFXDevice::kStreaming2D;
constexpr uint16_t kNoCursor = 0xFFFF;

class GFXDeviceText : public Quarrion::Tests::GFXDrawTarget
{
protected:
    void SetUp() override
    {
        GFXDrawTarget::SetUp();
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &pFont));
        pFont->StaticFontSetTexture(MakeTexture(16, 16, std::vector<uint8_t>(16 * 16 * 4, 255)));
        ASSERT_TRUE(oDevice.Draw2DBegin());
    }
    void TearDown() override
    {
        oDevice.Draw2DEnd();
        pFont->Release();
        GFXDrawTarget::TearDown();
    }

    struct Options
    {
        float fTextHeight = 0.25f;
        uint8_t iHorizontal = 1;
        uint8_t iVertical = 4;
        bool bRightToLeft = false;
        uint16_t iCursor = kNoCursor;
        float fCropTop = 0.0f;
    };
    bool Text(const Vector2& a, const Vector2& b, const char* text, const Options& o)
    {
        return oDevice.Draw2DText(a, b, 0.0f, text, false, o.bRightToLeft, pFont, GFXColor(0x808080FF), 0,
                                  o.fTextHeight, o.iHorizontal, o.iVertical, false, 0.0f, 0.0f, o.iCursor,
                                  GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0, 0, o.fCropTop, 0, false, nullptr);
    }
    // Bottom-left corner of glyph quad i of the last text.
    Vertex Glyph(uint32_t i, uint32_t corner = 0) { return ReadVertex(k2D, BatchStart(k2D) + 4 * i + corner); }
    uint32_t Written() { return NextFree(k2D) - BatchStart(k2D); }
    // The caret outline's bottom point and height, from the model matrix it was drawn with.
    void Caret(float& x, float& y, float& height)
    {
        Matrix44 model;
        oDevice.GetModelMatrix(&model);
        x = model.m[12];
        y = model.m[13];
        height = model.m[5];
    }

    GFXFont* pFont = nullptr;
};

// Box 1 x 1 on a 64 x 48 viewport (aspect 0.75), glyphs 0.25 high: a full cell is
// 0.1875 wide.
const Vector2 kFirst(-0.5f, -0.5f);
const Vector2 kSecond(0.5f, 0.5f);
constexpr float kCellWidth = 0.1875f;

TEST_F(GFXDeviceText, PlacesLinesByAlignment)
{
    struct Case
    {
        uint8_t iHorizontal;
        uint8_t iVertical;
        float fX0;
        float fY0;
    };
    const float line = 2 * kCellWidth;
    const Case cases[] = {{0, 4, (1.0f - line) / 2, 0.75f},
                          {1, 4, 0.0f, 0.75f},
                          {2, 4, 1.0f - line, 0.75f},
                          {3, 4, 0.0f, 0.75f},
                          {7, 0, 0.0f, 0.375f}};
    for (const Case& c : cases)
    {
        Options options;
        options.iHorizontal = c.iHorizontal;
        options.iVertical = c.iVertical;
        ASSERT_TRUE(Text(kFirst, kSecond, "ab", options));
        ASSERT_EQ(Written(), 8u);
        EXPECT_NEAR(Glyph(0).x, c.fX0, 1e-5) << int(c.iHorizontal);
        EXPECT_NEAR(Glyph(1).x, c.fX0 + kCellWidth, 1e-5) << int(c.iHorizontal);
        EXPECT_NEAR(Glyph(0).y, c.fY0, 1e-5) << int(c.iVertical);
        EXPECT_NEAR(Glyph(0, 1).y, c.fY0 + 0.25f, 1e-5) << int(c.iVertical);
    }
}

TEST_F(GFXDeviceText, CutsEachGlyphFromItsAtlasCell)
{
    pFont->StaticFontSetGlyphWidth('a', 0.5f);
    ASSERT_TRUE(Text(kFirst, kSecond, "a", Options()));
    // 'a' (97): column 1, row 6 of 16, row 0 at the top; half a cell wide.
    const Vertex bottomLeft = Glyph(0, 0);
    const Vertex topRight = Glyph(0, 2);
    EXPECT_NEAR(bottomLeft.u, 1.0f / 16, 1e-6);
    EXPECT_NEAR(topRight.u, 1.0f / 16 + 127.0f / 255.0f / 16, 1e-6);
    EXPECT_NEAR(bottomLeft.v, 1.0f - 7.0f / 16, 1e-6);
    EXPECT_NEAR(topRight.v, 1.0f - 6.0f / 16, 1e-6);
    EXPECT_NEAR(topRight.x - bottomLeft.x, kCellWidth * 127.0f / 255.0f, 1e-6);
}

TEST_F(GFXDeviceText, StretchesJustifiedLinesOnlyWhenTheTextOverflows)
{
    // Box 2 x 1. Glyphs 0.3 high fit two lines; 0.6 high hold one, so the text
    // overflows and its one drawn line fills the box width (2 cells over 2 units).
    Options fits;
    fits.iHorizontal = 3;
    fits.fTextHeight = 0.3f;
    ASSERT_TRUE(Text(Vector2(-1, -0.5f), Vector2(1, 0.5f), "ab\ncd", fits));
    EXPECT_NEAR(Glyph(1).x, 0.75f * 0.3f, 1e-5);
    Options overflows = fits;
    overflows.fTextHeight = 0.6f;
    ASSERT_TRUE(Text(Vector2(-1, -0.5f), Vector2(1, 0.5f), "ab\ncd", overflows));
    EXPECT_EQ(Written(), 8u);
    EXPECT_NEAR(Glyph(1).x, 1.0f, 1e-5);
}

TEST_F(GFXDeviceText, WrapsAndStepsLines)
{
    // 1 unit wide holds 5.33 cells: "aaa bbb" breaks at the space.
    ASSERT_TRUE(Text(kFirst, kSecond, "aaa bbb", Options()));
    EXPECT_EQ(Written(), 6u * 4);
    EXPECT_NEAR(Glyph(0).y, 0.75f, 1e-5);
    EXPECT_NEAR(Glyph(3).y, 0.5f, 1e-5) << "the second line starts one glyph height lower";
    EXPECT_NEAR(Glyph(3).x, 0.0f, 1e-5);
}

TEST_F(GFXDeviceText, DropsLinesPastTheHeightOfTheScreen)
{
    // Box 4 high, glyphs 0.8 high: four lines would be 3.2 high, two are drawn.
    Options options;
    options.fTextHeight = 0.2f;
    ASSERT_TRUE(Text(Vector2(-1, -2), Vector2(1, 2), "a\nb\nc\nd", options));
    EXPECT_EQ(Written(), 2u * 4);
    EXPECT_NEAR(Glyph(1).y, 3.2f - 1.6f / 2, 1e-5);
}

TEST_F(GFXDeviceText, CropsTheTopOfTheLineWithItsTexture)
{
    Options options;
    options.fTextHeight = 1.0f;
    options.iVertical = 0;
    options.fCropTop = 0.5f;
    ASSERT_TRUE(Text(kFirst, kSecond, "a", options));
    const Vertex bottom = Glyph(0, 0);
    const Vertex top = Glyph(0, 1);
    EXPECT_NEAR(bottom.y, 0.0f, 1e-6);
    EXPECT_NEAR(top.y, 0.5f, 1e-6);
    EXPECT_NEAR(top.v - bottom.v, 0.5f / 16, 1e-6) << "the lower half of the cell";
}

TEST_F(GFXDeviceText, PutsTheCaretBeforeTheCursorsGlyph)
{
    struct Case
    {
        uint16_t iCursor;
        bool bRightToLeft;
        float fX;
    };
    // Left-aligned "ab": before 'a', before 'b', after 'b'; right to left mirrors.
    const Case cases[] = {{0, false, 0.0f},
                          {1, false, kCellWidth},
                          {2, false, 2 * kCellWidth},
                          {0, true, 2 * kCellWidth},
                          {2, true, 0.0f}};
    for (const Case& c : cases)
    {
        Options options;
        options.iCursor = c.iCursor;
        options.bRightToLeft = c.bRightToLeft;
        ASSERT_TRUE(Text(kFirst, kSecond, "ab", options));
        float x, y, height;
        Caret(x, y, height);
        EXPECT_NEAR(x, kFirst.x + c.fX, 1e-5) << c.iCursor << " " << c.bRightToLeft;
        EXPECT_NEAR(y, kFirst.y + 0.75f, 1e-5);
        EXPECT_NEAR(height, 0.25f, 1e-5);
    }
}

TEST_F(GFXDeviceText, DrawsOnlyTheCaretForEmptyText)
{
    Options options;
    options.iCursor = 0;
    options.iHorizontal = 2;
    const uint32_t before = NextFree(k2D);
    ASSERT_TRUE(Text(kFirst, kSecond, "", options));
    EXPECT_EQ(NextFree(k2D), before) << "no glyph written";
    float x, y, height;
    Caret(x, y, height);
    EXPECT_NEAR(x, kSecond.x, 1e-6);
    EXPECT_NEAR(y, kFirst.y + (1.0f - 0.25f) / 2, 1e-6) << "vertically centred";
    EXPECT_NEAR(height, 0.25f, 1e-6);
}

TEST_F(GFXDeviceText, RefusesWithoutAFontAndIgnoresNullText)
{
    EXPECT_TRUE(oDevice.Draw2DText(kFirst, kSecond, 0, nullptr, false, false, nullptr, GFXColor(0xFFFFFFFF), 0, 0.25f,
                                   1, 4, false, 0, 0, 0, GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0, 0, 0, 0, false,
                                   nullptr));
    EXPECT_FALSE(oDevice.Draw2DText(kFirst, kSecond, 0, "a", false, false, nullptr, GFXColor(0xFFFFFFFF), 0, 0.25f, 1,
                                    4, false, 0, 0, kNoCursor, GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0, 0, 0, 0, false,
                                    nullptr))
        << "no default font";
    GFXFont* bare = nullptr;
    ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &bare));
    EXPECT_FALSE(oDevice.Draw2DText(kFirst, kSecond, 0, "a", false, false, bare, GFXColor(0xFFFFFFFF), 0, 0.25f, 1, 4,
                                    false, 0, 0, kNoCursor, GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0, 0, 0, 0, false,
                                    nullptr))
        << "a font without texture";
    bare->Release();
}

TEST_F(GFXDeviceText, CutsTextAtTheBufferCapacity)
{
    // 1024 glyphs of 4 vertices fill the 4096-vertex buffer, or 682 of 6 vertices (two
    // triangles) without quads; the rest is not drawn.
    std::string text;
    while (text.size() < 1100)
        text += "a ";
    Options options;
    options.fTextHeight = 0.01f;
    for (const bool quads : {true, false})
    {
        const_cast<GFXDevice::Caps&>(oDevice.GetCaps()).bQuads = quads;
        const uint32_t capacity = quads ? 1024 : 682;
        ASSERT_TRUE(Text(Vector2(-1, -1), Vector2(1, 1), text.c_str(), options));
        const uint32_t cut = Written();
        ASSERT_TRUE(Text(Vector2(-1, -1), Vector2(1, 1), text.substr(0, capacity).c_str(), options));
        EXPECT_EQ(Written(), cut) << quads;
        const uint32_t perGlyph = quads ? 4 : 6;
        EXPECT_EQ(cut % perGlyph, 0u) << quads;
        EXPECT_LE(cut, capacity * perGlyph) << quads;
        EXPECT_GT(cut, 4000u) << quads;
    }
}

TEST_F(GFXDeviceText, ShowsEachGlyphsCell)
{
    // A 256 x 256 atlas of 16-texel cells: 'A' red, 'B' green, everything else clear.
    std::vector<uint8_t> atlas(256 * 256 * 4, 0);
    auto paint = [&](int glyph, uint8_t r, uint8_t g) {
        const int column = glyph % 16;
        const int row = 15 - glyph / 16; // texel rows run bottom first
        for (int y = row * 16; y < row * 16 + 16; ++y)
            for (int x = column * 16; x < column * 16 + 16; ++x)
            {
                uint8_t* texel = &atlas[(y * 256 + x) * 4];
                texel[0] = r;
                texel[1] = g;
                texel[3] = 255;
            }
    };
    paint('A', 255, 0);
    paint('B', 0, 255);
    pFont->StaticFontSetTexture(MakeTexture(256, 256, atlas));
    Options options;
    options.fTextHeight = 0.5f;
    // Quads, or without them two triangles a glyph: the same picture.
    for (const bool quads : {true, false})
    {
        const_cast<GFXDevice::Caps&>(oDevice.GetCaps()).bQuads = quads;
        ClearTo(0x000000FF);
        // Glyphs 1 unit (24 pixels) high and 0.75 unit (24 pixels) wide, from the top-left.
        ASSERT_TRUE(Text(Vector2(-1, -1), Vector2(1, 1), "AB", options));
        EXPECT_EQ(Written(), quads ? 8u : 12u);
        if (!quads)
            for (uint32_t glyph = 0; glyph < 2; ++glyph)
            {
                // Corners 4 and 5 repeat corners 0 and 2.
                const Vertex first = ReadVertex(k2D, BatchStart(k2D) + 6 * glyph);
                const Vertex fifth = ReadVertex(k2D, BatchStart(k2D) + 6 * glyph + 4);
                const Vertex third = ReadVertex(k2D, BatchStart(k2D) + 6 * glyph + 2);
                const Vertex sixth = ReadVertex(k2D, BatchStart(k2D) + 6 * glyph + 5);
                EXPECT_TRUE(first.x == fifth.x && first.y == fifth.y && first.u == fifth.u && first.v == fifth.v);
                EXPECT_TRUE(third.x == sixth.x && third.y == sixth.y && third.u == sixth.u && third.v == sixth.v);
            }
        const Quarrion::Tests::RGBAImage image = Read();
        EXPECT_EQ(image.At(12, 36) >> 8, 0xFF0000u) << quads;
        EXPECT_EQ(image.At(36, 36) >> 8, 0x00FF00u) << quads;
        EXPECT_EQ(image.At(56, 36) >> 8, 0u) << quads;
        EXPECT_EQ(image.At(12, 12) >> 8, 0u) << quads;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
