// Image writers (TGA, BMP, PPM; JPEG is with the other JPEG code) and the in-place
// transforms.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Quarrion::EngineCore
{

// ---------------------------------------------------------------------------------
// TGA writing

namespace
{

constexpr unsigned int kTGAWriterHeaderSize = 18;
constexpr uint8_t kTGAWriterTypeRaw = 2;
constexpr uint8_t kTGAWriterTypeRunLength = 10;
// A packet header keeps its count minus one in seven bits, 0 to 127, so 128 pixels is the most one
// packet can cover.
constexpr unsigned int kTGAMaxPacket = 128;

void AppendTGAPixel(Buffer& out, const unsigned char* pixel, unsigned int bytesPerPixel, bool blueFirst)
{
    // The pixel is copied because the source is const and may need reordering. The fourth byte is
    // read only for 4-byte pixels; with 3-byte pixels it belongs to the next pixel, or lies past
    // the end of the image.
    unsigned char bytes[4] = {pixel[0], pixel[1], pixel[2], static_cast<unsigned char>(bytesPerPixel > 3 ? pixel[3] : 0)};
    // TGA stores blue, green, red, so a red-first source has its outer two bytes exchanged; alpha
    // keeps its place.
    if (!blueFirst)
        std::swap(bytes[0], bytes[2]);
    out.AddData(bytesPerPixel, bytes);
}

// One row as run-length packets: runs of equal pixels (2 to 128) as run packets, the
// single pixels between them merged into literal packets of up to 128.
void AppendTGARunLengthRow(Buffer& out, const unsigned char* row, unsigned int width, unsigned int bytesPerPixel,
                           bool blueFirst, int32_t* runs)
{
    // First pass: each run's length goes to its first pixel's entry and 0 to the rest. With 3-byte
    // pixels A A A B C D D, runs becomes 3 0 0 1 1 2 0.
    for (unsigned int i = 0; i < width;)
    {
        unsigned int n = 1;
        // The bound on i + n is tested before the compare, so no pixel past the row is read.
        // Pixels are compared with the first of the run, and a run over 128 goes on as a new one.
        while (i + n < width && n < kTGAMaxPacket &&
               std::memcmp(row + (i + n) * bytesPerPixel, row + i * bytesPerPixel, bytesPerPixel) == 0)
            ++n;
        runs[i] = static_cast<int32_t>(n);
        for (unsigned int k = 1; k < n; ++k)
            runs[i + k] = 0;
        i += n;
    }
    // Second pass: neighbouring entries of 1 merge into one literal, marked by a negative count.
    // The example becomes 3 0 0 -2 0 2 0.
    for (unsigned int i = 0; i < width;)
    {
        if (runs[i] > 1)
        {
            i += static_cast<unsigned int>(runs[i]);
            continue;
        }
        unsigned int n = 1;
        // Only entries of exactly 1 join, so a literal stops before the next run, at the row's end
        // or at 128 pixels. Absorbed entries are cleared, leaving the count at the literal's first
        // pixel alone.
        while (i + n < width && n < kTGAMaxPacket && runs[i + n] == 1)
            runs[i + n++] = 0;
        runs[i] = -static_cast<int32_t>(n);
        i += n;
    }
    // Third pass: the sign picks the packet kind. The example gives header 130 and A, header 1
    // with B and C, then header 129 and D: 15 bytes instead of 21.
    for (unsigned int i = 0; i < width;)
    {
        const unsigned char* pixel = row + i * bytesPerPixel;
        if (runs[i] > 0)
        {
            // The high bit marks a run packet and the low bits hold the length minus one: 2 pixels
            // give 129, 128 pixels give 255. The pixel itself follows only once.
            unsigned char header = static_cast<unsigned char>(128 + runs[i] - 1);
            out.AddData(1, &header);
            AppendTGAPixel(out, pixel, bytesPerPixel, blueFirst);
            i += static_cast<unsigned int>(runs[i]);
            continue;
        }
        unsigned int n = static_cast<unsigned int>(-runs[i]);
        unsigned char header = static_cast<unsigned char>(n - 1);
        out.AddData(1, &header);
        for (unsigned int k = 0; k < n; ++k)
            AppendTGAPixel(out, pixel + k * bytesPerPixel, bytesPerPixel, blueFirst);
        i += n;
    }
}

// The whole TGA image: the 18-byte header, then the pixels, raw or run-length coded.
void BuildTGA(Buffer& out, unsigned int width, unsigned int height, unsigned int bytesPerPixel,
              const unsigned char* source, bool runLength, bool blueFirst)
{
    // Room for the worst case at once: growing by a pixel at a time copies the image
    // over and over.
    const uint64_t worstCase = kTGAWriterHeaderSize + static_cast<uint64_t>(height & 0xFFFF) *
                                                          ((width & 0xFFFF) * bytesPerPixel + ((width & 0xFFFF) + 127) / 128);
    // The bound is one header per 128 pixels on top of the raw bytes: a row of 300 3-byte pixels
    // needs at most 900 + 3. It is summed in 64 bits and reserved only when it fits the 32-bit
    // count.
    if (worstCase <= 0xFFFFFFFFu)
        out.Reserve(static_cast<uint32_t>(worstCase));
    // Fields not set below must be zero, and the initialiser sees to that. Byte 17 is one of them,
    // which in TGA places the first stored row at the bottom of the picture.
    unsigned char header[kTGAWriterHeaderSize] = {};
    header[2] = runLength ? kTGAWriterTypeRunLength : kTGAWriterTypeRaw;
    // Width and height are 16-bit, low byte first: 640 is stored as 128, 2.
    header[12] = static_cast<unsigned char>(width & 0xFF);
    header[13] = static_cast<unsigned char>((width >> 8) & 0xFF);
    header[14] = static_cast<unsigned char>(height & 0xFF);
    header[15] = static_cast<unsigned char>((height >> 8) & 0xFF);
    header[16] = static_cast<unsigned char>(bytesPerPixel * 8);
    out.AddData(kTGAWriterHeaderSize, header);
    // Cut to the same 16 bits the header holds, so that the amount of pixel data agrees with the
    // dimensions written there.
    const uint16_t rowWidth = static_cast<uint16_t>(width);
    const uint16_t rowCount = static_cast<uint16_t>(height);
    const size_t rowSize = static_cast<size_t>(rowWidth) * bytesPerPixel;
    if (!runLength)
    {
        // Blue-first pixels already have the file's byte order and go out in one block; others
        // pass through the per-pixel swap.
        if (blueFirst)
            out.AddData(static_cast<uint32_t>(rowSize * rowCount), source);
        else
            for (size_t i = 0; i < static_cast<size_t>(rowWidth) * rowCount; ++i)
                AppendTGAPixel(out, source + i * bytesPerPixel, bytesPerPixel, blueFirst);
        return;
    }
    int32_t* runs = nullptr;
    // One scratch array, an entry per pixel of a row, serves all rows in turn. Rows are coded
    // separately, so no packet crosses a row's end. A zero width has nothing to code and allocates
    // nothing.
    if (rowWidth == 0 || !Memory::AllocArray(runs, rowWidth, false, __FILE__, __LINE__, kMemoryCategoryDefault))
        return;
    for (uint16_t y = 0; y < rowCount; ++y)
        AppendTGARunLengthRow(out, source + y * rowSize, rowWidth, bytesPerPixel, blueFirst, runs);
    Memory::FreeArray(runs, false);
}

} // namespace

// Builds the file image in memory and copies it out. No capacity is passed in, so destination must
// have room for BuildTGA's worst case: 18 + 2 * 903 = 1824 bytes for a run-length coded 300 x 2
// image of 3-byte pixels. On false, destination and size are left untouched.
bool ImageUtils::CompressTGA(unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                             const unsigned char* source, unsigned char* destination, unsigned int& size,
                             bool runLength, bool blueFirst)
{
    if (!source || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    Buffer out;
    BuildTGA(out, width, height, bytesPerPixel, source, runLength, blueFirst);
    std::memcpy(destination, out.GetData(), out.GetDataSize());
    size = out.GetDataSize();
    return true;
}

bool ImageUtils::WriteTGA(const char* path, unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                          const unsigned char* source, bool runLength, bool blueFirst)
{
    // Checked before the file is opened, so a refused call does not touch an existing file.
    if (!source || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    File file;
    if (!path || !file.OpenForSave(path, true, width * height * bytesPerPixel + 82))
        return false;
    Buffer out;
    BuildTGA(out, width, height, bytesPerPixel, source, runLength, blueFirst);
    file.WriteBuffer(out.GetData(), 1, out.GetDataSize());
    return file.Close();
}


// ---------------------------------------------------------------------------------
// BMP and PPM writing

namespace
{
// The 14-byte file header plus the 40-byte information header; also the offset at which the pixels
// start.
constexpr uint32_t kBMPWriterHeaderSize = 54;
}

// Writes a 24-bit BMP from red-first pixels of 3 or 4 bytes; a fourth byte is dropped. The height
// is stored positive, which in BMP means that the first row written, source row 0, is the bottom
// one.
bool ImageUtils::WriteBMP(const char* path, unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                          const unsigned char* source)
{
    if (!path || !source || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    // Rows of B, G, R bytes, each padded to a multiple of 4 bytes.
    const uint64_t rowSize = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t(3);
    // For width 5, rowSize is (15 + 3) & ~3 = 16, one byte of it padding; a height of 2 then gives
    // 32 bytes of pixels and a file of 86.
    const uint64_t imageSize = rowSize * height;
    // The file stores its total size in 32 bits. The sum is made in 64 bits so that this test sees
    // an excess instead of a wrapped value.
    if (kBMPWriterHeaderSize + imageSize > UINT32_MAX)
    {
        Log::WarningF(kLogCategoryLoadSave, "BMP image too large (%ux%u) : '%s'", width, height, path);
        return false;
    }
    // The row buffer is obtained before the file is opened, so a failed allocation leaves the file
    // alone. With zero width row stays null and only the headers are written.
    unsigned char* row = nullptr;
    if (rowSize > 0 &&
        !(row = static_cast<unsigned char*>(Memory::OptimizedMalloc(static_cast<uint32_t>(rowSize),
                                                                    kMemoryCategoryTextures, __FILE__, __LINE__))))
        return false;
    File file;
    file.OpenForSave(path, true, static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(width) * height * 4 +
                                                                                kBMPWriterHeaderSize,
                                                                            UINT32_MAX)));
    // The casts fix the width of each field: 2 + 4 + 2 + 2 + 4 bytes, then 40 for the second
    // header. A changed type would shift every later field and make the pixel offset wrong.
    file << static_cast<unsigned short>(19778) << static_cast<unsigned int>(kBMPWriterHeaderSize + imageSize)
         << static_cast<unsigned short>(0) << static_cast<unsigned short>(0) << kBMPWriterHeaderSize
         << static_cast<unsigned int>(40) << static_cast<int>(width) << static_cast<int>(height)
         << static_cast<unsigned short>(1) << static_cast<unsigned short>(24) << static_cast<unsigned int>(0)
         << static_cast<unsigned int>(imageSize) << 0 << 0 << static_cast<unsigned int>(0)
         << static_cast<unsigned int>(0);
    for (unsigned int y = 0; y < height && row; ++y)
    {
        const unsigned char* pixel = source + static_cast<size_t>(y) * width * bytesPerPixel;
        for (unsigned int x = 0; x < width; ++x, pixel += bytesPerPixel)
        {
            row[x * 3] = pixel[2];
            row[x * 3 + 1] = pixel[1];
            row[x * 3 + 2] = pixel[0];
        }
        // The pixel loop never sets the padding, 0 to 3 bytes, so it is cleared here rather than
        // written from uninitialised memory.
        std::memset(row + static_cast<size_t>(width) * 3, 0, rowSize - static_cast<size_t>(width) * 3);
        file.WriteBuffer(row, 1, static_cast<uint32_t>(rowSize));
    }
    // The free takes the size as well, which must be the one passed to the allocation.
    if (row)
        Memory::OptimizedFree(row, static_cast<uint32_t>(rowSize));
    return file.Close();
}

// The bytes-per-pixel argument is ignored: source is read as tightly packed 3-byte pixels in red,
// green, blue order, and written unchanged.
bool ImageUtils::WritePPM(const char* path, unsigned int width, unsigned int height, unsigned int,
                          const unsigned char* source)
{
    if (!path || !source)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (!file)
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not open '%s' for writing", path);
        return false;
    }
    const size_t count = static_cast<size_t>(width) * height * 3;
    // The pixels are tried only once the header is out. An empty image has a count of 0, which
    // fwrite returns too, so it counts as written.
    bool written = std::fprintf(file, "P6\n%u %u\n255\n", width, height) > 0 &&
                   std::fwrite(source, 1, count, file) == count;
    // fclose stands first so that it runs even after a failed write. Its result matters, since
    // buffered bytes may reach the disk only here.
    written = std::fclose(file) == 0 && written;
    if (!written)
        Log::WarningF(kLogCategoryLoadSave, "Could not write '%s'", path);
    return written;
}

// ---------------------------------------------------------------------------------
// Transforms

void ImageUtils::ResampleRowSources(unsigned int sourceHeight, unsigned int destinationHeight, unsigned int row,
                                    unsigned int& first, unsigned int& second)
{
    first = second = 0;
    if (sourceHeight == 0 || destinationHeight == 0)
        return;
    // Exact halving averages separate pairs: row 3 reads rows 6 and 7. Doubling in 64 bits keeps a
    // large height from wrapping into a false match. This branch does not clamp, so row must be
    // below destinationHeight.
    if (sourceHeight == 2 * static_cast<uint64_t>(destinationHeight))
    {
        first = 2 * row;
        second = 2 * row + 1;
        return;
    }
    // The two rows from the mapped position; single-precision floats, so that every
    // row is the one Resample has always read.
    const float cy = static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight);
    const float fy = static_cast<float>(row) * cy;
    // The clamp keeps the second row inside the source at the lower edge. Enlarging 2 rows to 4,
    // row 3 maps to 1.5 and 2.5, and both end up as row 1.
    const auto mapped = [sourceHeight](float position) {
        return static_cast<unsigned int>(std::min<uint64_t>(static_cast<uint64_t>(position), sourceHeight - 1));
    };
    first = mapped(fy);
    second = mapped(fy + 1.0f);
}

