// The TGA reader of GFXTexture: uncompressed (type 2) and run-length coded (type 10)
// true-colour images of 24 or 32 bits, shrunk to powers of two.
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureScratch.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kTGAFileHeaderSize = 18;
// Sides are signed 16-bit numbers in other readers: larger ones are refused.
constexpr uint32_t kTGAMaximumSide = 32767;
// A run-length packet of one pixel can stand for at most this many.
constexpr uint64_t kTGAMaximumRun = 128;

uint16_t ReadTGAU16(const uint8_t* data)
{
    // Low byte first, whatever the host's byte order: 0x2C, 0x01 reads as 0x012C, which is 300.
    return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

// The largest power of two not above side; 1 for 0.
uint32_t ShrinkTGASideToPowerOfTwo(uint32_t side)
{
    uint32_t power = 1;
    // For 300 the loop stops at 256, because 512 would exceed it; 256 itself stays 256. Sides are
    // limited to kTGAMaximumSide by the caller, so the doubling cannot overflow.
    while (power * 2 <= side)
        power *= 2;
    return power;
}

// Copies pixels stored B, G, R[, A] as R, G, B[, A].
void CopyTGAPixels(const uint8_t* source, uint8_t* destination, size_t count, uint32_t bytesPerPixel)
{
    // Source and destination must not be the same memory: the first assignment would overwrite the
    // blue value that the third one still has to read.
    for (size_t i = 0; i < count; ++i, source += bytesPerPixel, destination += bytesPerPixel)
    {
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
        if (bytesPerPixel == 4)
            destination[3] = source[3];
    }
}

} // namespace

// Decodes into destination, which must have room for width * height pixels at the header's depth.
// Image types other than 2 are all taken as run-length coded, so the caller has to filter the type
// first. After a false return the destination may be partly written.
bool GFXTexture_DecodeTGA(unsigned char* destination, const unsigned char* data, uint32_t dataSize,
                          const GFXTexture_TGAHeader* header)
{
    if (!destination || !header || (header->iPixelDepth != 24 && header->iPixelDepth != 32))
        return false;
    const uint32_t bytesPerPixel = header->iPixelDepth == 32 ? 4 : 3;
    const uint32_t width = header->iWidth;
    const uint32_t height = header->iHeight;
    const size_t pixelCount = size_t(width) * height;
    const bool topFirst = (header->iImageDescriptor & 0x20) != 0;
    // An image without pixels succeeds even with null data, and leaving here also keeps the row
    // arithmetic below away from a zero width or height.
    if (pixelCount == 0)
        return true;
    if (!data)
        return false;
    size_t at = 0;
    if (header->iImageType == 2)
    {
        // Only too little data is refused; bytes after the last pixel are ignored.
        if (dataSize < pixelCount * bytesPerPixel)
            return false;
        // The first stored row goes to the last destination row, the same reversed order that the
        // run-length branch produces, so both can share the orientation step at the end.
        for (size_t row = 0; row < height; ++row)
            CopyTGAPixels(data + row * width * bytesPerPixel,
                          destination + (height - 1 - row) * width * bytesPerPixel, width, bytesPerPixel);
    }
    else
    {
        // Packets go on across row ends, filling from the last row towards row 0.
        size_t written = 0;
        while (written < pixelCount)
        {
            if (at >= dataSize)
                return false;
            const uint8_t packet = data[at++];
            // The low seven bits hold the count less one and the top bit marks a run: 0x83 is one
            // pixel repeated 4 times, 0x02 is 3 separate pixels. Cutting the count to the pixels
            // still missing keeps a last packet that is too long from writing past the
            // destination.
            const size_t count = std::min<size_t>((packet & 0x7F) + 1, pixelCount - written);
            const bool run = (packet & 0x80) != 0;
            // A run stores a single pixel and a raw packet stores count of them. The subtraction
            // cannot wrap, since at never passes dataSize.
            if (dataSize - at < (run ? 1 : count) * bytesPerPixel)
                return false;
            for (size_t k = 0; k < count; ++k, ++written)
            {
                // For a 4 x 3 image, written = 5 gives row 3 - 1 - 1 = 1 and column 1.
                const size_t row = height - 1 - written / width;
                CopyTGAPixels(data + at, destination + (row * width + written % width) * bytesPerPixel, 1,
                              bytesPerPixel);
                // A raw packet advances per pixel, while a run keeps reading the same pixel and
                // steps over it once after the loop.
                if (!run)
                    at += bytesPerPixel;
            }
            if (run)
                at += bytesPerPixel;
        }
    }
    // The branches above have already reversed the stored rows, which suits an image whose
    // descriptor marks the first row as the top. Images without that bit are flipped in place to
    // end up in the same orientation.
    if (!topFirst)
        ImageUtils::Flip(width, height, bytesPerPixel, destination, true);
    return true;
}

