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

bool SNDDevice::Init()
{
    KernelTrace::Record("SNDDevice::Init", this);
    bInitialized = true;
    return true;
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

void SNDDevice::Update(const Vector3& position, const Vector3& forward, const Vector3& up)
{
    KernelTrace::Record("SNDDevice::Update", this);
    vListenerPosition = position;
    vListenerForward = forward;
    vListenerUp = up;
}

namespace
{
// Written so that NaN becomes 0.
float ClampVolume(float volume)
{
    return volume > 1.0f ? 1.0f : (volume >= 0.0f ? volume : 0.0f);
}
}

void SNDDevice::SetMasterVolume(float volume)
{
    KernelTrace::Record("SNDDevice::SetMasterVolume", this);
    fMasterVolume = ClampVolume(volume);
}

void SNDDevice::SetSoundsVolume(float volume)
{
    KernelTrace::Record("SNDDevice::SetSoundsVolume", this);
    fSoundsVolume = ClampVolume(volume);
}

void SNDDevice::SetMusicsVolume(float volume)
{
    KernelTrace::Record("SNDDevice::SetMusicsVolume", this);
    fMusicsVolume = ClampVolume(volume);
}

} // namespace Quarrion::EngineCore
