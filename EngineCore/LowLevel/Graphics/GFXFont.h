#pragma once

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
// Font files are not read or written in this build (Load, Reload and Save answer
// false with a warning); fonts are filled through their setters. The character map of
// code page 0 (Windows-1252) is built in; other code pages keep an empty map, so
// their characters above U+00FF draw as spaces. Dynamic fonts hold no glyphs.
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

    GFXFont()
        : Resource(kTypeFont)
    {
        for (uint8_t& width : aGlyphWidths)
            width = 255;
    }

    // A new font of the type (one reference), or false with an error logged.
    static bool Create(FontType type, GFXFont** font);
    static bool Init();
    static void Shutdown();

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    FontType GetType() const { return eType; }
    void SetType(FontType type) { eType = type; }
    CodePage GetCodePage() const { return eCodePage; }
    void StaticFontSetCodePage(CodePage codePage) { eCodePage = codePage; }
    // The glyph sheet, without a new reference; null when the font cannot be drawn.
    GFXTexture* GetTexture() const { return pTexture; }
    // Holds the texture with a new reference; the same one changes nothing.
    void StaticFontSetTexture(GFXTexture* texture);
    // Width in cells: 0 at or below 0, 255 at or above 1, else width x 255 truncated.
    void StaticFontSetGlyphWidth(uint8_t glyph, float width);
    uint8_t GetGlyphWidth(uint8_t glyph) const { return aGlyphWidths[glyph]; }
    // The code point glyph shows in the font's code page (0 without a table).
    uint32_t StaticFontGetCharCodeFromGlyphIndex(uint8_t glyph) const;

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

    FontType eType = kFontTypeNone;
    CodePage eCodePage = kCodePageANSI;
    GFXTexture* pTexture = nullptr;
    uint8_t aGlyphWidths[256];
};

} // namespace Quarrion::EngineCore
