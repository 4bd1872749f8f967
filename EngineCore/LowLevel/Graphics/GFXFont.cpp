/*
 * Loads and saves fonts and turns text into lists of one-byte glyphs ready for layout. Text goes
 * through ConvertTextToGlyphList, and the other list methods then edit or measure that list in
 * place, choosing by the font type and, for joined letters, by the code page. The code page also
 * selects the table from which the character map is rebuilt, so it is changed through
 * StaticFontSetCodePage. Joined forms must be given before a run is reversed, because they take
 * the lower index as the earlier letter.
 */
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{

// The table of each code page; null for a page without one.
const uint32_t* CharMapTable(GFXFont::CodePage codePage)
{
    // The values have gaps, and Load casts a raw byte to CodePage, so a number such as 3 can
    // arrive here; it falls through to null.
    switch (codePage)
    {
    case GFXFont::kCodePageANSI:
        return GFXFont_CharMap_ANSI;
    case GFXFont::kCodePageISO8859_2:
        return GFXFont_CharMap_ISO8859_2;
    case GFXFont::kCodePageISO8859_5:
        return GFXFont_CharMap_ISO8859_5;
    case GFXFont::kCodePageISO8859_6:
        return GFXFont_CharMap_ISO8859_6;
    case GFXFont::kCodePageISO8859_7:
        return GFXFont_CharMap_ISO8859_7;
    case GFXFont::kCodePageISO8859_9:
        return GFXFont_CharMap_ISO8859_9;
    case GFXFont::kCodePageISO8859_15:
        return GFXFont_CharMap_ISO8859_15;
    }
    return nullptr;
}

// Joined forms of the ISO 8859-6 letters 0xC7 to 0xEA: isolated, initial, medial,
// final. Letters without an entry keep their glyph in every form.
struct CursiveForms
{
    uint8_t iLetter;
    uint8_t aForms[4];
};
// For example, three 0xC8 in a row become 0x82, 0x83, 0x81: initial, medial, final. No joined
// glyph that differs from its letter is itself an iLetter of the table, so looking one up again
// returns it unchanged.
constexpr CursiveForms kArabicForms[] = {
    {0xC7, {0xC7, 0xC7, 0xC7, 0x80}}, {0xC8, {0xC8, 0x82, 0x83, 0x81}}, {0xC9, {0xC9, 0xC9, 0xC9, 0x84}},
    {0xCA, {0xCA, 0x86, 0x87, 0x85}}, {0xCB, {0xCB, 0x89, 0x8A, 0x88}}, {0xCC, {0xCC, 0x8C, 0x8D, 0x8B}},
    {0xCD, {0xCD, 0x8F, 0x90, 0x8E}}, {0xCE, {0xCE, 0x92, 0x93, 0x91}}, {0xCF, {0xCF, 0xCF, 0xCF, 0x94}},
    {0xD0, {0xD0, 0xD0, 0xD0, 0x95}}, {0xD1, {0xD1, 0xD1, 0xD1, 0x96}}, {0xD2, {0xD2, 0xD2, 0xD2, 0x97}},
    {0xD3, {0xD3, 0x99, 0x9A, 0x98}}, {0xD4, {0xD4, 0x9C, 0x9D, 0x9B}}, {0xD5, {0xD5, 0x9F, 0xA1, 0x9E}},
    {0xD6, {0xD6, 0xA3, 0xA5, 0xA2}}, {0xD7, {0xD7, 0xA7, 0xA8, 0xA6}}, {0xD8, {0xD8, 0xAA, 0xAB, 0xA9}},
    {0xD9, {0xD9, 0xAF, 0xB0, 0xAE}}, {0xDA, {0xDA, 0xB2, 0xB3, 0xB1}}, {0xE1, {0xE1, 0xB5, 0xB6, 0xB4}},
    {0xE2, {0xE2, 0xB8, 0xB9, 0xB7}}, {0xE3, {0xE3, 0xBC, 0xBD, 0xBA}}, {0xE4, {0xE4, 0xC0, 0xDB, 0xBE}},
    {0xE5, {0xE5, 0xDD, 0xDE, 0xDC}}, {0xE6, {0xE6, 0xF3, 0xF4, 0xDF}}, {0xE7, {0xE7, 0xF6, 0xF7, 0xF5}},
    {0xE8, {0xE8, 0xE8, 0xE8, 0xF8}}, {0xE9, {0xE9, 0xE9, 0xE9, 0xF9}}, {0xEA, {0xEA, 0xFB, 0xFC, 0xFA}},
};

// The form must be 0 to 3, as it indexes aForms unchecked.
uint8_t CursiveForm(uint8_t letter, int form)
{
    for (const CursiveForms& entry : kArabicForms)
        if (entry.iLetter == letter)
            return entry.aForms[form];
    return letter;
}

// The 16 cells of a numeric font: digits, then "-" (and line feed), "+", ".", "/",
// "%", and a blank for everything else.
uint8_t NumericGlyph(uint8_t character)
{
    if (character >= '0' && character <= '9')
        return static_cast<uint8_t>(character - '0');
    switch (character)
    {
    case '-':
    case '\n':
        return 10;
    case '+':
        return 11;
    case '.':
        return 12;
    case '/':
        return 13;
    case '%':
        return 14;
    // A space also ends up here as 15, the value ComputeGlyphListBreaks takes for the space of a
    // numeric font.
    default:
        return 15;
    }
}

// Compares glyph indices with character codes. This works for static fonts because
// GlyphOfCodePoint leaves codes up to 255 as they are, so '0' to '9' keep their values as glyphs.
bool IsDigitGlyph(uint8_t glyph)
{
    return glyph >= '0' && glyph <= '9';
}

} // namespace

