// The input package as scripts see it: its tables, the rows that drive the kernel's
// input device (read back from the device; joypads are SDL virtual joysticks), and the
// raw input events that bindEvent has the HUD forward to real Lua AI models.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Input.h"
#include "EngineCore/LowLevel/Input/INPDeviceSupport.h"
#include "InputPackageFixture.h"
#include "ScriptPackageRows.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

// The expected rows in table order. The results column also tells NeutralAnswer what a refused
// call returns, and the flags column separates the device rows, which have 0, from bindEvent,
// which has 1 and is left out of the sweep over bad users.
const DocumentedScriptPackageRow kInputRows[] = {
    {"setJoypadVibrationsMagnitude", "", "hUser, nJoypad, nMagnitude", 0, nullptr},
    {"getJoypadType", "kType", "hUser, nJoypad", 0, nullptr},
    {"enableJoypadMotionSensors", "", "hUser, nJoypad, bEnable", 0, nullptr},
    {"enableJoypadIRMotionSensors", "", "hUser, nJoypad, bEnable", 0, nullptr},
    {"enableMultiTouch", "bOK", "hUser, bEnable", 0, nullptr},
    {"enableVirtualMouse", "bOK", "hUser, bEnable", 0, nullptr},
    {"setVirtualMousePosition", "", "hUser, x, y", 0, nullptr},
    {"setVirtualMouseButtonDown", "", "hUser, nButton, bDown", 0, nullptr},
    {"bindEvent", "", "hUser, kEventType, kEventFilter, kDstObjectOrUser, sDstAIModel", 1, ""},
};

// One expected constant of the input table. The position in the array counts as well, since the
// test compares entry by entry.
struct InputConstant
{
    const char* sName;
    // Compared with == and converted to int for the Lua text; both are exact because the values
    // are small whole numbers.
    float fValue;
};

