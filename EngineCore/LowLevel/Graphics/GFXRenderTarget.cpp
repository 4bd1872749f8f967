#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/GLContext.h"
#include "Platform/Window.h"

#include <algorithm>
#include <cstdint>

namespace Quarrion::EngineCore
{

namespace
{

// A temporary texture (one reference) of the kernel's factory, or made directly when
// no factory runs; filled as a colour texture or a depth texture / render buffer.
// Null, with nothing kept, when the device refuses it.
GFXTexture* MakeFSFXTexture(bool depth, uint16_t width, uint16_t height, uint8_t usage)
{
    GFXTexture* texture = nullptr;
    Kernel* kernel = Kernel::GetInstance();
    if (ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr)
        texture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture));
    else
        GFXTexture::CreateEmpty(texture);
    if (!texture)
        return nullptr;
    const bool created = depth ? texture->CreateDepth24(width, height, usage, 0)
                               : texture->CreateColor32(width, height, usage, 0, nullptr, 0, false);
    if (!created)
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

void ReleaseFSFXTexture(GFXTexture*& texture)
{
    if (texture)
        texture->Release();
    texture = nullptr;
}

// A colour channel of an effect: value x 255, truncated, within 0 to 255.
uint32_t FSFXChannel(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

GFXColor FSFXColor(uint32_t red, uint32_t green, uint32_t blue)
{
    return GFXColor((red << 24) | (green << 16) | (blue << 8) | 0xFFu);
}

// The GL format glCopyTexImage2D gives a texture of the format: depth, RGBA or RGB.
GLenum CopyInternalFormat(uint8_t format)
{
    switch (format)
    {
    case GFXTexture::kFormatDepth32:
    case GFXTexture::kFormatDepth24:
    case GFXTexture::kFormatDepth16:
    case GFXTexture::kFormatUnused4Bytes:
        return GL_DEPTH_COMPONENT;
    case GFXTexture::kFormatRGBA:
    case GFXTexture::kFormatBGRA:
    case GFXTexture::kFormatARGB:
    case GFXTexture::kFormatABGR:
    case GFXTexture::kFormatDXT3:
    case GFXTexture::kFormatDXT5:
    case GFXTexture::kFormatPVRTC2Alpha:
    case GFXTexture::kFormatPVRTC4Alpha:
        return GL_RGBA;
    default:
        return GL_RGB;
    }
}

// Makes a target current for a copy and gives the previous one back afterwards,
// holding a reference on it meanwhile.
class CurrentTargetSwap
{
public:
    CurrentTargetSwap(GFXDevice* device, GFXRenderTarget* target)
        : pDevice(device)
    {
        pDevice->GetRenderTarget(&pPrevious);
        if (pPrevious)
            pPrevious->AddRef();
        pDevice->SetRenderTarget(target);
    }
    ~CurrentTargetSwap()
    {
        pDevice->SetRenderTarget(pPrevious);
        if (pPrevious)
            pPrevious->Release();
    }
    CurrentTargetSwap(const CurrentTargetSwap&) = delete;
    CurrentTargetSwap& operator=(const CurrentTargetSwap&) = delete;

private:
    GFXDevice* pDevice;
    GFXRenderTarget* pPrevious = nullptr;
};

} // namespace

GFXRenderTarget::GFXRenderTarget() = default;

bool GFXRenderTarget::Create(uint16_t, uint16_t, uint16_t, uint16_t, bool, bool, GFXRenderTarget** target)
{
    *target = nullptr;
    return false;
}

GFXRenderTarget::~GFXRenderTarget()
{
    EnableFSAASupport(false);
    EnableFSFXSupport(false);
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
    // The window holds the drawing on the desktop; in full screen it covers the display
    // and keeps its desktop size for the return.
    if (!bFullScreen)
        pWindow->SetSize(iX + width, iY + height);
    if (bFSFXEnabled)
    {
        EnableFSFXSupport(false);
        EnableFSFXSupport(true);
    }
    return true;
}

bool GFXRenderTarget::FollowFullScreenWindow()
{
    if (!bFullScreen || !pWindow || !pContext || !pWindow->IsFullScreen())
        return false;
    const int width = pWindow->GetWidth();
    const int height = pWindow->GetHeight();
    if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX)
        return false;
    return Resize(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
}

bool GFXRenderTarget::Reposition(uint16_t x, uint16_t y)
{
    if (!pWindow || !pContext || (x == iX && y == iY))
        return true;
    iX = x;
    iY = y;
    if (!bFullScreen)
        pWindow->SetSize(x + pContext->GetWidth(), y + pContext->GetHeight());
    return true;
}

bool GFXRenderTarget::CopyToTexture(GFXTexture* texture)
{
    switch (GFXDeviceContext::eDeviceDriver)
    {
    case GFXDevice::kDriverGL:
        return CopyToTexture_GL(texture);
    default:
        // The other back ends have no copy.
        return false;
    }
}

bool GFXRenderTarget::CopyToPixelBuffer(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width,
                                        uint16_t height)
{
    switch (GFXDeviceContext::eDeviceDriver)
    {
    case GFXDevice::kDriverGL:
        return CopyToPixelBuffer_GL(buffer, x, y, width, height);
    default:
        return false;
    }
}

bool GFXRenderTarget::CopyToTexture_GL(GFXTexture* texture)
{
    GFXDevice* device = pContext ? pContext->GetDevice() : nullptr;
    if (!device || !texture || texture->GetHardwareHandle() == 0 ||
        texture->GetUsage() == GFXTexture::kUsageDepthRenderBuffer)
        return false;
    CurrentTargetSwap swap(device, this);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return false;
    if (glDriver.glActiveTextureARB)
        glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    const GLenum target = texture->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    glDriver.glDisable(target == GL_TEXTURE_2D ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D);
    glDriver.glEnable(target);
    glDriver.glBindTexture(target, texture->GetHardwareHandle());
    const uint16_t width = GetWidth();
    const uint16_t height = GetHeight();
    if (texture->GetWidth() == width && texture->GetHeight() == height)
    {
        if (texture->GetFormat() != GFXTexture::kFormatNone)
            glDriver.glCopyTexImage2D(target, 0, CopyInternalFormat(texture->GetFormat()), 0, 0, width, height, 0);
    }
    else
        glDriver.glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, std::min(texture->GetWidth(), width),
                                     std::min(texture->GetHeight(), height));
    // The binding and the enables went behind the stage cache: unit 0 is set again at
    // the next draw.
    context->ForgetStageTexture(0);
    return true;
}