GFXFont::GFXFont()
    : Resource(kTypeFont)
{
    AddFlags(kFlagSaveable);
    // 255 is a full cell, so a glyph without a stored width advances by one cell.
    for (uint8_t& width : aGlyphWidths)
        width = 255;
    // Needed here because StaticFontSetCodePage returns early for the page already set: a font
    // that stays on the default page would otherwise have an empty map.
    StaticFontReloadCharMap();
}

bool GFXFont::Create(FontType type, GFXFont** font)
{
    *font = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXFont();
    if (!*font)
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate font");
        return false;
    }
    (*font)->SetType(type);
    return true;
}

bool GFXFont::Create(Resource*& resource)
{
    GFXFont* font = nullptr;
    const bool created = Create(kFontTypeStatic, &font);
    // Assigned on failure too, when it is null.
    resource = font;
    return created;
}

GFXFont::~GFXFont()
{
    StaticFontSetTexture(nullptr);
}

bool GFXFont::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFontFileVersion))
        return false;
    // One word packs two bytes: the type in bits 0 to 7 and the code page in bits 8 to 15. A
    // static font of code page 5 is stored as 0x0501.
    uint32_t typeWord = 0;
    file >> typeWord >> iFontFlags;
    eType = static_cast<FontType>(typeWord & 0xFF);
    // Goes through the setter so that the character map follows the page read from the file.
    StaticFontSetCodePage(static_cast<CodePage>((typeWord >> 8) & 0xFF));
    if (eType == kFontTypeStatic || eType == kFontTypeStaticNumeric)
    {
        String textureName;
        file.GetSecureString(textureName, file.GetBytesLeftInSection());
        GFXTexture* texture = nullptr;
        if (!file.IsDamaged() && textureName.IsEmpty())
            Log::Warning(kLogCategoryLoadSave, "Null Texture name, discarding it.");
        else if (!file.IsDamaged())
        {
            texture = static_cast<GFXTexture*>(GFXGetPackResource(kTypeTexture, textureName));
            if (!texture)
                Log::WarningF(kLogCategoryLoadSave, "Invalid Texture '%s', discarding it.", textureName.GetBuffer());
        }
        // The font takes its own reference, so the one obtained from the factory is released just
        // below. A null texture clears what the font held before.
        StaticFontSetTexture(texture);
        if (texture)
            texture->Release();
        // Version 1 files carry no widths; the array then keeps what it had, which is full cells
        // for a new font.
        if (version >= 2)
            file.ReadBuffer(aGlyphWidths, 1, sizeof(aGlyphWidths));
    }
    else if (eType == kFontTypeDynamic)
    {
        uint32_t size = 0;
        file >> size;
        // The size comes from the file: it may promise no more than the file holds.
        if (!file.IsDamaged() && size > file.GetBytesLeftInSection())
        {
            Log::WarningF(kLogCategoryLoadSave, "Font '%s' : %u bytes of font data do not fit in the file",
                          GetName().GetBuffer(), size);
            file.Close();
            return false;
        }
        if (!file.IsDamaged() && oFontData.Reserve(size) && oFontData.SetDataSize(size))
            file.ReadBuffer(oFontData.GetData(), 1, size);
    }
    const bool damaged = file.IsDamaged();
    file.Close();
    if (damaged)
    {
        Log::WarningF(kLogCategoryLoadSave, "Font '%s' : the file ends too early", GetName().GetBuffer());
        return false;
    }
    // Memory and file agree now. The failing paths above return before this and leave the flag as
    // it was.
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXFont::Reload()
{
    // The texture goes before the file is opened, so a reload that fails at the header leaves the
    // font without one.
    StaticFontSetTexture(nullptr);
    return Load();
}

