/*
 * Makes, switches and destroys OpenGL contexts through SDL, each tied to the Window it was made
 * on. Create settles the window's pixel format first, then the context attributes, which SDL reads
 * when it makes the context. The object keeps a plain pointer to its window and fetches the SDL
 * handle through it on later calls, so the window must outlive the context.
 */
#include "Platform/GLContext.h"

#include "Platform/VideoSystem.h"
#include "Platform/Window.h"

#include <SDL2/SDL.h>

namespace Quarrion::Platform
{

GLContext* GLContext::Create(Window* window, int samples, GLContext* share)
{
    if (!window || !StartVideoSystem())
        return nullptr;
    // The share flag takes the context current at creation time; make the one to
    // share with current first (or none).
    if (share)
        MakeCurrent(share);
    if (!window->RemakeForGL(samples))
        return nullptr;
    SetGLPixelFormat(samples, share != nullptr);
    // The handle is read only here because RemakeForGL may have replaced the SDL window.
    SDL_GLContext handle = SDL_GL_CreateContext(static_cast<SDL_Window*>(window->GetHandle()));
    if (!handle)
        return nullptr;
    // The driver may give fewer samples than asked: a multisampled wish that yields a
    // single-sampled surface is no multisampled format.
    int gotSamples = 0;
    int gotBuffers = 0;
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &gotBuffers);
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &gotSamples);
    // Asked for 4, a surface with 2 samples is refused and one with 8 passes, while iSamples still
    // records 4. Asked for 0, whatever the driver gives is accepted.
    if (samples > 0 && (gotBuffers == 0 || gotSamples < samples))
    {
        SDL_GL_DeleteContext(handle);
        return nullptr;
    }
    auto* context = new GLContext();
    context->pWindow = window;
    context->pHandle = handle;
    context->iSamples = samples;
    return context;
}

void GLContext::Destroy(GLContext* context)
{
    if (!context)
        return;
    if (SDL_GL_GetCurrentContext() == context->pHandle)
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context->pWindow->GetHandle()), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context->pHandle));
    delete context;
}

bool GLContext::MakeCurrent(GLContext* context)
{
    if (!context)
    {
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        return SDL_GL_MakeCurrent(window, nullptr) == 0;
    }
    return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context->pWindow->GetHandle()),
                              static_cast<SDL_GLContext>(context->pHandle)) == 0;
}

void GLContext::SwapBuffers()
{
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(pWindow->GetHandle()));
}

bool GLContext::SetSwapInterval(int interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void* GLContext::GetProcAddress(const char* name)
{
    // SDL looks entry points up through its video driver, so the video system has to run first.
    if (!StartVideoSystem())
        return nullptr;
    return SDL_GL_GetProcAddress(name);
}

} // namespace Quarrion::Platform
