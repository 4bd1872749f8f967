#pragma once

// Tests that probe private networks run inside a network namespace of their own: the
// outer test runs its own program again under "unshare -rn" with a filter naming the
// inner test and a marker file in the environment; the inner test skips outside it,
// and writes the marker when it ran and passed.
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace Quarrion::ClientCore::Tests
{

constexpr const char* kInsideNamespaceVariable = "QUARRION_IN_NETWORK_NAMESPACE";

// Runs a program and waits for it; its exit status, -1 when it could not run.
inline int RunProgram(const std::vector<std::string>& arguments, char** environment = environ)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = arguments;
    for (std::string& argument : copy)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t process = -1;
    if (posix_spawnp(&process, argv[0], nullptr, nullptr, argv.data(), environment) != 0)
        return -1;
    int status = 0;
    if (waitpid(process, &status, 0) != process || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline bool IsInsideNetworkNamespace()
{
    return std::getenv(kInsideNamespaceVariable) != nullptr;
}

// Inside the namespace: the loopback interface with the addresses ("a.b.c.d/32"), up.
inline bool SetUpLoopback(const std::vector<std::string>& addresses)
{
    for (const std::string& address : addresses)
        if (RunProgram({"ip", "addr", "add", address, "dev", "lo"}) != 0)
            return false;
    return RunProgram({"ip", "link", "set", "lo", "up"}) == 0;
}

// Inside the namespace, at the end of a test that passed: tells the outer test.
inline void MarkRanInsideNetworkNamespace()
{
    if (const char* marker = std::getenv(kInsideNamespaceVariable))
        std::ofstream(marker) << "ran\n";
}

// Outside: runs the inner test (its full gtest name) in a new network namespace and
// expects it to pass there; skips when unshare cannot make one.
inline void RunInsideNetworkNamespace(const std::string& test)
{
    if (IsInsideNetworkNamespace())
        GTEST_SKIP() << "already inside the namespace";
    if (RunProgram({"unshare", "-rn", "true"}) != 0)
        GTEST_SKIP() << "unshare cannot make a network namespace here: " << test << " is not run";
    Quarrion::Tests::TemporaryFolder folder;
    const std::string marker = (folder.GetPath() / "ran").string();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(std::string(kInsideNamespaceVariable) + "=" + marker);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> pointers;
    for (std::string& entry : environment)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    EXPECT_EQ(RunProgram({"unshare", "-rn", self, "--gtest_filter=" + test}, pointers.data()), 0);
    EXPECT_TRUE(std::filesystem::exists(marker)) << test << " did not run inside the namespace";
}

} // namespace Quarrion::ClientCore::Tests
