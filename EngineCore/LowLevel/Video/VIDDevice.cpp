/*
 * Shares one camera capture among callers by reference count and turns its latest frame into a
 * texture. Requests pass through the initialized and capturing flags before they reach the worker
 * object. The texture and the frame buffer are made together on demand and released together when
 * the capture stops or a check fails.
 */
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

VIDDevice::~VIDDevice()
{
    // The body runs before the members are destroyed, so oThread still exists for this call.
    CaptureStop();
}

bool VIDDevice::Shutdown()
{
    if (bInitialized)
        CaptureStop();
    return true;
}

bool VIDDevice::CaptureStart()
{
    if (bInitialized && !bCapturing)
        bCapturing = oThread.CaptureStart();
    return bCapturing;
}

void VIDDevice::CaptureStop()
{
    // The flag drops first, so image requests from the analysis thread that come after it are
    // refused while the rest is torn down.
    bCapturing = false;
    ReleaseTextureAndBuffer();
    oThread.CaptureStop();
}

bool VIDDevice::CaptureAddRef()
{
    if (!bInitialized)
        return false;
    if (!bCapturing && !CaptureStart())
        return false;
    // Counted only once the capture runs, so a failed start leaves no reference to give back.
    ++iCaptureRefCount;
    return true;
}

void VIDDevice::CaptureRelease()
{
    // A count of 2 falls to 1 and the capture goes on; a count of 1, or already 0, ends at 0 and
    // stops it, so the count cannot wrap below zero.
    if (iCaptureRefCount > 1)
    {
        --iCaptureRefCount;
        return;
    }
    iCaptureRefCount = 0;
    CaptureStop();
}

bool VIDDevice::CaptureGetImageSize(uint16_t& width, uint16_t& height) const
{
    if (bInitialized && bCapturing)
        return oThread.CaptureGetImageSize(width, height);
    width = 0;
    height = 0;
    return false;
}

bool VIDDevice::CaptureGetImageData(uint8_t* destination)
{
    return bInitialized && bCapturing && oThread.CaptureGetImageData(destination);
}

uint16_t VIDDevice::GetCaptureTextureSide(uint16_t imageSide)
{
    // Sides of 0, 512 and 640 give 2, 1024 and 1024. The variable is 32 bits wide because 40000
    // takes it to 65536, which in 16 bits would wrap to 0 and never end the loop.
    uint32_t side = 2;
    while (side <= imageSide)
        side <<= 1;
    // 32768 is the largest side a u16 holds; an image that wide cannot be shown.
    return static_cast<uint16_t>(side > 0x8000 ? 0x8000 : side);
}

void VIDDevice::ReleaseTextureAndBuffer()
{
    if (pTexture)
    {
        pTexture->Release();
        pTexture = nullptr;
    }
    Memory::FreeArray(pFrameBuffer, true);
}

bool VIDDevice::CaptureCheckTexture()
{
    uint16_t width = 0;
    uint16_t height = 0;
    if (!bInitialized || !bCapturing || !oThread.CaptureGetImageSize(width, height))
    {
        ReleaseTextureAndBuffer();
        return false;
    }
    // A larger texture is kept when the image shrinks; it is remade only when either side is too
    // small.
    if (pTexture && pTexture->GetWidth() >= width && pTexture->GetHeight() >= height)
        return true;
    ReleaseTextureAndBuffer();
    ResourceFactory* factory = Kernel::GetInstance() ? Kernel::GetInstance()->GetResourceFactory() : nullptr;
    pTexture = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture)) : nullptr;
    if (!pTexture)
        return false;
    uint16_t textureWidth = GetCaptureTextureSide(width);
    uint16_t textureHeight = GetCaptureTextureSide(height);
    if (!pTexture->CreateColor32(textureWidth, textureHeight, GFXTexture::kUsageStreamed, 0, nullptr, 0, false))
    {
        ReleaseTextureAndBuffer();
        return false;
    }
    uint32_t size = uint32_t(textureWidth) * textureHeight * pTexture->GetTexelSize();
    if (!Memory::AllocArray(pFrameBuffer, size, false, __FILE__, __LINE__, kMemoryCategoryDefault))
    {
        ReleaseTextureAndBuffer();
        return false;
    }
    std::memset(pFrameBuffer, 0, size);
    return pTexture != nullptr;
}

GFXTexture* VIDDevice::CaptureGetTexture()
{
    uint16_t width = 0;
    uint16_t height = 0;
    // When the check fails the texture is already null; when only the frame copy fails, the
    // texture comes back with its earlier content.
    if (CaptureCheckTexture() && CaptureGetImageSize(width, height) && CaptureGetImageData(pFrameBuffer))
        pTexture->UpdateData(pFrameBuffer, 0, 0, width, height);
    return pTexture;
}

} // namespace Quarrion::EngineCore
