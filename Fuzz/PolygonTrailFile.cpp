// Reads polygon trail files (.tra) from hostile bytes, then runs a trail of what was
// read for a few frames: every read must end with a clean true or false, and no
// definition a file can hold may take the segment ring past its capacity.
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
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
    if (!GFXPolygonTrail::Create(resource))
        return 0;
    auto* trail = static_cast<GFXPolygonTrail*>(resource);
    trail->SetName(String("Fuzz"));
    if (trail->Load())
    {
        GFXPolygonTrailInstance instance;
        instance.SetPolygonTrail(trail);
        instance.Play();
        for (int frame = 0; frame < 12; ++frame)
        {
            instance.RunOneFrame(1.0f / 30.0f);
            if (frame == 6)
                instance.Pause()->Play();
            Quarrion::Fuzz::Check(instance.GetSegmentCount() <= instance.GetMaxSegmentCount());
        }
    }
    trail->Release();
    return 0;
}
