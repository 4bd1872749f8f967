/*
 * Holds the compressed copy and the output pixels of an image while a thread decodes one into the
 * other. The owner fills both buffers before starting the thread, whose Run hands them to the
 * ImageUtils decoder and records the outcome in bDecoded. The TGA class inherits the JPEG class's
 * buffers and SetCompressedData, with its own pixel sizing and Run.
 */
#include "EngineCore/LowLevel/Core/ImageUtils_Decompressors.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace Quarrion::EngineCore
{

namespace
{
// Null for a zero size as well as for a failed allocation, so callers test one result.
uint8_t* AllocDecompressorBuffer(uint32_t size)
{
    uint8_t* block = nullptr;
    if (size != 0 && Memory::AllocArray(block, size, false, __FILE__, __LINE__, kMemoryCategoryTextures))
        return block;
    return nullptr;
}

// Polls the running flag, so it can return up to about 10 ms after the thread ends.
void WaitForDecompressorThread(const Thread& thread)
{
    while (thread.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
} // namespace

ImageUtils::JPGDecompressor::JPGDecompressor()
{
    SetName("JPGDecompressorThread");
}

ImageUtils::JPGDecompressor::~JPGDecompressor()
{
    // Run reads and writes both buffers, so they can be freed only after it has ended.
    WaitForDecompressorThread(*this);
    Memory::FreeArray(pCompressedData, false);
    Memory::FreeArray(pPixels, false);
}

bool ImageUtils::JPGDecompressor::SetCompressedData(const uint8_t* data, uint32_t size)
{
    Memory::FreeArray(pCompressedData, false);
    iCompressedDataSize = 0;
    if (!data || !(pCompressedData = AllocDecompressorBuffer(size)))
        return false;
    std::memcpy(pCompressedData, data, size);
    iCompressedDataSize = size;
    return true;
}

bool ImageUtils::JPGDecompressor::AllocPixels(uint32_t width, uint32_t height)
{
    Memory::FreeArray(pPixels, false);
    iWidth = iHeight = 0;
    // Computed in 64 bits so that 40000 x 40000 gives 4,800,000,000 and is refused, where 32 bits
    // would wrap to a small allocation.
    const uint64_t size = uint64_t(width) * height * 3;
    if (size == 0 || size > UINT32_MAX || !(pPixels = AllocDecompressorBuffer(static_cast<uint32_t>(size))))
        return false;
    std::memset(pPixels, 0, static_cast<size_t>(size));
    iWidth = width;
    iHeight = height;
    return true;
}

int ImageUtils::JPGDecompressor::Run()
{
    // The texture reader has already refused an image its bytes cannot hold; the
    // pixels may be much smaller than the image (a picture larger than the device's
    // textures), and DecompressJPG decodes through the DCT scaling nearest their size,
    // down to an eighth of each side, with the coefficients it keeps bounded.
    bDecoded = ImageUtils::DecompressJPG(pCompressedData, iCompressedDataSize, iWidth, iHeight, pPixels,
                                         iCoefficientLimit);
    return bDecoded ? 0 : 1;
}

ImageUtils::TGADecompressor::TGADecompressor()
{
    SetName("TGADecompressorThread");
}

ImageUtils::TGADecompressor::~TGADecompressor()
{
    // The base destructor then frees both buffers.
    WaitForDecompressorThread(*this);
}

bool ImageUtils::TGADecompressor::AllocPixels(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
{
    Memory::FreeArray(pPixels, false);
    iWidth = iHeight = 0;
    // DecompressTGA isn't told bytesPerPixel, so it must match the file's depth: 100 x 100 pixels
    // of 32 bits need 40,000 bytes.
    const uint64_t size = uint64_t(width) * height * bytesPerPixel;
    if (size == 0 || size > UINT32_MAX || !(pPixels = AllocDecompressorBuffer(static_cast<uint32_t>(size))))
        return false;
    std::memset(pPixels, 0, static_cast<size_t>(size));
    iWidth = width;
    iHeight = height;
    return true;
}

int ImageUtils::TGADecompressor::Run()
{
    ImageUtils::DecompressTGA(pCompressedData, iCompressedDataSize, iWidth, iHeight, pPixels);
    bDecoded = true;
    return 0;
}

} // namespace Quarrion::EngineCore
