#include "Platform/Process.h"

#include <climits>
#include <csignal>
#include <unistd.h>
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

// Reaps the child once it ends, so that it leaves no zombie.
void ReapLater(pid_t child)
{
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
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
    ReapLater(child);
    return true;
}

bool StartThisProgram(const std::vector<std::string>& arguments)
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    std::vector<char*> argv;
    argv.push_back(path);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, path, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    ReapLater(child);
    return true;
}

} // namespace Quarrion::Platform