bool GFXRenderTarget::CopyToPixelBuffer_GL(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width,
                                           uint16_t height)
{
    GFXDevice* device = pContext ? pContext->GetDevice() : nullptr;
    if (!device || !buffer || !buffer->GetPixels())
        return false;
    GLenum layout = GL_RGB;
    switch (buffer->GetPixelFormat())
    {
    case GFXPixelBuffer::kPixelFormatRGB:
        layout = GL_RGB;
        break;
    case GFXPixelBuffer::kPixelFormatRGBA:
        layout = GL_RGBA;
        break;
    case GFXPixelBuffer::kPixelFormatBGR:
        layout = GL_BGR;
        break;
    case GFXPixelBuffer::kPixelFormatBGRA:
        layout = GL_BGRA;
        break;
    }
    const uint16_t targetWidth = GetWidth();
    const uint16_t targetHeight = GetHeight();
    if (x >= targetWidth || y >= targetHeight)
        return true; // nothing of the rectangle lies inside the target
    width = std::min<uint16_t>(width, static_cast<uint16_t>(targetWidth - x));
    height = std::min<uint16_t>(height, static_cast<uint16_t>(targetHeight - y));
    // The rows read must fit in the buffer the caller sized.
    if (static_cast<uint64_t>(width) * height > buffer->GetPixelCount())
        return false;
    CurrentTargetSwap swap(device, this);
    if (!GFXDeviceContext::GetCurrent())
        return false;
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDriver.glReadPixels(x, y, width, height, layout, GL_UNSIGNED_BYTE, buffer->GetPixels());
    return true;
}

GFXDevice* GFXRenderTarget::GetFSFXDevice() const
{
    return pContext ? pContext->GetDevice() : nullptr;
}