bool GFXFont::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFontFileVersion))
        return false;
    // Must mirror the packing and the order that Load reads.
    file << (static_cast<uint32_t>(eType) | (static_cast<uint32_t>(eCodePage) << 8)) << iFontFlags;
    if (eType == kFontTypeStatic || eType == kFontTypeStaticNumeric)
    {
        // A font without a texture writes an empty name, which Load reports and discards; the
        // widths still follow it.
        file << (pTexture ? pTexture->GetName() : String());
        file.WriteBuffer(aGlyphWidths, 1, sizeof(aGlyphWidths));
    }
    else if (eType == kFontTypeDynamic)
    {
        file << oFontData.GetDataSize();
        file.WriteBuffer(oFontData.GetData(), 1, oFontData.GetDataSize());
    }
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

bool GFXFont::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                        bool flag) const
{
    if (!pTexture)
        return false;
    bool added = false;
    if (type == kTypeTexture || type == kTypeAll)
        added = pTexture->AppendReference(references, onlyModified);
    // The search stands on the left of || so that it runs even when the texture itself was already
    // added; the other way round, the resources behind the texture would be missed.
    return pTexture->SearchReferencedResources(type, references, onlyModified, flag) || added;
}

bool GFXFont::DynamicFontImportData(const String& path)
{
    return oFontData.LoadFromFile(path.GetBuffer(), 0, 0);
}

void GFXFont::StaticFontSetCodePage(CodePage codePage)
{
    if (codePage == eCodePage)
        return;
    eCodePage = codePage;
    StaticFontReloadCharMap();
}

void GFXFont::StaticFontReloadCharMap()
{
    // The old page's entries must go first, since the loop below keeps an entry that is already
    // there. A page without a table thus ends with an empty map, and only code points up to 255
    // still find a glyph.
    hCharMap.RemoveAll(false);
    const uint32_t* table = CharMapTable(eCodePage);
    if (!table)
        return;
    for (uint32_t glyph = 0; glyph < 256; ++glyph)
        if (!hCharMap.Get(table[glyph]))
            hCharMap.Add(table[glyph], static_cast<uint8_t>(glyph));
}

void GFXFont::StaticFontSetTexture(GFXTexture* texture)
{
    SwapReference(pTexture, texture);
}

void GFXFont::StaticFontSetGlyphWidth(uint8_t glyph, float width)
{
    // Written as a negation so that a NaN width also becomes 0. In between, 0.5 gives 127.
    if (!(width > 0.0f))
        aGlyphWidths[glyph] = 0;
    else if (width >= 1.0f)
        aGlyphWidths[glyph] = 255;
    else
        aGlyphWidths[glyph] = static_cast<uint8_t>(width * 255.0f);
}

// Changes nothing despite its name: it is the reverse lookup of the character map, read straight
// from the code page's table.
uint32_t GFXFont::StaticFontSetCharCodeFromGlyphIndex(uint8_t glyph) const
{
    const uint32_t* table = CharMapTable(eCodePage);
    return table ? table[glyph] : 0;
}

uint8_t GFXFont::GlyphOfCodePoint(uint32_t codePoint) const
{
    // Codes up to 255 are taken as glyph indices without asking the map; only larger ones depend
    // on the code page. The result 0 means that no glyph was found.
    if (codePoint <= 255)
        return static_cast<uint8_t>(codePoint);
    const uint8_t* glyph = hCharMap.Get(codePoint);
    return glyph ? *glyph : 0;
}

