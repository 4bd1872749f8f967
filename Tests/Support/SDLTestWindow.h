#pragma once

#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "Platform/EventLoop.h"
#include "Platform/Window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Quarrion::Tests
{

// A shown window of SDL's offscreen driver with an input device reading it, for test
// fixtures to derive from. The events a window system would send the window (focus,
// keys, text, wheel) are pushed to SDL's queue and reach the device through the event
// loop's pump.
class SDLTestWindow
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    // Opens the window and attaches the input device to the whole of it; the events
    // queued before are dropped. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void OpenWindow(const char* title, EngineCore::INPDevice* input)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        pWindow = Platform::Window::Create(title, kWidth, kHeight, true);
        ASSERT_NE(pWindow, nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        pWindowInput = input;
        pWindowInput->SetWindow(pWindow);
        pWindowInput->SetWindowRect(0, 0, kWidth, kHeight);
    }
    void CloseWindow()
    {
        if (pWindowInput)
            pWindowInput->SetWindow(nullptr);
        pWindowInput = nullptr;
        if (pWindow)
            Platform::Window::Destroy(pWindow);
        pWindow = nullptr;
    }

    uint32_t WindowID() const { return SDL_GetWindowID(static_cast<SDL_Window*>(pWindow->GetHandle())); }
    void Pump() { Platform::EventLoop::DispatchPendingEvents(pWindow, nullptr, nullptr); }

    // The focus arrives at once, as the window system gives it: the event and a pump.
    void SetWindowFocus(bool focus)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = WindowID();
        event.window.event = focus ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&event);
        Pump();
    }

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

private:
    EngineCore::INPDevice* pWindowInput = nullptr;
};

} // namespace Quarrion::Tests
