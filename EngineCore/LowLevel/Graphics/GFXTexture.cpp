/*
 * Turns pixels from memory or from image files into a texture or render buffer on the graphics
 * device and keeps the bookkeeping for it. Load tries a list of file types, and each creator shown
 * here ends in CreateFromMemory, which settles the stored format, converts or decodes the pixels,
 * builds the smaller levels and uploads the result. A pending JPEG takes a longer path:
 * FinishLoading is polled until the decoder's thread has ended and only then uploads its pixels.
 * The device handles, the context generation and the format, size and level fields are shared
 * state: they must still describe the old object when FreeDeviceData runs, so release comes before
 * any change to them.
 */
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils_Decompressors.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureScratch.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// One row per texture format: the size of a texel, and the ratio that turns a texel count into
// estimated bytes.
struct TextureFormatInfo
{
    uint8_t iTexelSize;
    // The top level's device memory is width x height x iNumerator / iDenominator.
    uint8_t iNumerator;
    uint8_t iDenominator;
};

// Indexed directly by the Format value, so the rows must stay in the enum's order and number
// exactly kFormatCount. A row left out at the end would be zero-filled, and its denominator of 0
// would make GetFormatMemoryEstimate divide by zero.
constexpr TextureFormatInfo kTextureFormats[GFXTexture::kFormatCount] = {
    {0, 0, 1}, {3, 3, 1}, {3, 3, 1}, {4, 4, 1}, {4, 4, 1}, {4, 4, 1}, {4, 4, 1}, {4, 4, 1},
    {4, 4, 1}, {4, 4, 1}, {4, 4, 1}, {0, 3, 8}, {0, 3, 4}, {0, 3, 4}, {4, 4, 1}, {3, 3, 1},
    {2, 2, 1}, {4, 4, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1},
};

bool IsTexturePowerOfTwo(uint32_t side)
{
    // A power of two has a single bit set, and subtracting 1 flips that bit and those below it: 64
    // & 63 is 0, while 96 & 95 leaves 64. Zero would pass the bit test, so it is ruled out first.
    return side != 0 && (side & (side - 1)) == 0;
}

