#include "Platform/PVRTCDecoder.h"

#include <algorithm>
#include <vector>

namespace Quarrion::Platform
{

namespace
{

constexpr uint32_t kPVRTCBlockHeight = 4;
constexpr uint32_t kPVRTCBlockBytes = 8;

// A block colour at the format's own precision: 5 bits a colour channel, 4 for alpha.
struct PVRTCColour
{
    int32_t r, g, b, a;
};

// Ways a pixel of a 2-bit interpolated block that stores no value of its own takes it
// from its stored neighbours.
enum PVRTCInterpolation : uint8_t
{
    kPVRTCStored = 0,
    kPVRTCFromFourNeighbours = 1,
    kPVRTCFromLeftAndRight = 2,
    kPVRTCFromAboveAndBelow = 3,
};

bool IsPowerOfTwoSide(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

uint32_t ReadPVRTCWord(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Narrow fields widen to 5 bits by repeating their top bits.
int32_t WidenFourBits(uint32_t value)
{
    return static_cast<int32_t>((value << 1) | (value >> 3));
}

int32_t WidenThreeBits(uint32_t value)
{
    return static_cast<int32_t>((value << 2) | (value >> 1));
}

// Colour A: bits 1 to 15 of the colour word (bit 0 is the mode bit). Opaque (bit 15
// set): red 5, green 5, blue 4 bits. Translucent: alpha 3, red 4, green 4, blue 3 bits.
PVRTCColour UnpackColourA(uint32_t word)
{
    if (word & 0x8000u)
        return {static_cast<int32_t>((word >> 10) & 31), static_cast<int32_t>((word >> 5) & 31),
                WidenFourBits((word >> 1) & 15), 15};
    return {WidenFourBits((word >> 8) & 15), WidenFourBits((word >> 4) & 15), WidenThreeBits((word >> 1) & 7),
            static_cast<int32_t>(((word >> 12) & 7) << 1)};
}

// Colour B: bits 16 to 31. Opaque (bit 31 set): red, green and blue 5 bits each.
// Translucent: alpha 3 bits, red, green and blue 4 bits each.
PVRTCColour UnpackColourB(uint32_t word)
{
    if (word & 0x80000000u)
        return {static_cast<int32_t>((word >> 26) & 31), static_cast<int32_t>((word >> 21) & 31),
                static_cast<int32_t>((word >> 16) & 31), 15};
    return {WidenFourBits((word >> 24) & 15), WidenFourBits((word >> 20) & 15), WidenFourBits((word >> 16) & 15),
            static_cast<int32_t>(((word >> 28) & 7) << 1)};
}

// Position of block (x, y) in the data: the bits of the row and the column interleaved,
// the row's lowest; bits of the longer side beyond the shorter side's stand above.
uint64_t PVRTCBlockPosition(uint32_t x, uint32_t y, uint32_t blocksWide, uint32_t blocksHigh)
{
    const uint32_t shorter = std::min(blocksWide, blocksHigh);
    uint64_t position = 0;
    uint32_t shift = 0;
    for (uint32_t bit = 1; bit < shorter; bit <<= 1, ++shift)
    {
        if (y & bit)
            position |= uint64_t(1) << (2 * shift);
        if (x & bit)
            position |= uint64_t(1) << (2 * shift + 1);
    }
    const uint64_t rest = (blocksWide > blocksHigh ? x : y) >> shift;
    return position | (rest << (2 * shift));
}

int64_t WrapIndex(int64_t value, int64_t count)
{
    const int64_t wrapped = value % count;
    return wrapped < 0 ? wrapped + count : wrapped;
}

// The decoded blocks and the per-pixel modulation of the padded image (whole blocks).
class PVRTCImage
{
public:
    PVRTCImage(const unsigned char* data, bool twoBitMode, uint32_t width, uint32_t height)
        : iBlockWidth(twoBitMode ? 8 : 4)
        , iBlocksWide(std::max<uint32_t>(width / iBlockWidth, 2))
        , iBlocksHigh(std::max<uint32_t>(height / kPVRTCBlockHeight, 2))
        , iPaddedWidth(iBlocksWide * iBlockWidth)
        , iPaddedHeight(iBlocksHigh * kPVRTCBlockHeight)
        , aColourA(static_cast<size_t>(iBlocksWide) * iBlocksHigh)
        , aColourB(aColourA.size())
        , aWeight(static_cast<size_t>(iPaddedWidth) * iPaddedHeight)
        , aInterpolation(aWeight.size(), kPVRTCStored)
        , aTransparent(aWeight.size(), 0)
    {
        for (uint32_t by = 0; by < iBlocksHigh; ++by)
            for (uint32_t bx = 0; bx < iBlocksWide; ++bx)
            {
                const unsigned char* block =
                    data + PVRTCBlockPosition(bx, by, iBlocksWide, iBlocksHigh) * kPVRTCBlockBytes;
                const uint32_t modulation = ReadPVRTCWord(block);
                const uint32_t colours = ReadPVRTCWord(block + 4);
                aColourA[BlockIndex(bx, by)] = UnpackColourA(colours);
                aColourB[BlockIndex(bx, by)] = UnpackColourB(colours);
                const bool modeBit = (colours & 1) != 0;
                if (!twoBitMode)
                    ReadFourBitModulation(bx, by, modulation, modeBit);
                else if (!modeBit)
                    ReadDirectModulation(bx, by, modulation);
                else
                    ReadInterpolatedModulation(bx, by, modulation);
            }
        ResolveInterpolatedWeights();
    }

    // Pixel (x, y) as R, G, B, A bytes.
    void DecodePixel(uint32_t x, uint32_t y, unsigned char* rgba) const
    {
        // Block colours stand at their blocks' centres: find the four around the pixel.
        const int64_t u = static_cast<int64_t>(x) - iBlockWidth / 2;
        const int64_t v = static_cast<int64_t>(y) - kPVRTCBlockHeight / 2;
        const int64_t left = u >= 0 ? u / iBlockWidth : -((-u + iBlockWidth - 1) / iBlockWidth);
        const int64_t top = v >= 0 ? v / kPVRTCBlockHeight : -((-v + kPVRTCBlockHeight - 1) / kPVRTCBlockHeight);
        const int32_t fx = static_cast<int32_t>(u - left * iBlockWidth);
        const int32_t fy = static_cast<int32_t>(v - top * kPVRTCBlockHeight);
        const uint32_t x0 = static_cast<uint32_t>(WrapIndex(left, iBlocksWide));
        const uint32_t x1 = static_cast<uint32_t>(WrapIndex(left + 1, iBlocksWide));
        const uint32_t y0 = static_cast<uint32_t>(WrapIndex(top, iBlocksHigh));
        const uint32_t y1 = static_cast<uint32_t>(WrapIndex(top + 1, iBlocksHigh));
        const int32_t w = static_cast<int32_t>(iBlockWidth);
        const int32_t h = static_cast<int32_t>(kPVRTCBlockHeight);
        const int32_t weights[4] = {(w - fx) * (h - fy), fx * (h - fy), (w - fx) * fy, fx * fy};
        const size_t blocks[4] = {BlockIndex(x0, y0), BlockIndex(x1, y0), BlockIndex(x0, y1), BlockIndex(x1, y1)};
        PVRTCColour a = {0, 0, 0, 0};
        PVRTCColour b = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k)
        {
            Accumulate(a, aColourA[blocks[k]], weights[k]);
            Accumulate(b, aColourB[blocks[k]], weights[k]);
        }
        // a and b carry w x h times the channel; the modulation weight is in eighths.
        const size_t pixel = static_cast<size_t>(y) * iPaddedWidth + x;
        const int64_t m = aWeight[pixel];
        const int64_t scale = static_cast<int64_t>(w) * h * 8;
        auto mix = [m, scale](int32_t first, int32_t second, int64_t maximum) {
            const int64_t total = first * (8 - m) + second * m;
            return static_cast<unsigned char>((total * 255 * 2 + scale * maximum) / (scale * maximum * 2));
        };
        rgba[0] = mix(a.r, b.r, 31);
        rgba[1] = mix(a.g, b.g, 31);
        rgba[2] = mix(a.b, b.b, 31);
        rgba[3] = aTransparent[pixel] ? 0 : mix(a.a, b.a, 15);
    }

private:
    size_t BlockIndex(uint32_t bx, uint32_t by) const { return static_cast<size_t>(by) * iBlocksWide + bx; }
    size_t PixelIndex(uint32_t bx, uint32_t by, uint32_t x, uint32_t y) const
    {
        return (static_cast<size_t>(by) * kPVRTCBlockHeight + y) * iPaddedWidth + static_cast<size_t>(bx) * iBlockWidth +
               x;
    }

    static void Accumulate(PVRTCColour& sum, const PVRTCColour& colour, int32_t weight)
    {
        sum.r += colour.r * weight;
        sum.g += colour.g * weight;
        sum.b += colour.b * weight;
        sum.a += colour.a * weight;
    }

    // 4-bit mode: 2 bits a pixel, row by row from the lowest bits. Weights 0, 3/8, 5/8
    // and 1; with the mode bit set ("punch-through") 0, 1/2, 1/2 with alpha cleared, 1.
    void ReadFourBitModulation(uint32_t bx, uint32_t by, uint32_t modulation, bool punchThrough)
    {
        static const int8_t standard[4] = {0, 3, 5, 8};
        static const int8_t punched[4] = {0, 4, 4, 8};
        for (uint32_t y = 0; y < kPVRTCBlockHeight; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const uint32_t value = (modulation >> (2 * (y * 4 + x))) & 3;
                const size_t pixel = PixelIndex(bx, by, x, y);
                aWeight[pixel] = punchThrough ? punched[value] : standard[value];
                aTransparent[pixel] = punchThrough && value == 2;
            }
    }

    // 2-bit mode, mode bit clear: 1 bit a pixel, colour A or colour B.
    void ReadDirectModulation(uint32_t bx, uint32_t by, uint32_t modulation)
    {
        for (uint32_t y = 0; y < kPVRTCBlockHeight; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                aWeight[PixelIndex(bx, by, x, y)] = ((modulation >> (y * 8 + x)) & 1) ? 8 : 0;
    }

    // 2-bit mode, mode bit set: the pixels whose x + y is even store 2 bits each, row by
    // row; the others take their value from their stored neighbours. The low bit of the
    // first stored value tells whether that takes the four neighbours (clear) or two
    // (set), and then the low bit of the block's centre value (bit 20) whether the two
    // are above and below (set) or left and right (clear). Each of those low bits
    // stands in for a copy of the high bit beside it.
    void ReadInterpolatedModulation(uint32_t bx, uint32_t by, uint32_t modulation)
    {
        static const int8_t standard[4] = {0, 3, 5, 8};
        PVRTCInterpolation interpolation = kPVRTCFromFourNeighbours;
        if (modulation & 1)
        {
            interpolation = (modulation & (1u << 20)) ? kPVRTCFromAboveAndBelow : kPVRTCFromLeftAndRight;
            modulation = (modulation & ~(1u << 20)) | ((modulation >> 1) & (1u << 20));
        }
        modulation = (modulation & ~1u) | ((modulation >> 1) & 1u);
        for (uint32_t y = 0; y < kPVRTCBlockHeight; ++y)
            for (uint32_t x = 0; x < 8; ++x)
            {
                const size_t pixel = PixelIndex(bx, by, x, y);
                if (((x + y) & 1) == 0)
                {
                    aWeight[pixel] = standard[modulation & 3];
                    modulation >>= 2;
                }
                else
                    aInterpolation[pixel] = interpolation;
            }
    }

    // The neighbours of a pixel that stores nothing always store their own value (block
    // sides are even), wrapping round the image's edges.
    void ResolveInterpolatedWeights()
    {
        const int64_t width = iPaddedWidth;
        const int64_t height = iPaddedHeight;
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
            {
                const size_t pixel = static_cast<size_t>(y * width + x);
                if (aInterpolation[pixel] == kPVRTCStored)
                    continue;
                auto at = [&](int64_t px, int64_t py) {
                    return static_cast<int32_t>(
                        aWeight[static_cast<size_t>(WrapIndex(py, height) * width + WrapIndex(px, width))]);
                };
                const int32_t horizontal = at(x - 1, y) + at(x + 1, y);
                const int32_t vertical = at(x, y - 1) + at(x, y + 1);
                int32_t weight = 0;
                if (aInterpolation[pixel] == kPVRTCFromFourNeighbours)
                    weight = (horizontal + vertical + 2) / 4;
                else if (aInterpolation[pixel] == kPVRTCFromLeftAndRight)
                    weight = (horizontal + 1) / 2;
                else
                    weight = (vertical + 1) / 2;
                aWeight[pixel] = static_cast<int8_t>(weight);
            }
    }

    uint32_t iBlockWidth;
    uint32_t iBlocksWide;
    uint32_t iBlocksHigh;
    uint32_t iPaddedWidth;
    uint32_t iPaddedHeight;
    std::vector<PVRTCColour> aColourA;
    std::vector<PVRTCColour> aColourB;
    // Modulation weight of each pixel in eighths of colour B.
    std::vector<int8_t> aWeight;
    std::vector<uint8_t> aInterpolation;
    // Punch-through pixels whose alpha is cleared.
    std::vector<uint8_t> aTransparent;
};

} // namespace

uint64_t GetPVRTCDataSize(uint32_t width, uint32_t height, bool twoBitMode)
{
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height))
        return 0;
    const uint64_t blocksWide = std::max<uint32_t>(width / (twoBitMode ? 8 : 4), 2);
    const uint64_t blocksHigh = std::max<uint32_t>(height / kPVRTCBlockHeight, 2);
    return blocksWide * blocksHigh * kPVRTCBlockBytes;
}

bool DecompressPVRTC(const void* data, bool twoBitMode, uint32_t width, uint32_t height, unsigned char* rgba)
{
    if (!data || !rgba || GetPVRTCDataSize(width, height, twoBitMode) == 0)
        return false;
    const PVRTCImage image(static_cast<const unsigned char*>(data), twoBitMode, width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x, rgba += 4)
            image.DecodePixel(x, y, rgba);
    return true;
}

} // namespace Quarrion::Platform
