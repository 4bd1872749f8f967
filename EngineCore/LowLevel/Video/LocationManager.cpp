/*
 * Leaves a kernel trace record, with the object's address, when a location manager is constructed,
 * updated or destroyed, and does no other work.
 */
#include "EngineCore/LowLevel/Video/LocationManager.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

LocationManager::LocationManager()
{
    KernelTrace::Record("LocationManager::LocationManager", this);
}

LocationManager::~LocationManager()
{
    KernelTrace::Record("LocationManager::~LocationManager", this);
}

void LocationManager::Update()
{
    KernelTrace::Record("LocationManager::Update", this);
}

} // namespace Quarrion::EngineCore
