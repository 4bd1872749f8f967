// Image header readers and the decoders of TGA, DDS (DXT1/3/5), BMP and PVRTC data.
// The JPEG code is in ImageUtils_JPG.cpp, the writers and transforms in
// ImageUtils_Writers.cpp, the pixel layouts in ImageUtils_Pixels.cpp.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/PVRTCDecoder.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// The fixed part of the header. A variable ID field of data[0] bytes follows it, so pixel data
// starts at 18 + data[0], not at 18.
constexpr unsigned int kTGAHeaderSize = 18;
// Uncompressed true-colour data. DecompressTGA reads data of each other type as run-length
// packets.
constexpr uint8_t kTGATypeRaw = 2;
// Magic, header size, flags, height, width.
constexpr unsigned int kDDSHeaderFieldsSize = 20;
// Magic and the whole DDS header.
constexpr unsigned int kDDSHeaderSize = 128;
// Bits of the pixel-format flags at offset 80 of the header. ReadHeaderInfosDDS tests the RGB bit
// before the FourCC bit, so RGB wins when both are set.
constexpr uint32_t kDDSFlagAlphaPixels = 0x1;
constexpr uint32_t kDDSFlagFourCC = 0x4;
constexpr uint32_t kDDSFlagRGB = 0x40;
// Also the offset of the first block of pixel data, since DecompressPVR starts decoding right
// after the header.
constexpr unsigned int kPVRHeaderSize = 52;
// The 14-byte file header plus the 40-byte info header. This is only the least size accepted; the
// pixels start at the offset stored in the file header.
constexpr unsigned int kBMPHeaderSize = 54;