bool GFXFont::ConvertTextToGlyphList(uint8_t* glyphs, uint32_t& count, const char* text, uint32_t textLength,
                                     uint16_t& cursor, bool utf8) const
{
    count = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (eType == kFontTypeStaticNumeric)
    {
        // Each byte gives one glyph, zero bytes included, so a byte index into the text is already
        // the glyph index and the cursor needs no change.
        for (; count < textLength; ++count)
            glyphs[count] = NumericGlyph(bytes[count]);
        glyphs[count] = 0;
        return true;
    }
    if (eType != kFontTypeStatic)
    {
        glyphs[0] = 0;
        return false;
    }
    if (!utf8)
    {
        uint32_t i = 0;
        for (; i < textLength && bytes[i] != 0; ++i)
            glyphs[i] = bytes[i];
        // Text that ends early at a zero byte is padded with 0 glyphs, and count is still the full
        // textLength.
        for (; i < textLength; ++i)
            glyphs[i] = 0;
        count = textLength;
        glyphs[count] = 0;
        return true;
    }
    uint32_t offset = 0;
    while (offset < textLength)
    {
        unsigned int codePoint = 0;
        const unsigned char used = Unicode::UTF8toUCS4(bytes + offset, &codePoint);
        // A sequence that cannot be decoded ends the conversion; the glyphs made so far are kept.
        if (used == 0)
            break;
        uint8_t glyph = GlyphOfCodePoint(codePoint);
        // A 0 would read as the end of the list, so a character without a glyph is shown as a
        // space.
        if (glyph == 0)
            glyph = ' ';
        // With a two-byte character followed by "a", cursor 2 meets offset 2 when count is 1 and
        // becomes 1. It cannot match again: count never exceeds offset, and offset only grows from
        // here.
        if (offset == cursor)
            cursor = static_cast<uint16_t>(count);
        glyphs[count++] = glyph;
        offset += used;
    }
    glyphs[count] = 0;
    // A cursor behind the last character is never met in the loop: in the same three-byte text,
    // cursor 3 is brought down to the 2 glyphs. 0xFFFF stays, as it means no cursor.
    if (cursor != 0xFFFF && cursor > count)
        cursor = static_cast<uint16_t>(count);
    return true;
}

// Walks the list once, adding up the current line and the current word, and overwrites separators
// with kGlyphLineBreak. The list keeps its length, so glyph indices stay valid.
uint8_t GFXFont::ComputeGlyphListBreaks(uint8_t* glyphs, uint32_t count, bool fixedWidth, float spacing,
                                        float lineSpacing, float size, float width, bool& overflow) const
{
    overflow = false;
    if (!glyphs || count == 0)
        return 0;
    const bool sized = std::fabs(size) >= 1e-6f;
    // Dividing by size turns the box into glyph units: size 0.25 and width 2 give lines of 8 cells
    // and a height of 4 lines. A size of nearly zero leaves no room at all.
    const float maxWidth = sized ? width / size : 0.0f;
    const float maxHeight = sized ? 1.0f / size : 0.0f;
    const uint8_t space = eType == kFontTypeStaticNumeric ? 15 : ' ';
    const uint32_t kNone = 0xFFFFFFFFu;

    float x = 0.0f; // width of the current line
    float word = 0.0f; // width of the word being laid
    uint32_t wordGlyphs = 0;
    float height = 1.0f; // in lines
    uint32_t breaks = 0;
    // The latest separator at which the line can still be broken, or kNone when there is none.
    uint32_t breakAt = kNone;
    auto addBreak = [&](uint32_t at) {
        glyphs[at] = kGlyphLineBreak;
        ++breaks;
        height += lineSpacing + 1.0f;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        const float w = GlyphWidth(glyphs[i], fixedWidth);
        x += w;
        ++wordGlyphs;
        const float grown = word + w;
        const bool separator = glyphs[i] == kGlyphLineBreak || glyphs[i] == space;
        // The tolerance absorbs the rounding of summed widths, which are multiples of 1/255. With
        // 4 cells to a line, the space in "abc de" ends exactly at the edge and itself becomes the
        // break.
        if (std::fabs(x - maxWidth) < 1e-6f)
        {
            // The glyph ends exactly at the edge.
            if (separator)
            {
                addBreak(i);
                breakAt = i;
            }
            else if (breakAt != kNone)
            {
                addBreak(breakAt);
                breakAt = kNone;
            }
            else
            {
                glyphs[i] = kGlyphLineBreak;
                return static_cast<uint8_t>(breaks);
            }
            x = 0.0f;
            word = 0.0f;
            wordGlyphs = 0;
        }
        else if (x < maxWidth)
        {
            // A break already in the text is counted like an added one and starts a new line.
            if (glyphs[i] == kGlyphLineBreak)
            {
                addBreak(i);
                x = 0.0f;
                word = 0.0f;
                wordGlyphs = 0;
                breakAt = i;
            }
            else if (glyphs[i] == space)
            {
                // A space that fits only becomes a candidate: it is remembered, and the word count
                // starts again behind it.
                x += spacing;
                word = 0.0f;
                wordGlyphs = 0;
                breakAt = i;
            }
            else
            {
                x += spacing;
                word = grown + spacing;
            }
        }
        else if (breakAt != kNone)
        {
            // The word goes to a new line.
            addBreak(breakAt);
            // The part of the word laid so far moves down with the break, so the new line starts
            // at its width. With 4.5 cells to a line, the d in "ab cde" is too wide: the space
            // becomes a break and the line restarts at 2 cells, for "cd".
            x = grown;
            word = grown;
            breakAt = kNone;
        }
        else
        {
            glyphs[i + 1 - wordGlyphs] = kGlyphLineBreak;
            return static_cast<uint8_t>(breaks);
        }
        // The first line counts as 1 from the start. With size 0.5 and no line spacing the box
        // holds 2 lines, so the second break raises the height to 3 and sets overflow; 1 break is
        // returned, as the third line has no room.
        if (height > maxHeight)
        {
            overflow = true;
            if (breakAt != kNone)
                glyphs[breakAt] = kGlyphLineBreak;
            else if (i + 1 >= wordGlyphs && i + 1 - wordGlyphs < count)
                glyphs[i + 1 - wordGlyphs] = kGlyphLineBreak;
            return static_cast<uint8_t>(breaks > 0 ? breaks - 1 : 0);
        }
    }
    return static_cast<uint8_t>(breaks);
}

