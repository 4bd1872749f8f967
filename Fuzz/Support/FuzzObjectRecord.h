#pragma once
// The object record round trip both object record targets run on hostile bytes: an
// object reads the record, writes it again and reads what it wrote; every read ends
// with a clean true or false, and the second read must succeed.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Fuzz/Support/FuzzScratch.h"

#include <cstddef>
#include <cstdint>

namespace Quarrion::Fuzz
{
inline void RoundTripObjectRecord(const uint8_t* data, size_t size)
{
    using namespace Quarrion::EngineCore;
    if (size > (1u << 20))
        return;
    ServedImage served(data, size);
    ObjectFactory* factory = Object::GetFactory();
    File file;
    if (!file.OpenForLoad("Fuzz.rec", true, "", false, nullptr, false))
        return;
    Object* object = factory->CreateObject(0u, 0u);
    if (!object)
        return;
    if (object->Load(file))
    {
        File copy;
        // Closing the copy writes it to the scratch folder.
        copy.OpenForSave(ScratchPath("written.rec").c_str(), true, 0);
        object->Save(copy);
        Object* again = factory->CreateObject(0u, 0u);
        Buffer& image = copy.GetStream();
        File reread;
        ServedImage written(image.GetData(), image.GetDataSize());
        if (again && reread.OpenForLoad("Again.rec", true, "", false, nullptr, false))
            Check(again->Load(reread));
        if (again)
            again->Release();
    }
    object->Release();
}
} // namespace Quarrion::Fuzz
