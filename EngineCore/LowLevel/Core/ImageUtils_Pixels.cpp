// Pixel layouts: conversion between them, alpha-blended drawing and the R5G6B5
// packers.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstddef>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// The six distinct byte layouts behind the ten format codes.
enum class PixelLayout
{
    // These values index the columns of ConvertRow::kLoops, so the order here and the order there
    // must match. kCount is not a layout; it stands for a format code that has none.
    kRGB,
    kBGR,
    kRGBA,
    kBGRA,
    kARGB,
    kABGR,
    kCount,
};

// One unpacked pixel. The field order matters because the readers and BlendBlitPixel fill it by
// position.
struct PixelChannels
{
    unsigned char r, g, b, a;
};

template <PixelLayout L>
constexpr size_t kLayoutSize = (L == PixelLayout::kRGB || L == PixelLayout::kBGR) ? 3 : 4;

// Layouts without an alpha byte report alpha 255, so widening them gives opaque pixels.
template <PixelLayout L>
inline PixelChannels ReadLayoutPixel(const unsigned char* p)
{
    if constexpr (L == PixelLayout::kRGB)
        return {p[0], p[1], p[2], 255};
    else if constexpr (L == PixelLayout::kBGR)
        return {p[2], p[1], p[0], 255};
    else if constexpr (L == PixelLayout::kRGBA)
        return {p[0], p[1], p[2], p[3]};
    else if constexpr (L == PixelLayout::kBGRA)
        return {p[2], p[1], p[0], p[3]};
    else if constexpr (L == PixelLayout::kARGB)
        return {p[1], p[2], p[3], p[0]};
    else
        return {p[3], p[2], p[1], p[0]};
}

// The three-byte layouts drop c.a, and the pixel's colour is not scaled by it.
template <PixelLayout L>
inline void WriteLayoutPixel(unsigned char* p, PixelChannels c)
{
    if constexpr (L == PixelLayout::kRGB)
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    else if constexpr (L == PixelLayout::kBGR)
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
    else if constexpr (L == PixelLayout::kRGBA)
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    else if constexpr (L == PixelLayout::kBGRA)
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    else if constexpr (L == PixelLayout::kARGB)
        p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
    else
        p[0] = c.a, p[1] = c.b, p[2] = c.g, p[3] = c.r;
}

// One loop per pair of layouts. Every pixel is read whole before any byte of it is
// written, and a widening conversion runs from the last pixel back, so that source
// and destination may be the same buffer.
template <PixelLayout S, PixelLayout D>
void ConvertLayoutPixels(size_t count, const unsigned char* source, unsigned char* destination)
{
    constexpr size_t s = kLayoutSize<S>;
    constexpr size_t d = kLayoutSize<D>;
    // With a shared buffer, going forward would destroy unread input. From RGB to RGBA, pixel 0
    // writes bytes 0 to 3, but byte 3 is the red of pixel 1. Going backward, pixel 1 is read from
    // bytes 3 to 5 and written to 4 to 7 before pixel 0 is touched.
    if constexpr (d > s)
    {
        // The test comes before the decrement, so the body sees count - 1 down to 0 and the
        // unsigned index never wraps inside it.
        for (size_t i = count; i-- > 0;)
            WriteLayoutPixel<D>(destination + i * d, ReadLayoutPixel<S>(source + i * s));
    }
    else
    {
        // Here a destination pixel is no larger than a source pixel, so a write ends at or before
        // the start of the next unread pixel.
        for (size_t i = 0; i < count; ++i)
            WriteLayoutPixel<D>(destination + i * d, ReadLayoutPixel<S>(source + i * s));
    }
}

using ConvertLoop = void (*)(size_t, const unsigned char*, unsigned char*);

// One row of the conversion table, for source layout S. All entries share one type, so the
// compiler would not notice a misplaced one.
template <PixelLayout S>
struct ConvertRow
{
    static constexpr ConvertLoop kLoops[] = {
        ConvertLayoutPixels<S, PixelLayout::kRGB>,  ConvertLayoutPixels<S, PixelLayout::kBGR>,
        ConvertLayoutPixels<S, PixelLayout::kRGBA>, ConvertLayoutPixels<S, PixelLayout::kBGRA>,
        ConvertLayoutPixels<S, PixelLayout::kARGB>, ConvertLayoutPixels<S, PixelLayout::kABGR>,
    };
};

// The layout of a format code; kCount for codes that are not layouts.
PixelLayout LayoutOfFormat(unsigned int format)
{
    // Indexed by format code: 0 has no layout, and two codes may share one, as 3 and 4 both give
    // RGBA. Codes past 10 fail the bounds test below.
    static const PixelLayout layouts[] = {PixelLayout::kCount, PixelLayout::kRGB,  PixelLayout::kBGR,
                                          PixelLayout::kRGBA,  PixelLayout::kRGBA, PixelLayout::kBGRA,
                                          PixelLayout::kBGRA,  PixelLayout::kARGB, PixelLayout::kARGB,
                                          PixelLayout::kABGR,  PixelLayout::kABGR};
    return format < sizeof(layouts) / sizeof(layouts[0]) ? layouts[format] : PixelLayout::kCount;
}

