// Everything of ImageUtils that calls the JPEG library (libjpeg, API version 62): the
// header reader, the decoder and the two encoders, with their memory source and
// destination and the error manager that jumps back into them.
//
// Each call keeps its library objects, error manager, source or destination and
// temporary buffers in a state record of its own, owned by the caller of the function
// that marks the return point: what the library changes before it jumps back is then
// never a local of the function that called setjmp, and two threads never share
// anything.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace Quarrion::EngineCore
{

namespace
{

// The JPEG library reports fatal errors here: jump back into the calling function,
// with the library's message kept for the caller's log line.
struct JPEGErrorManager
{
    jpeg_error_mgr oStandard;
    jmp_buf oReturnPoint;
    char aMessage[JMSG_LENGTH_MAX];
};

// The library's warnings on damaged data go to the engine's log instead of the
// standard error stream.
void my_output_message(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    Log::WarningF(kLogCategoryLoadSave, "JPEG: %s", text);
}

void my_error_exit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->aMessage);
    longjmp(manager->oReturnPoint, 1);
}

void InstallJPEGErrorManager(JPEGErrorManager& manager)
{
    jpeg_std_error(&manager.oStandard);
    manager.oStandard.error_exit = my_error_exit;
    manager.oStandard.output_message = my_output_message;
    manager.aMessage[0] = '\0';
}

// ---- Memory source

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

// ---- Reading

struct JPEGDecoding
{
    jpeg_decompress_struct oInfo;
    JPEGErrorManager oErrors;
    jpeg_source_mgr oSource;
    // The scaled rows held while they are resampled to the wanted size.
    unsigned char* pRows;
    uint32_t iRowsSize;
};

void FreeJPEGDecodingRows(JPEGDecoding& state)
{
    if (state.pRows)
        Memory::OptimizedFree(state.pRows, state.iRowsSize);
    state.pRows = nullptr;
}

// One warning for a refused JPEG: the picture's size when the frame header has given
// it, and why.
void WarnJPEGRefused(const jpeg_decompress_struct& info, const char* reason)
{
    if (info.image_width != 0 && info.image_height != 0)
        Log::WarningF(kLogCategoryLoadSave, "JPEG image of %ux%u pixels refused: %s", info.image_width,
                      info.image_height, reason);
    else
        Log::WarningF(kLogCategoryLoadSave, "JPEG data refused: %s", reason);
}

// The warning for a stop of the library (its error manager jumped back). Samples of
// another precision than the library's are named as such: the library stops on them
// once the frame header has been read.
void WarnJPEGLibraryStop(const JPEGDecoding& state)
{
    const jpeg_decompress_struct& info = state.oInfo;
    if (info.image_width != 0 && info.data_precision != 0 && info.data_precision != BITS_IN_JSAMPLE)
    {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "its samples have %d bits, only %d-bit samples are read",
                      info.data_precision, BITS_IN_JSAMPLE);
        WarnJPEGRefused(info, reason);
        return;
    }
    WarnJPEGRefused(info, state.oErrors.aMessage);
}

const char* JPEGColourSpaceName(J_COLOR_SPACE space)
{
    switch (space)
    {
    case JCS_GRAYSCALE:
        return "grey-scale";
    case JCS_CMYK:
        return "CMYK";
    case JCS_YCCK:
        return "YCCK (CMYK)";
    default:
        return "unknown";
    }
}

// Creates the decompress object over the data and reads the header; false (the
// object created, the reason logged when warn is set) when the stream has no image or
// its colour space is not RGB or YCbCr. May leave by the error manager's jump.
bool StartJPEGHeader(JPEGDecoding& state, const unsigned char* data, unsigned int size, bool warn)
{
    jpeg_create_decompress(&state.oInfo);
    jpeg_memory_src(&state.oInfo, &state.oSource, size, data);
    if (jpeg_read_header(&state.oInfo, FALSE) != JPEG_HEADER_OK)
    {
        if (warn)
            WarnJPEGRefused(state.oInfo, "it holds no image");
        return false;
    }
    const J_COLOR_SPACE space = state.oInfo.jpeg_color_space;
    if (space == JCS_RGB || space == JCS_YCbCr)
        return true;
    if (!warn)
        return false;
    char reason[96];
    std::snprintf(reason, sizeof(reason), "its colour space is %s, only RGB and YCbCr are read",
                  JPEGColourSpaceName(space));
    WarnJPEGRefused(state.oInfo, reason);
    return false;
}

