/*
 * Lets Lua scripts control joypads, multi-touch and a virtual mouse, and bind input events to a
 * target. The device rows use the user handle in argument 1 as a gate and then act on the kernel's
 * one input device, so two users' scripts change the same device state. bindEvent takes another
 * path and hands its mapping to the current user's HUD tree. When no device is available, rows
 * without a result do nothing and the others answer 0 or false. The two arrays list the functions
 * and the constants that scripts see, and the count methods leave out their closing rows.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Input.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

AIScriptAPI_Input oAIScriptAPI_Input;

namespace
{
using Helper = AIScriptAPIHelper;

// The input device for a row whose hUser (argument 1) names a local user; null for any
// other handle. The rows change the one device, not a state of that user.
INPDevice* InputDeviceForUser(lua_State* L)
{
    // The user is looked up only to see that it exists. The device pointer is passed on untested,
    // so one null test in the caller covers both a handle that names no local user and a kernel
    // without a device.
    return AIScriptAPI_HUDSupport::GetLocalUser(L, 1) ? Kernel::GetInstance()->GetINPDevice() : nullptr;
}

// A joypad or button number: the low 8 bits of the signed conversion.
uint8_t ReadInputIndex(lua_State* L, int index)
{
    // Numbers wrap and are not limited: 256 gives 0, and -1 gives 255. The step through uint32_t
    // turns a negative number into its bit pattern before the mask is applied.
    return static_cast<uint8_t>(static_cast<uint32_t>(Helper::ReadSigned(L, index)) & 0xFF);
}
} // namespace

int AIScriptAPI_Input_setJoypadVibrationsMagnitude(lua_State* L)
{
    INPDevice* device = InputDeviceForUser(L);
    if (!device)
        return 0;
    float magnitude = Helper::ReadFloat(L, 3);
    // Written as a negated > so that a NaN, for which every ordering test is false, ends as -1 and
    // does not reach the device. Other values are limited to -1 to 1: 0.5 stays 0.5, 3 becomes 1
    // and -2 becomes -1.
    if (!(magnitude > -1.0f))
        magnitude = -1.0f;
    else if (magnitude > 1.0f)
        magnitude = 1.0f;
    device->SetForceFeedbackMagnitude(ReadInputIndex(L, 2), magnitude);
    return 0;
}

int AIScriptAPI_Input_getJoypadType(lua_State* L)
{
    const INPDevice* device = InputDeviceForUser(L);
    // The type goes to the script as a number, to be compared with the kJoypadType constants. The
    // 0 given when there is no device equals kJoypadTypeNone, so a script sees a bad user handle
    // as an absent joypad.
    return Helper::PushNumber(L, device ? static_cast<float>(device->GetJoypadType(ReadInputIndex(L, 2))) : 0.0f);
}

// Argument 2 is the joypad and argument 3 the switch. There is no result, so a script is not told
// when the user handle led to no device.
int AIScriptAPI_Input_enableJoypadMotionSensors(lua_State* L)
{
    if (INPDevice* device = InputDeviceForUser(L))
        device->EnableJoypadMotionSensors(ReadInputIndex(L, 2), Helper::ReadBoolean(L, 3));
    return 0;
}

// Works like enableJoypadMotionSensors but reaches a separate switch on the device, so turning one
// kind of sensor on or off takes its own call.
int AIScriptAPI_Input_enableJoypadIRMotionSensors(lua_State* L)
{
    if (INPDevice* device = InputDeviceForUser(L))
        device->EnableJoypadIRMotionSensors(ReadInputIndex(L, 2), Helper::ReadBoolean(L, 3));
    return 0;
}

int AIScriptAPI_Input_enableMultiTouch(lua_State* L)
{
    INPDevice* device = InputDeviceForUser(L);
    if (!device)
        return Helper::PushBoolean(L, false);
    // Switching on can fail, so the device's answer goes back to the script. Switching off is
    // reported as done without a check.
    if (Helper::ReadBoolean(L, 2))
        return Helper::PushBoolean(L, device->EnableMultiTouchHandling());
    device->DisableMultiTouchHandling();
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_Input_enableVirtualMouse(lua_State* L)
{
    INPDevice* device = InputDeviceForUser(L);
    // False here means that there was no device to ask. Further down it can also mean that the
    // device would not switch the virtual mouse on, and the script cannot tell the two apart.
    if (!device)
        return Helper::PushBoolean(L, false);
    if (Helper::ReadBoolean(L, 2))
        return Helper::PushBoolean(L, device->EnableVirtualMouseHandling());
    device->DisableVirtualMouseHandling();
    return Helper::PushBoolean(L, true);
}

// The coordinates are passed on as the script gives them, with no limit applied here: 1.5 reaches
// the device as 1.5. The call does not switch the virtual mouse on; that is left to
// enableVirtualMouse.
int AIScriptAPI_Input_setVirtualMousePosition(lua_State* L)
{
    // In the device's pointer space (-1..1, y up), not in percent.
    if (INPDevice* device = InputDeviceForUser(L))
        device->SetVirtualMousePos(Vector2{Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3)});
    return 0;
}

// One call sets one state, so a script makes a left click with two calls for button 0, first with
// true and then with false. A button left down stays so as far as this row is concerned, since
// nothing here releases it later.
int AIScriptAPI_Input_setVirtualMouseButtonDown(lua_State* L)
{
    if (INPDevice* device = InputDeviceForUser(L))
        device->SetVirtualMouseButtonState(ReadInputIndex(L, 2), Helper::ReadBoolean(L, 3));
    return 0;
}

int AIScriptAPI_Input_bindEvent(lua_State* L)
{
    // Argument 1 is not read: the mapping goes to the tree of the current user, whichever handle
    // the script passes. Without such a tree the call is dropped, and the script gets no sign of
    // it.
    HUDTree* tree = AIScriptAPI_HUDSupport::GetCurrentUserTree();
    if (!tree)
        return 0;
    // The kind fills the mapping's top 8 bits: a larger number is kept as 255, a kind
    // that never fires, rather than wrapping onto a kind that does.
    const uint32_t kind = Helper::ReadUnsigned(L, 2);
    // Kind 7 passes through as kEventTypeOnJoypadButtonDown, while 300 is kept as 255 where plain
    // truncation would have given 44. The filter and the target from arguments 3 and 4 are handed
    // over as read, and argument 5 becomes the name of the AI model.
    tree->ForwardInputEvent(static_cast<HUDTree::InputEventType>(kind > 0xFF ? 0xFF : kind), Helper::ReadUnsigned(L, 3),
                            Helper::ReadUnsigned(L, 4), String(Helper::ReadString(L, 5)));
    return 0;
}

// Each table ends with a row of zeros. Rows stand in registration order.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Input::_aTheFunctions[] = {
    {"setJoypadVibrationsMagnitude", AIScriptAPI_Input_setJoypadVibrationsMagnitude, "", "hUser, nJoypad, nMagnitude",
     "Sets how strongly a joypad vibrates, -1 to 1.", 0},
    {"getJoypadType", AIScriptAPI_Input_getJoypadType, "kType", "hUser, nJoypad", "Returns the type of a joypad.", 0},
    {"enableJoypadMotionSensors", AIScriptAPI_Input_enableJoypadMotionSensors, "", "hUser, nJoypad, bEnable",
     "Switches the motion sensors of a joypad on or off.", 0},
    {"enableJoypadIRMotionSensors", AIScriptAPI_Input_enableJoypadIRMotionSensors, "", "hUser, nJoypad, bEnable",
     "Switches the infrared sensors of a joypad on or off.", 0},
    {"enableMultiTouch", AIScriptAPI_Input_enableMultiTouch, "bOK", "hUser, bEnable",
     "Switches multi-touch input on or off; whether that was done.", 0},
    {"enableVirtualMouse", AIScriptAPI_Input_enableVirtualMouse, "bOK", "hUser, bEnable",
     "Makes the pointer follow a mouse driven by scripts, or the real one again; whether that was done.", 0},
    {"setVirtualMousePosition", AIScriptAPI_Input_setVirtualMousePosition, "", "hUser, x, y",
     "Moves the virtual mouse, -1 to 1 on each axis, y up.", 0},
    {"setVirtualMouseButtonDown", AIScriptAPI_Input_setVirtualMouseButtonDown, "", "hUser, nButton, bDown",
     "Presses or releases a button of the virtual mouse: 0 left, 1 right, 2 middle.", 0},
    {"bindEvent", AIScriptAPI_Input_bindEvent, "", "hUser, kEventType, kEventFilter, kDstObjectOrUser, sDstAIModel", "",
     kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The groups reuse the same numbers, so a constant has meaning only for the parameter or result it
// belongs to: kEventTypeOnMouseMove, kJoypadButtonWiimoteA, kJoypadButtonPSPCross and kKeyA are
// all 0. The numbering has gaps that must not be closed up, as there is no event type 3 and no PSP
// button 5. Event types reach HUDTree::InputEventType by a plain cast, so they have to keep the
// values of that enum. Letters run from 0 for A to 25 for Z, and the digits from 56 for 0 to 65
// for 9.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Input::_aTheConstants[] = {
    {"kJoypadTypeNone", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kJoypadTypeStandard", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kJoypadTypeWiimote", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kJoypadTypeIPhone", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kJoypadTypePSP", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kJoypadButtonWiimoteA", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kJoypadButtonWiimoteB", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kJoypadButtonWiimoteOne", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kJoypadButtonWiimoteTwo", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kJoypadButtonWiimoteMinus", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kJoypadButtonWiimoteHome", kConstantTypeNumber, 5.0f, nullptr, 0},
    {"kJoypadButtonWiimotePlus", kConstantTypeNumber, 6.0f, nullptr, 0},
    {"kJoypadButtonWiimoteUp", kConstantTypeNumber, 7.0f, nullptr, 0},
    {"kJoypadButtonWiimoteDown", kConstantTypeNumber, 8.0f, nullptr, 0},
    {"kJoypadButtonWiimoteLeft", kConstantTypeNumber, 9.0f, nullptr, 0},
    {"kJoypadButtonWiimoteRight", kConstantTypeNumber, 10.0f, nullptr, 0},
    {"kJoypadButtonWiimoteZ", kConstantTypeNumber, 11.0f, nullptr, 0},
    {"kJoypadButtonWiimoteC", kConstantTypeNumber, 12.0f, nullptr, 0},
    {"kJoypadButtonPSPCross", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kJoypadButtonPSPTriangle", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kJoypadButtonPSPSquare", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kJoypadButtonPSPCircle", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kJoypadButtonPSPL", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kJoypadButtonPSPR", kConstantTypeNumber, 6.0f, nullptr, 0},
    {"kJoypadButtonPSPUp", kConstantTypeNumber, 7.0f, nullptr, 0},
    {"kJoypadButtonPSPDown", kConstantTypeNumber, 8.0f, nullptr, 0},
    {"kJoypadButtonPSPLeft", kConstantTypeNumber, 9.0f, nullptr, 0},
    {"kJoypadButtonPSPRight", kConstantTypeNumber, 10.0f, nullptr, 0},
    {"kJoypadButtonPSPSelect", kConstantTypeNumber, 11.0f, nullptr, 0},
    {"kJoypadButtonPSPStart", kConstantTypeNumber, 12.0f, nullptr, 0},
    {"kEventTypeOnMouseMove", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kEventTypeOnMouseButtonDown", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kEventTypeOnMouseButtonUp", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kEventTypeOnKeyboardKeyDown", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kEventTypeOnKeyboardKeyUp", kConstantTypeNumber, 5.0f, nullptr, 0},
    {"kEventTypeOnJoypadStickMove", kConstantTypeNumber, 6.0f, nullptr, 0},
    {"kEventTypeOnJoypadButtonDown", kConstantTypeNumber, 7.0f, nullptr, 0},
    {"kEventTypeOnJoypadButtonUp", kConstantTypeNumber, 8.0f, nullptr, 0},
    {"kCurrentUserMainCamera", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kCurrentUserMainObject", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kCurrentUser", kConstantTypeNumber, 255.0f, nullptr, 0},
    {"kKeyUp", kConstantTypeNumber, 30.0f, nullptr, 0},
    {"kKeyDown", kConstantTypeNumber, 31.0f, nullptr, 0},
    {"kKeyRight", kConstantTypeNumber, 32.0f, nullptr, 0},
    {"kKeyLeft", kConstantTypeNumber, 33.0f, nullptr, 0},
    {"kKeySpace", kConstantTypeNumber, 36.0f, nullptr, 0},
    {"kKeyReturn", kConstantTypeNumber, 35.0f, nullptr, 0},
    {"kKeyEscape", kConstantTypeNumber, 34.0f, nullptr, 0},
    {"kKeyTab", kConstantTypeNumber, 43.0f, nullptr, 0},
    {"kKeyLControl", kConstantTypeNumber, 26.0f, nullptr, 0},
    {"kKeyRControl", kConstantTypeNumber, 27.0f, nullptr, 0},
    {"kKeyLShift", kConstantTypeNumber, 28.0f, nullptr, 0},
    {"kKeyRShift", kConstantTypeNumber, 29.0f, nullptr, 0},
    {"kKeyLAlt", kConstantTypeNumber, 112.0f, nullptr, 0},
    {"kKeyRAlt", kConstantTypeNumber, 113.0f, nullptr, 0},
    {"kKeyPageUp", kConstantTypeNumber, 37.0f, nullptr, 0},
    {"kKeyPageDown", kConstantTypeNumber, 38.0f, nullptr, 0},
    {"kKeyHome", kConstantTypeNumber, 39.0f, nullptr, 0},
    {"kKeyEnd", kConstantTypeNumber, 40.0f, nullptr, 0},
    {"kKeyInsert", kConstantTypeNumber, 41.0f, nullptr, 0},
    {"kKeyDelete", kConstantTypeNumber, 42.0f, nullptr, 0},
    {"kKeyBackspace", kConstantTypeNumber, 76.0f, nullptr, 0},
    {"kKeyA", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kKeyB", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kKeyC", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kKeyD", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kKeyE", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kKeyF", kConstantTypeNumber, 5.0f, nullptr, 0},
    {"kKeyG", kConstantTypeNumber, 6.0f, nullptr, 0},
    {"kKeyH", kConstantTypeNumber, 7.0f, nullptr, 0},
    {"kKeyI", kConstantTypeNumber, 8.0f, nullptr, 0},
    {"kKeyJ", kConstantTypeNumber, 9.0f, nullptr, 0},
    {"kKeyK", kConstantTypeNumber, 10.0f, nullptr, 0},
    {"kKeyL", kConstantTypeNumber, 11.0f, nullptr, 0},
    {"kKeyM", kConstantTypeNumber, 12.0f, nullptr, 0},
    {"kKeyN", kConstantTypeNumber, 13.0f, nullptr, 0},
    {"kKeyO", kConstantTypeNumber, 14.0f, nullptr, 0},
    {"kKeyP", kConstantTypeNumber, 15.0f, nullptr, 0},
    {"kKeyQ", kConstantTypeNumber, 16.0f, nullptr, 0},
    {"kKeyR", kConstantTypeNumber, 17.0f, nullptr, 0},
    {"kKeyS", kConstantTypeNumber, 18.0f, nullptr, 0},
    {"kKeyT", kConstantTypeNumber, 19.0f, nullptr, 0},
    {"kKeyU", kConstantTypeNumber, 20.0f, nullptr, 0},
    {"kKeyV", kConstantTypeNumber, 21.0f, nullptr, 0},
    {"kKeyW", kConstantTypeNumber, 22.0f, nullptr, 0},
    {"kKeyX", kConstantTypeNumber, 23.0f, nullptr, 0},
    {"kKeyY", kConstantTypeNumber, 24.0f, nullptr, 0},
    {"kKeyZ", kConstantTypeNumber, 25.0f, nullptr, 0},
    {"kKeyF1", kConstantTypeNumber, 44.0f, nullptr, 0},
    {"kKeyF2", kConstantTypeNumber, 45.0f, nullptr, 0},
    {"kKeyF3", kConstantTypeNumber, 46.0f, nullptr, 0},
    {"kKeyF4", kConstantTypeNumber, 47.0f, nullptr, 0},
    {"kKeyF5", kConstantTypeNumber, 48.0f, nullptr, 0},
    {"kKeyF6", kConstantTypeNumber, 49.0f, nullptr, 0},
    {"kKeyF7", kConstantTypeNumber, 50.0f, nullptr, 0},
    {"kKeyF8", kConstantTypeNumber, 51.0f, nullptr, 0},
    {"kKeyF9", kConstantTypeNumber, 52.0f, nullptr, 0},
    {"kKeyF10", kConstantTypeNumber, 53.0f, nullptr, 0},
    {"kKeyF11", kConstantTypeNumber, 54.0f, nullptr, 0},
    {"kKeyF12", kConstantTypeNumber, 55.0f, nullptr, 0},
    {"kKey0", kConstantTypeNumber, 56.0f, nullptr, 0},
    {"kKey1", kConstantTypeNumber, 57.0f, nullptr, 0},
    {"kKey2", kConstantTypeNumber, 58.0f, nullptr, 0},
    {"kKey3", kConstantTypeNumber, 59.0f, nullptr, 0},
    {"kKey4", kConstantTypeNumber, 60.0f, nullptr, 0},
    {"kKey5", kConstantTypeNumber, 61.0f, nullptr, 0},
    {"kKey6", kConstantTypeNumber, 62.0f, nullptr, 0},
    {"kKey7", kConstantTypeNumber, 63.0f, nullptr, 0},
    {"kKey8", kConstantTypeNumber, 64.0f, nullptr, 0},
    {"kKey9", kConstantTypeNumber, 65.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Takes the size from the array itself, so a row added to the table is counted without a change
// here.
uint32_t AIScriptAPI_Input::GetFunctionsCount() const
{
    // The closing row of zeros is not a function: 10 rows give 9. Removing that row from the table
    // would make this count drop the last real function.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// The division works because the array is defined in this file with its full size known. Through a
// pointer, sizeof would measure the pointer and give a wrong count.
uint32_t AIScriptAPI_Input::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
