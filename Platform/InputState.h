#pragma once

#include <cstdint>

namespace Quarrion::Platform
{

class Window;

// What the input device polls of the window system once a frame: the pointer, the
// window's state, the keyboard. Main thread only.

struct PointerState
{
    // Pixels from the window's top-left corner, y down; beyond the window's size, or
    // negative, when the pointer is outside it.
    int iX = 0;
    int iY = 0;
    bool bLeft = false;
    bool bRight = false;
    bool bMiddle = false;
};

// The pointer relative to the window; false without a window.
bool GetPointerState(Window* window, PointerState& state);
// Moves the pointer to a point of the window, in pixels from its top-left corner.
void WarpPointer(Window* window, int x, int y);
// Shows the pointer again when the video system runs (nothing otherwise).
void ShowPointer();

// The window covers its display in a full-screen mode.
bool IsWindowFullScreen(Window* window);
// The window is shown, not minimised, and has the keyboard focus (for the input
// window, as its focus events last told).
bool IsWindowActive(Window* window);
// The size of the display the window is on; false when it cannot be told.
bool GetWindowDisplaySize(Window* window, int& width, int& height);

// The key at this usage (Platform/InputEvents.h) is held, as the window system last
// saw it.
bool IsKeyUsageDown(uint16_t usage);
// The character the key at this usage types without modifiers in the current
// layout, as a code point; 0 for none, or before the video system runs.
uint32_t GetKeyUsageCodePoint(uint16_t usage);

} // namespace Quarrion::Platform