// Little-endian, built byte by byte, so the result does not depend on the host's byte order and
// data may be unaligned. The caller makes sure that two bytes are there.
uint16_t ReadU16(const unsigned char* data)
{
    return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

uint32_t ReadU32(const unsigned char* data)
{
    // Each byte is widened to 32 bits before its shift: a byte promoted to int and shifted by 24
    // could reach the sign bit.
    return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

// Opens the file whole; false (with a warning for an empty file) when it has no data.
bool OpenImageFile(File& file, const char* path)
{
    // On success the file stays open and the caller must close it once it has finished with the
    // stream's data.
    if (!path || !file.OpenForLoad(path, true, "", false, nullptr, false))
        return false;
    if (file.GetStream().GetDataSize() == 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "Null size image file : '%s'", path);
        file.Close();
        return false;
    }
    return true;
}

void WarnTruncated(const char* path)
{
    Log::WarningF(kLogCategoryLoadSave, "Truncated image header : '%s'", path);
}

// DDS and DDZ share the start of their header; only the magic differs.
bool ReadDDSFamilyHeader(const char* path, const char* magic, const char* kindName, unsigned int& width,
                         unsigned int& height)
{
    File file;
    if (!OpenImageFile(file, path))
        return false;
    // Both fields are read from the stream's buffer before Close. Width and height are left
    // untouched on every failing path.
    const unsigned char* data = file.GetStream().GetData();
    const uint32_t size = file.GetStream().GetDataSize();
    bool result = false;
    // The length is tested first so that memcmp never reads past a file shorter than the magic.
    // The magic is four characters, including its trailing space.
    if (size < 4 || std::memcmp(data, magic, 4) != 0)
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !", path, kindName);
    else if (size < kDDSHeaderFieldsSize)
        WarnTruncated(path);
    else
    {
        // Height is stored before width, the reverse of the parameter order.
        height = ReadU32(data + 12);
        width = ReadU32(data + 16);
        result = true;
    }
    file.Close();
    return result;
}

// Bytes of the top level of a DDS image of the given kind.
uint64_t DDSTopLevelSize(unsigned int format, uint64_t width, uint64_t height)
{
    // Partial blocks count as whole ones: a 5x5 image has 2 x 2 blocks, which is 32 bytes as DXT1
    // and 64 bytes as DXT3 or DXT5.
    const uint64_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    switch (format)
    {
    case ImageUtils::kPixelFormatRGB:
        return width * height * 3;
    case ImageUtils::kPixelFormatARGB:
        return width * height * 4;
    case ImageUtils::kImageFormatDXT1:
        return blocks * 8;
    default:
        return blocks * 16;
    }
}

// Swaps the first and third byte of each pixel: B, G, R[, A] into R, G, B[, A].
void CopyBlueFirstPixels(const unsigned char* from, unsigned char* to, size_t count, unsigned int bytesPerPixel)
{
    // The two buffers must not overlap: to[0] is written before from[0] is read, so an in-place
    // call would lose the first byte. Any pixel size other than 4 copies three bytes, while both
    // pointers still advance by bytesPerPixel.
    for (size_t i = 0; i < count; ++i, from += bytesPerPixel, to += bytesPerPixel)
    {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        if (bytesPerPixel == 4)
            to[3] = from[3];
    }
}

// ---- S3TC blocks

// A 5-6-5 colour expanded by shifting (low bits zero).
void ExpandDXTColour(uint16_t value, unsigned char* rgb)
{
    // Full white, 0xFFFF, becomes 248, 252, 248 rather than 255 in each channel, because the top
    // bits are not repeated in the low ones.
    rgb[0] = static_cast<unsigned char>((value >> 11) << 3);
    rgb[1] = static_cast<unsigned char>(((value >> 5) & 63) << 2);
    rgb[2] = static_cast<unsigned char>((value & 31) << 3);
}

// The four colours of a colour block. DXT1 blocks whose first colour is not above the
// second use the three-colour table: the midpoint and black.
void BuildDXTColourTable(const unsigned char* block, bool allowThreeColours, unsigned char table[4][3])
{
    // The end points are compared as packed 16-bit values, not channel by channel, because their
    // order is what selects the table in a DXT1 block.
    const uint16_t c0 = ReadU16(block);
    const uint16_t c1 = ReadU16(block + 2);
    ExpandDXTColour(c0, table[0]);
    ExpandDXTColour(c1, table[1]);
    // Equal end points count as "not above", so they select the three-colour table. DXT3 and DXT5
    // pass false for allowThreeColours and get four colours whatever the order.
    const bool fourColours = !allowThreeColours || c0 > c1;
    for (int k = 0; k < 3; ++k)
    {
        const unsigned int a = table[0][k];
        const unsigned int b = table[1][k];
        if (fourColours)
        {
            // Adding 1 before dividing by 3 rounds to nearest. With end points 248 and 0 the two
            // steps are 497 / 3 = 165 and 249 / 3 = 83.
            table[2][k] = static_cast<unsigned char>((2 * a + b + 1) / 3);
            table[3][k] = static_cast<unsigned char>((a + 2 * b + 1) / 3);
        }
        else
        {
            table[2][k] = static_cast<unsigned char>((a + b) / 2);
            table[3][k] = 0;
        }
    }
}

// The 16 alphas of a DXT5 alpha block: two end points, then 3-bit indices.
void DecodeDXT5Alpha(const unsigned char* block, unsigned char alpha[16])
{
    // The end points keep places 0 and 1 of the table; the branches below fill places 2 to 7.
    unsigned int table[8] = {block[0], block[1]};
    const unsigned int a0 = table[0];
    const unsigned int a1 = table[1];
    // The order of the end points selects the mode. Above: six steps between them, so 255 and 0
    // give (6 * 255 + 3) / 7 = 219 at place 2. Equal or below: four steps, so 0 and 255 give (255
    // + 2) / 5 = 51 at place 2, and the last two places are fixed at 0 and 255.
    if (a0 > a1)
        for (unsigned int i = 1; i <= 6; ++i)
            table[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    else
    {
        for (unsigned int i = 1; i <= 4; ++i)
            table[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    // Bytes 2 to 7 form one 48-bit little-endian number. The loop starts at the highest byte, so
    // byte 2 ends up lowest and pixel n has its index at bits 3n to 3n + 2, even where these cross
    // a byte boundary.
    uint64_t indices = 0;
    for (int k = 5; k >= 0; --k)
        indices = (indices << 8) | block[2 + k];
    for (int n = 0; n < 16; ++n)
        alpha[n] = static_cast<unsigned char>(table[(indices >> (3 * n)) & 7]);
}

// The 16 alphas of a DXT3 block: 4 bits each, scaled by 17.
void DecodeDXT3Alpha(const unsigned char* block, unsigned char alpha[16])
{
    // Even pixels take the low half of a byte and odd pixels the high half. The factor 17 maps 15
    // to exactly 255 and 8 to 136.
    for (int n = 0; n < 16; ++n)
        alpha[n] = static_cast<unsigned char>(((block[n / 2] >> (4 * (n % 2))) & 0xF) * 17);
}

// Used as a template argument, so that block size, pixel size and the alpha decoder are settled at
// compile time and not tested for each block.
enum class DXTKind
{
    kDXT1,
    kDXT3,
    kDXT5,
};

// Decodes the blocks row after row; pixels of a block outside the image are skipped.
template <DXTKind K>
void DecodeDXTBlocks(unsigned int width, unsigned int height, const unsigned char* blocks, unsigned char* out)
{
    // A DXT1 block holds colour only and decodes to 3 bytes per pixel. The other kinds put 8 bytes
    // of alpha in front of the colour and decode to 4 bytes per pixel.
    constexpr unsigned int blockSize = K == DXTKind::kDXT1 ? 8 : 16;
    constexpr unsigned int bytesPerPixel = K == DXTKind::kDXT1 ? 3 : 4;
    // Rounded up so that the edge blocks are read too: a width of 5 takes two blocks, and only the
    // first column of the second one is written.
    const unsigned int blocksWide = (width + 3) / 4;
    const unsigned int blocksHigh = (height + 3) / 4;
    for (unsigned int by = 0; by < blocksHigh; ++by)
        for (unsigned int bx = 0; bx < blocksWide; ++bx, blocks += blockSize)
        {
            // Stays unset for DXT1, which never reads it.
            unsigned char alpha[16];
            if constexpr (K == DXTKind::kDXT3)
                DecodeDXT3Alpha(blocks, alpha);
            else if constexpr (K == DXTKind::kDXT5)
                DecodeDXT5Alpha(blocks, alpha);
            // The colour part is the last 8 bytes of the block: offset 0 for DXT1, offset 8 for
            // DXT3 and DXT5.
            const unsigned char* colourBlock = blocks + blockSize - 8;
            unsigned char table[4][3];
            BuildDXTColourTable(colourBlock, K == DXTKind::kDXT1, table);
            // Two bits per pixel, with the block's top-left pixel in the lowest bits. Pixel n = 4
            // * y + x is the same numbering the alpha arrays use.
            const uint32_t indices = ReadU32(colourBlock + 4);
            for (unsigned int y = 0; y < 4; ++y)
            {
                const size_t row = static_cast<size_t>(by) * 4 + y;
                // Rows and columns only grow inside a block, so the first one outside the image
                // ends the loop. The block pointer still moves on by a whole block.
                if (row >= height)
                    break;
                for (unsigned int x = 0; x < 4; ++x)
                {
                    const size_t column = static_cast<size_t>(bx) * 4 + x;
                    if (column >= width)
                        break;
                    const unsigned int n = 4 * y + x;
                    // The output is tightly packed, with no padding between rows.
                    unsigned char* pixel = out + (row * width + column) * bytesPerPixel;
                    std::memcpy(pixel, table[(indices >> (2 * n)) & 3], 3);
                    if constexpr (K != DXTKind::kDXT1)
                        pixel[3] = alpha[n];
                }
            }
        }
}

// ---- PVR

bool IsPVRTCTwoBitType(unsigned char pixelType)
{
    // Both codes are handled alike: they select the two-bit block layout when the data size is
    // worked out and when it is decoded.
    return pixelType == 12 || pixelType == 24;
}

bool IsPVRTCFourBitType(unsigned char pixelType)
{
    return pixelType == 13 || pixelType == 25;
}

} // namespace

// ---------------------------------------------------------------------------------
// Header readers

bool ImageUtils::ReadHeaderInfosTGA(const char* path, unsigned int& width, unsigned int& height,
                                    unsigned int& bytesPerPixel)
{
    File file;
    if (!OpenImageFile(file, path))
        return false;
    // The overload for data in memory does the reading. With an opened, non-empty file it fails
    // only when the header is too short, hence the warning below.
    bool result = ReadHeaderInfosTGA(file.GetStream().GetData(), file.GetStream().GetDataSize(), width, height,
                                     bytesPerPixel);
    if (!result)
        WarnTruncated(path);
    file.Close();
    return result;
}

bool ImageUtils::ReadHeaderInfosTGA(const unsigned char* data, unsigned int size, unsigned int& width,
                                    unsigned int& height, unsigned int& bytesPerPixel)
{
    if (!data || size < kTGAHeaderSize)
        return false;
    // Only the size and depth fields are read; neither the image type nor the depth is checked
    // here. The division truncates, so a depth of 15 bits reports 1 byte per pixel.
    width = ReadU16(data + 12);
    height = ReadU16(data + 14);
    bytesPerPixel = data[16] / 8u;
    return true;
}

bool ImageUtils::ReadHeaderInfosDDS(const char* path, unsigned int& width, unsigned int& height, unsigned int&)
{
    // The last parameter is never written, because the shared reader stops before the pixel
    // format. Callers must not rely on it after this call.
    return ReadDDSFamilyHeader(path, "DDS ", "dds", width, height);
}

bool ImageUtils::ReadHeaderInfosDDZ(const char* path, unsigned int& width, unsigned int& height, unsigned int&)
{
    return ReadDDSFamilyHeader(path, "DDZ ", "ddz", width, height);
}

bool ImageUtils::ReadHeaderInfosDDS(const unsigned char* data, unsigned int size, unsigned int& width,
                                    unsigned int& height, unsigned int& bytesPerPixel, unsigned int& format,
                                    unsigned int& mipCount)
{
    if (!data || size < kDDSHeaderSize || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    const uint32_t flags = ReadU32(data + 80);
    const uint32_t bitCount = ReadU32(data + 88);
    const unsigned char* fourCC = data + 84;
    // Zero means that no supported layout matched. The results go into locals first, so the
    // caller's variables keep their values when the header is refused.
    unsigned int kind = 0;
    unsigned int bytes = 0;
    if (flags & kDDSFlagRGB)
    {
        // The alpha flag and the bit count must agree: 32 bits without the alpha flag, or 24 bits
        // with it, is refused.
        if ((flags & kDDSFlagAlphaPixels) && bitCount == 32)
            kind = kPixelFormatARGB, bytes = 4;
        else if (!(flags & kDDSFlagAlphaPixels) && bitCount == 24)
            kind = kPixelFormatRGB, bytes = 3;
    }
    else if (flags & kDDSFlagFourCC)
    {
        // The byte count describes the decoded pixel, not the stored data: DXT1 decodes without
        // alpha to 3 bytes, DXT3 and DXT5 to 4.
        if (std::memcmp(fourCC, "DXT1", 4) == 0)
            kind = kImageFormatDXT1, bytes = 3;
        else if (std::memcmp(fourCC, "DXT3", 4) == 0)
            kind = kImageFormatDXT3, bytes = 4;
        else if (std::memcmp(fourCC, "DXT5", 4) == 0)
            kind = kImageFormatDXT5, bytes = 4;
    }
    if (kind == 0)
        return false;
    height = ReadU32(data + 12);
    width = ReadU32(data + 16);
    // A stored count of 0 becomes 1, since the top level is there in any case.
    mipCount = std::max<uint32_t>(ReadU32(data + 28), 1);
    format = kind;
    bytesPerPixel = bytes;
    return true;
}

bool ImageUtils::ReadHeaderInfosDDS(const unsigned char* data, unsigned int size, unsigned int& width,
                                    unsigned int& height, unsigned int& bytesPerPixel)
{
    unsigned int format = 0;
    unsigned int mipCount = 0;
    return ReadHeaderInfosDDS(data, size, width, height, bytesPerPixel, format, mipCount);
}

bool ImageUtils::ReadHeaderInfosJPG(const char* path, unsigned int& width, unsigned int& height)
{
    File file;
    if (!OpenImageFile(file, path))
        return false;
    // The overload for data in memory parses the markers; a failure is passed on without a warning
    // from here.
    bool result = ReadHeaderInfosJPG(file.GetStream().GetData(), file.GetStream().GetDataSize(), width, height);
    file.Close();
    return result;
}

bool ImageUtils::ReadHeaderInfosPVR(const char* path, unsigned int& width, unsigned int& height,
                                    unsigned int& bytesPerPixel)
{
    File file;
    if (!OpenImageFile(file, path))
        return false;
    unsigned int format = 0;
    unsigned int mipCount = 0;
    bool result = ReadHeaderInfosPVR(file.GetStream().GetData(), file.GetStream().GetDataSize(), width, height,
                                     bytesPerPixel, format, mipCount);
    if (!result)
        WarnTruncated(path);
    file.Close();
    return result;
}

bool ImageUtils::ReadHeaderInfosPVR(const unsigned char* data, unsigned int size, unsigned int& width,
                                    unsigned int& height, unsigned int& bytesPerPixel, unsigned int& format,
                                    unsigned int& mipCount)
{
    if (!data || size < kPVRHeaderSize)
        return false;
    height = ReadU32(data + 4);
    width = ReadU32(data + 8);
    mipCount = std::max<uint32_t>(ReadU32(data + 12), 1);
    // The alpha channel's bit mask: any bit set means the image has alpha, which selects the
    // format and the decoded pixel size of 4 instead of 3.
    const bool alpha = ReadU32(data + 40) != 0;
    bytesPerPixel = alpha ? 4 : 3;
    // Any type that is not a two-bit one gets a four-bit format here. DecompressPVR therefore
    // checks the pixel type itself before decoding.
    if (IsPVRTCTwoBitType(data[16]))
        format = alpha ? kImageFormatPVRTC2Alpha : kImageFormatPVRTC2;
    else
        format = alpha ? kImageFormatPVRTC4Alpha : kImageFormatPVRTC4;
    return true;
}

bool ImageUtils::ReadHeaderInfosPVR(const unsigned char* data, unsigned int size, unsigned int& width,
                                    unsigned int& height, unsigned int& bytesPerPixel)
{
    unsigned int format = 0;
    unsigned int mipCount = 0;
    return ReadHeaderInfosPVR(data, size, width, height, bytesPerPixel, format, mipCount);
}

// ---------------------------------------------------------------------------------
// DDS and DXT

bool ImageUtils::DecompressDDS(const unsigned char* data, unsigned int size, unsigned int, unsigned int,
                               unsigned char* out)
{
    // The sides come from the data's own header and the caller's are ignored, so out must hold
    // header width * height * bytesPerPixel bytes.
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int bytesPerPixel = 0;
    unsigned int format = 0;
    unsigned int mipCount = 0;
    if (!out || !ReadHeaderInfosDDS(data, size, width, height, bytesPerPixel, format, mipCount))
    {
        Log::WarningF(kLogCategoryLoadSave, "DDS data is not R8G8B8, A8R8G8B8, DXT1, DXT3 or DXT5");
        return false;
    }
    // Block-compressed kinds go through functions with 16-bit sides. The limit below keeps the
    // casts in the switch from cutting off high bits.
    const bool compressed = format != kPixelFormatRGB && format != kPixelFormatARGB;
    // The DXT decoders take 16-bit sides.
    if (compressed && (width > 0xFFFF || height > 0xFFFF))
    {
        Log::WarningF(kLogCategoryLoadSave, "DDS image too large (%ux%u)", width, height);
        return false;
    }
    const uint64_t needed = DDSTopLevelSize(format, width, height);
    // The subtraction cannot wrap, because ReadHeaderInfosDDS has refused data shorter than the
    // header. Only the top level is counted and decoded; smaller mip levels behind it are ignored.
    if (size - kDDSHeaderSize < needed)
    {
        Log::WarningF(kLogCategoryLoadSave, "Truncated DDS data: %u bytes for a %ux%u image", size - kDDSHeaderSize,
                      width, height);
        return false;
    }
    const unsigned char* pixels = data + kDDSHeaderSize;
    switch (format)
    {
    case kPixelFormatRGB:
    case kPixelFormatARGB:
        CopyBlueFirstPixels(pixels, out, static_cast<size_t>(width) * height, bytesPerPixel);
        return true;
    case kImageFormatDXT1:
        return DecompressDXT1(static_cast<unsigned short>(width), static_cast<unsigned short>(height), pixels, out);
    case kImageFormatDXT3:
        return DecompressDXT3(static_cast<unsigned short>(width), static_cast<unsigned short>(height), pixels, out);
    default:
        return DecompressDXT5(static_cast<unsigned short>(width), static_cast<unsigned short>(height), pixels, out);
    }
}

bool ImageUtils::DecompressDXT1(unsigned short width, unsigned short height, const unsigned char* blocks,
                                unsigned char* out)
{
    // The blocks must cover ((width + 3) / 4) * ((height + 3) / 4) * 8 bytes and out must hold
    // width * height * 3. DecompressDDS checks the block data before calling. DXT3 and DXT5 need
    // 16 bytes per block and 4 per pixel.
    DecodeDXTBlocks<DXTKind::kDXT1>(width, height, blocks, out);
    return true;
}

bool ImageUtils::DecompressDXT3(unsigned short width, unsigned short height, const unsigned char* blocks,
                                unsigned char* out)
{
    DecodeDXTBlocks<DXTKind::kDXT3>(width, height, blocks, out);
    return true;
}

bool ImageUtils::DecompressDXT5(unsigned short width, unsigned short height, const unsigned char* blocks,
                                unsigned char* out)
{
    DecodeDXTBlocks<DXTKind::kDXT5>(width, height, blocks, out);
    return true;
}

bool ImageUtils::DecompressDDZ(const unsigned char*, unsigned int, unsigned int, unsigned int, unsigned char*)
{
    Log::WarningF(kLogCategoryLoadSave, "DDZ data is not decoded from memory");
    return false;
}

// ---------------------------------------------------------------------------------
// TGA

bool ImageUtils::DecompressTGA(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                               unsigned char* out)
{
    // The caller's sides must equal the header's, since out was sized from them. Refusing zero
    // also protects the division by width in the run-length path.
    if (!data || size < kTGAHeaderSize || width == 0 || height == 0 || !out || ReadU16(data + 12) != width ||
        ReadU16(data + 14) != height)
        return false;
    // Callers size the output by the header's depth / 8: only 3 and 4 bytes decode.
    if (data[16] != 24 && data[16] != 32)
    {
        Log::WarningF(kLogCategoryLoadSave, "TGA pixel depth %u is not 24 or 32", data[16]);
        return false;
    }
    const unsigned int bytesPerPixel = data[16] / 8u;
    // This bit says that the file stores its top row first. Either way the output has the bottom
    // row first.
    const bool topFirst = (data[17] & 0x20) != 0;
    const size_t pixelCount = static_cast<size_t>(width) * height;
    // Skips the ID field. The result can be up to 273 and so lie past the end of short data, which
    // is why at is compared with size before any subtraction.
    size_t at = kTGAHeaderSize + data[0];
    if (data[2] == kTGATypeRaw)
    {
        if (at > size || size - at < pixelCount * bytesPerPixel)
            return false;
        for (size_t row = 0; row < height; ++row)
        {
            // Bottom-first files keep their row order; top-first files are turned over while
            // copying.
            const size_t targetRow = topFirst ? height - 1 - row : row;
            CopyBlueFirstPixels(data + at + row * width * bytesPerPixel, out + targetRow * width * bytesPerPixel,
                                width, bytesPerPixel);
        }
        return true;
    }
    // Run-length packets fill the rows from the last one towards row 0; a packet may go
    // on into the next row.
    size_t written = 0;
    while (written < pixelCount)
    {
        if (at >= size)
            return false;
        const unsigned char header = data[at++];
        // The low seven bits hold the count minus one, so a packet covers 1 to 128 pixels: 0x83 is
        // a run of four equal pixels, 0x03 is four separate ones. The clamp cuts a last packet
        // that would go past the end of the image.
        const size_t count = std::min<size_t>((header & 0x7F) + 1, pixelCount - written);
        const bool run = (header & 0x80) != 0;
        // A run stores one pixel however long it is; a raw packet stores one for each of its
        // pixels. A failure here leaves the pixels written so far in out.
        if (at > size || size - at < (run ? 1 : count) * bytesPerPixel)
            return false;
        for (size_t k = 0; k < count; ++k, ++written)
        {
            // For a 4 x 3 image, the pixel with written = 5 goes to row 3 - 1 - 1 = 1, column 1.
            const size_t row = height - 1 - written / width;
            CopyBlueFirstPixels(data + at, out + (row * width + written % width) * bytesPerPixel, 1, bytesPerPixel);
            // Raw packets move to the next stored pixel each time. A run keeps reading the same
            // one and steps over it after the loop.
            if (!run)
                at += bytesPerPixel;
        }
        if (run)
            at += bytesPerPixel;
    }
    // The loop has put the file's first row last, which is already right for top-first data.
    // Bottom-first data has to be turned over to match the raw branch.
    if (!topFirst)
        Flip(width, height, bytesPerPixel, out, true);
    return true;
}

// ---------------------------------------------------------------------------------
// BMP

bool ImageUtils::DecompressBMP(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                               unsigned char* out)
{
    if (!data || !out || width == 0 || height == 0 || size < kBMPHeaderSize || data[0] != 'B' || data[1] != 'M')
        return false;
    // Read as signed because BMP marks top-down rows with a negative height. Such images are
    // refused here.
    const int32_t headerWidth = static_cast<int32_t>(ReadU32(data + 18));
    const int32_t headerHeight = static_cast<int32_t>(ReadU32(data + 22));
    if (headerWidth <= 0 || headerHeight <= 0 || static_cast<unsigned int>(headerWidth) != width ||
        static_cast<unsigned int>(headerHeight) != height)
        return false;
    const uint16_t bitCount = ReadU16(data + 28);
    const uint32_t compression = ReadU32(data + 30);
    if (compression != 0 || bitCount != 24)
    {
        Log::WarningF(kLogCategoryLoadSave, "BMP data is not uncompressed 24-bit (compression %u, %u bits)",
                      compression, bitCount);
        return false;
    }
    // The image-size field may be 0 for uncompressed data: the rows' own size counts.
    const uint64_t pixelRowSize = static_cast<uint64_t>(width) * 3;
    // Stored rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and
    // 16 stored, a width of 4 gives 12 and no padding.
    const uint64_t rowSize = (pixelRowSize + 3) & ~uint64_t(3);
    const uint32_t offset = ReadU32(data + 10);
    // Testing the offset first keeps size - offset from wrapping. The padding of the last row must
    // be present as well.
    if (offset > size || size - offset < rowSize * height)
    {
        Log::WarningF(kLogCategoryLoadSave, "Truncated BMP data: %u bytes for a %ux%u image", size, width, height);
        return false;
    }
    // Source rows advance by the padded size and output rows by the pixel size, so the padding is
    // dropped.
    for (size_t row = 0; row < height; ++row)
        std::memcpy(out + row * pixelRowSize, data + offset + row * rowSize, pixelRowSize);
    Flip(width, height, 3, out, true);
    return true;
}

// ---------------------------------------------------------------------------------
// PVR

bool ImageUtils::DecompressPVR(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                               unsigned char* out)
{
    unsigned int headerWidth = 0;
    unsigned int headerHeight = 0;
    unsigned int bytesPerPixel = 0;
    if (!out || !ReadHeaderInfosPVR(data, size, headerWidth, headerHeight, bytesPerPixel) || headerWidth != width ||
        headerHeight != height || width == 0 || height == 0)
        return false;
    const unsigned char pixelType = data[16];
    if (!IsPVRTCTwoBitType(pixelType) && !IsPVRTCFourBitType(pixelType))
    {
        Log::WarningF(kLogCategoryLoadSave, "PVR pixel type %u is not PVRTC", pixelType);
        return false;
    }
    const bool twoBit = IsPVRTCTwoBitType(pixelType);
    // A result of 0 is taken to mean that the sides cannot be decoded, so it must be tested before
    // the comparison with the data size.
    const uint64_t needed = Platform::GetPVRTCDataSize(width, height, twoBit);
    // Memory takes 32-bit sizes, so the RGBA image must fit in one: 32768 x 16384 passes, 32768 x
    // 32768 is exactly one byte too many. The limit also holds for images with alpha, which need
    // no temporary buffer.
    const uint64_t rgbaSize = static_cast<uint64_t>(width) * height * 4;
    if (needed == 0 || rgbaSize > UINT32_MAX)
    {
        Log::WarningF(kLogCategoryLoadSave, "PVRTC image sides are not powers of two (%ux%u)", width, height);
        return false;
    }
    if (size - kPVRHeaderSize < needed)
    {
        Log::WarningF(kLogCategoryLoadSave, "Truncated PVRTC data: %u bytes for a %ux%u image", size - kPVRHeaderSize,
                      width, height);
        return false;
    }
    const unsigned char* blocks = data + kPVRHeaderSize;
    // The decoder writes four bytes per pixel. With alpha this is the caller's layout, so it can
    // write straight into out.
    if (bytesPerPixel == 4)
        return Platform::DecompressPVRTC(blocks, twoBit, width, height, out);
    // Without alpha, out has room for only three bytes per pixel, so the image is decoded into a
    // temporary RGBA buffer and then converted.
    auto* rgba = static_cast<unsigned char*>(
        Memory::OptimizedMalloc(static_cast<uint32_t>(rgbaSize), kMemoryCategoryDefault, __FILE__, __LINE__));
    if (!rgba)
        return false;
    // Conversion is skipped when decoding fails. The result is kept in a variable so that the
    // buffer is freed on both outcomes.
    const bool decoded = Platform::DecompressPVRTC(blocks, twoBit, width, height, rgba) &&
                         Convert(width, height, rgba, kPixelFormatRGBA, out, kPixelFormatRGB);
    // The size passed here must be the one given to the allocation.
    Memory::OptimizedFree(rgba, static_cast<uint32_t>(rgbaSize));
    return decoded;
}

} // namespace Quarrion::EngineCore
