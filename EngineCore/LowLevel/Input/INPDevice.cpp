#include "EngineCore/LowLevel/Input/INPDevice.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

INPDevice::INPDevice()
{
    KernelTrace::Record("INPDevice::INPDevice", this);
}

INPDevice::~INPDevice()
{
    KernelTrace::Record("INPDevice::~INPDevice", this);
}

} // namespace Quarrion::EngineCore
