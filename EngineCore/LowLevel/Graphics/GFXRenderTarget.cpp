#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "Platform/GLContext.h"
#include "Platform/Window.h"

namespace Quarrion::EngineCore
{

GFXRenderTarget::GFXRenderTarget() = default;

GFXRenderTarget::~GFXRenderTarget()
{
    SwapReference(pPBuffer, static_cast<GFXPBuffer*>(nullptr));
    if (pContext)
    {
        if (GFXDeviceContext::GetCurrent() == pContext)
            GFXDeviceContext::SetCurrent(nullptr);
        Platform::GLContext* window = pContext->GetWindowGLContext();
        Platform::GLContext* fullScreen = pContext->GetFullScreenGLContext();
        delete pContext;
        if (fullScreen != window)
            Platform::GLContext::Destroy(fullScreen);
        Platform::GLContext::Destroy(window);
    }
}

void GFXRenderTarget::SetPBuffer(GFXPBuffer* pbuffer)
{
    SwapReference(pPBuffer, pbuffer);
}

uint16_t GFXRenderTarget::GetWidth() const
{
    if (pContext)
        return pContext->GetWidth();
    return pPBuffer ? pPBuffer->GetWidth() : 0;
}

uint16_t GFXRenderTarget::GetHeight() const
{
    if (pContext)
        return pContext->GetHeight();
    return pPBuffer ? pPBuffer->GetHeight() : 0;
}

void GFXRenderTarget::SetViewport(float x, float y, float width, float height)
{
    aViewport[0] = x;
    aViewport[1] = y;
    aViewport[2] = width;
    aViewport[3] = height;
}

bool GFXRenderTarget::Resize(uint16_t width, uint16_t height)
{
    if (!pWindow || !pContext)
        return false;
    if (width == pContext->GetWidth() && height == pContext->GetHeight())
        return false;
    Log::MessageF(kLogCategoryDebug, "Resizing window from %dx%d to %dx%d", pContext->GetWidth(),
                  pContext->GetHeight(), width, height);
    pContext->SetSize(width, height);
    pWindow->SetSize(iX + width, iY + height);
    if (bFSFXEnabled)
    {
        EnableFSFXSupport(false);
        EnableFSFXSupport(true);
    }
    return true;
}

bool GFXRenderTarget::Reposition(uint16_t x, uint16_t y)
{
    if (!pWindow || !pContext || (x == iX && y == iY))
        return true;
    iX = x;
    iY = y;
    pWindow->SetSize(x + pContext->GetWidth(), y + pContext->GetHeight());
    return true;
}

bool GFXRenderTarget::EnableFSFXSupport(bool enable)
{
    bFSFXEnabled = false;
    GFXDevice* device = pContext ? pContext->GetDevice() : nullptr;
    if (!device)
        return false;
    const GFXDevice::Caps& caps = device->GetCaps();
    if (!caps.bMultitexture || !(caps.bTextureRectangle || caps.bScreenSized2DTextures) || !caps.bFramebufferObject)
        return false;
    if (!enable)
        return true;
    bFSFXEnabled = true;
    return true;
}

} // namespace Quarrion::EngineCore
