// Reads object records from hostile bytes in an editor kernel, where every object
// reads its edition section (flags, name, shape settings) instead of passing over it;
// the record is written again and read back, as the player-mode target does.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages(Kernel::kModeEditor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    ObjectFactory* factory = Object::GetFactory();
    File file;
    if (!file.OpenForLoad("Fuzz.rec", true, "", false, nullptr, false))
        return 0;
    Object* object = factory->CreateObject(0u, 0u);
    if (!object)
        return 0;
    if (object->Load(file))
    {
        File copy;
        copy.OpenForSave("unused", true, 0);
        object->Save(copy);
        Object* again = factory->CreateObject(0u, 0u);
        Buffer& image = copy.GetStream();
        File reread;
        Quarrion::Fuzz::ServedImage written(image.GetData(), image.GetDataSize());
        if (again && reread.OpenForLoad("Again.rec", true, "", false, nullptr, false))
            Quarrion::Fuzz::Check(again->Load(reread));
        if (again)
            again->Release();
    }
    object->Release();
    return 0;
}
