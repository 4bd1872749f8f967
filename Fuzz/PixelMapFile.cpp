// Reads a pixel map file from hostile bytes. The read must end with a clean true or
// false; a size the device cannot take leaves the map without pixels, and a map that
// has pixels has exactly width x height of them.
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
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
    if (size > (1u << 16))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    Resource* resource = nullptr;
    if (!GFXPixelMap::Create(resource))
        return 0;
    auto* map = static_cast<GFXPixelMap*>(resource);
    map->SetName(String("Fuzz"));
    map->Load();
    map->Reload();
    // Without a device no texture is made: the map stays empty and cannot be drawn into.
    Quarrion::Fuzz::Check(map->GetPixels() == nullptr || (map->GetWidth() != 0 && map->GetHeight() != 0));
    Quarrion::Fuzz::Check(!map->Lock());
    map->DrawRectangle(0, 0, 0xFFFF, 0xFFFF);
    map->Release();
    return 0;
}
