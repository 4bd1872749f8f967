// Components placed by the hud rows, drawn by the renderer's HUD manager on the 640 x
// 480 test window: each lies where its screen-space corner rows say.
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "HUDPackageFixture.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLReadBack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Draws script-made components in a real window and compares the lit pixels with the corners the
// script rows report. The rows answer in hundredths of the screen, the picture is read back in
// pixels, and the window's size converts one into the other. A black background is needed
// throughout, because whatever is not black counts as the component.
class HUDPackageDrawn : public HUDPackageFixture
{
protected:
    // One script unit is 6.4 pixels across and, with the height below, 4.8 pixels up.
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        HUDPackageFixture::SetUp();
        // The device has to be open before its default render target can be made the main one
        // below.
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice(), kWidth, kHeight));
        pRenderer = oKernel.GetMainRenderer();
        ASSERT_NE(pRenderer, nullptr);
        oKernel.SetMainRenderTarget(oKernel.GetGFXDevice()->GetDefaultRenderTarget());
        pRenderer->SetDefaultClearColor(GFXColor(0x000000FF));
        // Done once the render target is set, so that the tree can take up the viewport of this
        // window.
        pTree->UpdateCurrentViewportInfos();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp early, so the renderer may still be
        // null here.
        if (pRenderer && pRenderer->GetHUDManager())
            pRenderer->GetHUDManager()->Reset();
        oKernel.SetMainRenderTarget(nullptr);
        HUDPackageFixture::TearDown();
    }

    // The two numbers the call answers.
    bool ReadPoint(const std::string& call, double& x, double& y)
    {
        // sscanf returns how many numbers it read, so an answer such as "nil" gives false instead
        // of leaving old coordinates in use.
        return std::sscanf(Values(call).c_str(), "%lf %lf", &x, &y) == 2;
    }

    Renderer* pRenderer = nullptr;
};

// The smallest rectangle holding every pixel that is not black, y up; false when there
// is none.
bool FindLitBounds(const Quarrion::Tests::RGBAImage& image, int& left, int& bottom, int& right, int& top)
{
    // The bounds start inside out, beyond the picture on either side, so the first lit pixel sets
    // all four. If none is found, right stays at -1 and the result is false.
    left = bottom = 1 << 20;
    right = top = -1;
    // The shift leaves out the lowest byte: opaque black, 0x000000FF, becomes 0 and counts as
    // unlit.
    for (int y = 0; y < image.iHeight; ++y)
        for (int x = 0; x < image.iWidth; ++x)
            if ((image.At(x, y) >> 8) != 0)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::min(bottom, y);
                top = std::max(top, y);
            }
    return right >= 0;
}

TEST_F(HUDPackageDrawn, ComponentsLieWhereTheirCornerRowsSay)
{
    const char* const origins[] = {"kOriginCenter", "kOriginLeft",         "kOriginRight",
                                   "kOriginTop",    "kOriginBottom",       "kOriginTopLeft",
                                   "kOriginTopRight", "kOriginBottomLeft", "kOriginBottomRight"};
    for (const char* origin : origins)
    {
        // Empties the tree so that only one component is drawn; two would merge into one rectangle
        // in FindLitBounds. The user handles are made again afterwards.
        pTree->Reset();
        MakeUserHandles();
        // Whichever corner, side or centre is placed at 40, 55, the size of 25 by 30 keeps the
        // component between 15 and 65 across and 25 and 85 up, so the screen's edge never cuts it.
        // The border is fully transparent and adds no pixels.
        ASSERT_EQ(Run(std::string("h = hud.newComponent ( me, hud.kComponentTypeContainer ) "
                                  "hud.setComponentOrigin ( h, hud.") +
                      origin +
                      " ) hud.setComponentPosition ( h, 40, 55 ) hud.setComponentSize ( h, 25, 30 ) "
                      "hud.setComponentBackgroundColor ( h, 0, 200, 100, 255 ) "
                      "hud.setComponentBorderColor ( h, 0, 0, 0, 0 ) result = 1"),
                  "1");
        double left = 0, bottom = 0, right = 0, top = 0, x = 0, y = 0;
        ASSERT_TRUE(ReadPoint("hud.getComponentScreenSpaceBottomLeftCorner ( h )", left, bottom));
        ASSERT_TRUE(ReadPoint("hud.getComponentScreenSpaceTopRightCorner ( h )", right, top));
        ASSERT_TRUE(ReadPoint("hud.getComponentScreenSpaceTopLeftCorner ( h )", x, y));
        // The four corner rows have to agree exactly with each other; only the comparison with
        // pixels gets a tolerance.
        EXPECT_DOUBLE_EQ(x, left);
        EXPECT_DOUBLE_EQ(y, top);
        ASSERT_TRUE(ReadPoint("hud.getComponentScreenSpaceBottomRightCorner ( h )", x, y));
        EXPECT_DOUBLE_EQ(x, right);
        EXPECT_DOUBLE_EQ(y, bottom);

        pRenderer->GetHUDManager()->DrawTree(pTree);
        ASSERT_TRUE(pRenderer->Draw(nullptr, true));
        const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
        int pixelLeft = 0, pixelBottom = 0, pixelRight = 0, pixelTop = 0;
        ASSERT_TRUE(FindLitBounds(image, pixelLeft, pixelBottom, pixelRight, pixelTop)) << origin;
        // Pixel edges: the first covered pixel starts at the left edge, the last ends at
        // the right edge.
        EXPECT_NEAR(pixelLeft, left * kWidth / 100, 1.0) << origin;
        // A right edge at 52.5 would be 52.5 * 640 / 100 = 336, and the last covered pixel is then
        // 335, hence the + 1. One pixel of tolerance allows for edges that fall inside a pixel.
        EXPECT_NEAR(pixelRight + 1, right * kWidth / 100, 1.0) << origin;
        EXPECT_NEAR(pixelBottom, bottom * kHeight / 100, 1.0) << origin;
        EXPECT_NEAR(pixelTop + 1, top * kHeight / 100, 1.0) << origin;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