// The most 8 x 8 blocks that size bytes of a Huffman-coded stream can code: each block
// of each component takes at least the code of its DC difference, a bit.
constexpr uint64_t kJPEGBlocksPerByte = 8;

// The 8 x 8 blocks across and down of a component of the frame read by the header, as
// the library counts them: the component's share of the image by its sampling factors
// against the largest ones, rounded up.
struct JPEGBlocks
{
    uint64_t iColumns;
    uint64_t iRows;
};

JPEGBlocks CountJPEGComponentBlocks(const jpeg_decompress_struct& info, int component)
{
    int maxHorizontal = 1;
    int maxVertical = 1;
    for (int c = 0; c < info.num_components; ++c)
    {
        maxHorizontal = std::max(maxHorizontal, info.comp_info[c].h_samp_factor);
        maxVertical = std::max(maxVertical, info.comp_info[c].v_samp_factor);
    }
    const uint64_t across = uint64_t(maxHorizontal) * DCTSIZE;
    const uint64_t down = uint64_t(maxVertical) * DCTSIZE;
    return {(uint64_t(info.image_width) * info.comp_info[component].h_samp_factor + across - 1) / across,
            (uint64_t(info.image_height) * info.comp_info[component].v_samp_factor + down - 1) / down};
}

// True when the frame read by the header fits its data (see CheckDataHoldsJPG); logs
// why not. Only the header has been read: the components' sampling factors come from
// the frame header, their block counts are worked out here.
bool JPEGDataHoldsFrame(const jpeg_decompress_struct& info, unsigned int size)
{
    if (info.arith_code)
    {
        Log::WarningF(kLogCategoryLoadSave, "JPEG image of %ux%u pixels refused: arithmetic coding is not read",
                      info.image_width, info.image_height);
        return false;
    }
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
    {
        const JPEGBlocks component = CountJPEGComponentBlocks(info, c);
        blocks += component.iColumns * component.iRows;
    }
    if (blocks <= uint64_t(size) * kJPEGBlocksPerByte)
        return true;
    Log::WarningF(kLogCategoryLoadSave, "JPEG image of %ux%u pixels refused: %u bytes cannot hold its %llu blocks",
                  info.image_width, info.image_height, size, static_cast<unsigned long long>(blocks));
    return false;
}

// True when the coefficients the library keeps for the frame fit the limit; logs why
// not. A frame coded in several scans (progressive, or components in scans of their
// own) is kept whole, one JBLOCK per 8 x 8 block of each component, its rows and
// columns of blocks rounded up to the component's sampling factors, whatever the
// output size; a single-scan frame keeps a row of blocks at a time.
bool JPEGFrameFitsCoefficientLimit(j_decompress_ptr info, uint64_t limit)
{
    if (!info->progressive_mode && !jpeg_has_multiple_scans(info))
        return true;
    uint64_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c)
    {
        const JPEGBlocks blocks = CountJPEGComponentBlocks(*info, c);
        const uint64_t h = uint64_t(info->comp_info[c].h_samp_factor);
        const uint64_t v = uint64_t(info->comp_info[c].v_samp_factor);
        bytes += (blocks.iColumns + h - 1) / h * h * ((blocks.iRows + v - 1) / v * v) * sizeof(JBLOCK);
    }
    if (bytes <= limit)
        return true;
    Log::WarningF(kLogCategoryLoadSave,
                  "JPEG image of %ux%u pixels refused: decoding its scans would keep %llu bytes of coefficients, more "
                  "than the %llu allowed",
                  info->image_width, info->image_height, static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(limit));
    return false;
}

// A side of the image at the DCT scaling num / 8, as the library works it out.
uint64_t JPEGScaledSide(unsigned int side, unsigned int num)
{
    return (uint64_t(side) * num + DCTSIZE - 1) / DCTSIZE;
}

// Asks the library for the smallest DCT scaling num / 8 whose output still covers
// width x height, so that a smaller size is decoded straight from the coefficients and
// resampled from about its own size instead of from the whole image. An image asked
// at its own size or larger is decoded at its size.
void ChooseJPEGScale(jpeg_decompress_struct& info, unsigned int width, unsigned int height)
{
    info.scale_num = DCTSIZE;
    info.scale_denom = DCTSIZE;
    if (width >= info.image_width && height >= info.image_height)
        return;
    for (unsigned int num = 1; num < DCTSIZE; ++num)
        if (JPEGScaledSide(info.image_width, num) >= width && JPEGScaledSide(info.image_height, num) >= height)
        {
            info.scale_num = num;
            return;
        }
}

