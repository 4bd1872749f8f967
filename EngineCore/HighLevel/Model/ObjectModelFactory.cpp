#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

ObjectModelFactory::ObjectModelFactory()
    : sDirectory("Models/")
{
    KernelTrace::Record("ObjectModelFactory::ObjectModelFactory", this);
}

ObjectModelFactory::~ObjectModelFactory()
{
    KernelTrace::Record("ObjectModelFactory::~ObjectModelFactory", this);
}

void ObjectModelFactory::DumpContent()
{
    Log::Message(0, "==============================");
    Log::Message(0, "Dumping Object Model Factory :");
    Log::Message(0, "==============================");
    Log::Message(0, "==============================");
}

} // namespace Quarrion::EngineCore
