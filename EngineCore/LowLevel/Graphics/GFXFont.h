#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;

// A font (resource type 4), and the process-wide start and stop of the font tables.
//
// A static font is a glyph sheet of 16 x 16 cells (a numeric font: 4 x 4 cells of
// digits and a few signs) with one width per glyph; the font turns text into a glyph
// list of one byte per glyph, breaks such a list into lines for a box, measures a run
// of it, reorders a run for right-to-left display and gives Arabic letters their
// joined forms. The device draws the list with the font's texture.
//
// The code page says which character each of a static font's 256 cells shows; the
// character map, rebuilt whenever the code page changes, takes a code point back to
// its cell. A dynamic font keeps the bytes of its outline font file but makes no
// glyphs from them, so it cannot be drawn.
class GFXFont : public Resource
{
public:
    enum FontType : uint8_t
    {
        kFontTypeNone = 0,
        kFontTypeStatic = 1,
        kFontTypeStaticNumeric = 2,
        kFontTypeDynamic = 3,
    };
    enum CodePage : uint8_t
    {
        kCodePageANSI = 0,
        kCodePageISO8859_2 = 2,
        kCodePageISO8859_5 = 5,
        kCodePageISO8859_6 = 6,
        kCodePageISO8859_7 = 7,
        kCodePageISO8859_9 = 9,
        kCodePageISO8859_15 = 15,
    };
    static constexpr uint8_t kGlyphLineBreak = 10;

    // The version of the .fnt files written; older ones are read too.
    static constexpr unsigned char kFontFileVersion = 2;

    GFXFont();

    // A new font of the type (one reference), or false with an error logged.
    static bool Create(FontType type, GFXFont** font);
    // The resource factory's maker: a static font, filled by its Load.
    static bool Create(Resource*& resource);
    static bool Init() { return true; }
    static void Shutdown() {}

    // Reads the .fnt file: type, code page, flags, then the texture (asked of the
    // factory under the current pack name) and the glyph widths of a static font, or
    // the font data of a dynamic one. A texture that cannot be had is logged and left
    // out (the font loads, but cannot be drawn). False when the header or the data
    // is bad.
    bool Load() override;
    // Lets the texture go and reads the file again.
    bool Reload() override;
    bool Save() override;
    // The texture of a static font, and what it references itself.
    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;

    uint32_t GetFlags() const { return iFontFlags; }
    void SetFlags(uint32_t flags) { iFontFlags = flags; }

    FontType GetType() const { return eType; }
    void SetType(FontType type) { eType = type; }
    CodePage GetCodePage() const { return eCodePage; }
    // Stores the code page and rebuilds the character map when it changes.
    void StaticFontSetCodePage(CodePage codePage);
    // Rebuilds the character map from the code page's table: each code point goes to
    // the lowest glyph showing it. A code page without a table leaves the map empty.
    void StaticFontReloadCharMap();
    // The glyph sheet, without a new reference; null when the font cannot be drawn.
    GFXTexture* GetTexture() const { return pTexture; }
    // Holds the texture with a new reference; the same one changes nothing.
    void StaticFontSetTexture(GFXTexture* texture);
    // Width in cells: 0 at or below 0, 255 at or above 1, else width x 255 truncated.
    void StaticFontSetGlyphWidth(uint8_t glyph, float width);
    uint8_t GetGlyphWidth(uint8_t glyph) const { return aGlyphWidths[glyph]; }
    // The code point glyph shows in the font's code page (0 without a table).
    uint32_t StaticFontSetCharCodeFromGlyphIndex(uint8_t glyph) const;

    // The bytes of a dynamic font's outline font file.
    const Buffer& GetFontData() const { return oFontData; }
    // Replaces the font data with the whole file at path; false when it cannot be read.
    bool DynamicFontImportData(const String& path);
    // Glyphs are not made from the font data: these answer false.
    bool DynamicFontFaceOpen() { return false; }
    void DynamicFontFaceClose() {}
    bool DynamicFontGenerateGlyph(uint32_t) { return false; }

    // Text to glyphs, one byte each, followed by a 0 byte (glyphs needs room for
    // textLength + 1 bytes). UTF-8 text is decoded and mapped through the code page;
    // 8-bit text is taken as glyph indices; a numeric font maps digits and signs to its
    // 16 cells. The cursor, a byte index into the text (0xFFFF for none), becomes the
    // glyph index of the character it stood on, limited to the glyph count. False,
    // with no glyph, for a font of another type.
    bool ConvertTextToGlyphList(uint8_t* glyphs, uint32_t& count, const char* text, uint32_t textLength,
                                uint16_t& cursor, bool utf8) const;
    // Puts line breaks (glyph 10) at spaces, or inside a word too long for a line, so
    // that no line is wider than width (in glyph heights times size); returns the
    // number of breaks. When the lines need more height than the box (1 / size glyph
    // heights, line spacing counted in glyph heights), overflow is set, a break ends
    // the text where the last line starts and one break less is returned.
    uint8_t ComputeGlyphListBreaks(uint8_t* glyphs, uint32_t count, bool fixedWidth, float spacing,
                                   float lineSpacing, float size, float width, bool& overflow) const;
    // Width of glyphs[start, start + count) in cells, letter spacing between glyphs
    // included; 0 for none.
    float ComputeGlyphListWidth(const uint8_t* glyphs, bool fixedWidth, float spacing, uint32_t start,
                                uint32_t count) const;
    // Reverses a run for right-to-left display, keeping runs of digits in reading
    // order. False for fonts other than static ones.
    bool ConvertGlyphListToRTL(uint8_t* glyphs, uint32_t start, uint32_t count) const;
    // Gives the Arabic letters of a run of an ISO 8859-6 font their isolated, initial,
    // medial or final forms by their neighbours; other static fonts are unchanged.
    // False for fonts other than static ones.
    bool ConvertGlyphListToCursive(uint8_t* glyphs, uint32_t start, uint32_t count) const;

protected:
    ~GFXFont() override;

private:
    float GlyphWidth(uint8_t glyph, bool fixedWidth) const
    {
        return fixedWidth ? 1.0f : static_cast<float>(aGlyphWidths[glyph]) / 255.0f;
    }
    uint8_t GlyphOfCodePoint(uint32_t codePoint) const;

    uint32_t iFontFlags = 0;
    FontType eType = kFontTypeNone;
    CodePage eCodePage = kCodePageANSI;
    GFXTexture* pTexture = nullptr;
    uint8_t aGlyphWidths[256];
    IntegerHashTable<uint8_t, kMemoryCategoryTextures> hCharMap;
    Buffer oFontData;
};

// The code point each glyph of a code page shows, by glyph index.
extern const uint32_t GFXFont_CharMap_ANSI[256];
extern const uint32_t GFXFont_CharMap_ISO8859_2[256];
extern const uint32_t GFXFont_CharMap_ISO8859_5[256];
extern const uint32_t GFXFont_CharMap_ISO8859_6[256];
extern const uint32_t GFXFont_CharMap_ISO8859_7[256];
extern const uint32_t GFXFont_CharMap_ISO8859_9[256];
extern const uint32_t GFXFont_CharMap_ISO8859_15[256];

} // namespace Quarrion::EngineCore