// In table order.
const InputConstant kInputConstants[] = {
    {"kJoypadTypeNone", 0},
    {"kJoypadTypeStandard", 1},
    {"kJoypadTypeWiimote", 2},
    {"kJoypadTypeIPhone", 3},
    {"kJoypadTypePSP", 4},
    {"kJoypadButtonWiimoteA", 0},
    {"kJoypadButtonWiimoteB", 1},
    {"kJoypadButtonWiimoteOne", 2},
    {"kJoypadButtonWiimoteTwo", 3},
    {"kJoypadButtonWiimoteMinus", 4},
    {"kJoypadButtonWiimoteHome", 5},
    {"kJoypadButtonWiimotePlus", 6},
    {"kJoypadButtonWiimoteUp", 7},
    {"kJoypadButtonWiimoteDown", 8},
    {"kJoypadButtonWiimoteLeft", 9},
    {"kJoypadButtonWiimoteRight", 10},
    {"kJoypadButtonWiimoteZ", 11},
    {"kJoypadButtonWiimoteC", 12},
    {"kJoypadButtonPSPCross", 0},
    {"kJoypadButtonPSPTriangle", 1},
    {"kJoypadButtonPSPSquare", 2},
    {"kJoypadButtonPSPCircle", 3},
    {"kJoypadButtonPSPL", 4},
    {"kJoypadButtonPSPR", 6},
    {"kJoypadButtonPSPUp", 7},
    {"kJoypadButtonPSPDown", 8},
    {"kJoypadButtonPSPLeft", 9},
    {"kJoypadButtonPSPRight", 10},
    {"kJoypadButtonPSPSelect", 11},
    {"kJoypadButtonPSPStart", 12},
    {"kEventTypeOnMouseMove", 0},
    {"kEventTypeOnMouseButtonDown", 1},
    {"kEventTypeOnMouseButtonUp", 2},
    {"kEventTypeOnKeyboardKeyDown", 4},
    {"kEventTypeOnKeyboardKeyUp", 5},
    {"kEventTypeOnJoypadStickMove", 6},
    {"kEventTypeOnJoypadButtonDown", 7},
    {"kEventTypeOnJoypadButtonUp", 8},
    {"kCurrentUserMainCamera", 0},
    {"kCurrentUserMainObject", 1},
    {"kCurrentUser", 255},
    {"kKeyUp", 30},
    {"kKeyDown", 31},
    {"kKeyRight", 32},
    {"kKeyLeft", 33},
    {"kKeySpace", 36},
    {"kKeyReturn", 35},
    {"kKeyEscape", 34},
    {"kKeyTab", 43},
    {"kKeyLControl", 26},
    {"kKeyRControl", 27},
    {"kKeyLShift", 28},
    {"kKeyRShift", 29},
    {"kKeyLAlt", 112},
    {"kKeyRAlt", 113},
    {"kKeyPageUp", 37},
    {"kKeyPageDown", 38},
    {"kKeyHome", 39},
    {"kKeyEnd", 40},
    {"kKeyInsert", 41},
    {"kKeyDelete", 42},
    {"kKeyBackspace", 76},
    {"kKeyA", 0},
    {"kKeyB", 1},
    {"kKeyC", 2},
    {"kKeyD", 3},
    {"kKeyE", 4},
    {"kKeyF", 5},
    {"kKeyG", 6},
    {"kKeyH", 7},
    {"kKeyI", 8},
    {"kKeyJ", 9},
    {"kKeyK", 10},
    {"kKeyL", 11},
    {"kKeyM", 12},
    {"kKeyN", 13},
    {"kKeyO", 14},
    {"kKeyP", 15},
    {"kKeyQ", 16},
    {"kKeyR", 17},
    {"kKeyS", 18},
    {"kKeyT", 19},
    {"kKeyU", 20},
    {"kKeyV", 21},
    {"kKeyW", 22},
    {"kKeyX", 23},
    {"kKeyY", 24},
    {"kKeyZ", 25},
    {"kKeyF1", 44},
    {"kKeyF2", 45},
    {"kKeyF3", 46},
    {"kKeyF4", 47},
    {"kKeyF5", 48},
    {"kKeyF6", 49},
    {"kKeyF7", 50},
    {"kKeyF8", 51},
    {"kKeyF9", 52},
    {"kKeyF10", 53},
    {"kKeyF11", 54},
    {"kKeyF12", 55},
    {"kKey0", 56},
    {"kKey1", 57},
    {"kKey2", 58},
    {"kKey3", 59},
    {"kKey4", 60},
    {"kKey5", 61},
    {"kKey6", 62},
    {"kKey7", 63},
    {"kKey8", 64},
    {"kKey9", 65},
};

// Catches an entry lost or doubled while editing the list. Values cannot serve as a check of their
// own, as they repeat between groups (kKeyA, kJoypadTypeNone and kEventTypeOnMouseMove are all 0)
// and leave gaps (there is no event type 3).
static_assert(std::size(kInputConstants) == 110);

// The first result of each device row when it does nothing.
const char* NeutralAnswer(const DocumentedScriptPackageRow& row)
{
    // A std::string makes the comparisons below compare characters; == on two char pointers would
    // compare addresses.
    const std::string results = row.sResults;
    if (results == "kType")
        return "0";
    // A bOK row reports false. For the remaining rows the answer is the text that Values builds
    // when a call returns nothing.
    return results == "bOK" ? "false" : "";
}

// Adds a virtual joypad to the scripted fixture. Tests plug it in themselves, so the others start
// without one.
class InputPackage : public ScriptedInputFixture
{
protected:
    // The joypad goes before the base fixture shuts down, while the input setup it is plugged into
    // still exists. This also runs after tests that plugged nothing in, so Unplug has to cope with
    // that.
    void TearDown() override
    {
        oJoypad.Unplug();
        ScriptedInputFixture::TearDown();
    }

    // Lets the table test read as evaluating expressions; several separated by commas come back as
    // one text with spaces between them.
    std::string Eval(const std::string& expression) { return Values(expression); }

    // Keeps the rumble requests it receives in aRumbles, which is how the tests see a vibration
    // from the joypad's side.
    VirtualJoypad oJoypad;
};

