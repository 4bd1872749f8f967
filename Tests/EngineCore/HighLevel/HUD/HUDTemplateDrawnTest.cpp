// A HUD template instantiated into a tree, run frame by frame and drawn by the
// renderer's HUD manager on llvmpipe.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "../Rendering/RendererHUDTestSupport.h"

#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Desc = HUDTemplate::ElementDesc;

class HUDTemplateDrawn : public RendererHUDFixture
{
protected:
    void SetUp() override
    {
        RendererHUDFixture::SetUp();
        ASSERT_TRUE(HUDTemplate::Create(&pTemplate));
    }
    void TearDown() override
    {
        if (pTemplate)
            pTemplate->Release();
        RendererHUDFixture::TearDown();
    }
    // A visible, borderless component centred on the pixel (x, y), w x h pixels large.
    Desc* AddBox(const char* name, HUDElement::Type type, float x, float y, float w, float h, uint32_t background)
    {
        Desc* desc = pTemplate->CreateElement(String(name), type);
        EXPECT_NE(desc, nullptr);
        desc->iFlags = HUDElement::kFlagVisible | HUDElement::kFlagActive;
        desc->iOpacity = 255;
        desc->vPosition = Vector2(x / (kWidth / 2) - 1.0f, y / (kHeight / 2) - 1.0f);
        desc->vSize = Vector2(w / (kWidth / 2), h / (kHeight / 2));
        desc->oBackgroundColor = GFXColor(background);
        desc->iZOrder = 127;
        return desc;
    }

    HUDTemplate* pTemplate = nullptr;
};

// The initial action fades the label in over a second; the button stays as it is.
TEST_F(HUDTemplateDrawn, TheInitialActionFadesTheLabelIn)
{
    Desc* label = AddBox("Label", HUDElement::kComponentTypeLabel, 160, 240, 200, 200, 0xFFFFFFFF);
    label->iOpacity = 0;
    AddBox("Ok", HUDElement::kComponentTypeButton, 480, 240, 100, 100, 0x00FF00FF);
    HUDTemplate::ActionDesc* fade = pTemplate->CreateAction(String("FadeIn"));
    fade->aCommands.Add(String("<12><4,5>Label<1,3>255<1,1>1<1,4>1000"));
    pTemplate->SetInitialAction(String("FadeIn"));
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "menu"));
    HUDAction* action = pTree->GetActionFromTag("menu.FadeIn");
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->IsRunning());

    std::vector<uint32_t> labelPixels = {RGB(Frame(), 160, 240)};
    for (int frame = 0; frame < 4; ++frame)
    {
        pTree->RunOneFrame(0.25f);
        const Quarrion::Tests::RGBAImage image = Frame();
        labelPixels.push_back(RGB(image, 160, 240));
        EXPECT_TRUE(Near(RGB(image, 480, 240), 0x00FF00)) << frame;
    }
    // The interpolation has reached its end; the next frame ends the action.
    pTree->RunOneFrame(0.25f);
    EXPECT_FALSE(action->IsRunning());
    EXPECT_EQ(labelPixels.front(), 0x000000u);
    EXPECT_TRUE(Near(labelPixels.back(), 0xFFFFFF));
    for (size_t i = 1; i < labelPixels.size(); ++i)
        EXPECT_GT(labelPixels[i] & 0xFF, labelPixels[i - 1] & 0xFF) << i;
}

// A component that names itself, or its own child, as its parent is drawn once, where
// the container's refusal leaves it.
TEST_F(HUDTemplateDrawn, ParentCyclesDrawWithoutRecursing)
{
    Desc* self = AddBox("Self", HUDElement::kComponentTypeContainer, 100, 100, 100, 100, 0xFF0000FF);
    self->sParentName = "Self";
    Desc* panel = AddBox("Panel", HUDElement::kComponentTypeContainer, 400, 240, 300, 300, 0x0000FFFF);
    panel->sParentName = "Ok";
    // Centred inside the panel, half its size.
    Desc* ok = pTemplate->CreateElement(String("Ok"), HUDElement::kComponentTypeContainer);
    ok->iFlags = HUDElement::kFlagVisible;
    ok->iOpacity = 255;
    ok->vSize = Vector2(1.0f, 1.0f);
    ok->oBackgroundColor = GFXColor(0xFFFF00FF);
    ok->sParentName = "Panel";
    ASSERT_TRUE(pTree->InstanciateTemplate(pTemplate, "c"));
    const Quarrion::Tests::RGBAImage image = Frame();
    EXPECT_TRUE(Near(RGB(image, 100, 100), 0xFF0000));
    EXPECT_TRUE(Near(RGB(image, 400, 240), 0xFFFF00));
    EXPECT_TRUE(Near(RGB(image, 270, 240), 0x0000FF));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