// The conversion loop of a supported pair, or null. Formats 4, 5 and 6 are never read,
// and the alpha-first layouts have no conversion to B, G, R, A.
ConvertLoop FindConvertLoop(unsigned int sourceFormat, unsigned int destinationFormat)
{
    // This has to test the codes rather than the layouts, since codes 3 and 4 look the same once
    // mapped. The three codes refused here are still accepted as destinations.
    if (sourceFormat == ImageUtils::kPixelFormatRGBA2 || sourceFormat == ImageUtils::kPixelFormatBGRA ||
        sourceFormat == ImageUtils::kPixelFormatBGRA2)
        return nullptr;
    const PixelLayout from = LayoutOfFormat(sourceFormat);
    const PixelLayout to = LayoutOfFormat(destinationFormat);
    if (from == PixelLayout::kCount || to == PixelLayout::kCount)
        return nullptr;
    if ((from == PixelLayout::kARGB || from == PixelLayout::kABGR) && to == PixelLayout::kBGRA)
        return nullptr;
    const size_t column = static_cast<size_t>(to);
    // Turns the run-time source layout into a template argument. BGRA needs no case because its
    // codes were turned away above.
    switch (from)
    {
    case PixelLayout::kRGB:
        return ConvertRow<PixelLayout::kRGB>::kLoops[column];
    case PixelLayout::kBGR:
        return ConvertRow<PixelLayout::kBGR>::kLoops[column];
    case PixelLayout::kRGBA:
        return ConvertRow<PixelLayout::kRGBA>::kLoops[column];
    case PixelLayout::kARGB:
        return ConvertRow<PixelLayout::kARGB>::kLoops[column];
    case PixelLayout::kABGR:
        return ConvertRow<PixelLayout::kABGR>::kLoops[column];
    default:
        return nullptr;
    }
}

// Run-time counterpart of kLayoutSize. It would answer 4 for kCount, so the caller must have ruled
// that out first.
size_t BytesOfLayout(PixelLayout layout)
{
    return (layout == PixelLayout::kRGB || layout == PixelLayout::kBGR) ? 3 : 4;
}

// BitBlt reads and writes three formats: B, G, R (opaque), R, G, B, A and B, G, R, A.
size_t BlitPixelSize(unsigned int format)
{
    switch (format)
    {
    case ImageUtils::kPixelFormatBGR:
        return 3;
    case ImageUtils::kPixelFormatRGBA:
    case ImageUtils::kPixelFormatBGRA:
        return 4;
    default:
        // Zero tells BitBlt to return before it touches either buffer.
        return 0;
    }
}

PixelChannels ReadBlitPixel(unsigned int format, const unsigned char* p)
{
    if (format == ImageUtils::kPixelFormatBGR)
        return ReadLayoutPixel<PixelLayout::kBGR>(p);
    if (format == ImageUtils::kPixelFormatRGBA)
        return ReadLayoutPixel<PixelLayout::kRGBA>(p);
    // Any other code is treated as B, G, R, A, so the format must already have passed
    // BlitPixelSize.
    return ReadLayoutPixel<PixelLayout::kBGRA>(p);
}

void WriteBlitPixel(unsigned int format, unsigned char* p, PixelChannels c)
{
    if (format == ImageUtils::kPixelFormatBGR)
        WriteLayoutPixel<PixelLayout::kBGR>(p, c);
    else if (format == ImageUtils::kPixelFormatRGBA)
        WriteLayoutPixel<PixelLayout::kRGBA>(p, c);
    else
        WriteLayoutPixel<PixelLayout::kBGRA>(p, c);
}

// The source over the destination: the source alone where the destination is clear,
// the source is opaque or the destination's share rounds to nothing; otherwise each
// channel that differs is mixed by the two alpha shares.
PixelChannels BlendBlitPixel(PixelChannels source, PixelChannels destination)
{
    // The share of the destination that shows through. Source alpha 128 over 255 gives 127 * 255 /
    // 255 = 127; over destination alpha 1 it gives 0, and the source is returned with its own
    // alpha.
    const unsigned int m = (255u - source.a) * destination.a / 255u;
    if (destination.a == 0 || source.a == 255 || m == 0)
        return source;
    // The sum cannot exceed 255, because m is at most 255 - source.a, so it fits the alpha byte.
    // It is not zero either, as m is not.
    const unsigned int t = source.a + m;
    const float inverse = 1.0f / static_cast<float>(t);
    const float u = inverse * static_cast<float>(source.a);
    const float v = inverse * static_cast<float>(m);
    auto mix = [u, v](unsigned char s, unsigned char d) {
        // The cast truncates: with shares 128 and 127 of 255, 200 over 100 gives 150.19 and is
        // stored as 150. Equal channels skip the arithmetic, where float error could lower them by
        // one.
        return s == d ? d : static_cast<unsigned char>(static_cast<float>(s) * u + static_cast<float>(d) * v);
    };
    return {mix(source.r, destination.r), mix(source.g, destination.g), mix(source.b, destination.b),
            static_cast<unsigned char>(t)};
}

} // namespace

