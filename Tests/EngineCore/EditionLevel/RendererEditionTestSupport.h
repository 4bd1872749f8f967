#pragma once

// The renderer's editor pass for tests: an editor kernel whose renderer has its edition
// manager, a scene drawn on the 640 x 480 test window over a black background with
// every display filter bit off, and a static font whose glyphs are white cells.
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class RendererEditionFixture : public RendererDrawFixture
{
protected:
    Kernel::Mode GetMode() const override { return Kernel::kModeEditor; }
    void SetUp() override
    {
        RendererDrawFixture::SetUp();
        if (HasFatalFailure())
            return;
        pManager = pRenderer->GetEditionManager();
        ASSERT_NE(pManager, nullptr);
        pEdition = pScene->GetEditionManager();
        ASSERT_NE(pEdition, nullptr);
        pEdition->SetDisplayFilter(0);
        pScene->SetBackgroundColor(GFXColor(0x000000FF));
    }
    void TearDown() override
    {
        if (pDevice)
            pDevice->SetDefaultFont(nullptr);
        if (pFont)
            pFont->Release();
        pFont = nullptr;
        RendererDrawFixture::TearDown();
    }

    // The device's default font becomes a static font over a plain white texture, so
    // that every glyph is a white cell.
    void UseWhiteCellFont()
    {
        Resource* resource = nullptr;
        ASSERT_TRUE(GFXTexture::Create(resource));
        auto* texture = static_cast<GFXTexture*>(resource);
        const std::vector<uint8_t> texels(16 * 16 * 4, 255);
        ASSERT_TRUE(texture->CreateColor32(16, 16, 0, 0, texels.data(), 3, false));
        aResources.push_back(texture);
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &pFont));
        pFont->StaticFontSetTexture(texture);
        ASSERT_TRUE(pDevice->SetDefaultFont(pFont));
    }

    // The camera at position, turned by angle about the axis.
    void Aim(const Vector3& position, const Vector3& axis, float angle)
    {
        Place(pCamera, position);
        Quaternion rotation;
        rotation.SetAxisAngle(axis, angle);
        pCamera->GetTransform().SetRotation(rotation, Transform::kParentSpace);
        pCamera->Update(true);
    }

    // Window pixel of a device 2D point ((-1, -1) bottom-left, (1, 1) top-right).
    static int PixelX(float x) { return int((x + 1.0f) * 0.5f * kTargetWidth); }
    static int PixelY(float y) { return int((y + 1.0f) * 0.5f * kTargetHeight); }

    RendererEditionManager* pManager = nullptr;
    SceneEditionManager* pEdition = nullptr;
    GFXFont* pFont = nullptr;
};

// 0xRRGGBB of a pixel.
inline uint32_t RGB(const Quarrion::Tests::RGBAImage& image, int x, int y)
{
    return image.At(x, y) >> 8;
}

// How a colour of the device shows in the window: red, green and blue count double
// (128 shows a texture as it is), up to 255.
inline uint32_t Shown(uint32_t rgb)
{
    uint32_t shown = 0;
    for (int shift : {16, 8, 0})
        shown |= std::min(0xFFu, ((rgb >> shift) & 0xFF) * 2) << shift;
    return shown;
}

// Whether each coordinate of a is within tolerance of b's.
inline bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// The largest channel difference between two 0xRRGGBB colours.
inline int ColorDistance(uint32_t a, uint32_t b)
{
    int largest = 0;
    for (int shift : {16, 8, 0})
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}

// Pixels of the rectangle [x0, x1) x [y0, y1) within tolerance of the colour.
inline int CountColor(const Quarrion::Tests::RGBAImage& image, uint32_t rgb, int x0, int y0, int x1, int y1,
                      int tolerance = 8)
{
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.iHeight); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.iWidth); ++x)
            if (ColorDistance(RGB(image, x, y), rgb) <= tolerance)
                ++count;
    return count;
}

// Pixels of the square of half-side radius around a window point whose 0xRRGGBB colour
// the predicate accepts.
template <typename Predicate>
int CountMatching(const Quarrion::Tests::RGBAImage& image, int x, int y, int radius, Predicate accepts)
{
    int count = 0;
    for (int j = y - radius; j <= y + radius; ++j)
        for (int i = x - radius; i <= x + radius; ++i)
            if (i >= 0 && j >= 0 && i < image.iWidth && j < image.iHeight && accepts(RGB(image, i, j)))
                ++count;
    return count;
}

// Pixels of the square of half-side radius around a window point whose one channel
// (shift 16 red, 8 green, 0 blue) is at least the level while the two others are dark.
inline int CountHue(const Quarrion::Tests::RGBAImage& image, int shift, int x, int y, int radius, int level = 0x60)
{
    return CountMatching(image, x, y, radius, [shift, level](uint32_t rgb) {
        bool match = int((rgb >> shift) & 0xFF) >= level;
        for (int other : {16, 8, 0})
            match = match && (other == shift || ((rgb >> other) & 0xFF) <= 0x10);
        return match;
    });
}

// Pixels within tolerance of the colour in the square of half-side radius around a
// window point.
inline int CountColorAround(const Quarrion::Tests::RGBAImage& image, uint32_t rgb, int x, int y, int radius,
                            int tolerance = 8)
{
    return CountColor(image, rgb, x - radius, y - radius, x + radius + 1, y + radius + 1, tolerance);
}

} // namespace Quarrion::EngineCore::Tests