float GFXFont::ComputeGlyphListWidth(const uint8_t* glyphs, bool fixedWidth, float spacing, uint32_t start,
                                     uint32_t count) const
{
    // An empty run must leave here, because count - 1 below would wrap around.
    if (!glyphs || count == 0)
        return 0.0f;
    float width = 0.0f;
    for (uint32_t i = start; i < start + count; ++i)
        width += GlyphWidth(glyphs[i], fixedWidth);
    // Spacing lies only between glyphs: three full cells with spacing 0.1 measure 3.2.
    return width + static_cast<float>(count - 1) * spacing;
}

bool GFXFont::ConvertGlyphListToRTL(uint8_t* glyphs, uint32_t start, uint32_t count) const
{
    if (eType == kFontTypeStaticNumeric)
        return true;
    if (eType != kFontTypeStatic)
        return false;
    // Reverse in place, then turn every run of digits back into reading order.
    uint8_t* run = glyphs + start;
    // Swaps from both ends inwards. "AB 12" becomes "21 BA" here, and the digit pass below makes
    // it "12 BA".
    for (uint32_t i = 0, j = count; i + 1 < j; ++i, --j)
    {
        const uint8_t swapped = run[i];
        run[i] = run[j - 1];
        run[j - 1] = swapped;
    }
    for (uint32_t i = 0; i < count;)
    {
        if (!IsDigitGlyph(run[i]))
        {
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < count && IsDigitGlyph(run[end]))
            ++end;
        for (uint32_t a = i, b = end; a + 1 < b; ++a, --b)
        {
            const uint8_t swapped = run[a];
            run[a] = run[b - 1];
            run[b - 1] = swapped;
        }
        // Continues behind the run, so that no run is turned twice.
        i = end;
    }
    return true;
}

bool GFXFont::ConvertGlyphListToCursive(uint8_t* glyphs, uint32_t start, uint32_t count) const
{
    if (eType == kFontTypeStaticNumeric)
        return true;
    if (eType != kFontTypeStatic)
        return false;
    // Only this page has joined forms; for other static fonts leaving the list alone counts as
    // success.
    if (eCodePage != kCodePageISO8859_6)
        return true;
    // A space or a line break ends a word; any other glyph counts as a joining neighbour, digits
    // and signs included.
    auto joins = [](uint8_t glyph) { return glyph != ' ' && glyph != kGlyphLineBreak; };
    for (uint32_t i = start; i < start + count; ++i)
    {
        const uint8_t letter = glyphs[i];
        // The table's letters begin at 0xC7, so lower glyphs can skip the search.
        if (letter < 0xC0)
            continue;
        // The neighbours as they stand now: earlier letters already carry their forms.
        const bool previous = i > start && joins(glyphs[i - 1]);
        const bool next = i + 1 < start + count && joins(glyphs[i + 1]);
        // Neighbours on both sides give the medial form, only an earlier one the final form, only
        // a later one the initial form. A letter on its own is left as it is, which is its
        // isolated form.
        if (previous)
            glyphs[i] = CursiveForm(letter, next ? 2 : 3);
        else if (next)
            glyphs[i] = CursiveForm(letter, 1);
    }
    return true;
}

} // namespace Quarrion::EngineCore
