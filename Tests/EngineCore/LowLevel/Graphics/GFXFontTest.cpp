/*
 * Tests GFXFont in memory, without a kernel or files. Text goes through Convert to become glyph
 * indices, while the tests for measuring, line breaks, reversal and joining start from ready glyph
 * bytes. Those last three operations edit the caller's list in place, so the tests compare the
 * bytes afterwards. Every font is made through FontHolder, which owns it until the test ends.
 */
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A font of the type, released at the end of the test.
struct FontHolder
{
    explicit FontHolder(GFXFont::FontType type) { EXPECT_TRUE(GFXFont::Create(type, &pFont)); }
    // The pointer is still null if Create failed without setting it.
    ~FontHolder()
    {
        if (pFont)
            pFont->Release();
    }
    GFXFont* operator->() const { return pFont; }
    GFXFont* pFont = nullptr;
};

// Takes the characters as glyph indices directly, with no code page and no closing 0 byte.
std::vector<uint8_t> Glyphs(const char* text)
{
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

struct Converted
{
    std::vector<uint8_t> aGlyphs;
    uint16_t iCursor;
    bool bResult;
};

Converted Convert(const GFXFont* font, const std::string& text, uint16_t cursor, bool utf8)
{
    // A character takes at least one byte of text, so one glyph per byte plus the closing 0 is
    // enough room. The 0xEE filling makes a missing 0 visible, also when the conversion is refused
    // and count stays 0.
    std::vector<uint8_t> glyphs(text.size() + 1, 0xEE);
    uint32_t count = 0;
    // The conversion rewrites cursor, here the function's own copy, which is then returned in the
    // result.
    const bool result = font->ConvertTextToGlyphList(glyphs.data(), count, text.c_str(),
                                                     static_cast<uint32_t>(text.size()), cursor, utf8);
    EXPECT_EQ(glyphs[count], 0) << "the list ends with a 0 byte";
    glyphs.resize(count);
    return {glyphs, cursor, result};
}

} // namespace

TEST(GFXFont, ConvertsUTF8ThroughTheWindows1252Page)
{
    FontHolder font(GFXFont::kFontTypeStatic);
    // "A", the euro sign (U+20AC, Windows-1252 0x80), a character outside the page.
    const Converted converted = Convert(font.pFont, "A\xE2\x82\xAC\xE4\xB8\x80", 0xFFFF, true);
    EXPECT_TRUE(converted.bResult);
    // Seven bytes become three glyphs; the last character, U+4E00, is not in the page and turns
    // into a space.
    EXPECT_EQ(converted.aGlyphs, (std::vector<uint8_t>{65, 0x80, 32}));
}

TEST(GFXFont, ConvertsTheCursorFromByteToGlyphIndex)
{
    FontHolder font(GFXFont::kFontTypeStatic);
    // Four bytes give three glyphs, so offset 3 becomes 2 and the end, 4, becomes 3, while 0xFFFF
    // stays as it is. The literal is split before "b" because \xA9b would be read as a single
    // escape.
    struct Case
    {
        uint16_t iCursor;
        uint16_t iExpected;
    };
    // "a", "é" (two bytes), "b": byte offsets 0, 1, 3. A cursor inside a character is
    // not converted; past the end it is limited to the glyph count.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{4, 3}, Case{2, 2}, Case{0xFFFF, 0xFFFF}})
        EXPECT_EQ(Convert(font.pFont, "a\xC3\xA9"
                                      "b",
                          c.iCursor, true)
                      .iCursor,
                  c.iExpected)
            << "cursor " << c.iCursor;
}

TEST(GFXFont, Keeps8BitTextAsGlyphsAndPadsAfterANul)
{
    FontHolder font(GFXFont::kFontTypeStatic);
    // The explicit length keeps the NUL and the "c" after it. The count stays 4, but the "c"
    // becomes 0.
    const std::string text("ab\0c", 4);
    const Converted converted = Convert(font.pFont, text, 1, false);
    EXPECT_EQ(converted.aGlyphs, (std::vector<uint8_t>{'a', 'b', 0, 0}));
    EXPECT_EQ(converted.iCursor, 1);
}

TEST(GFXFont, MapsNumericFontCharactersToItsSixteenCells)
{
    FontHolder font(GFXFont::kFontTypeStaticNumeric);
    // Digits give their own value, and the signs take the cells from 10 up: - 10, + 11, . 12, /
    // 13, % 14, x 15. The line feed keeps its code 10, which is also the number of the minus cell.
    EXPECT_EQ(Convert(font.pFont, "-12.5%x+/\n", 0xFFFF, true).aGlyphs,
              (std::vector<uint8_t>{10, 1, 2, 12, 5, 14, 15, 11, 13, 10}));
}

TEST(GFXFont, RefusesTextForFontsWithoutGlyphs)
{
    FontHolder font(GFXFont::kFontTypeDynamic);
    const Converted converted = Convert(font.pFont, "abc", 0xFFFF, false);
    EXPECT_FALSE(converted.bResult);
    // The refused list is empty but still closed with a 0 byte, which Convert has checked.
    EXPECT_TRUE(converted.aGlyphs.empty());
}

TEST(GFXFont, MeasuresRunsWithLetterSpacing)
{
    FontHolder font(GFXFont::kFontTypeStatic);
    font->StaticFontSetGlyphWidth('a', 128.0f / 255.0f);
    const std::vector<uint8_t> glyphs = Glyphs("xab");
    // Spacing goes between glyphs only: "a" and "b" have one gap, so 0.502 + 1 + 0.1 is about
    // 1.602.
    EXPECT_NEAR(font->ComputeGlyphListWidth(glyphs.data(), false, 0.1f, 1, 2), 128.0f / 255.0f + 1.0f + 0.1f, 1e-6);
    // With true the stored width of "a" is ignored: three full cells and two gaps of 0.5 make 4.
    EXPECT_FLOAT_EQ(font->ComputeGlyphListWidth(glyphs.data(), true, 0.5f, 0, 3), 4.0f);
    EXPECT_EQ(font->ComputeGlyphListWidth(glyphs.data(), false, 0.1f, 0, 0), 0.0f);
}

