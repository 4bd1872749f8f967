#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
constexpr unsigned char kRenderMapFileVersion = 1;

// A new empty texture (one reference) from the kernel's factory, or made directly when
// no factory runs.
GFXTexture* TakeRenderMapTexture()
{
    Kernel* kernel = Kernel::GetInstance();
    if (ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr)
        return static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture));
    Resource* texture = nullptr;
    return GFXTexture::Create(texture) ? static_cast<GFXTexture*>(texture) : nullptr;
}

// A frame side rounded down to a power of two; 1 for 0.
uint16_t RoundRenderMapSide(uint16_t side)
{
    uint16_t power = 1;
    while (power <= side / 2)
        power = static_cast<uint16_t>(power * 2);
    return power;
}
} // namespace

GFXRenderMap::GFXRenderMap()
    : Resource(kTypeRenderMap)
    , pTexture(TakeRenderMapTexture())
{
    AddFlags(kFlagSaveable);
}

bool GFXRenderMap::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXRenderMap();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate render map.");
    return resource != nullptr;
}

GFXRenderMap::~GFXRenderMap()
{
    DestroyRenderToTextureObject();
    ReleaseTexture(pTexture);
    ReleaseTexture(pDepthTexture);
}

void GFXRenderMap::ReleaseTexture(GFXTexture*& texture)
{
    if (texture)
        texture->Release();
    texture = nullptr;
}

void GFXRenderMap::DestroyRenderToTextureObject()
{
    if (iRenderToTextureObject == 0)
        return;
    if (GFXDevice* device = GFXDevice::GetCurrentDevice())
        device->DestroyRenderToTextureObject(iRenderToTextureObject);
    iRenderToTextureObject = 0;
}

bool GFXRenderMap::AdjustSizeToFrameBuffer(uint16_t frameWidth, uint16_t frameHeight)
{
    const uint16_t width = std::min(iDesiredWidth, RoundRenderMapSide(frameWidth));
    const uint16_t height = std::min(iDesiredHeight, RoundRenderMapSide(frameHeight));
    const uint16_t side = std::min(width, height);
    if (pTexture && pTexture->GetWidth() == side && pTexture->GetHeight() == side)
        return true;

    DestroyRenderToTextureObject();
    ReleaseTexture(pTexture);
    pTexture = TakeRenderMapTexture();
    if (!pTexture || !pTexture->CreateColor32(side, side, GFXTexture::kUsageRenderTarget, 0, nullptr,
                                              GFXTexture::kFormatRGBA, false))
        return false;
    Log::MessageF(kLogCategoryRendering, "Resized RenderMap : %dx%d (desired : %dx%d)", side, side, iDesiredWidth,
                  iDesiredHeight);
    GFXDevice* device = GFXDevice::GetCurrentDevice();
    if (!device || !device->GetCaps().bRenderToTexture)
        return true;

    ReleaseTexture(pDepthTexture);
    pDepthTexture = TakeRenderMapTexture();
    if (pDepthTexture && !pDepthTexture->CreateDepth24(side, side, GFXTexture::kUsageDepthRenderBuffer, 0))
        ReleaseTexture(pDepthTexture);
    if (pDepthTexture && !device->CreateRenderToTextureObject(pTexture, pDepthTexture, iRenderToTextureObject))
    {
        iRenderToTextureObject = 0;
        ReleaseTexture(pDepthTexture);
    }
    return true;
}

bool GFXRenderMap::AdjustSizeToDesiredSize()
{
    return AdjustSizeToFrameBuffer(iDesiredWidth, iDesiredHeight);
}

bool GFXRenderMap::SearchReferencedResources(Type, Array<ResourceRef>&, bool, bool) const
{
    return false;
}

bool GFXRenderMap::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kRenderMapFileVersion))
        return false;
    uint32_t flags = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    file >> flags >> width >> height;
    const bool damaged = file.IsDamaged();
    file.Close();
    if (damaged)
    {
        Log::WarningF(kLogCategoryLoadSave, "Render map '%s' : the file ends inside its settings",
                      GetName().GetBuffer());
        return false;
    }
    iRenderMapFlags = flags;
    iDesiredWidth = width;
    iDesiredHeight = height;
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXRenderMap::Reload()
{
    DestroyRenderToTextureObject();
    ReleaseTexture(pTexture);
    ReleaseTexture(pDepthTexture);
    return Load();
}

bool GFXRenderMap::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kRenderMapFileVersion))
        return false;
    file << iRenderMapFlags << iDesiredWidth << iDesiredHeight;
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
