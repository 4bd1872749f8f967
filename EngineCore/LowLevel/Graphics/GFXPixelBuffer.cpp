/*
 * Makes pixel buffers in two steps, object first and pixel memory second, and hands out pointers
 * into that memory. Create turns the format into a byte count per pixel, and the allocation, the
 * freeing and the lock offsets are all computed from it. A lock is just a stored pointer and mode,
 * so it counts nothing and Unlock clears both.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

bool GFXPixelBuffer::Create(unsigned int pixelCount, PixelFormat format, GFXPixelBuffer** buffer)
{
    *buffer = nullptr;
    uint32_t bytesPerPixel = 0;
    switch (format)
    {
    case kPixelFormatRGB:
    case kPixelFormatBGR:
        bytesPerPixel = 3;
        break;
    case kPixelFormatRGBA:
    case kPixelFormatBGRA:
        bytesPerPixel = 4;
        break;
    default:
        // No layout to read the pixels with: nothing a caller could use is made.
        Log::Error(kLogCategoryNone, "Unknown pixel buffer pixel format");
        return false;
    }
    auto* created = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXPixelBuffer();
    if (!created)
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel buffer");
        return false;
    }
    created->iPixelCount = pixelCount;
    created->ePixelFormat = format;
    created->iBytesPerPixel = bytesPerPixel;
    *buffer = created;
    // The buffer is already handed out here, so a false result from this line still leaves the
    // caller a reference to release.
    return created->AllocPixelData();
}

GFXPixelBuffer::~GFXPixelBuffer()
{
    FreePixelData();
}

bool GFXPixelBuffer::AllocPixelData()
{
    FreePixelData();
    const uint64_t size = static_cast<uint64_t>(iPixelCount) * iBytesPerPixel;
    if (size == 0)
        return true;
    // The 64-bit size catches products the allocator's 32-bit argument cannot hold: 1,200,000,000
    // RGBA pixels need 4,800,000,000 bytes, so pPixels stays null and the error below is taken.
    if (size <= 0xFFFFFFFFu)
        pPixels = static_cast<uint8_t*>(
            Memory::OptimizedMalloc(static_cast<uint32_t>(size), kMemoryCategoryTextures, __FILE__, __LINE__));
    if (!pPixels)
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate pixel buffer data");
        return false;
    }
    return true;
}

void GFXPixelBuffer::FreePixelData()
{
    // The size is computed again from the two counts, so they must not change while pixel memory
    // is held.
    if (pPixels)
        Memory::OptimizedFree(pPixels, iPixelCount * iBytesPerPixel);
    pPixels = nullptr;
}

bool GFXPixelBuffer::Lock(LockMode mode, unsigned int first, unsigned int count)
{
    if (iPixelCount == 0)
        Log::Warning(kLogCategoryDebug, "Locking an empty pixel buffer");
    const uint32_t pixels = count != 0 ? count : iPixelCount;
    // Without pixel memory there is nothing to point into.
    if (iBytesPerPixel * pixels == 0 || !pPixels)
    {
        pLockedData = nullptr;
        return false;
    }
    pLockedData = pPixels + static_cast<size_t>(first) * iBytesPerPixel;
    eLockMode = mode;
    return true;
}

void GFXPixelBuffer::Unlock()
{
    eLockMode = kLockModeNone;
    pLockedData = nullptr;
}

} // namespace Quarrion::EngineCore