// Makes one destination row from two source rows, which may be the same row. A null pointer or
// zero size leaves destination as it was.
void ImageUtils::ResampleRow(unsigned int sourceWidth, unsigned int bytesPerPixel, const unsigned char* first,
                             const unsigned char* second, unsigned int destinationWidth, unsigned char* destination)
{
    if (!first || !second || !destination || sourceWidth == 0 || destinationWidth == 0 || bytesPerPixel == 0)
        return;
    // Shared by all calls of average, which advance it byte by byte, so pixels must be produced
    // from left to right.
    unsigned char* out = destination;
    auto average = [&](size_t x0, size_t x1) {
        const unsigned char* a = first + x0 * bytesPerPixel;
        const unsigned char* b = first + x1 * bytesPerPixel;
        const unsigned char* c = second + x1 * bytesPerPixel;
        const unsigned char* d = second + x0 * bytesPerPixel;
        // The sum is an int of at most 1020, so it cannot overflow a byte before the shift. The
        // shift rounds down: 10, 11, 11, 11 give 43 >> 2 = 10.
        for (unsigned int k = 0; k < bytesPerPixel; ++k)
            *out++ = static_cast<unsigned char>((a[k] + b[k] + c[k] + d[k]) >> 2);
    };
    if (sourceWidth == 2 * static_cast<uint64_t>(destinationWidth))
    {
        for (size_t i = 0; i < destinationWidth; ++i)
            average(2 * i, 2 * i + 1);
        return;
    }
    // Any other ratio: the 2 x 2 source box at the mapped position, equal weights.
    const float cx = static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth);
    const auto mapped = [sourceWidth](float position) {
        return std::min(static_cast<size_t>(position), static_cast<size_t>(sourceWidth - 1));
    };
    // From 3 pixels to 2, cx is 1.5: pixel 0 reads columns 0 and 1, pixel 1 reads columns 1 and 2,
    // so boxes may overlap.
    for (size_t i = 0; i < destinationWidth; ++i)
    {
        const float fx = static_cast<float>(i) * cx;
        average(mapped(fx), mapped(fx + 1.0f));
    }
}

