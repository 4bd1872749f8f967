#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kTexelSize = 4;
}

bool GFXTexture::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXTexture();
    return resource != nullptr;
}

GFXTexture::~GFXTexture()
{
    Memory::FreeArray(pTexels, false);
}

bool GFXTexture::CreateColor32(uint16_t width, uint16_t height, uint8_t usage, uint32_t /*color*/,
                               const uint8_t* data, uint8_t /*dataFormat*/, bool /*flag*/)
{
    if (width == 0 || height == 0)
        return false;
    uint32_t size = static_cast<uint32_t>(width) * height * kTexelSize;
    uint8_t* texels = nullptr;
    if (!Memory::AllocArray(texels, size, false, __FILE__, __LINE__, kMemoryCategoryTextures))
        return false;
    if (data)
        std::memcpy(texels, data, size);
    else
        std::memset(texels, 255, size);
    Memory::FreeArray(pTexels, false);
    pTexels = texels;
    iWidth = width;
    iHeight = height;
    eUsage = usage;
    return true;
}

bool GFXTexture::UpdateData(const uint8_t* data, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    if (!pTexels || !data)
        return false;
    if (x == 0 && y == 0 && width == 0 && height == 0)
    {
        std::memcpy(pTexels, data, static_cast<size_t>(iWidth) * iHeight * kTexelSize);
        return true;
    }
    for (uint32_t row = 0; row < height && y + row < iHeight; ++row)
    {
        uint32_t columns = x < iWidth ? std::min<uint32_t>(width, iWidth - x) : 0;
        std::memcpy(pTexels + ((static_cast<size_t>(y) + row) * iWidth + x) * kTexelSize,
                    data + static_cast<size_t>(row) * width * kTexelSize, columns * kTexelSize);
    }
    return true;
}

bool GFXTexture::Load()
{
    return GFXRefuseResourceFile(*this, "Texture", "texture", true);
}

bool GFXTexture::Save()
{
    return GFXRefuseResourceFile(*this, "Texture", "texture", false);
}

} // namespace Quarrion::EngineCore
