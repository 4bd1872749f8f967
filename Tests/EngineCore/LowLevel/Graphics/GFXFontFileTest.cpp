/*
 * Tests GFXFont against two references: Python's codecs for the code page tables, and byte strings
 * built here for the .fnt files. The code page tests use one font directly and switch its page
 * again and again. The FontFiles tests run on a kernel with a temporary resource folder, where a
 * font's name decides which file Save writes and Load reads. Round trips save one font, compare
 * the raw bytes, then load a second font of the same name. Hand-written files cover an older
 * version, lost textures and data that must be refused.
 */
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/ByteWriter.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::TemporaryFolder;

// The caller owns the returned font and must Release it. A failed Create is only recorded by the
// EXPECT, so the function still returns the pointer, null if Create left it alone.
GFXFont* NewFont(GFXFont::FontType type)
{
    GFXFont* font = nullptr;
    EXPECT_TRUE(GFXFont::Create(type, &font));
    return font;
}

// Debian's Python decodes each byte of a code page with its codec; undefined bytes
// print -1.
std::vector<long> PythonCodePage(const char* codec)
{
    TemporaryFolder folder;
    const std::string script = "import sys\n"
                               "for i in range(256):\n"
                               "    try: print(ord(bytes([i]).decode(sys.argv[1])))\n"
                               "    except UnicodeDecodeError: print(-1)\n";
    const auto output = Quarrion::Tests::RunPython(folder, script, {codec});
    std::vector<long> values;
    // An empty list means Python did not run; the caller's check for 256 values turns that into a
    // test failure.
    if (!output)
        return values;
    std::istringstream lines(*output);
    long value = 0;
    // Reading stops at the first word that is not a number, so stray output gives a short list
    // instead of shifted values.
    while (lines >> value)
        values.push_back(value);
    return values;
}

TEST(GFXFontCodePages, TablesMatchPythonsCodecsOutsideTheControlAndFreePositions)
{
    struct Page
    {
        GFXFont::CodePage eCodePage;
        const char* pCodec;
        bool bControlsMapToThemselves; // else 0x01-0x1F, 0x7F and 0x80-0x9F hold 0
    };
    const Page pages[] = {
        {GFXFont::kCodePageANSI, "cp1252", true},          {GFXFont::kCodePageISO8859_2, "iso8859_2", false},
        {GFXFont::kCodePageISO8859_5, "iso8859_5", false}, {GFXFont::kCodePageISO8859_6, "iso8859_6", false},
        {GFXFont::kCodePageISO8859_7, "iso8859_7", false}, {GFXFont::kCodePageISO8859_9, "iso8859_9", false},
        {GFXFont::kCodePageISO8859_15, "iso8859_15", true},
    };
    // One font serves all the pages, so each switch must also replace the table of the page before
    // it.
    GFXFont* font = NewFont(GFXFont::kFontTypeStatic);
    for (const Page& page : pages)
    {
        const std::vector<long> reference = PythonCodePage(page.pCodec);
        // This has to be an ASSERT, because the loop below indexes reference with every byte
        // value.
        ASSERT_EQ(reference.size(), 256u) << page.pCodec;
        font->StaticFontSetCodePage(page.eCodePage);
        // Counts the ISO 8859-6 positions where the font holds a character from 0xFE70 to 0xFEFF
        // although the codec has a control or nothing there.
        int presentationForms = 0;
        for (uint32_t glyph = 0; glyph < 256; ++glyph)
        {
            const uint32_t ours = font->StaticFontSetCharCodeFromGlyphIndex(static_cast<uint8_t>(glyph));
            const bool control = glyph < 0x20 || glyph == 0x7F || (glyph >= 0x80 && glyph <= 0x9F);
            // Windows-1252 keeps its 0x80-0x9F characters; ISO 8859-15 maps them to themselves.
            const bool ansiHigh = page.eCodePage == GFXFont::kCodePageANSI && glyph >= 0x80 && glyph <= 0x9F;
            // The high bytes of Windows-1252 skip this branch and are compared with Python: 0x80
            // must give U+20AC, while 0x81 is undefined there, prints -1 and must give 0.
            if (control && !ansiHigh)
            {
                // In the last branch the || binds before the ?:, so glyph 0x85 must give 0x85 on
                // ISO 8859-15 but 0 on ISO 8859-2, and glyph 0 gives 0 on both.
                if (page.eCodePage == GFXFont::kCodePageISO8859_6 && glyph >= 0x80)
                    presentationForms += ours >= 0xFE70 && ours <= 0xFEFF;
                else
                    EXPECT_EQ(ours, page.bControlsMapToThemselves || glyph == 0 ? glyph : 0u)
                        << page.pCodec << " " << glyph;
            }
            else if (reference[glyph] >= 0)
                EXPECT_EQ(ours, static_cast<uint32_t>(reference[glyph])) << page.pCodec << " " << glyph;
            else if (page.eCodePage == GFXFont::kCodePageISO8859_6 && ours != 0)
                presentationForms += ours >= 0xFE70 && ours <= 0xFEFF;
            else
                EXPECT_EQ(ours, 0u) << page.pCodec << " " << glyph;
        }
        if (page.eCodePage == GFXFont::kCodePageISO8859_6)
        {
            // The loop does not report a high control position that holds something else than a
            // presentation form; it only lowers this total.
            EXPECT_EQ(presentationForms, 74);
        }
    }
    // Relies on ISO 8859-15 being the last entry of pages, because the font still has the page set
    // by the final turn of the loop.
    EXPECT_EQ(font->StaticFontSetCharCodeFromGlyphIndex(0xB4), 0x017Du); // U+017D in ISO 8859-15
    font->Release();
}

