#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Platform/GLContext.h"
#include "Platform/Window.h"

namespace Quarrion::EngineCore
{

bool GFXPBuffer::Create(uint16_t width, uint16_t height, GFXPBuffer** pbuffer)
{
    *pbuffer = nullptr;
    GFXDeviceContext* current = GFXDeviceContext::GetCurrent();
    if (!current || !current->GetDevice() || !current->GetGLContext() || width == 0 || height == 0)
        return false;
    auto* created = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXPBuffer();
    if (!created)
        return false;
    created->iWidth = width;
    created->iHeight = height;
    created->pWindow = Platform::Window::Create("PBuffer", width, height, false);
    if (created->pWindow)
        created->pGLContext = Platform::GLContext::Create(created->pWindow, 0, current->GetGLContext());
    // Making the new GL context took it current: the device's context comes back.
    Platform::GLContext::MakeCurrent(current->GetGLContext());
    if (!created->pGLContext)
    {
        created->Release();
        return false;
    }
    created->pContext = new GFXDeviceContext();
    created->pContext->SetDevice(current->GetDevice());
    created->pContext->SetSize(width, height);
    created->pContext->SetGLContexts(created->pGLContext, created->pGLContext);
    *pbuffer = created;
    return true;
}

GFXPBuffer::~GFXPBuffer()
{
    if (pContext && GFXDeviceContext::GetCurrent() == pContext)
        GFXDeviceContext::SetCurrent(nullptr);
    if (iTexture != 0 && GFXDeviceContext::GetCurrent())
    {
        GLuint name = iTexture;
        glDriver.glDeleteTextures(1, &name);
    }
    delete pContext;
    Platform::GLContext::Destroy(pGLContext);
    Platform::Window::Destroy(pWindow);
}

bool GFXPBuffer::BindColorToTexture()
{
    GFXDeviceContext* current = GFXDeviceContext::GetCurrent();
    GFXDevice* device = pContext ? pContext->GetDevice() : nullptr;
    if (!current || !device || !device->GetCaps().bPixelBuffer)
        return false;
    if (iTexture == 0)
    {
        GLuint name = 0;
        glDriver.glGenTextures(1, &name);
        iTexture = name;
    }
    // The colour is read from the PBuffer's own back buffer; the texture is shared with
    // the context that binds it.
    Platform::GLContext::MakeCurrent(pGLContext);
    glDriver.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, iTexture);
    glDriver.glCopyTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, 0, 0, iWidth, iHeight, 0);
    Platform::GLContext::MakeCurrent(current->GetGLContext());
    glDriver.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, iTexture);
    return iTexture != 0;
}

} // namespace Quarrion::EngineCore
