#pragma once

namespace Quarrion::Platform
{
class Window;
struct WindowEvent;
}

namespace Quarrion::Shell
{

struct StartUpPlan;

// The player's window and frame timer: the shell state they share with the process
// entry. Main thread only.
struct ShellState
{
    // The event loop ends at the next timer tick.
    bool bWantStop = false;
    // Microseconds each tick sleeps after its frame: set while the window is hidden
    // or collapsed in windowed mode.
    int iSleepTime = 0;
    Platform::Window* pWindow = nullptr;
    // Ticks run, for the shell's own report and tests.
    unsigned long iTickCount = 0;
};

ShellState& GetShellState();

// Creates the player's window (centred; half the usable desktop when width or height
// is not positive) and hands it to the engine as both containers. Null, with the
// window system's reason in the log, when it cannot be made.
Platform::Window* CreatePlayerWindow(int width, int height, const char* title, bool resizable, bool show);
// The window's events: size changes, showing and expanding update the containers,
// hiding and collapsing empty them and slow the timer down, closing stops the player.
void WindowMessageHandler(Platform::Window* window, const Platform::WindowEvent& event, void* userData);
// One tick: stops the event loop when asked to, else runs one engine frame and
// sleeps while the window is away.
void IdleTimer(Platform::Window* window, void* userData);
// Starts the engine for the plan, opens the window for its mode and runs the event
// loop until the player stops; the process's exit status: 1, with one line on stderr
// saying why, when the engine or the window cannot start or a pack could not be
// loaded; 0 otherwise.
int RunPlayer(const StartUpPlan& plan);

} // namespace Quarrion::Shell