void GFXRenderTarget::DestroyFSFXChain(GFXDevice* device)
{
    for (uint32_t* target : {&iHalfTarget, &iQuarterATarget, &iQuarterBTarget, &iSixteenthATarget, &iSixteenthBTarget})
        if (*target != 0 && device)
            device->DestroyRenderToTextureObject(*target);
        else
            *target = 0;
    for (GFXTexture** texture :
         {&pHalf, &pQuarterA, &pQuarterB, &pSixteenthA, &pSixteenthB, &pHalfDepth, &pQuarterDepth, &pSixteenthDepth})
        ReleaseFSFXTexture(*texture);
}

void GFXRenderTarget::DestroyFSFXResources(GFXDevice* device)
{
    if (iEffectFramebuffer != 0 && device)
        device->DestroyRenderToFramebufferObject(iEffectFramebuffer);
    iEffectFramebuffer = 0;
    DestroyFSFXChain(device);
    ReleaseFSFXTexture(pColorCopy);
    ReleaseFSFXTexture(pDepthCopy);
    ReleaseFSFXTexture(pFramebufferDepth);
}

bool GFXRenderTarget::CreateFSFXChain(GFXDevice* device)
{
    const uint16_t halfWidth = static_cast<uint16_t>(GetWidth() >> 1);
    const uint16_t halfHeight = static_cast<uint16_t>(GetHeight() >> 1);
    const uint16_t quarterWidth = static_cast<uint16_t>(halfWidth >> 1);
    const uint16_t quarterHeight = static_cast<uint16_t>(halfHeight >> 1);
    // A sixteenth of each side, not of the area.
    const uint16_t sixteenthWidth = static_cast<uint16_t>(halfWidth >> 3);
    const uint16_t sixteenthHeight = static_cast<uint16_t>(halfHeight >> 3);
    pHalf = MakeFSFXTexture(false, halfWidth, halfHeight, GFXTexture::kUsageRenderTarget);
    pQuarterA = MakeFSFXTexture(false, quarterWidth, quarterHeight, GFXTexture::kUsageRenderTarget);
    pQuarterB = MakeFSFXTexture(false, quarterWidth, quarterHeight, GFXTexture::kUsageRenderTarget);
    pSixteenthA = MakeFSFXTexture(false, sixteenthWidth, sixteenthHeight, GFXTexture::kUsageRenderTarget);
    pSixteenthB = MakeFSFXTexture(false, sixteenthWidth, sixteenthHeight, GFXTexture::kUsageRenderTarget);
    pHalfDepth = MakeFSFXTexture(true, halfWidth, halfHeight, GFXTexture::kUsageDepthRenderBuffer);
    pQuarterDepth = MakeFSFXTexture(true, quarterWidth, quarterHeight, GFXTexture::kUsageDepthRenderBuffer);
    pSixteenthDepth = MakeFSFXTexture(true, sixteenthWidth, sixteenthHeight, GFXTexture::kUsageDepthRenderBuffer);
    bool any = false;
    auto makeTarget = [&](GFXTexture* color, GFXTexture* depth, uint32_t& name) {
        name = 0;
        if (color && depth && device->CreateRenderToTextureObject(color, depth, name))
            any = true;
        else
            name = 0;
    };
    makeTarget(pHalf, pHalfDepth, iHalfTarget);
    makeTarget(pQuarterA, pQuarterDepth, iQuarterATarget);
    makeTarget(pQuarterB, pQuarterDepth, iQuarterBTarget);
    makeTarget(pSixteenthA, pSixteenthDepth, iSixteenthATarget);
    makeTarget(pSixteenthB, pSixteenthDepth, iSixteenthBTarget);
    if (!any)
        DestroyFSFXChain(device);
    return any;
}

