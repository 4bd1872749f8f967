// Decodes DDS images from hostile bytes, as a damaged or forged texture or brush file
// would present them: the buffer header reader classifies the data, the output is
// sized from what it answers, as the decoders' callers size it, and the decoder runs.
// The DXT decoders run through it; DecompressDDZ must refuse anything. The sanitizers
// catch any read outside the bytes or write outside the output.
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "Fuzz/Support/FuzzInputCap.h"
#include "Fuzz/Support/FuzzPixels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    const auto length = static_cast<unsigned int>(size);
    unsigned int width = 0, height = 0, bytesPerPixel = 0, format = 0, mipCount = 0;
    if (ImageUtils::ReadHeaderInfosDDS(data, length, width, height, bytesPerPixel, format, mipCount))
    {
        if (mipCount == 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
            std::abort();
        Quarrion::Fuzz::DecodeIntoExactBuffer(width, height, bytesPerPixel, [&](unsigned char* out) {
            ImageUtils::DecompressDDS(data, length, width, height, out);
        });
    }
    unsigned char pixel[4] = {};
    if (ImageUtils::DecompressDDZ(data, length, 1, 1, pixel))
        std::abort();
    return 0;
}
