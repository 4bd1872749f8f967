// Decodes BMP images from hostile bytes: the output is sized from the width and height
// fields of the header (24-bit pixels), as a caller of the decoder would size it, and
// the decoder runs. The sanitizers catch any read outside the bytes or write outside
// the output.
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "Fuzz/Support/FuzzInputCap.h"
#include "Fuzz/Support/FuzzPixels.h"

#include <cstddef>
#include <cstdint>

using namespace Quarrion::EngineCore;

// Inputs above this are skipped; libFuzzer tries inputs up to it.
constexpr size_t kInputCap = size_t{1} << 22;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Quarrion::Fuzz::DefaultMaxLen(argc, argv, kInputCap);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kInputCap)
        return 0;
    if (size < 26)
        return 0;
    auto field = [data](size_t offset) {
        return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
               (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
    };
    const uint32_t width = field(18);
    const uint32_t height = field(22);
    Quarrion::Fuzz::DecodeIntoExactBuffer(width, height, 3, [&](unsigned char* out) {
        ImageUtils::DecompressBMP(data, static_cast<unsigned int>(size), width, height, out);
    });
    return 0;
}
