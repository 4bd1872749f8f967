// The pointer on SDL's offscreen driver (the cursor warp and the poll meet in the
// window's own pixels), the wheel through the event pump, and what hosts feed in.
#include "INPDeviceSupport.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

using INPDevicePointer = INPDeviceWindow;

// The tolerance is absolute, in the rectangle's -1 to 1 units. One pixel of a 320-wide window is 2
// / 320 = 0.00625 there, so a position wrong by a single pixel fails.
void ExpectPosition(const Vector2& actual, const Vector2& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
}

TEST_F(INPDevicePointer, AWarpedCursorReadsBackWhereItWasSent)
{
    oInput.SetMousePos({0.5f, 0.5f});
    oInput.Update();
    ExpectPosition(oInput.GetMousePos(), {0.5f, 0.5f}, "centre of the upper right quarter");
    EXPECT_TRUE(oInput.IsMousePosInsideWindow());
    int x = 0;
    int y = 0;
    // SDL's own pixel position shows that the warp really moved the cursor, with y growing upwards
    // on the device and downwards in pixels: (0.5 + 1) / 2 * 320 = 240 and (1 - 0.5) / 2 * 240 =
    // 60.
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 240);
    EXPECT_EQ(y, 60);
}

TEST_F(INPDevicePointer, TheRectangleCornersReadMinusOneToOne)
{
    // A rectangle one pixel short of the window puts its far corner on a pixel.
    oInput.SetWindowRect(0, 0, kWidth - 1, kHeight - 1);
    const struct
    {
        Vector2 vSent;
        const char* pWhat;
    } cases[] = {
        {{-1.0f, 1.0f}, "top left"},
        {{1.0f, -1.0f}, "bottom right"},
        {{-1.0f, -1.0f}, "bottom left"},
        {{0.0f, 0.0f}, "about the centre"},
    };
    for (const auto& c : cases)
    {
        oInput.SetMousePos(c.vSent);
        oInput.Update();
        Vector2 read = oInput.GetMousePos();
        // The rectangle spans 2 units over kWidth - 1 pixels, so this tolerance is one pixel. The
        // centre needs it: 0.0 falls on a half pixel, which the cursor cannot take.
        EXPECT_NEAR(read.x, c.vSent.x, 2.0f / (kWidth - 1)) << c.pWhat;
        EXPECT_NEAR(read.y, c.vSent.y, 2.0f / (kHeight - 1)) << c.pWhat;
        EXPECT_TRUE(oInput.IsMousePosInsideWindow()) << c.pWhat;
    }
}

TEST_F(INPDevicePointer, APointerLeftOfTheRectangleReadsBeyondMinusOneAndOutside)
{
    // The last two arguments are a width and a height. An x of -1.9 lies (-1.9 + 1) / 2 * 200 =
    // -90 pixels from the rectangle's left edge at 100, which is window pixel 10.
    oInput.SetWindowRect(100, 50, 200, 150);
    // 10 pixels from the window's left edge, 90 left of the rectangle.
    oInput.SetMousePos({-1.9f, 0.0f});
    oInput.Update();
    EXPECT_NEAR(oInput.GetMousePos().x, -1.9f, 1e-4f);
    EXPECT_FALSE(oInput.IsMousePosInsideWindow());
    EXPECT_FALSE(oInput.IsMouseLButtonDown());
    int x = 0;
    SDL_GetMouseState(&x, nullptr);
    EXPECT_EQ(x, 10);
}

TEST_F(INPDevicePointer, AWarpWithoutFocusDoesNothing)
{
    oInput.SetMousePos({0.5f, 0.5f});
    SetWindowFocus(false);
    oInput.Update();
    oInput.SetMousePos({-0.5f, -0.5f});
    // No Update runs after the second warp, so this reads the position the call itself left
    // behind.
    EXPECT_EQ(oInput.GetMousePos(), (Vector2{0.5f, 0.5f}));
}

TEST_F(INPDevicePointer, AWheelNotchLastsOneFrame)
{
    // A positive delta is up unless the event is flipped, which swaps the two. Only the sign
    // counts: -2 reads as one notch down.
    const struct
    {
        int iDelta;
        bool bFlipped;
        bool bUp;
    } cases[] = {{1, false, true}, {-2, false, false}, {1, true, false}, {-1, true, true}};
    for (const auto& c : cases)
    {
        // The order matters: the event has to go through the pump to reach the device before
        // Update makes it this frame's wheel state.
        PushWheel(c.iDelta, c.bFlipped);
        Pump();
        oInput.Update();
        EXPECT_EQ(oInput.IsMouseWheelUp(), c.bUp) << c.iDelta;
        EXPECT_EQ(oInput.IsMouseWheelDown(), !c.bUp) << c.iDelta;
        // With no new wheel event pumped in between, this Update must clear the notch.
        oInput.Update();
        EXPECT_FALSE(oInput.IsMouseWheelUp()) << c.iDelta;
        EXPECT_FALSE(oInput.IsMouseWheelDown()) << c.iDelta;
    }
}

