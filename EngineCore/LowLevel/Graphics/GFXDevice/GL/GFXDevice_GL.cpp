/*
 * Opens and closes the OpenGL side of the graphics device and sets its swap interval. Opening
 * detects the capabilities first, because the shader switches and the hint mode are derived from
 * them, then takes a reference on the current render target as the default one and creates the
 * internal resources last. Closing empties the object tables, clears the current context and
 * target, and gives that reference back.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Caps.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/GLContext.h"

#include <atomic>

namespace Quarrion::EngineCore
{

bool GFXDevice::Init_GL(uint16_t, uint16_t, uint16_t, uint16_t, bool, bool, uint8_t, bool, void*, bool safeMode, bool)
{
    Log::Message(kLogCategoryRendering, kLogSeparator);
    Log::Message(kLogCategoryRendering, "Using OpenGL device driver");
    Log::Message(kLogCategoryRendering, kLogSeparator);
    if (!GFXDeviceGL_DetectCaps(oCaps, nullptr, safeMode))
    {
        // Without capabilities nothing has been opened yet, so it is enough to clear the current
        // context and target.
        GFXDeviceContext::SetCurrent(nullptr);
        SetCurrentRenderTargetReference(nullptr);
        return false;
    }
    oInputDatas.bUseVertexPrograms = oCaps.bARBVertexProgram;
    oInputDatas.bUseFragmentPrograms = oCaps.bARBFragmentProgram;
    // A current render target must be set before this call, as it is used without a test. The
    // extra reference keeps it alive as the default until Shutdown_GL releases it.
    oInternalDatas.pDefaultRenderTarget = oInputDatas.pCurrentRenderTarget;
    oInternalDatas.pDefaultRenderTarget->AddRef();
    const GLenum mode = oCaps.bHardwareRenderer ? GL_NICEST : GL_FASTEST;
    for (GLenum hint : {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                        GL_POLYGON_SMOOTH_HINT, GL_FOG_HINT})
        glDriver.glHint(hint, mode);
    glDriver.glFlush();
    glDriver.glFinish();
    // The counter outlives the device: the first opening gets 1, the next 2, while Shutdown_GL
    // sets the device's own number back to 0.
    static std::atomic<uint32_t> lastContextGeneration{0};
    iContextGeneration = ++lastContextGeneration;
    bInitialized = true;
    // The device stays open without the resources it could not make; the users of
    // each one check for it.
    if (CreateInternalResources())
        return true;
    Log::Warning(kLogCategoryRendering, "Could not create the graphic device's own resources");
    return false;
}

bool GFXDevice::Shutdown_GL()
{
    oInternalDatas.oFramebufferObjects.RemoveAll(false);
    oInternalDatas.oRenderToTextureObjects.RemoveAll(false);
    oInternalDatas.iBoundFramebufferObject = 0;
    oInternalDatas.iBoundRenderToTextureObject = 0;
    oInternalDatas.iRenderToTextureRestore = 0;
    pBackupContext = nullptr;
    GFXDeviceContext::SetCurrent(nullptr);
    SetCurrentRenderTargetReference(nullptr);
    // Pairs with the AddRef in Init_GL; the null test and the reset below let a second shutdown
    // pass without another release.
    if (oInternalDatas.pDefaultRenderTarget)
    {
        oInternalDatas.pDefaultRenderTarget->Release();
        oInternalDatas.pDefaultRenderTarget = nullptr;
    }
    bInitialized = false;
    iContextGeneration = 0;
    Log::Message(kLogCategoryRendering, "Graphic device shut down...");
    return true;
}

bool GFXDevice::SetSwapInterval_GL(int interval)
{
    GFXRenderTarget* current = oInputDatas.pCurrentRenderTarget;
    GFXDeviceContext* context = current ? current->GetContext() : nullptr;
    // Having nothing to set still counts as success, so the result does not tell whether the
    // interval was applied.
    if (!oCaps.bSwapInterval || !context || !context->GetWindowGLContext() || !context->GetFullScreenGLContext())
        return true;
    // One GL context serves both the window and full screen here: setting it once
    // covers both.
    Platform::GLContext::SetSwapInterval(interval <= 0 ? 0 : interval);
    return true;
}

} // namespace Quarrion::EngineCore
