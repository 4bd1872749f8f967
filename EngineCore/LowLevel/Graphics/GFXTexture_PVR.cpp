// The PVR reader of GFXTexture: PVRTC data goes to a device that reports PVRTC
// textures, which the OpenGL device never does.
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Pixel data starts directly after these bytes.
constexpr uint32_t kPVRFileHeaderSize = 52;

uint32_t ReadPVRU32(const uint8_t* data)
{
    return uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
}
} // namespace

bool GFXTexture::CreateFromFilePVR(const String& path)
{
    // The capability is tested before the file is opened, so a device without PVRTC costs no file
    // access and logs nothing here.
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    if (!device || !device->GetCaps().bPVRTCTextures)
        return false;
    File file;
    return OpenTextureFile(file, path) &&
           CreateFromDataPVR(file.GetStream().GetData(), file.GetStream().GetDataSize(), path.GetBuffer());
}

bool GFXTexture::CreateFromDataPVR(const uint8_t* data, uint32_t size, const char* path)
{
    // At least one byte must follow the header, which also makes every fixed offset read below lie
    // inside the data.
    if (!data || size <= kPVRFileHeaderSize)
        return false;
    if (std::memcmp(data + 44, "PVR!", 4) != 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .pvr file !", path);
        return false;
    }
    // Only the low byte selects the format; the higher bits are ignored. A field of 0x8019 gives
    // 0x19, which is 25 and so a PVRTC4 format.
    const uint32_t pixelType = ReadPVRU32(data + 16) & 0xFF;
    // Any nonzero value in this field selects the alpha variant of the format.
    const bool alpha = ReadPVRU32(data + 40) != 0;
    uint8_t format;
    if (pixelType == 12 || pixelType == 24)
        format = alpha ? kFormatPVRTC2Alpha : kFormatPVRTC2;
    else if (pixelType == 13 || pixelType == 25)
        format = alpha ? kFormatPVRTC4Alpha : kFormatPVRTC4;
    else
    {
        Log::WarningF(kLogCategoryLoadSave, "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !",
                      path);
        return false;
    }
    // The data size field may not promise more than the file holds.
    if (ReadPVRU32(data + 20) > size - kPVRFileHeaderSize)
        return false;
    // The file stores height (offset 4) before width (offset 8), while the call takes width first.
    // The level field does not count the top level, hence the + 1: a stored 0 means one level. The
    // compressed data is passed on as it is, without decoding.
    return CreateFromMemory(format, kUsageOrdinary, static_cast<uint16_t>(ReadPVRU32(data + 8)),
                            static_cast<uint16_t>(ReadPVRU32(data + 4)), data + kPVRFileHeaderSize,
                            static_cast<uint8_t>(ReadPVRU32(data + 12) + 1), true, 0);
}

} // namespace Quarrion::EngineCore