TEST_F(InputPackage, TablesHoldTheNineRowsAndTheConstantsInOrder)
{
    // The shared check does not know this fixture, so it is handed a function that runs an
    // expression in the game's Lua stack.
    ExpectDocumentedRows({&oAIScriptAPI_Input, kInputRows, std::size(kInputRows)},
                         [this](const std::string& expression) { return Eval(expression); });
    // An assertion that stops the test, because the loop runs to the package's count and would
    // read past the end of kInputConstants if that were larger.
    ASSERT_EQ(oAIScriptAPI_Input.GetConstantsCount(), std::size(kInputConstants));
    for (uint32_t i = 0; i < oAIScriptAPI_Input.GetConstantsCount(); ++i)
    {
        const ScriptAPIPackage::ConstantDesc* row = oAIScriptAPI_Input.GetConstantAt(i);
        EXPECT_STREQ(row->pName, kInputConstants[i].sName) << i;
        EXPECT_EQ(row->iType, ScriptAPIPackage::kConstantTypeNumber) << row->pName;
        EXPECT_EQ(row->fNumber, kInputConstants[i].fValue) << row->pName;
        // Reads the constant once more through Lua, so the table that scripts see is checked and
        // not just its C++ description. The int conversion gives "36", as Lua prints it, where a
        // float would give "36.000000".
        EXPECT_EQ(Eval(std::string("input.") + kInputConstants[i].sName),
                  std::to_string(int(kInputConstants[i].fValue)))
            << kInputConstants[i].sName;
    }
    // Key codes are the input device's own.
    EXPECT_EQ(Eval("input.kKeyA, input.kKeyBackspace, input.kKeyLAlt, input.kKeySpace"), "0 76 112 36");
    EXPECT_EQ(INPDevice::kKeySpace, 36);
    EXPECT_EQ(Eval("input.kJoypadButtonPSPR, input.kEventTypeOnKeyboardKeyDown, input.kCurrentUser"), "6 4 255");
    // The hud package's arrow keys are other constants of the same names.
    EXPECT_EQ(Eval("hud.kKeyUp, input.kKeyUp"), "0 30");
}

// Script API's sweep: the device rows given anything but a local user's handle answer
// their neutral result and leave the device as it was.
TEST_F(InputPackage, DeviceRowsOfAnythingButALocalUserDoNothing)
{
    // Eight device rows, six users and three values make 144 calls.
    for (const DocumentedScriptPackageRow& row : kInputRows)
    {
        // bindEvent does not act on the input device, so this sweep leaves it out.
        if (row.iFlags != 0)
            continue;
        // "remote" is the telling case: a valid handle of an existing user who is not local. The
        // others are not handles of a user at all.
        for (const char* user : {"nil", "7", "'text'", "{ }", "print", "remote"})
            for (const char* value : {"1", "true", "0.5"})
            {
                // The value is repeated to fill the longest parameter list; rows with fewer
                // parameters are given more than they use.
                const std::string call = std::string("input.") + row.sName + " ( " + user + ", " + value + ", " +
                                         value + ", " + value + " )";
                EXPECT_EQ(Values(call), NeutralAnswer(row)) << call;
            }
    }
    EXPECT_FALSE(pInput->IsVirtualMouseHandled());
    // Position and buttons are stored even while the virtual mouse is off and show up once it is
    // on. Switching it on here would reveal a position of (1, 1) or a pressed button left by a
    // refused call.
    pInput->EnableVirtualMouseHandling();
    EXPECT_EQ(pInput->GetMousePos(), Vector2(0.0f, 0.0f));
    EXPECT_FALSE(pInput->IsMouseLButtonDown());
    EXPECT_FALSE(pInput->IsMouseRButtonDown());
    pInput->DisableVirtualMouseHandling();
}

