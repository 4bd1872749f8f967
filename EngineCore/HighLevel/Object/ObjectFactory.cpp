#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

ObjectFactory::ObjectFactory()
{
    KernelTrace::Record("ObjectFactory::ObjectFactory", this);
}

ObjectFactory::~ObjectFactory()
{
    aObjects.RemoveAll(true);
    KernelTrace::Record("ObjectFactory::~ObjectFactory", this);
}

Object* ObjectFactory::CreateObject(ObjectModel* /*model*/, uint32_t id)
{
    Object* object = new (kMemoryCategoryDefault, __FILE__, __LINE__) Object();
    if (!object)
        return nullptr;
    if (aObjects.Add(object) == Array<Object*>::kInvalidIndex)
    {
        object->Release();
        return nullptr;
    }
    object->SetID(id);
    return object;
}

bool ObjectFactory::RemoveObject(Object* object)
{
    for (uint32_t i = 0; i < aObjects.GetCount(); ++i)
    {
        if (aObjects[i] == object)
        {
            aObjects.RemoveAt(i, 1);
            return true;
        }
    }
    return false;
}

void ObjectFactory::DumpContent()
{
    Log::Message(kLogCategoryNone, "========================");
    Log::Message(kLogCategoryNone, "Dumping Object Factory :");
    Log::Message(kLogCategoryNone, "========================");
    Log::MessageF(kLogCategoryNone, "%d Objects :", static_cast<int>(aObjects.GetCount()));
    Log::Message(kLogCategoryNone, "========================");
}

} // namespace Quarrion::EngineCore
