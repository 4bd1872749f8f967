// Joypad 0 on SDL's virtual joysticks: a gamepad read through its controller layout,
// and a joystick with the Wii Remote's ids read as the remote.
#include "INPDeviceSupport.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/WiiRemoteController.h"

#include <algorithm>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Drives INPDevice from a virtual SDL joystick: a test plugs one in, moves its axes or buttons,
// calls Update and compares what the device then reports for joypad 0. An ordinary gamepad is
// taken by EnableJoypadHandling, whereas the Wii Remote makes that call return false and is picked
// up by Update. Requests going the other way, rumble and player index, are read from the virtual
// joypad's records. Log lines are gathered in this vector through a callback, and the last test
// checks the sensor conversion and the id check with no device at all.
std::vector<std::string> aMessages;

// Log takes a plain function pointer, which can carry no object along, so the lines go to a
// variable at namespace scope. The text is copied there.
void RecordMessage(int /*category*/, const char* text)
{
    aMessages.emplace_back(text);
}

class INPDeviceJoypad : public INPDeviceWindow
{
protected:
    // The joystick goes first, before the base class tears down what it was plugged into.
    void TearDown() override
    {
        oLog.Unplug();
        INPDeviceWindow::TearDown();
    }

    void Plug(Uint16 vendor, Uint16 product, int buttons) { oLog.Plug(vendor, product, buttons); }
    void Unplug() { oLog.Unplug(); }
    void SetAxis(int axis, Sint16 value) { oLog.SetAxis(axis, value); }
    void SetButton(int button, bool down) { oLog.SetButton(button, down); }

    // The device's units after SDL's: left and right sticks.
    Vector2 Left() const { return oInput.GetJoypadStickAxis(0, 0); }
    Vector2 Right() const { return oInput.GetJoypadStickAxis(0, 1); }

    // Both the virtual joystick and the record of what was asked of it: aRumbles and
    // aPlayerIndexes keep the requests in order, so back() is the latest one.
    VirtualJoypad oLog;
};

