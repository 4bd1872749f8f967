/*
 * Starts other programs with posix_spawnp and adjusts one signal setting of the process.
 * OpenAddress and StartProgram both return as soon as the spawn succeeds and pass the child to
 * ReapLater.
 */
#include "Platform/Process.h"

#include "Platform/AddressScheme.h"

#include <csignal>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace Quarrion::Platform
{

namespace
{
bool HasOpenableScheme(const char* address)
{
    static constexpr const char* kSchemes[] = {"http", "https", "file"};
    for (const char* scheme : kSchemes)
        if (HasScheme(address, scheme))
            return true;
    return false;
}

// Reaps the child once it ends, so that it leaves no zombie.
void ReapLater(pid_t child)
{
    // Detached because nobody joins it: waitpid may block for as long as the child runs.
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
    // A writable array, since the argument list takes char* and not const char*.
    char program[] = "xdg-open";
    char* arguments[] = {program, const_cast<char*>(address), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return false;
    ReapLater(child);
    return true;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty())
        return false;
    // Laid out as the new program expects: its own name first, then the arguments, then a null end
    // mark. The pointers borrow from the caller's strings, which outlive the spawn call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    ReapLater(child);
    return true;
}

} // namespace Quarrion::Platform
