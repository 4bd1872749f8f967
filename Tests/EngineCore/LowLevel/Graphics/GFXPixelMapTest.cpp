/*
 * Runs a pixel map through its cycle: Resize gives it pixels and a texture, Lock opens it for
 * drawing, drawing grows a dirty rectangle, and Unlock uploads when something is dirty. Pixel
 * reads the map's own memory and Texel reads back from the device, so a test can tell a change in
 * the map from one that has reached the texture. Drawing tests begin with Start, which leaves the
 * map locked and nothing dirty, so that Dirty shows what the test itself drew.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMapBlend.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GLCallRecorder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <utility>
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
    // The kernel comes first because its factory makes the map. A failed ASSERT returns at once
    // and leaves pMap null.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(oDevice));
        pMap = static_cast<GFXPixelMap*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypePixelMap));
        ASSERT_NE(pMap, nullptr);
    }
    // Runs even after a failed SetUp, hence the null check. The map goes first, while the device
    // and the kernel are still up.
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
        // Four bytes a texel, row after row: (3, 1) in a texture 4 wide starts at (1 x 4 + 3) x 4
        // = 28.
        const size_t at = (size_t(y) * texture->GetWidth() + x) * 4;
        EXPECT_LT(at, texels.size());
        if (at >= texels.size())
            return 0xDEADBEEF;
        const uint8_t* texel = &texels[at];
        return (uint32_t{texel[0]} << 24) | (uint32_t{texel[1]} << 16) | (uint32_t{texel[2]} << 8) | texel[3];
    }

    // The colour of the pixel at (x, y) as 0xRRGGBBAA.
    uint32_t Pixel(uint16_t x, uint16_t y) const
    {
        uint32_t color = 0xDEADBEEF;
        EXPECT_TRUE(pMap->GetPixel(x, y, color)) << x << "," << y;
        return color;
    }
    // Every pixel (x, y) whose colour is not 0, in a set.
    std::set<std::pair<int, int>> Painted() const
    {
        // Alpha counts as well, so this needs a map started with colour 0; one started with
        // 0x000000FF would have every pixel in the set.
        std::set<std::pair<int, int>> painted;
        for (uint16_t y = 0; y < pMap->GetHeight(); ++y)
            for (uint16_t x = 0; x < pMap->GetWidth(); ++x)
                if (Pixel(x, y) != 0)
                    painted.insert({x, y});
        return painted;
    }
    // A map of the size, locked, with every pixel cleared to colour and nothing dirty
    // for the upload it takes.
    void Start(uint16_t width, uint16_t height, uint32_t color = 0)
    {
        // Resize marks the whole map dirty, so the first Unlock uploads it and empties the dirty
        // rectangle. Some tests call this while the map is still locked, which Resize and Lock
        // must both accept. A failed ASSERT returns from Start alone, and the calling test goes
        // on.
        ASSERT_TRUE(pMap->Resize(width, height));
        ASSERT_TRUE(pMap->Lock());
        for (uint16_t y = 0; y < height; ++y)
            for (uint16_t x = 0; x < width; ++x)
                ASSERT_TRUE(pMap->SetPixel(x, y, color));
        pMap->Unlock();
        ASSERT_TRUE(pMap->Lock());
    }
    // Left, top, right and bottom, the last two one past the dirty pixels: changes at (2, 2) and
    // (15, 15) give {2, 2, 16, 16}. With nothing dirty the box is inverted, {16, 8, 0, 0} for a 16
    // x 8 map.
    std::array<uint16_t, 4> Dirty() const
    {
        std::array<uint16_t, 4> box{};
        pMap->GetDirtyRectangle(box[0], box[1], box[2], box[3]);
        return box;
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
    // White written straight into the texture, past the map, is a marker: it turns to 0 only if
    // Unlock really uploads the map's pixels.
    ASSERT_TRUE(pMap->GetTexture()->UpdateData(white.data(), 0, 0, 0, 0));
    EXPECT_EQ(Texel(3, 1), 0xFFFFFFFFu);
    ASSERT_TRUE(pMap->Lock());
    // Locking a locked map succeeds and is not counted: the single Unlock below ends both.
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
    // This empty pair uses up the upload owed since Resize, so that the later one can come only
    // from the pixel set here.
    ASSERT_TRUE(pMap->Lock());
    pMap->Unlock();
    ASSERT_TRUE(pMap->Lock());
    ASSERT_TRUE(pMap->SetPixel(1, 1, 0x11223344));
    EXPECT_FALSE(pMap->SetPixel(4, 0, 0xFFFFFFFF));
    EXPECT_FALSE(pMap->SetPixel(0, 2, 0xFFFFFFFF));
    // Pixel (1, 1) starts at byte (1 x 4 + 1) x 4 = 20. Red comes first in memory, so 0x11223344
    // is stored as 17, 34, 51, 68.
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
    // Remakes the map's own texture at 2 x 2 while the 4 x 2 map is locked with a dirty pixel.
    ASSERT_TRUE(pMap->GetTexture()->CreateColor32(2, 2, GFXTexture::kUsageStreamed, 0, nullptr, 0, false));
    const std::vector<uint8_t> white(2 * 2 * 4, 0xFF);
    ASSERT_TRUE(pMap->GetTexture()->UpdateData(white.data(), 0, 0, 0, 0));
    // Unlocking only unlocks.
    pMap->Unlock();
    // The texture is still white, so the dirty pixel was not uploaded. From here Lock fails on the
    // differing sizes, and SetPixel fails for want of a lock.
    EXPECT_FALSE(pMap->IsLocked());
    EXPECT_EQ(Texel(0, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(pMap->Lock());
    EXPECT_FALSE(pMap->SetPixel(0, 0, 0));
}

TEST_F(PixelMap, AFailedResizeKeepsTheMap)
{
    ASSERT_TRUE(pMap->Resize(3, 3));
    // One side of zero is enough for a refusal, which must leave the old size in place and the map
    // fit to be locked.
    EXPECT_FALSE(pMap->Resize(0, 5));
    EXPECT_EQ(pMap->GetWidth(), 3);
    EXPECT_EQ(pMap->GetHeight(), 3);
    EXPECT_TRUE(pMap->Lock());
}

TEST_F(PixelMap, StartsWithASolidWhitePenNoFillAndTheDecalBlend)
{
    EXPECT_EQ(pMap->GetPenMode(), GFXPixelMap::kPenModeSolid);
    EXPECT_EQ(pMap->GetFillMode(), GFXPixelMap::kFillModeNone);
    EXPECT_EQ(pMap->GetBlendMode(), GFXPixelMap::kBlendModeDecal);
    EXPECT_EQ(pMap->GetPenColor().GetRGBA(), 0xFFFFFFFFu);
    EXPECT_EQ(pMap->GetFillColor().GetRGBA(), 0xFFFFFFFFu);
    EXPECT_EQ(pMap->GetBrushCount(), 0u);
    EXPECT_EQ(pMap->GetState(), 0);
}

TEST_F(PixelMap, WritePixelBlendsByTheBlendMode)
{
    // Modulate and add work on alpha too. Modulate gives 0x80 x 0xFF / 255 = 0x80; add stops at
    // the top, so 100 + 200 becomes 255. Replace stores the value even at alpha 0, and an unknown
    // mode leaves the pixel as it was.
    const struct
    {
        const char* sName;
        uint8_t iMode;
        uint32_t iPixel;
        uint32_t iValue;
        uint32_t iExpected;
    } rows[] = {
        // 100 + (128 x 100) / 255 = 150; 250 + (128 x -50) / 255 = 225 (toward zero).
        {"decal up", GFXPixelMap::kBlendModeDecal, 0x64000040, 0xC8000080, 0x96000040},
        {"decal down", GFXPixelMap::kBlendModeDecal, 0xFA0A0A40, 0xC8000080, 0xE1050540},
        {"decal transparent", GFXPixelMap::kBlendModeDecal, 0x10203040, 0xFFFFFF00, 0x10203040},
        {"decal opaque keeps the alpha", GFXPixelMap::kBlendModeDecal, 0x10203040, 0xA0B0C0FF, 0xA0B0C040},
        {"replace", GFXPixelMap::kBlendModeReplace, 0x10203040, 0xA0B0C000, 0xA0B0C000},
        {"modulate", GFXPixelMap::kBlendModeModulate, 0x80FF00FF, 0xFF80FF80, 0x80800080},
        {"add", GFXPixelMap::kBlendModeAdd, 0x64010203, 0xC8010203, 0xFF020406},
        {"unknown mode", 7, 0x10203040, 0xFFFFFFFF, 0x10203040},
    };
    Start(2, 1);
    for (const auto& row : rows)
    {
        // SetPixel stores without blending, so each row starts from its own iPixel whatever the
        // row before left.
        ASSERT_TRUE(pMap->SetPixel(1, 0, row.iPixel));
        pMap->SetBlendMode(row.iMode);
        // Takes an index, not a position: 1 is (1, 0) in a map 2 wide.
        pMap->WritePixel(1, GFXPixelMapSlot(row.iValue));
        EXPECT_EQ(Pixel(1, 0), row.iExpected) << row.sName;
        EXPECT_EQ(Pixel(0, 0), 0u) << row.sName;
    }
}

TEST_F(PixelMap, SolidPointsIgnoreTheBlendAndAreBroughtIntoTheMap)
{
    Start(16, 16, 0x000000FF);
    pMap->Unlock();
    pMap->DrawPoint(2, 2);
    EXPECT_EQ(Pixel(2, 2), 0x000000FFu) << "unlocked";
    ASSERT_TRUE(pMap->Lock());
    // At alpha 0 the decal blend would change nothing, so a pixel that takes all of 0x11223300
    // shows that a solid point is stored directly.
    pMap->SetPenColor(GFXColor(0x11223300));
    pMap->DrawPoint(2, 2);
    EXPECT_EQ(Pixel(2, 2), 0x11223300u);
    // A point outside is moved to the nearest pixel, here (15, 15), rather than dropped.
    pMap->DrawPoint(1000, 1000);
    EXPECT_EQ(Pixel(15, 15), 0x11223300u);
    EXPECT_EQ(Dirty(), (std::array<uint16_t, 4>{2, 2, 16, 16}));
    pMap->SetPenMode(GFXPixelMap::kPenModeNone);
    pMap->DrawPoint(3, 3);
    EXPECT_EQ(Pixel(3, 3), 0x000000FFu);
}

TEST_F(PixelMap, LinesFollowBresenhamStepsAndClampTheirEnds)
{
    // On a tie the line stays in the row it came from, so direction matters: from (0, 0) to (2, 1)
    // it passes (1, 0), but on the way back (1, 1). In the last row the ends are clamped to (6, 7)
    // and (7, 7) before any stepping, which leaves two pixels.
    const struct
    {
        uint16_t aEnds[4];
        std::set<std::pair<int, int>> oPixels;
    } rows[] = {
        {{0, 0, 2, 1}, {{0, 0}, {1, 0}, {2, 1}}},
        {{0, 0, 1, 2}, {{0, 0}, {0, 1}, {1, 2}}},
        {{2, 1, 0, 0}, {{2, 1}, {1, 1}, {0, 0}}},
        {{3, 3, 3, 3}, {{3, 3}}},
        {{5, 2, 1, 2}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
        {{0, 4, 3, 1}, {{0, 4}, {1, 3}, {2, 2}, {3, 1}}},
        {{6, 100, 100, 100}, {{6, 7}, {7, 7}}},
    };
    for (const auto& row : rows)
    {
        Start(8, 8);
        pMap->SetBlendMode(GFXPixelMap::kBlendModeReplace);
        pMap->SetPenColor(GFXColor(0xFF0000FF));
        pMap->DrawLine(row.aEnds[0], row.aEnds[1], row.aEnds[2], row.aEnds[3]);
        EXPECT_EQ(Painted(), row.oPixels) << row.aEnds[0] << "," << row.aEnds[1] << " to " << row.aEnds[2] << ","
                                          << row.aEnds[3];
        // The expected box starts inverted and ends one past the largest pixel: (0, 0), (1, 0),
        // (2, 1) give {0, 0, 3, 2}.
        int minX = 8, minY = 8, maxX = 0, maxY = 0;
        for (const auto& [x, y] : row.oPixels)
            minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x + 1),
            maxY = std::max(maxY, y + 1);
        EXPECT_EQ(Dirty(), (std::array<uint16_t, 4>{uint16_t(minX), uint16_t(minY), uint16_t(maxX), uint16_t(maxY)}));
        pMap->Unlock();
    }
}

TEST_F(PixelMap, RectanglesFillThenOutlineWithCornersWrittenTwice)
{
    // A white pen at alpha 128 over black: written once 128, twice 128 + 127 x 128 / 255.
    Start(5, 5, 0x000000FF);
    pMap->SetPenColor(GFXColor(0xFFFFFF80));
    // The corners come in reverse order. Each side is drawn with both its ends, so a corner
    // belongs to two sides.
    pMap->DrawRectangle(3, 3, 1, 1);
    for (uint16_t y = 0; y < 5; ++y)
        for (uint16_t x = 0; x < 5; ++x)
        {
            const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 3;
            const bool corner = (x == 1 || x == 3) && (y == 1 || y == 3);
            const bool edge = inside && (x == 1 || x == 3 || y == 1 || y == 3);
            // The factor 0x01010100 copies the level into red, green and blue: 128 becomes
            // 0x80808000. The decal blend keeps the alpha of 0xFF.
            const uint32_t level = corner ? 191 : (edge ? 128 : 0);
            EXPECT_EQ(Pixel(x, y), (level * 0x01010100u) | 0xFF) << x << "," << y;
        }
    EXPECT_EQ(Dirty(), (std::array<uint16_t, 4>{1, 1, 4, 4}));

    // A solid fill and no pen, cut at the map's edge; the corners do not matter.
    Start(5, 5);
    pMap->SetPenMode(GFXPixelMap::kPenModeNone);
    pMap->SetFillMode(GFXPixelMap::kFillModeSolid);
    pMap->SetFillColor(GFXColor(0x00FF00FF));
    // Ordered and clamped to the 5 x 5 map, this covers x from 2 to 4 and y from 3 to 4.
    pMap->DrawRectangle(100, 3, 2, 100);
    std::set<std::pair<int, int>> box;
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 5; ++x)
            box.insert({x, y});
    EXPECT_EQ(Painted(), box);
    // The decal blend keeps the pixel's alpha.
    EXPECT_EQ(Pixel(4, 4), 0x00FF0000u);
}

TEST_F(PixelMap, BrushesStampByTheirHotSpotAndTileFills)
{
    // A 2 x 2 brush of four colours, cut from the map itself.
    Start(6, 4);
    pMap->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    const uint32_t colours[4] = {0x10000001, 0x20000002, 0x30000003, 0x40000004};
    ASSERT_TRUE(pMap->SetPixel(0, 0, colours[0]));
    ASSERT_TRUE(pMap->SetPixel(1, 0, colours[1]));
    ASSERT_TRUE(pMap->SetPixel(0, 1, colours[2]));
    ASSERT_TRUE(pMap->SetPixel(1, 1, colours[3]));
    // Both corners belong to the cut and may come in either order, so this gives 2 x 2.
    ASSERT_TRUE(pMap->CreateBrushFromRectangle(String("B"), 1, 1, 0, 0));
    const GFXPixelMap::Brush* brush = pMap->GetBrush(String("B"));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->iWidth, 2);
    EXPECT_EQ(brush->iHeight, 2);
    // The hot spot is held inside the brush, so 100 becomes 1. The pointer taken earlier sees the
    // change, as the brush is altered in place.
    pMap->SetBrushOrigin(String("B"), 100, 100);
    EXPECT_EQ(brush->iOriginX, 1);
    EXPECT_EQ(brush->iOriginY, 1);
    pMap->SetBrushOrigin(String("B"), 0, 0);

    // The brush's top left lands at the point minus the hot spot. At (0, 0) with hot spot (1, 1)
    // that is (-1, -1), so the fourth colour alone falls inside. A point at x = 50 is first
    // clamped to column 5.
    const struct
    {
        const char* sName;
        uint16_t iX, iY, iOriginX, iOriginY;
        std::vector<std::array<uint32_t, 3>> aPixels; // x, y, colour index + 1 (0: untouched)
    } rows[] = {
        {"inside", 3, 2, 0, 0, {{3, 2, 1}, {4, 2, 2}, {3, 3, 3}, {4, 3, 4}}},
        {"by the hot spot", 3, 2, 1, 1, {{2, 1, 1}, {3, 1, 2}, {2, 2, 3}, {3, 2, 4}}},
        {"cut on the left and top", 0, 0, 1, 1, {{0, 0, 4}, {1, 0, 0}, {0, 1, 0}}},
        {"past the right edge: its first column on the last", 50, 1, 0, 0, {{5, 1, 1}, {5, 2, 3}, {4, 1, 0}}},
    };
    for (const auto& row : rows)
    {
        Start(6, 4);
        pMap->SetPenMode(GFXPixelMap::kPenModeBrush);
        pMap->SetPenBrush(String("B"));
        pMap->SetBlendMode(GFXPixelMap::kBlendModeReplace);
        // Brush B survives the Resize inside Start and keeps its hot spot from row to row, so each
        // row sets its own.
        pMap->SetBrushOrigin(String("B"), row.iOriginX, row.iOriginY);
        pMap->DrawPoint(row.iX, row.iY);
        for (const auto& pixel : row.aPixels)
            EXPECT_EQ(Pixel(uint16_t(pixel[0]), uint16_t(pixel[1])), pixel[2] ? colours[pixel[2] - 1] : 0u)
                << row.sName << " at " << pixel[0] << "," << pixel[1];
        pMap->Unlock();
    }

    // A brush whose hot spot lies past its right side may end before the map's first
    // column: it touches nothing.
    Start(6, 4);
    // SetBrushOrigin would clamp a hot spot of 5, so the test changes a copy and draws with it
    // directly. With 1 the brush starts at column -1 and its second column shows at x = 0; with 5
    // it covers columns -5 and -4.
    GFXPixelMap::Brush shifted = *pMap->GetBrush(String("B"));
    shifted.iOriginX = 1;
    pMap->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    pMap->DrawPoint_BrushFast(0, 0, &shifted);
    EXPECT_EQ(Painted(), (std::set<std::pair<int, int>>{{0, 0}, {0, 1}}));
    EXPECT_EQ(Pixel(0, 0), colours[1]);
    ASSERT_TRUE(pMap->SetPixel(0, 0, 0));
    ASSERT_TRUE(pMap->SetPixel(0, 1, 0));
    shifted.iOriginX = 5;
    pMap->DrawPoint_BrushFast(0, 0, &shifted);
    EXPECT_TRUE(Painted().empty());

    // A tinted pen multiplies the brush; an unknown brush name draws nothing.
    Start(6, 4);
    pMap->SetPenMode(GFXPixelMap::kPenModeBrush);
    pMap->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    pMap->SetPenBrush(String("None"));
    pMap->DrawPoint(1, 1);
    pMap->DrawLine(0, 0, 5, 3);
    EXPECT_TRUE(Painted().empty());
    pMap->SetPenBrush(String("B"));
    // Red becomes 16 x 128 / 255 = 8, and alpha stays 1 x 255 / 255 = 1.
    pMap->SetPenColor(GFXColor(0x80FF00FF));
    pMap->DrawPoint(0, 0);
    EXPECT_EQ(Pixel(0, 0), 0x08000001u);

    // The fill tiles the brush from the map's origin shifted by the hot spot, always
    // multiplied by the fill colour.
    Start(6, 4);
    pMap->SetPenMode(GFXPixelMap::kPenModeNone);
    pMap->SetFillMode(GFXPixelMap::kFillModeBrush);
    pMap->SetFillBrush(String("B"));
    pMap->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    pMap->SetBrushOrigin(String("B"), 1, 0);
    // With the hot spot at (1, 0), pixel (x, y) takes brush column (x + 1) mod 2 and row y mod 2:
    // (1, 1) takes column 0 of row 1, the third colour. The tiles hang on the map, not on the
    // rectangle's corner.
    pMap->DrawRectangle(1, 1, 4, 2);
    EXPECT_EQ(Pixel(1, 1), colours[2]);
    EXPECT_EQ(Pixel(2, 1), colours[3]);
    EXPECT_EQ(Pixel(3, 2), colours[0]);
    EXPECT_EQ(Pixel(0, 1), 0u);
    // The tile gives 0x20000002 at (2, 2), and its red becomes 32 x 128 / 255 = 16.
    pMap->SetFillColor(GFXColor(0x80FFFFFF));
    pMap->DrawRectangle(2, 2, 2, 2);
    EXPECT_EQ(Pixel(2, 2), 0x10000002u);

    pMap->DestroyBrush(String("B"));
    pMap->DestroyBrush(String("Unknown"));
    EXPECT_EQ(pMap->GetBrush(String("B")), nullptr);
    EXPECT_FALSE(pMap->CreateBrushFromRectangle(String(), 0, 0, 1, 1));
}

TEST_F(PixelMap, OneUploadForADrawingPassAndNoneWithoutChanges)
{
    ASSERT_TRUE(pMap->Resize(16, 8));
    Quarrion::Tests::GLCallRecorder recorder;
    ASSERT_TRUE(pMap->Lock());
    pMap->Unlock();
    EXPECT_EQ(recorder.Count("glTexSubImage2D"), 1u) << "a new size is dirty";
    recorder.Clear();
    ASSERT_TRUE(pMap->Lock());
    pMap->Unlock();
    EXPECT_EQ(recorder.Count("glTexSubImage2D"), 0u);
    ASSERT_TRUE(pMap->Lock());
    // Starting rows run up to 19 on a map 8 high and are clamped. All the drawing still costs one
    // upload, made at Unlock.
    for (uint16_t i = 0; i < 20; ++i)
        pMap->DrawLine(0, i, 15, 7 - i % 8);
    pMap->DrawRectangle(1, 1, 3, 3);
    pMap->Unlock();
    EXPECT_EQ(recorder.Count("glTexSubImage2D"), 1u);
    EXPECT_EQ(Dirty(), (std::array<uint16_t, 4>{16, 8, 0, 0}));
    // Drawing without a lock changes nothing and uploads nothing.
    recorder.Clear();
    pMap->DrawPoint(1, 1);
    pMap->Unlock();
    EXPECT_EQ(recorder.Count("glTexSubImage2D"), 0u);
}

TEST_F(PixelMap, ATextureWithRedAndBlueExchangedGetsThePixelsExchanged)
{
    // Casting the const away lets the test make Resize choose the exchanged format. The preference
    // is put back before the ASSERT, which could otherwise return with it still changed.
    auto& caps = const_cast<GFXDevice::Caps&>(oDevice.GetCaps());
    const uint32_t preferred = caps.iPreferredRGBAFormat;
    caps.iPreferredRGBAFormat = GFXTexture::kFormatBGRA;
    const bool resized = pMap->Resize(2, 1);
    caps.iPreferredRGBAFormat = preferred;
    ASSERT_TRUE(resized);
    ASSERT_EQ(pMap->GetTexture()->GetFormat(), GFXTexture::kFormatBGRA);
    EXPECT_EQ(pMap->GetState() & GFXPixelMap::kStateRedBlueExchanged, GFXPixelMap::kStateRedBlueExchanged);
    ASSERT_TRUE(pMap->Lock());
    ASSERT_TRUE(pMap->SetPixel(0, 0, 0x01020304));
    pMap->Unlock();
    // The texture receives the bytes 3, 2, 1, 4, which its format reads as R 1, G 2, B 3.
    EXPECT_EQ(Texel(0, 0), 0x01020304u);
    EXPECT_EQ(Pixel(0, 0), 0x01020304u) << "the map keeps its own order";
    // The map's own format needs no exchange.
    ASSERT_TRUE(pMap->Resize(2, 1));
    EXPECT_EQ(pMap->GetState() & GFXPixelMap::kStateRedBlueExchanged, 0);
}

TEST(PixelMapWithoutKernel, ResizeFailsWithoutAResourceFactory)
{
    // No fixture here, so no kernel is running to supply a factory. The failed Resize must leave
    // the width at 0 and the map refusing a lock. The map is reference counted: Release ends it,
    // not delete.
    GFXPixelMap* map = new GFXPixelMap();
    EXPECT_FALSE(map->Resize(4, 4));
    EXPECT_EQ(map->GetWidth(), 0);
    EXPECT_FALSE(map->Lock());
    map->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
