// The named brushes of GFXPixelMap: made empty, cut from the map or decoded from a
// texture's image file, removed, and moved by their hot spot.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// The image files a brush is looked for in, by kernel mode.
constexpr const char* kBrushPlayerExtensions[] = {"ddz", "dds", "pvr", "jpg", "tga"};
constexpr const char* kBrushEditorExtensions[] = {"tga", "jpg", "dds", "ddz"};

// True when size bytes of an image file of the extension (not a JPEG: see
// ImageUtils::CheckDataHoldsJPG) can stand for width x height pixels, before anything
// is allocated for them: a DXT1 block codes 16 pixels in 8 bytes, a 2-bit PVRTC block
// 32 pixels in 8, a run-length TGA packet at most 128 pixels in 4 bytes.
bool BrushDataHoldsImage(const char* extension, uint32_t size, unsigned int width, unsigned int height)
{
    uint64_t pixelsPerByte = 32;
    if (std::strcmp(extension, "dds") == 0)
        pixelsPerByte = 2;
    else if (std::strcmp(extension, "pvr") == 0)
        pixelsPerByte = 4;
    return uint64_t{width} * height <= uint64_t{size} * pixelsPerByte;
}
} // namespace

GFXPixelMap::Brush* GFXPixelMap::CreateEmptyBrush(const String& name, uint16_t width, uint16_t height)
{
    if (width == 0 || height == 0)
        return nullptr;
    Brush* brush = hBrushes.Get(name);
    if (!brush)
    {
        if (!hBrushes.AddEmpty(name))
            return nullptr;
        brush = hBrushes.Get(name);
        if (!brush)
            return nullptr;
    }
    brush->iWidth = width;
    brush->iHeight = height;
    brush->iOriginX = 0;
    brush->iOriginY = 0;
    brush->aPixels.RemoveAll(true);
    if (brush->aPixels.AddEmpty(uint32_t{width} * height, true) == Array<GFXColor>::kInvalidIndex)
    {
        // A brush is whole or absent.
        hBrushes.Remove(name);
        return nullptr;
    }
    return brush;
}

bool GFXPixelMap::CreateBrushFromRectangle(const String& name, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    if (name.IsEmpty() || aPixels.GetCount() == 0 || aPixels.GetCount() != uint32_t{iWidth} * iHeight)
        return false;
    uint16_t left = std::min(x0, x1);
    uint16_t top = std::min(y0, y1);
    uint16_t right = std::max(x0, x1);
    uint16_t bottom = std::max(y0, y1);
    ClampToMap(left, top);
    ClampToMap(right, bottom);
    const auto width = static_cast<uint16_t>(right - left + 1);
    const auto height = static_cast<uint16_t>(bottom - top + 1);
    if (width == 0 || height == 0)
        return false;
    Brush* brush = CreateEmptyBrush(name, width, height);
    if (!brush)
        return false;
    for (uint32_t j = 0; j < height; ++j)
        std::memcpy(brush->aPixels.GetItems() + j * width, aPixels.GetItems() + (top + j) * iWidth + left,
                    size_t{width} * sizeof(GFXColor));
    return true;
}

bool GFXPixelMap::CreateBrushFromTexture(const String& brushName, const String& textureName)
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    if (!factory || textureName.IsEmpty())
        return false;
    // The texture's pack folder, then the texture folder, then the rest of the name.
    const String folder = factory->GetResourcesDirectory() + factory->GetDirectory(kTypeTexture);
    String stem;
    if (!BuildWorkPath(PlaceInDirectory(textureName, folder, String(".")), "texture", textureName, kLogCategoryNone,
                       stem))
        return false;

    const bool player = kernel->GetMode() == Kernel::kModePlayer;
    const char* const* extensions = player ? kBrushPlayerExtensions : kBrushEditorExtensions;
    const uint32_t extensionCount = player ? 5 : 4;
    for (uint32_t i = 0; i < extensionCount; ++i)
    {
        const String path = stem + extensions[i];
        File file;
        if (!file.OpenForLoad(path.GetBuffer(), true, "", false, nullptr, false))
            continue;
        if (std::strcmp(extensions[i], "ddz") == 0)
        {
            file.Close();
            Log::WarningF(kLogCategoryNone, "Could not open file '%s' : unhandled compression type", path.GetBuffer());
            return false;
        }
        const bool made = CreateBrushFromImageData(brushName, extensions[i], file.GetStream().GetData(),
                                                   file.GetStream().GetDataSize(), path);
        file.Close();
        return made;
    }
    Log::WarningF(kLogCategoryNone, "Could not find an image file for brush texture '%s'", textureName.GetBuffer());
    return false;
}