TEST_F(INPDeviceJoypad, WithoutAJoypadHandlingStaysOff)
{
    EXPECT_FALSE(oInput.EnableJoypadHandling());
    oInput.Update();
    EXPECT_FALSE(oInput.IsJoypadHandled());
    EXPECT_EQ(oInput.GetJoypadType(0), INPDevice::kJoypadTypeNone);
    // The point's value differs by what is connected: (0, 0, -1) without a joypad, (-1, -1, -1)
    // for a gamepad, and zeros for a remote without camera data.
    EXPECT_EQ(oInput.GetJoypadIRPoint(0, 0, 2), (Vector3{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(oInput.GetJoypadStickAxis(0, 0), (Vector2{}));
}

TEST_F(INPDeviceJoypad, AGamepadsSticksReadInTheirUnits)
{
    Plug(0x1234, 0x0001, 20);
    // The vector outlives a test, so lines from an earlier one are dropped first.
    aMessages.clear();
    Log::SetMessageCallback(&RecordMessage);
    ASSERT_TRUE(oInput.EnableJoypadHandling());
    Log::SetMessageCallback(nullptr);
    // Enabling again while a gamepad is already handled succeeds too.
    EXPECT_TRUE(oInput.EnableJoypadHandling());
    // The search is for whole lines in any order, so further messages do not matter.
    for (const char* line : {"INPDevice : 1 devices found", "INPDevice : 1 gamepad devices found",
                             "INPDevice : --> axis count : 6", "INPDevice : --> button count : 20",
                             "INPDevice : --> found X", "INPDevice : --> found Rz"})
        EXPECT_NE(std::find(aMessages.begin(), aMessages.end(), line), aMessages.end()) << line;

    // Resting sticks read 0, the right one's offset included.
    oInput.Update();
    EXPECT_EQ(Left(), (Vector2{}));
    EXPECT_EQ(Right(), (Vector2{}));
    EXPECT_EQ(oInput.GetJoypadType(0), INPDevice::kJoypadTypeStandard);
    EXPECT_EQ(oInput.GetJoypadType(1), INPDevice::kJoypadTypeNone);
    EXPECT_EQ(oInput.GetJoypadIRPoint(0, 0, 2), (Vector3{-1.0f, -1.0f, -1.0f}));

    // The rows build on each other: an axis keeps its value until a later row moves it, so each
    // row states both sticks in full. SDL's y grows downwards and the device's upwards, hence
    // 16384, half of the range, reads as -0.5.
    const struct
    {
        int iAxis;
        Sint16 iValue;
        Vector2 vLeft;
        Vector2 vRight;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MAX, {1.0f, 0.0f}, {}},     // X 128 -> 1
        {SDL_CONTROLLER_AXIS_LEFTY, 16384, {1.0f, -0.5f}, {}},                   // Y 64 -> -0.5
        {SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MIN, {-1.0f, -0.5f}, {}},  // X at the end -> -1
        {SDL_CONTROLLER_AXIS_RIGHTX, SDL_JOYSTICK_AXIS_MAX, {-1.0f, -0.5f}, {1.0f, 0.0f}},    // (Z, Rz)
        {SDL_CONTROLLER_AXIS_RIGHTY, SDL_JOYSTICK_AXIS_MIN, {-1.0f, -0.5f}, {1.0f, 1.0f}},    // Rz at 0
        {SDL_CONTROLLER_AXIS_RIGHTY, -16384, {-1.0f, -0.5f}, {1.0f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        // The new value shows in the readings after the next Update.
        SetAxis(c.iAxis, c.iValue);
        oInput.Update();
        EXPECT_EQ(Left(), c.vLeft) << c.iAxis << " " << c.iValue;
        EXPECT_EQ(Right(), c.vRight) << c.iAxis << " " << c.iValue;
    }

    // Losing the focus zeroes the sticks.
    SetWindowFocus(false);
    // The virtual axes are still deflected, so these zeros come from the lost focus and not from
    // centred sticks.
    oInput.Update();
    EXPECT_EQ(Left(), (Vector2{}));
    EXPECT_EQ(Right(), (Vector2{}));
}

TEST_F(INPDeviceJoypad, AGamepadKeepsSixteenOfItsButtons)
{
    Plug(0x1234, 0x0002, 20);
    ASSERT_TRUE(oInput.EnableJoypadHandling());
    for (int button = 0; button < 20; ++button)
    {
        SetButton(button, true);
        oInput.Update();
        // Asks for every index after each press: buttons 16 to 19 must light none of them, and a
        // lower one only its own.
        for (int read = 0; read < 20; ++read)
            EXPECT_EQ(oInput.IsJoypadButtonDown(0, static_cast<uint8_t>(read)), read == button && button < 16)
                << button << " read as " << read;
        // Released before the next press, so the next Update sees a single button down.
        SetButton(button, false);
    }
    // Unplugged, the gamepad is no joypad any more; handling off forgets it.
    Unplug();
    oInput.Update();
    EXPECT_FALSE(oInput.IsJoypadHandled());
    oInput.DisableJoypadHandling();
    // With the old gamepad forgotten, enabling searches afresh and finds nothing plugged in.
    EXPECT_FALSE(oInput.EnableJoypadHandling());
}

TEST_F(INPDeviceJoypad, AJoystickWithTheWiiRemoteIdsDrivesTheRemotePath)
{
    // No remote is connected yet, so there is nothing to vibrate.
    EXPECT_FALSE(oInput.SetForceFeedbackMagnitude(0, 0.7f));
    Plug(0x057E, 0x0306, 15);
    // The remote is no HID gamepad, but it makes a joypad of its own.
    EXPECT_FALSE(oInput.EnableJoypadHandling());
    // This Update is what finds the remote and turns handling on.
    oInput.Update();
    ASSERT_TRUE(oInput.IsJoypadHandled());
    EXPECT_EQ(oInput.GetJoypadType(0), INPDevice::kJoypadTypeWiimote);
    // LED 1 alone: player index 0.
    ASSERT_FALSE(oLog.aPlayerIndexes.empty());
    // SDL counts player indexes from 0, so the first LED is index 0.
    EXPECT_EQ(oLog.aPlayerIndexes.back(), 0);
    // No camera: the points read as never switched on; no sensors: flat and still.
    EXPECT_EQ(oInput.GetJoypadIRPoint(0, 0, 3), (Vector3{0.0f, 0.0f, 0.0f}));
    oInput.EnableJoypadMotionSensors(0, true);
    oInput.EnableJoypadIRMotionSensors(0, true);
    oInput.Update();
    // Without sensor data the axes fall back to a remote at rest, with 1 g on z.
    EXPECT_EQ(oInput.GetJoypadAxis(0, 0), (Vector3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(oInput.GetJoypadAxis(0, 1), (Vector3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(oInput.GetJoypadIRPoint(0, 0, 0), (Vector3{0.0f, 0.0f, 0.0f}));

    // The remote's buttons 0..12 by the controller layout; Z is the Nunchuk's trigger.
    const struct
    {
        int iButton;   // virtual button, or -1 for the trigger
        uint8_t iRead; // the remote's button
    } buttons[] = {{0, 0},  {1, 1},  {2, 2},  {3, 3},   {4, 4},   {5, 5},  {6, 6},
                   {11, 7}, {12, 8}, {13, 9}, {14, 10}, {-1, 11}, {9, 12}};
    // Each row presses one input and expects exactly one of the sixteen indexes to be down. The
    // numbering shifts after 6, since virtual button 11 reads as 7 and button 9 comes last, as 12.
    for (const auto& b : buttons)
    {
        if (b.iButton >= 0)
            SetButton(b.iButton, true);
        else
            SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MAX);
        oInput.Update();
        for (uint8_t read = 0; read < 16; ++read)
            EXPECT_EQ(oInput.IsJoypadButtonDown(0, read), read == b.iRead) << int(b.iRead) << " read as " << int(read);
        // Back to rest, the trigger to the low end of its axis, so the next row starts with
        // nothing pressed.
        if (b.iButton >= 0)
            SetButton(b.iButton, false);
        else
            SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
    }

    // The Nunchuk's stick, clamped, y up.
    SetAxis(SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MIN);
    SetAxis(SDL_CONTROLLER_AXIS_LEFTY, SDL_JOYSTICK_AXIS_MIN);
    oInput.Update();
    // SDL's lowest y is the stick pushed up, so it reads +1.
    EXPECT_EQ(Left(), (Vector2{-1.0f, 1.0f}));

    // Vibration above 0.5 in size, off at 0.5; an unchanged magnitude asks nothing.
    ASSERT_TRUE(oInput.SetForceFeedbackMagnitude(0, -0.7f));
    oInput.Update();
    ASSERT_FALSE(oLog.aRumbles.empty());
    // The sign is dropped and the strength is not scaled: 0.7 exceeds 0.5, so both motors get the
    // full 0xFFFF.
    EXPECT_EQ(oLog.aRumbles.back(), (std::pair<Uint16, Uint16>{0xFFFF, 0xFFFF}));
    EXPECT_TRUE(oInput.SetForceFeedbackMagnitude(0, 0.5f));
    oInput.Update();
    EXPECT_EQ(oLog.aRumbles.back(), (std::pair<Uint16, Uint16>{0, 0}));
    // Taken before the repeated call, so that any further request would show as growth.
    size_t rumbles = oLog.aRumbles.size();
    EXPECT_TRUE(oInput.SetForceFeedbackMagnitude(0, 0.5f));
    oInput.Update();
    EXPECT_EQ(oLog.aRumbles.size(), rumbles);
    // Only joypad 0 exists.
    EXPECT_FALSE(oInput.SetForceFeedbackMagnitude(1, 0.7f));

    // Once it disconnects, the remote is not taken again.
    Unplug();
    oInput.Update();
    EXPECT_FALSE(oInput.IsJoypadHandled());
    EXPECT_FALSE(oInput.SetForceFeedbackMagnitude(0, 0.7f));
    // Another product id the remote check accepts, so the refusal is not down to the ids.
    Plug(0x057E, 0x0330, 15);
    oInput.Update();
    EXPECT_FALSE(oInput.IsJoypadHandled());
    EXPECT_EQ(oInput.GetJoypadType(0), INPDevice::kJoypadTypeNone);
}

TEST(WiiRemoteReadings, SensorValuesTurnToTheRemotesAxesAtOnePerG)
{
    // SDL reports acceleration in metres per second squared; dividing by this gives units of g.
    const float g = SDL_STANDARD_GRAVITY;
    // The remote's axes are SDL's x, minus z and y. The last row has a different size on each
    // axis, so a swap or a wrong sign shows: (2, 0.5, 3) becomes (2, -3, 0.5).
    const struct
    {
        const char* pWhat;
        float aSensor[3];
        float aRemote[3];
    } cases[] = {
        {"flat and still", {0.0f, g, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {"upside down", {0.0f, -g, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {"on its right side", {g, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"pointing up", {0.0f, 0.0f, -g}, {0.0f, 1.0f, 0.0f}},
        {"shaken", {2.0f * g, 0.5f * g, 3.0f * g}, {2.0f, -3.0f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        float remote[3] = {};
        Platform::WiiRemoteController::AccelerationFromSensor(c.aSensor, remote);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(remote[axis], c.aRemote[axis], 1e-5f) << c.pWhat << " axis " << axis;
    }
    EXPECT_TRUE(Platform::WiiRemoteController::IsWiiRemoteIds(0x057E, 0x0306));
    EXPECT_TRUE(Platform::WiiRemoteController::IsWiiRemoteIds(0x057E, 0x0330));
    EXPECT_FALSE(Platform::WiiRemoteController::IsWiiRemoteIds(0x057E, 0x2009));
    // A matching product id is not enough; the vendor has to match as well.
    EXPECT_FALSE(Platform::WiiRemoteController::IsWiiRemoteIds(0x1234, 0x0306));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