// Prepares the state record: zeroed so that an error inside the creation destroys
// nothing that is not there.
void ResetJPEGDecoding(JPEGDecoding& state)
{
    std::memset(&state, 0, sizeof(state));
    InstallJPEGErrorManager(state.oErrors);
    state.oInfo.err = &state.oErrors.oStandard;
}

bool ReadJPEGHeader(JPEGDecoding& state, const unsigned char* data, unsigned int size, unsigned int& width,
                    unsigned int& height)
{
    if (setjmp(state.oErrors.oReturnPoint))
    {
        jpeg_destroy_decompress(&state.oInfo);
        return false;
    }
    const bool result = StartJPEGHeader(state, data, size, false);
    if (result)
    {
        width = state.oInfo.image_width;
        height = state.oInfo.image_height;
    }
    jpeg_destroy_decompress(&state.oInfo);
    return result;
}

bool CheckJPEGFrame(JPEGDecoding& state, const unsigned char* data, unsigned int size, uint64_t coefficientLimit)
{
    if (setjmp(state.oErrors.oReturnPoint))
    {
        WarnJPEGLibraryStop(state);
        jpeg_destroy_decompress(&state.oInfo);
        return false;
    }
    const bool result = StartJPEGHeader(state, data, size, true) && JPEGDataHoldsFrame(state.oInfo, size) &&
                        JPEGFrameFitsCoefficientLimit(&state.oInfo, coefficientLimit);
    jpeg_destroy_decompress(&state.oInfo);
    return result;
}

// Reads every scanline into rows of width x 3 bytes, the last scanline first.
bool ReadJPEGScanlines(jpeg_decompress_struct& info, unsigned char* target)
{
    const size_t rowSize = static_cast<size_t>(info.output_width) * 3;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = target + (info.output_height - 1 - info.output_scanline) * rowSize;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
    }
    return true;
}

// The scaled rows a destination row of ImageUtils::Resample reads are at most two
// apart, so the last three to arrive hold every row a destination row still needs.
constexpr uint32_t kJPEGHeldRows = 3;

// Reads every scanline and resamples them to width x height R, G, B pixels, the last
// row first, as ImageUtils::Resample does from the whole scaled image. Scaled row r (0
// the bottom) arrives as scanline output_height - 1 - r, so the rows arrive from the
// top down: once a row has arrived, every destination row whose first source row it
// is has both its rows (the second is this one or one that came before) and is made,
// from the top down too. Only kJPEGHeldRows scaled rows are held, in turn.
bool ReadJPEGScanlinesResampled(jpeg_decompress_struct& info, unsigned char* rows, unsigned int width,
                                unsigned int height, unsigned char* out)
{
    const unsigned int sourceHeight = info.output_height;
    const size_t rowSize = static_cast<size_t>(info.output_width) * 3;
    const size_t outRowSize = static_cast<size_t>(width) * 3;
    auto held = [&](unsigned int row) { return rows + (row % kJPEGHeldRows) * rowSize; };
    // Destination rows [0, pending) are still to be made.
    unsigned int pending = height;
    while (info.output_scanline < sourceHeight)
    {
        const unsigned int arrived = sourceHeight - 1 - info.output_scanline;
        JSAMPROW row = held(arrived);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
        while (pending > 0)
        {
            unsigned int first = 0;
            unsigned int second = 0;
            ImageUtils::ResampleRowSources(sourceHeight, height, pending - 1, first, second);
            if (first < arrived)
                break;
            ImageUtils::ResampleRow(info.output_width, 3, held(first), held(second), width,
                                    out + (pending - 1) * outRowSize);
            --pending;
        }
    }
    return pending == 0;
}

