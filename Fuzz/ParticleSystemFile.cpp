// Reads particle system files (.par) from hostile bytes, then runs an emitter of what
// was read for a few frames on the main thread: every read must end with a clean true
// or false, and no definition a file can hold may make the emitter read or write
// outside its particle arrays.
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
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
    if (!GFXParticleSystem::Create(resource))
        return 0;
    auto* system = static_cast<GFXParticleSystem*>(resource);
    system->SetName(String("Fuzz"));
    if (system->Load())
    {
        Quarrion::Fuzz::Check(system->GetEmitterParam(3) == 0.0f);
        // Kept small and on this thread, so that a run stays quick; a surface costs
        // the whole grid per particle.
        const unsigned short cap = system->HasFlag(GFXParticleSystem::kFlagGenerateIsosurface) ? 2 : 256;
        if (system->GetMaxCount() > cap)
            system->SetParticleMaxCount(cap);
        system->SetSystemUseSynchronousUpdate(true);
        GFXParticleSystemInstance instance;
        instance.SetParticleSystem(system);
        instance.Play();
        for (int frame = 0; frame < 4; ++frame)
        {
            instance.RunOneFrame(0.25f, nullptr);
            Quarrion::Fuzz::Check(instance.GetDrawnParticleCount() <= instance.GetParticleCapacity());
        }
    }
    system->Release();
    return 0;
}
