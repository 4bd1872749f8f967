#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kPixelSize = 4;
}

bool GFXPixelMap::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXPixelMap();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel map.");
    return resource != nullptr;
}

GFXPixelMap::GFXPixelMap()
    : Resource(kTypePixelMap)
{
    AddFlags(kFlagSaveable);
}

GFXPixelMap::~GFXPixelMap()
{
    if (pTexture)
        pTexture->Release();
    Memory::FreeArray(pPixels, false);
}

bool GFXPixelMap::Resize(uint16_t width, uint16_t height)
{
    if (!pTexture)
    {
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
        pTexture = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kTypeTexture)) : nullptr;
        if (!pTexture)
            return false;
    }
    uint8_t* pixels = nullptr;
    uint32_t size = uint32_t{width} * height * kPixelSize;
    if (size == 0 || !Memory::AllocArray(pixels, size, false, __FILE__, __LINE__, kMemoryCategoryTextures))
        return false;
    if (!pTexture->CreateColor32(width, height, GFXTexture::kUsageStreamed, 0, nullptr, 0, false))
    {
        Memory::FreeArray(pixels, false);
        return false;
    }
    std::memset(pixels, 0, size);
    Memory::FreeArray(pPixels, false);
    pPixels = pixels;
    iWidth = width;
    iHeight = height;
    iDirtyMinX = 0;
    iDirtyMinY = 0;
    iDirtyMaxX = width;
    iDirtyMaxY = height;
    return true;
}

bool GFXPixelMap::Lock()
{
    if (!pTexture || pTexture->GetTexelSize() == 0 || iWidth == 0 || iHeight == 0 ||
        pTexture->GetWidth() != iWidth || pTexture->GetHeight() != iHeight)
        return false;
    bLocked = true;
    return true;
}

void GFXPixelMap::Unlock()
{
    if (!bLocked)
        return;
    bLocked = false;
    if (!pTexture || pTexture->GetTexelSize() == 0 || pTexture->GetWidth() != iWidth ||
        pTexture->GetHeight() != iHeight || !IsDirty())
        return;
    pTexture->UpdateData(pPixels, 0, 0, iWidth, iHeight);
    // Empty, in the form that any pixel widens back to itself.
    iDirtyMinX = iWidth;
    iDirtyMinY = iHeight;
    iDirtyMaxX = 0;
    iDirtyMaxY = 0;
}

void GFXPixelMap::GrowDirtyRectangle(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom)
{
    iDirtyMinX = std::min(iDirtyMinX, left);
    iDirtyMinY = std::min(iDirtyMinY, top);
    iDirtyMaxX = std::max<uint16_t>(iDirtyMaxX, right + 1);
    iDirtyMaxY = std::max<uint16_t>(iDirtyMaxY, bottom + 1);
}

bool GFXPixelMap::SetPixel(uint16_t x, uint16_t y, uint32_t color)
{
    if (!bLocked || x >= iWidth || y >= iHeight)
        return false;
    GrowDirtyRectangle(x, y, x, y);
    uint8_t* pixel = pPixels + (uint32_t{y} * iWidth + x) * kPixelSize;
    pixel[0] = static_cast<uint8_t>(color >> 24);
    pixel[1] = static_cast<uint8_t>(color >> 16);
    pixel[2] = static_cast<uint8_t>(color >> 8);
    pixel[3] = static_cast<uint8_t>(color);
    return true;
}

bool GFXPixelMap::GetPixel(uint16_t x, uint16_t y, uint32_t& color) const
{
    if (x >= iWidth || y >= iHeight)
        return false;
    const uint8_t* pixel = pPixels + (uint32_t{y} * iWidth + x) * kPixelSize;
    color = (uint32_t{pixel[0]} << 24) | (uint32_t{pixel[1]} << 16) | (uint32_t{pixel[2]} << 8) | pixel[3];
    return true;
}

bool GFXPixelMap::Load()
{
    return GFXRefuseResourceFile(*this, "Pixel map", "pixel map", true);
}

bool GFXPixelMap::Save()
{
    return GFXRefuseResourceFile(*this, "Pixel map", "pixel map", false);
}

} // namespace Quarrion::EngineCore
