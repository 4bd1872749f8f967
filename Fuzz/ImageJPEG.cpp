// Decodes JPEG images from hostile bytes, as a damaged or forged texture or brush file
// would present them: the header reader gives the size, the output holds width x
// height x 3 bytes as the texture loader and the brushes allocate it, and the decoder
// runs at that size and, through its resampling path, at half of it. The sanitizers
// catch any read outside the bytes or write outside the output.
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
    unsigned int width = 0, height = 0;
    if (!ImageUtils::ReadHeaderInfosJPG(data, length, width, height))
        return 0;
    Quarrion::Fuzz::DecodeIntoExactBuffer(width, height, 3, [&](unsigned char* out) {
        ImageUtils::DecompressJPG(data, length, width, height, out);
    });
    const unsigned int halfWidth = width / 2 ? width / 2 : 1;
    const unsigned int halfHeight = height / 2 ? height / 2 : 1;
    Quarrion::Fuzz::DecodeIntoExactBuffer(halfWidth, halfHeight, 3, [&](unsigned char* out) {
        ImageUtils::DecompressJPG(data, length, halfWidth, halfHeight, out);
    });
    return 0;
}
