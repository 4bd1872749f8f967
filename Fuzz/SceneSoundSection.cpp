// Reads scene sound sections from hostile bytes, as a damaged or forged scene file
// would present them. The bytes are also served as every music file the section names
// (the sound device is not initialised: those loads fail cleanly). The music count
// must never drive more reads than the section holds, and the list must hold no null
// and no duplicate.
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Core/File.h"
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
    if (!file.OpenForLoad("Fuzz.sound", true, "", false, nullptr, false))
        return 0;
    SceneSoundManager manager;
    manager.Load(file);
    for (uint32_t i = 0; i < manager.GetReferencedMusicCount(); ++i)
    {
        Check(manager.GetReferencedMusicAt(i) != nullptr);
        for (uint32_t j = 0; j < i; ++j)
            Check(manager.GetReferencedMusicAt(i) != manager.GetReferencedMusicAt(j));
    }
    Check(manager.GetReferencedMusicCount() <= size / 4);
    manager.SetNextMusic(0, 0.0f);
    manager.RunOneFrame(0.5f);
    return 0;
}
