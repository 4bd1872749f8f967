// The DDS-family readers of GFXTexture: DDS files and DDZ texture files (a DDS header
// followed by one zlib stream of the pixel data).
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureScratch.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// The magic and the 124-byte header.
constexpr uint32_t kDDSFileHeaderSize = 128;
constexpr uint32_t kDDSFlagAlpha = 0x1;
constexpr uint32_t kDDSFlagFourCC = 0x4;
constexpr uint32_t kDDSFlagRGB = 0x40;

uint32_t ReadDDSU32(const uint8_t* data)
{
    return uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
}

uint32_t ClassifyDDSKind(const uint8_t* file)
{
    const uint32_t flags = ReadDDSU32(file + 80);
    const uint32_t bitCount = ReadDDSU32(file + 88);
    if (flags & kDDSFlagRGB)
    {
        if (!(flags & kDDSFlagAlpha) && bitCount == 24)
            return 6;
        if ((flags & kDDSFlagAlpha) && bitCount == 32)
            return 7;
        return 0;
    }
    if (!(flags & kDDSFlagFourCC))
        return 0;
    if (std::memcmp(file + 84, "DXT1", 4) == 0)
        return 1;
    if (std::memcmp(file + 84, "DXT3", 4) == 0)
        return 3;
    if (std::memcmp(file + 84, "DXT5", 4) == 0)
        return 5;
    return 0;
}

// The bytes of one level of width x height texels of a DDS kind.
uint64_t ComputeDDSLevelSize(uint32_t kind, uint32_t width, uint32_t height)
{
    if (kind == 6 || kind == 7)
        return uint64_t(width) * height * (kind == 6 ? 3 : 4);
    return uint64_t(std::max(1u, (width + 3) / 4)) * std::max(1u, (height + 3) / 4) * (kind == 1 ? 8 : 16);
}

// The bytes of every level of a DDS image, from its size, kind and level count (the
// levels a full chain can have at most).
uint64_t ComputeDDSDataSize(const GFXTexture_DDSHeader& header)
{
    uint32_t width = header.iWidth;
    uint32_t height = header.iHeight;
    uint64_t total = 0;
    for (uint32_t level = 0; level < header.iMipCount; ++level)
    {
        total += ComputeDDSLevelSize(header.iKind, width, height);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return total;
}

// Whether size bytes of pixel data hold at least the whole top level: a pitch field that
// disagrees with the levels leaves only smaller levels short, which are padded with
// zeros; data short of the top level is a file cut short and is refused with a warning.
bool HoldsDDSTopLevel(const GFXTexture_DDSHeader& header, uint64_t size, const char* path)
{
    if (size >= ComputeDDSLevelSize(header.iKind, header.iWidth, header.iHeight))
        return true;
    Log::WarningF(kLogCategoryLoadSave, "Truncated image file : '%s'", path);
    return false;
}

// Deflate expands a byte into at most this many: a zlib stream of n bytes cannot hold
// more than n times it.
constexpr uint64_t kZLIBLargestExpansion = 1032;

// Reads magic and header; 0 (after the warnings) when the file is refused, else the
// computed data size.
uint64_t ReadDDSFamilyHeader(const uint8_t* data, uint32_t size, const char* magic, const char* kindName,
                             const char* path, GFXTexture_DDSHeader& header)
{
    if (!data || size < kDDSFileHeaderSize)
        return 0;
    if (std::memcmp(data, magic, 4) != 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !", path,
                      kindName);
        return 0;
    }
    header.iKind = ClassifyDDSKind(data);
    if (header.iKind == 0)
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "The file \"%s\" doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !", path);
        return 0;
    }
    header.iHeight = ReadDDSU32(data + 12) & 0xFFFF;
    header.iWidth = ReadDDSU32(data + 16) & 0xFFFF;
    // No more levels than a full chain has.
    uint32_t chain = 1;
    for (uint32_t side = std::max(header.iWidth, header.iHeight); side > 1; side >>= 1)
        ++chain;
    header.iMipCount = std::clamp(ReadDDSU32(data + 28), 1u, chain);
    return ComputeDDSDataSize(header);
}

} // namespace

bool GFXTexture::CreateFromFileDDS(const String& path)
{
    File file;
    return OpenTextureFile(file, path) &&
           CreateFromDataDDS(file.GetStream().GetData(), file.GetStream().GetDataSize(), path.GetBuffer());
}

