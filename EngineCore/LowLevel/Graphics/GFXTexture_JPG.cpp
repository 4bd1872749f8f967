// The JPEG reader of GFXTexture: the file is decoded on a thread of its own and the
// texture waits in the resource factory's pending list until FinishLoading.
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils_Decompressors.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

namespace
{
// The largest power of two not above side; 1 for 0. JPEG textures are never enlarged.
uint32_t ShrinkJPGSideToPowerOfTwo(uint32_t side)
{
    uint32_t power = 1;
    while (power * 2 <= side)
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
    unsigned int width = 0;
    unsigned int height = 0;
    // The coefficients the library may keep for an image in several scans are fitted
    // to the largest texture the open device makes.
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    const uint64_t coefficientLimit = device ? ImageUtils::JPGCoefficientLimit(device->GetCaps().iMaxTextureSize)
                                             : ImageUtils::kJPGDefaultCoefficientLimit;
    // A declared image that the bytes cannot hold, or whose decoding would pass the
    // limit, is refused before anything is allocated or decoded for it
    // (CheckDataHoldsJPG logs why).
    if (!data || size == 0 || (data[0] != 0xFF && data[0] != 0xD8) ||
        !ImageUtils::ReadHeaderInfosJPG(data, size, width, height) ||
        !ImageUtils::CheckDataHoldsJPG(data, size, coefficientLimit))
        return false;
    width = ShrinkJPGSideToPowerOfTwo(width);
    height = ShrinkJPGSideToPowerOfTwo(height);
    // A size the open device would refuse is not decoded at all.
    if (device && (width > device->GetCaps().iMaxTextureSize || height > device->GetCaps().iMaxTextureSize))
        return false;
    WaitForPendingDecode();
    ImageUtils::JPGDecompressor* decoder = nullptr;
    if (!Memory::Alloc(decoder, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    decoder->SetCoefficientLimit(coefficientLimit);
    if (!decoder->SetCompressedData(data, size) || !decoder->AllocPixels(width, height) || !decoder->Start())
    {
        Memory::Free(decoder, true);
        return false;
    }
    pPendingDecoder = decoder;
    if (ResourceFactory* factory = GetFactory())
        factory->AddPendingResource(this);
    return true;
}

} // namespace Quarrion::EngineCore
