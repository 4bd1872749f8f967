#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace Quarrion::Fuzz
{

// Calls decode with an output buffer of exactly width x height x bytesPerPixel bytes,
// sized from a header as the decoders' callers size it, so that the sanitizers see
// any write past it. Images above 4 million pixels are skipped: the allocation, not
// the decoder, would be what runs out.
inline void DecodeIntoExactBuffer(uint64_t width, uint64_t height, uint64_t bytesPerPixel,
                                  const std::function<void(unsigned char*)>& decode)
{
    const uint64_t pixels = width * height;
    if (width > (1u << 16) || height > (1u << 16) || pixels > (4u << 20) || bytesPerPixel > 4)
        return;
    std::vector<unsigned char> out(static_cast<size_t>(pixels * bytesPerPixel) + 1);
    // The extra byte keeps the pointer valid for an empty image; it must stay as it is.
    out.back() = 0xA5;
    decode(out.data());
    if (out.back() != 0xA5)
        std::abort();
}

} // namespace Quarrion::Fuzz
