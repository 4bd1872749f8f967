// The JPEG reader of GFXTexture: the file is decoded on a thread of its own and the
// texture waits in the resource factory's pending list until FinishLoading.
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils_Decompressors.h"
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
// A side of a JPEG texture: the largest power of two not above the picture's side (1
// for 0), nor above largestSide, the open device's largest texture (0 when no device is
// open), nor above ImageUtils::kJPGLargestTextureSide. JPEG textures are never
// enlarged; a larger picture is decoded into the largest they may be, through the
// decoder's DCT scaling.
uint32_t JPGTextureSide(uint32_t side, uint32_t largestSide)
{
    const uint32_t bound = largestSide == 0 ? ImageUtils::kJPGLargestTextureSide
                                            : std::min(largestSide, ImageUtils::kJPGLargestTextureSide);
    uint32_t power = 1;
    while (power <= side / 2 && power <= bound / 2)
        power *= 2;
    return power;
}
} // namespace

bool GFXTexture::CreateFromFileJPG(const String& path)
{
    File file;
    return OpenTextureFile(file, path) && CreateFromDataJPG(file.GetStream().GetData(), file.GetStream().GetDataSize());
}

bool GFXTexture::CreateFromDataJPG(const uint8_t* data, uint32_t size)
{
    // Every refusal is one warning that says why, and names the picture's size once the
    // header has given it.
    if (!data || size == 0)
    {
        Log::Warning(kLogCategoryLoadSave, "JPEG data refused: the file is empty");
        return false;
    }
    if (data[0] != 0xFF && data[0] != 0xD8)
    {
        Log::Warning(kLogCategoryLoadSave, "JPEG data refused: it does not start with a JPEG marker");
        return false;
    }
    // A header the reader refuses, a declared image that the bytes cannot hold, or one
    // whose decoding would keep more coefficients than the fixed budget, is refused
    // before anything is allocated or decoded for it (CheckDataHoldsJPG logs why). The
    // budget is the same on every device: the largest texture only sets the texture's
    // size.
    unsigned int width = 0;
    unsigned int height = 0;
    if (!ImageUtils::CheckDataHoldsJPG(data, size) || !ImageUtils::ReadHeaderInfosJPG(data, size, width, height))
        return false;
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    const uint32_t largestSide = device ? device->GetCaps().iMaxTextureSize : 0;
    if (device && largestSide == 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "JPEG image of %ux%u pixels refused: the device makes no textures", width,
                      height);
        return false;
    }
    const uint32_t textureWidth = JPGTextureSide(width, largestSide);
    const uint32_t textureHeight = JPGTextureSide(height, largestSide);
    WaitForPendingDecode();
    ImageUtils::JPGDecompressor* decoder = nullptr;
    if (!Memory::Alloc(decoder, true, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !decoder->SetCompressedData(data, size) || !decoder->AllocPixels(textureWidth, textureHeight))
    {
        Log::WarningF(kLogCategoryLoadSave, "JPEG image of %ux%u pixels refused: no memory to decode it into %ux%u",
                      width, height, textureWidth, textureHeight);
        Memory::Free(decoder, true);
        return false;
    }
    if (!decoder->Start())
    {
        Log::WarningF(kLogCategoryLoadSave, "JPEG image of %ux%u pixels refused: its decoder thread did not start",
                      width, height);
        Memory::Free(decoder, true);
        return false;
    }
    pPendingDecoder = decoder;
    if (ResourceFactory* factory = GetFactory())
        factory->AddPendingResource(this);
    return true;
}

} // namespace Quarrion::EngineCore
