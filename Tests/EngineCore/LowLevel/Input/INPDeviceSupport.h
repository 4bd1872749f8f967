#pragma once

// An input device attached to a shown window of SDL's offscreen driver, with the
// window given the focus the way the window system gives it: a focus event through
// the event loop's pump.
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Platform/EventLoop.h"
#include "Platform/Window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace Quarrion::EngineCore::Tests
{

class INPDeviceWindow : public testing::Test
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        pWindow = Platform::Window::Create("Input test", kWidth, kHeight, true);
        ASSERT_NE(pWindow, nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        oInput.SetWindow(pWindow);
        oInput.SetWindowRect(0, 0, kWidth, kHeight);
        oInput.EnableKeyboardHandling();
        oInput.EnableMouseHandling();
        SetWindowFocus(true);
        oInput.Update();
        ASSERT_TRUE(oInput.HasFocus());
    }
    void TearDown() override
    {
        oInput.SetWindow(nullptr);
        Platform::Window::Destroy(pWindow);
    }

    uint32_t WindowID() const { return SDL_GetWindowID(static_cast<SDL_Window*>(pWindow->GetHandle())); }

    void SetWindowFocus(bool focus)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = WindowID();
        event.window.event = focus ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&event);
        Pump();
    }

    void Pump() { Platform::EventLoop::DispatchPendingEvents(pWindow, nullptr, nullptr); }

    void PushKey(SDL_Scancode scancode, SDL_Keycode keycode, bool down, bool repeat = false)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = WindowID();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = keycode;
        SDL_PushEvent(&event);
    }

    void PushText(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = WindowID();
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        SDL_PushEvent(&event);
    }

    void PushWheel(int y, bool flipped = false)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = WindowID();
        event.wheel.y = y;
        event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&event);
    }

    Platform::Window* pWindow = nullptr;
    INPDevice oInput;
};

} // namespace Quarrion::EngineCore::Tests