// Returns false, leaving the destination untouched, for a null buffer, an empty image or an
// unsupported pair.
bool ImageUtils::Convert(unsigned int width, unsigned int height, const unsigned char* source,
                         PixelFormat sourceFormat, unsigned char* destination, PixelFormat destinationFormat)
{
    if (!source || !destination || width == 0 || height == 0)
        return false;
    const ConvertLoop loop = FindConvertLoop(sourceFormat, destinationFormat);
    if (!loop)
        return false;
    // Widened before multiplying, so that a 64-bit size_t holds the full product.
    const size_t count = static_cast<size_t>(width) * height;
    const PixelLayout layout = LayoutOfFormat(sourceFormat);
    // Checked only after the loop lookup, so a refused source format fails even when both layouts
    // match. Matching layouts need just a byte copy, and memmove allows the buffers to overlap.
    if (layout == LayoutOfFormat(destinationFormat))
    {
        if (source != destination)
            std::memmove(destination, source, count * BytesOfLayout(layout));
        return true;
    }
    loop(count, source, destination);
    return true;
}

// Draws the source with its top-left pixel at x, y of the destination, clipping pixel by pixel.
// Rows are tightly packed in both images, and the last parameter is ignored.
void ImageUtils::BitBlt(unsigned int sourceWidth, unsigned int sourceHeight, PixelFormat sourceFormat,
                        const unsigned char* source, int x, int y, unsigned int destinationWidth,
                        unsigned int destinationHeight, PixelFormat destinationFormat, unsigned char* destination, int)
{
    const size_t sourceStep = BlitPixelSize(sourceFormat);
    const size_t destinationStep = BlitPixelSize(destinationFormat);
    // Other source formats read as transparent and other destinations receive nothing.
    if (!source || !destination || sourceStep == 0 || destinationStep == 0)
        return;
    for (unsigned int i = 0; i < sourceHeight; ++i)
    {
        // Signed 64-bit arithmetic keeps rows above the image negative. With y = -2, source rows 0
        // and 1 are skipped and row 2 lands on row 0.
        const int64_t row = static_cast<int64_t>(y) + i;
        if (row < 0 || row >= destinationHeight)
            continue;
        for (unsigned int j = 0; j < sourceWidth; ++j)
        {
            const int64_t column = static_cast<int64_t>(x) + j;
            if (column < 0 || column >= destinationWidth)
                continue;
            const PixelChannels from =
                ReadBlitPixel(sourceFormat, source + (static_cast<size_t>(i) * sourceWidth + j) * sourceStep);
            // Without this skip, a clear destination pixel would take on the colour of a fully
            // transparent source pixel.
            if (from.a == 0)
                continue;
            unsigned char* target =
                destination + (static_cast<size_t>(row) * destinationWidth + static_cast<size_t>(column)) *
                                  destinationStep;
            // A B, G, R target reads as alpha 255, so the blend treats it as an opaque background.
            WriteBlitPixel(destinationFormat, target, BlendBlitPixel(from, ReadBlitPixel(destinationFormat, target)));
        }
    }
}

// step is the distance in bytes between source pixels. Only the first three bytes of each are
// read, so 3 and 4 both work.
bool ImageUtils::CompressR5G6B5(unsigned int width, unsigned int height, unsigned int step,
                                const unsigned char* source, unsigned short* destination)
{
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char* pixel = source + i * step;
        // Keeps the top 5, 6 and 5 bits: bytes 255, 128, 8 become 31, 32, 1, packed as 63488 +
        // 1024 + 1 = 64513.
        destination[i] = static_cast<unsigned short>(((pixel[0] >> 3) << 11) | ((pixel[1] >> 2) << 5) | (pixel[2] >> 3));
    }
    return true;
}

// Writes three bytes every step bytes; with a step of 4 the fourth byte keeps its old value.
bool ImageUtils::DecompressR5G6B5(unsigned int width, unsigned int height, unsigned int step,
                                  const unsigned short* source, unsigned char* destination)
{
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned short value = source[i];
        unsigned char* pixel = destination + i * step;
        // The bits lost in packing come back as zeros: 64513 unpacks to 248, 128, 8, so a full 255
        // returns as 248.
        pixel[0] = static_cast<unsigned char>((value >> 11) << 3);
        pixel[1] = static_cast<unsigned char>(((value >> 5) & 63) << 2);
        pixel[2] = static_cast<unsigned char>((value & 31) << 3);
    }
    return true;
}

} // namespace Quarrion::EngineCore
