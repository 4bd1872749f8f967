#include "Platform/Process.h"

#include <csignal>

namespace Quarrion::Platform
{

void IgnoreBrokenPipeSignal()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace Quarrion::Platform