bool GFXRenderTarget::EnableFSFXSupport(bool enable)
{
    bFSFXEnabled = false;
    for (uint32_t type = 0; type < kFSFXTypeCount; ++type)
        aFSFXSupported[type] = type == kFSFXLevels || type == kFSFXSaturation;
    iFSFXState &= ~(kStateColorCopyCurrent | kStateDepthCopyCurrent);
    iFSFXState |= kStateMotionBlurRestart | kStateBloomRestart;
    GFXDevice* device = GetFSFXDevice();
    if (!device)
    {
        // Nothing can exist without a device; what a lost one left is only forgotten.
        DestroyFSFXResources(nullptr);
        return false;
    }
    const GFXDevice::Caps& caps = device->GetCaps();
    if (!caps.bMultitexture || !caps.bTextureRectangle || !caps.bFramebufferObject)
        return false;
    DestroyFSFXResources(device);
    for (bool& enabled : aFSFXEnabled)
        enabled = false;
    const uint16_t width = GetWidth();
    const uint16_t height = GetHeight();
    if (width == 0 || height == 0)
        return false;
    if (!enable)
        return true;
    const bool multisampled = device->GetInputDatas().bMultisampledWindow;
    pColorCopy = MakeFSFXTexture(false, width, height, GFXTexture::kUsageRenderTarget);
    bool chain = false;
    if (pColorCopy)
    {
        if (caps.bDepthTexture && !multisampled)
            pDepthCopy = MakeFSFXTexture(true, width, height, GFXTexture::kUsageRenderTarget);
        if (!multisampled)
        {
            pFramebufferDepth = MakeFSFXTexture(true, width, height, GFXTexture::kUsageDepthRenderBuffer);
            if (!pFramebufferDepth ||
                !device->CreateRenderToFramebufferObject(pColorCopy, pFramebufferDepth, iEffectFramebuffer))
            {
                iEffectFramebuffer = 0;
                ReleaseFSFXTexture(pFramebufferDepth);
            }
        }
        chain = CreateFSFXChain(device);
    }
    const bool color = pColorCopy != nullptr;
    const bool depth = pDepthCopy != nullptr;
    aFSFXSupported[kFSFXBloom] = color && chain;
    aFSFXSupported[kFSFXMotionBlur] = color;
    aFSFXSupported[kFSFXMonochrome] = color;
    aFSFXSupported[kFSFXDepthBlur] = color && depth && chain;
    aFSFXSupported[kFSFXSSAO] = depth;
    aFSFXSupported[kFSFXDistortion] = color;
    aFSFXSupported[kFSFXDepthOutline] = depth;
    aFSFXSupported[kFSFXContrast] = color;
    aFSFXSupported[kFSFXVelocityBlur] = color && depth && chain;
    bFSFXEnabled = true;
    return true;
}

void GFXRenderTarget::EnableFSFX(FSFXType type, bool enable)
{
    if (type < kFSFXTypeCount)
        aFSFXEnabled[type] = aFSFXSupported[type] && enable;
}

void GFXRenderTarget::SetFSFXParameter(FSFXParameter parameter, float value)
{
    if (parameter < kFSFXParameterCount)
        aFSFXParameters[parameter] = value;
}

bool GFXRenderTarget::PrepareFSFX()
{
    iFSFXState &= ~kStateSceneInColorCopy;
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms() || device->GetInputDatas().bMultisampledWindow ||
        !aFSFXEnabled[kFSFXBloom] || aFSFXEnabled[kFSFXMotionBlur] || aFSFXEnabled[kFSFXDepthBlur] ||
        aFSFXEnabled[kFSFXVelocityBlur] || aFSFXEnabled[kFSFXDistortion] || iEffectFramebuffer == 0)
        return true;
    if (device->EnableRenderToFramebuffer(iEffectFramebuffer))
    {
        device->Clear(true, true, true);
        iFSFXState |= kStateSceneInColorCopy;
    }
    return true;
}

bool GFXRenderTarget::PerformFSFX()
{
    GFXDevice* device = GetFSFXDevice();
    if ((iFSFXState & kStateSceneInColorCopy) && device)
        device->DisableRenderToFramebuffer();
    if (!device)
        return true;
    iFSFXState &= ~(kStateColorCopyCurrent | kStateDepthCopyCurrent);
    if (aFSFXEnabled[kFSFXMotionBlur])
        PerformFSFX_MotionBlur();
    else
        iFSFXState |= kStateMotionBlurRestart;
    if (aFSFXEnabled[kFSFXDepthBlur])
        PerformFSFX_DepthBlur();
    if (aFSFXEnabled[kFSFXVelocityBlur])
        PerformFSFX_VelocityBlur();
    if (aFSFXEnabled[kFSFXDistortion])
        PerformFSFX_Distortion();
    if (aFSFXEnabled[kFSFXBloom])
    {
        if (device->GetUseFragmentPrograms())
            PerformFSFX_Bloom();
    }
    else
        iFSFXState |= kStateBloomRestart;
    if (aFSFXEnabled[kFSFXLevels])
        PerformFSFX_Levels();
    if (aFSFXEnabled[kFSFXSaturation])
        PerformFSFX_Saturation();
    if (aFSFXEnabled[kFSFXContrast])
        PerformFSFX_Contrast();
    if (aFSFXEnabled[kFSFXMonochrome])
        PerformFSFX_Monochrome();
    if (aFSFXEnabled[kFSFXSSAO])
        PerformFSFX_SSAO();
    if (aFSFXEnabled[kFSFXDepthOutline])
        PerformFSFX_DepthOutline();
    return true;
}