TEST_F(INPDevicePointer, EachFrameAppliesTheMovesUpToOneButtonRecord)
{
    // The ring alone moves the pointer and the buttons.
    oInput.DisableMouseHandling();
    oInput.ExternalSetMousePos({0.1f, 0.1f});
    oInput.ExternalSetMouseButtonState(0, true);
    oInput.ExternalSetMousePos({0.2f, 0.2f});
    oInput.ExternalSetMouseButtonState(1, true);
    oInput.ExternalSetMousePos({0.3f, 0.3f});

    // Takes the first move and the left press, then stops. The move to 0.2 waits, so a host's
    // click is read at the position where it was made.
    oInput.Update();
    EXPECT_EQ(oInput.GetMousePos(), (Vector2{0.1f, 0.1f}));
    EXPECT_TRUE(oInput.IsMouseLButtonDown());
    EXPECT_FALSE(oInput.IsMouseRButtonDown());

    // Takes the move to 0.2 and the right press, which leaves only the move to 0.3 for the third
    // frame.
    oInput.Update();
    EXPECT_EQ(oInput.GetMousePos(), (Vector2{0.2f, 0.2f}));
    EXPECT_TRUE(oInput.IsMouseRButtonDown());

    oInput.Update();
    EXPECT_EQ(oInput.GetMousePos(), (Vector2{0.3f, 0.3f}));

    // Three moves and no button: the last wins in one frame.
    oInput.ExternalSetMouseButtonState(0, false);
    // The release is the only record queued here, so it uses up this frame before the three moves
    // go in.
    oInput.Update();
    EXPECT_FALSE(oInput.IsMouseLButtonDown());
    oInput.ExternalSetMousePos({-0.1f, 0.0f});
    oInput.ExternalSetMousePos({-0.2f, 0.0f});
    oInput.ExternalSetMousePos({-0.3f, 0.0f});
    oInput.Update();
    EXPECT_EQ(oInput.GetMousePos(), (Vector2{-0.3f, 0.0f}));
}

TEST_F(INPDevicePointer, AFullRingDropsTheNewRecord)
{
    oInput.DisableMouseHandling();
    for (uint32_t i = 0; i < INPDevice::kRingCapacity; ++i)
        oInput.ExternalSetMousePos({0.25f, 0.25f});
    oInput.ExternalSetMousePos({0.75f, 0.75f});
    // With no button record among them, the queued moves all go in this one frame. A ring that
    // overwrote old records would end on 0.75.
    oInput.Update();
    EXPECT_EQ(oInput.GetMousePos(), (Vector2{0.25f, 0.25f}));
}

