#pragma once

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXDevice;

// What the DDS-family readers decode from a DDS header: the kind is 1 DXT1, 3 DXT3,
// 5 DXT5, 6 R8G8B8 (stored B, G, R), 7 A8R8G8B8 (stored B, G, R, A), 0 unsupported.
// The data belongs to the reader.
struct GFXTexture_DDSHeader
{
    uint32_t iWidth = 0;
    uint32_t iHeight = 0;
    uint32_t iKind = 0;
    uint32_t iMipCount = 1;
    uint8_t* pData = nullptr;
};

// The 18-byte TGA header as stored.
struct GFXTexture_TGAHeader
{
    uint8_t iIdentificationLength = 0;
    uint8_t iColorMapType = 0;
    uint8_t iImageType = 0;
    uint8_t aColorMapSpecification[5] = {};
    uint16_t iXOrigin = 0;
    uint16_t iYOrigin = 0;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint8_t iPixelDepth = 0;
    uint8_t iImageDescriptor = 0;
};

// Decodes the pixels of a TGA image (data: the dataSize bytes just after the
// identification field) into destination, header width x height pixels of R, G, B[, A],
// the bottom row of the picture first. False, with destination partly written, when
// the pixels run past dataSize or the depth is not 24 or 32.
bool GFXTexture_DecodeTGA(unsigned char* destination, const unsigned char* data, uint32_t dataSize,
                          const GFXTexture_TGAHeader* header);

// A two-dimensional texture held by the graphics device (resource type 1, files in
// "Textures/": .ddz, .dds, .pvr, .jpg, .tga).
//
// It describes the device's texture (format, size, mip levels, usage, handles) and keeps
// no copy of the pixels in system memory: pixels pass through it once, on creation or on
// an UpdateData, and go to the device. Every creator goes through CreateFromMemory,
// which checks the device's limits, picks the format the device prefers, converts or
// decompresses the pixels when needed and builds the mip chain. A JPEG file is decoded
// on a thread of its own; the texture stays pending in the resource factory until
// FinishLoading completes it.
//
// The handles belong to the device whose context made them: under another device's
// context they read as 0, and a device that was shut down leaves names that are
// forgotten, not deleted.
class GFXTexture : public Resource
{
public:
    enum Usage : uint8_t
    {
        kUsageOrdinary = 0,          // pixels given at creation
        kUsageStreamed = 1,          // refilled often with UpdateData
        kUsageRenderTarget = 2,      // a colour or depth texture drawn into, one level
        kUsageDepthRenderBuffer = 3, // a device render buffer, not a texture
    };
    // Texel layouts; 1 to 10 are the codes of ImageUtils::PixelFormat.
    enum Format : uint8_t
    {
        kFormatNone = 0,
        kFormatRGB = 1,
        kFormatBGR = 2,
        kFormatRGBA = 3,
        kFormatRGBA2 = 4,
        kFormatBGRA = 5,
        kFormatBGRA2 = 6,
        kFormatARGB = 7,
        kFormatARGB2 = 8,
        kFormatABGR = 9,
        kFormatABGR2 = 10,
        kFormatDXT1 = 11,
        kFormatDXT3 = 12,
        kFormatDXT5 = 13,
        kFormatDepth32 = 14,
        kFormatDepth24 = 15,
        kFormatDepth16 = 16,
        kFormatUnused4Bytes = 17,
        kFormatPVRTC2 = 18,
        kFormatPVRTC4 = 19,
        kFormatPVRTC2Alpha = 20,
        kFormatPVRTC4Alpha = 21,
        kFormatUnused2Bytes = 22,
    };
    static constexpr uint8_t kFormatCount = 23;