bool GFXRenderTarget::EnsureColorCopy()
{
    if (iFSFXState & kStateColorCopyCurrent)
        return true;
    if (!CopyToTexture(pColorCopy))
        return false;
    iFSFXState |= kStateColorCopyCurrent;
    return true;
}

bool GFXRenderTarget::EnsureDepthCopy()
{
    if (iFSFXState & kStateDepthCopyCurrent)
        return true;
    if (!CopyToTexture(pDepthCopy))
        return false;
    iFSFXState |= kStateDepthCopyCurrent;
    return true;
}

template <typename Draw>
bool GFXRenderTarget::DrawSfxPass(GFXDevice& device, Draw draw)
{
    if (!device.DrawSfxBegin())
        return false;
    const bool drawn = draw();
    device.DrawSfxEnd();
    return drawn;
}

template <typename Draw>
void GFXRenderTarget::DrawSfxPassInto(GFXDevice& device, uint32_t renderToTexture, Draw draw)
{
    if (renderToTexture == 0 || !device.EnableRenderToTexture(renderToTexture))
        return;
    DrawSfxPass(device, draw);
    device.DisableRenderToTexture();
}

bool GFXRenderTarget::PerformFSFX_MotionBlur()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms() || !pColorCopy)
        return false;
    // The colour copy still holds the blurred frame of the previous frame: laid over
    // the new one and copied back, it leaves an exponential trail.
    const float factor = (iFSFXState & kStateMotionBlurRestart) ? 0.0f : aFSFXParameters[kMotionBlurFactor];
    DrawSfxPass(*device, [&] { return device->DrawSfxByPass(pColorCopy, GFXDevice::kSfxBlendMix, factor); });
    if (!EnsureColorCopy())
        return true;
    iFSFXState |= kStateColorCopyCurrent;
    iFSFXState &= ~kStateMotionBlurRestart;
    return true;
}

bool GFXRenderTarget::PerformFSFX_DepthBlur()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms())
        return false;
    if (!EnsureColorCopy() || !EnsureDepthCopy())
        return false;
    GFXDevice& d = *device;
    DrawSfxPassInto(d, iHalfTarget, [&] { return d.DrawSfxBlur3U(pColorCopy, 0, 1.0f); });
    DrawSfxPassInto(d, iQuarterATarget, [&] { return d.DrawSfxBlur3V(pHalf, 0, 1.0f); });
    DrawSfxPassInto(d, iQuarterBTarget, [&] { return d.DrawSfxBlur3U(pQuarterA, 0, 1.0f); });
    DrawSfxPassInto(d, iQuarterATarget, [&] { return d.DrawSfxBlur3V(pQuarterB, 0, 1.0f); });
    DrawSfxPassInto(d, iQuarterBTarget, [&] { return d.DrawSfxBlur3U(pQuarterA, 0, 1.0f); });
    DrawSfxPass(d, [&] {
        return d.DrawSfxDepthBlend(pQuarterB, GFXDevice::kSfxBlendMix, aFSFXParameters[kDepthBlurFactor] * 0.999f,
                                   pDepthCopy, aFSFXParameters[kDepthBlurNear], aFSFXParameters[kDepthBlurFar],
                                   aFSFXParameters[kDepthBlurFocusStart], aFSFXParameters[kDepthBlurFocusEnd]);
    });
    iFSFXState &= ~kStateColorCopyCurrent;
    return true;
}

