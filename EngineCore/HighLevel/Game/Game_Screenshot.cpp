/*
 * Saves the main render target's picture as an image file. TakeScreenshot copies the frame into a
 * pixel buffer, may resample it into a second one, turns it to suit the viewport rotation and
 * picks an encoder by the name's extension. The encoders share one contract: they take tightly
 * packed pixels, append the finished file to a Buffer and return false on failure, in which case
 * nothing is saved. The result goes to the host through oPlayerFileSaveCallback or into a cache
 * file, after which a texture of the same name is reloaded.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace Quarrion::EngineCore
{

namespace
{

// Holds a pixel buffer's one reference for the length of the screenshot.
struct ScreenshotPixels
{
    ScreenshotPixels() = default;
    // A copy would release the same reference a second time.
    ScreenshotPixels(const ScreenshotPixels&) = delete;
    ScreenshotPixels& operator=(const ScreenshotPixels&) = delete;
    ~ScreenshotPixels()
    {
        if (pBuffer)
            pBuffer->Release();
    }
    GFXPixelBuffer* pBuffer = nullptr;
};

// With kNone no encoder runs and TakeScreenshot returns false.
enum class ScreenshotFormat
{
    kNone,
    kBMP,
    kJPEG,
    kTGA,
};

// Writes the low 16 bits, low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
// Writing single bytes also allows odd addresses.
void PutScreenshotU16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Low half first, so 0x00012C36 becomes 36 2C 01 00.
void PutScreenshotU32(uint8_t* at, uint32_t value)
{
    PutScreenshotU16(at, value & 0xFFFF);
    PutScreenshotU16(at + 2, value >> 16);
}

// An uncompressed BMP of the pixels (R, G, B[, A], bottom row first): B, G, R[, A]
// per pixel, rows padded to 4 bytes.
bool EncodeScreenshotBMP(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels,
                         Buffer& output)
{
    // Rounds up to a multiple of 4: 5 pixels of 3 bytes take 15 bytes, and (15 + 3) & ~3 gives 16,
    // one of them padding.
    const uint32_t rowSize = (width * bytesPerPixel + 3) & ~3u;
    const uint64_t imageSize = static_cast<uint64_t>(rowSize) * height;
    // The file size field has 32 bits; the product above is computed in 64 so that this test sees
    // the true size.
    if (imageSize + 54 > 0xFFFFFFFFu)
        return false;
    // The zero fill supplies the row padding and the header fields not written below, among them
    // compression, where 0 means uncompressed.
    std::vector<uint8_t> file(54 + static_cast<size_t>(imageSize), 0);
    uint8_t* header = file.data();
    header[0] = 'B';
    header[1] = 'M';
    PutScreenshotU32(header + 2, static_cast<uint32_t>(54 + imageSize));
    // Pixels start after the 14-byte file header and the 40-byte info header.
    PutScreenshotU32(header + 10, 54);
    PutScreenshotU32(header + 14, 40);
    PutScreenshotU32(header + 18, width);
    // A positive height declares the bottom row first, which is the order of the source, so rows
    // are copied without a flip.
    PutScreenshotU32(header + 22, height);
    PutScreenshotU16(header + 26, 1);
    PutScreenshotU16(header + 28, bytesPerPixel * 8);
    PutScreenshotU32(header + 34, static_cast<uint32_t>(imageSize));
    for (uint32_t y = 0; y < height; ++y)
    {
        // Source rows have no padding, unlike the file's, so the two row offsets are computed
        // separately.
        const uint8_t* source = pixels + static_cast<size_t>(y) * width * bytesPerPixel;
        uint8_t* row = header + 54 + static_cast<size_t>(y) * rowSize;
        for (uint32_t x = 0; x < width; ++x, source += bytesPerPixel, row += bytesPerPixel)
        {
            row[0] = source[2];
            row[1] = source[1];
            row[2] = source[0];
            if (bytesPerPixel == 4)
                row[3] = source[3];
        }
    }
    return output.AddData(static_cast<uint32_t>(file.size()), file.data());
}

// Runs an encoder into an output area of capacity bytes and appends what it wrote.
template <typename Encode>
bool EncodeScreenshotInto(uint64_t capacity, Buffer& output, Encode encode)
{
    if (capacity > 0xFFFFFFFFu)
        return false;
    auto* area = static_cast<uint8_t*>(
        Memory::OptimizedMalloc(static_cast<uint32_t>(capacity), kMemoryCategoryTextures, __FILE__, __LINE__));
    if (!area)
        return false;
    // The size goes in as the room available and is then used as the number of bytes to append.
    unsigned int size = static_cast<unsigned int>(capacity);
    const bool encoded = encode(area, size) && output.AddData(size, area);
    // Reached whether or not encoding succeeded; the free takes the same size as the allocation.
    Memory::OptimizedFree(area, static_cast<uint32_t>(capacity));
    return encoded;
}

bool EncodeScreenshotJPEG(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels,
                          Buffer& output)
{
    // The encoder takes R, G, B pixels only: alpha is dropped first.
    std::vector<uint8_t> rgb;
    if (bytesPerPixel == 4)
    {
        const size_t count = static_cast<size_t>(width) * height;
        rgb.resize(count * 3);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&rgb[i * 3], pixels + i * 4, 3);
        // The vector outlives the encoder call below, so the pointer stays valid.
        pixels = rgb.data();
    }
    // Room for the pixels plus the markers and tables, which alone outgrow the pixels
    // of a small image.
    const uint64_t capacity = static_cast<uint64_t>(width) * height * 3 + 4096;
    return EncodeScreenshotInto(capacity, output, [&](uint8_t* area, unsigned int& size) {
        return ImageUtils::CompressJPG(width, height, 3, pixels, area, size, 90, false);
    });
}

bool EncodeScreenshotTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels,
                         Buffer& output)
{
    // The run-length coder's worst case: the header, and per row every pixel plus one
    // packet byte for each run of at most 128 raw pixels.
    const uint64_t capacity =
        18 + static_cast<uint64_t>(height) * (static_cast<uint64_t>(width) * bytesPerPixel + (width + 127) / 128);
    // For 200 x 100 pixels of 3 bytes, a row needs at most 600 + 2 bytes, as (200 + 127) / 128 is
    // 2, and the area is 18 + 100 * 602 = 60218 bytes.
    return EncodeScreenshotInto(capacity, output, [&](uint8_t* area, unsigned int& size) {
        return ImageUtils::CompressTGA(width, height, bytesPerPixel, pixels, area, size, true, false);
    });
}

// The format the name asks for: its three-letter extension when the fourth character
// from the end is a dot, else TGA for the cache and nothing for the host.
ScreenshotFormat ScreenshotFormatOf(const String& name, bool toCache, bool& hasExtension)
{
    const uint32_t length = name.GetLength();
    // The length test keeps the unsigned index from wrapping. In "shot.jpeg" the fourth character
    // from the end is "j", so that name counts as having no extension.
    hasExtension = length >= 4 && name.GetBuffer()[length - 4] == '.';
    if (!hasExtension)
        return toCache ? ScreenshotFormat::kTGA : ScreenshotFormat::kNone;
    char extension[4] = {};
    // The cast matters because tolower is undefined for negative char values; the zeroed fourth
    // element ends the string.
    for (uint32_t i = 0; i < 3; ++i)
        extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name.GetBuffer()[length - 3 + i])));
    if (std::strcmp(extension, "bmp") == 0)
        return ScreenshotFormat::kBMP;
    if (std::strcmp(extension, "jpg") == 0)
        return ScreenshotFormat::kJPEG;
    if (std::strcmp(extension, "tga") == 0)
        return ScreenshotFormat::kTGA;
    // An unknown extension such as "png" ends here for the cache too; TGA is the default only when
    // there is no extension.
    return ScreenshotFormat::kNone;
}

// A half turn in place: the pixel order reversed.
void TurnScreenshotHalf(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels)
{
    // Mirroring along both axes equals a half turn: rows "a b" and "c d" become "d c" and "b a".
    ImageUtils::Flip(width, height, bytesPerPixel, pixels, true);
    ImageUtils::Flip(width, height, bytesPerPixel, pixels, false);
}

} // namespace

// A width or height of 0 keeps the render target's size. The player and the callback are checked
// before any pixels are copied.
bool Game::TakeScreenshot(const String& name, bool toCache, uint16_t width, uint16_t height)
{
    GamePlayer* const* player = hPlayers.Get(iCurrentPlayerID);
    if (!player || !*player || !oPlayerFileSaveCallback.pFunction)
        return false;
    Kernel* kernel = Kernel::GetInstance();
    GFXRenderTarget* target = kernel ? kernel->GetMainRenderTarget() : nullptr;
    if (!target)
        return false;
    const uint32_t targetWidth = target->GetWidth();
    const uint32_t targetHeight = target->GetHeight();
    const uint32_t driver = GFXDeviceContext::eDeviceDriver;
    const GFXPixelBuffer::PixelFormat format =
        (driver == GFXDevice::kDriverGLES || driver == GFXDevice::kDriverGLES2) ? GFXPixelBuffer::kPixelFormatRGBA
                                                                                : GFXPixelBuffer::kPixelFormatRGB;
    ScreenshotPixels frame;
    // The steps depend on each other in this order; when one fails, the holder releases whatever
    // buffer was created.
    if (!GFXPixelBuffer::Create(targetWidth * targetHeight, format, &frame.pBuffer) ||
        !target->CopyToPixelBuffer(frame.pBuffer, 0, 0, static_cast<uint16_t>(targetWidth),
                                   static_cast<uint16_t>(targetHeight)) ||
        !frame.pBuffer->Lock(GFXPixelBuffer::kLockModeReadWrite, 0, 0))
        return false;
    const uint32_t bytesPerPixel = frame.pBuffer->GetBytesPerPixel();
    uint8_t* pixels = frame.pBuffer->GetLockedData();
    uint32_t imageWidth = targetWidth;
    uint32_t imageHeight = targetHeight;

    // Declared outside the condition because pixels may point into this buffer until encoding
    // ends. If it cannot be created or locked, the screenshot goes on at the target's size.
    ScreenshotPixels resampled;
    if (width != 0 && height != 0 && width != targetWidth && height != targetHeight &&
        GFXPixelBuffer::Create(static_cast<uint32_t>(width) * height, format, &resampled.pBuffer) &&
        resampled.pBuffer->Lock(GFXPixelBuffer::kLockModeWrite, 0, 0))
    {
        ImageUtils::Resample(targetWidth, targetHeight, bytesPerPixel, pixels, width, height,
                             resampled.pBuffer->GetLockedData(), 0);
        pixels = resampled.pBuffer->GetLockedData();
        imageWidth = width;
        imageHeight = height;
    }

    GFXDevice* device = kernel->GetGFXDevice();
    const int16_t rotation = device ? device->GetViewportRotation() : 0;
    if (rotation == 90 || rotation == -90)
    {
        // A quarter turn exchanges the sides, so 800 x 480 becomes 480 x 800 and the encoders must
        // get the swapped values.
        ImageUtils::Rotate(imageWidth, imageHeight, bytesPerPixel, pixels, rotation == -90);
        std::swap(imageWidth, imageHeight);
    }
    else if (rotation == 180)
        TurnScreenshotHalf(imageWidth, imageHeight, bytesPerPixel, pixels);

    bool hasExtension = false;
    Buffer image;
    bool encoded = false;
    switch (ScreenshotFormatOf(name, toCache, hasExtension))
    {
    case ScreenshotFormat::kBMP:
        encoded = EncodeScreenshotBMP(imageWidth, imageHeight, bytesPerPixel, pixels, image);
        break;
    case ScreenshotFormat::kJPEG:
        encoded = EncodeScreenshotJPEG(imageWidth, imageHeight, bytesPerPixel, pixels, image);
        break;
    case ScreenshotFormat::kTGA:
        encoded = EncodeScreenshotTGA(imageWidth, imageHeight, bytesPerPixel, pixels, image);
        break;
    case ScreenshotFormat::kNone:
        break;
    }
    if (!encoded)
        return false;

    // The host gets the name unchanged, and its callback's result becomes this method's.
    if (!toCache)
        return oPlayerFileSaveCallback.pFunction(*player, name, image, oPlayerFileSaveCallback.pUserData);
    // Textures are looked up without the extension: both "shot" and "shot.tga" give texture "shot"
    // and file "shot.tga".
    const String textureName = hasExtension ? name.Left(name.GetLength() - 4) : name;
    const String fileName = hasExtension ? name : name + String(".tga");
    if (!kernel->CreateCacheFile(fileName, image))
        return false;
    // A texture of that name already shown is read again from the new file.
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (factory && factory->SearchResource(Resource::kTypeTexture, textureName))
        if (Resource* texture = factory->GetResource(Resource::kTypeTexture, textureName))
        {
            texture->Load();
            // Gives back the reference obtained from GetResource.
            texture->Release();
        }
    return true;
}

} // namespace Quarrion::EngineCore
