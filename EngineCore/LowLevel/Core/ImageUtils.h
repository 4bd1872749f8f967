#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Static functions that read image headers and decode image data into plain pixel
// arrays. So far this holds the header readers that tell an image file's size
// without decoding it (TGA, DDS, DDZ and JPEG); the decoders, writers and transforms
// come with the texture subsystem.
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
};

} // namespace Quarrion::EngineCore