bool GFXRenderTarget::PerformFSFX_VelocityBlur()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms())
        return false;
    if (!EnsureColorCopy() || !EnsureDepthCopy())
        return false;
    if (!device->DrawSfxBegin())
        return true;
    Matrix44 inverse = mCurrentViewProj;
    inverse.Invert();
    device->DrawSfxVelocityBlur(pColorCopy, GFXDevice::kSfxBlendReplace, aFSFXParameters[kVelocityBlurFactor],
                                pDepthCopy, mPreviousViewProj, inverse);
    device->DrawSfxEnd();
    mPreviousViewProj = mCurrentViewProj;
    // The colour copy taken before the blur stays in use for the later effects.
    return true;
}

bool GFXRenderTarget::PerformFSFX_Distortion()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms() || !EnsureColorCopy())
        return false;
    DrawSfxPass(*device, [&] {
        return device->DrawSfxDistortion(
            pColorCopy, GFXDevice::kSfxBlendReplace, 1.0f,
            aFSFXParameters[kDistortionFactor] * aFSFXParameters[kDistortionAmplitude],
            aFSFXParameters[kDistortionFrequency], aFSFXParameters[kDistortionTiling]);
    });
    iFSFXState &= ~kStateColorCopyCurrent;
    return true;
}

bool GFXRenderTarget::PerformFSFX_Bloom()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms())
        return PerformFSFX_Bloom_FFP();
    return PerformFSFX_Bloom_PFP();
}

bool GFXRenderTarget::PerformFSFX_Bloom_PFP()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device)
        return false;
    GFXDevice& d = *device;
    if (!(iFSFXState & (kStateSceneInColorCopy | kStateColorCopyCurrent)))
    {
        if (!CopyToTexture(pColorCopy))
            return false;
    }
    iFSFXState |= kStateColorCopyCurrent;
    // The new bright pass lies over the previous frame's with this opacity: the bloom's
    // own trail. A restart replaces it.
    const float history =
        (iFSFXState & kStateBloomRestart) ? 1.0f : 1.0f - aFSFXParameters[kBloomMotionBlur];
    iFSFXState &= ~kStateBloomRestart;
    DrawSfxPassInto(d, iHalfTarget, [&] {
        return d.DrawSfxHiPass(pColorCopy, GFXDevice::kSfxBlendMix, history, aFSFXParameters[kBloomThreshold],
                               aFSFXParameters[kBloomColoring]);
    });
    DrawSfxPassInto(d, iQuarterATarget, [&] { return d.DrawSfxBlur3U(pHalf, 0, 1.0f); });
    DrawSfxPassInto(d, iSixteenthATarget, [&] { return d.DrawSfxBlur3V(pQuarterA, 0, 1.0f); });
    const int steps =
        d.GetDriver() == GFXDevice::kDriverGLES2 ? 0 : static_cast<int>(aFSFXParameters[kBloomKernelSize]);
    for (int step = 0; step < steps; ++step)
    {
        if (step % 2 == 0)
        {
            DrawSfxPassInto(d, iQuarterBTarget, [&] { return d.DrawSfxBlur3V(pQuarterA, 0, 1.0f); });
            DrawSfxPassInto(d, iSixteenthBTarget, [&] { return d.DrawSfxBlur3U(pSixteenthA, 0, 1.0f); });
        }
        else
        {
            DrawSfxPassInto(d, iQuarterATarget, [&] { return d.DrawSfxBlur3U(pQuarterB, 0, 1.0f); });
            DrawSfxPassInto(d, iSixteenthATarget, [&] { return d.DrawSfxBlur3V(pSixteenthB, 0, 1.0f); });
        }
    }
    const float exposure = aFSFXParameters[kBloomExposure];
    const float third = exposure * 0.33333334f;
    const float half = exposure * 0.5f;
    if (steps > 0 && steps % 2 == 1)
    {
        DrawSfxPassInto(d, iHalfTarget, [&] { return d.DrawSfxBlur3U(pQuarterB, GFXDevice::kSfxBlendReplace, third); });
        DrawSfxPassInto(d, iHalfTarget, [&] { return d.DrawSfxBlur3V(pSixteenthB, GFXDevice::kSfxBlendAdd, half); });
    }
    else
    {
        DrawSfxPassInto(d, iHalfTarget, [&] { return d.DrawSfxBlur3V(pQuarterA, GFXDevice::kSfxBlendReplace, third); });
        DrawSfxPassInto(d, iHalfTarget, [&] { return d.DrawSfxBlur3U(pSixteenthA, GFXDevice::kSfxBlendAdd, half); });
    }
    DrawSfxPass(d, [&] { return d.DrawSfxSaturation(pColorCopy, GFXDevice::kSfxBlendReplace, 1.0f, pHalf, 1.0f); });
    iFSFXState &= ~kStateColorCopyCurrent;
    return true;
}