bool GFXTexture::CreateFromFileDDZ(const String& path)
{
    File file;
    return OpenTextureFile(file, path) &&
           CreateFromDataDDZ(file.GetStream().GetData(), file.GetStream().GetDataSize(), path.GetBuffer());
}

bool GFXTexture::CreateFromDataDDS(const uint8_t* data, uint32_t size, const char* path)
{
    GFXTexture_DDSHeader header;
    const uint64_t dataSize = ReadDDSFamilyHeader(data, size, "DDS ", "dds", path, header);
    if (dataSize == 0)
        return false;
    if (header.iWidth < 8 || header.iHeight < 8)
        Log::WarningF(kLogCategoryLoadSave,
                      "The file \"%s\" has a width and/or height smaller than 8, this may crash on some systems",
                      path);
    if (!CheckDeviceLimits(header.iWidth, header.iHeight))
        return false;
    // The pitch field may hold a row pitch rather than the level's size: the levels'
    // own size counts, and data the file lacks below its top level reads as zero.
    // Compressed levels that the file holds whole go to the device from the file's
    // bytes, which only the uncompressed kinds' byte swap would change.
    const uint32_t stored = size - kDDSFileHeaderSize;
    if (!HoldsDDSTopLevel(header, stored, path))
        return false;
    GFXTextureScratch buffer;
    if (stored >= dataSize && header.iKind != 6 && header.iKind != 7)
        header.pData = const_cast<uint8_t*>(data + kDDSFileHeaderSize);
    else if ((header.pData = buffer.Allocate(dataSize, stored < dataSize)))
        std::memcpy(header.pData, data + kDDSFileHeaderSize, static_cast<size_t>(std::min<uint64_t>(dataSize, stored)));
    else
        return false;
    return CreateFromDDSHeader(&header, static_cast<int>(dataSize));
}

bool GFXTexture::CreateFromDataDDZ(const uint8_t* data, uint32_t size, const char* path)
{
    GFXTexture_DDSHeader header;
    const uint64_t dataSize = ReadDDSFamilyHeader(data, size, "DDZ ", "ddz", path, header);
    if (dataSize == 0 || !CheckDeviceLimits(header.iWidth, header.iHeight))
        return false;
    // No buffer is made for a top level the stream is too short to hold, and a stream
    // that ends before the top level does is refused like a short DDS file.
    const uint32_t stored = size - kDDSFileHeaderSize;
    if (!HoldsDDSTopLevel(header, stored * kZLIBLargestExpansion, path))
        return false;
    GFXTextureScratch buffer;
    if (!(header.pData = buffer.Allocate(dataSize, true)))
        return false;
    uint32_t produced = static_cast<uint32_t>(dataSize);
    if (!Compressor::DecompressZLIB(data + kDDSFileHeaderSize, stored, header.pData, &produced) ||
        !HoldsDDSTopLevel(header, produced, path))
        return false;
    return CreateFromDDSHeader(&header, static_cast<int>(dataSize));
}

bool GFXTexture::CreateFromDDSHeader(const GFXTexture_DDSHeader* header, int dataSize)
{
    if (!header || !header->pData || dataSize < 0)
        return false;
    uint8_t format;
    switch (header->iKind)
    {
    case 1: format = kFormatDXT1; break;
    case 3: format = kFormatDXT3; break;
    case 5: format = kFormatDXT5; break;
    case 6: format = kFormatRGB; break;
    case 7: format = kFormatRGBA; break;
    default: return false;
    }
    if (header->iKind == 6 || header->iKind == 7)
    {
        // Stored blue first: swap blue and red in every level.
        const uint32_t step = header->iKind == 6 ? 3 : 4;
        for (uint32_t at = 0; at + step <= static_cast<uint32_t>(dataSize); at += step)
            std::swap(header->pData[at], header->pData[at + 2]);
    }
    return CreateFromMemory(format, kUsageOrdinary, static_cast<uint16_t>(header->iWidth),
                            static_cast<uint16_t>(header->iHeight), header->pData,
                            static_cast<uint8_t>(header->iMipCount & 0xFF), false, 0);
}

} // namespace Quarrion::EngineCore
