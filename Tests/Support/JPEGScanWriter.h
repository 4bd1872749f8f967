#pragma once

// JPEG files Pillow does not write, made by the JPEG library the engine links: each
// component sampled as asked, and the frame coded in the scans asked (all components
// in one sequential scan, each in a sequential scan of its own, or the library's
// progressive script). Tests read them back with Pillow as the independent reference.
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace Quarrion::Tests::Images
{

enum class JPEGScans
{
    kInterleaved,
    kOnePerComponent,
    kProgressive,
};

namespace Detail
{
struct JPEGWriterErrors
{
    jpeg_error_mgr oStandard;
    jmp_buf oReturnPoint;
};

inline void JPEGWriterErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<JPEGWriterErrors*>(info->err)->oReturnPoint, 1);
}

// Encodes into an open file; false when the library stops.
inline bool EncodeJPEGWithScans(jpeg_compress_struct& info, JPEGWriterErrors& errors, FILE* file, unsigned int width,
                                unsigned int height, const unsigned char* pixels, const int (&sampling)[3],
                                JPEGScans scans, jpeg_scan_info (&script)[3])
{
    if (setjmp(errors.oReturnPoint))
    {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    for (int c = 0; c < 3; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = sampling[c];
    if (scans == JPEGScans::kProgressive)
        jpeg_simple_progression(&info);
    else if (scans == JPEGScans::kOnePerComponent)
    {
        for (int c = 0; c < 3; ++c)
        {
            script[c].comps_in_scan = 1;
            script[c].component_index[0] = c;
            script[c].Ss = 0;
            script[c].Se = DCTSIZE2 - 1;
            script[c].Ah = 0;
            script[c].Al = 0;
        }
        info.scan_info = script;
        info.num_scans = 3;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height)
    {
        JSAMPROW row = const_cast<unsigned char*>(pixels) + size_t(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
} // namespace Detail

// Writes width x height R, G, B pixels (the top row first) at quality 90 into path,
// component c sampled sampling[c] times across and down; false when it cannot.
inline bool WriteJPEGWithScans(const std::string& path, unsigned int width, unsigned int height,
                               const std::vector<unsigned char>& pixels, const int (&sampling)[3], JPEGScans scans)
{
    if (pixels.size() != size_t(width) * height * 3)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    Detail::JPEGWriterErrors errors{};
    info.err = jpeg_std_error(&errors.oStandard);
    errors.oStandard.error_exit = Detail::JPEGWriterErrorExit;
    jpeg_scan_info script[3] = {};
    const bool written =
        Detail::EncodeJPEGWithScans(info, errors, file, width, height, pixels.data(), sampling, scans, script);
    return std::fclose(file) == 0 && written;
}

} // namespace Quarrion::Tests::Images