// Levels of a full chain along one side: log2 + 1 for a power of two, 1 for 0, else 0.
uint8_t ChainLevelsOfSide(uint32_t side)
{
    if (side == 0)
        return 1;
    if (!IsTexturePowerOfTwo(side))
        return 0;
    // Counts the halvings down to 1, plus the top level itself: 256 gives 9 and 1 gives 1.
    uint8_t levels = 1;
    while (side > 1)
    {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Bytes per texel of the mip chain built from uncompressed data of a texture format.
uint32_t ChainTexelSize(uint8_t format)
{
    // Asked with the format the device will store, but answers for the pixels being uploaded. DXT1
    // therefore gives 3 and DXT5 gives 4, the sizes of the RGB and RGBA data they are compressed
    // from on upload. A result of 0 means that no chain is built.
    switch (format)
    {
    case 1: case 2: case 11: case 18: case 19: return 3;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 20: case 21: return 4;
    case 22: return 2;
    default: return 0;
    }
}

// Packs the smaller levels behind the top level of width x height texels.
void BuildTextureMipChain(uint8_t* levels, uint32_t width, uint32_t height, uint32_t bytesPerTexel, uint8_t count)
{
    // Each level is resampled from the one before it, and the caller must have sized the buffer
    // for all of them. A 4 x 2 RGB image fills bytes 0 to 23, its 2 x 1 level starts at 24 and its
    // 1 x 1 level at 30, so the chain ends at 33 bytes.
    uint8_t* previous = levels;
    for (uint8_t level = 1; level < count; ++level)
    {
        // The shorter side reaches 1 first and has to stay there while the longer one keeps
        // halving; without the clamp it would become 0 and the level would be empty.
        const uint32_t nextWidth = std::max(1u, width / 2);
        const uint32_t nextHeight = std::max(1u, height / 2);
        uint8_t* next = previous + size_t(width) * height * bytesPerTexel;
        ImageUtils::Resample(width, height, bytesPerTexel, previous, nextWidth, nextHeight, next, 0);
        previous = next;
        width = nextWidth;
        height = nextHeight;
    }
}

} // namespace

uint32_t GFXTexture::GetFormatTexelSize(uint8_t format)
{
    return format < kFormatCount ? kTextureFormats[format].iTexelSize : 0;
}

uint32_t GFXTexture::GetFormatMemoryEstimate(uint8_t format, uint32_t width, uint32_t height)
{
    if (format >= kFormatCount)
        return 0;
    // Multiplies before dividing, because the integer ratio alone would round to 0: a 4 x 4 DXT5
    // image gives 16 * 3 / 4 = 12.
    const TextureFormatInfo& info = kTextureFormats[format];
    return width * height * info.iNumerator / info.iDenominator;
}

bool GFXTexture::Create(Resource*& resource)
{
    // A Resource*& cannot bind to a GFXTexture*, hence the typed local. On failure the caller's
    // pointer becomes null.
    GFXTexture* texture = nullptr;
    const bool created = CreateEmpty(texture);
    resource = texture;
    return created;
}

bool GFXTexture::CreateEmpty(GFXTexture*& texture)
{
    texture = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXTexture();
    if (!texture)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture.");
    return texture != nullptr;
}

GFXTexture::~GFXTexture()
{
    Destroy();
}

// ---------------------------------------------------------------------------------
// Device objects

GFXDevice* GFXTexture::GetHardwareDevice()
{
    // With a different device current, the handles mean nothing to it and are dropped here. With
    // no device current at all they are kept, since their own context may become current again.
    GFXDevice* device = GFXDevice::GetCurrentDeviceOfContext(iContextGeneration);
    if (!device && GFXDevice::GetCurrentDevice())
    {
        iHardwareHandle = 0;
        iPixelBufferHandle = 0;
    }
    return device;
}

bool GFXTexture::IsFromAnotherContext() const
{
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    // Without a current device this is false, so the handle getters keep returning the stored
    // names.
    return device && device->GetContextGeneration() != iContextGeneration;
}

void GFXTexture::FreeDeviceData()
{
    if (iHardwareHandle == 0 && iPixelBufferHandle == 0)
        return;
    // This call may already zero the handles when the context is gone. The memory count is still
    // taken back below, since the object was counted when it was made.
    GFXDevice* device = GetHardwareDevice();
    // Usage decides which kind of object the handle names, so eUsage must still hold the value
    // from creation at this point.
    if (device && eUsage == kUsageDepthRenderBuffer)
        device->DestroyHardwareRenderBuffer(iHardwareHandle);
    else if (device)
        device->DestroyHardwareTexture2D(iHardwareHandle, iPixelBufferHandle);
    iHardwareHandle = 0;
    iPixelBufferHandle = 0;
    // Recomputes the amount from format, size and level count, so those fields must be unchanged
    // since AddDeviceAlloc or the running total drifts.
    Memory::RemoveDeviceAlloc(kMemoryCategoryTextures, ComputeDeviceMemoryUsed());
}

void GFXTexture::ClearFields()
{
    // Only overwrites the handles and releases nothing, so a live device object must go through
    // FreeDeviceData first. The usage and the context generation are left as they are.
    eFormat = 0;
    iMipmapCount = 0;
    iWidth = 0;
    iHeight = 0;
    iHardwareHandle = 0;
    iPixelBufferHandle = 0;
    bPowerOfTwo = true;
}

void GFXTexture::WaitForPendingDecode()
{
    if (!pPendingDecoder)
        return;
    // The decoder's destructor waits for its thread; the pixels are not needed any more.
    Memory::Free(pPendingDecoder, true);
}

void GFXTexture::Destroy()
{
    // The decode is discarded, not turned into a texture. FreeDeviceData has to precede
    // ClearFields because it needs the handles and the size.
    WaitForPendingDecode();
    FreeDeviceData();
    ClearFields();
}

uint32_t GFXTexture::ComputeDeviceMemoryUsed() const
{
    // Each further level counts as a quarter of the one above, rounded down: 4 x 4 RGBA with three
    // levels gives 64 + 16 + 4 = 84, plus the base class's share.
    uint32_t term = GetFormatMemoryEstimate(eFormat, iWidth, iHeight);
    uint32_t total = term;
    for (uint8_t level = 1; level < iMipmapCount; ++level)
    {
        term >>= 2;
        total += term;
    }
    return total + Resource::ComputeDeviceMemoryUsed();
}

// ---------------------------------------------------------------------------------
// Creation

bool GFXTexture::CreateFromMemory(uint8_t format, uint8_t usage, uint16_t width, uint16_t height,
                                  const uint8_t* pixels, uint8_t mipCount, bool allowCompression,
                                  uint32_t borderColor)
{
    GFXDevice* device = GFXDevice::GetCurrentDevice();
    if (!device)
    {
        Log::Warning(kLogCategoryNone, "Graphic device not initialized");
        return false;
    }
    const GFXDevice::Caps& caps = device->GetCaps();
    const bool powerOfTwo = IsTexturePowerOfTwo(width) && IsTexturePowerOfTwo(height);
    bPowerOfTwo = powerOfTwo;
    if (!CheckDeviceLimits(width, height))
        return false;

    // A creator called again on a made texture gives its old device object back first.
    FreeDeviceData();
    eFormat = format;
    iWidth = width;
    iHeight = height;
    eUsage = usage;
    // The longer side sets the chain length: 256 x 64 gives max(9, 7) = 9 levels.
    if (mipCount == 0)
        mipCount = std::max(ChainLevelsOfSide(width), ChainLevelsOfSide(height));
    // This also overrides a count the caller gave, and it catches mixed sizes: 256 x 100 gives 9
    // above, yet must end with a single level.
    if (!pixels || !powerOfTwo || !caps.bMipmapFiltering)
        mipCount = 1;
    iMipmapCount = mipCount;

    // The uploaded data and its format.
    GFXTextureScratch converted;
    // From here on eFormat is what the device stores, while data and dataFormat describe what is
    // handed to it. The two formats differ when the device compresses during the upload.
    const uint8_t* data = pixels;
    uint8_t dataFormat = format;
    // Widened before multiplying, because 16-bit sides are promoted to int, where 50000 x 50000
    // would overflow.
    const uint64_t texels = uint64_t(width) * height;
    // Twice the top level is enough for any chain. The worst case is a side of 1, where the levels
    // only halve: 8 x 1 takes 8 + 4 + 2 + 1 = 15 texels, under 16.
    const uint32_t chainFactor = mipCount > 1 ? 2 : 1;
    const uint8_t preferredRGB = static_cast<uint8_t>(caps.iPreferredRGBFormat);
    const uint8_t preferredRGBA = static_cast<uint8_t>(caps.iPreferredRGBAFormat);
    if (pixels && (format == kFormatRGB || format == kFormatRGBA))
    {
        // The pixels stay uncompressed here; only the stored format changes, and the device is
        // given both formats.
        if (caps.bTextureCompression && allowCompression && powerOfTwo && caps.bCompressOnUpload)
            eFormat = format == kFormatRGB ? kFormatDXT1 : kFormatDXT5;
        else
        {
            const uint8_t preferred = format == kFormatRGB ? preferredRGB : preferredRGBA;
            // Converting is a preference, not a need: if the allocation or the conversion fails,
            // the caller's pixels go up in their own format. The buffer is then released because
            // the mip step takes an existing scratch buffer as a sign that the image is already in
            // it.
            if (preferred != format &&
                converted.Allocate(texels * GetFormatTexelSize(preferred) * chainFactor) &&
                ImageUtils::Convert(width, height, pixels, ImageUtils::PixelFormat(format), converted.GetData(),
                                    ImageUtils::PixelFormat(preferred)))
            {
                data = converted.GetData();
                dataFormat = preferred;
                eFormat = preferred;
            }
            else
                converted.Release();
        }
    }
    else if (pixels && !caps.bTextureCompression && format >= kFormatDXT1 && format <= kFormatDXT5)
    {
        // The device cannot take DXT data, so the top level is decoded here and smaller levels are
        // rebuilt from it rather than read from the source.
        const bool rgb = format == kFormatDXT1;
        const uint8_t decoded = rgb ? kFormatRGB : kFormatRGBA;
        const uint8_t preferred = rgb ? preferredRGB : preferredRGBA;
        // The conversion below reads and writes this same buffer, so it must hold the larger of
        // the two layouts. Decoding to 3-byte RGB for a device that prefers a 4-byte format needs
        // 4 bytes per texel.
        if (!converted.Allocate(texels * std::max(GetFormatTexelSize(decoded), GetFormatTexelSize(preferred)) *
                                chainFactor))
        {
            Log::WarningF(kLogCategoryNone, "Could not allocate memory for texture (%dx%d)", width, height);
            return false;
        }
        if (format == kFormatDXT1)
            ImageUtils::DecompressDXT1(width, height, pixels, converted.GetData());
        else if (format == kFormatDXT3)
            ImageUtils::DecompressDXT3(width, height, pixels, converted.GetData());
        else
            ImageUtils::DecompressDXT5(width, height, pixels, converted.GetData());
        data = converted.GetData();
        dataFormat = decoded;
        if (preferred != decoded &&
            ImageUtils::Convert(width, height, data, ImageUtils::PixelFormat(decoded), converted.GetData(),
                                ImageUtils::PixelFormat(preferred)))
            dataFormat = preferred;
        eFormat = dataFormat;
    }

    // The mip chain, for uncompressed data.
    const uint32_t chainTexelSize = ChainTexelSize(eFormat);
    // Data that is still compressed skips this step, and any smaller levels must then already
    // follow the top one in the caller's data.
    if (data && dataFormat < kFormatDXT1 && mipCount > 1 && chainTexelSize != 0)
    {
        // Without a scratch buffer, data still points at the caller's pixels, which are const and
        // need hold only the top level. They are copied into a buffer with room for the chain
        // behind them.
        if (!converted.GetData())
        {
            if (!converted.Allocate(uint64_t(texels) * chainTexelSize * 2))
            {
                Log::WarningF(kLogCategoryNone, "Could not allocate memory for texture (%dx%d)", width, height);
                return false;
            }
            std::memcpy(converted.GetData(), data, static_cast<size_t>(texels * chainTexelSize));
            data = converted.GetData();
        }
        BuildTextureMipChain(converted.GetData(), width, height, chainTexelSize, mipCount);
    }

    // Ties the handles about to be made to this context; GetHardwareDevice and the getters compare
    // against it later.
    iContextGeneration = device->GetContextGeneration();
    bool created;
    if (usage == kUsageDepthRenderBuffer)
        created = device->CreateHardwareRenderBuffer(iHardwareHandle, eFormat, width, height);
    else
        created = device->CreateHardwareTexture2D(iHardwareHandle, eFormat, width, height, mipCount, usage, data,
                                                  dataFormat, iPixelBufferHandle, GFXColor(borderColor));
    if (!created)
    {
        // Nothing was counted for this object yet, so emptying the fields is enough and no
        // RemoveDeviceAlloc is due.
        ClearFields();
        bPowerOfTwo = powerOfTwo;
        eUsage = 0;
        return false;
    }
    // Counted only now, when eFormat and the level count are final, so that FreeDeviceData later
    // subtracts the same amount.
    Memory::AddDeviceAlloc(kMemoryCategoryTextures, ComputeDeviceMemoryUsed());
    return true;
}

bool GFXTexture::CreateColor(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor,
                             const uint8_t* pixels, uint8_t dataFormat, bool allowCompression, uint8_t whiteFormat)
{
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    // These usages ignore the pixels and dataFormat arguments. The format follows the device's
    // preference, so it can differ from whiteFormat; with no device, whiteFormat is passed on and
    // CreateFromMemory refuses the call.
    if (usage == kUsageStreamed || usage == kUsageRenderTarget)
    {
        uint8_t preferred = whiteFormat;
        if (device)
            preferred = static_cast<uint8_t>(whiteFormat == kFormatRGBA ? device->GetCaps().iPreferredRGBAFormat
                                                                        : device->GetCaps().iPreferredRGBFormat);
        return CreateFromMemory(preferred, usage, width, height, nullptr, 0, false, borderColor);
    }
    if (usage != kUsageOrdinary)
        return false;
    // A level count of 1 is passed, so colour textures made this way have no smaller levels.
    if (pixels)
        return CreateFromMemory(dataFormat, usage, width, height, pixels, 1, allowCompression, borderColor);
    GFXTextureScratch white;
    if (!white.Allocate(uint64_t(width) * height * GetFormatTexelSize(whiteFormat)))
        return false;
    // Bytes of 255 set each channel to its maximum, alpha included, which gives opaque white.
    std::memset(white.GetData(), 255, size_t(width) * height * GetFormatTexelSize(whiteFormat));
    return CreateFromMemory(whiteFormat, usage, width, height, white.GetData(), 1, allowCompression, borderColor);
}

bool GFXTexture::CreateColor32(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor,
                               const uint8_t* pixels, uint8_t dataFormat, bool allowCompression)
{
    // Differs from CreateColor24 only in the last argument, which selects the preferred RGBA or
    // RGB format and the layout of the white fill.
    return CreateColor(width, height, usage, borderColor, pixels, dataFormat, allowCompression, kFormatRGBA);
}

bool GFXTexture::CreateColor24(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor,
                               const uint8_t* pixels, uint8_t dataFormat, bool allowCompression)
{
    return CreateColor(width, height, usage, borderColor, pixels, dataFormat, allowCompression, kFormatRGB);
}

bool GFXTexture::CreateDepth(uint8_t format, uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor)
{
    // The range covers streamed, render target and depth render buffer and relies on their
    // consecutive enum values.
    if (usage >= kUsageStreamed && usage <= kUsageDepthRenderBuffer)
        return CreateFromMemory(format, usage, width, height, nullptr, 0, false, borderColor);
    if (usage != kUsageOrdinary)
        return false;
    GFXTextureScratch white;
    const uint64_t size = uint64_t(width) * height * GetFormatTexelSize(format);
    if (!white.Allocate(size))
        return false;
    // An ordinary depth texture starts with all bytes at 255; a 64 x 64 one in the 24-bit format
    // takes 64 * 64 * 3 = 12288 bytes. The compression flag passed next has no effect, as it is
    // read only for RGB and RGBA.
    std::memset(white.GetData(), 255, static_cast<size_t>(size));
    return CreateFromMemory(format, usage, width, height, white.GetData(), 1, true, borderColor);
}

bool GFXTexture::CreateDepth32(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor)
{
    return CreateDepth(kFormatDepth32, width, height, usage, borderColor);
}

bool GFXTexture::CreateDepth24(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor)
{
    return CreateDepth(kFormatDepth24, width, height, usage, borderColor);
}

bool GFXTexture::CreateDepth16(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor)
{
    return CreateDepth(kFormatDepth16, width, height, usage, borderColor);
}

bool GFXTexture::UpdateData(const uint8_t* pixels, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    // The pixels must be in eFormat, which creation may have changed from the format asked for, so
    // callers should consult GetFormat first. A texture stored as DXT is refused here even if it
    // was made from plain RGB.
    if (eFormat < kFormatRGB || eFormat > kFormatABGR2)
        return false;
    // Zero stands for the texture's whole side, not for what remains after x.
    if (width == 0)
        width = iWidth;
    if (height == 0)
        height = iHeight;
    GFXDevice* device = GetHardwareDevice();
    // Only level 0 is written; smaller levels are not rebuilt. iWidth is passed as the row length
    // of the source, so a narrow rectangle still comes from full-width rows.
    return device && device->UpdateHardwareTexture2D(iHardwareHandle, 0, x, y, width, height, iWidth, pixels,
                                                     eFormat, iPixelBufferHandle);
}

// ---------------------------------------------------------------------------------
// Files

bool GFXTexture::FinishLoading()
{
    if (!pPendingDecoder)
        return true;
    // False means "ask again later". Once the thread has ended the answer is true, even if the
    // decode or the upload failed, so the caller does not poll forever.
    if (pPendingDecoder->IsRunning())
        return false;
    // A decode that failed (damaged data, or the library out of memory) leaves the
    // texture without an image rather than showing pixels that were never decoded.
    if (pPendingDecoder->HasDecoded())
        CreateFromMemory(kFormatRGB, kUsageOrdinary, static_cast<uint16_t>(pPendingDecoder->GetWidth()),
                         static_cast<uint16_t>(pPendingDecoder->GetHeight()), pPendingDecoder->GetPixels(), 0, true, 0);
    else
        Log::WarningF(kLogCategoryLoadSave, "Texture '%s' : its JPEG image could not be decoded, it stays empty",
                      GetName().GetBuffer());
    // Freed only after CreateFromMemory has read the pixels, which the decoder holds.
    Memory::Free(pPendingDecoder, true);
    return true;
}

bool GFXTexture::Load()
{
    // A reload starts from nothing: a decode under way is dropped and the old device object
    // released before any file is tried, so a failed load leaves the texture empty.
    WaitForPendingDecode();
    FreeDeviceData();
    ClearFields();
    String path;
    if (!BuildLoadPath("ddz", path))
        return false;
    // Cuts the three letters but keeps the dot, so "wall.ddz" becomes "wall." and each reader's
    // extension can be appended.
    path = path.Left(path.GetLength() - 3);
    const bool loaded = Kernel::GetInstance()->GetMode() == Kernel::kModePlayer ? LoadInPlayerOrder(path)
                                                                                : LoadInEditorOrder(path);
    if (loaded)
        return true;
    String folder;
    // The warning shows only the part after the last slash, or the full name when there is no such
    // part.
    String file;
    if (!GetName().SplitAfterLastSlash(folder, file, false) || file.IsEmpty())
        file = GetName();
    Log::WarningF(kLogCategoryLoadSave, "Could not load texture '%s'", file.GetBuffer());
    return false;
}

bool GFXTexture::LoadInPlayerOrder(String& stem)
{
    // The first reader to succeed ends the search, so a .ddz hides every other file of the same
    // name.
    return CreateFromFileDDZ(stem + "ddz") || CreateFromFileDDS(stem + "dds") || CreateFromFilePVR(stem + "pvr") ||
           CreateFromFileJPG(stem + "jpg") || CreateFromFileTGA(stem + "tga");
}

bool GFXTexture::LoadInEditorOrder(String& stem)
{
    const String tga = stem + "tga";
    const String dds = stem + "dds";
    FileUtils::FileTime tgaTime;
    FileUtils::FileTime ddsTime;
    // The .dds goes first only when both files exist and the .tga is strictly older; equal times
    // favour the .tga. If that .dds fails to load, the normal order below still runs. No .pvr is
    // tried here.
    if (FileUtils::FileExists(tga) && FileUtils::FileExists(dds) && FileUtils::GetFileLastWriteTime(tga, tgaTime) &&
        FileUtils::GetFileLastWriteTime(dds, ddsTime) && FileUtils::CompareFileTime(tgaTime, ddsTime) < 0 &&
        CreateFromFileDDS(dds))
        return true;
    return CreateFromFileTGA(tga) || CreateFromFileJPG(stem + "jpg") || CreateFromFileDDS(dds) ||
           CreateFromFileDDZ(stem + "ddz");
}

bool GFXTexture::CreateFromFile(const String& path)
{
    const uint32_t length = path.GetLength();
    // The fourth byte stays 0 and ends the string. Only the last three characters count, so
    // "photo.jpeg" yields "PEG" and is reported as unknown, as is a path shorter than three
    // characters.
    char extension[4] = {};
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // plain char can hold for non-ASCII letters.
    if (length >= 3)
        for (uint32_t i = 0; i < 3; ++i)
            extension[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path.GetBuffer()[length - 3 + i])));
    if (std::strcmp(extension, "DDZ") == 0)
        return CreateFromFileDDZ(path);
    if (std::strcmp(extension, "DDS") == 0)
        return CreateFromFileDDS(path);
    if (std::strcmp(extension, "PVR") == 0)
        return CreateFromFilePVR(path);
    if (std::strcmp(extension, "TGA") == 0)
        return CreateFromFileTGA(path);
    if (std::strcmp(extension, "BMP") == 0)
        return CreateFromFileBMP(path);
    if (std::strcmp(extension, "JPG") == 0)
        return CreateFromFileJPG(path);
    Log::Warning(kLogCategoryLoadSave, "Unknown texture file format");
    return false;
}

