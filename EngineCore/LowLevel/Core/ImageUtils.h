#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Static functions over plain pixel arrays: header readers that tell an image file's
// size and kind without decoding it (TGA, DDS, DDZ, JPEG, PVR), decoders of image data
// already in memory (DDS with DXT1/3/5, TGA, JPEG, BMP, PVRTC), writers (TGA, JPEG,
// BMP, PPM), transforms (resampling, quarter turns, flips) and conversions between
// the byte layouts of uncompressed pixels.
//
// An image is width x height pixels, row after row without padding. The TGA and JPEG
// decoders write the bottom row of the picture first; the DDS, DXT and PVR decoders
// keep the order of the data; the BMP decoder writes the top row first.
//
// The path forms open the file through File (precache, packs, download cache, disk)
// in binary mode and close it before returning. Every reader and decoder checks the
// bytes it has before it reads them: a missing, empty, truncated or foreign file is a
// logged warning (category 3) and false, never a read past the end. The caller
// provides every output buffer, sized from the header as the comments below say. No
// state is kept between calls: any thread may call them, JPEG decodes and encodes
// included.
class ImageUtils
{
public:
    // Decoders that run on a thread of their own (ImageUtils_Decompressors.h).
    class JPGDecompressor;
    class TGADecompressor;

    // Byte order of the one-byte channels of an uncompressed pixel. The two codes of a
    // pair name the same layout; they are also the texture format codes 1 to 10.
    enum PixelFormat
    {
        kPixelFormatNone = 0,
        kPixelFormatRGB = 1,
        kPixelFormatBGR = 2,
        kPixelFormatRGBA = 3,
        kPixelFormatRGBA2 = 4,
        kPixelFormatBGRA = 5,
        kPixelFormatBGRA2 = 6,
        kPixelFormatARGB = 7,
        kPixelFormatARGB2 = 8,
        kPixelFormatABGR = 9,
        kPixelFormatABGR2 = 10,
    };

    // Kinds that the DDS and PVR buffer readers report; the DXT and PVRTC codes are the
    // texture format codes of compressed data.
    enum ImageFormat
    {
        kImageFormatDXT1 = 11,
        kImageFormatDXT3 = 12,
        kImageFormatDXT5 = 13,
        kImageFormatPVRTC2 = 18,
        kImageFormatPVRTC4 = 19,
        kImageFormatPVRTC2Alpha = 20,
        kImageFormatPVRTC4Alpha = 21,
    };

    // ---- Header readers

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
    // Classifies a DDS image in memory (magic and the 124-byte header): 24-bit RGB
    // gives format 1 and 3 bytes per pixel, 32-bit RGB with alpha format 7 and 4 bytes
    // (DecompressDDS writes it as R, G, B, A), DXT1 format 11 and 3 bytes, DXT3 and
    // DXT5 formats 12 and 13 and 4 bytes. The mip count is the header's, 0 read as 1.
    // False for fewer than 128 bytes, another magic or another pixel format.
    static bool ReadHeaderInfosDDS(const unsigned char* data, unsigned int size, unsigned int& width,
                                   unsigned int& height, unsigned int& bytesPerPixel, unsigned int& format,
                                   unsigned int& mipCount);
    static bool ReadHeaderInfosDDS(const unsigned char* data, unsigned int size, unsigned int& width,
                                   unsigned int& height, unsigned int& bytesPerPixel);
    // Width and height of a JPEG file whose colour space is RGB or YCbCr; false without
    // a word for any other (CheckDataHoldsJPG says why it refuses a header).
    static bool ReadHeaderInfosJPG(const char* path, unsigned int& width, unsigned int& height);
    // The same from the whole file in memory.
    static bool ReadHeaderInfosJPG(const unsigned char* data, unsigned int size, unsigned int& width,
                                   unsigned int& height);
    // The most bytes that decoding a JPEG frame may keep for its coefficients. The
    // library keeps a frame coded in several scans (progressive, or components in scans
    // of their own) whole, 128 bytes per 8 x 8 block, at any output size: a budget that
    // followed the device's largest texture would let a small file take gigabytes on
    // the many devices of 16384 pixels a side and more. The budget is fixed at what a
    // frame of 8192 x 8192 pixels keeps with its three components at full resolution
    // (4:4:4, the most of the usual samplings), 384 MiB: every camera photograph up to
    // 24 megapixels loads in any sampling, and so does an 8192 x 8192 picture; a larger
    // texture is decoded from a picture no larger than that.
    static constexpr uint64_t kJPGCoefficientBudget = uint64_t{3} * (8192 / 8) * (8192 / 8) * 128;
    // The largest side of a texture decoded from a JPEG, on any device: a baseline
    // frame codes up to 512 pixels a byte, so a file under a megabyte could otherwise
    // ask a device of 16384 pixels a side for a texture of gigabytes. A larger picture
    // is shrunk to it, as to a smaller device's largest texture.
    static constexpr uint32_t kJPGLargestTextureSide = 8192;
    // True when the whole JPEG file in memory has an image that its bytes can hold and
    // that decodes within coefficientLimit bytes of coefficients: every 8 x 8 block of
    // every component of a Huffman-coded frame takes at least a bit of coded data, so
    // size bytes hold at most 8 x size blocks. A frame declaring more, an
    // arithmetic-coded frame (which has no such floor), a frame in several scans whose
    // coefficients pass the limit or a header the reader refuses (damaged, no image,
    // another colour space, samples of other than 8 bits) is false, with one warning
    // that names the picture's size, once the frame header has given it, and why.
    // Decoders call it before they allocate anything for the declared size.
    static bool CheckDataHoldsJPG(const unsigned char* data, unsigned int size,
                                  uint64_t coefficientLimit = kJPGCoefficientBudget);
    // Width, height and bytes per pixel (4 with an alpha mask, else 3) of a PVR file;
    // false for fewer than the 52 header bytes. The magic is not checked.
    static bool ReadHeaderInfosPVR(const char* path, unsigned int& width, unsigned int& height,
                                   unsigned int& bytesPerPixel);
    // Classifies a PVR image in memory: pixel type 12 or 24 gives a 2-bit format, any
    // other a 4-bit one, each with alpha when the alpha mask is set. The mip count is
    // the header's, 0 read as 1. False for fewer than 52 bytes.
    static bool ReadHeaderInfosPVR(const unsigned char* data, unsigned int size, unsigned int& width,
                                   unsigned int& height, unsigned int& bytesPerPixel, unsigned int& format,
                                   unsigned int& mipCount);
    static bool ReadHeaderInfosPVR(const unsigned char* data, unsigned int size, unsigned int& width,
                                   unsigned int& height, unsigned int& bytesPerPixel);

