// An action's interpolation seen on screen: the tree runs its frame, the renderer
// draws it on llvmpipe, and the read-back follows the action's truncated steps.
#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "../Rendering/RendererHUDTestSupport.h"

#include <cstring>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDActionDrawn = RendererHUDFixture;

uint32_t NumberBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST_F(HUDActionDrawn, ABackgroundFadeFollowsTheTruncatedSteps)
{
    HUDElement* cover = Add(HUDElement::kComponentTypeLabel, kWidth / 2, kHeight / 2, kWidth, kHeight, 0x000000FF);
    HUDAction* fade = pTree->CreateAction(nullptr);
    ASSERT_NE(fade, nullptr);
    fade->BeginCommand(HUDAction::kCommandTypeInterpolateBackgroundColor);
    fade->PushCommandArgument(cover);
    for (float value : {255.0f, 255.0f, 255.0f, 255.0f, 1.0f, 1000.0f})
        fade->PushCommandArgument(HUDAction::kArgumentTypeNumber, NumberBits(value));
    fade->EndCommand();
    ASSERT_TRUE(pTree->CallAction(fade));

    // Each frame's colour, then what that colour looks like drawn by itself.
    const std::vector<uint32_t> steps = {0x3F3F3FFF, 0x7F7F7FFF, 0xBFBFBFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::vector<uint32_t> drawn;
    for (uint32_t step : steps)
    {
        pTree->RunOneFrame(0.25f);
        EXPECT_EQ(cover->oBackgroundColor.GetRGBA(), step);
        drawn.push_back(Frame().At(kWidth / 2, kHeight / 2));
    }
    EXPECT_FALSE(fade->IsRunning());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        cover->oBackgroundColor = GFXColor(steps[i]);
        EXPECT_EQ(drawn[i], Frame().At(kWidth / 2, kHeight / 2)) << i;
    }
    // Darker to lighter, frame by frame (the 2D path's colour scale saturates the
    // last steps).
    EXPECT_GT(drawn[1] >> 24, drawn[0] >> 24);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_GE(drawn[i] >> 24, drawn[i - 1] >> 24) << i;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