bool GFXTexture::OpenTextureFile(File& file, const String& path)
{
    return file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false);
}

bool GFXTexture::CheckDeviceLimits(uint32_t width, uint32_t height)
{
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    if (!device)
    {
        Log::Warning(kLogCategoryNone, "Graphic device not initialized");
        return false;
    }
    const GFXDevice::Caps& caps = device->GetCaps();
    // Both sides must be powers of two to count as such; 256 x 100 takes the other route, and so
    // does a side of 0. A size over the limit is refused without a log message.
    if (IsTexturePowerOfTwo(width) && IsTexturePowerOfTwo(height))
        return width <= caps.iMaxTextureSize && height <= caps.iMaxTextureSize;
    if (!caps.bNonPowerOfTwoTextures && !caps.bTextureRectangle)
    {
        Log::Warning(kLogCategoryNone, "Graphic device does not support non power of two textures");
        return false;
    }
    // Full support for other sizes takes precedence over rectangle textures. With limits of 4096
    // and 2048, a 3000 x 100 image passes on the first kind of device and fails on one that has
    // only rectangles.
    const uint32_t limit = caps.bNonPowerOfTwoTextures ? caps.iMaxTextureSize : caps.iMaxTextureRectangleSize;
    return width <= limit && height <= limit;
}

bool GFXTexture::CreateFromFileBMP(const String&)
{
    return false;
}

} // namespace Quarrion::EngineCore