void ImageUtils::Resample(unsigned int sourceWidth, unsigned int sourceHeight, unsigned int bytesPerPixel,
                          const unsigned char* source, unsigned int destinationWidth, unsigned int destinationHeight,
                          unsigned char* destination, unsigned int sourceRowLength)
{
    if (!source || !destination || sourceWidth == 0 || sourceHeight == 0 || destinationWidth == 0 ||
        destinationHeight == 0 || bytesPerPixel == 0)
        return;
    // sourceRowLength is in pixels and counts only when longer than the width, so 0 means packed
    // rows. Width 100 with row length 128 and 4-byte pixels steps 512 bytes. Destination rows are
    // always packed.
    const size_t rowBytes = static_cast<size_t>(std::max(sourceWidth, sourceRowLength)) * bytesPerPixel;
    const size_t destinationRowBytes = static_cast<size_t>(destinationWidth) * bytesPerPixel;
    for (unsigned int j = 0; j < destinationHeight; ++j)
    {
        unsigned int first = 0;
        unsigned int second = 0;
        ResampleRowSources(sourceHeight, destinationHeight, j, first, second);
        ResampleRow(sourceWidth, bytesPerPixel, source + first * rowBytes, source + second * rowBytes,
                    destinationWidth, destination + j * destinationRowBytes);
    }
}

