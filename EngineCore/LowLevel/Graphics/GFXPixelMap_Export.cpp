// The export of a GFXPixelMap's pixels: TGA or JPEG images in a Buffer, and cache
// files that textures then load.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cctype>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr unsigned char kPixelMapJPGQuality = 90;

// A block of bytes of the engine allocator, freed when it goes.
class PixelMapExportBlock
{
public:
    ~PixelMapExportBlock() { Memory::FreeArray(pBytes, false); }
    bool Allocate(uint64_t size)
    {
        return size > 0 && size <= 0xFFFFFFFFu &&
               Memory::AllocArray(pBytes, static_cast<uint32_t>(size), false, __FILE__, __LINE__,
                                  kMemoryCategoryDefault);
    }
    uint8_t* Get() const { return pBytes; }

private:
    uint8_t* pBytes = nullptr;
};

// A 32-bit run-length TGA of the pixels into buffer. The encoder's worst case: every
// packet of up to 128 pixels costs one byte besides its pixels.
bool PixelMapEncodeTGA(uint32_t width, uint32_t height, const uint8_t* pixels, Buffer& buffer)
{
    PixelMapExportBlock encoded;
    const uint64_t capacity = 18 + uint64_t{height} * (uint64_t{width} * 4 + (width + 127) / 128);
    if (!encoded.Allocate(capacity))
        return false;
    unsigned int size = static_cast<unsigned int>(capacity);
    return ImageUtils::CompressTGA(width, height, 4, pixels, encoded.Get(), size, true, false) &&
           buffer.AddData(size, encoded.Get());
}

// A baseline JPEG of the pixels into buffer, in at most width x height x 3 bytes.
bool PixelMapEncodeJPG(uint32_t width, uint32_t height, const uint8_t* pixels, Buffer& buffer)
{
    const uint64_t capacity = uint64_t{width} * height * 3;
    PixelMapExportBlock rgb;
    PixelMapExportBlock encoded;
    if (!rgb.Allocate(capacity) || !encoded.Allocate(capacity) ||
        !ImageUtils::Convert(width, height, pixels, ImageUtils::kPixelFormatRGBA, rgb.Get(),
                             ImageUtils::kPixelFormatRGB))
        return false;
    unsigned int size = static_cast<unsigned int>(capacity);
    return ImageUtils::CompressJPG(width, height, 3, rgb.Get(), encoded.Get(), size, kPixelMapJPGQuality, false) &&
           buffer.AddData(size, encoded.Get());
}
} // namespace

bool GFXPixelMap::EncodeLocked(Buffer* buffer, bool jpeg)
{
    if (!buffer)
        return false;
    const bool lockedByCaller = IsLocked();
    if (!Lock())
        return false;
    const uint8_t* pixels = GetPixels();
    const bool encoded = jpeg ? PixelMapEncodeJPG(iWidth, iHeight, pixels, *buffer)
                              : PixelMapEncodeTGA(iWidth, iHeight, pixels, *buffer);
    if (!encoded)
        Log::WarningF(kLogCategoryNone, "Could not encode pixel map '%s' as %s", GetName().GetBuffer(),
                      jpeg ? "JPEG" : "TGA");
    // The upload happens now; a drawing pass the caller had opened goes on.
    Unlock();
    if (lockedByCaller)
        Lock();
    return encoded;
}

bool GFXPixelMap::EncodeToTGA(Buffer* buffer)
{
    return EncodeLocked(buffer, false);
}

bool GFXPixelMap::EncodeToJPG(Buffer* buffer)
{
    return EncodeLocked(buffer, true);
}

bool GFXPixelMap::SaveToTexture(const String& name, uint16_t, uint16_t)
{
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel)
        return false;
    const uint32_t length = name.GetLength();
    const bool hasExtension = length >= 4 && name.GetBuffer()[length - 4] == '.';
    char extension[4] = {'t', 'g', 'a', 0};
    if (hasExtension)
        for (uint32_t i = 0; i < 3; ++i)
            extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name.GetBuffer()[length - 3 + i])));
    Buffer encoded;
    if (std::strcmp(extension, "tga") == 0)
    {
        if (!EncodeToTGA(&encoded))
            return false;
    }
    else if (std::strcmp(extension, "jpg") == 0)
    {
        if (!EncodeToJPG(&encoded))
            return false;
    }
    else
    {
        Log::WarningF(kLogCategoryNone, "Could not save pixel map '%s' as '%s' : unhandled file type",
                      GetName().GetBuffer(), name.GetBuffer());
        return false;
    }
    const String textureName = hasExtension ? name.Left(length - 4) : name;
    if (!kernel->CreateCacheFile(hasExtension ? name : name + String(".tga"), encoded))
        return false;
    // A texture already showing that image shows the new one. The player keeps the
    // files it read in memory: the old image of the file must not come back.
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (factory && factory->SearchResource(kTypeTexture, textureName))
        if (Resource* texture = factory->GetResource(kTypeTexture, textureName))
        {
            String path;
            if (kernel->GetFileManager() && texture->BuildLoadPath(extension, path))
                kernel->GetFileManager()->InvalidateEntry(path);
            texture->Reload();
            texture->Release();
        }
    return true;
}

} // namespace Quarrion::EngineCore