TEST_F(InputPackage, TheVirtualMouseRowsDriveTheDevicesVirtualMouse)
{
    // Multi-touch cannot be switched on for this device, so the row answers false; switching it
    // off succeeds.
    EXPECT_EQ(Values("input.enableMultiTouch ( me, true )"), "false");
    EXPECT_EQ(Values("input.enableMultiTouch ( me, false )"), "true");
    EXPECT_FALSE(pInput->IsMultiTouchHandled());

    // Stored while the virtual mouse is off; pointer space, not percent.
    EXPECT_EQ(Values("input.setVirtualMousePosition ( me, 50, 50 )"), "");
    EXPECT_EQ(Values("input.setVirtualMouseButtonDown ( me, 1, true )"), "");
    EXPECT_FALSE(pInput->IsVirtualMouseHandled());
    EXPECT_EQ(Values("input.enableVirtualMouse ( me, true )"), "true");
    ASSERT_TRUE(pInput->IsVirtualMouseHandled());
    // The position and the button set before enabling appear now. Button 1 is the right one.
    EXPECT_EQ(pInput->GetMousePos(), Vector2(50.0f, 50.0f));
    EXPECT_TRUE(pInput->IsMouseRButtonDown());
    EXPECT_FALSE(pInput->IsMouseLButtonDown());
    EXPECT_FALSE(pInput->IsMouseMButtonDown());

    // The button number is its low 8 bits: 256 is the left button.
    Values("input.setVirtualMouseButtonDown ( me, 256, true )");
    // Releasing the right button must leave the left one down, so the buttons are kept apart.
    Values("input.setVirtualMouseButtonDown ( me, 1, false )");
    EXPECT_TRUE(pInput->IsMouseLButtonDown());
    EXPECT_FALSE(pInput->IsMouseRButtonDown());

    // The HUD's pass reads the pointer from it.
    Values("input.setVirtualMousePosition ( me, 0.5, -0.25 )");
    // The pointer reaches the HUD tree during a frame, so the cursor is checked after one. The
    // numbers arrive unchanged, negative ones included.
    Frame();
    EXPECT_EQ(pTree->vCursorPosition, Vector2(0.5f, -0.25f));

    EXPECT_EQ(Values("input.enableVirtualMouse ( me, false )"), "true");
    EXPECT_FALSE(pInput->IsVirtualMouseHandled());
    // The left button was never released by the script, yet it no longer counts once the virtual
    // mouse is off.
    EXPECT_FALSE(pInput->IsMouseLButtonDown());
}

