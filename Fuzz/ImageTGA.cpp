// Decodes TGA images from hostile bytes, as a damaged or forged lightmap, texture or
// brush file would present them: the output is sized from the buffer header reader's
// answer (width x height x depth / 8), as the lightmap import and the brushes size it,
// and the decoder runs. The sanitizers catch any read outside the bytes or write
// outside the output.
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
    const auto length = static_cast<unsigned int>(size);
    unsigned int width = 0, height = 0, bytesPerPixel = 0;
    if (!ImageUtils::ReadHeaderInfosTGA(data, length, width, height, bytesPerPixel))
        return 0;
    Quarrion::Fuzz::DecodeIntoExactBuffer(width, height, bytesPerPixel, [&](unsigned char* out) {
        ImageUtils::DecompressTGA(data, length, width, height, out);
    });
    return 0;
}
