#include "EngineCore/HighLevel/Object/ObjectFactory.h"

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
    KernelTrace::Record("ObjectFactory::~ObjectFactory", this);
}

void ObjectFactory::DumpContent()
{
    Log::Message(0, "========================");
    Log::Message(0, "Dumping Object Factory :");
    Log::Message(0, "========================");
    Log::MessageF(0, "%d Objects :", 0);
    Log::Message(0, "========================");
}

} // namespace Quarrion::EngineCore
