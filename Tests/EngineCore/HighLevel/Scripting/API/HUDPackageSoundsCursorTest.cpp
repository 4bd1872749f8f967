// The hud package's cursor rows on a running input device: the pointer moved in
// percent of the window, read back, hidden and given a forced shape.
#include "InputPackageFixture.h"

#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDPackageCursorPlacement = ScriptedInputFixture;

// The two numbers of getCursorPosition.
void ExpectCursorAt(const std::string& answer, double x, double y)
{
    const size_t space = answer.find(' ');
    ASSERT_NE(space, std::string::npos) << answer;
    EXPECT_NEAR(std::stod(answer.substr(0, space)), x, 0.7) << answer;
    EXPECT_NEAR(std::stod(answer.substr(space + 1)), y, 0.7) << answer;
}

TEST_F(HUDPackageCursorPlacement, TheCursorIsPlacedAndReadInPercentOfTheWindow)
{
    pInput->SetMousePos({0.5f, 0.5f});
    Frame();
    ExpectCursorAt(Values("hud.getCursorPosition ( me )"), 75.0, 75.0);

    // The centre: the pointer at (0, 0) at the next input update.
    EXPECT_EQ(Values("hud.setCursorPosition ( me, 50, 50 )"), "");
    pInput->Update();
    EXPECT_NEAR(pInput->GetMousePos().x, 0.0f, 0.01f);
    EXPECT_NEAR(pInput->GetMousePos().y, 0.0f, 0.01f);
    Frame();
    ExpectCursorAt(Values("hud.getCursorPosition ( me )"), 50.0, 50.0);

    // y goes up: 25 percent lies below the centre.
    Values("hud.setCursorPosition ( me, 75, 25 )");
    Frame();
    EXPECT_NEAR(pInput->GetMousePos().x, 0.5f, 0.01f);
    EXPECT_NEAR(pInput->GetMousePos().y, -0.5f, 0.01f);
    ExpectCursorAt(Values("hud.getCursorPosition ( me )"), 75.0, 25.0);

    // A remote user or no user: nothing moves, and the centre is answered.
    Values("hud.setCursorPosition ( remote, 10, 10 ) hud.setCursorPosition ( nil, 10, 10 )");
    Frame();
    EXPECT_NEAR(pInput->GetMousePos().x, 0.5f, 0.01f);
    EXPECT_EQ(Values("hud.getCursorPosition ( remote )"), "50 50");
    EXPECT_EQ(Values("hud.getCursorPosition ( 'me' )"), "50 50");
}

TEST_F(HUDPackageCursorPlacement, AForcedShapeHoldsOverAnyComponentUntilNoneGivesTheChoiceBack)
{
    Component(HUDElement::kComponentTypeButton, "B", {-0.5f, 0.0f}, {0.4f, 0.4f});
    Component(HUDElement::kComponentTypeEdit, "E", {0.5f, 0.0f}, {0.4f, 0.4f});
    const struct
    {
        const char* sShape;
        Vector2 vPointer;
        uint8_t iExpected;
    } cases[] = {
        {"hud.kCursorShapeNone", {-0.5f, 0.0f}, kCursorShapeHandPointing},
        {"hud.kCursorShapeNone", {0.5f, 0.0f}, kCursorShapeIBeam},
        {"hud.kCursorShapeWaiting", {-0.5f, 0.0f}, kCursorShapeWaiting},
        {"hud.kCursorShapeWaiting", {0.5f, 0.0f}, kCursorShapeWaiting},
        {"hud.kCursorShapeWaiting", {0.0f, -0.9f}, kCursorShapeWaiting},
        // The low 8 bits of the number: 263 is the I-beam.
        {"263", {-0.5f, 0.0f}, kCursorShapeIBeam},
        {"hud.kCursorShapeNone", {0.0f, -0.9f}, kCursorShapeDefault},
        {"hud.kCursorShapeNone", {0.5f, 0.0f}, kCursorShapeIBeam},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Values(std::string("hud.forceCursorShape ( me, ") + c.sShape + " )"), "");
        Pointer(c.vPointer.x, c.vPointer.y, false);
        Frame();
        EXPECT_EQ(pTree->eCursorShape, c.iExpected) << c.sShape << " at " << c.vPointer.x << ", " << c.vPointer.y;
    }
    // A remote user's handle forces nothing.
    Values("hud.forceCursorShape ( remote, hud.kCursorShapeCross )");
    Frame();
    EXPECT_EQ(pTree->eForcedCursorShape, kCursorShapeNone);
    EXPECT_EQ(pTree->eCursorShape, kCursorShapeIBeam);
    pInput->DisableVirtualMouseHandling();
}

TEST_F(HUDPackageCursorPlacement, TheCursorVisibleFlagIsTheUsersTrees)
{
    EXPECT_TRUE(pTree->bCursorVisible);
    EXPECT_EQ(Values("hud.setCursorVisible ( me, false )"), "");
    EXPECT_FALSE(pTree->bCursorVisible);
    Values("hud.setCursorVisible ( remote, true )");
    EXPECT_FALSE(pTree->bCursorVisible);
    Values("hud.setCursorVisible ( me, 1 )");
    EXPECT_TRUE(pTree->bCursorVisible);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