// A joypad that is known but has no extras: the rows accept it without an error and leave the
// device's state alone.
TEST_F(InputPackage, AVirtualGamepadIsAStandardJoypadWithoutForceFeedback)
{
    // Nothing is plugged in yet, so the type is kJoypadTypeNone.
    EXPECT_EQ(Values("input.getJoypadType ( me, 0 )"), "0");
    oJoypad.Plug(0x1234, 0x0001, 20);
    ASSERT_TRUE(pInput->EnableJoypadHandling());
    // The joypad is asked for after an update of the device, which follows plugging it in and
    // enabling joypads.
    pInput->Update();
    EXPECT_EQ(Values("input.getJoypadType ( me, 0 ), input.getJoypadType ( me, 1 )"), "1 0");
    // The joypad number is cut to its low 8 bits, so 256 means joypad 0. A remote user gets 0
    // although the joypad is there.
    EXPECT_EQ(Values("input.getJoypadType ( me, 256 ), input.getJoypadType ( remote, 0 )"), "1 0");
    // Nothing is stored for a joypad without force feedback; the sensor switches act
    // on a Wii Remote only.
    EXPECT_EQ(Values("input.setJoypadVibrationsMagnitude ( me, 0, 7 )"), "");
    EXPECT_EQ(pInput->GetForceFeedbackMagnitude(0), 0.0f);
    EXPECT_EQ(Values("input.enableJoypadMotionSensors ( me, 0, true )"), "");
    EXPECT_EQ(Values("input.enableJoypadIRMotionSensors ( me, 0, true )"), "");
    // Another update gives a wrongly stored magnitude or sensor switch the chance to show before
    // the checks below.
    pInput->Update();
    EXPECT_EQ(pInput->GetJoypadAxis(0, 0), Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(oJoypad.aRumbles.empty());
}

TEST_F(InputPackage, TheVibrationMagnitudeIsClampedAndStoredForAJoypadWithForceFeedback)
{
    // The Wii Remote's ids: SDL's remote, which has force feedback.
    oJoypad.Plug(0x057E, 0x0306, 15);
    pInput->EnableJoypadHandling();
    pInput->Update();
    // The cases below need force feedback, so the test stops here if the joypad was not taken for
    // a Wii Remote.
    ASSERT_EQ(Values("input.getJoypadType ( me, 0 )"), "2");

    // Magnitudes are limited to -1 to 1: 7 is stored as 1 and -3 as -1. The cases run in order on
    // one joypad: 'x' must bring the 0.75 before it down to 0, and the last one leaves 1.0 for the
    // checks after the loop.
    const struct
    {
        const char* sArguments;
        float fStored;
    } cases[] = {
        {"0, 7", 1.0f},     {"0, -3", -1.0f},    {"0, 0.25", 0.25f}, {"0, -1", -1.0f},
        {"256, 0.75", 0.75f}, {"0, 'x'", 0.0f}, {"0, 1", 1.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Values(std::string("input.setJoypadVibrationsMagnitude ( me, ") + c.sArguments + " )"), "");
        EXPECT_EQ(pInput->GetForceFeedbackMagnitude(0), c.fStored) << c.sArguments;
    }
    // A magnitude above 0.5 in size makes the remote vibrate at the next update.
    pInput->Update();
    ASSERT_FALSE(oJoypad.aRumbles.empty());
    // Both motors at full strength, the largest 16-bit value.
    EXPECT_EQ(oJoypad.aRumbles.back(), (std::pair<Uint16, Uint16>{0xFFFF, 0xFFFF}));
    // Other joypads have none; a remote user changes nothing.
    Values("input.setJoypadVibrationsMagnitude ( me, 1, 0.5 )");
    Values("input.setJoypadVibrationsMagnitude ( remote, 0, 0.5 )");
    // Joypad 1 does not exist, so its magnitude stays 0. Joypad 0 still has the 1.0 from the last
    // case and not the 0.5 sent for the remote user.
    EXPECT_EQ(pInput->GetForceFeedbackMagnitude(1), 0.0f);
    EXPECT_EQ(pInput->GetForceFeedbackMagnitude(0), 1.0f);
}

// Follows one key through press, hold, release and a second press, counting the handler's calls
// after each frame.
TEST_F(InputPackage, ABoundKeyRunsTheUsersHandlerOncePerBindingInEachFrameItGoesDown)
{
    // Kept in a variable because the same binding is made a second time at the end.
    const std::string bind =
        "input.bindEvent ( me, input.kEventTypeOnKeyboardKeyDown, input.kKeySpace, input.kCurrentUser, 'Pad' )";
    ASSERT_EQ(Values(bind), "");
    ASSERT_EQ(pTree->aInputEventMappings.GetCount(), 1u);
    // The event kind sits in the top 8 bits and the filter below it: kind 4 and key 36 give
    // 0x04000024.
    EXPECT_EQ(pTree->aInputEventMappings[0].iKey, 4u << 24 | 36u);
    // kCurrentUser, the user's own models.
    EXPECT_EQ(pTree->aInputEventMappings[0].iDestination, 255u);

    PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    Frame();
    // Only bound events reach the models once a binding exists.
    EXPECT_EQ(oCalls.Names(), (Names{"onKeyboardKeyDown"}));
    EXPECT_EQ(oCalls.Arguments("onKeyboardKeyDown"), (Names{"number:36"}));
    // The key is still held. Going down is the event, so a frame without a new press calls
    // nothing.
    Frame();
    EXPECT_EQ(oCalls.Names(), Names{});
    // Neither of these may call the handler: the release is another kind of event than the one
    // bound, and B is not the bound key. The release is also needed for the next press of the
    // space key to count as one.
    PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
    PushKey(SDL_SCANCODE_B, SDLK_b, true);
    Frame();
    EXPECT_EQ(oCalls.Names(), Names{});

    // Two equal bindings: two messages for each press.
    ASSERT_EQ(Values(bind), "");
    PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    Frame();
    // Equal bindings are not merged, so a script that binds again without need gets its handler
    // called twice.
    EXPECT_EQ(oCalls.Arguments("onKeyboardKeyDown"), (Names{"number:36", "number:36"}));
}

TEST_F(InputPackage, OnlyTheThreeDestinationsForwardAndTheMainObjectGetsAnObjectEvent)
{
    // Destination 2, a model the user has not, a kind above 255 (which must not wrap
    // onto 4) and a nil model name are stored but never forward.
    for (const char* binding : {"4, 36, 2, 'Pad'", "4, 36, 255, 'Other'", "260, 36, 255, 'Pad'", "4, 36, 255, nil"})
        EXPECT_EQ(Values(std::string("input.bindEvent ( me, ") + binding + " )"), "") << binding;
    // All four were stored, so the silence below comes from the forwarding and not from a refused
    // binding.
    ASSERT_EQ(pTree->aInputEventMappings.GetCount(), 4u);
    EXPECT_STREQ(pTree->aInputEventMappings[3].sAIModelName.GetBuffer(), "");
    // Kind 260 is limited to 255. Keeping its low 8 bits would give 260 - 256 = 4, the key down
    // event, and the handler would run.
    EXPECT_EQ(pTree->aInputEventMappings[2].iKey >> 24, 255u);
    PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    Frame();
    EXPECT_EQ(oCalls.Names(), Names{});
    // The key has to come up first, or the press further down would not be a new one.
    PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
    Frame();

    // The user's main object with its own instance of the model.
    Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_NE(object, nullptr);
    object->SetStatus(Object::kStatusActive);
    // The object needs a controller before it can be given a model instance of its own.
    ASSERT_TRUE(object->CreateAIController());
    object->GetAIController()->AddAIInstance(pPad);
    // The destination is looked up through the user, so the object has to be the main object by
    // the time the key goes down.
    pUser->SetMainObject(object);
    Values("input.bindEvent ( me, input.kEventTypeOnKeyboardKeyDown, input.kKeySpace, input.kCurrentUserMainObject, "
           "'Pad' )");
    PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    Frame();
    // Exactly one call: the four earlier bindings are still in place and still forward nothing.
    // The test stops otherwise, since the next line reads the first call.
    ASSERT_EQ(oCalls.Names(), (Names{"onKeyboardKeyDown"}));
    // The user has an instance of the same model, so the name alone would not show who was called;
    // the instance must be the object's.
    EXPECT_EQ(oCalls.aCalls[0].pInstance, object->GetAIController()->GetAIInstanceAt(0));
    EXPECT_EQ(oCalls.Arguments("onKeyboardKeyDown"), (Names{"number:36"}));
    // Takes the object out of the user again before the fixture is torn down.
    pUser->SetMainObject(nullptr);
}

// The handler's nine arguments are the button, the pointer's x and y, and three numbers each for
// the ray's origin and direction.
TEST_F(InputPackage, ABoundLeftPressGivesTheButtonThePointerAndTheRay)
{
    // The filter is not read for pointer events.
    Values("input.bindEvent ( me, input.kEventTypeOnMouseButtonDown, 99, input.kCurrentUser, 'Pad' )");
    // The pointer is brought to its place with the button up, so the next frame differs by the
    // press alone. The move is not bound and calls nothing.
    Pointer(0.5f, -0.25f, false);
    Frame();
    EXPECT_EQ(oCalls.Names(), Names{});
    Pointer(0.5f, -0.25f, true);
    // The press arrives although the binding's filter is 99 and the left button is 0.
    Frame();
    // No camera: the ray's origin and direction are zero.
    EXPECT_EQ(oCalls.Arguments("onMouseButtonDown"),
              (Names{"number:0 number:0.5 number:-0.25 number:0 number:0 number:0 number:0 number:0 number:0"}));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
