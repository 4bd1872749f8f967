#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Buffer;
class GFXTexture;

// A pixel map (resource type 24, ".pmp" files in "PixelMaps/"): an image in system
// memory that scripts and hosts draw into pixel by pixel, shown through a texture of
// the same size.
//
// Pixels run row after row from row 0 (the texture's first row), one 32-bit slot each
// whose bytes in memory are R, G, B, A; a GFXColor (0xRRGGBBAA) is stored with its
// bytes reversed. Between Lock and Unlock the drawing operations change the pixels and
// widen a dirty rectangle; Unlock uploads the whole map to the texture once when
// anything is dirty. Drawing uses a pen (points, lines, outlines), a fill (rectangle
// insides) and a blend mode; pen and fill are solid colours or named brushes, looked
// up by name at every draw. The map's texture is a temporary texture of the kernel's
// resource factory, made by the first Resize.
//
// The file stores only the flags and the size: a loaded map has zeroed pixels until
// drawn. Brushes, pen and fill stay with the map while it is loaded and are not saved.
// Main thread only; the lock marks a drawing pass, not a thread lock.
class GFXPixelMap : public Resource
{
public:
    enum PenMode : uint8_t
    {
        kPenModeNone = 0,
        kPenModeSolid = 1,
        kPenModeBrush = 2,
    };
    enum FillMode : uint8_t
    {
        kFillModeNone = 0,
        kFillModeSolid = 1,
        kFillModeBrush = 2,
    };
    // How WritePixel combines a value with the pixel; other values write nothing.
    enum BlendMode : uint8_t
    {
        kBlendModeDecal = 0,    // red, green and blue move toward the value by its alpha
        kBlendModeReplace = 1,  // the value, alpha included
        kBlendModeModulate = 2, // channel products
        kBlendModeAdd = 3,      // channel sums, at most 255
    };
    enum StateFlag : uint8_t
    {
        kStateRedBlueExchanged = 0x1, // the texture's format holds red and blue the other way
        kStateLocked = 0x2,
    };

    // A named brush: width x height pixels in the map's layout, with its hot spot (the
    // brush pixel placed at the drawing position, always inside the brush).
    struct Brush
    {
        uint32_t iFlags = 0;
        uint16_t iWidth = 0;
        uint16_t iHeight = 0;
        uint16_t iOriginX = 0;
        uint16_t iOriginY = 0;
        Array<GFXColor> aPixels;
    };

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    GFXPixelMap();

    // Gives the map width x height pixels, all transparent black and all dirty, and a
    // texture of that size. False, with the map unchanged, when no texture of that size
    // can be made (no resource factory, an empty size, memory exhausted).
    bool Resize(uint16_t width, uint16_t height);
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    uint32_t GetMapFlags() const { return iMapFlags; }
    void SetMapFlags(uint32_t flags) { iMapFlags = flags; }
    // The map's texture (no new reference); null before the first Resize.
    GFXTexture* GetTexture() const { return pTexture; }

    // Opens the pixels for drawing: true when the texture exists with the map's size
    // (again true when already locked).
    bool Lock();
    // Uploads the pixels to the texture when any is dirty, and closes them.
    void Unlock();
    bool IsLocked() const { return (iState & kStateLocked) != 0; }
    uint8_t GetState() const { return iState; }
    // The dirty rectangle: x in [min x, max x), y in [min y, max y).
    void GetDirtyRectangle(uint16_t& minX, uint16_t& minY, uint16_t& maxX, uint16_t& maxY) const;

    // Stores the colour (0xRRGGBBAA) at (x, y) as it is, without blending; only while
    // locked and inside the map.
    bool SetPixel(uint16_t x, uint16_t y, uint32_t color);
    // The colour (0xRRGGBBAA) at (x, y), locked or not; false outside the map.
    bool GetPixel(uint16_t x, uint16_t y, uint32_t& color) const;
    // The pixels, 4 bytes each (R, G, B, A); null for an empty map.
    const uint8_t* GetPixels() const;
    // Blends value (a slot: bytes R, G, B, A) into the pixel of that index by the blend
    // mode. No lock test and no dirty rectangle: the drawing operations' building block.
    void WritePixel(uint32_t index, GFXColor value);

    // Pen, fill and blend settings, as scripts set them (any byte is stored).
    uint8_t GetPenMode() const { return iPenMode; }
    void SetPenMode(uint8_t mode) { iPenMode = mode; }
    uint8_t GetFillMode() const { return iFillMode; }
    void SetFillMode(uint8_t mode) { iFillMode = mode; }
    uint8_t GetBlendMode() const { return iBlendMode; }
    void SetBlendMode(uint8_t mode) { iBlendMode = mode; }
    GFXColor GetPenColor() const { return oPenColor; }
    void SetPenColor(GFXColor color) { oPenColor = color; }
    GFXColor GetFillColor() const { return oFillColor; }
    void SetFillColor(GFXColor color) { oFillColor = color; }
    const String& GetPenBrush() const { return sPenBrush; }
    void SetPenBrush(const String& name) { sPenBrush = name; }
    const String& GetFillBrush() const { return sFillBrush; }
    void SetFillBrush(const String& name) { sFillBrush = name; }

