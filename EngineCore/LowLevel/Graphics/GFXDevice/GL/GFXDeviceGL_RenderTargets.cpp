/*
 * Builds framebuffer objects around textures, records each with its colour and depth texture in a
 * table keyed by GL name, and switches drawing to them and back. There are two levels: a
 * framebuffer object is the outer one, and a render-to-texture object can be enabled on top of it
 * and returns to it when disabled. The opposite order is refused. The active textures are kept in
 * oInputDatas and the bound names in oInternalDatas, and these fields are set only once the
 * completeness check has passed. PBuffers work differently, by making another GL context current
 * and remembering the previous one.
 */
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

// Framebuffer and render-to-texture objects of the GL back end, and the switch to a
// PBuffer's context. The framebuffer calls go to GL directly, outside the state cache.
namespace Quarrion::EngineCore
{

namespace
{
// Returns string literals, so the caller has nothing to free. Any status without its own case gets
// the general text.
const char* DescribeStatus(GLenum status)
{
    switch (status)
    {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
        return "GL_FRAMEBUFFER_UNSUPPORTED_EXT";
    default:
        return "GL FBO PROGRAMMING ERROR";
    }
}

// True when the bound framebuffer is complete; otherwise the warning of its status.
bool CheckFramebufferStatus()
{
    // The check looks at the framebuffer bound at this moment, so callers must run it after
    // attaching and before binding anything else.
    const GLenum status = glDriver.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        return true;
    Log::Warning(kLogCategoryRendering, DescribeStatus(status));
    return false;
}

// GL requires the target given at attachment to match the one the texture was created with, so
// textures that are not power-of-two are attached as rectangle textures.
GLenum TextureTarget(const GFXTexture* texture)
{
    return texture->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
}

// Acts on the bound framebuffer, so the bind has to come first. GL_NONE is for objects without a
// colour attachment.
void SetDrawAndReadBuffer(GLenum buffer)
{
    glDriver.glDrawBuffer(buffer);
    glDriver.glReadBuffer(buffer);
}

void DeleteFramebuffer(GLuint name)
{
    glDriver.glDeleteFramebuffersEXT(1, &name);
}

// Attaches the depth object by what it is: a render buffer (usage 3) or a depth
// texture drawn into (usage 2).
void AttachDepth(const GFXTexture* depth)
{
    if (depth->GetUsage() == GFXTexture::kUsageDepthRenderBuffer)
        glDriver.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                              depth->GetHardwareHandle());
    else
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, TextureTarget(depth),
                                           depth->GetHardwareHandle(), 0);
}
} // namespace

// Accepts only a render target colour texture paired with a depth render buffer. name is 0 on
// every failure and the new GL name on success.
bool GFXDevice::CreateRenderToFramebufferObject_GL(GFXTexture* color, GFXTexture* depth, uint32_t& name)
{
    name = 0;
    if (!color || !depth || color->GetUsage() != GFXTexture::kUsageRenderTarget ||
        depth->GetUsage() != GFXTexture::kUsageDepthRenderBuffer || !oCaps.bFramebufferObject)
        return false;
    GLuint framebuffer = 0;
    glDriver.glGenFramebuffersEXT(1, &framebuffer);
    if (framebuffer == 0)
        return false;
    glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    SetDrawAndReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, TextureTarget(color),
                                       color->GetHardwareHandle(), 0);
    AttachDepth(depth);
    const bool complete = CheckFramebufferStatus();
    // Framebuffer 0 is the window's own, so creating an object does not leave drawing directed
    // into it.
    glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (!complete)
    {
        DeleteFramebuffer(framebuffer);
        return false;
    }
    name = framebuffer;
    // The table keeps the texture pointers because EnableRenderToFramebuffer_GL needs them later
    // and receives only the name.
    oInternalDatas.oFramebufferObjects.Add(name, FBOData{color, depth});
    return true;
}

// Serves whichever table the caller passes. The GL object is deleted even if the table does not
// list it, and the return value tells whether it did. The name is reset to 0, so a second call
// with the same variable returns false and does nothing.
bool GFXDevice::DestroyFramebufferName_GL(uint32_t& name, IntegerHashTable<FBOData>& table)
{
    if (name == 0)
        return false;
    DeleteFramebuffer(name);
    // The lookup must come before Remove, or the result would always be false.
    const bool listed = table.Get(name) != nullptr;
    table.Remove(name);
    name = 0;
    return listed;
}

bool GFXDevice::EnableRenderToFramebuffer_GL(uint32_t name)
{
    InputDatas& in = oInputDatas;
    // Both pointers are tested because a depth-only render-to-texture object leaves the colour
    // pointer null. While either is set, the outer framebuffer may not be changed.
    if (name == 0 || in.pRenderToTextureColor || in.pRenderToTextureDepth)
        return false;
    const FBOData* entry = oInternalDatas.oFramebufferObjects.Get(name);
    if (!entry)
        return false;
    glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, name);
    SetDrawAndReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    // Completeness is tested again on each enable, as the attached textures may have changed since
    // the object was created.
    if (!CheckFramebufferStatus())
    {
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        return false;
    }
    in.pFramebufferColor = entry->pColor;
    in.pFramebufferDepth = entry->pDepth;
    oInternalDatas.iBoundFramebufferObject = name;
    return true;
}

