#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

VIDDevice::VIDDevice()
{
    KernelTrace::Record("VIDDevice::VIDDevice", this);
}

VIDDevice::~VIDDevice()
{
    KernelTrace::Record("VIDDevice::~VIDDevice", this);
}

bool VIDDevice::Shutdown()
{
    KernelTrace::Record("VIDDevice::Shutdown", this);
    return true;
}

} // namespace Quarrion::EngineCore
