// A list and a slider set up by the hud package's rows, drawn by the renderer's HUD
// manager on the 640 x 480 test window and read back.
#include "EngineCore/HighLevel/Rendering/RendererHUDTestSupport.h"
#include "HUDPackageWidgetsFixture.h"
#include "Support/GFXDeviceFixture.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The renderer's HUD tests' colour comparison: within 2 on each channel.
struct HUDDrawnColours : RendererHUDFixture
{
    using RendererHUDFixture::Near;
};

class HUDPackageWidgetsDrawn : public HUDPackageWidgetsFixture
{
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        HUDPackageWidgetsFixture::SetUp();
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice(), kWidth, kHeight, false));
        pRenderer = oKernel.GetMainRenderer();
        ASSERT_NE(pRenderer, nullptr);
        pManager = pRenderer->GetHUDManager();
        ASSERT_NE(pManager, nullptr);
        oKernel.SetMainRenderTarget(oKernel.GetGFXDevice()->GetDefaultRenderTarget());
        pRenderer->SetDefaultClearColor(GFXColor(0x000000FF));
    }
    void TearDown() override
    {
        if (pManager)
            pManager->Reset();
        oKernel.SetMainRenderTarget(nullptr);
        HUDPackageWidgetsFixture::TearDown();
    }

    // Places a component's box centred on the pixel (x, y), y up, w x h pixels large,
    // with that background and no border.
    static void Place(HUDElement* element, float x, float y, float w, float h, uint32_t background)
    {
        element->vPosition = Vector2(x / (kWidth / 2) - 1.0f, y / (kHeight / 2) - 1.0f);
        element->vSize = Vector2(w / (kWidth / 2), h / (kHeight / 2));
        element->oBackgroundColor = GFXColor(background);
        element->oBorderColor = GFXColor(0);
    }

    Quarrion::Tests::RGBAImage Frame()
    {
        pManager->DrawTree(pTree);
        EXPECT_TRUE(pRenderer->Draw(nullptr, true));
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    }

    Renderer* pRenderer = nullptr;
    RendererHUDManager* pManager = nullptr;
};

TEST_F(HUDPackageWidgetsDrawn, AScrolledListShowsItsLastFiveItemsInOddAndEvenBands)
{
    // A list 320 x 240 pixels over [160, 480] x [120, 360]; items a fifth of it (48
    // pixels) high; the scroll bar takes its right 16 pixels.
    HUDElement* list = NewComponent("l", "kComponentTypeList");
    ASSERT_NE(list, nullptr);
    Place(list, 320, 240, 320, 240, 0x00000000);
    Do("for i = 0, 9 do hud.addListItem ( l, 'item ' .. i ) end hud.setListItemsHeight ( l, 20 ) "
       "hud.setListItemsBackgroundColorOdd ( l, 0, 64, 0, 255 ) "
       "hud.setListItemsBackgroundColorEven ( l, 64, 0, 0, 255 ) hud.setListVerticalScrollPos ( l, 100 )");
    ASSERT_EQ(Eval("hud.getListVerticalScrollPos ( l )"), "100");

    const Quarrion::Tests::RGBAImage frame = Frame();
    // Bands from the top: items 5 to 9. The device doubles the colours.
    for (int item = 5; item <= 9; ++item)
    {
        const int y = 360 - (item - 5) * 48 - 24;
        const uint32_t expected = item % 2 ? 0x008000u : 0x800000u;
        const uint32_t seen = frame.At(300, y) >> 8;
        EXPECT_TRUE(HUDDrawnColours::Near(seen, expected)) << "item " << item << ": " << std::hex << seen;
    }
    // Nothing of the list above or below it.
    EXPECT_TRUE(HUDDrawnColours::Near(frame.At(300, 370) >> 8, 0x000000));
    EXPECT_TRUE(HUDDrawnColours::Near(frame.At(300, 110) >> 8, 0x000000));
}

TEST_F(HUDPackageWidgetsDrawn, ASliderSetToAQuarterDrawsItsThumbAQuarterAlong)
{
    // A slider 400 x 40 pixels over [120, 520]: its 40 pixel thumb travels 360 pixels,
    // so 25 of 0..100 puts it over [210, 250].
    HUDElement* slider = NewComponent("s", "kComponentTypeSlider");
    ASSERT_NE(slider, nullptr);
    Place(slider, 320, 240, 400, 40, 0x202020FF);
    slider->oForegroundColor = GFXColor(0x00FF00FF);
    Do("hud.setSliderRange ( s, 0, 100 ) hud.setSliderValue ( s, 25 )");

    const Quarrion::Tests::RGBAImage frame = Frame();
    for (int x : {212, 230, 248})
        EXPECT_TRUE(HUDDrawnColours::Near(frame.At(x, 240) >> 8, 0x00FF00)) << x;
    for (int x : {125, 205, 255, 515})
        EXPECT_TRUE(HUDDrawnColours::Near(frame.At(x, 240) >> 8, 0x404040)) << x;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
