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

bool INPDevice::Init()
{
    KernelTrace::Record("INPDevice::Init", this);
    bInitialized = true;
    return true;
}

bool INPDevice::Reset()
{
    for (uint8_t& state : aKeyStates)
        state = 0;
    return true;
}

void INPDevice::SetWindow(void* window)
{
    KernelTrace::Record("INPDevice::SetWindow", this);
    pWindow = window;
}

void INPDevice::SetWindowRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    KernelTrace::Record("INPDevice::SetWindowRect", this);
    iWindowX = x;
    iWindowY = y;
    iWindowWidth = width;
    iWindowHeight = height;
}

void INPDevice::SetFocus(bool focus)
{
    KernelTrace::Record("INPDevice::SetFocus", this);
    bFocus = focus;
}

} // namespace Quarrion::EngineCore
