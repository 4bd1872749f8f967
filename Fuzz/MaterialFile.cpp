// Reads a material file from hostile bytes; every map name it holds names a resource
// served the same bytes. The read must end with a clean true or false, and whatever
// it read, each slot's kind bits must agree with the map it holds and the modifier
// bits with the modifiers.
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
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
    if (!GFXMaterial::Create(resource))
        return 0;
    auto* material = static_cast<GFXMaterial*>(resource);
    material->SetName(String("Fuzz"));
    material->Load();
    for (uint8_t slot = 0; slot < GFXMaterial::kMapSlotCount; ++slot)
    {
        const auto mapSlot = static_cast<GFXMaterial::MapSlot>(slot);
        Quarrion::Fuzz::Check((material->GetMap(mapSlot) != nullptr) ==
                              (material->GetMapType(mapSlot) != GFXMaterial::kMapTypeNone));
    }
    const uint32_t flags = material->GetMaterialFlags();
    Quarrion::Fuzz::Check((material->GetBaseMapModifier() != nullptr) == ((flags & 0x100) != 0));
    Quarrion::Fuzz::Check((material->GetEffectMapModifier() != nullptr) == ((flags & 0x200) != 0));
    material->Release();
    return 0;
}
