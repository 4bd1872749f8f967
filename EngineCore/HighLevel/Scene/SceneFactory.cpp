#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

SceneFactory::SceneFactory()
    : sDirectory("Scenes/")
{
    KernelTrace::Record("SceneFactory::SceneFactory", this);
}

SceneFactory::~SceneFactory()
{
    KernelTrace::Record("SceneFactory::~SceneFactory", this);
}

void SceneFactory::DumpContent()
{
    Log::Message(0, "========================");
    Log::Message(0, "Dumping Scene Factory :");
    Log::Message(0, "========================");
    Log::MessageF(0, "Scenes (%d) :", 0);
    Log::Message(0, "========================");
}

} // namespace Quarrion::EngineCore