bool DecodeJPEG(JPEGDecoding& state, const unsigned char* data, unsigned int size, unsigned int width,
                unsigned int height, unsigned char* out, uint64_t coefficientLimit)
{
    if (setjmp(state.oErrors.oReturnPoint))
    {
        WarnJPEGLibraryStop(state);
        jpeg_destroy_decompress(&state.oInfo);
        FreeJPEGDecodingRows(state);
        return false;
    }
    jpeg_decompress_struct& info = state.oInfo;
    if (!StartJPEGHeader(state, data, size, true))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (!JPEGDataHoldsFrame(info, size) || !JPEGFrameFitsCoefficientLimit(&info, coefficientLimit))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    ChooseJPEGScale(info, width, height);
    jpeg_calc_output_dimensions(&info);
    jpeg_start_decompress(&info);
    // An output of another size is resampled as its scanlines arrive, from a few rows
    // held at a time: the scaled image itself is never held, so a picture far longer
    // than the wanted size on one side costs its rows, not its area.
    bool read = false;
    if (info.output_width == width && info.output_height == height)
        read = ReadJPEGScanlines(info, out);
    else
    {
        state.iRowsSize = static_cast<uint32_t>(kJPEGHeldRows * static_cast<uint64_t>(info.output_width) * 3);
        state.pRows = static_cast<unsigned char*>(
            Memory::OptimizedMalloc(state.iRowsSize, kMemoryCategoryTextures, __FILE__, __LINE__));
        if (!state.pRows)
        {
            Log::WarningF(kLogCategoryLoadSave, "No memory to decode a %ux%u JPEG image", info.output_width,
                          info.output_height);
            jpeg_destroy_decompress(&info);
            return false;
        }
        read = ReadJPEGScanlinesResampled(info, state.pRows, width, height, out);
    }
    if (read)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    FreeJPEGDecodingRows(state);
    return read;
}

// ---- Memory destination

// The encoded stream goes into a buffer in memory. A fixed buffer that fills up ends
// the encoding through the error manager; a growing one is reallocated twice as large.
struct JPEGDestination
{
    jpeg_destination_mgr oManager;
    unsigned char* pStart;
    uint32_t iCapacity;
    uint32_t iWritten;
    // The buffer belongs to the destination (category 23) and may grow.
    bool bGrowing;
};

void jpeg_mem_init_destination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JPEGDestination*>(info->dest);
    destination->oManager.next_output_byte = destination->pStart;
    destination->oManager.free_in_buffer = destination->iCapacity;
}

// Called with the whole buffer written.
boolean jpeg_mem_empty_output_buffer(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JPEGDestination*>(info->dest);
    if (!destination->bGrowing)
        ERREXIT(info, JERR_BUFFER_SIZE);
    const uint64_t capacity = static_cast<uint64_t>(destination->iCapacity) * 2;
    unsigned char* grown = nullptr;
    if (capacity <= UINT32_MAX)
        grown = static_cast<unsigned char*>(
            Memory::OptimizedMalloc(static_cast<uint32_t>(capacity), kMemoryCategoryTextures, __FILE__, __LINE__));
    if (!grown)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    std::memcpy(grown, destination->pStart, destination->iCapacity);
    Memory::OptimizedFree(destination->pStart, destination->iCapacity);
    destination->pStart = grown;
    destination->oManager.next_output_byte = grown + destination->iCapacity;
    destination->oManager.free_in_buffer = static_cast<size_t>(capacity - destination->iCapacity);
    destination->iCapacity = static_cast<uint32_t>(capacity);
    return TRUE;
}

void jpeg_mem_term_destination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<JPEGDestination*>(info->dest);
    destination->iWritten = static_cast<uint32_t>(destination->oManager.next_output_byte - destination->pStart);
}

struct JPEGEncoding
{
    jpeg_compress_struct oInfo;
    JPEGErrorManager oErrors;
    JPEGDestination oDestination;
};

void ResetJPEGEncoding(JPEGEncoding& state, unsigned char* buffer, uint32_t capacity, bool growing)
{
    std::memset(&state, 0, sizeof(state));
    InstallJPEGErrorManager(state.oErrors);
    state.oInfo.err = &state.oErrors.oStandard;
    JPEGDestination& destination = state.oDestination;
    destination.oManager.init_destination = jpeg_mem_init_destination;
    destination.oManager.empty_output_buffer = jpeg_mem_empty_output_buffer;
    destination.oManager.term_destination = jpeg_mem_term_destination;
    destination.pStart = buffer;
    destination.iCapacity = capacity;
    destination.bGrowing = growing;
}

