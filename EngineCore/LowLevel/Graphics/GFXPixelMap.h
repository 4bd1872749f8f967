#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A pixel map: an image in system memory that scripts and hosts draw into pixel by
// pixel, a resource of type 24. Pixel map files and drawing tools are not part of the
// engine yet: a map gets its size with Resize (transparent black pixels), gives its
// pixels to whoever locked it, and cannot be loaded or saved.
//
// Pixels are 4 bytes each in the order r, g, b, a, in rows of width pixels.
class GFXPixelMap : public Resource
{
public:
    // A new empty map (the resource factory's create function for type 24).
    static bool Create(Resource*& resource);

    GFXPixelMap();

    // Gives the map width x height transparent black pixels (none for a zero size),
    // unlocking it; false when memory runs out (the map is then empty).
    bool Resize(uint16_t width, uint16_t height);
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }

    // Locks the pixels for direct access; false for an empty map.
    bool Lock();
    void Unlock() { bLocked = false; }
    bool IsLocked() const { return bLocked; }
    // The pixels, 4 bytes each; null for an empty map.
    uint8_t* GetPixels() { return pPixels; }
    const uint8_t* GetPixels() const { return pPixels; }
    // Writes the colour (0xRRGGBBAA) at (x, y); false unless the map is locked and the
    // point lies inside it.
    bool SetPixel(uint16_t x, uint16_t y, uint32_t color);
    // Reads the colour at (x, y) under the same conditions.
    bool GetPixel(uint16_t x, uint16_t y, uint32_t& color) const;

    // Pixel map files cannot be read or written yet: false with a warning.
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;
    uint32_t ComputeSystemMemoryUsed() const override { return 32 + uint32_t{iWidth} * iHeight * 4; }

protected:
    ~GFXPixelMap() override;

private:
    void FreePixels();

    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    bool bLocked = false;
    uint8_t* pPixels = nullptr;
};

} // namespace Quarrion::EngineCore
