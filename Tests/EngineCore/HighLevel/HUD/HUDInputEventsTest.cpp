// The HUD's input snapshot and the input events it sends to the user's AI models.
#include "HUDInputSupport.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;
using HUDInputEvents = HUDInputFixture;

// The B key's code.
constexpr unsigned int kKeyB = INPDevice::kKeyA + 1;

// The refresh compares key states, so only a change between two frames gives an event. oCalls
// holds the calls of the latest Frame() alone, and reading it does not empty it, unlike Started().
// The argument is the key code: B is kKeyA + 1, which is 1.
TEST_F(HUDInputEvents, AKeyHeldGivesOneDownAndOneUp)
{
    PushKey(SDL_SCANCODE_B, SDLK_b, true);
    Frame();
    EXPECT_EQ(oCalls.Arguments("onKeyboardKeyDown"), (Names{"number:1"}));
    for (int frame = 0; frame < 2; ++frame)
    {
        Frame();
        EXPECT_EQ(oCalls.Names(), Names{}) << frame;
    }
    PushKey(SDL_SCANCODE_B, SDLK_b, false);
    Frame();
    EXPECT_EQ(oCalls.Arguments("onKeyboardKeyUp"), (Names{"number:1"}));
    EXPECT_EQ(oCalls.Names(), (Names{"onKeyboardKeyUp"}));

    // Down and up between two refreshes: nothing.
    PushKey(SDL_SCANCODE_C, SDLK_c, true);
    PushKey(SDL_SCANCODE_C, SDLK_c, false);
    Frame();
    EXPECT_EQ(oCalls.Names(), Names{});
}

TEST_F(HUDInputEvents, MouseEventsCarryThePointerAndTheRay)
{
    // Gives the next move a known starting point; the calls of this frame are not looked at.
    Pointer(0.25f, -0.5f, false);
    Frame();
    Pointer(0.5f, 0.5f, true);
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onMouseMove", "onMouseButtonDown"}));
    // No camera: the ray is still zero, its direction the zero vector.
    EXPECT_EQ(oCalls.Arguments("onMouseMove"),
              (Names{"number:0.5 number:0.5 number:0.25 number:1 number:0 number:0 number:0 number:0 number:0 "
                     "number:0"}));
    // Button number first, then the position and the same six numbers of the ray; there is no
    // change of position here.
    EXPECT_EQ(oCalls.Arguments("onMouseButtonDown"),
              (Names{"number:0 number:0.5 number:0.5 number:0 number:0 number:0 number:0 number:0 number:0"}));
}

TEST_F(HUDInputEvents, TheWheelIsForwardedWithItsSign)
{
    pInput->DisableVirtualMouseHandling();
    PushWheel(1);
    Frame();
    EXPECT_EQ(oCalls.Arguments("onMouseWheel"), (Names{"number:1"}));
    PushWheel(-1);
    Frame();
    // Only the new step is sent: a sum of both would be 0.
    EXPECT_EQ(oCalls.Arguments("onMouseWheel"), (Names{"number:-1"}));
}

TEST_F(HUDInputEvents, AJumpMadeBySetCursorPositionIsNoMove)
{
    pInput->SetMousePos({0.0f, 0.0f});
    // Two frames let the pointer come to rest, so that no move is pending when the jump is made.
    Frame();
    Frame();
    ASSERT_EQ(oCalls.Names(), Names{});
    // The cursor jumps, but the position that moves are measured from goes with it, so the next
    // refresh finds no difference.
    pTree->SetCursorPosition({0.5f, 0.5f});
    Frame();
    EXPECT_EQ(oCalls.Names(), Names{});
    EXPECT_NEAR(pTree->vCursorPosition.x, 0.5f, 0.01f);
    // The next movement of the device is reported again: only the jump itself is silent.
    pInput->SetMousePos({-0.5f, 0.5f});
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onMouseMove"}));
}

TEST_F(HUDInputEvents, APressOutsideTheWindowCountsWhenThePointerComesIn)
{
    // The pointer 10 pixels left of a rectangle that starts 100 pixels in.
    pInput->SetWindowRect(100, 50, 200, 150);
    // The rectangle is 200 pixels wide, so one unit is 100 pixels and x = -1.1 lies 0.1 * 100 = 10
    // pixels beyond the left edge at -1.
    pInput->SetMousePos({-1.1f, 0.0f});
    pInput->ExternalSetMouseButtonState(0, true);
    Frame();
    // A press outside is not even recorded as held. That is why the same button, never released,
    // can count as newly pressed once the pointer is inside.
    EXPECT_FALSE(pTree->aMouseButtonHeld[0]);
    EXPECT_EQ(oCalls.Arguments("onMouseButtonDown"), Names{});
    pInput->SetMousePos({0.0f, 0.0f});
    pInput->ExternalSetMouseButtonState(0, true);
    Frame();
    EXPECT_TRUE(pTree->aMouseButtonPressed[0]);
    EXPECT_EQ(oCalls.Names(), (Names{"onMouseMove", "onMouseButtonDown"}));
    // Held while it leaves: still held, no up.
    pInput->SetMousePos({-1.1f, 0.0f});
    pInput->ExternalSetMouseButtonState(0, true);
    Frame();
    // Leaving does not undo a press that began inside: the move is still reported, and the button
    // stays held.
    EXPECT_TRUE(pTree->aMouseButtonHeld[0]);
    EXPECT_EQ(oCalls.Names(), (Names{"onMouseMove"}));
}