    // Drawing, only while locked; coordinates past the map are brought to its last
    // column and row. A point with the solid pen is stored unblended; lines, fills,
    // outlines and brush pixels go through the blend mode.
    void DrawPoint(uint16_t x, uint16_t y);
    void DrawLine(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
    // The fill, then the outline, of the box between the two corners (both included).
    void DrawRectangle(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
    // The pieces the drawing operations dispatch to; they do not test the lock.
    void DrawPoint_Solid(uint16_t x, uint16_t y);
    void DrawPoint_Brush(uint16_t x, uint16_t y);
    // Stamps the brush with its hot spot on (x, y), cut at the map's edges.
    void DrawPoint_BrushFast(uint16_t x, uint16_t y, const Brush* brush);
    void DrawLine_Solid(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
    void DrawLine_Brush(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);

    // Brushes (GFXPixelMap_Brushes.cpp).

    // The brush of that name, new or reset to width x height zeroed pixels with its
    // origin at (0, 0); null when the table cannot take it.
    Brush* CreateEmptyBrush(const String& name, uint16_t width, uint16_t height);
    // A brush copied from the box between two corners (any order, cut at the map's
    // edges). False for an empty name or a map without pixels.
    bool CreateBrushFromRectangle(const String& name, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
    // A brush decoded from the image file of a texture name, looked for below the
    // texture folder of the work path in the kernel mode's order of extensions. False
    // when no file is found, the name leaves the work folder, the file is a DDZ file,
    // cannot be decoded or has an empty side.
    bool CreateBrushFromTexture(const String& brushName, const String& textureName);
    // Removes the brush; nothing for an unknown name.
    void DestroyBrush(const String& name);
    // Moves the brush's hot spot, kept inside the brush; nothing for an unknown name.
    void SetBrushOrigin(const String& name, uint16_t x, uint16_t y);
    uint32_t GetBrushCount() const { return hBrushes.GetCount(); }
    // Null for an unknown name; valid until brushes are added or removed.
    const Brush* GetBrush(const String& name) const { return hBrushes.Get(name); }

    // Filters over the locked map (GFXPixelMap_Filters.cpp). Each channel, alpha
    // included, is the weighted sum of the (2 radius + 1)^2 neighbours (edge pixels
    // repeated), clamped. The dirty rectangle is not changed. False when the map is not
    // locked, or the kernel is missing or too large to hold.
    bool ApplyCustomKernel(uint16_t radius, const float* kernel);
    bool ApplyFilterBox(uint16_t radius);
    bool ApplyFilterLaplace();
    bool ApplyFilterSharpen();
    // Not provided: they change nothing and answer false.
    bool ApplyFilterGaussian(uint16_t radius);
    bool ApplyFilterMedian();
    bool ApplyFilterSobel();

    // Export (GFXPixelMap_Export.cpp). Each locks the map, appends the image to the
    // buffer and unlocks it again (pending changes reach the texture); a map the
    // caller had locked stays locked. False, with nothing appended, when the map cannot
    // be locked, memory runs out or the encoder fails.
    // A run-length 32-bit TGA image, the map's row 0 at the bottom.
    bool EncodeToTGA(Buffer* buffer);
    // A baseline JPEG at quality 90, the map's last row at the top; false when the
    // encoding needs more than width x height x 3 bytes.
    bool EncodeToJPG(Buffer* buffer);
    // Encodes the map as the extension of name asks ("tga" or "jpg" in any case; none
    // means TGA and ".tga" appended) and stores it as a cache file of that name; a
    // loaded texture of the name without extension is then reloaded. True when the
    // cache file was created. The two sizes are not read.
    bool SaveToTexture(const String& name, uint16_t width, uint16_t height);

    bool Load() override;
    // Takes a new texture and loads the file again.
    bool Reload() override;
    bool Save() override;
    uint32_t ComputeSystemMemoryUsed() const override { return 32 + uint32_t{iWidth} * iHeight * 4; }

protected:
    ~GFXPixelMap() override;

private:
    bool HasTextureOfMapSize() const;
    bool IsDirty() const { return iDirtyMaxX > iDirtyMinX || iDirtyMaxY > iDirtyMinY; }
    void GrowDirtyRectangle(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
    // A brush by the pen's or the fill's name; null for an empty or unknown name.
    const Brush* FindBrush(const String& name) const;
    // Brings x below the width and y below the height.
    void ClampToMap(uint16_t& x, uint16_t& y) const;
    // The Bresenham path from (x0, y0) to (x1, y1), calling plot(x, y) at each point.
    template <typename Plot>
    static void WalkLine(int x0, int y0, int x1, int y1, Plot&& plot);
    // Decodes a whole image file held in memory into a brush (extension in lower case).
    bool CreateBrushFromImageData(const String& brushName, const char* extension, const uint8_t* data, uint32_t size,
                                  const String& path);
    // The export steps: the caller's lock is kept across encoding.
    bool EncodeLocked(Buffer* buffer, bool jpeg);

    uint32_t iMapFlags = 0;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    GFXTexture* pTexture = nullptr; // one reference
    Array<GFXColor> aPixels;
    // Pixels changed since the last upload: x in [min x, max x), y in [min y, max y).
    uint16_t iDirtyMinX = 0;
    uint16_t iDirtyMinY = 0;
    uint16_t iDirtyMaxX = 0;
    uint16_t iDirtyMaxY = 0;
    uint8_t iPenMode = kPenModeSolid;
    uint8_t iFillMode = kFillModeNone;
    uint8_t iBlendMode = kBlendModeDecal;
    uint8_t iState = 0;
    GFXColor oPenColor{0xFFFFFFFF};
    GFXColor oFillColor{0xFFFFFFFF};
    String sPenBrush;
    String sFillBrush;
    StringHashTable<Brush> hBrushes;
    // The red/blue exchanged copy of Unlock and the source copy of the filters.
    Array<GFXColor> aScratch;
    Array<float> aKernel;
};

} // namespace Quarrion::EngineCore