// Can be called with no framebuffer object on: the bind is skipped, the fields are cleared and the
// result is still true.
bool GFXDevice::DisableRenderToFramebuffer_GL()
{
    if (oCaps.bFramebufferObject && oInternalDatas.iBoundFramebufferObject != 0)
    {
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, oInternalDatas.iFramebufferLeaveTarget);
    }
    oInputDatas.pFramebufferColor = nullptr;
    oInputDatas.pFramebufferDepth = nullptr;
    oInternalDatas.iBoundFramebufferObject = 0;
    return true;
}

// Unlike the framebuffer variant, this accepts a depth texture alone. It puts back the framebuffer
// object that was on at entry, so it can be called while one is in use.
bool GFXDevice::CreateRenderToTextureObject_GL(GFXTexture* color, GFXTexture* depth, uint32_t& name)
{
    name = 0;
    if ((!color && !depth) || !oCaps.bFramebufferObject)
        return false;
    const GLuint restore = oInternalDatas.iBoundFramebufferObject;
    GLuint framebuffer = 0;
    glDriver.glGenFramebuffersEXT(1, &framebuffer);
    if (framebuffer == 0)
        return false;
    glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    // With a colour texture, a depth object is required too, and either the colour must be a
    // render target or the depth a render buffer. Without colour, the depth texture itself must
    // have render target usage. Passing this test also guarantees that depth is not null, which
    // AttachDepth relies on.
    const bool accepted = color ? depth != nullptr && (color->GetUsage() == GFXTexture::kUsageRenderTarget ||
                                                       depth->GetUsage() == GFXTexture::kUsageDepthRenderBuffer)
                                : depth->GetUsage() == GFXTexture::kUsageRenderTarget;
    if (!accepted)
    {
        // The new framebuffer is already bound here, so refusal has to rebind the old one as well
        // as delete the new name.
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, restore);
        DeleteFramebuffer(framebuffer);
        return false;
    }
    if (color)
    {
        SetDrawAndReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, TextureTarget(color),
                                           color->GetHardwareHandle(), 0);
    }
    else
        SetDrawAndReadBuffer(GL_NONE);
    AttachDepth(depth);
    const bool complete = CheckFramebufferStatus();
    glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, restore);
    if (!complete)
    {
        DeleteFramebuffer(framebuffer);
        return false;
    }
    name = framebuffer;
    oInternalDatas.oRenderToTextureObjects.Add(name, FBOData{color, depth});
    return true;
}

bool GFXDevice::EnableRenderToTexture_GL(uint32_t name)
{
    if (name == 0)
        return false;
    const FBOData* entry = oInternalDatas.oRenderToTextureObjects.Get(name);
    if (!entry)
        return false;
    // A framebuffer object always has a colour texture, so a non-null pFramebufferColor means one
    // is on. With framebuffer 5 on, enabling texture object 9 stores 5 here and disabling binds 5
    // again; with none on, 0 is stored.
    oInternalDatas.iRenderToTextureRestore = oInputDatas.pFramebufferColor ? oInternalDatas.iBoundFramebufferObject : 0;
    glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, name);
    SetDrawAndReadBuffer(entry->pColor ? GL_COLOR_ATTACHMENT0_EXT : GL_NONE);
    if (!CheckFramebufferStatus())
    {
        // A failed enable goes back to the outer framebuffer and leaves the texture fields unset.
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, oInternalDatas.iRenderToTextureRestore);
        oInternalDatas.iRenderToTextureRestore = 0;
        return false;
    }
    oInputDatas.pRenderToTextureColor = entry->pColor;
    oInputDatas.pRenderToTextureDepth = entry->pDepth;
    oInternalDatas.iBoundRenderToTextureObject = name;
    return true;
}

bool GFXDevice::DisableRenderToTexture_GL()
{
    if (oCaps.bFramebufferObject && oInternalDatas.iBoundRenderToTextureObject != 0)
    {
        // Binds what the enable call saved, so drawing continues in the outer framebuffer object
        // if there was one, otherwise in framebuffer 0.
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, oInternalDatas.iRenderToTextureRestore);
        oInternalDatas.iRenderToTextureRestore = 0;
    }
    oInputDatas.pRenderToTextureColor = nullptr;
    oInputDatas.pRenderToTextureDepth = nullptr;
    oInternalDatas.iBoundRenderToTextureObject = 0;
    return true;
}

bool GFXDevice::EnableRenderToPBuffer_GL(GFXPBuffer* pbuffer)
{
    // The current context must be read before the switch below replaces it. Only one is
    // remembered, so an enable needs its disable before the next enable.
    pBackupContext = GFXDeviceContext::GetCurrent();
    oInputDatas.pCurrentPBuffer = pbuffer;
    if (pbuffer && GFXDeviceContext::SetCurrent(pbuffer->GetContext()))
        return true;
    // Reached for a null pbuffer or a failed switch; both fields are cleared so that a later
    // disable has no context to return to.
    pBackupContext = nullptr;
    oInputDatas.pCurrentPBuffer = nullptr;
    return false;
}

bool GFXDevice::DisableRenderToPBuffer_GL()
{
    // Without a saved context there is nothing to switch back, which counts as success. The fields
    // are cleared whatever the result.
    const bool result = pBackupContext ? GFXDeviceContext::SetCurrent(pBackupContext) : true;
    oInputDatas.pCurrentPBuffer = nullptr;
    pBackupContext = nullptr;
    return result;
}

} // namespace Quarrion::EngineCore