TEST(GFXFontCodePages, TheCharacterMapFollowsTheCodePage)
{
    GFXFont* font = NewFont(GFXFont::kFontTypeStatic);
    struct Case
    {
        GFXFont::CodePage eCodePage;
        const char* pText;
        std::vector<uint8_t> aGlyphs;
    };
    // The texts are UTF-8 and the expected bytes are glyph indices of the page. E2 82 AC decodes
    // to U+20AC, which is 0x80 in Windows-1252 and 0xA4 in ISO 8859-15; a page without the
    // character gives the space glyph.
    const Case cases[] = {
        {GFXFont::kCodePageANSI, "A\xE2\x82\xAC", {65, 0x80}},           // A and the euro sign
        {GFXFont::kCodePageISO8859_2, "A\xE2\x82\xAC", {65, ' '}},       // no euro sign there
        {GFXFont::kCodePageISO8859_15, "\xE2\x82\xAC\xC5\xBD", {0xA4, 0xB4}}, // euro, Z with caron
        {GFXFont::kCodePageISO8859_5, "\xD0\x96", {0xB6}},               // Cyrillic Zhe
        {GFXFont::kCodePageISO8859_6, "\xD8\xA8\xEF\xBA\x91", {0xC8, 0x82}}, // beh, its initial form
        {GFXFont::kCodePageISO8859_7, "\xCE\xA9", {0xD9}},               // Omega
        {GFXFont::kCodePageISO8859_9, "\xC4\x9E", {0xD0}},               // G with breve
    };
    for (const Case& test : cases)
    {
        font->StaticFontSetCodePage(test.eCodePage);
        uint8_t glyphs[16] = {};
        uint32_t count = 0;
        // 0xFFFF passes through the conversion unchanged, so no cursor takes part here.
        uint16_t cursor = 0xFFFF;
        ASSERT_TRUE(font->ConvertTextToGlyphList(glyphs, count, test.pText,
                                                 static_cast<uint32_t>(std::strlen(test.pText)), cursor, true));
        EXPECT_EQ(std::vector<uint8_t>(glyphs, glyphs + count), test.aGlyphs) << test.pText;
    }
    // A glyph index of a page without a table has no code point.
    font->StaticFontSetCodePage(static_cast<GFXFont::CodePage>(3));
    // Glyph 65 was 'A' on the page set just before, so a 0 shows that the earlier table is no
    // longer in use.
    EXPECT_EQ(font->StaticFontSetCharCodeFromGlyphIndex(65), 0u);
    font->Release();
}

// Fixture for fonts that live in files. It adds a font folder and a texture named "sheet" to the
// resource tree of the base fixture, so that font files can refer to a texture by name.
class FontFiles : public GFXTextureKernelFixture
{
protected:
    void SetUp() override
    {
        GFXTextureKernelFixture::SetUp();
        std::filesystem::create_directories(oFolder.Join("Resources/Fonts"));
        // A 1 x 1 TGA as the glyph sheet.
        oFolder.WriteFile("Resources/Textures/sheet.tga",
                          std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\1\2\3", 21));
    }
    // Makes a temporary font instead of looking one up by name, and hands it to Keep, so the tests
    // do not release it themselves. The name must be set before Save or Load, since it selects the
    // .fnt file.
    GFXFont* Font(const char* name)
    {
        auto* font = static_cast<GFXFont*>(Keep(oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeFont)));
        if (font)
            font->SetName(String(name));
        return font;
    }
    std::string FontFile(const char* name) { return Quarrion::Tests::ReadWholeFile(oFolder.Join(std::string("Resources/Fonts/") + name + ".fnt")); }
};

