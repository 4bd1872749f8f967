#include "Platform/Process.h"

#include <csignal>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace Quarrion::Platform
{

namespace
{
bool HasOpenableScheme(const char* address)
{
    static constexpr const char* kSchemes[] = {"http://", "https://", "file://"};
    for (const char* scheme : kSchemes)
        if (strncasecmp(address, scheme, __builtin_strlen(scheme)) == 0)
            return true;
    return false;
}
}

void IgnoreBrokenPipeSignal()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool OpenAddress(const char* address)
{
    if (!address || !HasOpenableScheme(address))
        return false;
    char program[] = "xdg-open";
    char* arguments[] = {program, const_cast<char*>(address), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return false;
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

} // namespace Quarrion::Platform
