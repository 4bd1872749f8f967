#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Quarrion::EngineCore
{

SNDStream::~SNDStream()
{
    Kernel* kernel = Kernel::GetInstance();
    if (SNDDevice* device = kernel ? kernel->GetSNDDevice() : nullptr)
        device->UnregisterStream(this);
}

} // namespace Quarrion::EngineCore
