#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

SNDDevice::SNDDevice()
{
    KernelTrace::Record("SNDDevice::SNDDevice", this);
}

SNDDevice::~SNDDevice()
{
    KernelTrace::Record("SNDDevice::~SNDDevice", this);
}

bool SNDDevice::Shutdown()
{
    KernelTrace::Record("SNDDevice::Shutdown", this);
    return true;
}

void SNDDevice::Reset()
{
    KernelTrace::Record("SNDDevice::Reset", this);
}

} // namespace Quarrion::EngineCore
