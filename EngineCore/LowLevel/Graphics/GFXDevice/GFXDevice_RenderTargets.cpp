/*
 * Routes framebuffer, render-to-texture and PBuffer calls to their GL versions when iDriver is
 * kDriverGL, and answers false on other drivers.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

// Dispatch of the framebuffer, render-to-texture and PBuffer operations. The empty
// back ends create nothing; the GLES2 one only clears the name.
namespace Quarrion::EngineCore
{

// Go by the result, not by the name: GLES2 sets the name to 0, while the remaining drivers leave
// it as the caller passed it, and both return false.
bool GFXDevice::CreateRenderToFramebufferObject(GFXTexture* color, GFXTexture* depth, uint32_t& name)
{
    if (iDriver == kDriverGL)
        return CreateRenderToFramebufferObject_GL(color, depth, name);
    if (iDriver == kDriverGLES2)
        name = 0;
    return false;
}

bool GFXDevice::DestroyRenderToFramebufferObject(uint32_t& name)
{
    // The same GL function serves both kinds of object; the table passed tells them apart. A name
    // must therefore go back through the destroy call that matches its create call.
    if (iDriver == kDriverGL)
        return DestroyFramebufferName_GL(name, oInternalDatas.oFramebufferObjects);
    if (iDriver == kDriverGLES2)
        name = 0;
    return false;
}

bool GFXDevice::EnableRenderToFramebuffer(uint32_t name)
{
    return iDriver == kDriverGL && EnableRenderToFramebuffer_GL(name);
}

bool GFXDevice::DisableRenderToFramebuffer()
{
    return iDriver == kDriverGL && DisableRenderToFramebuffer_GL();
}

bool GFXDevice::CreateRenderToTextureObject(GFXTexture* color, GFXTexture* depth, uint32_t& name)
{
    if (iDriver == kDriverGL)
        return CreateRenderToTextureObject_GL(color, depth, name);
    if (iDriver == kDriverGLES2)
        name = 0;
    return false;
}

// Same path as DestroyRenderToFramebufferObject, but against the render-to-texture table.
bool GFXDevice::DestroyRenderToTextureObject(uint32_t& name)
{
    if (iDriver == kDriverGL)
        return DestroyFramebufferName_GL(name, oInternalDatas.oRenderToTextureObjects);
    if (iDriver == kDriverGLES2)
        name = 0;
    return false;
}

bool GFXDevice::EnableRenderToTexture(uint32_t name)
{
    return iDriver == kDriverGL && EnableRenderToTexture_GL(name);
}

bool GFXDevice::DisableRenderToTexture()
{
    return iDriver == kDriverGL && DisableRenderToTexture_GL();
}

// Takes the PBuffer object itself, where the two enable calls above take a name.
bool GFXDevice::EnableRenderToPBuffer(GFXPBuffer* pbuffer)
{
    return iDriver == kDriverGL && EnableRenderToPBuffer_GL(pbuffer);
}

bool GFXDevice::DisableRenderToPBuffer()
{
    return iDriver == kDriverGL && DisableRenderToPBuffer_GL();
}

} // namespace Quarrion::EngineCore
