#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXDevice;

// A texture (resource type 1, files in "Textures/").
//
// This is the least form of the resource until textures are built: textures made in
// code only. A 32-bit colour texture keeps its texels in system memory and, when a
// graphics device is open on the current context, on the card too (hardware name,
// and a pixel buffer for a streamed one); a render texture (colour, depth or depth
// render buffer) lives on the card only. Texture files are not read or written (Load,
// Reload and Save answer false with a warning).
class GFXTexture : public Resource
{
public:
    enum Usage : uint8_t
    {
        kUsageOrdinary = 0,
        kUsageStreamed = 1,
        kUsageRenderTarget = 2, // a colour or depth texture drawn into
        kUsageDepthRenderBuffer = 3,
    };
    // Texel layouts on the card and of data handed in.
    enum Format : uint8_t
    {
        kFormatRGB = 1,
        kFormatRGBA = 3,
        kFormatBGRA = 5,
        kFormatDXT1 = 11,
        kFormatDXT3 = 12,
        kFormatDXT5 = 13,
        kFormatDepth32 = 14,
        kFormatDepth24 = 15,
        kFormatDepth16 = 16,
    };

    GFXTexture()
        : Resource(kTypeTexture)
    {
    }

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);
    // Whether texels of the format carry an alpha channel.
    static bool FormatHasAlpha(uint8_t format)
    {
        switch (format)
        {
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21: return true;
        default: return false;
        }
    }

    // Makes the texture width x height texels of 4 bytes: a copy of data when given
    // (4 bytes a texel, row after row, RGBA or, for data format 5, BGRA), else every
    // byte 255. False for an empty size, when memory runs out, or when the open device
    // refuses the texture.
    bool CreateColor32(uint16_t width, uint16_t height, uint8_t usage, uint32_t color, const uint8_t* data,
                       uint8_t dataFormat, bool flag);
    // The same from 3-byte texels (R, G, B), kept as 4 bytes with alpha 255; the data
    // format is not read.
    bool CreateColor24(uint16_t width, uint16_t height, uint8_t usage, uint32_t color, const uint8_t* data,
                       uint8_t dataFormat, bool flag);
    // Makes a texture to draw into on the card of the current context's device: a
    // colour (format 3) or depth texture (formats 14 to 16) of usage 2, or a depth
    // render buffer (usage 3, formats 14 to 16). False when the device refuses it or
    // no device is open.
    bool CreateRenderTexture(uint16_t width, uint16_t height, uint8_t format, uint8_t usage);
    // Bytes per texel of the system copy: 4 once made, 0 before.
    uint32_t GetTexelSize() const { return pTexels ? 4u : 0u; }
    // Replaces the texels: the whole texture when x, y, width and height are all 0,
    // else that rectangle (clipped to the texture) from data laid out at its width.
    // The card's copy follows.
    bool UpdateData(const uint8_t* data, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    uint8_t GetUsage() const { return eUsage; }
    uint8_t GetFormat() const { return eFormat; }
    uint8_t GetMipmapCount() const { return iMipmapCount; }
    // Set when the card holds the texture on the 2D target, clear for the rectangle
    // target (a side that is not a power of two).
    bool IsPowerOfTwo() const { return bPowerOfTwo; }
    // The GL name of the texture (or render buffer), 0 when the card has none, and 0
    // under another device's context than the one that made it (the name there may be
    // another object's).
    uint32_t GetHardwareHandle() const { return IsFromAnotherContext() ? 0 : iHardwareHandle; }
    uint32_t GetPixelBufferHandle() const { return IsFromAnotherContext() ? 0 : iPixelBufferHandle; }
    // The texels, row after row; null before CreateColor32.
    const uint8_t* GetTexels() const { return pTexels; }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXTexture() override;

private:
    void DestroyHardware();
    // The current device when it is the one whose context made the card's copy. Under
    // another device's context, a copy left from a context that is gone is forgotten:
    // its names are not ours any more.
    GFXDevice* GetHardwareDevice();
    // The current device, noted as the maker of the card's copy about to be made.
    GFXDevice* TakeHardwareDevice();
    // True when a device is current whose context did not make the card's copy.
    bool IsFromAnotherContext() const;
    // Drops the texels and the card's copy and takes the new description (one level).
    void Reshape(uint16_t width, uint16_t height, uint8_t usage, uint8_t format);

    uint8_t* pTexels = nullptr;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint8_t eUsage = 0;
    uint8_t eFormat = 0;
    uint8_t iMipmapCount = 0;
    bool bPowerOfTwo = false;
    uint32_t iHardwareHandle = 0;
    uint32_t iPixelBufferHandle = 0;
    uint32_t iContextGeneration = 0; // of the device that made the handles
};

} // namespace Quarrion::EngineCore
