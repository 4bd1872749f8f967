// Reads texture files from hostile bytes, as a damaged or forged file in a pack would
// present them: the same bytes as a DDZ, DDS, PVR and TGA file. The readers parse and
// decode without a device; creating the texture is then refused. The sanitizers catch
// any read outside the bytes, and the allocation checks any size that a header makes
// up without the bytes behind it.
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    Resource* resource = nullptr;
    if (!GFXTexture::Create(resource))
        return 0;
    auto* texture = static_cast<GFXTexture*>(resource);
    const auto length = static_cast<uint32_t>(size);
    // Through the files, as Load reads them, and straight from the bytes.
    for (const char* path : {"Fuzz.ddz", "Fuzz.dds", "Fuzz.tga", "Fuzz.bmp"})
        Quarrion::Fuzz::Check(!texture->CreateFromFile(String(path)));
    Quarrion::Fuzz::Check(!texture->CreateFromDataPVR(data, length, "Fuzz.pvr"));
    Quarrion::Fuzz::Check(texture->GetHardwareHandle() == 0);
    texture->Release();
    return 0;
}