    // ---- Decoders

    // Decodes the top level of a DDS image at the header's size (the width and height
    // arguments are not used) into the header's bytes per pixel: R, G, B or R, G, B, A.
    // False when the header is refused or the data holds less than the top level.
    static bool DecompressDDS(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                              unsigned char* out);
    // Decode S3TC blocks (((width + 3) / 4) x ((height + 3) / 4) blocks of 8 bytes for
    // DXT1, 16 for DXT3 and DXT5) into R, G, B (DXT1) or R, G, B, A pixels. 5-6-5
    // colours expand by shifting, low bits zero. True.
    static bool DecompressDXT1(unsigned short width, unsigned short height, const unsigned char* blocks,
                               unsigned char* out);
    static bool DecompressDXT3(unsigned short width, unsigned short height, const unsigned char* blocks,
                               unsigned char* out);
    static bool DecompressDXT5(unsigned short width, unsigned short height, const unsigned char* blocks,
                               unsigned char* out);
    // Decodes a whole TGA file in memory (uncompressed type 2, any other type read as
    // run-length coded) of exactly width x height pixels of 24 or 32 bits into out: R,
    // G, B (and A for 32-bit pixels), the bottom row of the picture first. False when
    // an argument is missing, the size differs from the header's, the depth is another,
    // or the pixels run past size.
    static bool DecompressTGA(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                              unsigned char* out);
    // Decodes a JPEG image into R, G, B pixels at width x height, the last scanline
    // first; an image of another size is resampled to it, from the smallest of the
    // library's DCT scalings (M / 8) that still covers width x height, as Resample would
    // from the whole scaled image, but row by row as the scanlines arrive: besides out,
    // the decode holds three scaled rows and the library's buffers, never the scaled
    // image (a picture with one long side is decoded at full scale for its short one:
    // a file of under a megabyte may declare 65496 x 4680 pixels). False when the
    // library refuses the data, the colour space is not RGB or YCbCr, or the data
    // cannot hold the declared image or would pass the coefficient limit
    // (CheckDataHoldsJPG).
    static bool DecompressJPG(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                              unsigned char* out, uint64_t coefficientLimit = kJPGCoefficientBudget);
    // Decodes an uncompressed 24-bit BMP file of exactly width x height pixels into B,
    // G, R pixels, the top row first. False for another size, depth or compression,
    // or rows past the data.
    static bool DecompressBMP(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                              unsigned char* out);
    // Decodes the top level of a PVRTC file of exactly width x height pixels into R, G,
    // B, A (alpha mask set) or R, G, B. False for another size, a pixel type that is
    // not PVRTC, sides that are not powers of two, or less data than the top level.
    static bool DecompressPVR(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                              unsigned char* out);
    // DDZ data is not decoded from memory: always false.
    static bool DecompressDDZ(const unsigned char* data, unsigned int size, unsigned int width, unsigned int height,
                              unsigned char* out);

