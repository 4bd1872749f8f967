#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A pixel map made by the started kernel's resource factory, with a device for its
// texture.
class PixelMap : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(oDevice));
        pMap = static_cast<GFXPixelMap*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypePixelMap));
        ASSERT_NE(pMap, nullptr);
    }
    void TearDown() override
    {
        if (pMap)
            pMap->Release();
        oDevice.Shutdown();
        KernelFixture::TearDown();
    }

    // The texel at (x, y) of the texture on the device as 0xRRGGBBAA.
    uint32_t Texel(uint16_t x, uint16_t y) const
    {
        const GFXTexture* texture = pMap->GetTexture();
        const std::vector<uint8_t> texels = Quarrion::Tests::ReadTextureLevel(texture, 0);
        const size_t at = (size_t(y) * texture->GetWidth() + x) * 4;
        EXPECT_LT(at, texels.size());
        if (at >= texels.size())
            return 0xDEADBEEF;
        const uint8_t* texel = &texels[at];
        return (uint32_t{texel[0]} << 24) | (uint32_t{texel[1]} << 16) | (uint32_t{texel[2]} << 8) | texel[3];
    }

    GFXDevice oDevice;
    GFXPixelMap* pMap = nullptr;
};

TEST_F(PixelMap, IsASaveableResourceWithoutSizeOrTexture)
{
    EXPECT_EQ(pMap->GetType(), Resource::kTypePixelMap);
    EXPECT_NE(pMap->GetFlags() & Resource::kFlagSaveable, 0u);
    EXPECT_EQ(pMap->GetWidth(), 0);
    EXPECT_EQ(pMap->GetTexture(), nullptr);
    EXPECT_EQ(pMap->GetPixels(), nullptr);
    EXPECT_FALSE(pMap->Lock());
    uint32_t color = 0;
    EXPECT_FALSE(pMap->GetPixel(0, 0, color));
}

TEST_F(PixelMap, ResizeMakesATextureOfTheSameSizeAndTheWholeMapIsUploadedOnce)
{
    ASSERT_TRUE(pMap->Resize(4, 2));
    ASSERT_NE(pMap->GetTexture(), nullptr);
    EXPECT_EQ(pMap->GetTexture()->GetWidth(), 4);
    EXPECT_EQ(pMap->GetTexture()->GetHeight(), 2);
    // The map's pixels are transparent black, not yet uploaded over what the texture holds.
    const std::vector<uint8_t> white(4 * 2 * 4, 0xFF);
    ASSERT_TRUE(pMap->GetTexture()->UpdateData(white.data(), 0, 0, 0, 0));
    EXPECT_EQ(Texel(3, 1), 0xFFFFFFFFu);
    ASSERT_TRUE(pMap->Lock());
    EXPECT_TRUE(pMap->Lock());
    pMap->Unlock();
    EXPECT_FALSE(pMap->IsLocked());
    EXPECT_EQ(Texel(3, 1), 0u);
    // Nothing changed since: a second pair uploads nothing, so what else was put in the
    // texture stays.
    std::vector<uint8_t> other(4 * 2 * 4, 0x5A);
    ASSERT_TRUE(pMap->GetTexture()->UpdateData(other.data(), 0, 0, 0, 0));
    ASSERT_TRUE(pMap->Lock());
    pMap->Unlock();
    EXPECT_EQ(Texel(3, 1), 0x5A5A5A5Au);
}

TEST_F(PixelMap, SetPixelStoresItsBytesInOrderAndOnlyWhileLockedAndInside)
{
    ASSERT_TRUE(pMap->Resize(4, 2));
    EXPECT_FALSE(pMap->SetPixel(1, 1, 0x11223344));
    ASSERT_TRUE(pMap->Lock());
    pMap->Unlock();
    ASSERT_TRUE(pMap->Lock());
    ASSERT_TRUE(pMap->SetPixel(1, 1, 0x11223344));
    EXPECT_FALSE(pMap->SetPixel(4, 0, 0xFFFFFFFF));
    EXPECT_FALSE(pMap->SetPixel(0, 2, 0xFFFFFFFF));
    const uint8_t* pixel = pMap->GetPixels() + (1 * 4 + 1) * 4;
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::vector<int>{17, 34, 51, 68}));
    uint32_t color = 0;
    ASSERT_TRUE(pMap->GetPixel(1, 1, color));
    EXPECT_EQ(color, 0x11223344u);
    EXPECT_FALSE(pMap->GetPixel(4, 1, color));
    // The one dirty pixel makes the map upload again.
    pMap->Unlock();
    EXPECT_EQ(Texel(1, 1), 0x11223344u);
    EXPECT_EQ(Texel(0, 0), 0u);
}

TEST_F(PixelMap, ATextureOfAnotherSizeRefusesTheLockAndIsNotWritten)
{
    ASSERT_TRUE(pMap->Resize(4, 2));
    ASSERT_TRUE(pMap->Lock());
    ASSERT_TRUE(pMap->SetPixel(0, 0, 0x01020304));
    ASSERT_TRUE(pMap->GetTexture()->CreateColor32(2, 2, GFXTexture::kUsageStreamed, 0, nullptr, 0, false));
    const std::vector<uint8_t> white(2 * 2 * 4, 0xFF);
    ASSERT_TRUE(pMap->GetTexture()->UpdateData(white.data(), 0, 0, 0, 0));
    // Unlocking only unlocks.
    pMap->Unlock();
    EXPECT_FALSE(pMap->IsLocked());
    EXPECT_EQ(Texel(0, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(pMap->Lock());
    EXPECT_FALSE(pMap->SetPixel(0, 0, 0));
}

TEST_F(PixelMap, AFailedResizeKeepsTheMap)
{
    ASSERT_TRUE(pMap->Resize(3, 3));
    EXPECT_FALSE(pMap->Resize(0, 5));
    EXPECT_EQ(pMap->GetWidth(), 3);
    EXPECT_EQ(pMap->GetHeight(), 3);
    EXPECT_TRUE(pMap->Lock());
}

TEST(PixelMapWithoutKernel, ResizeFailsWithoutAResourceFactory)
{
    GFXPixelMap* map = new GFXPixelMap();
    EXPECT_FALSE(map->Resize(4, 4));
    EXPECT_EQ(map->GetWidth(), 0);
    EXPECT_FALSE(map->Lock());
    map->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