bool GFXPixelMap::CreateBrushFromImageData(const String& brushName, const char* extension, const uint8_t* data,
                                           uint32_t size, const String& path)
{
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int bytesPerPixel = 3;
    bool header = false;
    if (std::strcmp(extension, "dds") == 0)
        header = ImageUtils::ReadHeaderInfosDDS(data, size, width, height, bytesPerPixel);
    else if (std::strcmp(extension, "pvr") == 0)
        header = ImageUtils::ReadHeaderInfosPVR(data, size, width, height, bytesPerPixel);
    else if (std::strcmp(extension, "jpg") == 0)
    {
        // A JPEG's bound is its count of coded blocks and the coefficients its decoding
        // keeps, within the same fixed budget on every device; the check says why it
        // refuses, before anything is allocated for the image.
        header = ImageUtils::CheckDataHoldsJPG(data, size) && ImageUtils::ReadHeaderInfosJPG(data, size, width, height);
        if (!header)
            Log::WarningF(kLogCategoryNone, "Could not make a brush from file '%s' : its JPEG data is refused",
                          path.GetBuffer());
    }
    else
        header = ImageUtils::ReadHeaderInfosTGA(data, size, width, height, bytesPerPixel);
    if (!header)
        return false;
    // A brush has a pixel on each side and sides of 16 bits; the pixels are 3 or 4 bytes.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || (bytesPerPixel != 3 && bytesPerPixel != 4))
    {
        Log::WarningF(kLogCategoryNone, "Could not make a brush from file '%s' : image of %u x %u pixels of %u bytes",
                      path.GetBuffer(), width, height, bytesPerPixel);
        return false;
    }
    // A brush is drawn into pixel maps, whose textures the open device bounds: an image
    // larger than the largest texture is refused before anything is allocated for it.
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    const uint32_t largestSide = device ? device->GetCaps().iMaxTextureSize : 0;
    if (device && (width > largestSide || height > largestSide))
    {
        Log::WarningF(kLogCategoryNone,
                      "Could not make a brush from file '%s' : %u x %u pixels pass the largest texture (%u pixels a side)",
                      path.GetBuffer(), width, height, largestSide);
        return false;
    }
    // A JPEG is decoded at most as large as a JPEG texture may be on any device: a
    // baseline frame codes up to 512 pixels a byte.
    if (std::strcmp(extension, "jpg") == 0 &&
        (width > ImageUtils::kJPGLargestTextureSide || height > ImageUtils::kJPGLargestTextureSide))
    {
        Log::WarningF(kLogCategoryNone,
                      "Could not make a brush from file '%s' : %u x %u pixels pass the largest JPEG image (%u pixels a "
                      "side)",
                      path.GetBuffer(), width, height, ImageUtils::kJPGLargestTextureSide);
        return false;
    }
    // So is an image its bytes cannot hold (a JPEG was checked with its header).
    if (std::strcmp(extension, "jpg") != 0 && !BrushDataHoldsImage(extension, size, width, height))
    {
        Log::WarningF(kLogCategoryNone, "Could not make a brush from file '%s' : %u bytes cannot hold %u x %u pixels",
                      path.GetBuffer(), size, width, height);
        return false;
    }
    const uint64_t byteCount = uint64_t{width} * height * bytesPerPixel;
    uint8_t* pixels = nullptr;
    if (byteCount > 0xFFFFFFFFu ||
        !Memory::AllocArray(pixels, static_cast<uint32_t>(byteCount), false, __FILE__, __LINE__,
                            kMemoryCategoryDefault))
        return false;
    bool decoded = false;
    if (std::strcmp(extension, "dds") == 0)
        decoded = ImageUtils::DecompressDDS(data, size, width, height, pixels);
    else if (std::strcmp(extension, "pvr") == 0)
        decoded = ImageUtils::DecompressPVR(data, size, width, height, pixels);
    else if (std::strcmp(extension, "jpg") == 0)
        decoded = ImageUtils::DecompressJPG(data, size, width, height, pixels);
    else
        decoded = ImageUtils::DecompressTGA(data, size, width, height, pixels);
    Brush* brush = decoded ? CreateEmptyBrush(brushName, static_cast<uint16_t>(width), static_cast<uint16_t>(height))
                           : nullptr;
    if (brush)
    {
        uint8_t* target = reinterpret_cast<uint8_t*>(brush->aPixels.GetItems());
        if (bytesPerPixel == 3)
            ImageUtils::Convert(width, height, pixels, ImageUtils::kPixelFormatRGB, target,
                                ImageUtils::kPixelFormatRGBA);
        else
            std::memcpy(target, pixels, static_cast<size_t>(byteCount));
    }
    Memory::FreeArray(pixels, false);
    return brush != nullptr;
}

void GFXPixelMap::DestroyBrush(const String& name)
{
    hBrushes.Remove(name);
}

void GFXPixelMap::SetBrushOrigin(const String& name, uint16_t x, uint16_t y)
{
    Brush* brush = hBrushes.Get(name);
    if (!brush || brush->iWidth == 0 || brush->iHeight == 0)
        return;
    brush->iOriginX = std::min<uint16_t>(x, static_cast<uint16_t>(brush->iWidth - 1));
    brush->iOriginY = std::min<uint16_t>(y, static_cast<uint16_t>(brush->iHeight - 1));
}

} // namespace Quarrion::EngineCore
