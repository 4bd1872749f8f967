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

void INPDevice::Update()
{
    KernelTrace::Record("INPDevice::Update", this);
}

void INPDevice::SetViewportRotation(int16_t degrees)
{
    KernelTrace::Record("INPDevice::SetViewportRotation", this);
    iViewportRotation = degrees;
}

} // namespace Quarrion::EngineCore
