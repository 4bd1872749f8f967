// Reads the sound controller's part of an object record from hostile bytes, as a
// damaged or forged scene or model file would present it. The bytes are also served as
// the sound bank file the part names (and as every sound the bank names; the sound
// device is not initialised). Every read must end cleanly; a controller with a bank
// reports it among its references.
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;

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
    File file;
    if (!file.OpenForLoad("Fuzz.record", true, "", false, nullptr, false))
        return 0;
    SoundController controller;
    controller.Load(file);
    // Per-index calls without a device or a sound do nothing, whatever the bank holds.
    for (unsigned int index : {0u, 3u, 17u, 0xFFFFFFFFu})
    {
        controller.PlaySound(index, 1.0f, false, 0.0f);
        controller.PauseSound(index);
        Check(!controller.IsSoundPlaying(index));
    }
    if (SoundBank* bank = controller.GetSoundBank())
        Check(controller.GetChannelCount() <= bank->GetSoundIDLimit());
    Array<ResourceRef> references;
    const bool found = controller.SearchReferencedResources(Resource::kTypeAll, references, false);
    Check(found == (controller.GetSoundBank() != nullptr));
    return 0;
}
