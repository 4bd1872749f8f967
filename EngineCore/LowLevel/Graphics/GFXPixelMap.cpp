#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr int kLogCategoryLoadSave = 3;
}

bool GFXPixelMap::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXPixelMap();
    return resource != nullptr;
}

GFXPixelMap::GFXPixelMap()
    : Resource(kTypePixelMap)
{
}

GFXPixelMap::~GFXPixelMap()
{
    FreePixels();
}

void GFXPixelMap::FreePixels()
{
    Memory::FreeArray(pPixels, false);
    iWidth = 0;
    iHeight = 0;
    bLocked = false;
}

bool GFXPixelMap::Resize(uint16_t width, uint16_t height)
{
    FreePixels();
    uint32_t size = uint32_t{width} * height * 4;
    if (size == 0)
        return true;
    if (!Memory::AllocArray(pPixels, size, false, __FILE__, __LINE__, kMemoryCategoryTextures))
        return false;
    std::memset(pPixels, 0, size);
    iWidth = width;
    iHeight = height;
    return true;
}

bool GFXPixelMap::Lock()
{
    if (!pPixels)
        return false;
    bLocked = true;
    return true;
}

bool GFXPixelMap::SetPixel(uint16_t x, uint16_t y, uint32_t color)
{
    if (!bLocked || x >= iWidth || y >= iHeight)
        return false;
    uint8_t* pixel = pPixels + (uint32_t{y} * iWidth + x) * 4;
    pixel[0] = static_cast<uint8_t>(color >> 24);
    pixel[1] = static_cast<uint8_t>(color >> 16);
    pixel[2] = static_cast<uint8_t>(color >> 8);
    pixel[3] = static_cast<uint8_t>(color);
    return true;
}

bool GFXPixelMap::GetPixel(uint16_t x, uint16_t y, uint32_t& color) const
{
    if (!bLocked || x >= iWidth || y >= iHeight)
        return false;
    const uint8_t* pixel = pPixels + (uint32_t{y} * iWidth + x) * 4;
    color = (uint32_t{pixel[0]} << 24) | (uint32_t{pixel[1]} << 16) | (uint32_t{pixel[2]} << 8) | pixel[3];
    return true;
}

bool GFXPixelMap::Load()
{
    Log::WarningF(kLogCategoryLoadSave, "Cannot load pixel map '%s': pixel map files cannot be read yet",
                  GetName().GetBuffer());
    return false;
}

bool GFXPixelMap::Save()
{
    Log::WarningF(kLogCategoryLoadSave, "Cannot save pixel map '%s': pixel map files cannot be written yet",
                  GetName().GetBuffer());
    return false;
}

} // namespace Quarrion::EngineCore
