#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;

// A pixel map: an image in system memory that scripts and hosts draw into pixel by
// pixel, shown through a texture of the same size (resource type 24).
//
// Pixels run row after row from row 0, 4 bytes each in the order r, g, b, a. Between
// Lock and Unlock the pixels may be written; the writes widen a dirty rectangle, and
// Unlock uploads the whole map to the texture once when anything is dirty. The map's
// texture is a temporary texture of the kernel's resource factory, made by the first
// Resize.
//
// The drawing tools (pen, fill, brushes, blend modes) are not built yet, nor are pixel
// map files read or written (Load, Reload and Save answer false with a warning).
class GFXPixelMap : public Resource
{
public:
    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    GFXPixelMap();

    // Gives the map width x height pixels, all transparent black and all dirty, and a
    // texture of that size. False, with the map unchanged, when no texture of that size
    // can be made (no resource factory, an empty size, memory exhausted).
    bool Resize(uint16_t width, uint16_t height);
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    // The map's texture (no new reference); null before the first Resize.
    GFXTexture* GetTexture() const { return pTexture; }

    // Opens the pixels for writing: true when the texture exists with the map's size
    // (again true when already locked).
    bool Lock();
    // Uploads the pixels to the texture when any is dirty, and closes them.
    void Unlock();
    bool IsLocked() const { return bLocked; }

    // Stores the colour (0xRRGGBBAA) at (x, y) as it is, without blending; only while
    // locked and inside the map.
    bool SetPixel(uint16_t x, uint16_t y, uint32_t color);
    // The colour (0xRRGGBBAA) at (x, y); false outside the map.
    bool GetPixel(uint16_t x, uint16_t y, uint32_t& color) const;
    // The pixels, 4 bytes each; null for an empty map.
    const uint8_t* GetPixels() const { return pPixels; }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;
    uint32_t ComputeSystemMemoryUsed() const override { return 32 + uint32_t{iWidth} * iHeight * 4; }

protected:
    ~GFXPixelMap() override;

private:
    bool IsDirty() const { return iDirtyMaxX > iDirtyMinX || iDirtyMaxY > iDirtyMinY; }
    void GrowDirtyRectangle(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);

    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    GFXTexture* pTexture = nullptr; // one reference
    uint8_t* pPixels = nullptr;
    // Pixels changed since the last upload: x in [min x, max x), y in [min y, max y).
    uint16_t iDirtyMinX = 0;
    uint16_t iDirtyMinY = 0;
    uint16_t iDirtyMaxX = 0;
    uint16_t iDirtyMaxY = 0;
    bool bLocked = false;
};

} // namespace Quarrion::EngineCore