void ImageUtils::Rotate(unsigned int width, unsigned int height, unsigned int bytesPerPixel, unsigned char* pixels,
                        bool counterClockwise)
{
    const uint64_t size = static_cast<uint64_t>(width) * height * bytesPerPixel;
    // The allocation takes a 32-bit size; a larger image is left unrotated.
    if (!pixels || size == 0 || size > UINT32_MAX)
        return;
    // Writing in rotated order would overwrite pixels not yet read, so reading goes through a
    // copy. If it cannot be allocated, the image stays as it was.
    auto* copy = static_cast<unsigned char*>(
        Memory::OptimizedMalloc(static_cast<uint32_t>(size), kMemoryCategoryTextures, __FILE__, __LINE__));
    if (!copy)
        return;
    std::memcpy(copy, pixels, size);
    // The result is height pixels wide and width pixels high.
    unsigned char* out = pixels;
    for (size_t row = 0; row < width; ++row)
        for (size_t column = 0; column < height; ++column, out += bytesPerPixel)
        {
            // For width 3 and height 2 with rows 0 1 2 and 3 4 5, clockwise gives rows 3 0, 4 1, 5
            // 2, and counterclockwise gives 2 5, 1 4, 0 3.
            const size_t from = counterClockwise ? column * width + (width - 1 - row)
                                                 : (height - 1 - column) * width + row;
            std::memcpy(out, copy + from * bytesPerPixel, bytesPerPixel);
        }
    Memory::OptimizedFree(copy, static_cast<uint32_t>(size));
}

void ImageUtils::Flip(unsigned int width, unsigned int height, unsigned int bytesPerPixel, unsigned char* pixels,
                      bool vertical)
{
    if (!pixels)
        return;
    const size_t rowSize = static_cast<size_t>(width) * bytesPerPixel;
    // Halving the height leaves the middle row of an odd count in place: of 5 rows, 0 and 4 then 1
    // and 3 change places.
    if (vertical)
    {
        // Rows exchanged pairwise in place: nothing to allocate, so nothing can fail.
        for (size_t row = 0; row < height / 2; ++row)
            std::swap_ranges(pixels + row * rowSize, pixels + (row + 1) * rowSize,
                             pixels + (height - 1 - row) * rowSize);
        return;
    }
    for (size_t row = 0; row < height; ++row)
    {
        unsigned char* line = pixels + row * rowSize;
        // Whole pixels are exchanged, not single bytes, so the channel order within each pixel
        // survives.
        for (size_t j = 0; j < width / 2; ++j)
            std::swap_ranges(line + j * bytesPerPixel, line + (j + 1) * bytesPerPixel,
                             line + (width - 1 - j) * bytesPerPixel);
    }
}

} // namespace Quarrion::EngineCore
