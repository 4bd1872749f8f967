// Reads the small texture resource files from hostile bytes: the same bytes as a
// texture clip (whose frame names then name textures served the same bytes), a cube
// texture and a render map file. Every read must end with a clean true or false; a
// frame count that the bytes cannot hold must not drive the loop.
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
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
    Resource* resources[3] = {};
    if (!GFXTextureClip::Create(resources[0]) || !GFXTextureCube::Create(resources[1]) ||
        !GFXRenderMap::Create(resources[2]))
        return 0;
    for (Resource* resource : resources)
    {
        resource->SetName(String("Fuzz"));
        resource->Load();
    }
    // Each frame is one of at most size / 4 names.
    Quarrion::Fuzz::Check(static_cast<GFXTextureClip*>(resources[0])->GetFrameCount() <= size / 4);
    for (Resource* resource : resources)
        resource->Release();
    return 0;
}
