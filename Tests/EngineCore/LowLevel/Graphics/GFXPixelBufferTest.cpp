/*
 * Checks a pixel buffer through its life: creation by pixel count and format, locking at an
 * offset, unlocking and release. The failure cases expect both a false result and an exact log
 * message.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogCapture;

// Compares the whole text, so a message with anything added before or after it does not count.
bool Logged(const std::vector<LogCapture::Entry>& entries, const char* text)
{
    for (const auto& entry : entries)
        if (entry.sText == text)
            return true;
    return false;
}

TEST(GFXPixelBuffer, FormatsGiveTheirPixelSize)
{
    const std::pair<GFXPixelBuffer::PixelFormat, uint32_t> cases[] = {
        {GFXPixelBuffer::kPixelFormatRGB, 3}, {GFXPixelBuffer::kPixelFormatRGBA, 4},
        {GFXPixelBuffer::kPixelFormatBGR, 3}, {GFXPixelBuffer::kPixelFormatBGRA, 4}};
    for (const auto& [format, size] : cases)
    {
        GFXPixelBuffer* buffer = nullptr;
        ASSERT_TRUE(GFXPixelBuffer::Create(100, format, &buffer));
        EXPECT_EQ(buffer->GetBytesPerPixel(), size);
        EXPECT_EQ(buffer->GetPixelFormat(), format);
        // Lock(1, 10, 0) points 10 pixels in; writing the whole buffer stays inside it.
        ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockModeRead, 10, 0));
        // The offset counts pixels, not bytes: 10 pixels in is byte 30 for the 3-byte formats and
        // byte 40 for the 4-byte ones.
        EXPECT_EQ(buffer->GetLockedData(), buffer->GetPixels() + 10 * size);
        EXPECT_EQ(buffer->GetLockMode(), GFXPixelBuffer::kLockModeRead);
        // Taken while the read lock is still held: a new lock must succeed and move the pointer
        // back to the start, or the fill below would run 10 pixels past the end.
        ASSERT_TRUE(buffer->Lock(GFXPixelBuffer::kLockModeWrite, 0, 0));
        std::fill(buffer->GetLockedData(), buffer->GetLockedData() + 100 * size, 0x5A);
        buffer->Unlock();
        EXPECT_EQ(buffer->GetLockedData(), nullptr);
        EXPECT_EQ(buffer->GetLockMode(), GFXPixelBuffer::kLockModeNone);
        buffer->Release();
    }
}

TEST(GFXPixelBuffer, AnEmptyBufferWarnsAndLocksNothing)
{
    GFXPixelBuffer* buffer = nullptr;
    // Zero pixels is no creation error: the object exists without storage and still has to be
    // released.
    ASSERT_TRUE(GFXPixelBuffer::Create(0, GFXPixelBuffer::kPixelFormatRGBA, &buffer));
    EXPECT_EQ(buffer->GetPixels(), nullptr);
    LogCapture log;
    EXPECT_FALSE(buffer->Lock(GFXPixelBuffer::kLockModeRead, 0, 0));
    EXPECT_EQ(buffer->GetLockedData(), nullptr);
    EXPECT_TRUE(Logged(log.Warnings(), "Locking an empty pixel buffer"));
    buffer->Release();
}

TEST(GFXPixelBuffer, AnUnknownFormatFailsCreation)
{
    LogCapture log;
    GFXPixelBuffer* buffer = nullptr;
    EXPECT_FALSE(GFXPixelBuffer::Create(16, static_cast<GFXPixelBuffer::PixelFormat>(7), &buffer));
    // The out pointer stays null on failure, so there is nothing to release here.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_TRUE(Logged(log.Errors(), "Unknown pixel buffer pixel format"));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
