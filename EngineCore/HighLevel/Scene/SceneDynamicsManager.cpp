#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/Kernel/KernelTrace.h"

#include <ode/odeinit.h>

namespace Quarrion::EngineCore
{

bool SceneDynamicsManager::bLibraryInitialized = false;

bool SceneDynamicsManager::Init()
{
    KernelTrace::Record("SceneDynamicsManager::Init");
    if (!bLibraryInitialized)
        bLibraryInitialized = dInitODE2(0) != 0;
    return bLibraryInitialized;
}

void SceneDynamicsManager::Shutdown()
{
    KernelTrace::Record("SceneDynamicsManager::Shutdown");
    if (!bLibraryInitialized)
        return;
    dCloseODE();
    bLibraryInitialized = false;
}

} // namespace Quarrion::EngineCore
