#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Static functions that read image headers, decode image data into plain pixel arrays
// and write images. So far this holds the header readers that tell an image file's
// size without decoding it (TGA, DDS, DDZ and JPEG), the TGA decoder and writers and
// the R5G6B5 expansion; the other decoders, writers and transforms come with the
// texture subsystem.
//
// The path forms open the file through File (precache, packs, download cache, disk)
// in binary mode and close it before returning. Every reader checks the bytes it has
// before it reads them: a missing, empty, truncated or foreign file is a logged
// warning (category 3) and false, never a read past the end. No state is kept
// between calls: any thread may call them.
class ImageUtils
{
public:
    // Width, height and bytes per pixel (the pixel depth / 8) of a TGA file.
    static bool ReadHeaderInfosTGA(const char* path, unsigned int& width, unsigned int& height,
                                   unsigned int& bytesPerPixel);
    // The same from the whole file in memory; false for no data or less than the
    // 18 header bytes.
    static bool ReadHeaderInfosTGA(const unsigned char* data, unsigned int size, unsigned int& width,
                                   unsigned int& height, unsigned int& bytesPerPixel);
    // Width and height of a DDS file (magic "DDS ") and of a DDZ texture file (magic
    // "DDZ "); the last argument is not written.
    static bool ReadHeaderInfosDDS(const char* path, unsigned int& width, unsigned int& height, unsigned int& unused);
    static bool ReadHeaderInfosDDZ(const char* path, unsigned int& width, unsigned int& height, unsigned int& unused);
    // Width and height of a JPEG file whose colour space is RGB or YCbCr.
    static bool ReadHeaderInfosJPG(const char* path, unsigned int& width, unsigned int& height);
    // The same from the whole file in memory.
    static bool ReadHeaderInfosJPG(const unsigned char* data, unsigned int size, unsigned int& width,
                                   unsigned int& height);

    // Decodes a whole TGA file in memory (uncompressed type 2, any other type read as
    // run-length coded) of exactly width x height pixels into out: R, G, B (and A for
    // 32-bit pixels), the bottom row of the picture first. False when an argument is
    // missing, the size differs from the header's or the pixels run past size.
    static bool DecompressTGA(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                              unsigned char* out);
    // A TGA image of 3 or 4 bytes per pixel, rows in the order of source, written
    // run-length coded or raw; blueFirst says the source is already B, G, R[, A].
    // CompressTGA's destination must hold 18 + height x (width x bytes per pixel +
    // ceil(width / 128)) bytes. False for no source or another pixel size, or when the
    // file cannot be written.
    static bool CompressTGA(unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                            const unsigned char* source, unsigned char* destination, unsigned int& size,
                            bool runLength, bool blueFirst);
    static bool WriteTGA(const char* path, unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                         const unsigned char* source, bool runLength, bool blueFirst);
    // Expands width x height R5G6B5 values into 3 bytes each (the top bits of red, green
    // and blue, low bits zero), the destination advancing by step bytes a pixel; true.
    static bool DecompressR5G6B5(unsigned int width, unsigned int height, unsigned int step,
                                 const unsigned short* source, unsigned char* destination);
};

} // namespace Quarrion::EngineCore
