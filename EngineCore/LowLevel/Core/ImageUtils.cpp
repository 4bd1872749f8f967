#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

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

} // namespace Quarrion::EngineCore