TEST_F(FontFiles, TheFactoryMakesStaticFonts)
{
    GFXFont* font = Font("made");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetType(), GFXFont::kFontTypeStatic);
    EXPECT_EQ(font->GetFlags(), 0u);
}

TEST_F(FontFiles, StaticFontsRoundTripAndNameTheirTexture)
{
    GFXFont* font = Font("latin");
    auto* sheet = static_cast<GFXTexture*>(oKernel.GetResourceFactory()->GetResource(Resource::kTypeTexture, String("sheet")));
    ASSERT_NE(sheet, nullptr);
    font->StaticFontSetTexture(sheet);
    // Gives back the reference from GetResource; from here on the texture is reached through the
    // font, and Save still writes its name.
    sheet->Release();
    font->StaticFontSetCodePage(GFXFont::kCodePageISO8859_7);
    font->SetFlags(0xA5);
    // Widths are cut down to whole 255ths, so the small addition keeps a rounding error from
    // losing a step: glyph 200 gives about 200.255 and is stored as 200. Glyph 255 goes above 1
    // and is limited to 255.
    for (uint32_t glyph = 0; glyph < 256; ++glyph)
        font->StaticFontSetGlyphWidth(static_cast<uint8_t>(glyph), static_cast<float>(glyph) / 255.0f + 0.001f);
    ASSERT_TRUE(font->Save());

    ByteWriter expected;
    // The first word packs the font type in its low byte and the code page in the next one: 1 | (7
    // << 8) is 0x701. The flags, the texture name and 256 width bytes follow.
    expected.Header("TwX", 2).U32(1 | (7 << 8)).U32(0xA5).Text("sheet");
    for (uint32_t glyph = 0; glyph < 256; ++glyph)
        expected.U8(static_cast<uint8_t>(glyph));
    EXPECT_EQ(FontFile("latin"), expected.sBytes);

    GFXFont* again = Font("latin");
    ASSERT_TRUE(again->Load());
    EXPECT_EQ(again->GetType(), GFXFont::kFontTypeStatic);
    EXPECT_EQ(again->GetCodePage(), GFXFont::kCodePageISO8859_7);
    EXPECT_EQ(again->GetFlags(), 0xA5u);
    // The pointers are equal because the stored name leads to the texture that is already loaded,
    // not to a second copy.
    EXPECT_EQ(again->GetTexture(), font->GetTexture());
    EXPECT_EQ(again->GetGlyphWidth(200), 200);
    // The map was rebuilt for the stored page: Omega is glyph 0xD9.
    EXPECT_EQ(again->StaticFontSetCharCodeFromGlyphIndex(0xD9), 0x03A9u);

    Array<ResourceRef> references;
    // The result tells whether a reference was added: a font has no mesh to offer, but its texture
    // counts under kTypeAll.
    EXPECT_FALSE(again->SearchReferencedResources(Resource::kTypeMesh, references, false, false));
    EXPECT_TRUE(again->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].eType, Resource::kTypeTexture);
    EXPECT_STREQ(references[0].sName.GetBuffer(), "sheet");
    // No duplicate, and only modified textures when asked.
    EXPECT_FALSE(again->SearchReferencedResources(Resource::kTypeTexture, references, false, false));
    Array<ResourceRef> modified;
    EXPECT_FALSE(again->SearchReferencedResources(Resource::kTypeTexture, modified, true, false));
}

