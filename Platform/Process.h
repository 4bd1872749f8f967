#pragma once

#include <string>
#include <vector>

namespace Quarrion::Platform
{

// Process-wide settings of the running player, and the programs it starts.

// A write to a connection the peer has closed fails with an error instead of ending
// the process (SIGPIPE ignored).
void IgnoreBrokenPipeSignal();

// Opens an address with the desktop's opener (xdg-open, found on PATH, started with
// posix_spawn and the address as its one argument: no shell sees it). Only "http://",
// "https://" and "file://" addresses (scheme in any case) are opened. False when the
// address is refused or the opener cannot be started; the opener's own result is not
// waited for (a helper thread reaps it).
bool OpenAddress(const char* address);

// Starts a program with the arguments, without a shell and without waiting for it (a
// helper thread reaps it). A program named without a '/' is looked for on PATH. False
// when it cannot start.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace Quarrion::Platform
