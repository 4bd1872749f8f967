#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kTexelSize = 4;

bool IsPowerOfTwoSize(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

bool GFXTexture::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXTexture();
    return resource != nullptr;
}

GFXTexture::~GFXTexture()
{
    DestroyHardware();
    Memory::FreeArray(pTexels, false);
}

GFXDevice* GFXTexture::GetHardwareDevice()
{
    GFXDevice* device = GFXDevice::GetCurrentDeviceOfContext(iContextGeneration);
    if (!device && GFXDevice::GetCurrentDevice())
    {
        iHardwareHandle = 0;
        iPixelBufferHandle = 0;
    }
    return device;
}

bool GFXTexture::IsFromAnotherContext() const
{
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    return device && device->GetContextGeneration() != iContextGeneration;
}

GFXDevice* GFXTexture::TakeHardwareDevice()
{
    GFXDevice* device = GFXDevice::GetCurrentDevice();
    iContextGeneration = device ? device->GetContextGeneration() : 0;
    return device;
}

void GFXTexture::DestroyHardware()
{
    if (iHardwareHandle == 0 && iPixelBufferHandle == 0)
        return;
    GFXDevice* device = GetHardwareDevice();
    if (device && eUsage == kUsageDepthRenderBuffer)
        device->DestroyHardwareRenderBuffer(iHardwareHandle);
    else if (device)
        device->DestroyHardwareTexture2D(iHardwareHandle, iPixelBufferHandle);
    iHardwareHandle = 0;
    iPixelBufferHandle = 0;
}

void GFXTexture::Reshape(uint16_t width, uint16_t height, uint8_t usage, uint8_t format)
{
    DestroyHardware();
    Memory::FreeArray(pTexels, false);
    iWidth = width;
    iHeight = height;
    eUsage = usage;
    eFormat = format;
    iMipmapCount = 1;
    bPowerOfTwo = IsPowerOfTwoSize(width) && IsPowerOfTwoSize(height);
}

bool GFXTexture::CreateColor32(uint16_t width, uint16_t height, uint8_t usage, uint32_t /*color*/,
                               const uint8_t* data, uint8_t dataFormat, bool /*flag*/)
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
    Reshape(width, height, usage, dataFormat == kFormatBGRA ? kFormatBGRA : kFormatRGBA);
    pTexels = texels;
    if (GFXDevice* device = TakeHardwareDevice())
        return device->CreateHardwareTexture2D(iHardwareHandle, eFormat, width, height, 1, usage, pTexels, eFormat,
                                               iPixelBufferHandle, GFXColor(0));
    return true;
}

bool GFXTexture::CreateColor24(uint16_t width, uint16_t height, uint8_t usage, uint32_t color, const uint8_t* data,
                               uint8_t /*dataFormat*/, bool flag)
{
    if (!data)
        return CreateColor32(width, height, usage, color, nullptr, kFormatRGBA, flag);
    const uint32_t count = static_cast<uint32_t>(width) * height;
    uint8_t* texels = nullptr;
    if (count == 0 || !Memory::AllocArray(texels, count * kTexelSize, false, __FILE__, __LINE__, kMemoryCategoryTextures))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        std::memcpy(texels + i * kTexelSize, data + i * 3, 3);
        texels[i * kTexelSize + 3] = 255;
    }
    bool created = CreateColor32(width, height, usage, color, texels, kFormatRGBA, flag);
    Memory::FreeArray(texels, false);
    return created;
}

bool GFXTexture::CreateRenderTexture(uint16_t width, uint16_t height, uint8_t format, uint8_t usage)
{
    if (!GFXDevice::GetCurrentDevice() || width == 0 || height == 0)
        return false;
    Reshape(width, height, usage, format);
    GFXDevice* device = TakeHardwareDevice();
    if (usage == kUsageDepthRenderBuffer)
        return device->CreateHardwareRenderBuffer(iHardwareHandle, format, width, height);
    return device->CreateHardwareTexture2D(iHardwareHandle, format, width, height, 1, usage, nullptr, format,
                                           iPixelBufferHandle, GFXColor(0));
}

bool GFXTexture::UpdateData(const uint8_t* data, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    if (!pTexels || !data)
        return false;
    GFXDevice* device = GetHardwareDevice();
    if (x == 0 && y == 0 && width == 0 && height == 0)
    {
        std::memcpy(pTexels, data, static_cast<size_t>(iWidth) * iHeight * kTexelSize);
        if (device)
            return device->UpdateHardwareTexture2D(iHardwareHandle, 0, 0, 0, iWidth, iHeight, iWidth, pTexels,
                                                   eFormat, iPixelBufferHandle);
        return true;
    }
    if (x >= iWidth || y >= iHeight)
        return true;
    const uint16_t columns = std::min<uint16_t>(width, iWidth - x);
    const uint16_t rows = std::min<uint16_t>(height, iHeight - y);
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(pTexels + ((static_cast<size_t>(y) + row) * iWidth + x) * kTexelSize,
                    data + static_cast<size_t>(row) * width * kTexelSize, columns * kTexelSize);
    if (!device)
        return true;
    if (columns == width)
        return device->UpdateHardwareTexture2D(iHardwareHandle, 0, x, y, columns, rows, width, data, eFormat,
                                               iPixelBufferHandle);
    // A rectangle cut by the right edge goes up row by row from the system copy.
    bool updated = true;
    for (uint32_t row = 0; row < rows; ++row)
        updated &= device->UpdateHardwareTexture2D(iHardwareHandle, 0, x, y + row, columns, 1, iWidth,
                                                   pTexels + ((static_cast<size_t>(y) + row) * iWidth + x) * kTexelSize,
                                                   eFormat, 0);
    return updated;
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
