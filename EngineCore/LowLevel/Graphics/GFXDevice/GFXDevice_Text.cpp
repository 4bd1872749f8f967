/*
 * Draws a string into a box of the 2D space, together with an optional caret. Draw2DText first
 * settles the cases that need no glyphs, then sets matrices, texture and programs, and only then
 * lets the font turn the text into glyphs and lines. One walk over the glyph list fills the locked
 * streaming batch through WriteGlyph and finds the caret on the way. The batch is unlocked and
 * drawn before the caret, so the caret lies on top of the text. It needs an open 2D bracket and
 * the 2D streaming buffer, and reuses aGlyphList between calls.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Text in the 2D bracket: the string becomes a glyph list, the font breaks it into
// lines for the box, each line is shaped, measured and placed, and every glyph is one
// quad cut from the font's atlas, all in one batch and one draw.
namespace Quarrion::EngineCore
{

namespace
{

// A cursor position with this value means that no caret is drawn.
constexpr uint16_t kNoCursor = 0xFFFF;

// One glyph's quad: bottom-left, top-left, top-right, bottom-right, and with triangles
// copies of the first and the third.
void WriteGlyph(uint8_t* data, const GFXVertexBuffer& buffer, uint32_t perGlyph, float left, float right,
                float bottom, float top, float uLeft, float uRight, float vBottom, float vTop)
{
    // Entries 0, 1, 2 and 3, 4, 5 form two triangles with the same winding, while the first four
    // alone walk round the quad. One table therefore serves both primitive types.
    const float corners[6][4] = {{left, bottom, uLeft, vBottom}, {left, top, uLeft, vTop},
                                 {right, top, uRight, vTop},     {right, bottom, uRight, vBottom},
                                 {left, bottom, uLeft, vBottom}, {right, top, uRight, vTop}};
    for (uint32_t i = 0; i < perGlyph; ++i, data += buffer.GetStride())
    {
        const float position[3] = {corners[i][0], corners[i][1], 0.0f};
        // The offsets are in bytes and come from the buffer's layout; copying bytes avoids any
        // assumption about alignment.
        std::memcpy(data + buffer.GetPositionOffset(), position, sizeof(position));
        std::memcpy(data + buffer.GetTexCoord0Offset(), corners[i] + 2, 2 * sizeof(float));
    }
}

} // namespace

// The ends are already in 2D space, since placeCaret has applied the text's rotation to them. The
// angle is therefore 0; passing the text's angle would turn the caret twice.
void GFXDevice::Draw2DCaret(const Vector3& bottom, const Vector3& top, GFXColor color)
{
    Draw2DRectangle(Vector2(bottom.x, bottom.y), Vector2(top.x, top.y), 0.0f, false, color, 0, nullptr, 0.0f, 0.0f,
                    0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
}

bool GFXDevice::Draw2DText(const Vector2& first, const Vector2& second, float angle, const char* text, bool utf8,
                           bool rightToLeft, GFXFont* font, GFXColor color, uint8_t blendMode, float textHeight,
                           uint8_t horizontalAlignment, uint8_t verticalAlignment, bool fixedWidth,
                           float letterSpacing, float lineSpacing, uint16_t cursorPosition, GFXColor cursorColor,
                           uint16_t /*reserved0*/, uint16_t /*reserved1*/, float /*cropLeft*/, float /*cropRight*/,
                           float cropTop, float cropBottom, bool mipmapped, GFXVertexBuffer* /*vertexBuffer*/)
{
    // No text is a success with nothing to draw, whereas having no font or no atlas is a failure.
    if (!text)
        return true;
    if (!font)
        font = oInternalDatas.pDefaultFont;
    if (!font || !font->GetTexture())
        return false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXVertexBuffer* buffer = oInternalDatas.aStreamingBuffers[kStreaming2D].pBuffer;
    if (!bIn2D || !context || !buffer)
        return true;
    const GFXTexture* atlas = font->GetTexture();

    // Set-up.
    Set2DColor(color);
    const uint32_t perGlyph = oCaps.bQuads ? 4 : 6;
    // The string is cut to what the buffer can hold: 6000 vertices at 6 per glyph allow 1000 bytes
    // of text.
    const uint32_t length =
        std::min(static_cast<uint32_t>(std::strlen(text)), buffer->GetVertexCount() / perGlyph);
    const float W = second.x - first.x;
    const float H = second.y - first.y;
    // Text height is a fraction of the box height: a box 0.5 high with a text height of 0.2 gives
    // glyphs 0.1 high. The width gw is that of a full atlas cell.
    const float gh = H * textHeight;
    float gw = oInputDatas.fViewportAspectRatio * gh;
    const bool caret = cursorPosition != kNoCursor;
    // Default caret: at the left edge, one glyph high and centred vertically. In a box 1 high with
    // glyphs 0.2 high it reaches from 0.4 to 0.6.
    Vector3 caretBottom(first.x, first.y + (H - gh) * 0.5f, 0.0f);
    Vector3 caretTop(first.x, second.y - (H - gh) * 0.5f, 0.0f);
    // An empty text can still show its caret, placed by the alignment: 0 is the centre, 2 the
    // right edge, and other values keep the left edge.
    if (length == 0)
    {
        if (caret)
        {
            if (horizontalAlignment == 0)
                caretBottom.x = caretTop.x = (first.x + second.x) * 0.5f;
            else if (horizontalAlignment == 2)
                caretBottom.x = caretTop.x = second.x;
            Draw2DCaret(caretBottom, caretTop, cursorColor);
        }
        return true;
    }
    // Stops flat boxes before W and H are used as divisors. Written as a negated comparison, the
    // test also catches NaN.
    if (!(W > 1e-6f) || !(H > 1e-6f))
    {
        if (caret)
            Draw2DCaret(caretBottom, caretTop, cursorColor);
        return true;
    }

    // Matrices and state: glyphs are written in the box's space, its first corner at
    // the origin, and turned about its centre with the shapes' rotation.
    Setup2DModelMatrix(first, second, angle);
    Matrix44 toCorner;
    toCorner.m[12] = first.x;
    toCorner.m[13] = first.y;
    // The shift stands on the right, so it applies to a glyph first and the rotation about the
    // centre follows. The local copy is kept because placeCaret needs the same matrix.
    const Matrix44 model = oInputDatas.mModelMatrix * toCorner;
    SetModelMatrix(&model, nullptr);
    SetupRS_Matrices();
    context->SetStageTexture(0, atlas->GetHardwareHandle(), !atlas->IsPowerOfTwo(), false);
    context->SetStageWrap(0, GFXDeviceContext::kWrapClampToEdge, GFXDeviceContext::kWrapClampToEdge);
    context->SetStageFilter(0, GFXDeviceContext::kMinLinear, GFXDeviceContext::kMagLinear, 1);
    context->SetBlending(true);
    context->SetAlphaTest(true);
    GFXDevice_Draw2D_SetupAlphaBlending(blendMode);
    if (oCaps.bTextureEnvCombine)
        GFXBatching::Setup2DSecondStage(context, oInternalDatas.pDummyTexture, blendMode);
    if (!Select2DPrograms(atlas))
        return false;

    // Glyphs and lines.
    if (aGlyphList.GetCount() < length + 1 &&
        aGlyphList.AddEmpty(length + 1 - aGlyphList.GetCount(), true) == Array<uint8_t>::kInvalidIndex)
        return true;
    // The list only grows, to one entry more than the text length. The pointer is fetched after
    // that because growing may move the storage.
    uint8_t* glyphs = aGlyphList.GetItems();
    uint32_t count = 0;
    // The caller's position is kept and a copy goes to the font; from here on the cursor is
    // compared with glyph indexes.
    uint16_t cursor = cursorPosition;
    font->ConvertTextToGlyphList(glyphs, count, text, length, cursor, utf8);
    if (count == 0)
    {
        if (caret)
            Draw2DCaret(caretBottom, caretTop, cursorColor);
        return true;
    }
    // The ratio passed below, divided by the text height, is the box width in full cells. With W
    // 1, H 0.5, a viewport ratio of 0.5 and a text height of 0.2 it is 4, so 20 cells fit; gw is
    // 0.05 and 1 / 0.05 is 20 as well.
    bool overflowed = false;
    const uint32_t breaks = font->ComputeGlyphListBreaks(glyphs, count, fixedWidth, letterSpacing, lineSpacing,
                                                         textHeight, W / H / oInputDatas.fViewportAspectRatio,
                                                         overflowed);
    uint32_t lines = breaks + 1;
    const float lineGap = H * lineSpacing;
    // Gaps lie only between lines. Three lines of 0.1 with gaps of 0.02 make a block of 0.34 and a
    // step of about 0.113.
    float blockHeight = gh * static_cast<float>(lines) + static_cast<float>(breaks) * lineGap;
    float step = blockHeight / static_cast<float>(lines);
    // A block never exceeds the height of the 2D space: later lines are dropped.
    while (blockHeight > 2.0f && lines > 1)
    {
        --lines;
        blockHeight = gh * static_cast<float>(lines) + static_cast<float>(lines - 1) * lineGap;
        step = blockHeight / static_cast<float>(lines);
    }
    // Bottom edge of the first line, measured from the bottom of the box; later lines go down from
    // it. Alignment 0 centres the block, other values keep it at the top.
    float y0 = H - gh;
    if (verticalAlignment == 0)
        y0 -= (H - blockHeight) * 0.5f;

    // The walk also finds the caret when the batch cannot be locked.
    uint8_t* data = LockStreamingBatch(kStreaming2D, count * perGlyph, true);
    // The atlas is a square grid of equal cells, 16 by 16 for static fonts and 4 by 4 otherwise.
    const uint32_t grid = font->GetType() == GFXFont::kFontTypeStatic ? 16 : 4;
    const float cell = 1.0f / static_cast<float>(grid);
    const bool cropsTop = cropTop > 1e-6f;
    const bool cropsBottom = cropBottom > 1e-6f;
    uint32_t written = 0;
    auto placeCaret = [&](float x, float y) {
        caretBottom = model.TransformVector34(Vector3(x, y, 0.0f));
        caretTop = model.TransformVector34(Vector3(x, y + gh, 0.0f));
    };
    // Index of the current line's first glyph; it moves past the line and its break at the end of
    // each round.
    uint32_t p = 0;
    for (uint32_t j = 0; j < lines; ++j)
    {
        const float yj = y0 - static_cast<float>(j) * step;
        // An empty line consumes only its break. A caret on it stands at the left edge whatever
        // the alignment.
        if (p >= count || glyphs[p] == GFXFont::kGlyphLineBreak)
        {
            if (caret && cursor == p)
                placeCaret(0.0f, yj);
            ++p;
            continue;
        }
        uint32_t n = 0;
        while (p + n < count && glyphs[p + n] != GFXFont::kGlyphLineBreak)
            ++n;
        // Shaping works on the reading order, so it must come before the reversal for right to
        // left. The width is measured last, on the glyphs that will really be drawn.
        font->ConvertGlyphListToCursive(glyphs, p, n);
        if (rightToLeft)
            font->ConvertGlyphListToRTL(glyphs, p, n);
        const float w = font->ComputeGlyphListWidth(glyphs, fixedWidth, letterSpacing, p, n);
        float x0 = 0.0f;
        // The width w is in cells, so gw * w is the line's width in the box. With W 1, gw 0.05 and
        // w 10, a centred line starts at 0.25 and a right-aligned one at 0.5.
        if (horizontalAlignment == 0)
            x0 = (W - gw * w) * 0.5f;
        else if (horizontalAlignment == 2)
            x0 = W - gw * w;
        else if (horizontalAlignment == 3)
        {
            const bool moreFollow = j + 1 < lines && p + n < count && glyphs[p + n] != GFXFont::kGlyphLineBreak;
            // A line without width keeps its glyph width instead of dividing by zero.
            if ((overflowed || moreFollow) && w > 0.0f)
                gw = W / w;
        }

        float top = gh;
        float bottom = 0.0f;
        float visible = 1.0f;
        float hidden = 0.0f;
        if (cropsTop)
        {
            // Share of the glyph height below the crop line. With H 1, cropTop 0.25, yj 0.7 and gh
            // 0.1 it is (0.75 - 0.7) / 0.1 = 0.5; a line entirely above the crop line gets quads
            // without height.
            visible = std::clamp((H * (1.0f - cropTop) - yj) / gh, 0.0f, 1.0f);
            top = gh * visible;
        }
        if (cropsBottom)
        {
            hidden = std::clamp((H * cropBottom - yj) / gh, 0.0f, 1.0f);
            bottom = gh * hidden;
        }

        // The caret's index counts the line breaks before the line; right to left it is
        // mirrored inside the line, and a caret outside the line is not shown in it.
        int32_t lineCursor = -1;
        // The upper bound is inclusive, for a caret behind the last glyph. Mirrored example: p 10,
        // n 5 and cursor 12 give 20 + 5 - 12 = 13.
        if (caret && cursor >= p && cursor <= p + n)
            lineCursor = rightToLeft ? static_cast<int32_t>(2 * p + n - cursor) : static_cast<int32_t>(cursor);
        float px = 0.0f;
        for (uint32_t k = 0; k < n; ++k)
        {
            const uint8_t glyph = glyphs[p + k];
            const float widthInCells = static_cast<float>(font->GetGlyphWidth(glyph)) / 255.0f;
            const float uLeft = static_cast<float>(glyph % grid) * cell;
            const float uRight = uLeft + cell * widthInCells;
            // Row 0 is at the top of the atlas, where v is 1. In the 16 by 16 grid glyph 65 is in
            // column 1, row 4: u starts at 0.0625 and v runs from 0.6875 to 0.75.
            float vBottom = 1.0f - cell - static_cast<float>(glyph / grid) * cell;
            float vTop = vBottom + cell;
            // The texture is trimmed by the same share as the quad, so a cropped glyph is cut off
            // and not squeezed.
            if (cropsTop && visible < 1.0f)
                vTop -= cell * (1.0f - visible);
            if (cropsBottom && hidden > 0.0f)
                vBottom += cell * hidden;
            const float xLeft = gw * px + x0;
            const float xRight = gw * (px + widthInCells) + x0;
            if (lineCursor == static_cast<int32_t>(p + k))
                placeCaret(xLeft, yj);
            if (data)
            {
                WriteGlyph(data + written * buffer->GetStride(), *buffer, perGlyph, xLeft, xRight, yj + bottom,
                           yj + top, uLeft, uRight, vBottom, vTop);
                written += perGlyph;
            }
            // The pen advances in cells, and the letter spacing is in cells too.
            px += (fixedWidth ? 1.0f : widthInCells) + letterSpacing;
            // Needed for a caret after the line's last glyph; between two glyphs the next round
            // finds the same x again.
            if (lineCursor == static_cast<int32_t>(p + k + 1))
                placeCaret(gw * px + x0, yj);
        }
        p += n + 1;
    }

    if (data)
    {
        // Line breaks take room in the locked range but write no quad, so the count actually
        // written is passed on.
        UnlockStreamingBatch(kStreaming2D, written);
        if (written > 0)
        {
            oInputDatas.iPrimitiveType = perGlyph == 4 ? GFXBatching::kQuadList : GFXBatching::kTriangleList;
            // Mipmapped filtering applies to this draw only; the plain linear filter is put back
            // for whatever uses the unit next.
            const bool trilinear = mipmapped && iDriver != kDriverGLES && iDriver != kDriverGLES2;
            if (trilinear)
                context->SetStageFilter(0, GFXDeviceContext::kMinLinearMipmapLinear, GFXDeviceContext::kMagLinear, 1);
            DrawPrimitives();
            if (trilinear)
                context->SetStageFilter(0, GFXDeviceContext::kMinLinear, GFXDeviceContext::kMagLinear, 1);
        }
    }
    if (caret)
        Draw2DCaret(caretBottom, caretTop, cursorColor);
    return true;
}

} // namespace Quarrion::EngineCore
