// Reads a .fnt font file from hostile bytes: the texture name of a static font names a
// texture served the same bytes; a dynamic font's data size must not promise more
// than the bytes hold. Every read ends with a clean true or false.
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    GFXFont* font = nullptr;
    if (!GFXFont::Create(GFXFont::kFontTypeStatic, &font))
        return 0;
    font->SetName(String("Fuzz"));
    if (font->Load())
        Quarrion::Fuzz::Check(font->GetFontData().GetDataSize() <= size);
    // The glyph operations run on whatever the file set.
    uint8_t glyphs[8] = {'a', 'b', ' ', 0xC8, 0xC8, '1', '2', 0};
    font->ConvertGlyphListToCursive(glyphs, 0, 7);
    font->ConvertGlyphListToRTL(glyphs, 0, 7);
    font->Release();
    return 0;
}
