#pragma once

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A whole image file decoded on a thread of its own into width x height pixels of
// R, G, B (bottom row first). The owner fills the compressed data and sizes the pixels,
// starts the thread, and touches neither buffer again until IsRunning answers false:
// the running flag is the whole hand-off. The destructor waits for a running thread.
class ImageUtils::JPGDecompressor : public Thread
{
public:
    JPGDecompressor();
    ~JPGDecompressor() override;

    // Copies the compressed file; false for no data or when memory runs out.
    bool SetCompressedData(const uint8_t* data, uint32_t size);
    // Allocates the pixels, zeroed, for width x height; false for an empty size or
    // when memory runs out.
    bool AllocPixels(uint32_t width, uint32_t height);
    // The most bytes of coefficients the decode may keep (ImageUtils::DecompressJPG;
    // the fixed budget unless set); set before Start.
    void SetCoefficientLimit(uint64_t limit) { iCoefficientLimit = limit; }
    uint64_t GetCoefficientLimit() const { return iCoefficientLimit; }

    const uint8_t* GetCompressedData() const { return pCompressedData; }
    uint32_t GetCompressedDataSize() const { return iCompressedDataSize; }
    const uint8_t* GetPixels() const { return pPixels; }
    uint32_t GetWidth() const { return iWidth; }
    uint32_t GetHeight() const { return iHeight; }

    // Decodes the data into the pixels: 1 when the decode failed (the pixels keep what
    // was written, zero elsewhere), 0 when it succeeded.
    int Run() override;
    // Whether the last Run decoded the whole image; read once IsRunning is false.
    bool HasDecoded() const { return bDecoded; }

protected:
    uint8_t* pCompressedData = nullptr;
    uint32_t iCompressedDataSize = 0;
    uint8_t* pPixels = nullptr;
    uint32_t iWidth = 0;
    uint32_t iHeight = 0;
    uint64_t iCoefficientLimit = ImageUtils::kJPGCoefficientBudget;
    // Written by the thread before its running flag falls.
    bool bDecoded = false;
};

// The same for a TGA file (decoded by ImageUtils::DecompressTGA, R, G, B[, A]: the
// pixels are sized by the caller's bytes per pixel). Nothing in the engine creates one.
class ImageUtils::TGADecompressor : public ImageUtils::JPGDecompressor
{
public:
    TGADecompressor();
    // Waits for a running thread before this class's Run can go away.
    ~TGADecompressor() override;
    // Allocates width x height x bytesPerPixel zeroed bytes.
    bool AllocPixels(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
    // Always 0.
    int Run() override;
};

} // namespace Quarrion::EngineCore
