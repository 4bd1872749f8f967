#pragma once

namespace Quarrion::Platform
{

// Process-wide settings of the running player.

// A write to a connection the peer has closed fails with an error instead of ending
// the process (SIGPIPE ignored).
void IgnoreBrokenPipeSignal();

} // namespace Quarrion::Platform
