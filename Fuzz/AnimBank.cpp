// Reads animation bank files from hostile bytes, as a damaged or forged file in a
// pack, the download cache or below the work path would present them. The bytes reach
// the File through the download cache's open hook under whatever path is asked for, so
// every clip the bank names reads the same bytes as a clip file. Every read must end
// with a clean true or false, and the bank must hold one live clip per entry.
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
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
    AnimBank* bank = nullptr;
    if (!AnimBank::Create(&bank))
        return 0;
    bank->SetName(String("Fuzz"));
    bank->Load();
    for (uint32_t i = 0; i < bank->GetClipCount(); ++i)
    {
        AnimClip* clip = bank->GetClipAt(i);
        Quarrion::Fuzz::Check(clip != nullptr && clip->GetRefCount() >= 1 && bank->GetClip(bank->GetClipIndexAt(i)) == clip);
    }
    Array<ResourceRef> references;
    bank->SearchReferencedResources(Resource::kTypeAll, references, false, false);
    Quarrion::Fuzz::Check(references.GetCount() <= bank->GetClipCount());
    bank->Release();
    return 0;
}
