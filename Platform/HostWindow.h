#pragma once

namespace Quarrion::Platform
{

class Window;

// The windows that hosts hand to the engine through its C interface: SDL windows the
// host made and owns. Each becomes the engine's Window: the one this process made for
// it when there is one (the player's own window), otherwise a wrapper made at the
// first call. A wrapper draws into the host's window as the host made it: it never
// recreates it (a GL pixel format it lacks is not there to be had) nor destroys it.
// Main thread only.
class HostWindow
{
public:
    // The engine's Window for the host's SDL window; null for null.
    static Window* Wrap(void* handle);
    // Destroys every wrapper Wrap made; the host's windows stay as they are. For when
    // the engine that used them is gone.
    static void ReleaseAll();
};

} // namespace Quarrion::Platform