// Encodes width x height R, G, B pixels, the last row first, into the state's
// destination; false (logged) when the library stops.
bool EncodeJPEG(JPEGEncoding& state, unsigned int width, unsigned int height, const unsigned char* source,
                unsigned char quality)
{
    jpeg_compress_struct& info = state.oInfo;
    if (setjmp(state.oErrors.oReturnPoint))
    {
        Log::WarningF(kLogCategoryLoadSave, "JPEG encoding failed: %s", state.oErrors.aMessage);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    info.dest = &state.oDestination.oManager;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowSize = static_cast<size_t>(width) * 3;
    while (info.next_scanline < height)
    {
        JSAMPROW row = const_cast<unsigned char*>(source) + (height - 1 - info.next_scanline) * rowSize;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool ImageUtils::ReadHeaderInfosJPG(const unsigned char* data, unsigned int size, unsigned int& width,
                                    unsigned int& height)
{
    if (!data || size == 0)
        return false;
    JPEGDecoding state;
    ResetJPEGDecoding(state);
    return ReadJPEGHeader(state, data, size, width, height);
}

bool ImageUtils::CheckDataHoldsJPG(const unsigned char* data, unsigned int size, uint64_t coefficientLimit)
{
    if (!data || size == 0)
        return false;
    JPEGDecoding state;
    ResetJPEGDecoding(state);
    return CheckJPEGFrame(state, data, size, coefficientLimit);
}

bool ImageUtils::DecompressJPG(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                               unsigned char* out, uint64_t coefficientLimit)
{
    if (!data || size == 0 || width == 0 || height == 0 || !out)
        return false;
    JPEGDecoding state;
    ResetJPEGDecoding(state);
    return DecodeJPEG(state, data, size, width, height, out, coefficientLimit);
}

bool ImageUtils::CompressJPG(unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                             const unsigned char* source, unsigned char* destination, unsigned int& size,
                             unsigned char quality, bool)
{
    if (!source || !destination || bytesPerPixel != 3)
        return false;
    // The library writes a byte before it looks for room: it needs at least one.
    if (size == 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "JPEG encoding failed: no room in the output");
        return false;
    }
    JPEGEncoding state;
    ResetJPEGEncoding(state, destination, size, false);
    if (!EncodeJPEG(state, width, height, source, quality))
        return false;
    size = state.oDestination.iWritten;
    return true;
}

bool ImageUtils::WriteJPG(const char* path, unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                          const unsigned char* source, unsigned char quality, bool blueFirst)
{
    const uint64_t pixelBytes = static_cast<uint64_t>(width) * height * 3;
    if (!path || !source || bytesPerPixel != 3 || pixelBytes > UINT32_MAX)
        return false;
    // The encoded stream grows its buffer as it needs: headers alone outgrow a small
    // image's pixel bytes.
    const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(pixelBytes / 4 + 4096, UINT32_MAX));
    auto* buffer = static_cast<unsigned char*>(
        Memory::OptimizedMalloc(capacity, kMemoryCategoryTextures, __FILE__, __LINE__));
    if (!buffer)
        return false;
    // A blue-first source is encoded from a copy with red and blue exchanged, or as it
    // is when no copy can be made.
    unsigned char* swapped = nullptr;
    if (blueFirst && pixelBytes > 0 &&
        (swapped = static_cast<unsigned char*>(Memory::OptimizedMalloc(static_cast<uint32_t>(pixelBytes),
                                                                       kMemoryCategoryTextures, __FILE__, __LINE__))))
        Convert(width, height, source, kPixelFormatBGR, swapped, kPixelFormatRGB);
    JPEGEncoding state;
    ResetJPEGEncoding(state, buffer, capacity, true);
    bool written = EncodeJPEG(state, width, height, swapped ? swapped : source, quality);
    if (swapped)
        Memory::OptimizedFree(swapped, static_cast<uint32_t>(pixelBytes));
    if (written)
    {
        FILE* file = std::fopen(path, "wb");
        written = file && std::fwrite(state.oDestination.pStart, 1, state.oDestination.iWritten, file) ==
                              state.oDestination.iWritten;
        if (file)
            written = std::fclose(file) == 0 && written;
        if (!written)
            Log::WarningF(kLogCategoryLoadSave, "Could not write '%s'", path);
    }
    Memory::OptimizedFree(state.oDestination.pStart, state.oDestination.iCapacity);
    return written;
}

} // namespace Quarrion::EngineCore