// Events go to the user's models by themselves only while the mapping table is empty. A single
// entry, of whatever type, switches this off for every event type, and from then on only mapped
// events are sent.
TEST_F(HUDInputEvents, OneMappingStopsTheAutomaticForwarding)
{
    pTree->ForwardInputEvent(HUDTree::kEventTypeOnKeyboardKeyDown, kKeyB, HUDTree::kCurrentUser,
                             String("Pad"));
    ASSERT_EQ(pTree->aInputEventMappings.GetCount(), 1u);
    // Event type and code share one number, the type in the top byte: type 4 and key 1 give
    // 0x04000001.
    EXPECT_EQ(pTree->aInputEventMappings[0].iKey, (4u << 24) | 1u);
    Pointer(0.5f, 0.5f, true);
    PushKey(SDL_SCANCODE_A, SDLK_a, true);
    PushKey(SDL_SCANCODE_B, SDLK_b, true);
    Frame();
    // The pointer move, the mouse button and the A key changed in this frame too, but none of them
    // is mapped.
    EXPECT_EQ(oCalls.Names(), (Names{"onKeyboardKeyDown"}));
    EXPECT_EQ(oCalls.Arguments("onKeyboardKeyDown"), (Names{"number:1"}));

    // Bound twice, sent twice; a model the user lacks gets nothing.
    pTree->ForwardInputEvent(HUDTree::kEventTypeOnKeyboardKeyUp, kKeyB, HUDTree::kCurrentUser,
                             String("Pad"));
    pTree->ForwardInputEvent(HUDTree::kEventTypeOnKeyboardKeyUp, kKeyB, HUDTree::kCurrentUser,
                             String("Pad"));
    pTree->ForwardInputEvent(HUDTree::kEventTypeOnKeyboardKeyUp, kKeyB, HUDTree::kCurrentUser,
                             String("Nobody"));
    PushKey(SDL_SCANCODE_B, SDLK_b, false);
    Pointer(0.5f, 0.5f, false);
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onKeyboardKeyUp", "onKeyboardKeyUp"}));

    // Reset empties the mapping table, so automatic forwarding is back. The A key has been down
    // since the first part, and its release is sent although it was never mapped.
    pTree->Reset();
    PushKey(SDL_SCANCODE_A, SDLK_a, false);
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onKeyboardKeyUp"}));
}

TEST_F(HUDInputEvents, AMappingToTheMainObjectSendsAnObjectEvent)
{
    AIModel* mover = NewAIModel("Mover", {"onMouseButtonDown"});
    Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_NE(object, nullptr);
    object->SetStatus(Object::kStatusActive);
    ASSERT_TRUE(object->CreateAIController());
    AIInstance* instance = object->GetAIController()->AddAIInstance(mover);
    // The kernel has a current game only while the instance is initialised; it is cleared again
    // before the frame is run.
    oKernel.SetCurrentGame(pGame);
    instance->Initialize();
    oKernel.SetCurrentGame(nullptr);
    pUser->SetMainObject(object);
    // The 7 does not filter: pressing button 0 still triggers the mapping, and the handler
    // receives the button really pressed, as the last check shows.
    pTree->ForwardInputEvent(HUDTree::kEventTypeOnMouseButtonDown, 7, HUDTree::kCurrentUserMainObject,
                             String("Mover"));
    // The main camera is missing: skipped.
    pTree->ForwardInputEvent(HUDTree::kEventTypeOnMouseButtonDown, 0, HUDTree::kCurrentUserMainCamera,
                             String("Mover"));

    Pointer(0.0f, 0.0f, true);
    Frame();
    // Exactly one call: the camera's mapping sent nothing, and the user's own model is left out
    // because mappings exist.
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    EXPECT_EQ(oCalls.aCalls[0].pInstance, instance);
    EXPECT_EQ(oCalls.aCalls[0].sName, "onMouseButtonDown");
    EXPECT_EQ(oCalls.aCalls[0].aArguments.at(0), "number:0");
    mover->Release();
}

