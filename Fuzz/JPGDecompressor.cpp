// Decodes JPEG files from hostile bytes on the decoder object a JPEG texture starts on
// its own thread, run here on the fuzzing thread: the pixels are sized from the header
// (shrunk to powers of two, as the texture reader does, and capped so that one input
// stays small). The sanitizers catch any read outside the bytes or write outside the
// pixels.
#include "EngineCore/LowLevel/Core/ImageUtils_Decompressors.h"
#include "Fuzz/Support/FuzzInputCap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace Quarrion::EngineCore;

namespace
{
unsigned int FuzzPowerOfTwoBelow(unsigned int side)
{
    unsigned int power = 1;
    while (power * 2 <= side && power < 1024)
        power *= 2;
    return power;
}
} // namespace

// Inputs above this are skipped; libFuzzer tries inputs up to it.
constexpr size_t kInputCap = size_t{1} << 20;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Quarrion::Fuzz::DefaultMaxLen(argc, argv, kInputCap);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kInputCap)
        return 0;
    unsigned int width = 0;
    unsigned int height = 0;
    const auto length = static_cast<unsigned int>(size);
    if (!ImageUtils::ReadHeaderInfosJPG(data, length, width, height))
        return 0;
    ImageUtils::JPGDecompressor decoder;
    if (!decoder.SetCompressedData(data, length) ||
        !decoder.AllocPixels(FuzzPowerOfTwoBelow(width), FuzzPowerOfTwoBelow(height)))
        return 0;
    decoder.Run();
    return 0;
}
