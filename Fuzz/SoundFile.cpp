// Loads sound resources from hostile bytes, as a damaged or forged ".snd" file of a
// pack would present them, through an initialised sound device that plays into a
// loopback output: Ogg headers and decoding, VAG, and freealut's file images. Every
// load must end with a clean true or false; a loaded sound has a sample.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Tests/Fakes/LoopbackSoundOutput.h"

#include <cstdint>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static Quarrion::Tests::LoopbackSoundOutput output;
    Quarrion::Fuzz::StartKernelServingImages();
    Kernel::GetInstance()->GetSNDDevice()->Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    SNDSound* sound = nullptr;
    if (!SNDSound::Create(&sound))
        return 0;
    sound->SetName(String("Fuzz"));
    if (sound->Load())
        Quarrion::Fuzz::Check(sound->GetSampleHandle() != 0 && sound->GetLength() >= 0.0f);
    else
        Quarrion::Fuzz::Check(sound->GetSampleHandle() == 0);
    sound->Release();
    return 0;
}