TEST_F(HUDInputEvents, CustomHandlersGetNothingAndTwoInstancesTwoMessages)
{
    AIModel* custom = NewAIModel("Custom", {});
    // The true makes the handler a custom one, which automatic forwarding passes over although its
    // name matches the event.
    AddTracedHandler(custom, "onKeyboardKeyDown", true);
    // A second model of the script name "Pad": two instances, two messages to "Pad".
    AIModel* second = NewAIModel("Other/Pad", {"onKeyboardKeyDown"});
    AIController* controller = pUser->GetAIController();
    ASSERT_NE(controller->AddAIInstance(custom), nullptr);
    ASSERT_NE(controller->AddAIInstance(second), nullptr);
    PushKey(SDL_SCANCODE_A, SDLK_a, true);
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onKeyboardKeyDown", "onKeyboardKeyDown"}));
    // The test does not say which instance received which message, only that there were two and
    // that neither went to the custom handler.
    for (const AICallRecorder::Call& call : oCalls.aCalls)
        EXPECT_NE(call.pInstance->GetModel(), custom);
    // Released only after the loop, which still reads the models through the recorded instances.
    custom->Release();
    second->Release();
}

// Runs the joypad code on a virtual SDL joystick, so no hardware is needed. The device must be
// attached, opened and put at rest before the input device starts to handle joypads, and it is
// taken down in the reverse order.
class HUDInputJoypad : public HUDInputFixture
{
protected:
    void SetUp() override
    {
        HUDInputFixture::SetUp();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // The type, the 6 axes and the 16 buttons let SDL treat the device as a game controller:
        // two sticks of two axes each, and two triggers.
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 16;
        desc.vendor_id = 0x1234;
        desc.product_id = 0x0001;
        desc.name = "Virtual joypad";
        iDevice = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(iDevice, 0) << SDL_GetError();
        pJoystick = SDL_JoystickOpen(iDevice);
        ASSERT_NE(pJoystick, nullptr);
        // A trigger at rest is at the low end of its axis. The axes start at 0, the middle, which
        // would read as a trigger pressed halfway.
        SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
        SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
        ASSERT_TRUE(pInput->EnableJoypadHandling());
    }
    // googletest calls this even when an assertion ended SetUp early, so each step checks that its
    // part exists. The base class comes last because pInput is still needed here.
    void TearDown() override
    {
        if (pInput)
            pInput->DisableJoypadHandling();
        if (pJoystick)
            SDL_JoystickClose(pJoystick);
        if (iDevice >= 0)
            SDL_JoystickDetachVirtual(iDevice);
        HUDInputFixture::TearDown();
    }

    int iDevice = -1;
    SDL_Joystick* pJoystick = nullptr;
};

TEST_F(HUDInputJoypad, StickChangesLagOneFrameAndButtonsDoNot)
{
    // The first refreshes settle the start values (infrared points become absent).
    Frame();
    Frame();
    Frame();
    ASSERT_EQ(oCalls.Names(), Names{});

    // Both inputs change before the same frame: the button is reported in that frame, the stick in
    // the one after.
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTX, SDL_JOYSTICK_AXIS_MAX);
    SDL_JoystickSetVirtualButton(pJoystick, SDL_CONTROLLER_BUTTON_A, 1);
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onJoypadButtonDown"}));
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    EXPECT_EQ(oCalls.aCalls[0].aArguments.at(0), "number:0");
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onJoypadStickMove"}));
    // Stick 0 of joypad 0 at (1, 0) (its y may read as -0).
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    // A reference into the recorded calls, which the next Frame() replaces, so it must not be used
    // after that.
    const std::vector<std::string>& stick = oCalls.aCalls[0].aArguments;
    ASSERT_EQ(stick.size(), 4u);
    EXPECT_EQ(stick[0] + " " + stick[1] + " " + stick[2], "number:0 number:0 number:1");
    // Changing the sign of a floating-point zero gives -0, which is printed with its sign; both
    // spellings mean the same value.
    EXPECT_TRUE(stick[3] == "number:0" || stick[3] == "number:-0") << stick[3];
    Frame();
    EXPECT_EQ(oCalls.Names(), Names{});
}

TEST_F(HUDInputJoypad, TheFirstRefreshComparesInfraredWithItsStartValues)
{
    // The start values are equal: no change at the first refresh, which reads the
    // absent points; the second sees them differ from the start and sends 14 numbers.
    Frame();
    EXPECT_EQ(oCalls.Arguments("onJoypadIRMove"), Names{});
    Frame();
    const Names moves = oCalls.Arguments("onJoypadIRMove");
    // One message for each of the four joypads, attached or not.
    ASSERT_EQ(moves.size(), 4u);
    // Joypad 1 is absent: its points read (0, 0, -1), the size of point 3 last.
    EXPECT_EQ(moves[1], "number:1 number:0 number:0 number:0 number:-1 number:0 number:0 number:-1 number:0 "
                        "number:0 number:-1 number:0 number:0 number:-1");
    // The third refresh reads the same absent points as the second, so the change is reported once
    // only.
    Frame();
    EXPECT_EQ(oCalls.Arguments("onJoypadIRMove"), Names{});
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