    GFXTexture()
        : Resource(kTypeTexture)
    {
    }

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);
    // The same, typed; logs "Not enougth memory to allocate texture." on failure.
    static bool CreateEmpty(GFXTexture*& texture);
    // Whether texels of the format carry an alpha channel.
    static bool FormatHasAlpha(uint8_t format)
    {
        switch (format)
        {
        case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 20: case 21:
            return true;
        default: return false;
        }
    }
    // Whether drawing blends texels of the format by their alpha: the formats with a
    // full alpha channel and the compressed formats with alpha. The forms with a
    // two-level alpha are not blended.
    static bool FormatBlendsAlpha(uint8_t format)
    {
        switch (format)
        {
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21:
            return true;
        default: return false;
        }
    }
    // Bytes per texel of a format (0 for compressed formats and those without texels).
    static uint32_t GetFormatTexelSize(uint8_t format);
    // Device memory of the top level of a width x height texture of the format.
    static uint32_t GetFormatMemoryEstimate(uint8_t format, uint32_t width, uint32_t height);

    // Bytes per texel of the texture's format.
    uint32_t GetTexelSize() const { return GetFormatTexelSize(eFormat); }

    // The single road to the device (see the class comment). pixels may be null; a mip
    // count of 0 asks for the full chain. False without an initialised device ("Graphic
    // device not initialized"), over the device's limits, or when the device refuses.
    bool CreateFromMemory(uint8_t format, uint8_t usage, uint16_t width, uint16_t height, const uint8_t* pixels,
                          uint8_t mipCount, bool allowCompression, uint32_t borderColor);
    // A colour texture: usage 1 or 2 without contents in the device's preferred RGBA
    // (RGB) format; usage 0 from pixels of dataFormat, or opaque white without pixels.
    bool CreateColor32(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor, const uint8_t* pixels,
                       uint8_t dataFormat, bool allowCompression);
    bool CreateColor24(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor, const uint8_t* pixels,
                       uint8_t dataFormat, bool allowCompression);
    // A depth texture (usage 0, 1, 2) or a depth render buffer (usage 3).
    bool CreateDepth32(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor);
    bool CreateDepth24(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor);
    bool CreateDepth16(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor);

    // Uploads a rectangle of pixels in the texture's own format (laid out at the
    // texture's width) into level 0; a width or height of 0 means the texture's. False
    // for a format outside 1 to 10.
    bool UpdateData(const uint8_t* pixels, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

    // Loads one file, the reader chosen by the extension (case-insensitive).
    bool CreateFromFile(const String& path);
    bool CreateFromFileDDZ(const String& path);
    bool CreateFromFileDDS(const String& path);
    bool CreateFromFilePVR(const String& path);
    bool CreateFromFileJPG(const String& path);
    bool CreateFromFileTGA(const String& path);
    // BMP files are not read: always false.
    bool CreateFromFileBMP(const String& path);
    // The same readers over a whole file already in memory; path only names it in the
    // log.
    bool CreateFromDataDDZ(const uint8_t* data, uint32_t size, const char* path);
    bool CreateFromDataDDS(const uint8_t* data, uint32_t size, const char* path);
    bool CreateFromDataPVR(const uint8_t* data, uint32_t size, const char* path);
    bool CreateFromDataJPG(const uint8_t* data, uint32_t size);
    bool CreateFromDataTGA(const uint8_t* data, uint32_t size, const char* path);
    // Creates the texture from a decoded DDS description with dataSize bytes of data.
    bool CreateFromDDSHeader(const GFXTexture_DDSHeader* header, int dataSize);

    // Does nothing; true.
    bool AllocDeviceData() { return true; }
    // Does nothing; false.
    bool UpdateDeviceData() { return false; }
    // Releases the device object.
    void FreeDeviceData();
    // Completes a decode that has ended, releases the device object and empties the
    // texture; the usage stays.
    void Destroy();

    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    uint8_t GetUsage() const { return eUsage; }
    uint8_t GetFormat() const { return eFormat; }
    uint8_t GetMipmapCount() const { return iMipmapCount; }
    // Set when the card holds the texture on the 2D target, clear for the rectangle
    // target (a side that is not a power of two).
    bool IsPowerOfTwo() const { return bPowerOfTwo; }
    // True while a JPEG decode is still to be completed.
    bool IsPending() const { return pPendingDecoder != nullptr; }
    // The decoder of a pending JPEG (its thread may still run: only its settings are to
    // be read), null when none is pending.
    const ImageUtils::JPGDecompressor* GetPendingDecoder() const { return pPendingDecoder; }
    // The device's name of the texture (or render buffer), 0 when it has none, and 0
    // under another device's context than the one that made it.
    uint32_t GetHardwareHandle() const { return IsFromAnotherContext() ? 0 : iHardwareHandle; }
    uint32_t GetPixelBufferHandle() const { return IsFromAnotherContext() ? 0 : iPixelBufferHandle; }

    uint32_t ComputeDeviceMemoryUsed() const override;
    bool Load() override;
    bool Reload() override { return Load(); }
    // Textures are never written by the engine: false.
    bool Save() override { return false; }
    bool FinishLoading() override;

protected:
    ~GFXTexture() override;

private:
    // The current device when it is the one whose context made the handles. Under
    // another device's context, handles left from a context that is gone are forgotten.
    GFXDevice* GetHardwareDevice();
    // True when a device is current whose context did not make the handles.
    bool IsFromAnotherContext() const;
    // Format, size, mip count and handles back to nothing.
    void ClearFields();
    // Waits for a running JPEG decode, then completes it.
    void WaitForPendingDecode();
    bool CreateColor(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor, const uint8_t* pixels,
                     uint8_t dataFormat, bool allowCompression, uint8_t whiteFormat);
    bool CreateDepth(uint8_t format, uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor);
    // Opens a texture file whole in binary mode; false, silently, when it is not found.
    static bool OpenTextureFile(File& file, const String& path);
    // Checks a size against the current device before a reader allocates for it, with
    // CreateFromMemory's messages; false when CreateFromMemory would refuse it.
    static bool CheckDeviceLimits(uint32_t width, uint32_t height);
    // Load's two search orders over the path without its three-letter extension.
    bool LoadInPlayerOrder(String& path);
    bool LoadInEditorOrder(String& path);

    uint8_t eFormat = 0;
    uint8_t iMipmapCount = 0;
    bool bPowerOfTwo = true;
    uint8_t eUsage = 0;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint32_t iHardwareHandle = 0;
    uint32_t iPixelBufferHandle = 0;
    ImageUtils::JPGDecompressor* pPendingDecoder = nullptr;
    uint32_t iContextGeneration = 0; // of the device that made the handles
};

} // namespace Quarrion::EngineCore
