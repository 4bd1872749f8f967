/*
 * Keeps an offscreen drawing surface alive and turns what was drawn on it into a texture. Create
 * hands out a finished object or none, with CreateDeviceData building the hidden window, the GL
 * context, the texture name and the state cache in that order. Both GL contexts share objects, so
 * a colour copy made in one can be bound in the other. Methods that switch GL contexts put the
 * current device context's own one back before they return.
 */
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
    auto* created = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXPBuffer();
    if (!created)
        return false;
    if (!created->CreateDeviceData(width, height, false))
    {
        // Dropping the single reference destroys the object.
        created->Release();
        return false;
    }
    *pbuffer = created;
    return true;
}

bool GFXPBuffer::CreateDeviceData(uint16_t width, uint16_t height, bool)
{
    GFXDeviceContext* current = GFXDeviceContext::GetCurrent();
    if (!current || !current->GetDevice() || !current->GetGLContext() || width == 0 || height == 0)
        return false;
    // The checks above come first, so a refused call leaves an existing surface alone; from here
    // on the old one is gone even if the new one fails.
    ReleaseDeviceData();
    pWindow = Platform::Window::Create("PBuffer", width, height, false);
    if (pWindow)
        pGLContext = Platform::GLContext::Create(pWindow, 0, current->GetGLContext());
    // Making the new GL context took it current: the device's context comes back.
    Platform::GLContext::MakeCurrent(current->GetGLContext());
    if (!pGLContext)
    {
        // Also destroys the window when only the GL context could not be made.
        ReleaseDeviceData();
        return false;
    }
    GLuint name = 0;
    glDriver.glGenTextures(1, &name);
    iTexture = name;
    iWidth = width;
    iHeight = height;
    pContext = new GFXDeviceContext();
    pContext->SetDevice(current->GetDevice());
    pContext->SetSize(width, height);
    pContext->SetGLContexts(pGLContext, pGLContext);
    return true;
}

void GFXPBuffer::ReleaseDeviceData()
{
    // The current context must not point at an object that is about to be deleted.
    if (pContext && GFXDeviceContext::GetCurrent() == pContext)
        GFXDeviceContext::SetCurrent(nullptr);
    // The texture name lives in the objects shared with the device's context.
    if (iTexture != 0 && GFXDeviceContext::GetCurrent())
        GFXDeviceContext::DeleteTexture_GL(iTexture);
    iTexture = 0;
    delete pContext;
    pContext = nullptr;
    Platform::GLContext::Destroy(pGLContext);
    pGLContext = nullptr;
    Platform::Window::Destroy(pWindow);
    pWindow = nullptr;
    iWidth = 0;
    iHeight = 0;
    UnBind();
}

GFXPBuffer::~GFXPBuffer()
{
    ReleaseDeviceData();
}

bool GFXPBuffer::BindColorToTexture()
{
    GFXDeviceContext* current = GFXDeviceContext::GetCurrent();
    if (!current || !pGLContext || iTexture == 0)
        return false;
    // The colour is read from the PBuffer's own back buffer; the texture is shared with
    // the context that binds it.
    Platform::GLContext::MakeCurrent(pGLContext);
    glDriver.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, iTexture);
    // Gives level 0 its storage anew on each call, so nothing has to be allocated beforehand.
    glDriver.glCopyTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, 0, 0, iWidth, iHeight, 0);
    Platform::GLContext::MakeCurrent(current->GetGLContext());
    // Texture bindings belong to one context, so the bind made in the other does not count here.
    glDriver.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, iTexture);
    bColorBound = true;
    return true;
}

} // namespace Quarrion::EngineCore
