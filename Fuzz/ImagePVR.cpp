// Decodes PVR images from hostile bytes, as a damaged or forged brush file would
// present them: the buffer header reader gives the size and the bytes per pixel, the
// output is sized from them as the brushes size it, and the decoder (with the PVRTC
// decoder of the platform layer) runs; the path header reader reads the same bytes as
// a file. The sanitizers catch any read outside the bytes or write outside the output.
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "Fuzz/Support/FuzzImage.h"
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
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kInputCap)
        return 0;
    const auto length = static_cast<unsigned int>(size);
    unsigned int width = 0, height = 0, bytesPerPixel = 0, format = 0, mipCount = 0;
    {
        Quarrion::Fuzz::ServedImage served(data, size);
        ImageUtils::ReadHeaderInfosPVR("Fuzz.pvr", width, height, bytesPerPixel);
    }
    if (!ImageUtils::ReadHeaderInfosPVR(data, length, width, height, bytesPerPixel, format, mipCount))
        return 0;
    Quarrion::Fuzz::Check(mipCount > 0 && format >= ImageUtils::kImageFormatPVRTC2 &&
                          format <= ImageUtils::kImageFormatPVRTC4Alpha);
    Quarrion::Fuzz::DecodeIntoExactBuffer(width, height, bytesPerPixel, [&](unsigned char* out) {
        ImageUtils::DecompressPVR(data, length, width, height, out);
    });
    return 0;
}
