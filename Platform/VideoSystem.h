#pragma once

namespace Quarrion::Platform
{

// Starts SDL's video system and loads the GL library once per process; true when both
// are up. The library stays loaded for the life of the process: unloading the GL
// driver while contexts come and go would cost a reload each time and leave the
// driver's own allocations unattributable.
bool StartVideoSystem();
// Leaves SIGINT and SIGTERM to their default action, ending the process, where the
// video system would otherwise turn them into a quit request that only a running
// event loop reads. For programs that run no such loop (the tests): call it before
// StartVideoSystem. SDL_NO_SIGNAL_HANDLERS=0 in the environment overrides it.
void KeepDefaultTerminationSignals();
// Sets the GL attributes of the next window or context: compatibility profile, double
// buffer, depth 24, stencil 8, the multisample count (0 for none), and whether the
// context shares the objects of the current one.
void SetGLPixelFormat(int samples, bool share);

} // namespace Quarrion::Platform
