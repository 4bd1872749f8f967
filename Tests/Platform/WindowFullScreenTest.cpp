// A window in and out of full screen on SDL's offscreen driver: shown when it enters,
// its desktop size kept for the return. What a window manager makes of it is seen by
// the player's own tests on a virtual X display (Tests/Shell/FullScreenStartTest.cpp).
#include "Platform/Display.h"
#include "Platform/Window.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

namespace Quarrion::Platform::Tests
{
namespace
{

bool IsShown(const Window& window)
{
    return (SDL_GetWindowFlags(static_cast<SDL_Window*>(window.GetHandle())) & SDL_WINDOW_SHOWN) != 0;
}

TEST(WindowFullScreen, AHiddenWindowIsShownFullScreenAndReturnsToItsDesktopSize)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Window* window = Window::Create("Full screen", 320, 240, false);
    ASSERT_NE(window, nullptr) << Window::GetLastError();
    DisplayMode mode;
    ASSERT_TRUE(Display::GetMain().GetCurrentMode(mode));
    ASSERT_FALSE(IsShown(*window));

    ASSERT_TRUE(Display::GetMain().EnterFullScreen(window, mode));
    EXPECT_TRUE(window->IsFullScreen());
    EXPECT_TRUE(IsShown(*window));
    EXPECT_TRUE(window->IsVisible());
    int width = 0;
    int height = 0;
    window->GetWindowedSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);

    // A size set while full screen is the one the window returns to.
    window->SetSize(400, 300);
    window->GetWindowedSize(width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    // Entering again changes nothing of it.
    ASSERT_TRUE(Display::GetMain().EnterFullScreen(window, mode));
    window->GetWindowedSize(width, height);
    EXPECT_EQ(width, 400);

    ASSERT_TRUE(Display::GetMain().LeaveFullScreen(window));
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_TRUE(IsShown(*window));
    EXPECT_EQ(window->GetWidth(), 400);
    EXPECT_EQ(window->GetHeight(), 300);
    window->GetWindowedSize(width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    // Leaving a windowed window does nothing.
    EXPECT_TRUE(Display::GetMain().LeaveFullScreen(window));
    EXPECT_EQ(window->GetWidth(), 400);
    Window::Destroy(window);
}

} // namespace
} // namespace Quarrion::Platform::Tests
