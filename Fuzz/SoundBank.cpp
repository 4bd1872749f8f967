// Reads sound bank files from hostile bytes, as a damaged or forged ".snb" file would
// present them. The bytes are served as every file opened, so each sound the bank
// names reads the same bytes as a sound file (the sound device is not initialised:
// those loads fail cleanly). Every read must end with a clean true or false, and the
// bank must hold one live sound per entry under a limit above every id.
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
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
    SoundBank* bank = nullptr;
    if (!SoundBank::Create(&bank))
        return 0;
    bank->SetName(String("Fuzz"));
    bank->Load();
    for (uint32_t i = 0; i < bank->GetSounds().GetCount(); ++i)
    {
        const uint32_t id = *bank->GetSounds().GetKeyAt(i);
        Quarrion::Fuzz::Check(bank->GetSound(id) != nullptr && bank->GetSound(id)->GetRefCount() >= 1);
        Quarrion::Fuzz::Check(id < bank->GetSoundIDLimit() || id == UINT32_MAX);
    }
    Array<ResourceRef> references;
    bank->SearchReferencedResources(Resource::kTypeAll, references, false, false);
    Quarrion::Fuzz::Check(references.GetCount() <= bank->GetSounds().GetCount());
    bank->Release();
    return 0;
}