TEST(GFXFont, StoresGlyphWidthsAsFractionsOf255)
{
    FontHolder font(GFXFont::kFontTypeStatic);
    font->StaticFontSetGlyphWidth(1, -1.0f);
    font->StaticFontSetGlyphWidth(2, 2.0f);
    // 0.5 * 255 is 127.5, and the fraction is dropped, not rounded.
    font->StaticFontSetGlyphWidth(3, 0.5f);
    EXPECT_EQ(font->GetGlyphWidth(1), 0);
    EXPECT_EQ(font->GetGlyphWidth(2), 255);
    EXPECT_EQ(font->GetGlyphWidth(3), 127);
    EXPECT_EQ(font->GetGlyphWidth(4), 255) << "a new font's glyphs are a full cell wide";
}

TEST(GFXFont, BreaksLinesForTheBox)
{
    struct Case
    {
        const char* pText;
        float fSize;
        float fWidth;
        const char* pExpected;
        uint8_t iBreaks;
        bool bOverflow;
    };
    // A new font's glyphs are a full cell wide, so a line holds width / size glyphs: 2.25 / 0.5 =
    // 4.5, too few for the five of "aa bb". Breaks overwrite glyphs, so the list keeps its length.
    const Case cases[] = {
        // Box 4.5 glyphs wide, 2 high: the second word goes to the second line.
        {"aa bb", 0.5f, 2.25f, "aa\nbb", 1, false},
        // A word longer than the line, without a space to break at: cut before it.
        {"aaaaa", 0.5f, 1.25f, "\naaaa", 0, false},
        // One line high: the text overflows and ends where its second line starts.
        {"aa bb", 1.0f, 4.5f, "aa\n\nb", 0, true},
        // A line feed in the text counts as a break.
        {"a\nb", 0.5f, 2.25f, "a\nb", 1, false},
        // Everything fits: nothing changes.
        {"ab cd", 0.25f, 2.0f, "ab cd", 0, false},
    };
    FontHolder font(GFXFont::kFontTypeStatic);
    for (const Case& c : cases)
    {
        std::vector<uint8_t> glyphs = Glyphs(c.pText);
        // Starts as the opposite of the expected value, so a call that does not set it fails the
        // test.
        bool overflow = !c.bOverflow;
        const uint8_t breaks = font->ComputeGlyphListBreaks(glyphs.data(), static_cast<uint32_t>(glyphs.size()),
                                                            true, 0.0f, 0.0f, c.fSize, c.fWidth, overflow);
        EXPECT_EQ(breaks, c.iBreaks) << c.pText;
        EXPECT_EQ(overflow, c.bOverflow) << c.pText;
        EXPECT_EQ(std::string(glyphs.begin(), glyphs.end()), c.pExpected) << c.pText;
    }
}

TEST(GFXFont, ReversesRightToLeftRunsKeepingNumbers)
{
    struct Case
    {
        const char* pText;
        const char* pExpected;
    };
    FontHolder font(GFXFont::kFontTypeStatic);
    // The run is reversed and each number is then turned back: "ab12c" becomes "c21ba" and then
    // "c12ba".
    for (const Case& c : {Case{"ab12c", "c12ba"}, Case{"b12", "12b"}, Case{"12", "12"}, Case{"a1b23", "23b1a"}})
    {
        std::vector<uint8_t> glyphs = Glyphs(c.pText);
        EXPECT_TRUE(font->ConvertGlyphListToRTL(glyphs.data(), 0, static_cast<uint32_t>(glyphs.size())));
        EXPECT_EQ(std::string(glyphs.begin(), glyphs.end()), c.pExpected);
    }
    std::vector<uint8_t> partial = Glyphs("xyzw");
    // The arguments are a start and a count, so only "yz" is swapped and its neighbours stay.
    EXPECT_TRUE(font->ConvertGlyphListToRTL(partial.data(), 1, 2));
    EXPECT_EQ(std::string(partial.begin(), partial.end()), "xzyw");
}

TEST(GFXFont, JoinsArabicLettersOfAnISO88596Font)
{
    FontHolder font(GFXFont::kFontTypeStatic);
    std::vector<uint8_t> glyphs{' ', 0xC8, 0xC8, 0xC8, ' ', 0xC8, ' '};
    // Another code page leaves the letters alone.
    EXPECT_TRUE(font->ConvertGlyphListToCursive(glyphs.data(), 1, 3));
    EXPECT_EQ(glyphs[1], 0xC8);
    font->StaticFontSetCodePage(GFXFont::kCodePageISO8859_6);
    EXPECT_TRUE(font->ConvertGlyphListToCursive(glyphs.data(), 1, 3));
    EXPECT_TRUE(font->ConvertGlyphListToCursive(glyphs.data(), 5, 1));
    // The three joined letters take their initial, middle and final forms, 0x82, 0x83 and 0x81.
    // The single letter has no neighbour in its run and keeps 0xC8.
    EXPECT_EQ(glyphs, (std::vector<uint8_t>{' ', 0x82, 0x83, 0x81, ' ', 0xC8, ' '}));
    FontHolder dynamic(GFXFont::kFontTypeDynamic);
    EXPECT_FALSE(dynamic->ConvertGlyphListToCursive(glyphs.data(), 1, 3));
}

} // namespace Quarrion::EngineCore::Tests