TEST_F(INPDevicePointer, TheViewportRotationTurnsWhatHostsGive)
{
    oInput.DisableMouseHandling();
    // A turn of 90 takes (x, y) to (-y, x), so (0.2, 0.5) becomes (-0.5, 0.2); -90 gives (y, -x).
    // An angle that is not a quarter turn, such as 45, leaves the point alone. The comparisons are
    // exact, so a turn worked out with rounded sines and cosines could fail them.
    const struct
    {
        int16_t iDegrees;
        Vector2 vTurned;
    } cases[] = {
        {0, {0.2f, 0.5f}}, {90, {-0.5f, 0.2f}}, {180, {-0.2f, -0.5f}}, {-90, {0.5f, -0.2f}}, {45, {0.2f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        oInput.SetViewportRotation(c.iDegrees);
        oInput.ExternalSetMousePos({0.2f, 0.5f});
        oInput.Update();
        EXPECT_EQ(oInput.GetMousePos(), c.vTurned) << c.iDegrees;
        // Touch records bypass the ring: the record reads back at once, already turned, with no
        // Update.
        oInput.ExternalSetTouchState(3, 1, 2, {0.2f, 0.5f});
        INPDevice::TouchRecord touch = oInput.GetTouchAt(3);
        EXPECT_EQ((Vector2{touch.x, touch.y}), c.vTurned) << c.iDegrees;
        EXPECT_EQ(touch.iState, 1);
        EXPECT_EQ(touch.iTapCount, 2);
        // The virtual mouse takes its position as it is.
        oInput.SetVirtualMousePos({0.2f, 0.5f});
        oInput.EnableVirtualMouseHandling();
        EXPECT_EQ(oInput.GetMousePos(), (Vector2{0.2f, 0.5f})) << c.iDegrees;
        // Left on, the virtual mouse would answer the next case's GetMousePos in place of the
        // host's move.
        oInput.DisableVirtualMouseHandling();
    }
}

TEST_F(INPDevicePointer, TheVirtualMouseStandsForThePointerWhileOn)
{
    oInput.SetMousePos({-0.5f, -0.5f});
    oInput.Update();
    oInput.SetWindowRect(100, 50, 10, 10);
    // Lands on pixel x = 100 + (-5 + 1) / 2 * 10 = 80, inside the window but left of the small
    // rectangle.
    oInput.SetMousePos({-5.0f, 0.0f});
    oInput.Update();
    // The real pointer has to be outside first, or the inside reading below would not show that
    // the virtual mouse had taken over.
    ASSERT_FALSE(oInput.IsMousePosInsideWindow());

    EXPECT_TRUE(oInput.EnableVirtualMouseHandling());
    oInput.SetVirtualMousePos({0.25f, -0.75f});
    // Button indexes run 0 left, 1 right, 2 middle.
    oInput.SetVirtualMouseButtonState(1, true);
    oInput.SetVirtualMouseButtonState(2, true);
    EXPECT_TRUE(oInput.IsMousePosInsideWindow());
    EXPECT_EQ(oInput.GetMousePos(), (Vector2{0.25f, -0.75f}));
    EXPECT_FALSE(oInput.IsMouseLButtonDown());
    EXPECT_TRUE(oInput.IsMouseRButtonDown());
    EXPECT_TRUE(oInput.IsMouseMButtonDown());

    oInput.DisableVirtualMouseHandling();
    // The real pointer's state is back without an Update, and the virtual presses do not carry
    // over to it.
    EXPECT_FALSE(oInput.IsMousePosInsideWindow());
    EXPECT_FALSE(oInput.IsMouseRButtonDown());
}

TEST_F(INPDevicePointer, IndexesPastTheirRangeAreRefused)
{
    oInput.DisableMouseHandling();
    // A touch record past 7 is neither written nor read.
    oInput.ExternalSetTouchState(8, 1, 1, {0.5f, 0.5f});
    oInput.ExternalSetTouchState(255, 1, 1, {0.5f, 0.5f});
    // Reading past the range gives a zeroed record.
    INPDevice::TouchRecord touch = oInput.GetTouchAt(8);
    EXPECT_EQ(touch.iState, 0);
    EXPECT_EQ(touch.x, 0.0f);
    // Catches an index that wraps instead of being refused: masked to three bits, 8 would land on
    // record 0 and 255 on record 7.
    for (uint8_t i = 0; i < INPDevice::kTouchCount; ++i)
        EXPECT_EQ(oInput.GetTouchAt(i).iState, 0) << int(i);
    // A virtual button past 7 changes none of the others.
    oInput.EnableVirtualMouseHandling();
    oInput.SetVirtualMouseButtonState(8, true);
    // An unchecked shift by 33 on a 32-bit mask can wrap to bit 1, the right button.
    oInput.SetVirtualMouseButtonState(33, true);
    EXPECT_FALSE(oInput.IsMouseLButtonDown());
    EXPECT_FALSE(oInput.IsMouseRButtonDown());
    oInput.DisableVirtualMouseHandling();
    // A host's button past 7 is not queued: the move behind it is applied at once.
    oInput.ExternalSetMouseButtonState(8, true);
    oInput.ExternalSetMousePos({0.5f, -0.5f});
    oInput.Update();
    EXPECT_EQ(oInput.GetMousePos(), (Vector2{0.5f, -0.5f}));
    // Joypads: buttons past 15, infrared points past 3, force feedback past joypad 3.
    EXPECT_FALSE(oInput.IsJoypadButtonDown(0, 16));
    EXPECT_FALSE(oInput.IsJoypadButtonDown(0, 255));
    // A z of -1 marks an infrared point that is not there. Index 2 is within range and gives the
    // same answer, as the fixture plugs in no joypad.
    const Vector3 absent{0.0f, 0.0f, -1.0f};
    EXPECT_EQ(oInput.GetJoypadIRPoint(0, 0, 4), absent);
    EXPECT_EQ(oInput.GetJoypadIRPoint(0, 0, 2), absent);
    EXPECT_FALSE(oInput.SetForceFeedbackMagnitude(4, 1.0f));
    EXPECT_FALSE(oInput.SetForceFeedbackMagnitude(255, 1.0f));
    // Joypad 0 is a valid index, but with nothing plugged in the call still reports failure.
    EXPECT_FALSE(oInput.SetForceFeedbackMagnitude(0, 1.0f));
    EXPECT_EQ(oInput.GetJoypadType(1), INPDevice::kJoypadTypeNone);
    // Refusal shows in the return value and leaves the handled flag off. Touch records fed by a
    // host work without it, as the rotation test shows.
    EXPECT_FALSE(oInput.EnableMultiTouchHandling());
    EXPECT_FALSE(oInput.IsMultiTouchHandled());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
