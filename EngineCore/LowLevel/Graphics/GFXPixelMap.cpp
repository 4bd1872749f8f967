/*
 * Keeps an image in system memory, draws into it and copies it to a streamed texture. Resize sets
 * up both sides at one size, Lock opens a drawing pass, the drawing calls change pixels and widen
 * the dirty rectangle, and Unlock uploads. The public drawing entries test the lock and choose a
 * solid or brush routine by mode; lines share one path walker, and brush lines stamp the brush at
 * every point of it. Loading goes through Resize too, so a map read from a file starts out wholly
 * dirty.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMapBlend.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Save writes this version and Load hands it to the header check; the fields after the header have
// to stay the same in both.
constexpr unsigned char kPixelMapFileVersion = 1;

// Texture formats whose red and blue lie the other way round from the map's R, G, B, A.
bool PixelMapFormatExchangesRedAndBlue(uint8_t format)
{
    switch (format)
    {
    case GFXTexture::kFormatBGR:
    case GFXTexture::kFormatBGRA:
    case GFXTexture::kFormatBGRA2:
    case GFXTexture::kFormatABGR:
    case GFXTexture::kFormatABGR2: return true;
    default: return false;
    }
}
} // namespace

bool GFXPixelMap::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXPixelMap();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel map.");
    return resource != nullptr;
}

GFXPixelMap::GFXPixelMap()
    : Resource(kTypePixelMap)
{
    AddFlags(kFlagSaveable);
}

GFXPixelMap::~GFXPixelMap()
{
    if (pTexture)
        pTexture->Release();
}

// ---------------------------------------------------------------------------------
// Size, lock and upload

bool GFXPixelMap::Resize(uint16_t width, uint16_t height)
{
    if (width == 0 || height == 0)
        return false;
    // The texture object is made once and then given new sizes in place, so the pointer from
    // GetTexture stays the same across later resizes, until Reload drops it.
    if (!pTexture)
    {
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
        pTexture = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture)) : nullptr;
        if (!pTexture)
            return false;
    }
    // The texture goes first: if it refuses the size, the old pixels and dimensions have not been
    // touched yet.
    if (!pTexture->CreateColor32(width, height, GFXTexture::kUsageStreamed, 0, nullptr, 0, false))
        return false;
    aPixels.RemoveAll(true);
    if (aPixels.AddEmpty(uint32_t{width} * height, true) == Array<GFXColor>::kInvalidIndex)
    {
        // The texture has the new size and the map none: Lock refuses until a Resize
        // succeeds.
        Log::ErrorF(kLogCategoryNone, "Not enougth memory to resize pixel map '%s'", GetName().GetBuffer());
        iWidth = 0;
        iHeight = 0;
        return false;
    }
    iWidth = width;
    iHeight = height;
    // All of the new map counts as changed, so the next Lock and Unlock upload it even if nothing
    // was drawn in between.
    iDirtyMinX = 0;
    iDirtyMinY = 0;
    iDirtyMaxX = width;
    iDirtyMaxY = height;
    // The format is asked for after CreateColor32, since it belongs to the texture just made; the
    // flag is set or cleared at every resize so that no answer from an earlier texture remains.
    iState = static_cast<uint8_t>(PixelMapFormatExchangesRedAndBlue(pTexture->GetFormat())
                                      ? (iState | kStateRedBlueExchanged)
                                      : (iState & ~kStateRedBlueExchanged));
    return true;
}

bool GFXPixelMap::HasTextureOfMapSize() const
{
    // The pixel count is compared as well as the sides, because drawing and upload index the array
    // by width and height. The product cannot overflow: 65535 x 65535 is 4,294,836,225, which fits
    // 32 bits.
    return pTexture && pTexture->GetFormat() != GFXTexture::kFormatNone && pTexture->GetTexelSize() != 0 &&
           iWidth != 0 && iHeight != 0 && pTexture->GetWidth() == iWidth && pTexture->GetHeight() == iHeight &&
           aPixels.GetCount() == uint32_t{iWidth} * iHeight;
}

bool GFXPixelMap::Lock()
{
    if (!HasTextureOfMapSize())
        return false;
    // The lock is one flag and not a count, so a single Unlock ends the pass however often Lock
    // was called.
    iState |= kStateLocked;
    return true;
}

void GFXPixelMap::Unlock()
{
    if (!IsLocked())
        return;
    // Cleared before the early returns, so the pass ends even when nothing is uploaded or the
    // scratch copy cannot be made.
    iState &= static_cast<uint8_t>(~kStateLocked);
    if (!HasTextureOfMapSize() || !IsDirty())
        return;
    const GFXColor* upload = aPixels.GetItems();
    if (iState & kStateRedBlueExchanged)
    {
        const uint32_t count = aPixels.GetCount();
        // The scratch array is kept between uploads and made anew only when the pixel count
        // differs. Its old contents do not matter, as the loop below overwrites every slot.
        if (aScratch.GetCount() != count)
        {
            aScratch.RemoveAll(true);
            if (aScratch.AddEmpty(count, true) == Array<GFXColor>::kInvalidIndex)
            {
                // The map stays dirty: the next Unlock tries again.
                Log::ErrorF(kLogCategoryNone, "Not enougth memory to upload pixel map '%s'", GetName().GetBuffer());
                return;
            }
        }
        const uint8_t* from = reinterpret_cast<const uint8_t*>(aPixels.GetItems());
        uint8_t* to = reinterpret_cast<uint8_t*>(aScratch.GetItems());
        for (uint32_t i = 0; i < count; ++i, from += 4, to += 4)
        {
            // Bytes 0 and 2 change places: 11 22 33 44 in the map becomes 33 22 11 44 in the copy.
            // The map's own pixels keep their order, so GetPixel and later drawing are not
            // affected.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
        upload = aScratch.GetItems();
    }
    pTexture->UpdateData(reinterpret_cast<const uint8_t*>(upload), 0, 0, iWidth, iHeight);
    // Empty, in the form that any pixel widens back to itself.
    iDirtyMinX = iWidth;
    iDirtyMinY = iHeight;
    iDirtyMaxX = 0;
    iDirtyMaxY = 0;
}

void GFXPixelMap::GetDirtyRectangle(uint16_t& minX, uint16_t& minY, uint16_t& maxX, uint16_t& maxY) const
{
    minX = iDirtyMinX;
    minY = iDirtyMinY;
    maxX = iDirtyMaxX;
    maxY = iDirtyMaxY;
}

void GFXPixelMap::GrowDirtyRectangle(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom)
{
    // Works from the empty form Unlock leaves. On a 64 x 32 map that is min (64, 32), max (0, 0);
    // a pixel at (5, 7) gives min (5, 7), max (6, 8).
    iDirtyMinX = std::min(iDirtyMinX, left);
    iDirtyMinY = std::min(iDirtyMinY, top);
    // The maximum is exclusive, hence the added one. Callers pass coordinates inside the map, at
    // most 65534, so the sum still fits 16 bits.
    iDirtyMaxX = std::max<uint16_t>(iDirtyMaxX, static_cast<uint16_t>(right + 1));
    iDirtyMaxY = std::max<uint16_t>(iDirtyMaxY, static_cast<uint16_t>(bottom + 1));
}

// ---------------------------------------------------------------------------------
// Pixels

const uint8_t* GFXPixelMap::GetPixels() const
{
    return aPixels.GetCount() ? reinterpret_cast<const uint8_t*>(aPixels.GetItems()) : nullptr;
}

bool GFXPixelMap::SetPixel(uint16_t x, uint16_t y, uint32_t color)
{
    if (!IsLocked() || x >= iWidth || y >= iHeight)
        return false;
    GrowDirtyRectangle(x, y, x, y);
    aPixels[uint32_t{y} * iWidth + x] = GFXPixelMapSlot(color);
    return true;
}

bool GFXPixelMap::GetPixel(uint16_t x, uint16_t y, uint32_t& color) const
{
    // Computed before the range tests without harm: even at the largest sides and coordinates the
    // result is 4,294,901,760, below the 32-bit limit.
    const uint32_t index = uint32_t{y} * iWidth + x;
    if (x >= iWidth || y >= iHeight || index >= aPixels.GetCount())
        return false;
    color = GFXPixelMapColor(aPixels[index]);
    return true;
}

void GFXPixelMap::WritePixel(uint32_t index, GFXColor value)
{
    if (index < aPixels.GetCount())
        GFXPixelMapBlend(reinterpret_cast<uint8_t*>(&aPixels[index]), value, iBlendMode);
}

// ---------------------------------------------------------------------------------
// Drawing

void GFXPixelMap::ClampToMap(uint16_t& x, uint16_t& y) const
{
    // Needs a map that is not empty: with a width of 0 the limit would wrap to 65535 and clamp
    // nothing. The drawing routines therefore return on an empty pixel array before they call
    // this.
    x = std::min<uint16_t>(x, static_cast<uint16_t>(iWidth - 1));
    y = std::min<uint16_t>(y, static_cast<uint16_t>(iHeight - 1));
}

const GFXPixelMap::Brush* GFXPixelMap::FindBrush(const String& name) const
{
    if (name.IsEmpty())
        return nullptr;
    // The pointer leads into the table, so it must not be kept across adding or removing brushes;
    // the drawing routines look it up again for each call.
    const Brush* brush = hBrushes.Get(name);
    // Brushes are made whole or not at all; the test keeps a stamp inside its pixels.
    if (!brush || brush->iWidth == 0 || brush->iHeight == 0 ||
        brush->aPixels.GetCount() != uint32_t{brush->iWidth} * brush->iHeight)
        return nullptr;
    return brush;
}

template <typename Plot>
void GFXPixelMap::WalkLine(int x0, int y0, int x1, int y1, Plot&& plot)
{
    // Walks the longer axis one step at a time and plots both ends, or a single point when they
    // coincide. From (0, 0) to (4, 2) the error grows by 4 per step and y moves when it exceeds 4,
    // which gives (0, 0), (1, 0), (2, 1), (3, 1), (4, 2). Ties stay on the old row, so the same
    // line walked from its other end can pass through different points.
    const int dx = x1 - x0;
    const int dy = y1 - y0;
    const int stepX = dx < 0 ? -1 : 1;
    const int stepY = dy < 0 ? -1 : 1;
    const int lengthX = dx < 0 ? -dx : dx;
    const int lengthY = dy < 0 ? -dy : dy;
    int error = 0;
    int x = x0;
    int y = y0;
    // The minor coordinate steps only when the error is strictly greater.
    if (lengthX >= lengthY)
    {
        for (;;)
        {
            plot(x, y);
            if (x == x1)
                break;
            x += stepX;
            error += 2 * lengthY;
            if (error > lengthX)
            {
                y += stepY;
                error -= 2 * lengthX;
            }
        }
    }
    else
    {
        // The same walk with the axes exchanged, for lines steeper than 45 degrees, so that no row
        // is left out.
        for (;;)
        {
            plot(x, y);
            if (y == y1)
                break;
            y += stepY;
            error += 2 * lengthX;
            if (error > lengthY)
            {
                x += stepX;
                error -= 2 * lengthY;
            }
        }
    }
}

void GFXPixelMap::DrawPoint(uint16_t x, uint16_t y)
{
    if (!IsLocked())
        return;
    // Pen mode none and any unknown byte match neither branch and draw nothing.
    if (iPenMode == kPenModeSolid)
        DrawPoint_Solid(x, y);
    else if (iPenMode == kPenModeBrush)
        DrawPoint_Brush(x, y);
}

void GFXPixelMap::DrawPoint_Solid(uint16_t x, uint16_t y)
{
    if (aPixels.GetCount() == 0)
        return;
    // Unlike SetPixel, which refuses a position outside the map, this moves it to the edge: x =
    // 100 on a map 64 wide draws in column 63.
    ClampToMap(x, y);
    GrowDirtyRectangle(x, y, x, y);
    aPixels[uint32_t{y} * iWidth + x] = GFXPixelMapSlot(oPenColor.GetRGBA());
}

void GFXPixelMap::DrawPoint_Brush(uint16_t x, uint16_t y)
{
    if (const Brush* brush = FindBrush(sPenBrush))
        DrawPoint_BrushFast(x, y, brush);
}

void GFXPixelMap::DrawPoint_BrushFast(uint16_t x, uint16_t y, const Brush* brush)
{
    // The brush is tested again because this routine is public and may be given a brush that did
    // not come from FindBrush.
    if (!brush || brush->iWidth == 0 || brush->iHeight == 0 ||
        brush->aPixels.GetCount() != uint32_t{brush->iWidth} * brush->iHeight || aPixels.GetCount() == 0)
        return;
    // Signed arithmetic, since the stamp may begin left of or above the map. A brush 8 wide with
    // its hot spot at 4, stamped at x = 1, has left = -3: skipX is 3, the first map column 0 and
    // the last 4, so brush columns 3 to 7 land on map columns 0 to 4.
    const int left = int{x} - brush->iOriginX;
    const int top = int{y} - brush->iOriginY;
    const int skipX = left < 0 ? -left : 0;
    const int skipY = top < 0 ? -top : 0;
    const int firstColumn = std::clamp(left, 0, iWidth - 1);
    const int firstRow = std::clamp(top, 0, iHeight - 1);
    const int lastColumn = std::min(left + brush->iWidth - 1, iWidth - 1);
    const int lastRow = std::min(top + brush->iHeight - 1, iHeight - 1);
    // A brush that ends before the map's first column or row touches nothing.
    if (lastColumn < firstColumn || lastRow < firstRow)
        return;
    const int columns = lastColumn - firstColumn + 1;
    const int rows = lastRow - firstRow + 1;
    const uint32_t pen = oPenColor.GetRGBA();
    // A pen of opaque white takes the brush pixels as they are; any other colour tints them, alpha
    // included in the comparison.
    const bool tinted = pen != 0xFFFFFFFF;
    for (int j = 0; j < rows; ++j)
    {
        const GFXColor* source = brush->aPixels.GetItems() + uint32_t(skipY + j) * brush->iWidth + skipX;
        const uint32_t target = uint32_t(firstRow + j) * iWidth + uint32_t(firstColumn);
        for (int i = 0; i < columns; ++i)
            WritePixel(target + uint32_t(i), tinted ? GFXPixelMapTint(source[i], pen) : source[i]);
    }
    // WritePixel records nothing, so the stamped area is added here, after the cut to the map.
    GrowDirtyRectangle(static_cast<uint16_t>(firstColumn), static_cast<uint16_t>(firstRow),
                       static_cast<uint16_t>(lastColumn), static_cast<uint16_t>(lastRow));
}

void GFXPixelMap::DrawLine(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    if (!IsLocked())
        return;
    if (iPenMode == kPenModeSolid)
        DrawLine_Solid(x0, y0, x1, y1);
    else if (iPenMode == kPenModeBrush)
        DrawLine_Brush(x0, y0, x1, y1);
}

void GFXPixelMap::DrawLine_Solid(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    if (aPixels.GetCount() == 0)
        return;
    // The plot below writes without an index test, so both ends must lie on the map; every point
    // between them then does too. Moving an end can change the slope: on a 100 x 100 map a line to
    // (200, 50) is drawn to (99, 50).
    ClampToMap(x0, y0);
    ClampToMap(x1, y1);
    GrowDirtyRectangle(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    uint8_t* pixels = reinterpret_cast<uint8_t*>(aPixels.GetItems());
    const GFXColor pen = GFXPixelMapSlot(oPenColor.GetRGBA());
    const uint8_t mode = iBlendMode;
    const uint32_t width = iWidth;
    WalkLine(x0, y0, x1, y1, [pixels, pen, mode, width](int x, int y) {
        GFXPixelMapBlend(pixels + (uint32_t(y) * width + uint32_t(x)) * 4, pen, mode);
    });
}

void GFXPixelMap::DrawLine_Brush(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    const Brush* brush = FindBrush(sPenBrush);
    if (!brush || aPixels.GetCount() == 0)
        return;
    ClampToMap(x0, y0);
    ClampToMap(x1, y1);
    GrowDirtyRectangle(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    // Stamps at neighbouring points overlap when the brush is larger than one pixel, and each is
    // blended on its own. With the add mode a pixel under three stamps is therefore added to three
    // times.
    WalkLine(x0, y0, x1, y1, [this, brush](int x, int y) {
        DrawPoint_BrushFast(static_cast<uint16_t>(x), static_cast<uint16_t>(y), brush);
    });
}

void GFXPixelMap::DrawRectangle(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    if (!IsLocked() || aPixels.GetCount() == 0)
        return;
    // The corners are sorted because the loops below run upwards from left to right and top to
    // bottom; clamping afterwards keeps that order.
    uint16_t left = std::min(x0, x1);
    uint16_t top = std::min(y0, y1);
    uint16_t right = std::max(x0, x1);
    uint16_t bottom = std::max(y0, y1);
    ClampToMap(left, top);
    ClampToMap(right, bottom);
    GrowDirtyRectangle(left, top, right, bottom);

    if (iFillMode == kFillModeSolid)
    {
        const GFXColor fill = GFXPixelMapSlot(oFillColor.GetRGBA());
        for (uint32_t y = top; y <= bottom; ++y)
            for (uint32_t x = left; x <= right; ++x)
                WritePixel(y * iWidth + x, fill);
    }
    else if (iFillMode == kFillModeBrush)
    {
        // The brush is tiled from the map's origin, shifted by its hot spot.
        if (const Brush* brush = FindBrush(sFillBrush))
            for (uint32_t y = top; y <= bottom; ++y)
            {
                // FindBrush returns no brush with an empty side, so the divisor is not zero. With
                // a hot spot at 3 and a height of 8, map row 10 reads brush row (10 + 3) % 8 = 5.
                // As the map position is used and not the rectangle's corner, neighbouring
                // rectangles continue one pattern.
                const uint32_t row = (y + brush->iOriginY) % brush->iHeight;
                for (uint32_t x = left; x <= right; ++x)
                {
                    const uint32_t column = (x + brush->iOriginX) % brush->iWidth;
                    WritePixel(y * iWidth + x,
                               GFXPixelMapTint(brush->aPixels[row * brush->iWidth + column], oFillColor.GetRGBA()));
                }
            }
    }

    // The outline comes after the fill and is blended over it, on the border pixels inside the
    // box.
    if (iPenMode == kPenModeSolid)
    {
        const GFXColor pen = GFXPixelMapSlot(oPenColor.GetRGBA());
        for (uint32_t x = left; x <= right; ++x)
            WritePixel(uint32_t{top} * iWidth + x, pen);
        for (uint32_t x = left; x <= right; ++x)
            WritePixel(uint32_t{bottom} * iWidth + x, pen);
        for (uint32_t y = top; y <= bottom; ++y)
        {
            WritePixel(y * iWidth + left, pen);
            WritePixel(y * iWidth + right, pen);
        }
    }
    else if (iPenMode == kPenModeBrush)
    {
        // The four sides run once round the box, starting at the top left corner and going down.
        // Each call finds the pen brush by name for itself and draws nothing if there is none.
        DrawLine_Brush(left, top, left, bottom);
        DrawLine_Brush(left, bottom, right, bottom);
        DrawLine_Brush(right, bottom, right, top);
        DrawLine_Brush(right, top, left, top);
    }
}

// ---------------------------------------------------------------------------------
// File

bool GFXPixelMap::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kPixelMapFileVersion))
        return false;
    uint32_t flags = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    file >> flags >> width >> height;
    // The state is read before the file is closed, and the map's flags are assigned only after the
    // test, so a file that ends early changes nothing in the map.
    const bool damaged = file.IsDamaged();
    file.Close();
    if (damaged)
    {
        Log::WarningF(kLogCategoryLoadSave, "Pixel map '%s' : the file ends before the size of the map",
                      GetName().GetBuffer());
        return false;
    }
    iMapFlags = flags;
    // A size the device cannot take leaves the map as it was; the file is still read.
    Resize(width, height);
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXPixelMap::Reload()
{
    // Load sizes the map again through a texture of its own: a new temporary one.
    if (pTexture)
        pTexture->Release();
    // Resize makes a texture only when this pointer is null, so it has to be cleared after the
    // release. GetTexture adds no reference, so its callers must ask again after a reload.
    pTexture = nullptr;
    return Load();
}

bool GFXPixelMap::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kPixelMapFileVersion))
        return false;
    // The order and types must match the reads in Load: the 32-bit flags, then the 16-bit width
    // and height.
    file << iMapFlags << iWidth << iHeight;
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