TEST_F(FontFiles, DynamicFontsKeepTheirDataAndVersionOneKeepsTheWidths)
{
    const std::string data = oFolder.WriteFile("outline.otf", std::string("OTTO\0\1\2", 7));
    GFXFont* font = Font("outline");
    font->SetType(GFXFont::kFontTypeDynamic);
    ASSERT_TRUE(font->DynamicFontImportData(String(data.c_str())));
    EXPECT_FALSE(font->DynamicFontImportData(String(oFolder.Join("missing.otf").c_str())));
    // Imported again after the failed import, so the saved bytes do not depend on what a failure
    // leaves behind.
    ASSERT_TRUE(font->DynamicFontImportData(String(data.c_str())));
    // The import takes the bytes without parsing them. Seven bytes are too few for a real outline,
    // so opening the face fails, yet the font can still be saved.
    EXPECT_FALSE(font->DynamicFontFaceOpen());
    EXPECT_FALSE(font->DynamicFontGenerateGlyph('A'));
    ASSERT_TRUE(font->Save());
    ByteWriter expected;
    // A dynamic font stores the data size and the data where a static one has its texture name and
    // widths.
    expected.Header("TwX", 2).U32(3).U32(0).U32(7).Raw("OTTO\0\1\2", 7);
    EXPECT_EQ(FontFile("outline"), expected.sBytes);
    GFXFont* again = Font("outline");
    ASSERT_TRUE(again->Load());
    EXPECT_EQ(again->GetType(), GFXFont::kFontTypeDynamic);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again->GetFontData().GetData()), again->GetFontData().GetDataSize()),
              std::string("OTTO\0\1\2", 7));
    EXPECT_EQ(again->GetTexture(), nullptr);

    // A version 1 numeric font has no widths: the current ones stay.
    ByteWriter old;
    old.Header("TwX", 1).U32(2).U32(0).Text("sheet");
    oFolder.WriteFile("Resources/Fonts/digits.fnt", old.sBytes);
    GFXFont* digits = Font("digits");
    // Set before Load to a value other than the default of 255, so that 127 afterwards proves the
    // width survived.
    digits->StaticFontSetGlyphWidth(3, 0.5f);
    ASSERT_TRUE(digits->Load());
    EXPECT_EQ(digits->GetType(), GFXFont::kFontTypeStaticNumeric);
    EXPECT_EQ(digits->GetGlyphWidth(3), 127);
    EXPECT_NE(digits->GetTexture(), nullptr);
}

TEST_F(FontFiles, BadTexturesAreDiscardedAndBadDataRefused)
{
    struct Case
    {
        const char* pName;
        std::string sBytes;
        bool bLoads;
        const char* pWarning;
    };
    std::string widths(256, '\x80');
    // A lost texture costs only the texture and a warning, but missing data refuses the font:
    // "lying" announces 0x7FFFFFF0 bytes and holds 2, "short" has 100 of its 256 widths, and
    // "future" has a version above 2.
    const Case cases[] = {
        {"nameless", ByteWriter().Header("TwX", 2).U32(1).U32(0).Text("").Raw(widths.data(), 256).sBytes, true,
         "Null Texture name, discarding it."},
        {"lost", ByteWriter().Header("TwX", 2).U32(1).U32(0).Text("gone").Raw(widths.data(), 256).sBytes, true,
         "Invalid Texture 'gone', discarding it."},
        {"lying", ByteWriter().Header("TwX", 2).U32(3).U32(0).U32(0x7FFFFFF0).Raw("ab", 2).sBytes, false, nullptr},
        {"short", ByteWriter().Header("TwX", 2).U32(1).U32(0).Text("sheet").Raw(widths.data(), 100).sBytes, false,
         nullptr},
        {"future", ByteWriter().Header("TwX", 3).U32(1).U32(0).sBytes, false, nullptr},
    };
    for (const Case& test : cases)
    {
        oFolder.WriteFile(std::string("Resources/Fonts/") + test.pName + ".fnt", test.sBytes);
        GFXFont* font = Font(test.pName);
        LogCapture log;
        // Taken just before Load, so the difference is what loading reserved. The std::min below
        // keeps the unsigned subtraction from wrapping when memory shrank: from 1000 to 900 it
        // gives 900 - 900 = 0.
        const uint32_t bytes = Memory::GetAllocSize();
        EXPECT_EQ(font->Load(), test.bLoads) << test.pName;
        // Nothing is reserved for data the file does not hold (a refused font keeps
        // what it reserved until it goes).
        EXPECT_LT(Memory::GetAllocSize() - std::min(bytes, Memory::GetAllocSize()), 1u << 20) << test.pName;
        if (test.bLoads)
        {
            EXPECT_EQ(font->GetTexture(), nullptr);
        }
        if (test.pWarning)
        {
            // The expected text may stand anywhere among the captured warnings, but must match
            // exactly.
            bool found = false;
            for (const auto& warning : log.Warnings())
                found = found || warning.sText == test.pWarning;
            EXPECT_TRUE(found) << test.pName;
        }
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