    // ---- Writers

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
    // A baseline RGB JPEG of 3-byte R, G, B pixels, the rows read from the last to the
    // first. size holds the destination's capacity on entry and the bytes written on
    // return; an encoding that does not fit is false. The last argument is not read.
    static bool CompressJPG(unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                            const unsigned char* source, unsigned char* destination, unsigned int& size,
                            unsigned char quality, bool unused);
    // The same into a file; blueFirst says the source is B, G, R. True when the file
    // was written.
    static bool WriteJPG(const char* path, unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                         const unsigned char* source, unsigned char quality, bool blueFirst);
    // An uncompressed 24-bit BMP of R, G, B (3 bytes per pixel) or R, G, B, A (4, alpha
    // dropped) pixels, the first row of the source at the bottom.
    static bool WriteBMP(const char* path, unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                         const unsigned char* source);
    // A binary PPM (P6) of 3-byte R, G, B pixels; bytes per pixel is not read.
    static bool WritePPM(const char* path, unsigned int width, unsigned int height, unsigned int bytesPerPixel,
                         const unsigned char* source);

    // ---- Transforms

    // Shrinks or stretches an image: an exact halving averages each 2 x 2 square; any
    // other ratio averages, with equal weights, the 2 x 2 source pixels from the mapped
    // position. Source rows are sourceRowLength pixels apart (0: the source width).
    static void Resample(unsigned int sourceWidth, unsigned int sourceHeight, unsigned int bytesPerPixel,
                         const unsigned char* source, unsigned int destinationWidth, unsigned int destinationHeight,
                         unsigned char* destination, unsigned int sourceRowLength);
    // Resample one destination row at a time, for a source whose rows arrive one by one
    // (a decoder's scanlines): ResampleRowSources names the two source rows that
    // destination row reads (first <= second <= first + 2, and first never decreases
    // from a row to the next), ResampleRow makes the row of destinationWidth pixels from
    // them. Resample is the two over every row.
    static void ResampleRowSources(unsigned int sourceHeight, unsigned int destinationHeight, unsigned int row,
                                   unsigned int& first, unsigned int& second);
    static void ResampleRow(unsigned int sourceWidth, unsigned int bytesPerPixel, const unsigned char* first,
                            const unsigned char* second, unsigned int destinationWidth, unsigned char* destination);
    // A quarter turn in place; the result is height x width. With the first row at the
    // top, counterClockwise turns it counter-clockwise. Unchanged when the temporary
    // copy cannot be allocated.
    static void Rotate(unsigned int width, unsigned int height, unsigned int bytesPerPixel, unsigned char* pixels,
                       bool counterClockwise);
    // Reverses the rows (vertical) or the pixels of each row, in place.
    static void Flip(unsigned int width, unsigned int height, unsigned int bytesPerPixel, unsigned char* pixels,
                     bool vertical);

    // ---- Pixel formats

    // Rewrites width x height pixels from one layout into another; source and
    // destination may be the same buffer. Sources 4, 5 and 6 are not read, and layouts
    // with alpha first do not convert to B, G, R, A: false, nothing written.
    static bool Convert(unsigned int width, unsigned int height, const unsigned char* source, PixelFormat sourceFormat,
                        unsigned char* destination, PixelFormat destinationFormat);
    // Draws the source over the destination with its first pixel at (x, y), blending by
    // alpha; pixels outside the destination are skipped. Formats 2, 3 and 5 are read
    // and written; others read as transparent and receive nothing.
    static void BitBlt(unsigned int sourceWidth, unsigned int sourceHeight, PixelFormat sourceFormat,
                       const unsigned char* source, int x, int y, unsigned int destinationWidth,
                       unsigned int destinationHeight, PixelFormat destinationFormat, unsigned char* destination,
                       int unused);
    // Packs width x height pixels (bytes 0, 1, 2 read as R, G, B; the source advancing
    // by step bytes a pixel) into R5G6B5 values. True.
    static bool CompressR5G6B5(unsigned int width, unsigned int height, unsigned int step, const unsigned char* source,
                               unsigned short* destination);
    // Expands width x height R5G6B5 values into 3 bytes each (the top bits of red, green
    // and blue, low bits zero), the destination advancing by step bytes a pixel; true.
    static bool DecompressR5G6B5(unsigned int width, unsigned int height, unsigned int step,
                                 const unsigned short* source, unsigned char* destination);
};

} // namespace Quarrion::EngineCore