bool GFXRenderTarget::PerformFSFX_Levels()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device)
        return false;
    const float master = aFSFXParameters[kLevelsMaster];
    auto level = [&](float channel) {
        const float value = (master * channel + (1.0f - master)) * 127.5f;
        if (!(value > 0.0f))
            return 0u;
        return value >= 255.0f ? 255u : static_cast<uint32_t>(value);
    };
    // The frame times twice this colour: each channel scaled by lerp(1, level, master).
    const GFXColor color = FSFXColor(level(aFSFXParameters[kLevelsRed]), level(aFSFXParameters[kLevelsGreen]),
                                     level(aFSFXParameters[kLevelsBlue]));
    return DrawSfxPass(*device, [&] { return device->DrawSfxColor(color, GFXDevice::kSfxBlendModulate2X, 1.0f); });
}

bool GFXRenderTarget::PerformFSFX_Saturation()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device)
        return false;
    const float master = aFSFXParameters[kSaturationMaster];
    const GFXColor color = FSFXColor(FSFXChannel(master * aFSFXParameters[kSaturationRed]),
                                     FSFXChannel(master * aFSFXParameters[kSaturationGreen]),
                                     FSFXChannel(master * aFSFXParameters[kSaturationBlue]));
    return DrawSfxPass(*device, [&] { return device->DrawSfxColor(color, GFXDevice::kSfxBlendAdd, 1.0f); });
}

bool GFXRenderTarget::PerformFSFX_Contrast()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms() || !EnsureColorCopy())
        return false;
    DrawSfxPass(*device, [&] {
        return device->DrawSfxContrast(pColorCopy, GFXDevice::kSfxBlendReplace, aFSFXParameters[kContrastMaster]);
    });
    iFSFXState &= ~kStateColorCopyCurrent;
    return true;
}

bool GFXRenderTarget::PerformFSFX_Monochrome()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms() || !EnsureColorCopy())
        return false;
    DrawSfxPass(*device, [&] {
        return device->DrawSfxMonochrome(pColorCopy, GFXDevice::kSfxBlendMix, aFSFXParameters[kMonochromeMaster],
                                         aFSFXParameters[kMonochromeRed], aFSFXParameters[kMonochromeGreen],
                                         aFSFXParameters[kMonochromeBlue]);
    });
    iFSFXState &= ~kStateColorCopyCurrent;
    return true;
}

bool GFXRenderTarget::PerformFSFX_SSAO()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms() || !EnsureDepthCopy())
        return false;
    return DrawSfxPass(*device, [&] {
        return device->DrawSfxSSAO(pColorCopy, GFXDevice::kSfxBlendModulate,
                                   std::min(aFSFXParameters[kSSAOMaster], 0.999f), aFSFXParameters[kSSAODistance],
                                   pDepthCopy, aFSFXParameters[kSSAONear], aFSFXParameters[kSSAOFar]);
    });
}

bool GFXRenderTarget::PerformFSFX_DepthOutline()
{
    GFXDevice* device = GetFSFXDevice();
    if (!device || !device->GetUseFragmentPrograms() || !EnsureDepthCopy())
        return false;
    return DrawSfxPass(*device, [&] {
        return device->DrawSfxDepthOutline(pColorCopy, GFXDevice::kSfxBlendMix,
                                           std::min(aFSFXParameters[kDepthOutlineMaster], 0.999f),
                                           aFSFXParameters[kDepthOutlineDistance], pDepthCopy,
                                           aFSFXParameters[kDepthOutlineNear], aFSFXParameters[kDepthOutlineFar]);
    });
}

} // namespace Quarrion::EngineCore
