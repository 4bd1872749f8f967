// The convolution filters of GFXPixelMap. Nothing in the player calls them; they work
// on the locked map's pixels in place and leave the dirty rectangle alone.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMapBlend.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

// Each pixel is replaced by the weighted sum of the square of pixels around it, per channel and
// alpha included. The filters fill the shared aKernel and pass it here; the pixels are copied to
// aScratch, and the sums go back into aPixels. The map must be locked and its pixel count must
// equal width x height, or nothing changes and false is returned. The caller's kernel must hold (2
// x radius + 1) squared weights, row by row from the top left.
bool GFXPixelMap::ApplyCustomKernel(uint16_t radius, const float* kernel)
{
    const uint32_t count = aPixels.GetCount();
    if (!IsLocked() || !kernel || count == 0 || count != uint32_t{iWidth} * iHeight)
        return false;
    // The weighted sums read a copy, so that each pixel sees its neighbours unfiltered.
    if (aScratch.GetCount() != count)
    {
        // The scratch copy is kept between calls and resized only when the pixel count changes.
        aScratch.RemoveAll(true);
        if (aScratch.AddEmpty(count, true) == Array<GFXColor>::kInvalidIndex)
        {
            Log::ErrorF(kLogCategoryNone, "Not enougth memory to filter pixel map '%s'", GetName().GetBuffer());
            return false;
        }
    }
    std::copy(aPixels.begin(), aPixels.end(), aScratch.begin());
    const uint8_t* source = reinterpret_cast<const uint8_t*>(aScratch.GetItems());
    uint8_t* target = reinterpret_cast<uint8_t*>(aPixels.GetItems());
    const int r = radius;
    const int lastX = iWidth - 1;
    const int lastY = iHeight - 1;
    for (int y = 0; y <= lastY; ++y)
        for (int x = 0; x <= lastX; ++x)
        {
            float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            const float* weight = kernel;
            for (int j = y - r; j <= y + r; ++j)
            {
                // Clamping repeats the border pixels outside the map: at x = 0 with radius 1,
                // columns -1, 0 and 1 read 0, 0 and 1. The weight still advances, so the kernel
                // stays aligned.
                const uint8_t* row = source + uint32_t(std::clamp(j, 0, lastY)) * iWidth * 4;
                for (int i = x - r; i <= x + r; ++i, ++weight)
                {
                    const uint8_t* pixel = row + uint32_t(std::clamp(i, 0, lastX)) * 4;
                    for (int c = 0; c < 4; ++c)
                        sums[c] += (static_cast<float>(pixel[c]) * kGFXPixelMapUnit) * *weight;
                }
            }
            uint8_t* out = target + (uint32_t(y) * iWidth + uint32_t(x)) * 4;
            // The negated test also sends NaN to 0. A sum of 0.5 gives 127, as 127.5 is truncated.
            for (int c = 0; c < 4; ++c)
                out[c] = !(sums[c] > 0.0f) ? 0 : (sums[c] >= 1.0f ? 255 : static_cast<uint8_t>(sums[c] * 255.0f));
        }
    return true;
}

bool GFXPixelMap::ApplyFilterBox(uint16_t radius)
{
    if (radius == 0 || !IsLocked())
        return false;
    // Radius 65535 gives 17179607041 weights, so the count needs 64 bits before its range check.
    const uint64_t side = 2 * uint64_t{radius} + 1;
    const uint64_t count = side * side;
    aKernel.RemoveAll(false);
    if (count > 0xFFFFFFFFu || aKernel.AddEmpty(static_cast<uint32_t>(count), false) == Array<float>::kInvalidIndex)
        return false;
    std::fill(aKernel.begin(), aKernel.end(), 1.0f / static_cast<float>(count));
    return ApplyCustomKernel(radius, aKernel.GetItems());
}

namespace
{
// A 3 x 3 kernel of one weight with another in the centre.
bool PixelMapApplyCentred3x3(GFXPixelMap& map, Array<float>& kernel, float around, float centre)
{
    kernel.RemoveAll(false);
    if (kernel.AddEmpty(9, false) == Array<float>::kInvalidIndex)
        return false;
    std::fill(kernel.begin(), kernel.end(), around);
    kernel[4] = centre;
    return map.ApplyCustomKernel(1, kernel.GetItems());
}
} // namespace

bool GFXPixelMap::ApplyFilterLaplace()
{
    // The weights add up to 0, so flat areas become 0 in alpha too.
    return IsLocked() && PixelMapApplyCentred3x3(*this, aKernel, -1.0f, 8.0f);
}

bool GFXPixelMap::ApplyFilterSharpen()
{
    // Here 8 x -0.125 + 2 = 1, so flat areas keep about their value.
    return IsLocked() && PixelMapApplyCentred3x3(*this, aKernel, -0.125f, 2.0f);
}

bool GFXPixelMap::ApplyFilterGaussian(uint16_t)
{
    return false;
}

bool GFXPixelMap::ApplyFilterMedian()
{
    return false;
}

bool GFXPixelMap::ApplyFilterSobel()
{
    return false;
}

} // namespace Quarrion::EngineCore
