#pragma once

// An input device attached to a shown window of SDL's offscreen driver, with the
// window given the focus the way the window system gives it: a focus event through
// the event loop's pump.
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Support/SDLTestWindow.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// An SDL virtual joystick with the controller layout SDL gives it (a:b0, b:b1, x:b2,
// y:b3, back:b4, guide:b5, start:b6, leftshoulder:b9, dpup:b11, dpdown:b12,
// dpleft:b13, dpright:b14; leftx:a0, lefty:a1, rightx:a2, righty:a3, lefttrigger:a4,
// righttrigger:a5), its triggers at rest; what it was asked to do is kept. Unplugged
// when the object goes.
class VirtualJoypad
{
public:
    VirtualJoypad() = default;
    ~VirtualJoypad() { Unplug(); }
    VirtualJoypad(const VirtualJoypad&) = delete;
    VirtualJoypad& operator=(const VirtualJoypad&) = delete;

    void Plug(Uint16 vendor, Uint16 product, int buttons)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = "Virtual joypad";
        desc.userdata = this;
        desc.Rumble = [](void* joypad, Uint16 low, Uint16 high) {
            static_cast<VirtualJoypad*>(joypad)->aRumbles.emplace_back(low, high);
            return 0;
        };
        desc.SetPlayerIndex = [](void* joypad, int index) {
            static_cast<VirtualJoypad*>(joypad)->aPlayerIndexes.push_back(index);
        };
        iDevice = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(iDevice, 0) << SDL_GetError();
        pJoystick = SDL_JoystickOpen(iDevice);
        ASSERT_NE(pJoystick, nullptr);
        SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
        SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
    }
    void Unplug()
    {
        if (iDevice < 0)
            return;
        SDL_JoystickClose(pJoystick);
        pJoystick = nullptr;
        SDL_JoystickDetachVirtual(iDevice);
        iDevice = -1;
    }
    void SetAxis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(pJoystick, axis, value); }
    void SetButton(int button, bool down) { SDL_JoystickSetVirtualButton(pJoystick, button, down ? 1 : 0); }

    std::vector<std::pair<Uint16, Uint16>> aRumbles;
    std::vector<int> aPlayerIndexes;

private:
    int iDevice = -1;
    SDL_Joystick* pJoystick = nullptr;
};

class INPDeviceWindow : public testing::Test, public Quarrion::Tests::SDLTestWindow
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenWindow("Input test", &oInput));
        oInput.EnableKeyboardHandling();
        oInput.EnableMouseHandling();
        SetWindowFocus(true);
        oInput.Update();
        ASSERT_TRUE(oInput.HasFocus());
    }
    void TearDown() override { CloseWindow(); }

    INPDevice oInput;
};

} // namespace Quarrion::EngineCore::Tests
