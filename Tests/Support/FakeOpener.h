#pragma once

// A desktop opener of the test's own, first on PATH for the life of the object: each
// time it runs it writes the arguments it got, one a line, to a file beside it (the
// last run's, whole) and appends them to a record of every run.
#include "Support/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace Quarrion::Tests
{

class FakeOpener
{
public:
    FakeOpener()
    {
        // Each run writes a file of its own (named after its process) before moving it
        // into place, so that runs at the same time do not mix their arguments.
        const std::string own = oFolder.Join("opened.") + "$$";
        const std::string script = "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + own + "\"\n"
                                   "cat \"" + own + "\" >> \"" + Record() + "\"\n"
                                   "mv \"" + own + "\" \"" + Output() + "\"\n";
        chmod(oFolder.WriteFile("xdg-open", script).c_str(), 0755);
    }
    std::string Output() const { return oFolder.Join("opened"); }
    // The arguments of every run so far, in the order the runs wrote them.
    std::string Runs() const
    {
        return std::filesystem::exists(Record()) ? ReadWholeFile(Record()) : std::string();
    }
    // What the opener received, once it has run; empty after the limit without (a hang
    // catcher: a busy machine may be slow to start the opener).
    std::string Wait(std::chrono::milliseconds limit = std::chrono::minutes(1)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(Output()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::filesystem::exists(Output()) ? ReadWholeFile(Output()) : std::string();
    }
    void Forget() const { std::filesystem::remove(Output()); }

    TemporaryFolder oFolder;
    ScopedEnvironment oPath{"PATH", oFolder.GetPath().string() + ":/usr/bin:/bin"};

private:
    std::string Record() const { return oFolder.Join("runs"); }
};

} // namespace Quarrion::Tests