bool GFXTexture::CreateFromFileTGA(const String& path)
{
    File file;
    return OpenTextureFile(file, path) &&
           CreateFromDataTGA(file.GetStream().GetData(), file.GetStream().GetDataSize(), path.GetBuffer());
}

bool GFXTexture::CreateFromDataTGA(const uint8_t* data, uint32_t size, const char* path)
{
    if (!data || size == 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "Null size image file : '%s'", path);
        return false;
    }
    GFXTexture_TGAHeader header;
    // A file shorter than the header skips this block and is refused below, because pixelsAt is
    // never less than the header size.
    if (size >= kTGAFileHeaderSize)
    {
        header.iIdentificationLength = data[0];
        header.iColorMapType = data[1];
        header.iImageType = data[2];
        std::memcpy(header.aColorMapSpecification, data + 3, 5);
        header.iXOrigin = ReadTGAU16(data + 8);
        header.iYOrigin = ReadTGAU16(data + 10);
        header.iWidth = ReadTGAU16(data + 12);
        header.iHeight = ReadTGAU16(data + 14);
        header.iPixelDepth = data[16];
        header.iImageDescriptor = data[17];
    }
    // The identification field, of up to 255 bytes, lies between header and pixels. No colour map
    // has to be skipped, as files with one are refused.
    const uint32_t pixelsAt = kTGAFileHeaderSize + header.iIdentificationLength;
    if (size < pixelsAt || (header.iImageType != 2 && header.iImageType != 10) || header.iColorMapType != 0 ||
        (header.iPixelDepth != 24 && header.iPixelDepth != 32) || header.iWidth == 0 || header.iHeight == 0 ||
        header.iWidth > kTGAMaximumSide || header.iHeight > kTGAMaximumSide)
    {
        Log::WarningF(kLogCategoryLoadSave, "Unknown image format : '%s'", path);
        return false;
    }
    // The offset is only reported: loading goes on and the origin is not applied.
    if (header.iXOrigin != 0 || header.iYOrigin != 0)
        Log::WarningF(kLogCategoryLoadSave, "TGA internal offset not supported, image wil be incorrect : '%s'", path);
    const uint32_t bytesPerPixel = header.iPixelDepth == 32 ? 4 : 3;
    const uint32_t pixelBytes = size - pixelsAt;
    const uint64_t pixelCount = uint64_t(header.iWidth) * header.iHeight;
    // Refused before anything is allocated for it: a file too short for its pixels.
    if ((header.iImageType == 2 && pixelBytes < pixelCount * bytesPerPixel) ||
        pixelCount > uint64_t(pixelBytes) * kTGAMaximumRun)
    {
        Log::WarningF(kLogCategoryLoadSave, "Truncated image file : '%s'", path);
        return false;
    }
    const uint32_t targetWidth = ShrinkTGASideToPowerOfTwo(header.iWidth);
    const uint32_t targetHeight = ShrinkTGASideToPowerOfTwo(header.iHeight);
    GFXTextureScratch target;
    uint8_t* pixels = target.Allocate(uint64_t(targetWidth) * targetHeight * bytesPerPixel);
    if (!pixels)
        return false;
    const uint8_t* stored = data + pixelsAt;
    // Sides that are already powers of two are decoded straight into the final buffer, which
    // spares a second allocation.
    if (targetWidth == header.iWidth && targetHeight == header.iHeight)
    {
        if (!GFXTexture_DecodeTGA(pixels, stored, pixelBytes, &header))
        {
            Log::WarningF(kLogCategoryLoadSave, "Truncated image file : '%s'", path);
            return false;
        }
    }
    else
    {
        Log::WarningF(kLogCategoryLoadSave, "Bad texture size (%dx%d) : '%s'", header.iWidth, header.iHeight, path);
        GFXTextureScratch image;
        // The picture is decoded at full size first, as the resampler needs all its pixels. A 300
        // x 200 image then shrinks to 256 x 128, each side on its own, so the proportions can
        // change.
        uint8_t* decoded = image.Allocate(pixelCount * bytesPerPixel);
        if (!decoded)
            return false;
        if (!GFXTexture_DecodeTGA(decoded, stored, pixelBytes, &header))
        {
            Log::WarningF(kLogCategoryLoadSave, "Truncated image file : '%s'", path);
            return false;
        }
        ImageUtils::Resample(header.iWidth, header.iHeight, bytesPerPixel, decoded, targetWidth, targetHeight, pixels,
                             0);
    }
    // Decoding has already put red first, so the plain RGB and RGBA formats fit. The pixels belong
    // to target and are freed when this function returns.
    return CreateFromMemory(bytesPerPixel == 4 ? kFormatRGBA : kFormatRGB, kUsageOrdinary,
                            static_cast<uint16_t>(targetWidth), static_cast<uint16_t>(targetHeight), pixels, 0, true,
                            0);
}

} // namespace Quarrion::EngineCore
