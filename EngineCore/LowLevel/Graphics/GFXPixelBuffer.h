#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A block of CPU memory holding a number of pixels in one of four byte layouts. The
// render target reads rectangles of the frame into it (rows bottom first, as GL reads
// them); screenshots and renders into pixel buffers then lock it to resample, turn or
// encode the pixels. Reference counted (one reference at creation).
class GFXPixelBuffer : public RefCounter
{
public:
    enum PixelFormat : uint32_t
    {
        kPixelFormatRGB = 1,
        kPixelFormatRGBA = 2,
        kPixelFormatBGR = 3,
        kPixelFormatBGRA = 4,
    };
    // What the holder of a lock means to do; stored, not acted on.
    enum LockMode : uint32_t
    {
        kLockModeNone = 0,
        kLockModeRead = 1,
        kLockModeReadWrite = 2,
        kLockModeWrite = 3,
    };

    // A new buffer of count pixels in the format. False with an error logged when the
    // format is unknown or memory runs out; a buffer that was made but could not get
    // its pixel memory is still handed out (and must be released).
    static bool Create(unsigned int pixelCount, PixelFormat format, GFXPixelBuffer** buffer);

    // Points the locked data at the first pixel of the range (count 0: the rest of the
    // buffer); the caller keeps the range inside the buffer. False, with nothing
    // locked, for an empty buffer or one without pixel memory.
    bool Lock(LockMode mode, unsigned int first, unsigned int count);
    void Unlock();
    uint8_t* GetLockedData() const { return pLockedData; }
    LockMode GetLockMode() const { return eLockMode; }

    uint32_t GetPixelCount() const { return iPixelCount; }
    uint32_t GetBytesPerPixel() const { return iBytesPerPixel; }
    PixelFormat GetPixelFormat() const { return ePixelFormat; }
    // The pixel memory, for readers that fill the whole buffer (null when none).
    uint8_t* GetPixels() const { return pPixels; }

protected:
    GFXPixelBuffer() = default;
    ~GFXPixelBuffer() override;

private:
    bool AllocPixelData();
    void FreePixelData();

    uint32_t iPixelCount = 0;
    uint32_t iBytesPerPixel = 0;
    PixelFormat ePixelFormat = kPixelFormatRGB;
    LockMode eLockMode = kLockModeNone;
    uint8_t* pPixels = nullptr;
    uint8_t* pLockedData = nullptr;
};

} // namespace Quarrion::EngineCore
