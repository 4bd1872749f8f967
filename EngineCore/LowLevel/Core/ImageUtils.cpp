#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace Quarrion::EngineCore
{

namespace
{
constexpr unsigned int kTGAHeaderSize = 18;
// Magic, header size, flags, height, width.
constexpr unsigned int kDDSHeaderFieldsSize = 20;

uint16_t ReadU16(const unsigned char* data)
{
    return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

uint32_t ReadU32(const unsigned char* data)
{
    return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

// Opens the file whole; false (with a warning for an empty file) when it has no data.
bool OpenImageFile(File& file, const char* path)
{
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
    const unsigned char* data = file.GetStream().GetData();
    const uint32_t size = file.GetStream().GetDataSize();
    bool result = false;
    if (size < 4 || std::memcmp(data, magic, 4) != 0)
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !", path, kindName);
    else if (size < kDDSHeaderFieldsSize)
        WarnTruncated(path);
    else
    {
        height = ReadU32(data + 12);
        width = ReadU32(data + 16);
        result = true;
    }
    file.Close();
    return result;
}

// The JPEG library reports fatal errors here: jump back into the reading function.
struct JPEGErrorManager
{
    jpeg_error_mgr oStandard;
    jmp_buf oReturnPoint;
};

// The library's warnings on damaged data go to the engine's log instead of the
// standard error stream. A fatal error is not reported: the caller's failure is.
void my_output_message(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    Log::WarningF(kLogCategoryLoadSave, "JPEG: %s", text);
}

void my_error_exit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
    longjmp(manager->oReturnPoint, 1);
}

// A source over a buffer in memory. When the library wants more than the buffer
// holds it gets an end-of-image marker, and skips stop at the end, so no read ever
// passes the buffer.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void jpeg_memory_init_source(j_decompress_ptr)
{
}

boolean jpeg_memory_fill_input_buffer(j_decompress_ptr info)
{
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof(kEndOfImage);
    return TRUE;
}

void jpeg_memory_skip_input_data(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    if (static_cast<unsigned long>(count) > source->bytes_in_buffer)
    {
        jpeg_memory_fill_input_buffer(info);
        return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void jpeg_memory_term_source(j_decompress_ptr)
{
}

bool jpeg_memory_src(j_decompress_ptr info, jpeg_source_mgr* source, unsigned int size, const unsigned char* data)
{
    if (!info || !source)
        return false;
    source->init_source = jpeg_memory_init_source;
    source->fill_input_buffer = jpeg_memory_fill_input_buffer;
    source->skip_input_data = jpeg_memory_skip_input_data;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = jpeg_memory_term_source;
    source->next_input_byte = data;
    source->bytes_in_buffer = size;
    info->src = source;
    return true;
}

// Kept free of objects with destructors: a library error leaves it by longjmp.
bool ReadJPEGHeader(const unsigned char* data, unsigned int size, unsigned int& width, unsigned int& height)
{
    jpeg_decompress_struct info;
    JPEGErrorManager errors;
    jpeg_source_mgr source;
    // Zeroed so that an error inside the creation destroys nothing that is not there.
    std::memset(&info, 0, sizeof(info));
    info.err = jpeg_std_error(&errors.oStandard);
    errors.oStandard.error_exit = my_error_exit;
    errors.oStandard.output_message = my_output_message;
    if (setjmp(errors.oReturnPoint))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_memory_src(&info, &source, size, data);
    bool result = false;
    if (jpeg_read_header(&info, FALSE) > 0 &&
        (info.jpeg_color_space == JCS_RGB || info.jpeg_color_space == JCS_YCbCr))
    {
        width = info.image_width;
        height = info.image_height;
        result = true;
    }
    jpeg_destroy_decompress(&info);
    return result;
}
} // namespace

bool ImageUtils::ReadHeaderInfosTGA(const char* path, unsigned int& width, unsigned int& height,
                                    unsigned int& bytesPerPixel)
{
    File file;
    if (!OpenImageFile(file, path))
        return false;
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
    width = ReadU16(data + 12);
    height = ReadU16(data + 14);
    bytesPerPixel = data[16] / 8u;
    return true;
}

bool ImageUtils::ReadHeaderInfosDDS(const char* path, unsigned int& width, unsigned int& height, unsigned int&)
{
    return ReadDDSFamilyHeader(path, "DDS ", "dds", width, height);
}

bool ImageUtils::ReadHeaderInfosDDZ(const char* path, unsigned int& width, unsigned int& height, unsigned int&)
{
    return ReadDDSFamilyHeader(path, "DDZ ", "ddz", width, height);
}

bool ImageUtils::ReadHeaderInfosJPG(const char* path, unsigned int& width, unsigned int& height)
{
    File file;
    if (!OpenImageFile(file, path))
        return false;
    bool result = ReadHeaderInfosJPG(file.GetStream().GetData(), file.GetStream().GetDataSize(), width, height);
    file.Close();
    return result;
}

bool ImageUtils::ReadHeaderInfosJPG(const unsigned char* data, unsigned int size, unsigned int& width,
                                    unsigned int& height)
{
    if (!data || size == 0)
        return false;
    return ReadJPEGHeader(data, size, width, height);
}

// ---------------------------------------------------------------------------------
// R5G6B5

bool ImageUtils::DecompressR5G6B5(unsigned int width, unsigned int height, unsigned int step,
                                  const unsigned short* source, unsigned char* destination)
{
    const uint64_t count = static_cast<uint64_t>(width) * height;
    for (uint64_t i = 0; i < count; ++i)
    {
        const unsigned short value = source[i];
        unsigned char* pixel = destination + i * step;
        pixel[0] = static_cast<unsigned char>((value >> 11) << 3);
        pixel[1] = static_cast<unsigned char>(((value >> 5) & 63) << 2);
        pixel[2] = static_cast<unsigned char>((value & 31) << 3);
    }
    return true;
}

// ---------------------------------------------------------------------------------
// TGA writing

namespace
{

constexpr uint8_t kTGATypeRaw = 2;
constexpr uint8_t kTGATypeRunLength = 10;
constexpr unsigned int kTGAMaxPacket = 128;

void AppendTGAPixel(Buffer& out, const unsigned char* pixel, unsigned int bytesPerPixel, bool blueFirst)
{
    unsigned char bytes[4] = {pixel[0], pixel[1], pixel[2], static_cast<unsigned char>(bytesPerPixel > 3 ? pixel[3] : 0)};
    if (!blueFirst)
        std::swap(bytes[0], bytes[2]);
    out.AddData(bytesPerPixel, bytes);
}

// One row as run-length packets: runs of equal pixels (2 to 128) as run packets, the
// single pixels between them merged into literal packets of up to 128.
void AppendTGARunLengthRow(Buffer& out, const unsigned char* row, unsigned int width, unsigned int bytesPerPixel,
                           bool blueFirst, int32_t* runs)
{
    for (unsigned int i = 0; i < width;)
    {
        unsigned int n = 1;
        while (i + n < width && n < kTGAMaxPacket &&
               std::memcmp(row + (i + n) * bytesPerPixel, row + i * bytesPerPixel, bytesPerPixel) == 0)
            ++n;
        runs[i] = static_cast<int32_t>(n);
        for (unsigned int k = 1; k < n; ++k)
            runs[i + k] = 0;
        i += n;
    }
    for (unsigned int i = 0; i < width;)
    {
        if (runs[i] > 1)
        {
            i += static_cast<unsigned int>(runs[i]);
            continue;
        }
        unsigned int n = 1;
        while (i + n < width && n < kTGAMaxPacket && runs[i + n] == 1)
            runs[i + n++] = 0;
        runs[i] = -static_cast<int32_t>(n);
        i += n;
    }
    for (unsigned int i = 0; i < width;)
    {
        const unsigned char* pixel = row + i * bytesPerPixel;
        if (runs[i] > 0)
        {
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
    unsigned char header[kTGAHeaderSize] = {};
    header[2] = runLength ? kTGATypeRunLength : kTGATypeRaw;
    header[12] = static_cast<unsigned char>(width & 0xFF);
    header[13] = static_cast<unsigned char>((width >> 8) & 0xFF);
    header[14] = static_cast<unsigned char>(height & 0xFF);
    header[15] = static_cast<unsigned char>((height >> 8) & 0xFF);
    header[16] = static_cast<unsigned char>(bytesPerPixel * 8);
    out.AddData(kTGAHeaderSize, header);
    const uint16_t rowWidth = static_cast<uint16_t>(width);
    const uint16_t rowCount = static_cast<uint16_t>(height);
    const size_t rowSize = static_cast<size_t>(rowWidth) * bytesPerPixel;
    if (!runLength)
    {
        if (blueFirst)
            out.AddData(static_cast<uint32_t>(rowSize * rowCount), source);
        else
            for (size_t i = 0; i < static_cast<size_t>(rowWidth) * rowCount; ++i)
                AppendTGAPixel(out, source + i * bytesPerPixel, bytesPerPixel, blueFirst);
        return;
    }
    int32_t* runs = nullptr;
    if (rowWidth == 0 || !Memory::AllocArray(runs, rowWidth, false, __FILE__, __LINE__, kMemoryCategoryDefault))
        return;
    for (uint16_t y = 0; y < rowCount; ++y)
        AppendTGARunLengthRow(out, source + y * rowSize, rowWidth, bytesPerPixel, blueFirst, runs);
    Memory::FreeArray(runs, false);
}

} // namespace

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
// TGA reading

bool ImageUtils::DecompressTGA(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                               unsigned char* out)
{
    if (!data || size < kTGAHeaderSize || width == 0 || height == 0 || !out || ReadU16(data + 12) != width ||
        ReadU16(data + 14) != height)
        return false;
    const unsigned int bytesPerPixel = data[16] == 32 ? 4 : 3;
    const bool topFirst = (data[17] & 0x20) != 0;
    const size_t rowSize = static_cast<size_t>(width) * bytesPerPixel;
    const size_t pixelCount = static_cast<size_t>(width) * height;
    size_t at = kTGAHeaderSize + data[0];
    auto put = [&](size_t index, const unsigned char* pixel) {
        unsigned char* target = out + index * bytesPerPixel;
        target[0] = pixel[2];
        target[1] = pixel[1];
        target[2] = pixel[0];
        if (bytesPerPixel == 4)
            target[3] = pixel[3];
    };
    if (data[2] == kTGATypeRaw)
    {
        if (at > size || size - at < pixelCount * bytesPerPixel)
            return false;
        for (size_t row = 0; row < height; ++row)
        {
            const size_t targetRow = topFirst ? height - 1 - row : row;
            for (size_t x = 0; x < width; ++x)
                put(targetRow * width + x, data + at + (row * width + x) * bytesPerPixel);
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
        const size_t count = std::min<size_t>((header & 0x7F) + 1, pixelCount - written);
        const bool run = (header & 0x80) != 0;
        if (at > size || size - at < (run ? 1 : count) * bytesPerPixel)
            return false;
        for (size_t k = 0; k < count; ++k, ++written)
        {
            const size_t row = height - 1 - written / width;
            put(row * width + written % width, data + at);
            if (!run)
                at += bytesPerPixel;
        }
        if (run)
            at += bytesPerPixel;
    }
    if (!topFirst)
        for (size_t row = 0; row < height / 2; ++row)
            for (size_t b = 0; b < rowSize; ++b)
                std::swap(out[row * rowSize + b], out[(height - 1 - row) * rowSize + b]);
    return true;
}

} // namespace Quarrion::EngineCore
